#pragma once
// Process-wide base helper: the settings store with optional value encryption, the storage
// sessions and base path, and small stateless utilities (CRC-16, 64-bit ids, file names).

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class Helper : public QObject
{
    Q_OBJECT
public:
    static Helper* getInstance();
    ~Helper() override;

    // ---- settings store ----
    void setCompanyAndProduct(const QString& company, const QString& product);
    QString company() const;
    QString product() const;

    Q_INVOKABLE QVariant getSetting(const QString& name, bool encrypted = false, quint64 key = 0) const;
    Q_INVOKABLE void setSetting(const QString& name, const QVariant& value, bool encrypted = false, quint64 key = 0) const;
    void setDefaultSetting(const QString& name, const QVariant& value, bool encrypted = false, quint64 key = 0) const;
    bool settingExists(const QString& name) const;

    // ---- storage sessions ----
    Q_INVOKABLE QStringList getSessionSetting() const;
    Q_INVOKABLE QString getBasePath() const;
    Q_INVOKABLE QString getSessionName() const;
    QString getAppLogPath() const;

    // Local folder of a session entry: empty unless the entry is a non-empty file URL.
    static QString sessionEntryToLocalPath(const QString& entry);

    // ---- base utilities ----
    static quint16 CRC16(const char* data, quint16 offset, quint16 size);
    static quint64 generateId64Bit();
    static quint64 quint64FromHexString(const QString& hex, bool* ok = nullptr);
    static quint64 quint64FromDecString(const QString& dec, bool* ok = nullptr);
    static QString SanitizeFileName(const QString& input);
    static quint64 SerializationVersion() { return 20190107; }

protected:
    Helper();
    // A new settings object of this helper's company and product (INI, user scope).
    std::unique_ptr<QSettings> openSettings() const;

    QMap<QString, QPair<quint32, quint32>> lockCreationCount;

private:
    mutable QMutex m_namesMutex;
    QString Company;
    QString Product;
};
