/*
 * Sends a fixed datagram to a list of destinations, once during construction and then on each
 * timer tick. Every cycle reads the port and asks the target provider again, so changed settings
 * or networks take effect without a restart; the interval is read only once. By default
 * configuredTargets() supplies the list and turns to broadcastTargets() when the setting has no
 * entries.
 */
#include "HostAnnouncer.h"

#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QUdpSocket>

const QByteArray HostAnnouncer::kAnnouncement = QByteArrayLiteral("Announcing Host");
const char* const HostAnnouncer::kTargetsSetting = "Network/HostAnnouncerTargets";

HostAnnouncer::HostAnnouncer(QObject* parent, SocketFactory socketFactory, TargetProvider targetProvider)
    : QObject(parent)
    , targets(targetProvider ? std::move(targetProvider) : TargetProvider(&HostAnnouncer::configuredTargets))
{
    // The default socket is a child of the announcer and is deleted with it; a factory is handed
    // the same parent.
    broadCaster = socketFactory ? socketFactory(this) : new QUdpSocket(this);
    connect(&announcementTimer, &QTimer::timeout, this, &HostAnnouncer::announceHost);
    // Without the setting (never written) the default period; a zero period would spin.
    const int interval = Helper::getInstance()->getSetting(QStringLiteral("Network/HostAnnouncerInterval")).toInt();
    announcementTimer.start(interval > 0 ? interval : kDefaultIntervalMs);
    qCInfo(vkNet).noquote() << " Start to announce host";
    // Comes last because it already uses the socket and the target provider; the bridges need not
    // wait a full period for the first datagram.
    announceHost();
}

QList<QHostAddress> HostAnnouncer::configuredTargets()
{
    const QVariant value = Helper::getInstance()->getSetting(QLatin1String(kTargetsSetting));
    const QStringList entries = value.type() == QVariant::StringList
            ? value.toStringList()
            : value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    QList<QHostAddress> listed;
    for (const QString& entry : entries) {
        QHostAddress address;
        if (address.setAddress(entry.trimmed()) && address.protocol() == QAbstractSocket::IPv4Protocol)
            listed.append(address);
        else
            qCWarning(vkNet).noquote() << " " + QString::fromLatin1(kTargetsSetting)
                            + ": not an IPv4 address, ignored: " + entry.trimmed();
    }
    // Decided by the entries as written, not by the valid ones: a setting of just "abc" yields an
    // empty list, so nothing is sent and no broadcast replaces it.
    return entries.isEmpty() ? broadcastTargets() : listed;
}

QList<QHostAddress> HostAnnouncer::broadcastTargets()
{
    QList<QHostAddress> broadcasts;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        const auto flags = networkInterface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::CanBroadcast))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            const QHostAddress broadcast = entry.broadcast();
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !broadcast.isNull()
                && !broadcasts.contains(broadcast))
                broadcasts.append(broadcast);
        }
    }
    return broadcasts;
}

void HostAnnouncer::announceHost()
{
    // Text that is not a number gives port 0; larger numbers keep their low 16 bits.
    const quint16 port = quint16(Helper::getInstance()->getSetting(QStringLiteral("Network/WifiBridgeUdpPort")).toString().toUInt() & 0xFFFF);
    const QList<QHostAddress> destinations = targets();
    for (const QHostAddress& address : destinations) {
        qCInfo(vkNet).noquote() << "Announcing Host in network on address: " + address.toString();
        broadCaster->writeDatagram(kAnnouncement, address, port);
    }
}
