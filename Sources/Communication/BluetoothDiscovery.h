#pragma once
// The interface manager's view of classic Bluetooth discovery and pairing: the local adapter's
// scan state, discovery runs, pairings, and the units found. The platform's Bluetooth layer
// provides it through create() (Blueman). On a host without an adapter it runs on with Bluetooth
// off: no discovery starts, nothing is paired, and Bluetooth links fail at once.

#include "Communication/BluetoothPairingQuery.h"

#include <QObject>
#include <QString>

class BluetoothDiscovery : public QObject, public BluetoothPairingQuery
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool scanRunning() const = 0;
    virtual void startScan() = 0;
    virtual void startPairing(quint64 address) = 0;
    // Whether the host has a usable adapter.
    virtual bool adapterPresent() const = 0;
    // Called by the links before they connect; the adapter is switched on when discovery starts.
    virtual void powerOn() = 0;

    // The discovery object of this program, without parent.
    static BluetoothDiscovery* create();

signals:
    void btScanStatusChanged();
    // A device whose Bluetooth name names a unit.
    void btInterfaceFound(QString name, quint64 address);
    void btScanFinished();
};
