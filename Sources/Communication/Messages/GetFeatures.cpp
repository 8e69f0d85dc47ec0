/*
 * Requests an eight-byte word, stores it and signals it with the unit's serial.
 */
#include "GetFeatures.h"

#include <QDebug>

GetFeatures::GetFeatures(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetFeatures::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetFeatures>");
    responseToken = QByteArrayLiteral("<SndFeatures>");
    expectedDataLength = 8;
}

bool GetFeatures::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    deviceFeatures = parseUInt64(data, index);
    qDebug().noquote() << "Got GetFeatures  " << deviceFeatures;
    // No bit is interpreted or masked here; whoever receives the signal has to decode the word.
    emit gotDeviceFeatures(deviceSerial, deviceFeatures);
    return true;
}
