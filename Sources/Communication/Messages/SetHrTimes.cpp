/*
 * Composes "<SetHrTimes>" with four one-byte values.
 */
#include "SetHrTimes.h"

SetHrTimes::SetHrTimes(quint64 deviceSerial, quint8 delayBetweenSingleAttempt, quint8 numberOfSingleAttempts, quint8 delayBetweenBursts10s, quint8 timeoutAfterSecNoHr)
    : Message(deviceSerial)
    , delayBetweenSingleAttempt(delayBetweenSingleAttempt)
    , numberOfSingleAttempts(numberOfSingleAttempts)
    , delayBetweenBursts10s(delayBetweenBursts10s)
    , timeoutAfterSecNoHr(timeoutAfterSecNoHr)
{}

void SetHrTimes::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetHrTimes>");
    payLoad.resize(4);
    int index = 0;
    // The bytes carry no names, so their order is the format: attempt delay, attempt count, burst
    // delay, time-out. A burst delay of 3 stands for 30 s.
    composeUInt8(delayBetweenSingleAttempt, index);
    composeUInt8(numberOfSingleAttempts, index);
    composeUInt8(delayBetweenBursts10s, index);
    composeUInt8(timeoutAfterSecNoHr, index);
}
