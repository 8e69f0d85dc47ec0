#pragma once
// Sets the unit's motion-interrupt setting.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetMotionIRQ : public Message
{
    Q_OBJECT

public:
    SetMotionIRQ(quint64 deviceSerial, quint32 motionIRQ);

    void BeforeComposeHook() override;

private:
    quint32 motionIRQ;
};
