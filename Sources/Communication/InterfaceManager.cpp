// The registry: construction, registration, mapping, the write path, queries and destruction.
// Frame cutting and identification are in InterfaceManagerFrames.cpp, connection management in
// InterfaceManagerConnections.cpp.
#include "InterfaceManager.h"

#include "Communication/BTinterface.h"
#include "Communication/BluetoothDiscovery.h"
#include "Communication/Messages/GetSerial.h"
#include "Communication/WifiReceiver.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/InterfaceModel.h"
#include "Datalayer/Store.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace {

bool boolSetting(const char* key, bool byDefault)
{
    const QVariant value = Helper::getInstance()->getSetting(QLatin1String(key));
    return value.isValid() ? value.toBool() : byDefault;
}

// How long destruction waits for the worker thread to delete its links and end.
constexpr unsigned long kWorkerStopTimeoutMs = 10000;

} // namespace

InterfaceManager::InterfaceManager()
    : QObject(nullptr)
{
    blueman = BluetoothDiscovery::create();
    connect(blueman, &BluetoothDiscovery::btScanStatusChanged, this, &InterfaceManager::btScanStatusChanged);
    connect(blueman, &BluetoothDiscovery::btInterfaceFound, this, &InterfaceManager::btInterfaceFound);
    btGateTimer.setSingleShot(true);
    connect(&btGateTimer, &QTimer::timeout, this, &InterfaceManager::releaseBtConnectionAttemptSemaphore);
    // The Wi-Fi bridges' data connections join the registry as links; one that the registry
    // refuses (its identifier is taken) is closed at once.
    if (boolSetting("Network/WifiReceiverActive", false)) {
        wifiReceiver = new WifiReceiver();
        connect(wifiReceiver, &WifiReceiver::newWifiInterFace, this, [this](RemoteInterface* link) {
            if (!registerNewInterface(link))
                link->deleteLater();
        });
    }
    writeLog = boolSetting("Logging/WriteCommLog", true);
    writeInLog = boolSetting("Logging/WriteInCommLog", true);
    writeOutLog = boolSetting("Logging/WriteOutCommLog", true);
    // The list model takes no Qt parent: the manager deletes it.
    interfaceModel = new InterfaceModel(nullptr);
    enumerationTimer.setInterval(firstScanDelayMs);
    connect(&enumerationTimer, &QTimer::timeout, this, &InterfaceManager::startScan);
    enumerationTimer.start();
    interfaceWorkerThread = new QThread();
    interfaceWorkerThread->start(QThread::InheritPriority);
}

InterfaceManager::~InterfaceManager()
{
    qDebug().noquote() << " Interface manager destructor.";
    stopScan();
    // No bridge joins or is dropped from here on; the ping reporter's thread ends.
    delete wifiReceiver;
    wifiReceiver = nullptr;
    removeAllInterfaces();
    // Links that never connected (and Bluetooth links back among the unconnected) go too; they
    // are deleted in their own thread, which processes the deletions as it ends.
    for (RemoteInterface* link : qAsConst(UnconnectedRemoteInterfaces))
        link->disposeLater();
    UnconnectedRemoteInterfaces.clear();
    interfaceWorkerThread->quit();
    if (!interfaceWorkerThread->wait(kWorkerStopTimeoutMs))
        qWarning().noquote() << "Interface worker thread did not stop in time.";
    else
        delete interfaceWorkerThread;
    interfaceWorkerThread = nullptr;
    DeviceInterfaceMap.clear();
    InterfaceDeviceMap.clear();
    for (GetSerial* request : qAsConst(getSerialMessageList))
        delete request;
    getSerialMessageList.clear();
    identificationSent.clear();
    qDeleteAll(interfaceDataBuffers);
    interfaceDataBuffers.clear();
    delete interfaceModel;
    interfaceModel = nullptr;
    delete blueman;
}

