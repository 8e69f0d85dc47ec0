// Connection management: connecting and disconnecting units and links, lost and failed links,
// the units' online state, the scan timer and the classic Bluetooth entry points.
#include "InterfaceManager.h"

#include "Communication/BTinterface.h"
#include "Communication/BluetoothDiscovery.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/InterfaceModel.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QMetaObject>

namespace {

void reportConnection(const QString& text, double progress)
{
    NotificationHub::instance()->sendProgressConnection(text, progress);
}

// Lower-case digits without prefix or padding, so 255 gives "ff". Bluetooth addresses are looked
// up in this form through interfaceKnown, so a change of format here would make known links look
// new.
QString hex(quint64 value)
{
    return QString::number(value, 16);
}

// A unit that cannot be connected by Bluetooth: there is no adapter.
void reportNoAdapter(quint64 serial)
{
    reportConnection(QStringLiteral("No Bluetooth adapter: unit ") + QString::number(serial, 16)
                             + QStringLiteral(" cannot be connected by Bluetooth"),
                     -1.0);
}

// QDebug writes into the string it is given. The temporary ends with its statement, so the text is
// complete before it is returned.
QString objectText(QObject* object)
{
    QString text;
    QDebug(&text).nospace() << object;
    return text;
}

} // namespace

// A serial other than 0 decides alone: its mapped links are asked and the address and port are
// ignored. Only serial 0 leads to the search by address or port among the unconnected links.
void InterfaceManager::tryConnectToDevice(quint64 DeviceSerial, QString BluetoothAddressStr, QString UsbPort)
{
    if (DeviceSerial != 0) {
        const QList<RemoteInterface*> links = DeviceInterfaceMap.values(DeviceSerial);
        if (links.isEmpty()) {
            qDebug().noquote() << "TryConnect, Device has no interface " + hex(DeviceSerial);
            if (blueman && !blueman->adapterPresent())
                reportNoAdapter(DeviceSerial);
            return;
        }
        // Without an adapter no Bluetooth link can be tried: that is said. A link that is up
        // already is left as it is: asking it again would report a connection that never went.
        const bool adapter = !blueman || blueman->adapterPresent();
        QList<RemoteInterface*> toAsk;
        for (RemoteInterface* link : links) {
            if (link->type() == RemoteInterface::Bluetooth ? adapter : !ConnectedInterfaces.contains(link->identifier()))
                toAsk.append(link);
        }
        if (!adapter)
            reportNoAdapter(DeviceSerial);
        if (toAsk.isEmpty()) {
            qDebug().noquote() << "TryConnect, every link of device " + hex(DeviceSerial) + " is connected";
            return;
        }
        reportConnection(QStringLiteral("Connecting device"), 2.0);
        // Bluetooth attempts share one permit and may have to wait for it; other links are asked
        // at once. Either way the call is queued, so the outcome arrives later through the
        // connected, failed or disconnected handlers.
        for (RemoteInterface* link : qAsConst(toAsk)) {
            if (link->type() == RemoteInterface::Bluetooth)
                connectBluetoothThroughGate(link);
            else
                QMetaObject::invokeMethod(link, "doConnect", Qt::QueuedConnection, Q_ARG(bool, true));
        }
        return;
    }
    // Both sides of the comparison are put in upper case, so "com3" finds a link named "COM3".
    const QString address = BluetoothAddressStr.toUpper();
    const QString port = UsbPort.toUpper();
    const QList<RemoteInterface*> unconnected = UnconnectedRemoteInterfaces.values();
    for (RemoteInterface* link : unconnected) {
        const QString identifier = link->identifier().toUpper();
        // An empty address or port is no criterion. Without these checks, two empty arguments
        // could match a link whose identifier is empty.
        if ((!address.isEmpty() && identifier == address) || (!port.isEmpty() && identifier == port)) {
            reportConnection(QStringLiteral("Connecting device"), 2.0);
            QMetaObject::invokeMethod(link, "doConnect", Qt::QueuedConnection, Q_ARG(bool, true));
        }
    }
}

