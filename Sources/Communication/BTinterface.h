#pragma once
// The link to a unit over classic Bluetooth: an RFCOMM connection to the unit's serial port
// service on channel 1. One link per unit address; it keeps its socket for its whole life and
// reconnects with it. A connect request makes a burst of up to 1 + 3 tries; the fourth failure
// reports failedToConnect. Any change from connected to unconnected (through closing or not)
// reports didDisconnect once. Without an adapter a connect request fails at once, untried.
//
// Created on the main thread; the socket is made by init() in the interface worker thread.

#include "Communication/RemoteInterface.h"

#include <atomic>

class BluetoothDiscovery;
class BluetoothSocket;

class BTinterface : public RemoteInterface
{
    Q_OBJECT

public:
    static constexpr quint8 maxReconnectAttempts = 3;

    BTinterface(quint64 address, BluetoothDiscovery* blueman);

    int Rank() override { return 2; }
    // The address in lower-case hexadecimal without leading zeros.
    QString identifier() override { return QString::number(BtAddress, 16); }
    bool isConnected() override;
    interfaceType type() override { return Bluetooth; }
    quint32 bytesAvailable() override;
    bool isPaired();
    quint64 address() const { return BtAddress; }

public slots:
    bool doConnect(bool connectBurst) override;
    void doDisconnect() override;
    void write(QByteArray Message) override;
    void closePort() override;
    void init() override;
    void portReadyRead();
    void readData();
    void btSocketStateChanged(int socketState);

private:
    const quint64 BtAddress;
    BluetoothDiscovery* blueman = nullptr;
    BluetoothSocket* socket = nullptr;
    // The same socket for the manager's questions from the main thread.
    std::atomic<BluetoothSocket*> sharedSocket { nullptr };
    int socketState_n2 = 0;
    int socketState_n1 = 0;
    quint8 tryReconnectCounter = 0;
    bool connectionAttemptRunning = false;
    // Set on entering the connected state, cleared by the loss it reports.
    bool linkUp = false;
};
