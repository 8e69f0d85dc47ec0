/*
 * Composes the "<StartBtleScan>" command for one unit, without a payload.
 */
#include "StartBtleScan.h"

StartBtleScan::StartBtleScan(quint64 deviceSerial)
    : Message(deviceSerial)
{}

void StartBtleScan::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<StartBtleScan>");
}