// Text form of the call above. A serial that does not parse ends it here, so the address and port
// are not tried either.
void InterfaceManager::tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress, QString UsbPort)
{
    bool ok = false;
    const quint64 serial = Helper::quint64FromHexString(DeviceSerialString, &ok);
    qDebug().noquote() << "TryConnect, Serial: " + DeviceSerialString + " Bt: " + BluetoothAddress + " Usb: " + UsbPort;
    if (!ok) {
        qDebug().noquote() << "TryConnect, No Device serial: " + DeviceSerialString;
        return;
    }
    tryConnectToDevice(serial, BluetoothAddress, UsbPort);
}

// Only asks the links to close. The tables change later, when InterfaceDisconnected runs for each
// link, so the unit may still count as online when this returns.
void InterfaceManager::disconnectAllInterfacesOfDevice(QString DeviceSerialString)
{
    qDebug().noquote() << "Disonnect all Interfaces of device: " + DeviceSerialString;
    bool ok = false;
    const quint64 serial = Helper::quint64FromHexString(DeviceSerialString, &ok);
    if (!ok) {
        qDebug().noquote() << "DisconnectAllInterface, No Device serial: " + DeviceSerialString;
        return;
    }
    reportConnection(QStringLiteral("Disconnecting device"), 2.0);
    const QList<RemoteInterface*> links = DeviceInterfaceMap.values(serial);
    for (RemoteInterface* link : links)
        QMetaObject::invokeMethod(link, "doDisconnect", Qt::QueuedConnection);
}

void InterfaceManager::disconnectAllInterfaces()
{
    // The queued call returns before the link acts, so the map is not altered by a link's reaction
    // while it is being walked.
    for (RemoteInterface* link : qAsConst(ConnectedInterfaces))
        QMetaObject::invokeMethod(link, "doDisconnect", Qt::QueuedConnection);
}

void InterfaceManager::connectAllInterfaces()
{
    for (RemoteInterface* link : qAsConst(UnconnectedRemoteInterfaces))
        QMetaObject::invokeMethod(link, "doConnect", Qt::QueuedConnection, Q_ARG(bool, false));
}

// A USB link is discarded after the failure, while a Bluetooth link stays among the unconnected
// ones and can be asked again. An unknown identifier is still reported, but nothing is discarded.
void InterfaceManager::InterfaceFailedToConnect(QString InterfaceIdentifier)
{
    RemoteInterface* link = UnconnectedRemoteInterfaces.value(InterfaceIdentifier);
    const bool usb = link && link->type() == RemoteInterface::USB;
    // A USB port that cannot be opened (held by another program, no permission) is tried again
    // at every scan; the user hears of it once, until it opens or leaves the port list.
    if (usb && unopenedPorts.contains(InterfaceIdentifier)) {
        qDebug().noquote() << " Port " + InterfaceIdentifier + " still cannot be opened";
    } else {
        reportConnection(QStringLiteral("Interface failed to connect: ") + InterfaceIdentifier, -1.0);
    }
    // The link is dropped, so that the next scan tries the port again.
    if (usb) {
        // Remembered by name, because the link object goes. The first failure of a port is
        // reported to the user, the second only logged; interfaceConnected and portsListed take
        // the name out again.
        unopenedPorts.insert(InterfaceIdentifier);
        discardInterface(link);
    }
}

// Keeps only the remembered names that are still listed: with A and B remembered and B and C
// listed, B remains.
void InterfaceManager::portsListed(const QSet<QString>& names)
{
    // A port that went away is reported again when it comes back and still cannot be opened, or
    // its unit still does not identify.
    unopenedPorts.intersect(names);
    unidentifiedPorts.intersect(names);
}

void InterfaceManager::InterfaceDisconnected(QString identifier)
{
    // A port whose unit never identified was announced once; its later links go quietly.
    dropLink(identifier, !unidentifiedPorts.contains(identifier));
}

