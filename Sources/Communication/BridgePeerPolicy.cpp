/*
 * Turns the peer setting into a list of IPv4 subnets and decides for each connecting address
 * whether it may pass. fromSettings() reads the setting as text and logs the entries that
 * fromText() rejects. allows() then follows one of two separate rules: the configured subnets
 * alone, or, with an empty setting, loopback and the host's current networks.
 */
#include "BridgePeerPolicy.h"

#include "Communication/WifiInterface.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QNetworkInterface>

const char* const BridgePeerPolicy::kSettingName = "Network/WifiBridgeAllowedPeers";

BridgePeerPolicy BridgePeerPolicy::fromText(const QString& text, QStringList* rejected)
{
    BridgePeerPolicy policy;
    // Taken from the text, not from the parsed list: "abc" gives configured = true with no
    // subnets, so allows() refuses even loopback instead of falling back to the host's networks.
    policy.configured = !text.trimmed().isEmpty();
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        if (entry.isEmpty())
            continue;
        QPair<QHostAddress, int> subnet;
        if (entry.contains(QLatin1Char('/')))
            subnet = QHostAddress::parseSubnet(entry);
        else if (subnet.first.setAddress(entry))
            subnet.second = 32;
        // A plain address arrives here with prefix 32 and so matches itself alone; text that did
        // not parse has no IPv4 protocol and is rejected, as is IPv6.
        if (subnet.first.protocol() == QAbstractSocket::IPv4Protocol && subnet.second >= 0 && subnet.second <= 32)
            policy.subnets.append(subnet);
        else if (rejected)
            rejected->append(entry);
    }
    return policy;
}

BridgePeerPolicy BridgePeerPolicy::fromSettings()
{
    const QVariant value = Helper::getInstance()->getSetting(QLatin1String(kSettingName));
    const QString text = value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(','))
                                                              : value.toString();
    QStringList rejected;
    BridgePeerPolicy policy = fromText(text, &rejected);
    for (const QString& entry : qAsConst(rejected))
        qCWarning(vkNet).noquote() << " " + QString::fromLatin1(kSettingName)
                        + ": not an IPv4 address or subnet, ignored: " + entry;
    return policy;
}

bool BridgePeerPolicy::allows(const QHostAddress& peer) const
{
    const QHostAddress address = WifiInterface::plainAddress(peer);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (configured) {
        for (const auto& subnet : subnets) {
            if (address.isInSubnet(subnet))
                return true;
        }
        return false;
    }
    if (address.isLoopback())
        return true;
    // The host's own subnets, as they are now: Wi-Fi often comes up after the program.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& networkInterface : interfaces) {
        if (!(networkInterface.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && entry.prefixLength() > 0
                && address.isInSubnet(entry.ip(), entry.prefixLength()))
                return true;
        }
    }
    return false;
}
