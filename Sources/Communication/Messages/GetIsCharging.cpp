/*
 * Requests a single byte, stores it and signals it as a yes or no with the unit's serial.
 */
#include "GetIsCharging.h"

#include <QDebug>

GetIsCharging::GetIsCharging(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetIsCharging::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetIsCharging>");
    responseToken = QByteArrayLiteral("<SndIsCharging>");
    expectedDataLength = 1;
}

bool GetIsCharging::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    IsCharging = parseUInt8(data, index);
    qDebug().noquote() << "Got IsCharging: " << IsCharging;
    // The raw byte stays in the field; only the signal is narrowed to bool, so 1 and 2 both report
    // true.
    emit gotIsCharging(deviceSerial, IsCharging != 0);
    return true;
}
