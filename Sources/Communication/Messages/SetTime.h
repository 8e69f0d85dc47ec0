#pragma once
// Sets the unit's clock, seconds since 1970-01-01 00:00 UTC.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetTime : public Message
{
    Q_OBJECT

public:
    SetTime(quint64 deviceSerial, quint32 unixTime);

    void BeforeComposeHook() override;

private:
    quint32 unixTime;
};
