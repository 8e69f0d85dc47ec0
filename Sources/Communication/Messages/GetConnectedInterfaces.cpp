/*
 * Requests a single byte of link flags, stores it and signals it with the unit's serial.
 */
#include "GetConnectedInterfaces.h"

#include <QDebug>

GetConnectedInterfaces::GetConnectedInterfaces(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetConnectedInterfaces::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetConnected>");
    responseToken = QByteArrayLiteral("<SndConnected>");
    expectedDataLength = 1;
}

bool GetConnectedInterfaces::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    connectedInterfaces = parseUInt8(data, index);
    qDebug().noquote() << "Got connected interfaces: " << connectedInterfaces;
    // The flags go out undecoded, so receivers test the bits: 3 has both bit 0 and bit 1 set.
    emit gotConnectedInterfaces(deviceSerial, connectedInterfaces);
    return true;
}
