/*
 * Asks a unit for its state and passes the single data byte of the answer on as a signal.
 */
#include "GetState.h"

#include <QDebug>

GetState::GetState(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetState::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetState>");
    responseToken = QByteArrayLiteral("<SndState>");
    // Any other data length fails the message before the byte is read.
    expectedDataLength = 1;
}

bool GetState::tryToParseResponseData(const QByteArray& data, int start, int)
{
    quint64 index = quint64(start);
    deviceState = VereravuZuvoro::DeviceState(parseUInt8(data, index));
    qDebug().noquote() << "Got State: " << int(deviceState);
    emit gotDeviceState(deviceSerial, deviceState);
    return true;
}
