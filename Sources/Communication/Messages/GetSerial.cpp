/*
 * Asks for the serial through an interface identifier, because the serial is what the answer has
 * yet to supply.
 */
#include "GetSerial.h"

#include <QDebug>

GetSerial::GetSerial(const QString& identifier)
    : Message(identifier)
{
}

void GetSerial::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetSerial>");
    responseToken = QByteArrayLiteral("<SndSerial>");
    expectedDataLength = 8;
}

bool GetSerial::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    // The result is left in deviceSerial; no signal is sent from here.
    deviceSerial = parseUInt64(data, index);
    qDebug().noquote() << "Got serialnumber: " << QString::number(deviceSerial, 16);
    return true;
}

// Drops the failed state and the pending retry together.
void GetSerial::clearFailure()
{
    isFailed = false;
    doRetry = false;
}
