/*
 * Requests an eight-byte number, stores it and signals it with the unit's serial.
 */
#include "GetBtleAddress.h"

#include <QDebug>

GetBtleAddress::GetBtleAddress(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetBtleAddress::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetBtleAddr>");
    responseToken = QByteArrayLiteral("<SndBtleAddr>");
    // One quint64 fills the whole answer; the parser relies on this length and checks none itself.
    expectedDataLength = 8;
}

bool GetBtleAddress::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    btleAddress = parseUInt64(data, index);
    qDebug().noquote() << "Got Btle Address: " << btleAddress;
    emit gotBtleAddress(deviceSerial, btleAddress);
    return true;
}
