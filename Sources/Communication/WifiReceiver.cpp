/*
 * Listens on two TCP ports for bridges, turns each admitted data connection into a link and
 * watches the bridges through their heartbeat connections. Both accept methods pass a socket
 * through admit() before using it. The heartbeat side keeps one entry per IPv4 address:
 * collectHeartBeat() gathers its bytes, and checkHeartBeat() judges them on each timer tick and
 * writes the next request. Repeated misses and closed connections end in dropBridge(), whose
 * hostDisconnected signal reaches the links of that address. Link counts go up on acceptance and
 * down when the link object is destroyed.
 */
#include "WifiReceiver.h"

#include "Communication/WiFiPingReporter.h"
#include "Communication/WifiInterface.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

const QByteArray WifiReceiver::kHeartBeatString = QByteArrayLiteral("HEARTBEAT");

namespace {

quint16 portSetting(const char* key)
{
    // Text that is not a number gives 0, which lets the system choose a free port when listening.
    // Larger values keep their low 16 bits: 70000 becomes 70000 - 65536 = 4464.
    return quint16(Helper::getInstance()->getSetting(QLatin1String(key)).toString().toUInt() & 0xFFFF);
}

quint32 keyOf(const QHostAddress& address)
{
    return WifiInterface::plainAddress(address).toIPv4Address();
}

} // namespace

WifiReceiver::WifiReceiver()
    : QObject(nullptr)
{
    // Link-quality and ping reports cross threads as queued calls.
    qRegisterMetaType<QHostAddress>("QHostAddress");
    tcpServerSingleBridgesData = new QTcpServer(this);
    tcpServerBridgesHeartBeat = new QTcpServer(this);
    pingReporterWorkerThread = new QThread();
    wiFiPingReporter = new WiFiPingReporter();
    wiFiPingReporter->registerWorkerThread(pingReporterWorkerThread, QStringLiteral("PingReporterWorkerThread"));
    pingReporterWorkerThread->start(QThread::InheritPriority);
    peerPolicy = BridgePeerPolicy::fromSettings();

    connect(tcpServerSingleBridgesData, &QTcpServer::newConnection, this, &WifiReceiver::acceptSingleBridgeDataConnection);
    connect(tcpServerBridgesHeartBeat, &QTcpServer::newConnection, this, &WifiReceiver::acceptBridgeHeartBeatConnection);
    if (!tcpServerSingleBridgesData->listen(QHostAddress::Any, portSetting("Network/WifiBridgeTcpPortData")))
        qCCritical(vkNet).noquote() << "WiFi Receiver could not start tcp listening server for data connections.";
    if (!tcpServerBridgesHeartBeat->listen(QHostAddress::Any, portSetting("Network/WifiBridgeTcpPortHeartBeat")))
        qCCritical(vkNet).noquote() << "WiFi Receiver could not start tcp listening server for heartbeat connections.";

    // Without the setting (never written) the default period; a zero period would spin.
    const int period = Helper::getInstance()->getSetting(QStringLiteral("Network/WifiHeartBeatInterval")).toInt();
    HeartBeatTimer.setInterval(period > 0 ? period : kDefaultHeartBeatIntervalMs);
    connect(&HeartBeatTimer, &QTimer::timeout, this, &WifiReceiver::checkHeartBeat);
    HeartBeatTimer.start();
}

WifiReceiver::~WifiReceiver()
{
    HeartBeatTimer.stop();
    // A running "ping" is ended, so the thread stops within the bound.
    wiFiPingReporter->stop();
    pingReporterWorkerThread->quit();
    // After stop() a running ping is noticed within about 50 ms and its kill is waited for up to
    // 1000 ms, which fits into these 2000 ms. Otherwise reporter and thread are left undeleted,
    // since deleting a running QThread ends the program.
    if (pingReporterWorkerThread->wait(kPingStopTimeoutMs)) {
        delete wiFiPingReporter;
        delete pingReporterWorkerThread;
    } else {
        qWarning().noquote() << "Ping reporter thread did not stop in time.";
    }
    // A socket that closes during the rest of the destruction must not call back into the
    // receiver.
    for (const HeartBeatConnection& connection : qAsConst(heartBeatConnections))
        connection.socket->disconnect(this);
}

quint16 WifiReceiver::dataPort() const
{
    return tcpServerSingleBridgesData->serverPort();
}

quint16 WifiReceiver::heartBeatPort() const
{
    return tcpServerBridgesHeartBeat->serverPort();
}

