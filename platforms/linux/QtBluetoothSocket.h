#pragma once
// An RFCOMM socket over Qt Bluetooth.

#include "platforms/linux/BluetoothSocket.h"

#include <atomic>

class QBluetoothSocket;

class QtBluetoothSocket : public BluetoothSocket
{
    Q_OBJECT

public:
    explicit QtBluetoothSocket(QObject* parent);

    void connectToSerialPort(quint64 address) override;
    void disconnectFromService() override;
    int state() const override { return currentState.load(); }
    QByteArray readAll() override;
    qint64 write(const QByteArray& bytes) override;
    qint64 bytesAvailable() const override;

private:
    QBluetoothSocket* socket = nullptr;
    // Kept here so that the manager may ask from the main thread.
    std::atomic<int> currentState { Unconnected };
};