// Common end of a link, whether it closed itself or identification gave up on it. The unit's
// mapping and flag are handled first, while the link is still found under its identifier; the
// online state is worked out last, from the tables as they then stand.
void InterfaceManager::dropLink(const QString& identifier, bool report)
{
    qDebug().noquote() << " Interface did disconnect: " + identifier;
    if (report)
        reportConnection(QStringLiteral("Interface disconnected: ") + identifier, -1.0);
    // Stays 0 for a link that was idle or never identified; the check at the end then leaves every
    // unit's online state alone.
    quint64 serial = 0;
    if (RemoteInterface* link = ConnectedInterfaces.value(identifier)) {
        serial = InterfaceDeviceMap.value(link, 0);
        const RemoteInterface::interfaceType kind = link->type();
        if (serial != 0) {
            // A Bluetooth link keeps its mapping to the unit, so that tryConnectToDevice can find
            // it by serial and connect it again.
            if (kind != RemoteInterface::Bluetooth)
                removeInterfaceMap(link, serial);
            setLinkFlag(serial, kind, false);
        }
        ConnectedInterfaces.remove(identifier);
        // A pending request must not outlive the link: if the same identifier connected again
        // before its timer ran out, the old request would go on sending beside the new one.
        dropIdentifications(identifier);
        if (kind == RemoteInterface::Bluetooth) {
            UnconnectedRemoteInterfaces.insert(identifier, link);
        } else {
            qDebug().noquote() << " deleteing connected interface: " + objectText(link);
            QMetaObject::invokeMethod(link, "closePort", Qt::QueuedConnection);
            discardInterface(link);
        }
    } else if (RemoteInterface* idle = UnconnectedRemoteInterfaces.value(identifier)) {
        // An idle Bluetooth link stays where it is, ready for the next attempt.
        if (idle->type() != RemoteInterface::Bluetooth) {
            qDebug().noquote() << " deleteing unconnected interface: " + objectText(idle);
            discardInterface(idle);
        }
    }
    checkDeviceStillConnected(serial);
}

void InterfaceManager::removeAllInterfaces()
{
    // A copy of the keys, since InterfaceDisconnected removes entries from the map.
    const QStringList connected = ConnectedInterfaces.keys();
    // The links are told too: a Bluetooth link set aside here while its socket stayed up would
    // otherwise never be connected (and written to) again.
    for (const QString& identifier : connected)
        QMetaObject::invokeMethod(ConnectedInterfaces.value(identifier), "doDisconnect", Qt::QueuedConnection);
    for (const QString& identifier : connected)
        InterfaceDisconnected(identifier);
}

// A unit is online as long as one of its links is connected. With a USB and a Bluetooth link both
// up, losing the USB one leaves it online. Callers must update ConnectedInterfaces first, or the
// lost link would still count.
void InterfaceManager::checkDeviceStillConnected(quint64 deviceSerial)
{
    qDebug().noquote() << "Checking if device: " + hex(deviceSerial) + " is still connected.";
    if (deviceSerial == 0)
        return;
    bool online = false;
    const QList<RemoteInterface*> links = DeviceInterfaceMap.values(deviceSerial);
    for (RemoteInterface* link : links)
        online = online || ConnectedInterfaces.contains(link->identifier());
    if (devManager)
        devManager->setDeviceOnline(deviceSerial, online);
    emit numberOfConnectedInterfacesChanged();
}

// Never waits: false means that another attempt holds the permit and the caller must queue its
// link. Each grant starts the hold timer anew.
bool InterfaceManager::getBtConnectionAttemptSemaphore()
{
    qCDebug(vkBT).noquote() << " Aquiring BT connection attempt semaphore.";
    if (btGateTaken)
        return false;
    btGateTaken = true;
    btGateTimer.start(btGateHoldMs);
    qCDebug(vkBT).noquote() << " BT connection attempt semaphore aquired.";
    return true;
}