void WifiReceiver::discardSocket(QTcpSocket* socket)
{
    // Disconnected first, because abort() can emit disconnected, which would run dropBridge() for
    // a connection being replaced. deleteLater() is needed as the call may come from one of the
    // socket's own signals.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

bool WifiReceiver::admit(QTcpSocket* socket)
{
    const QHostAddress peer = WifiInterface::plainAddress(socket->peerAddress());
    if (peerPolicy.allows(peer))
        return true;
    const QString text = peer.toString();
    if (refusedPeersLogged.size() < kMaxLoggedPeers && !refusedPeersLogged.contains(text)) {
        refusedPeersLogged.insert(text);
        qCWarning(vkNet).noquote() << " Wifi bridge connection from " + text + " refused: the peer is not allowed by "
                        + QString::fromLatin1(BridgePeerPolicy::kSettingName) + ".";
    }
    discardSocket(socket);
    return false;
}

void WifiReceiver::acceptSingleBridgeDataConnection()
{
    while (QTcpSocket* socket = tcpServerSingleBridgesData->nextPendingConnection()) {
        qCDebug(vkNet).noquote() << " accepting bridge data connection.";
        if (!admit(socket))
            continue;
        const quint32 key = keyOf(socket->peerAddress());
        // With four links open for an address, its fifth connection is refused. A link counts
        // until it is destroyed, not just until it disconnects.
        if (dataLinksPerAddress.value(key) >= kMaxDataLinksPerAddress || dataLinksTotal >= kMaxDataLinks) {
            qCWarning(vkNet).noquote() << " Wifi bridge data connection from "
                            + WifiInterface::plainAddress(socket->peerAddress()).toString()
                            + " refused: too many open data connections.";
            discardSocket(socket);
            continue;
        }
        auto* link = new WifiInterface(socket);
        ++dataLinksPerAddress[key];
        ++dataLinksTotal;
        // The link goes in the interface worker thread; its count goes down here.
        connect(link, &QObject::destroyed, this, [this, key] { dataLinkGone(key); }, Qt::QueuedConnection);
        // The thread a slot runs in is chosen at each emission, so these calls reach the link in
        // its own thread although it moves there later.
        connect(this, &WifiReceiver::hostDisconnected, link, &WifiInterface::hostDisconnected);
        connect(this, &WifiReceiver::newLinkQuality, link, &WifiInterface::receivedNewLinkQuality);
        connect(wiFiPingReporter, &WiFiPingReporter::newPingTime, link, &WifiInterface::receivedNewPingTime);
        emit newWifiInterFace(link);
    }
}

void WifiReceiver::dataLinkGone(quint32 key)
{
    --dataLinksTotal;
    if (--dataLinksPerAddress[key] <= 0)
        dataLinksPerAddress.remove(key);
}

void WifiReceiver::acceptBridgeHeartBeatConnection()
{
    while (QTcpSocket* socket = tcpServerBridgesHeartBeat->nextPendingConnection()) {
        if (!admit(socket))
            continue;
        const QHostAddress address = WifiInterface::plainAddress(socket->peerAddress());
        const quint32 key = address.toIPv4Address();
        // The newest connection of an address replaces the one before.
        if (heartBeatConnections.contains(key))
            discardSocket(heartBeatConnections.value(key).socket);
        socket->setReadBufferSize(kHeartBeatBufferSize);
        heartBeatConnections.insert(key, HeartBeatConnection { socket, QByteArray(), false, 0 });
        heartBeatTimeOuts.insert(key, 0);
        connect(socket, &QTcpSocket::readyRead, this, [this, key, socket] { collectHeartBeat(key, socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, key, socket] {
            // A socket that is no longer the entry's own must not drop the bridge.
            if (heartBeatConnections.value(key).socket == socket)
                dropBridge(key, " closed its heartbeat connection ");
        });
        wiFiPingReporter->addTargetAddress(address);
        qCDebug(vkNet).noquote() << " accepting bridge heartbeat connection from: " + address.toString();
    }
}

void WifiReceiver::collectHeartBeat(quint32 key, QTcpSocket* socket)
{
    auto it = heartBeatConnections.find(key);
    if (it == heartBeatConnections.end() || it->socket != socket)
        return;
    const QByteArray bytes = socket->readAll();
    it->seen += bytes.size();
    // With 200 bytes held, 100 more would make 300 and exceed 256: they are dropped, and the flag
    // makes the next check ignore the 200 as well.
    if (it->received.size() + bytes.size() > kHeartBeatBufferSize)
        it->overflow = true;
    else
        it->received.append(bytes);
}

void WifiReceiver::checkHeartBeat()
{
    // Walks a copy of the keys, since dropBridge() and slots of the signals below can change the
    // map.
    const QList<quint32> keys = heartBeatConnections.keys();
    for (quint32 key : keys) {
        auto it = heartBeatConnections.find(key);
        if (it == heartBeatConnections.end())
            continue;
        const QHostAddress address(key);
        it->socket->write(kHeartBeatString);
        // Picks up bytes whose readyRead has not been handled yet. An answer to the request just
        // written counts at a later check.
        collectHeartBeat(key, it->socket);
        const QByteArray data = it->overflow ? QByteArray() : it->received;
        it->received.clear();
        it->overflow = false;
        it->seen = 0;
        const int at = data.indexOf(kHeartBeatString);
        if (at >= 0) {
            // The text has 9 characters: found at 0 in 10 bytes, the quality is the byte at index
            // 9. A reply that ends right after the text still counts, with quality 0.
            const int qualityAt = at + kHeartBeatString.size();
            const qint8 quality = qualityAt < data.size() ? qint8(data.at(qualityAt)) : qint8(0);
            heartBeatTimeOuts[key] = 0;
            emit newLinkQuality(address, quality);
            qCDebug(vkNet).noquote() << " Wifi  bridge " + address.toString() + " heartbeat received. Link Quality: "
                            + QString::number(quality);
            continue;
        }
        emit newLinkQuality(address, 0);
        quint16& misses = heartBeatTimeOuts[key];
        // The first miss finds 0 and the eleventh finds 10, which is not above kMaxTimeouts; the
        // twelfth finds 11 and drops the bridge, after about 24 s at the default period of 2000
        // ms.
        const quint16 before = misses;
        misses = quint16(before + 1);
        if (before > kMaxTimeouts)
            dropBridge(key, " timed out ");
    }
}

void WifiReceiver::dropBridge(quint32 key, const char* reason)
{
    const QHostAddress address(key);
    qCDebug(vkNet).noquote() << " Bridge: " + address.toString() + QLatin1String(reason);
    // Taken out before the signal, so that slots no longer find the bridge. Its miss count stays
    // until a new heartbeat connection sets it to 0.
    const HeartBeatConnection connection = heartBeatConnections.take(key);
    if (connection.socket)
        discardSocket(connection.socket);
    emit hostDisconnected(key);
    wiFiPingReporter->removeTargetAddress(address);
}
