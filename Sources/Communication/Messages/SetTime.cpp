/*
 * Composes "<SetTime>" with the time given to the constructor as four bytes.
 */
#include "SetTime.h"

SetTime::SetTime(quint64 deviceSerial, quint32 unixTime)
    : Message(deviceSerial)
    , unixTime(unixTime)
{}

void SetTime::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetTime>");
    payLoad.resize(4);
    int index = 0;
    composeUInt32(unixTime, index);
}
