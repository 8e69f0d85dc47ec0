#include "DefaultSettings.h"

#include "DefaultSettingsTable.h"
#include "VelkorHelper.h"

#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

namespace {

QVariant typedValue(DefaultSettings::Type type, const char* text)
{
    switch (type) {
    case DefaultSettings::Type::Bool:
        return QVariant(qstrcmp(text, "true") == 0);
    case DefaultSettings::Type::Int:
        return QVariant(QByteArray(text).toInt());
    case DefaultSettings::Type::Real:
        return QVariant(QByteArray(text).toDouble());
    case DefaultSettings::Type::Text:
        break;
    }
    return QVariant(QString::fromUtf8(text));
}

// The default storage session: the documents folder + "/Velkor" + edition code + "/Storage",
// as the text of its file URL.
QString defaultSessionUrl()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = documents + QLatin1String("/Velkor") + VelkorHelper::getAppCodeName() + QLatin1String("/Storage");
    return QUrl::fromUserInput(folder).toString();
}

} // namespace

QString DefaultSettings::forceDefaultAppSettings(const QString& editionCode)
{
    const VelkorHelper* h = VelkorHelper::getInstance();
    if (const char* message = DefaultSettingsTable::forcedMessage(editionCode))
        qDebug().noquote() << message;
    int count = 0;
    const ForcedRow* rows = DefaultSettingsTable::forced(&count);
    for (int i = 0; i < count; ++i) {
        if (editionCode == QLatin1String(rows[i].edition))
            h->setSetting(QLatin1String(rows[i].key), typedValue(rows[i].type, rows[i].value));
    }
    return editionCode;
}

void DefaultSettings::setupDefaultSettings()
{
    const VelkorHelper* h = VelkorHelper::getInstance();
    // Plain values go through one settings object and reach the file in one save: a save per
    // key would sync the file to disk a hundred times on a first start. Encrypted values go
    // through the helper's cipher afterwards. Nothing else writes settings at this point.
    QList<QPair<QString, QVariant>> encrypted;
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, h->company(), h->product());
        const QStringList existing = settings.allKeys();
        const QSet<QString> present(existing.begin(), existing.end());
        int count = 0;
        const Row* rows = DefaultSettingsTable::defaults(&count);
        for (int i = 0; i < count; ++i) {
            const Row& row = rows[i];
            const QString key = QLatin1String(row.key);
            if (!(row.flags & Overwrite) && present.contains(key))
                continue;
            QVariant value;
            switch (row.source) {
            case Source::Fixed:
                value = typedValue(row.type, row.value);
                break;
            case Source::RemoteBranch:
                value = QString(QLatin1String(row.value) + VelkorHelper::getAppCodeName());
                break;
            case Source::SessionUrl:
                value = defaultSessionUrl();
                break;
            }
            if (row.flags & Encrypted)
                encrypted.append(qMakePair(key, value));
            else
                settings.setValue(key, value);
        }
    }
    // "sessions" may just have been written past the helper.
    Helper::basePathChanged();
    for (const auto& entry : qAsConst(encrypted))
        h->setSetting(entry.first, entry.second, true);
}

bool DefaultSettings::isMigratedSecret(const QString& key)
{
    return DefaultSettingsTable::isMigratedSecret(key);
}