bool InterfaceManager::registerNewInterface(RemoteInterface* theInterface)
{
    const bool autoConnectWifi = boolSetting("Interfaces/AutoConnectWifi", false);
    const bool autoConnectBluetooth = boolSetting("Interfaces/AutoConnectBluetooth", false);
    const bool autoConnectUsb = boolSetting("Interfaces/AutoConnectUsb", true);
    const QString identifier = theInterface->identifier();
    if (interfaceKnown(identifier))
        return false;
    // Asked before a record is made for a new address.
    const bool bluetoothAutoConnect = autoConnectBluetooth && theInterface->type() == RemoteInterface::Bluetooth
            && bluetoothMayAutoConnect(theInterface);
    if (theInterface->type() == RemoteInterface::Bluetooth && devManager)
        devManager->addDeviceByBtAddress(identifier);
    UnconnectedRemoteInterfaces.insert(identifier, theInterface);
    const quint64 registration = ++lastRegistration;
    registrationNumbers.insert(identifier, registration);
    // Set before the link goes to its thread, whose start may run init() at once.
    switch (theInterface->type()) {
    case RemoteInterface::USB:
        theInterface->setAutoConnect(autoConnectUsb);
        break;
    case RemoteInterface::WLAN:
        theInterface->setAutoConnect(autoConnectWifi);
        break;
    case RemoteInterface::Bluetooth:
        theInterface->setAutoConnect(bluetoothAutoConnect);
        break;
    }
    theInterface->registerWorkerThread(interfaceWorkerThread, identifier + QStringLiteral("_Thread"));
    // Queued, once per link. Each report is checked against the link registered under its
    // identifier when it arrives, so a late report of a deleted link never touches its successor.
    RemoteInterface* link = theInterface;
    const auto forward = [this, link, registration](void (RemoteInterface::*report)(QString),
                                                    void (InterfaceManager::*handler)(QString)) {
        connect(
            link, report, this,
            [this, link, registration, handler](QString id) {
                if (isCurrent(id, link, registration))
                    (this->*handler)(id);
            },
            Qt::QueuedConnection);
    };
    forward(&RemoteInterface::didConnect, &InterfaceManager::interfaceConnected);
    forward(&RemoteInterface::didDisconnect, &InterfaceManager::InterfaceDisconnected);
    forward(&RemoteInterface::failedToConnect, &InterfaceManager::InterfaceFailedToConnect);
    connect(
        link, QOverload<QString, QByteArray>::of(&RemoteInterface::dataReceived), this,
        [this, link, registration](QString id, QByteArray chunk) {
            handleChunk(id, chunk, isCurrent(id, link, registration));
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(theInterface, "initInThread", Qt::QueuedConnection);
    return true;
}

bool InterfaceManager::bluetoothMayAutoConnect(RemoteInterface* link) const
{
    // Any radio may advertise a unit name: only a paired device or a stored unit's address
    // connects without being asked, so that no stranger claims a unit's serial.
    auto* bt = qobject_cast<BTinterface*>(link);
    if (!bt)
        return false;
    if (bt->isPaired())
        return true;
    if (!devManager)
        return false;
    for (VereravuZuvoro* unit : devManager->getAllDevices()) {
        if (unit->getSerial() != 0 && unit->getBtAddressQuint64() == bt->address())
            return true;
    }
    return false;
}

void InterfaceManager::addDeviceInterfaceMap(RemoteInterface* theInterface, quint64 deviceSerial)
{
    if (!DeviceInterfaceMap.contains(deviceSerial, theInterface))
        DeviceInterfaceMap.insert(deviceSerial, theInterface);
    if (!InterfaceDeviceMap.contains(theInterface))
        InterfaceDeviceMap.insert(theInterface, deviceSerial);
}

void InterfaceManager::removeInterfaceMap(RemoteInterface* theInterface, quint64 deviceSerial)
{
    InterfaceDeviceMap.remove(theInterface);
    DeviceInterfaceMap.remove(deviceSerial, theInterface);
}

bool InterfaceManager::RemoteInterfaceSlower(RemoteInterface* a, RemoteInterface* b)
{
    return a && b && a->Rank() < b->Rank();
}

void InterfaceManager::writeToDevice(quint64 serial, QByteArray message)
{
    writeToDeviceThen(serial, message, {});
}

bool InterfaceManager::writeToDeviceThen(quint64 serial, const QByteArray& message, std::function<void()> written)
{
    QList<RemoteInterface*> links;
    const QList<RemoteInterface*> mapped = DeviceInterfaceMap.values(serial);
    for (RemoteInterface* link : mapped) {
        if (ConnectedInterfaces.contains(link->identifier()))
            links.append(link);
    }
    if (links.isEmpty()) {
        qCCritical(vkData).noquote() << " No interface to write to for device : " + QString::number(serial, 16);
        return false;
    }
    std::stable_sort(links.begin(), links.end(), &InterfaceManager::RemoteInterfaceSlower);
    RemoteInterface* link = links.first();
    writeToInterface(link->identifier(), message);
    if (written) {
        // Queued behind the write in the link's thread, then back to this thread: it runs once
        // the bytes have been handed to the port.
        QMetaObject::invokeMethod(
            link,
            [this, written] { QMetaObject::invokeMethod(this, [written] { written(); }, Qt::QueuedConnection); },
            Qt::QueuedConnection);
    }
    return true;
}

void InterfaceManager::writeToInterface(QString identifier, QByteArray message)
{
    RemoteInterface* link = ConnectedInterfaces.value(identifier);
    if (!link) {
        qDebug().noquote() << " Interfacemanager was asked to write to nonexisting interface: " + identifier;
        return;
    }
    QMetaObject::invokeMethod(link, "write", Qt::QueuedConnection, Q_ARG(QByteArray, message));
    if (writeLog)
        Store::instance()->writeCommLog(identifier, message);
    if (writeOutLog)
        Store::instance()->writeCommLogOut(identifier, message);
}

int InterfaceManager::numberOfConnectedInterfaces()
{
    return ConnectedInterfaces.size();
}

bool InterfaceManager::interfaceKnown(const QString& identifier) const
{
    return ConnectedInterfaces.contains(identifier) || UnconnectedRemoteInterfaces.contains(identifier);
}

bool InterfaceManager::isConnected(const QString& identifier) const
{
    return ConnectedInterfaces.contains(identifier);
}

quint64 InterfaceManager::serialOfInterface(const QString& identifier) const
{
    RemoteInterface* link = registeredInterface(identifier);
    return link ? InterfaceDeviceMap.value(link, 0) : 0;
}

RemoteInterface* InterfaceManager::registeredInterface(const QString& identifier) const
{
    if (RemoteInterface* link = ConnectedInterfaces.value(identifier))
        return link;
    return UnconnectedRemoteInterfaces.value(identifier);
}

bool InterfaceManager::isCurrent(const QString& identifier, RemoteInterface* link, quint64 registration) const
{
    // Only the pointer is compared, never used: the reporting link may be gone already.
    return registeredInterface(identifier) == link && registrationNumbers.value(identifier) == registration;
}

void InterfaceManager::setLinkFlag(quint64 serial, RemoteInterface::interfaceType kind, bool connected)
{
    VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
    if (!unit)
        return;
    switch (kind) {
    case RemoteInterface::Bluetooth:
        unit->setBtConnected(connected);
        break;
    case RemoteInterface::WLAN:
        unit->setWifiConnected(connected);
        break;
    case RemoteInterface::USB:
        unit->setUsbConnected(connected);
        break;
    }
}

void InterfaceManager::discardInterface(RemoteInterface* link)
{
    const QString identifier = link->identifier();
    ConnectedInterfaces.remove(identifier);
    UnconnectedRemoteInterfaces.remove(identifier);
    registrationNumbers.remove(identifier);
    // No mapping may outlive the link.
    InterfaceDeviceMap.remove(link);
    for (auto it = DeviceInterfaceMap.begin(); it != DeviceInterfaceMap.end();)
        it = it.value() == link ? DeviceInterfaceMap.erase(it) : std::next(it);
    dropIdentifications(identifier);
    // A port plugged in again starts with an empty buffer: the half frame an unplug leaves
    // must not be glued in front of the next unit's answers.
    dropReceiveBuffer(identifier);
    // A bridge link's identifier is never used again (the bridge's next connection has another
    // port): its communication logs are closed with it.
    if (link->type() == RemoteInterface::WLAN)
        Store::instance()->closeCommLogs(identifier);
    link->disposeLater();
}
