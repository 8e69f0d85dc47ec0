#pragma once
// Who may connect to the Wi-Fi bridge ports ("Network/WifiBridgeAllowedPeers"): IPv4 addresses
// and a.b.c.d/n subnets, comma-separated. An empty setting allows loopback and the subnets of the
// host's own IPv4 interfaces, which is where the host's announcement reaches; a setting whose
// entries are all invalid allows nobody. The ports are open
// on the local network and carry unit commands, so nothing else may open a link.

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class BridgePeerPolicy
{
public:
    static const char* const kSettingName;

    // From the setting text; entries that are neither form are skipped and named in `rejected`.
    static BridgePeerPolicy fromText(const QString& text, QStringList* rejected = nullptr);
    // From the setting (an INI file edited by hand may hold it as a list of texts).
    static BridgePeerPolicy fromSettings();

    bool allows(const QHostAddress& peer) const;

private:
    // Whether the setting named peers at all: one that names only invalid entries allows nobody.
    bool configured = false;
    // Network and prefix length.
    QList<QPair<QHostAddress, int>> subnets;
};
