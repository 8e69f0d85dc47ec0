/*
 * Composes the "<PowerOff>" command, which has no payload, for one unit.
 */
#include "PowerOff.h"

PowerOff::PowerOff(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void PowerOff::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<PowerOff>");
}

void PowerOff::messageTimeoutHook()
{
    endUnansweredAsDone();
}
