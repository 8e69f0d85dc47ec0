#pragma once
// The Wi-Fi networks the bedside computer may use, kept as one encrypted setting
// ("Network/WiFiConfigs"). The plain text holds one network a line: name, tab, password, tab,
// priority; a line counts as a network only when it has exactly these three fields. Adding
// appends a line feed and the entry, so a list built from an empty setting starts with an empty
// line, and the listing numbers the networks by their line index (empty lines included).
//
// The program does not write the Wi-Fi supplicant's configuration: how the networks reach it is
// the installation's business, which reads the setting.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>

class WifiConfigurations
{
public:
    static const char* const kSettingName;
    static constexpr int kMinPriority = 0;
    static constexpr int kMaxPriority = 5;

    enum AddResult { Added, FieldHasSeparator, InvalidPriority, EmptyName };

    // Appends a network. A network needs a name; a field holding a tab, carriage return or line
    // feed would change the line structure, and the priority must be a whole number from 0 to 5:
    // such entries are refused and nothing is stored.
    static AddResult add(const QString& ssid, const QString& password, const QString& priority);
    // Removes every network of that name (case-sensitive) and every line that is not a network;
    // the remaining lines are joined without a leading line feed.
    static void remove(const QString& ssid);
    // Removes the one network listed under `line` (its listing key), the row chosen on the
    // screen, when it still has that name; the other lines are kept as remove() keeps them.
    // False, and nothing stored, when the line holds no network of that name (a list older than
    // the stored text).
    static bool removeAt(int line, const QString& ssid);
    // The networks keyed by their decimal line index, each {"SSID", "Priority"}. Passwords are
    // left out: the listing goes to the screens, which never show them.
    static QJsonObject list();

    // The user-readable reason of a refusal (empty for Added).
    static QString refusalText(AddResult result);

    // The decrypted stored text, and writing it back encrypted.
    static QString storedText();
    static void store(const QString& text);

private:
    // The lines of a stored text, each split at its tabs (empty parts kept).
    static QList<QStringList> entries(const QString& text);
    // Stores the networks of `lines` (those of three fields) that `keep` accepts (line index,
    // fields), one a line without a leading line feed.
    static void storeNetworks(const QList<QStringList>& lines, const std::function<bool(int, const QStringList&)>& keep);
};
