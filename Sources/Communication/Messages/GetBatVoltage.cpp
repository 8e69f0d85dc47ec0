/*
 * Requests a two-byte value, stores the parsed answer and passes it on by signal.
 */
#include "GetBatVoltage.h"

#include <QDebug>

GetBatVoltage::GetBatVoltage(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetBatVoltage::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetBatVoltage>");
    responseToken = QByteArrayLiteral("<SndBatVoltage>");
    expectedDataLength = 2;
}

bool GetBatVoltage::tryToParseResponseData(const QByteArray& data, int start, int)
{
    // The data lies at start within the array, so reading begins there and not at 0.
    quint64 index = quint64(start);
    BatVoltage = parseUInt16(data, index);
    qDebug().noquote() << "Got BatVoltage: " << BatVoltage;
    emit gotBatVoltage(deviceSerial, BatVoltage);
    return true;
}
