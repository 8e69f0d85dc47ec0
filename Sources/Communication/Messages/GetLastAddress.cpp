/*
 * Requests a four-byte packed address, stores it and signals it with the unit's serial.
 */
#include "GetLastAddress.h"

#include <QDebug>

GetLastAddress::GetLastAddress(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetLastAddress::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetLastAddr>");
    responseToken = QByteArrayLiteral("<SndLastAddr>");
    expectedDataLength = 4;
}

bool GetLastAddress::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    bool ok = false;
    // Read into a local first, so a failed read leaves lastAdress as it was and sends no signal.
    const quint32 address = parseUInt32(data, index, &ok);
    if (!ok)
        return false;
    lastAdress = address;
    qDebug().noquote() << "Got last address: " << QString::number(lastAdress, 16);
    emit gotLastAdress(deviceSerial, lastAdress);
    return true;
}
