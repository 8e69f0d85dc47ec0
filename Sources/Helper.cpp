#include "Helper.h"

#include "DefaultSettings.h"
#include "Log/LoggingCategories.h"
#include "Log/LoggingHelper.h"
#include "Security/SettingsKey.h"
#include "Security/SimpleCrypt.h"
#include "TsanAnnotations.h"

#include <QDir>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <atomic>

namespace {
std::atomic<quint64> s_settingsRevision { 0 };

// The resolved base path and the generation it was resolved at; every change of the session
// settings moves the generation, so a path read from the store before a change is never kept.
std::atomic<quint64> s_basePathGeneration { 1 };
struct BasePathCache
{
    QMutex mutex;
    QString path;
    quint64 resolvedAt = 0;
};
// Made on first use and never destroyed: paths may be asked for during static destruction.
BasePathCache& basePathCache()
{
    static BasePathCache* cache = new BasePathCache;
    return *cache;
}

bool isSessionSetting(const QString& name)
{
    return name == QLatin1String("sessions") || name == QLatin1String("selectedSession");
}
} // namespace

void Helper::basePathChanged()
{
    s_basePathGeneration.fetch_add(1, std::memory_order_acq_rel);
}

quint64 Helper::settingsRevision()
{
    return s_settingsRevision.load(std::memory_order_acquire);
}

Helper* Helper::getInstance()
{
    static Helper instance;
    return &instance;
}

Helper::Helper()
    : QObject(nullptr)
{
}

Helper::~Helper() = default;

void Helper::setCompanyAndProduct(const QString& company, const QString& product)
{
    {
        QMutexLocker lock(&m_namesMutex);
        Company = company;
        Product = product;
    }
    s_settingsRevision.fetch_add(1, std::memory_order_acq_rel);
    basePathChanged();
}

QString Helper::company() const
{
    QMutexLocker lock(&m_namesMutex);
    return Company;
}

QString Helper::product() const
{
    QMutexLocker lock(&m_namesMutex);
    return Product;
}

namespace {
// QSettings objects share one cache that Qt guards inside the library, out of
// ThreadSanitizer's sight; this address stands for that hand-over between writers and readers.
char s_settingsHandOver;
} // namespace

std::unique_ptr<QSettings> Helper::openSettings() const
{
    QMutexLocker lock(&m_namesMutex);
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, Company, Product);
    // Every read goes through here: it sees what earlier writers stored.
    VELKOR_TSAN_ACQUIRE(&s_settingsHandOver);
    return settings;
}

QVariant Helper::getSetting(const QString& name, bool encrypted, quint64 key) const
{
    auto settings = openSettings();
    if (!encrypted)
        return settings->value(name);

    const quint64 useKey = key != 0 ? key : SettingsKey::defaultKey();
    if (useKey == 0)
        return QVariant(QByteArray());
    SimpleCrypt crypt;
    crypt.setKey(useKey);
    const QVariant raw = settings->value(name);
    // A secret that older versions kept in clear is encrypted in place on its first read.
    if (raw.type() == QVariant::String && DefaultSettings::isMigratedSecret(name)) {
        const QByteArray plain = raw.toString().toUtf8();
        if (!plain.isEmpty())
            settings->setValue(name, crypt.encryptToByteArray(plain));
        return QVariant(plain);
    }
    const QByteArray stored = raw.toByteArray();
    return QVariant(crypt.decryptToByteArray(stored));
}

void Helper::setSetting(const QString& name, const QVariant& value, bool encrypted, quint64 key) const
{
    VELKOR_TSAN_RELEASE(&s_settingsHandOver);
    auto settings = openSettings();
    if (!encrypted) {
        settings->setValue(name, value);
        s_settingsRevision.fetch_add(1, std::memory_order_acq_rel);
        // After the value is stored: a reader that resolved the old value before this point
        // finds its generation outdated and keeps nothing.
        if (isSessionSetting(name))
            basePathChanged();
        // The message handler caches its "Logging/" flags: refresh them once the value is stored.
        if (name.startsWith(QLatin1String("Logging/"))) {
            settings.reset();
            LoggingHelper::settingsChanged();
        }
        return;
    }
    const quint64 useKey = key != 0 ? key : SettingsKey::defaultKey();
    if (useKey == 0) {
        // Never fall back to storing a secret in clear.
        qCWarning(vkData).noquote() << "Encrypted setting" << name << "not written: no settings key.";
        return;
    }
    SimpleCrypt crypt;
    crypt.setKey(useKey);
    const QByteArray plain = value.type() == QVariant::ByteArray ? value.toByteArray() : value.toString().toUtf8();
    settings->setValue(name, crypt.encryptToByteArray(plain));
    s_settingsRevision.fetch_add(1, std::memory_order_acq_rel);
    if (isSessionSetting(name))
        basePathChanged();
}

