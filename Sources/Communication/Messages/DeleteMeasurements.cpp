/*
 * Composes a command of the token alone, with no payload set.
 */
#include "DeleteMeasurements.h"

DeleteMeasurements::DeleteMeasurements(quint64 deviceSerial)
    : Message(deviceSerial)
{
    setRetryTime(10000);
}

void DeleteMeasurements::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<DelMeas>");
}
