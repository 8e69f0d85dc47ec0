#pragma once
// An RFCOMM socket to a unit's serial port service. States are numbered as Qt Bluetooth numbers
// them; every change is reported, the outcome of a connect arrives as state changes.

#include <QByteArray>
#include <QObject>

class BluetoothSocket : public QObject
{
    Q_OBJECT

public:
    enum State { Unconnected = 0, ServiceLookup = 1, Connecting = 2, Connected = 3, Bound = 4, Listening = 5, Closing = 6 };

    using QObject::QObject;

    // Connects to the serial port service (0x1101, RFCOMM channel 1) of the device at `address`.
    virtual void connectToSerialPort(quint64 address) = 0;
    virtual void disconnectFromService() = 0;
    // May be read from any thread.
    virtual int state() const = 0;
    virtual QByteArray readAll() = 0;
    virtual qint64 write(const QByteArray& bytes) = 0;
    virtual qint64 bytesAvailable() const = 0;

signals:
    void stateChanged(int state);
    void readyRead();
};
