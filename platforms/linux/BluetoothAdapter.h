#pragma once
// The local classic Bluetooth adapter: whether there is one, switching it on, the pairing state
// of a device, pairing requests, and the discovery agents. A host without an adapter (or without
// a reachable Bluetooth service) has an adapter object that reports none.

#include <QObject>
#include <QString>

class BluetoothDiscoveryAgent;

class BluetoothAdapter : public QObject
{
    Q_OBJECT

public:
    enum class Pairing { Unpaired, Paired, AuthorizedPaired };
    enum class HostMode { PoweredOff, Connectable, Discoverable, DiscoverableLimitedInquiry };
    Q_ENUM(Pairing)
    Q_ENUM(HostMode)

    using QObject::QObject;

    virtual bool isPresent() const = 0;
    virtual void powerOn() = 0;
    virtual Pairing pairingStatus(quint64 address) const = 0;
    // Asks for the pairing state "paired"; the outcome shows in a later pairingStatus().
    virtual void requestPairing(quint64 address) = 0;
    // A new agent for one discovery, without parent; null when there is no adapter.
    virtual BluetoothDiscoveryAgent* createDiscoveryAgent() = 0;

signals:
    void hostModeStateChanged(BluetoothAdapter::HostMode mode);
    // An adapter error (a failed pairing, a powered-off adapter), by its name.
    void error(QString name);
};
