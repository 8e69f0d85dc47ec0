#pragma once
// LE advertisement packets from the first local Bluetooth adapter through a raw HCI socket
// (BlueZ): active scanning every 10 ms of 10 ms, every advertiser, no duplicate filtering, and a
// socket filter that passes only LE Meta events. Opening needs the privilege for raw HCI.

#include "BeaconPacketSource.h"

#include <QByteArray>

class HciBeaconSource : public BeaconPacketSource
{
public:
    HciBeaconSource() = default;
    ~HciBeaconSource() override;

    bool open() override;
    int descriptor() const override { return dd; }
    qint64 read(char* buffer, qint64 size) override;
    void close() override;

private:
    // Switches the scan off, puts back the socket's earlier filter and closes the socket.
    void closeDevice(bool scanEnabled, bool filterSaved);

    int dd = -1;
    QByteArray savedFilter;
};
