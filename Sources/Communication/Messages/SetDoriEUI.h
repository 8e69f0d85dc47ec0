#pragma once
// Sets the unit's ultra-wideband EUI.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetDoriEUI : public Message
{
    Q_OBJECT

public:
    SetDoriEUI(quint64 deviceSerial, quint64 doriEUI, quint32 retryTime = 0);

    void BeforeComposeHook() override;

private:
    quint64 doriEUI;
};
