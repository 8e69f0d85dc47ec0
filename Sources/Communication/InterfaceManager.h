#pragma once
// The registry of all links to sensor units and the one road of bytes between them and the
// device manager. It keeps which links exist, which are connected and which unit each leads to;
// chooses the link for every write and logs the raw traffic; collects the received chunks per
// link, cuts them into frames and identifies the unit behind a new link; connects, disconnects
// and scans for links (InterfaceManagerPC adds the USB port scan).
//
// The manager lives in the main thread; every link lives in its worker thread and is reached
// only by queued invocations. Identification: a freshly connected link is asked "<GetSerial>"
// every second, at most five times, and dropped when no serial other than 0 came back; a refused
// or malformed answer counts as no answer.

#include "Communication/RemoteInterface.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class BluetoothDiscovery;
class DeviceManager;
class GetSerial;
class InterfaceModel;
class QThread;
class WifiReceiver;

class InterfaceManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString btScanStatus READ btScanStatusString NOTIFY btScanStatusChanged)

public:
    // Receive buffers hold at most this much (41 flash pages); a flash page answer always fits.
    static constexpr int maxReceiveBufferSize = 83968;
    // Identification: the request's period and how often it is sent before the link is dropped.
    static constexpr int identificationIntervalMs = 1000;
    static constexpr int identificationAttempts = 5;
    // Scan periods: the first scan right after start-up, then this period.
    static constexpr int firstScanDelayMs = 1;
    static constexpr int scanPeriodMs = 5000;

    InterfaceManager();
    ~InterfaceManager() override;

    void setDeviceManager(DeviceManager* manager) { devManager = manager; }
    InterfaceModel* getInterfaceModel() const { return interfaceModel; }

    // Link and unit mapping (the first mapping of a link stays until its mappings are removed).
    void addDeviceInterfaceMap(RemoteInterface* theInterface, quint64 deviceSerial);
    void removeInterfaceMap(RemoteInterface* theInterface, quint64 deviceSerial);

    bool interfaceKnown(const QString& identifier) const;
    bool isConnected(const QString& identifier) const;
    // True when both are present and a's rank is lower than b's.
    static bool RemoteInterfaceSlower(RemoteInterface* a, RemoteInterface* b);

    // The link's receive buffer, created empty on first use; never null.
    QByteArray* interfaceDataBuffer(const QString& InterfaceIdentifier);
    // Empties the receive buffers of all links mapped to the unit.
    void clearDeviceDataBuffers(quint64 DeviceSerial);
    // Identification requests still waiting for their answer.
    int pendingIdentifications() const { return getSerialMessageList.size(); }
    // Receive buffers held, one per link that received bytes.
    int receiveBufferCount() const { return interfaceDataBuffers.size(); }
    // The links, for the screens' and tests' questions.
    QStringList connectedInterfaceIdentifiers() const { return ConnectedInterfaces.keys(); }
    QStringList unconnectedInterfaceIdentifiers() const { return UnconnectedRemoteInterfaces.keys(); }
    // The unit serial mapped to a link, 0 for none.
    quint64 serialOfInterface(const QString& identifier) const;
    // The Wi-Fi bridge receiver; null unless "Network/WifiReceiverActive" was on at construction.
    WifiReceiver* getWifiReceiver() const { return wifiReceiver; }
    // The discovery and pairing object (it answers the interface items' pairing question).
    BluetoothDiscovery* getBlueman() const { return blueman; }
    // How long a Bluetooth connect request holds the gate (2000 ms; tests shorten it).
    void setBtConnectionGateHold(int ms) { btGateHoldMs = ms; }

public slots:
    // Registers a new link (refused when its identifier is known): it moves to the worker
    // thread, its reports are connected and its init() is invoked there.
    bool registerNewInterface(RemoteInterface* theInterface);
    // Writes the frame as writeToDevice does; `written` runs in this thread once the link has
    // written it (the links' thread, shared by every link, may be held up by another link).
    // False when the unit has no link to write to; then `written` never runs.
    bool writeToDeviceThen(quint64 serial, const QByteArray& message, std::function<void()> written);

    virtual void writeToDevice(quint64 serial, QByteArray message);
    virtual void writeToInterface(QString identifier, QByteArray message);
    virtual int numberOfConnectedInterfaces();
    virtual bool btScanStatus();
    virtual QString btScanStatusString();
    virtual void startScan();
    virtual void stopScan();
    virtual void scanBluetoothInterfaces();

    // One chunk of a link: logged, handed on raw, collected, identified and cut into frames.
    // (The links' own chunks arrive through a connection that first checks that the link is
    // still the registered one: the queued chunks of a removed link are only handed on raw.)
    bool transferDataFromInterface(QString InterfaceIdentifier, QByteArray Data);
    void interfaceConnected(QString Identifier);

    // Connection management.
    void tryConnectToDevice(quint64 DeviceSerial, QString BluetoothAddressStr = QString(), QString UsbPort = QString());
    void tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress = QString(), QString UsbPort = QString());
    void disconnectAllInterfacesOfDevice(QString DeviceSerialString);
    void removeAllInterfaces();
    void InterfaceDisconnected(QString identifier);
    void InterfaceFailedToConnect(QString InterfaceIdentifier);
    void checkDeviceStillConnected(quint64 deviceSerial);
    // The Bluetooth connection-attempt gate: one permit, held for btGateHoldMs after each
    // Bluetooth connect request. Takes the permit when it is free (true); never waits.
    bool getBtConnectionAttemptSemaphore();

    // Classic Bluetooth: discovery, pairing and the links of found or stored units.
    void startPairing(QString BtAddress);
    void btInterfaceFound(QString name, quint64 address);
    void registerBluetoothDevice(quint64 BtAddress, quint64 DeviceSerial);
    void tryKnownBluetooth();

