/*
 * Composes "<SetIdleOffTime>" with a one-byte payload, so the time can't go above 255.
 */
#include "SetIdleOffTime.h"

SetIdleOffTime::SetIdleOffTime(quint64 deviceSerial, quint8 idleOffTime)
    : Message(deviceSerial)
    , idleOffTime(idleOffTime)
{}

void SetIdleOffTime::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetIdleOffTime>");
    payLoad.resize(1);
    int index = 0;
    composeUInt8(idleOffTime, index);
}
