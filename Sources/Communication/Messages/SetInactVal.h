#pragma once
// Sets the unit's inactivity value.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetInactVal : public Message
{
    Q_OBJECT

public:
    SetInactVal(quint64 deviceSerial, quint32 inactVal);

    void BeforeComposeHook() override;

private:
    quint32 inactVal;
};
