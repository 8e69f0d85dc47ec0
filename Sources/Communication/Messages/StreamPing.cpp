/*
 * Composes the "<StreamPing>" command for one unit, without a payload.
 */
#include "StreamPing.h"

StreamPing::StreamPing(quint64 deviceSerial)
    : Message(deviceSerial)
{}

void StreamPing::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<StreamPing>");
}
