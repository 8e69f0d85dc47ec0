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

    // The screens read and write plain values only: no decrypting getter reaches QML (the one
    // encrypted setting they use has calls of its own in VelkorHelper).
    Q_INVOKABLE QVariant getSetting(const QString& name) const { return getSetting(name, false); }
    Q_INVOKABLE void setSetting(const QString& name, const QVariant& value) const { setSetting(name, value, false); }
    QVariant getSetting(const QString& name, bool encrypted, quint64 key = 0) const;
    void setSetting(const QString& name, const QVariant& value, bool encrypted, quint64 key = 0) const;
    void setDefaultSetting(const QString& name, const QVariant& value, bool encrypted = false, quint64 key = 0) const;
    bool settingExists(const QString& name) const;
    // Goes up with every write through the helper and every change of the store it opens: a
    // reader that keeps setting values may use them again while this number is unchanged.
    static quint64 settingsRevision();

    // ---- storage sessions ----
    Q_INVOKABLE QStringList getSessionSetting() const;
    // The selected entry of "sessions" as a local folder with a trailing "/", empty without
    // one. Resolved from the store once and kept until "sessions" or "selectedSession" is
    // written (or basePathChanged() is called), so the stored objects' path lookups do not
    // open the store each time.
    Q_INVOKABLE QString getBasePath() const;
    // Drops the kept base path: for writers that change "sessions" or "selectedSession" in the
    // store without going through setSetting (the first start's defaults, tests).
    static void basePathChanged();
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

    // ---- base utilities: text, folders, network, locks, waiting ----
    // The first `width` characters of text, padded with blanks on the right to exactly `width`.
    static QString fixedWidthString(const QString& text, quint16 width);
    // Printable form of a raw frame: backslashes doubled, zero bytes as "\0", read as UTF-8.
    static QString debugCommMessage(const QByteArray& message);

    // Creates the folder with all missing parents; true when it exists afterwards. Acts only
    // below the storage sessions' roots (see SessionRoots); other paths are refused and logged.
    Q_INVOKABLE static bool AssureDirectoryExists(const QString& path);
    // Removes the folder with its content; a missing folder counts as removed.
    static bool DeleteDirectoryIfExists(const QString& path);
    // Copies a folder tree breadth first; existing target files are kept (that copy is skipped).
    static void copyFolder(const QString& source, const QString& destination);

    Q_INVOKABLE static QStringList getIpAddresses();
    Q_INVOKABLE static QStringList getMACAddresses();
    Q_INVOKABLE static QStringList getInterfacesAndAddresses();

    // Lock bookkeeping per resource name: (locks, unlocks). Single-threaded use.
    void logLock(const QString& name);
    void logUnLock(const QString& name);

    // Appends text as one line to fileName in the session's application log folder.
    static void debugToFile(const QString& fileName, const QString& text);
    // Returns after secs seconds, handling events meanwhile.
    static void delayProcessEvents(int secs);
    // The first decimal number in a line such as "VmRSS:   1234 kB"; 0 when there is none.
    static int parseMemUsageLine(const char* line);
    // An interval setting in milliseconds, read as a number and truncated. A value below
    // `minimumMs` (0, negative, text that is no number) is raised to `minimumMs` and the clamp
    // is logged, so a settings typo never gives a 0 ms timer. An absent key gives `defaultMs`.
    static int intervalSetting(const QString& key, int defaultMs, int minimumMs);

    // Serialises writers of debugToFile.
    static QMutex fileLock;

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
