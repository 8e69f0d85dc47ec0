/*
 * Requests a fixed-length text, stores it as a string and signals it with the unit's serial.
 */
#include "GetFirmware.h"

#include <QDebug>

GetFirmware::GetFirmware(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetFirmware::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetFirmware>");
    responseToken = QByteArrayLiteral("<SndFirmware>");
    // The text field has a fixed size, so the expected length does not depend on the revision.
    expectedDataLength = 16;
}

bool GetFirmware::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    firmwareRevision = parseFirmware(data, index);
    qDebug().noquote() << "Got firmware: " << firmwareRevision;
    emit gotFirmwareRevision(deviceSerial, firmwareRevision);
    return true;
}
