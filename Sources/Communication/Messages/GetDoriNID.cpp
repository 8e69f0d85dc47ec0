/*
 * Requests an eight-byte network id, stores it and signals it with the unit's serial.
 */
#include "GetDoriNID.h"

#include <QDebug>

GetDoriNID::GetDoriNID(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetDoriNID::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetDoriNID>");
    responseToken = QByteArrayLiteral("<SndDoriNID>");
    // The parser reads one quint64, so the answer has to carry 8 bytes.
    expectedDataLength = 8;
}

bool GetDoriNID::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    doriNID = parseUInt64(data, index);
    qDebug().noquote() << "Got GetDoriNID  " << doriNID;
    emit gotDoriNID(deviceSerial, doriNID);
    return true;
}
