#pragma once
// Sets how the unit tries to reach its heart-rate belt: delay between single attempts, number of
// single attempts, delay between bursts (in 10 s), time-out after seconds without heart rate.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetHrTimes : public Message
{
    Q_OBJECT

public:
    SetHrTimes(quint64 deviceSerial, quint8 delayBetweenSingleAttempt, quint8 numberOfSingleAttempts, quint8 delayBetweenBursts10s, quint8 timeoutAfterSecNoHr);

    void BeforeComposeHook() override;

private:
    quint8 delayBetweenSingleAttempt;
    quint8 numberOfSingleAttempts;
    quint8 delayBetweenBursts10s;
    quint8 timeoutAfterSecNoHr;
};
