#pragma once
// Programs the start of a timed recording, seconds since the epoch.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetRecStart : public Message
{
    Q_OBJECT

public:
    SetRecStart(quint64 deviceSerial, quint32 unixStartTime);

    void BeforeComposeHook() override;

private:
    quint32 unixStartTime;
};
