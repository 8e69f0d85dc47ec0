/*
 * Composes "<SetDeviceColor>" with four bytes; the mask clears the top byte, so 0xFF112233 goes
 * out as 0x00112233.
 */
#include "SetDeviceColor.h"

SetDeviceColor::SetDeviceColor(quint64 deviceSerial, quint32 color)
    : Message(deviceSerial)
    , color(color)
{}

void SetDeviceColor::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetDeviceColor>");
    payLoad.resize(4);
    int index = 0;
    composeUInt32(color & 0xFFFFFFu, index);
}
