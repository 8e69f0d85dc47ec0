/*
 * Requests an eight-byte identifier, stores it and signals it with the unit's serial.
 */
#include "GetDoriEUI.h"

#include <QDebug>

GetDoriEUI::GetDoriEUI(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetDoriEUI::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetDoriEUI>");
    responseToken = QByteArrayLiteral("<SndDoriEUI>");
    expectedDataLength = 8;
}

bool GetDoriEUI::tryToParseResponseData(const QByteArray& data, int start, int)
{
    // Starts at the frame's data, which need not be at the front of the array.
    quint64 index = quint64(start);
    doriEUI = parseUInt64(data, index);
    qDebug().noquote() << "Got GetDoriEUI  " << doriEUI;
    emit gotDoriEUI(deviceSerial, doriEUI);
    return true;
}
