#pragma once
// The local adapter over Qt Bluetooth (BlueZ). There is none when Qt lists no local device or
// the default one is invalid; the adapter object is then made without asking the stack again.

#include "platforms/linux/BluetoothAdapter.h"

#include <QBluetoothLocalDevice>

class QtBluetoothAdapter : public BluetoothAdapter
{
    Q_OBJECT

public:
    QtBluetoothAdapter();
    ~QtBluetoothAdapter() override;

    bool isPresent() const override { return device != nullptr; }
    void powerOn() override;
    Pairing pairingStatus(quint64 address) const override;
    void requestPairing(quint64 address) override;
    BluetoothDiscoveryAgent* createDiscoveryAgent() override;

private:
    QBluetoothLocalDevice* device = nullptr;
};