void Helper::setDefaultSetting(const QString& name, const QVariant& value, bool encrypted, quint64 key) const
{
    if (!settingExists(name))
        setSetting(name, value, encrypted, key);
}

bool Helper::settingExists(const QString& name) const
{
    auto settings = openSettings();
    return settings->allKeys().contains(name, Qt::CaseSensitive);
}

// ---- storage sessions ----

namespace {

// The stored "sessions" value as a list; an empty text is no session at all.
QStringList sessionList(const QVariant& stored)
{
    QStringList list = stored.toStringList();
    if (list.size() == 1 && list.first().isEmpty())
        list.clear();
    return list;
}

} // namespace

QStringList Helper::getSessionSetting() const
{
    return sessionList(getSetting("sessions"));
}

QString Helper::sessionEntryToLocalPath(const QString& entry)
{
    if (entry.trimmed().isEmpty())
        return QString();
    const QUrl url(entry, QUrl::TolerantMode);
    if (!url.isLocalFile())
        return QString();
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty() || path == "/")
        return QString();
    return path;
}

QString Helper::getBasePath() const
{
    const quint64 generation = s_basePathGeneration.load(std::memory_order_acquire);
    BasePathCache& cache = basePathCache();
    {
        // Annotated: the sanitizer sees the hand-over of the cached path between threads.
        AnnotatedLocker<QMutex> lock(&cache.mutex);
        if (cache.resolvedAt == generation)
            return cache.path;
    }
    // Always through the singleton, whatever object is called.
    const Helper* h = Helper::getInstance();
    // Both values from one opening of the store.
    auto settings = h->openSettings();
    const QStringList sessions = sessionList(settings->value("sessions"));
    const QVariant selected = settings->value("selectedSession");
    settings.reset();
    QString base;
    bool ok = true;
    const int index = selected.isValid() ? selected.toInt(&ok) : 0;
    if (ok && index >= 0 && index < sessions.size()) {
        // An entry that is not a file URL means "no storage", never "/" or the working folder.
        const QString local = sessionEntryToLocalPath(sessions.at(index));
        if (!local.isEmpty())
            base = local + "/";
    }
    AnnotatedLocker<QMutex> lock(&cache.mutex);
    if (s_basePathGeneration.load(std::memory_order_acquire) == generation) {
        cache.path = base;
        cache.resolvedAt = generation;
    }
    return base;
}

QString Helper::getSessionName() const
{
    const QString base = Helper::getInstance()->getBasePath();
    if (base.isEmpty())
        return QString();
    return QDir(base).dirName();
}

QString Helper::getAppLogPath() const
{
    return Helper::getInstance()->getBasePath() + "ApplicationLog/";
}

// ---- base utilities ----

quint16 Helper::CRC16(const char* data, quint16 offset, quint16 size)
{
    // CRC-16/ARC: reflected polynomial 0xA001, initial 0, no final XOR.
    static const auto table = [] {
        std::array<quint16, 256> t {};
        for (int i = 0; i < 256; ++i) {
            quint16 crc = quint16(i);
            for (int b = 0; b < 8; ++b)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
            t[size_t(i)] = crc;
        }
        return t;
    }();
    if (!data)
        return 0;
    quint16 crc = 0;
    const auto* p = reinterpret_cast<const quint8*>(data) + offset;
    for (quint16 i = 0; i < size; ++i)
        crc = quint16((crc >> 8) ^ table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

quint64 Helper::generateId64Bit()
{
    // Two 31-bit draws as the stored id format expects (bits 63 and 31 stay 0), from a
    // generator seeded by the system, so ids do not repeat across threads or runs.
    const quint64 high = QRandomGenerator::global()->bounded(quint32(0x80000000u));
    const quint64 low = QRandomGenerator::global()->bounded(quint32(0x80000000u));
    return (high << 32) | low;
}

quint64 Helper::quint64FromHexString(const QString& hex, bool* ok)
{
    bool good = false;
    const quint64 value = hex.toULongLong(&good, 16);
    if (ok)
        *ok = good;
    return good ? value : 0;
}

quint64 Helper::quint64FromDecString(const QString& dec, bool* ok)
{
    bool good = false;
    const quint64 value = dec.toULongLong(&good, 10);
    if (ok)
        *ok = good;
    return good ? value : 0;
}

QString Helper::SanitizeFileName(const QString& input)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s"));
    static const QRegularExpression foreign(QStringLiteral("[^A-Za-z0-9_-]"));
    QString out = input;
    out.replace(whiteSpace, QStringLiteral("_"));
    out.remove(foreign);
    return out;
}
