#pragma once
// The link to a unit behind a Wi-Fi bridge: one TCP connection that the bridge opened to the
// host's data port. Bytes pass through unchanged in both directions; the link keeps the link
// quality and ping time reported for its bridge's address and disconnects when its connection
// closes or the receiver drops its bridge.
//
// The identifier is "a.b.c.d_<port>" (an IPv4 peer of a dual-stack server in plain form). The
// peer address is taken once, at construction: a closed socket reports none.

#include "Communication/RemoteInterface.h"

#include <QHostAddress>

#include <atomic>

class QTcpSocket;

class WifiInterface : public RemoteInterface
{
    Q_OBJECT

public:
    // Takes ownership of the accepted socket.
    explicit WifiInterface(QTcpSocket* socket);
    ~WifiInterface() override;

    // The address as links and reports name it: an IPv4 address mapped into IPv6 as plain IPv4.
    static QHostAddress plainAddress(const QHostAddress& address);

    // Takes the socket out of the data server and moves it with the link.
    void registerWorkerThread(QThread* thread, QString name) override;
    // Behind USB (3) and Bluetooth (2): a unit reached over both is written through its cable or
    // radio link, never through a bridge that merely claims its serial.
    int Rank() override { return 4; }
    QString identifier() override { return peerName; }
    bool isConnected() override;
    interfaceType type() override { return WLAN; }
    quint32 bytesAvailable() override;

    QHostAddress getPeerAddress() const { return peerAddress; }
    double getPingTime() const { return pingTime; }

public slots:
    bool doConnect(bool connectBurst) override;
    void doDisconnect() override;
    void write(QByteArray Message) override;
    void closePort() override;
    void init() override;
    void readData();
    void hostDisconnected(quint32 remote);
    void receivedNewLinkQuality(QHostAddress address, qint8 linkQuality);
    void receivedNewPingTime(QHostAddress address, double time);

signals:
    void newPingTime(double pingTime);

private:
    QTcpSocket* socket = nullptr;
    QString peerName;
    QHostAddress peerAddress;
    quint32 peerIPv4 = 0;
    double pingTime = 0;
    // The socket's aboutToClose and disconnected, a drop of the bridge and a request may all end
    // the same connection: the manager gets one didDisconnect.
    bool disconnectReported = false;
    // The connection's state for the manager's thread: connected at construction, ended at the
    // first disconnect (the socket itself is only touched in the link's thread).
    std::atomic_bool connectionOpen { false };
};
