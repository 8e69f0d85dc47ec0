#pragma once
// The program's single view of the local classic Bluetooth adapter: switches it on, runs device
// discoveries (a fresh agent for each), recognises sensor units by their Bluetooth name ("Zendrova"
// or "Rivedore" anywhere in it, case-sensitive), reports them with their address, and answers and
// requests pairings. A discovery ends on the agent's finished, canceled or error alike.
//
// Without an adapter no agent is made: a scan ends at once like a finished discovery, nothing
// is paired, and the warning about it is logged once per run.

#include "Communication/BluetoothDiscovery.h"
#include "platforms/linux/BluetoothAdapter.h"

#include <QPointer>

class BluetoothDiscoveryAgent;

class Blueman : public BluetoothDiscovery
{
    Q_OBJECT

public:
    explicit Blueman(QObject* parent = nullptr);
    ~Blueman() override;

    void Init();
    void startScan() override;
    bool scanRunning() const override { return scanIsRunning; }
    void ShutdownDiscovery();
    bool isPaired(quint64 address) const override;
    void startPairing(quint64 address) override;
    bool adapterPresent() const override;
    void powerOn() override {}
    int getNumberOfDevices() const { return 0; }

public slots:
    void deviceDiscovered(QString name, quint64 address);
    void discoveryFinished();
    void errorHasHappened(QString error);
    void hostModeStateChanged(BluetoothAdapter::HostMode mode);

private:
    BluetoothAdapter* localAdapter = nullptr;
    QPointer<BluetoothDiscoveryAgent> discoveryAgent;
    bool scanIsRunning = false;
};
