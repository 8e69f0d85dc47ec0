#pragma once
// Sets after how long an idle unit switches itself off.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetIdleOffTime : public Message
{
    Q_OBJECT

public:
    SetIdleOffTime(quint64 deviceSerial, quint8 idleOffTime);

    void BeforeComposeHook() override;

private:
    quint8 idleOffTime;
};
