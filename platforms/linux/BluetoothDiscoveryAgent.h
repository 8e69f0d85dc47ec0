#pragma once
// One classic Bluetooth device discovery of the local adapter. The adapter makes a fresh agent
// for every discovery; an agent reports each device it sees (possibly several times), and ends
// with finished, canceled or error.

#include <QObject>
#include <QString>

class BluetoothDiscoveryAgent : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    // A device seen: its Bluetooth name (empty while not yet known) and its 48-bit address.
    void deviceDiscovered(QString name, quint64 address);
    void finished();
    void canceled();
    void error(QString description);
};
