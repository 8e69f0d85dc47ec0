#pragma once
// The interface manager's view of classic Bluetooth discovery and pairing: the local adapter's
// scan state, discovery runs, pairings, and the units found. The platform's Bluetooth layer
// provides it through create(); a build or machine without that layer has none, and the link
// layer then runs on USB and Wi-Fi alone (no adapter, no system D-Bus needed).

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

    // The discovery object of this program, without parent; null when the platform has none.
    static BluetoothDiscovery* create();

signals:
    void btScanStatusChanged();
    // A device whose Bluetooth name names a unit.
    void btInterfaceFound(QString name, quint64 address);
};
