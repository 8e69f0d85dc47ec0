/*
 * Turns the signals of the adapter and its agents into the scan and pairing interface the program
 * listens to. startScan() replaces the agent through Init() and starts it; matching devices are
 * passed on as they are seen, and discoveryFinished() drops the agent before it announces the end.
 * The adapter is made once in the constructor and lives as long as this object, while
 * `discoveryAgent` is null after a discovery has ended and when there is no adapter.
 */
#include "Blueman.h"

#include "Log/LoggingCategories.h"
#include "platforms/linux/BluetoothDiscoveryAgent.h"
#include "platforms/linux/BluetoothStack.h"

#include <QBluetoothAddress>
#include <QDebug>

#include <atomic>

BluetoothDiscovery* BluetoothDiscovery::create()
{
    return new Blueman(nullptr);
}

Blueman::Blueman(QObject* parent)
    : BluetoothDiscovery(parent)
{
    qDebug().noquote() << "Linux version of blueman";
    localAdapter = BluetoothStack::instance()->createAdapter();
    if (!localAdapter->isPresent()) {
        // exchange() hands back the old value: the first object without an adapter gets false and
        // warns, later ones get true and stay silent.
        static std::atomic<bool> warned { false };
        if (!warned.exchange(true))
            qWarning().noquote() << "No Bluetooth adapter: Bluetooth discovery and connections are off";
    }
    // Connected before Init(), because the power-on there may already cause a mode change or an
    // error that would otherwise be missed.
    connect(localAdapter, &BluetoothAdapter::hostModeStateChanged, this, &Blueman::hostModeStateChanged);
    connect(localAdapter, &BluetoothAdapter::error, this, &Blueman::errorHasHappened, Qt::UniqueConnection);
    Init();
    scanIsRunning = false;
}

Blueman::~Blueman()
{
    // The agent has no parent, so it is deleted here; after a finished discovery the pointer is
    // null and the delete does nothing.
    delete discoveryAgent.data();
    delete localAdapter;
}

bool Blueman::adapterPresent() const
{
    return localAdapter->isPresent();
}

void Blueman::Init()
{
    // Leaves `discoveryAgent` null, which startScan() takes as the sign to end the scan at once.
    if (!localAdapter->isPresent())
        return;
    localAdapter->powerOn();
    // A fresh agent for every discovery; an unstarted or ended one is released.
    if (discoveryAgent) {
        // Cut off first, so that a replaced agent can no longer report a device or an end into the
        // new discovery.
        discoveryAgent->disconnect(this);
        discoveryAgent->deleteLater();
    }
    discoveryAgent = localAdapter->createDiscoveryAgent();
    if (!discoveryAgent)
        return;
    connect(discoveryAgent, &BluetoothDiscoveryAgent::deviceDiscovered, this, &Blueman::deviceDiscovered);
    connect(discoveryAgent, &BluetoothDiscoveryAgent::finished, this, &Blueman::discoveryFinished);
    connect(discoveryAgent, &BluetoothDiscoveryAgent::canceled, this, &Blueman::discoveryFinished);
    // An agent that fails ends its discovery too: otherwise the status would read "Scanning" for
    // good and no discovery could start again.
    connect(discoveryAgent, &BluetoothDiscoveryAgent::error, this, [this](QString description) {
        qDebug().noquote() << " Bluetooth discovery error: " + description;
        discoveryFinished();
    });
}

void Blueman::startScan()
{
    Init();
    if (discoveryAgent && !discoveryAgent->isActive()) {
        discoveryAgent->start();
        qDebug().noquote() << " discovery agent started. ";
        scanIsRunning = true;
        emit btScanStatusChanged();
        return;
    }
    if (!discoveryAgent) {
        // No adapter: the scan ends as it began.
        emit btScanStatusChanged();
        emit btScanFinished();
    }
}

void Blueman::deviceDiscovered(QString name, quint64 address)
{
    qDebug().noquote() << " found new device with name: " + name + " and adress: " + QBluetoothAddress(address).toString();
    // "Rivedore 7" is passed on, while "rivedore 7" or a still empty name is only logged. Repeated
    // sightings are not filtered here.
    if (name.contains(QLatin1String("Zendrova")) || name.contains(QLatin1String("Rivedore")))
        emit btInterfaceFound(name, address);
}

void Blueman::discoveryFinished()
{
    // Cleared before the signal, so that a listener calling scanRunning() reads false. The agent
    // is dropped before btScanFinished, so a scan started from that signal keeps its new agent.
    scanIsRunning = false;
    emit btScanStatusChanged();
    qDebug().noquote() << "Bluetooth device discovery finished";
    ShutdownDiscovery();
    emit btScanFinished();
}

void Blueman::ShutdownDiscovery()
{
    if (!discoveryAgent)
        return;
    BluetoothDiscoveryAgent* agent = discoveryAgent;
    // Pointer and connections are cleared before stop(): a cancel signal raised by it would
    // otherwise lead back into discoveryFinished() and report the end twice.
    discoveryAgent = nullptr;
    agent->disconnect(this);
    agent->stop();
    // Released once control has left its signal.
    agent->deleteLater();
}

bool Blueman::isPaired(quint64 address) const
{
    const BluetoothAdapter::Pairing state = localAdapter->pairingStatus(address);
    return state == BluetoothAdapter::Pairing::Paired || state == BluetoothAdapter::Pairing::AuthorizedPaired;
}

void Blueman::startPairing(quint64 address)
{
    if (!localAdapter->isPresent()) {
        qDebug().noquote() << " No Bluetooth adapter: no pairing with " + QBluetoothAddress(address).toString();
        return;
    }
    // Nothing is returned: success shows in a later isPaired(), a failure arrives in
    // errorHasHappened().
    localAdapter->requestPairing(address);
}

void Blueman::errorHasHappened(QString error)
{
    qDebug().noquote() << " Error has happened. " + error;
}

void Blueman::hostModeStateChanged(BluetoothAdapter::HostMode mode)
{
    if (mode == BluetoothAdapter::HostMode::PoweredOff)
        powerOn();
}
