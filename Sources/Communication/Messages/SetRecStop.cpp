/*
 * Composes "<SetRecEnd>", not "Stop" as in the class name, with a four-byte time.
 */
#include "SetRecStop.h"

SetRecStop::SetRecStop(quint64 deviceSerial, quint32 unixStopTime)
    : Message(deviceSerial)
    , unixStopTime(unixStopTime)
{}

void SetRecStop::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetRecEnd>");
    payLoad.resize(4);
    int index = 0;
    composeUInt32(unixStopTime, index);
}
