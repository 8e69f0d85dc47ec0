/*
 * Requests a single byte, stores it and signals it unscaled with the unit's serial.
 */
#include "GetChgCurrent.h"

#include <QDebug>

GetChgCurrent::GetChgCurrent(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetChgCurrent::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetChgCurrent>");
    responseToken = QByteArrayLiteral("<SndChgCurrent>");
    expectedDataLength = 1;
}

bool GetChgCurrent::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    // Taken as the unit sends it: no unit or scale is applied before the signal.
    ChargingCurrent = parseUInt8(data, index);
    qDebug().noquote() << "Got ChgCurrent: " << ChargingCurrent;
    emit gotChargingCurrent(deviceSerial, ChargingCurrent);
    return true;
}
