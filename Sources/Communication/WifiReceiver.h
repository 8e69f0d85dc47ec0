#pragma once
// The host's end of the Wi-Fi bridges. Each bridge opens a data connection, which becomes a
// WifiInterface link handed to the interface manager, and a heartbeat connection from the same
// IPv4 address. Every check period the receiver writes "HEARTBEAT" on each heartbeat connection
// and reads what came since the last check: "HEARTBEAT" and one signed byte (the bridge's Wi-Fi
// link quality) is a reply; anything else is a miss, reported as quality 0. The twelfth
// consecutive miss drops the bridge: hostDisconnected(address) ends its links. A heartbeat
// connection that the bridge closes drops its bridge at once. The ping reporter, in
// "PingReporterWorkerThread", measures the round trip to every bridge with a heartbeat.
//
// Bridges are known by their IPv4 address alone. Only peers that BridgePeerPolicy allows are
// kept; at most kMaxDataLinksPerAddress data connections per address and kMaxDataLinks in all,
// and one heartbeat connection per address (the newest).
//
// Lives in the thread that creates it (the GUI thread), with its servers, sockets and timer.

#include "Communication/BridgePeerPolicy.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QTimer>

class QTcpServer;
class QTcpSocket;
class QThread;
class RemoteInterface;
class WiFiPingReporter;

class WifiReceiver : public QObject
{
    Q_OBJECT

public:
    static const QByteArray kHeartBeatString;
    // A bridge is dropped when its miss count before the current miss exceeds this.
    static constexpr quint16 kMaxTimeouts = 10;
    // What a heartbeat connection may hold between two checks; more is dropped and is no reply.
    static constexpr int kHeartBeatBufferSize = 256;
    static constexpr int kMaxDataLinksPerAddress = 4;
    static constexpr int kMaxDataLinks = 64;
    // How long shut-down waits for the ping reporter's thread.
    static constexpr unsigned long kPingStopTimeoutMs = 2000;
    // Peers refused and logged by address, at most this many; later ones are refused silently.
    static constexpr int kMaxLoggedPeers = 256;
    static constexpr int kDefaultHeartBeatIntervalMs = 2000;

    WifiReceiver();
    ~WifiReceiver() override;

    // The ports listened on (0 when listening failed).
    quint16 dataPort() const;
    quint16 heartBeatPort() const;
    // Bridges with a heartbeat connection, by IPv4 address.
    QList<quint32> heartBeatAddresses() const { return heartBeatConnections.keys(); }
    int openDataConnections() const { return dataLinksTotal; }
    // Consecutive missed replies of a bridge; bytes its heartbeat connection brought since the
    // last check (counted also when they were dropped).
    quint16 missedHeartBeats(quint32 address) const { return heartBeatTimeOuts.value(address); }
    int heartBeatBytesSinceCheck(quint32 address) const { return heartBeatConnections.value(address).seen; }
    WiFiPingReporter* pingReporter() const { return wiFiPingReporter; }
    QThread* pingThread() const { return pingReporterWorkerThread; }

signals:
    void newWifiInterFace(RemoteInterface* theInterface);
    void newLinkQuality(QHostAddress address, qint8 quality);
    void hostDisconnected(quint32 address);

public slots:
    void acceptSingleBridgeDataConnection();
    void acceptBridgeHeartBeatConnection();
    void checkHeartBeat();

private:
    struct HeartBeatConnection
    {
        QTcpSocket* socket = nullptr;
        QByteArray received;
        bool overflow = false;
        int seen = 0;
    };

    // False (and the socket closed and deleted) for a peer that may not connect.
    bool admit(QTcpSocket* socket);
    void collectHeartBeat(quint32 key, QTcpSocket* socket);
    // Forgets the bridge's heartbeat, ends its links and stops pinging it.
    void dropBridge(quint32 key, const char* reason);
    static void discardSocket(QTcpSocket* socket);
    void dataLinkGone(quint32 key);

    QTimer HeartBeatTimer;
    QTcpServer* tcpServerSingleBridgesData = nullptr;
    QTcpServer* tcpServerBridgesHeartBeat = nullptr;
    QMap<quint32, HeartBeatConnection> heartBeatConnections;
    QMap<quint32, quint16> heartBeatTimeOuts;
    WiFiPingReporter* wiFiPingReporter = nullptr;
    QThread* pingReporterWorkerThread = nullptr;
    BridgePeerPolicy peerPolicy;
    QSet<QString> refusedPeersLogged;
    QHash<quint32, int> dataLinksPerAddress;
    int dataLinksTotal = 0;
};
