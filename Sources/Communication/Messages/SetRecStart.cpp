/*
 * Composes "<SetRecStart>" with the start time, unchanged, as a four-byte payload.
 */
#include "SetRecStart.h"

SetRecStart::SetRecStart(quint64 deviceSerial, quint32 unixStartTime)
    : Message(deviceSerial)
    , unixStartTime(unixStartTime)
{}

void SetRecStart::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetRecStart>");
    payLoad.resize(4);
    int index = 0;
    composeUInt32(unixStartTime, index);
}
