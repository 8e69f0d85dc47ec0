#pragma once
// A classic device discovery over Qt Bluetooth, bound to the local adapter's address.

#include "platforms/linux/BluetoothDiscoveryAgent.h"

#include <QBluetoothAddress>

class QBluetoothDeviceDiscoveryAgent;

class QtBluetoothDiscoveryAgent : public BluetoothDiscoveryAgent
{
    Q_OBJECT

public:
    explicit QtBluetoothDiscoveryAgent(const QBluetoothAddress& adapter);

    void start() override;
    void stop() override;
    bool isActive() const override;

private:
    QBluetoothDeviceDiscoveryAgent* agent = nullptr;
};
