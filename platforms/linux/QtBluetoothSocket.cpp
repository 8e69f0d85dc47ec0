/*
 * Runs a serial link over a Qt socket, with a service record built here instead of one found by a
 * search. Connecting only starts the attempt; its progress comes back through the state signal,
 * which also updates the copy that state() returns. Reading and writing go straight to the Qt
 * socket and belong on its thread.
 */
#include "QtBluetoothSocket.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QBluetoothServiceInfo>
#include <QBluetoothSocket>
#include <QBluetoothUuid>

namespace {

// The unit's serial port service: class and id 0x1101, L2CAP 0x0100, RFCOMM 0x0003 on channel
// 1, public browse group 0x1002, on a device of that address with an empty name and class 1.
QBluetoothServiceInfo serialPortService(quint64 address)
{
    QBluetoothServiceInfo service;
    QBluetoothServiceInfo::Sequence classIds;
    classIds << QVariant::fromValue(QBluetoothUuid(quint16(0x1101)));
    service.setAttribute(QBluetoothServiceInfo::ServiceClassIds, classIds);
    service.setServiceUuid(QBluetoothUuid(quint16(0x1101)));
    QBluetoothServiceInfo::Sequence protocols;
    QBluetoothServiceInfo::Sequence l2cap;
    // Each protocol is a nested sequence led by its UUID. The channel must follow the RFCOMM UUID
    // as second entry, because Qt reads it from there.
    l2cap << QVariant::fromValue(QBluetoothUuid(quint16(0x0100)));
    protocols.append(QVariant::fromValue(l2cap));
    QBluetoothServiceInfo::Sequence rfcomm;
    rfcomm << QVariant::fromValue(QBluetoothUuid(quint16(0x0003))) << QVariant::fromValue(int(1));
    protocols.append(QVariant::fromValue(rfcomm));
    service.setAttribute(QBluetoothServiceInfo::ProtocolDescriptorList, protocols);
    service.setAttribute(QBluetoothServiceInfo::BrowseGroupList, QBluetoothUuid(quint16(0x1002)));
    service.setDevice(QBluetoothDeviceInfo(QBluetoothAddress(address), QString(), 1));
    return service;
}

} // namespace

QtBluetoothSocket::QtBluetoothSocket(QObject* parent)
    : BluetoothSocket(parent)
    , socket(new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this))
{
    connect(socket, &QBluetoothSocket::stateChanged, this, [this](QBluetoothSocket::SocketState s) {
        // Stored before the signal, so that a slot calling state() reads the new value, for
        // example 3 once connected.
        currentState = int(s);
        emit stateChanged(int(s));
    });
    connect(socket, &QBluetoothSocket::readyRead, this, &BluetoothSocket::readyRead);
}

void QtBluetoothSocket::connectToSerialPort(quint64 address)
{
    socket->connectToService(serialPortService(address), QIODevice::ReadWrite);
}

void QtBluetoothSocket::disconnectFromService()
{
    socket->disconnectFromService();
}

QByteArray QtBluetoothSocket::readAll()
{
    // An empty array means that nothing was waiting or that the read failed; the two look the
    // same.
    return socket->readAll();
}

qint64 QtBluetoothSocket::write(const QByteArray& bytes)
{
    // Gives the number of bytes accepted, or -1 on an error; accepted bytes may still wait to be
    // sent.
    return socket->write(bytes);
}

qint64 QtBluetoothSocket::bytesAvailable() const
{
    return socket->bytesAvailable();
}