void InterfaceManager::releaseBtConnectionAttemptSemaphore()
{
    qCDebug(vkBT).noquote() << "releasing BT connection attempt semaphore";
    // Must be cleared before the queue is served, otherwise taking the permit for the next link
    // would be refused and its hold timer not started.
    btGateTaken = false;
    // The oldest waiting request takes the permit at once.
    while (!btGateQueue.isEmpty()) {
        QPointer<RemoteInterface> link = btGateQueue.takeFirst();
        // Entries that became void while waiting are passed over without using up the permit. With
        // A unknown by now and B and C behind it, B is asked and C keeps waiting.
        if (!link || !interfaceKnown(link->identifier()))
            continue;
        // Taken again before the link is asked, so that no newcomer gets in between.
        getBtConnectionAttemptSemaphore();
        QMetaObject::invokeMethod(link, "doConnect", Qt::QueuedConnection, Q_ARG(bool, true));
        return;
    }
}

// Asks the link now if the permit is free, otherwise leaves it in the queue, which
// releaseBtConnectionAttemptSemaphore serves from the front.
void InterfaceManager::connectBluetoothThroughGate(RemoteInterface* link)
{
    // The GUI thread never waits for the permit: only its own event loop returns it.
    if (!getBtConnectionAttemptSemaphore()) {
        btGateQueue.append(link);
        return;
    }
    QMetaObject::invokeMethod(link, "doConnect", Qt::QueuedConnection, Q_ARG(bool, true));
}

void InterfaceManager::startScan()
{
    enumerationTimer.setInterval(scanPeriodMs);
    if (Helper::getInstance()->getSetting(QStringLiteral("AutoConnectAllBluetoothDevices")).toBool())
        tryKnownBluetooth();
}

// Stops the timer only; a Bluetooth search that is under way goes on.
void InterfaceManager::stopScan()
{
    enumerationTimer.stop();
}

// A search already running is left to finish rather than started again. Here and in the Bluetooth
// methods below, blueman must be set.
void InterfaceManager::scanBluetoothInterfaces()
{
    if (!blueman->scanRunning())
        blueman->startScan();
}

bool InterfaceManager::btScanStatus()
{
    return blueman->scanRunning();
}

QString InterfaceManager::btScanStatusString()
{
    qDebug().noquote() << " request status ....";
    return VelkorHelper::boolToScanStatusString(btScanStatus());
}

// Takes the address as hexadecimal text; text that does not parse is ignored without a message.
void InterfaceManager::startPairing(QString BtAddress)
{
    bool ok = false;
    const quint64 address = Helper::quint64FromHexString(BtAddress, &ok);
    if (ok)
        blueman->startPairing(address);
}

void InterfaceManager::btInterfaceFound(QString name, quint64 address)
{
    qDebug().noquote() << "  new bt interface " + name + " address: " + QString::number(address);
    // Done before the check for a known link, so the model hears of a unit each time it is found,
    // even when its link exists already.
    interfaceModel->addFoundDevice(address, name, blueman);
    if (interfaceKnown(hex(address)))
        return;
    auto* link = new BTinterface(address, blueman);
    // A link that was not registered is in no table, so it has to be disposed of here.
    if (!registerNewInterface(link))
        link->deleteLater();
}

// Creates the link from a stored address and serial, without waiting for a search to find the
// unit. The mapping lets tryConnectToDevice reach it by serial before it has ever identified
// itself. For an address already known nothing changes, not even the mapping.
void InterfaceManager::registerBluetoothDevice(quint64 BtAddress, quint64 DeviceSerial)
{
    if (interfaceKnown(hex(BtAddress)))
        return;
    auto* link = new BTinterface(BtAddress, blueman);
    if (registerNewInterface(link))
        addDeviceInterfaceMap(link, DeviceSerial);
    else
        link->deleteLater();
}

void InterfaceManager::tryKnownBluetooth()
{
}
