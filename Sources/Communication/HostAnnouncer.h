#pragma once
// Tells the Wi-Fi bridges where the host is: the 15-byte UDP datagram "Announcing Host" to port
// "Network/WifiBridgeUdpPort" (read anew for every cycle), at once and then every
// "Network/HostAnnouncerInterval" ms. The datagram's source address is the news.
//
// Destinations come from a target provider, asked at every cycle. The default one sends to the
// addresses of "Network/HostAnnouncerTargets" when that lists any, else to the broadcast address
// of every IPv4 entry of the interfaces that are up and can broadcast (Wi-Fi often comes up
// after the program). The sending socket comes from a factory, so tests can watch it.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

class QUdpSocket;

class HostAnnouncer : public QObject
{
    Q_OBJECT

public:
    using SocketFactory = std::function<QUdpSocket*(QObject* parent)>;
    using TargetProvider = std::function<QList<QHostAddress>()>;

    static const QByteArray kAnnouncement;
    static const char* const kTargetsSetting;
    static constexpr int kDefaultIntervalMs = 10000;

    explicit HostAnnouncer(QObject* parent = nullptr, SocketFactory socketFactory = SocketFactory(),
                           TargetProvider targetProvider = TargetProvider());

    // The default destinations, as described above.
    static QList<QHostAddress> configuredTargets();
    // The broadcast addresses of the IPv4 entries of every interface that is up and can broadcast.
    static QList<QHostAddress> broadcastTargets();

public slots:
    void announceHost();

private:
    QTimer announcementTimer;
    QUdpSocket* broadCaster = nullptr;
    TargetProvider targets;
};
