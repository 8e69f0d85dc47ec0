#pragma once
// Programs the end of a timed recording, seconds since the epoch.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetRecStop : public Message
{
    Q_OBJECT

public:
    SetRecStop(quint64 deviceSerial, quint32 unixStopTime);

    void BeforeComposeHook() override;

private:
    quint32 unixStopTime;
};
