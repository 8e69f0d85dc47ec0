/*
 * Keeps the Wi-Fi networks as lines of text in one encrypted setting. Each operation reads the
 * whole text afresh, and a change writes all of it back, so no state is held between calls. Adding
 * appends to the raw text, while both ways of removing go through storeNetworks(), which also
 * drops lines that are not networks. Line indexes therefore hold only until the next removal.
 */
#include "Lintra/Controller/WifiConfigurations.h"

#include "Helper.h"

#include <QCoreApplication>

const char* const WifiConfigurations::kSettingName = "Network/WiFiConfigs";

namespace {

const QChar kLineSeparator = QLatin1Char('\n');
const QChar kFieldSeparator = QLatin1Char('\t');

bool holdsSeparator(const QString& field)
{
    return field.contains(kFieldSeparator) || field.contains(kLineSeparator) || field.contains(QLatin1Char('\r'));
}

} // namespace

QString WifiConfigurations::storedText()
{
    return QString::fromUtf8(Helper::getInstance()->getSetting(QLatin1String(kSettingName), true).toByteArray());
}

void WifiConfigurations::store(const QString& text)
{
    Helper::getInstance()->setSetting(QLatin1String(kSettingName), text.toUtf8(), true);
}

QList<QStringList> WifiConfigurations::entries(const QString& text)
{
    QList<QStringList> lines;
    // Empty parts must be kept: they hold the line indexes steady, and a network with an empty
    // password still has three fields.
    for (const QString& line : text.split(kLineSeparator, Qt::KeepEmptyParts))
        lines.append(line.split(kFieldSeparator, Qt::KeepEmptyParts));
    return lines;
}

WifiConfigurations::AddResult WifiConfigurations::add(const QString& ssid, const QString& password,
                                                      const QString& priority)
{
    if (ssid.isEmpty())
        return EmptyName;
    // The separators are checked before the priority is trimmed, as trimming would hide a tab or
    // line break at its ends.
    if (holdsSeparator(ssid) || holdsSeparator(password) || holdsSeparator(priority))
        return FieldHasSeparator;
    bool ok = false;
    const int value = priority.trimmed().toInt(&ok);
    if (!ok || value < kMinPriority || value > kMaxPriority)
        return InvalidPriority;
    // The parsed number is stored, not the typed text, so " 03 " becomes "3". An existing name is
    // not looked for, so the same name can be listed twice.
    store(storedText() + kLineSeparator + ssid + kFieldSeparator + password + kFieldSeparator + QString::number(value));
    return Added;
}

void WifiConfigurations::remove(const QString& ssid)
{
    // Reading field 0 is safe because storeNetworks() calls the filter only for lines of three
    // fields.
    storeNetworks(entries(storedText()), [&ssid](int, const QStringList& fields) { return fields.at(0) != ssid; });
}

bool WifiConfigurations::removeAt(int line, const QString& ssid)
{
    const QList<QStringList> lines = entries(storedText());
    // The bounds are tested first, since at() must not be called with an index outside the list.
    // The name check catches an index that has shifted after an earlier removal.
    if (line < 0 || line >= lines.size() || lines.at(line).size() != 3 || lines.at(line).at(0) != ssid)
        return false;
    storeNetworks(lines, [line](int index, const QStringList&) { return index != line; });
    return true;
}

void WifiConfigurations::storeNetworks(const QList<QStringList>& lines,
                                       const std::function<bool(int, const QStringList&)>& keep)
{
    QStringList kept;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).size() == 3 && keep(i, lines.at(i)))
            kept.append(lines.at(i).join(kFieldSeparator));
    }
    store(kept.join(kLineSeparator));
}

QJsonObject WifiConfigurations::list()
{
    QJsonObject networks;
    const QList<QStringList> lines = entries(storedText());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList& fields = lines.at(i);
        if (fields.size() != 3)
            continue;
        networks.insert(QString::number(i), QJsonObject { { QStringLiteral("SSID"), fields.at(0) },
                                                          { QStringLiteral("Priority"), fields.at(2) } });
    }
    return networks;
}

QString WifiConfigurations::refusalText(AddResult result)
{
    switch (result) {
    case Added:
        return QString();
    case FieldHasSeparator:
        return QCoreApplication::translate("WifiConfigurations",
                                           "Name, password and priority must not contain tabs or line breaks.");
    case InvalidPriority:
        // The range is written out in this text, so it has to be changed together with
        // kMinPriority and kMaxPriority.
        return QCoreApplication::translate("WifiConfigurations", "The priority must be a whole number from 0 to 5.");
    case EmptyName:
        return QCoreApplication::translate("WifiConfigurations", "Enter the network name (SSID).");
    }
    return QString();
}
