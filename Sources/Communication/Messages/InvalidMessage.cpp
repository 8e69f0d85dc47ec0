/*
 * Sends a command with the default answer tags and a short retry time.
 */
#include "InvalidMessage.h"

InvalidMessage::InvalidMessage(quint64 deviceSerial)
    : Message(deviceSerial)
{
    setRetryTime(100);
}

void InvalidMessage::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<FooBarz>");
}