signals:
    void btScanStatusChanged();
    void numberOfConnectedInterfacesChanged();

private slots:
    void releaseBtConnectionAttemptSemaphore();
    void queryConnectedInterface(QString Identifier);
    void disconnectAllInterfaces();
    void connectAllInterfaces();

protected:
    // The names of the serial ports a scan listed, so that a port which could not be opened is
    // reported again once it has gone away and come back.
    void portsListed(const QSet<QString>& names);

    QTimer enumerationTimer;

private:
    // One link's collected bytes and how far they were searched for an end token already, so
    // that a frame arriving in small pieces is not searched again from its start.
    struct ReceiveBuffer
    {
        QByteArray bytes;
        int searchedUpTo = 0;
        bool overflowLogged = false;
    };

    // A lost or dropped link: the registry and the unit's online state follow; `report` sends
    // "Interface disconnected".
    void dropLink(const QString& identifier, bool report);
    ReceiveBuffer* receiveBuffer(const QString& identifier);
    void dropReceiveBuffer(const QString& identifier);
    // Drops the bytes that can be part of no frame any more: those of a buffer without a start
    // token, but for the few that may begin a token.
    void dropBytesOutsideFrames(ReceiveBuffer& buffer);
    // Offers the link's buffer to its pending identification requests.
    void checkPendingIdMessages(const QString& InterfaceIdentifier, const QByteArray& dataReceived);
    void identificationTimedOut(GetSerial* request);
    void identificationFailed(GetSerial* request);
    void sendIdentification(GetSerial* request);
    void releaseIdentification(GetSerial* request, bool fromItsTimeout = false);
    void dropIdentifications(const QString& identifier);
    void cutFrames(const QString& identifier, quint64 serial);
    void boundReceiveBuffer(ReceiveBuffer& buffer, const QString& identifier);
    // Whether `link`, registered as number `registration`, is the registered link of that
    // identifier: reports of an earlier link of the same name (a USB port plugged in again) that
    // were still queued are stale. The number tells them apart when the new link was allocated
    // where the deleted one was.
    bool isCurrent(const QString& identifier, RemoteInterface* link, quint64 registration) const;
    // Handles one chunk; `current` is false for a chunk of a link that is gone.
    bool handleChunk(const QString& InterfaceIdentifier, const QByteArray& Data, bool current);
    RemoteInterface* registeredInterface(const QString& identifier) const;
    // The unit record's flag of that link kind (Bluetooth, Wi-Fi or USB connected).
    void setLinkFlag(quint64 serial, RemoteInterface::interfaceType kind, bool connected);
    // Removes a registered link and schedules its deletion in its own thread.
    void discardInterface(RemoteInterface* link);
    // A Bluetooth link's connect request: at once when the gate's permit is free, else queued
    // first in, first out until the permit returns.
    void connectBluetoothThroughGate(RemoteInterface* link);
    // Whether a newly registered Bluetooth link may connect on its own: paired, or the address
    // of a stored unit.
    bool bluetoothMayAutoConnect(RemoteInterface* link) const;

    QThread* interfaceWorkerThread = nullptr;
    DeviceManager* devManager = nullptr;
    QMap<QString, RemoteInterface*> UnconnectedRemoteInterfaces;
    QMap<QString, RemoteInterface*> ConnectedInterfaces;
    // The registration number of each registered identifier's link, counted from 1.
    QHash<QString, quint64> registrationNumbers;
    quint64 lastRegistration = 0;
    QMultiMap<quint64, RemoteInterface*> DeviceInterfaceMap;
    QMap<RemoteInterface*, quint64> InterfaceDeviceMap;
    QList<GetSerial*> getSerialMessageList;
    // How often each pending request was sent.
    QHash<GetSerial*, int> identificationSent;
    QMap<QString, ReceiveBuffer*> interfaceDataBuffers;
    bool writeLog = true;
    bool writeInLog = true;
    bool writeOutLog = true;
    BluetoothDiscovery* blueman = nullptr;
    QMutex DeviceDataBufferMutex;
    InterfaceModel* interfaceModel = nullptr;
    WifiReceiver* wifiReceiver = nullptr;
    // The Bluetooth gate: its permit, its release timer and the requests waiting for it.
    bool btGateTaken = false;
    int btGateHoldMs = 2000;
    QTimer btGateTimer;
    QList<QPointer<RemoteInterface>> btGateQueue;
    // USB ports whose failure to open was reported; each is reported once until it opens or is
    // no longer listed.
    QSet<QString> unopenedPorts;
    // USB ports whose unit never identified and was reported so: opened again at every scan, but
    // announced once, until a unit identifies there or the port is no longer listed.
    QSet<QString> unidentifiedPorts;
};
