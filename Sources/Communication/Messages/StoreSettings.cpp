/*
 * Composes the "<StoreSettings>" command for one unit, without a payload.
 */
#include "StoreSettings.h"

StoreSettings::StoreSettings(quint64 deviceSerial)
    : Message(deviceSerial)
{}

void StoreSettings::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<StoreSettings>");
}
