/*
 * Requests an eight-byte number, stores the parsed answer and passes it on by signal.
 */
#include "GetBtAddress.h"

#include <QDebug>

GetBtAddress::GetBtAddress(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetBtAddress::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetBtAddr>");
    responseToken = QByteArrayLiteral("<SndBtAddr>");
    // Must match the width parseUInt64 reads, 8 bytes, as the parser checks no length itself.
    expectedDataLength = 8;
}

bool GetBtAddress::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    btAddress = parseUInt64(data, index);
    qDebug().noquote() << "Got bt address: " << QString::number(btAddress, 16);
    emit gotBtAddress(deviceSerial, btAddress);
    return true;
}
