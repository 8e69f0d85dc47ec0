/*
 * Composes the "<ResetTracks>" command for one unit, without a payload.
 */
#include "ResetTracks.h"

ResetTracks::ResetTracks(quint64 deviceSerial)
    : Message(deviceSerial)
{}

void ResetTracks::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<ResetTracks>");
}
