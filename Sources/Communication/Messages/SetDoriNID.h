#pragma once
// Sets the unit's ultra-wideband network id.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetDoriNID : public Message
{
    Q_OBJECT

public:
    SetDoriNID(quint64 deviceSerial, quint64 doriNID, quint32 retryTime = 0);

    void BeforeComposeHook() override;

private:
    quint64 doriNID;
};
