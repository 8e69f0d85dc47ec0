#pragma once
// Keeps the host application itself up to date: reads the update index "index.json" from the
// update server, downloads the newest build's archive, checks and unpacks it into the storage
// tree's Temp folder, starts the updater program shipped inside it and then talks to that
// program through the shared-memory segments "HostToUpdater" and "UpdaterToHost" until it asks
// the host to quit.
//
// The application creates the proxy (published as "hostUpdater"); the proxy creates its worker
// twin as its child, so the twin stays in the GUI thread: the thread "UpdaterThread" only
// delivers the twin's Init() when it starts. Nothing waits in the GUI thread: the index and the
// archive are fetched without waiting (the fetch's end takes the next step), and the archive's
// checks and its unpacking run on the global thread pool. A server that sends nothing for the
// downloader's transfer time (a minute) ends the check or the download as failed, saying that
// the update server could not be reached.
//
// Nothing downloaded runs unchecked: when the index entry names "Size" and "Sha256" the archive
// must match them; its entries must stay inside Temp (no absolute names, no "..", no links);
// unzip must succeed within its time bound; the updater program must be there and executable,
// and its start must succeed. Every failure ends in UpdateFailed, from which a new check starts;
// its reason is logged as a warning and kept for the screen (failureReason).

#include "Gui/ThreadProxy.h"

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class FileDownloader;
class QSharedMemory;
class QThread;

class HostSoftwareUpdater : public ThreadProxy
{
    Q_OBJECT
    Q_PROPERTY(int updaterState READ getUpdaterState NOTIFY updaterStateChanged)
    Q_PROPERTY(bool isOutdated READ getIsOutdated NOTIFY isOutdatedChanged)
    Q_PROPERTY(QString newestBuild READ getNewestBuild NOTIFY softwareVersionsChanged)
    Q_PROPERTY(QString remoteVersionsString READ getSoftwareVersionsString NOTIFY softwareVersionsChanged)
    Q_PROPERTY(QJsonArray remoteVersionsJSON READ getSoftwareVersions NOTIFY softwareVersionsChanged)
    // Why the update last failed, set when the state becomes UpdateFailed (empty before a failure).
    Q_PROPERTY(QString failureReason READ getFailureReason NOTIFY updaterStateChanged)

public:
    enum UpdaterStates {
        Idle = 0,
        CheckingForUpdate = 1,
        WaitingToDownload = 2,
        Downloading = 3,
        Extracting = 4,
        WaitingStartUpdate = 5,
        StartingUpdater = 6,
        WaitingToConnect = 7,
        UpdaterConnected = 8,
        UpdateFailed = 9,
    };
    Q_ENUM(UpdaterStates)

    static constexpr int kPollMs = 1000;
    static constexpr int kLaunchDelayMs = 100;
    static constexpr int kUnzipTimeoutMs = 5 * 60 * 1000;

    explicit HostSoftwareUpdater(QObject* parent = nullptr, bool isProxy = false);
    ~HostSoftwareUpdater() override;

    // Seams. The quit function ends the application (a queued quit() of the application object
    // unless set); the unzip program is "unzip" on the PATH unless set.
    static void setQuitFunction(std::function<void()> quit);
    static void setUnzipProgram(const QString& program);
    // The screens' import "UpdaterStatesEnum" 1.0 with the type UpdaterStates.
    static void registerQmlTypes();

    // On the worker: keeps the thread and runs Init() in this (the GUI) thread once it started.
    void registerWorkerThread(QThread* thread, QString name) override;

    int getUpdaterState() const;
    bool getIsOutdated() const;
    QString getNewestBuild() const;
    QString getFailureReason() const;
    QString getIndexFileUrl() const;
    QString getZipFileUrl() const;
    void setUpdaterState(UpdaterStates state);
    // The worker twin (the proxy's child), for the proxy's callers.
    HostSoftwareUpdater* worker() const;

public slots:
    void checkForUpdate();
    void startDownloadUpdate();
    void launchUpdate();
    QJsonArray getSoftwareVersions() const;
    QString getSoftwareVersionsString() const;
    void Init();
    void stepStateMachine();
    void downloadUpdate();
    void indexDownloaded();
    void zipFileDownloaded();

private slots:
    // The ends of the two fetches: the next step on success, otherwise UpdateFailed with the
    // reason.
    void indexFetchEnded(bool ok);
    void archiveFetchEnded(bool ok);

signals:
    void updaterStateChanged();
    void isOutdatedChanged();
    void softwareVersionsChanged();

private:
    void parseIndexFile();
    // On a pool thread: checks the archive against the index entry's size and digest (a refused
    // archive is removed), then empties the Temp folder and unpacks the archive there; true when
    // the updater program is ready, otherwise false with the reason.
    bool verifyArchive(QString* why);
    bool extractZip(QString* why);
    void extractionEnded(bool ok, const QString& why);
    void writeSharedMem();
    void readFromSharedMem();
    void fail(const QString& why);
    // Why a fetch failed, for the reason shown: a server that was not reached is said so.
    static QString fetchFailure(const FileDownloader* downloader);
    QString updaterProgram() const;

    FileDownloader* indexDownloader = nullptr;
    FileDownloader* zipDownloader = nullptr;
    UpdaterStates updaterState = Idle;
    QString localIndexFile;
    QString localZipFile;
    int remoteVersionsFound = 0;
    QJsonArray remoteArray;
    QString newestBuild;
    QString failureReason;
    QString newestFileName;
    qint64 newestSize = -1;     // "Size" of the chosen entry; -1 when it names none
    QString newestSha256;       // "Sha256" of the chosen entry; empty when it names none
    bool autoUpdateToNewest = false;
    QString downloadZipFileName;
    qint64 downloadZipSize = -1;
    QString downloadZipSha256;
    QSharedMemory* sharedMemIn = nullptr;
    QSharedMemory* sharedMemOut = nullptr;
    bool updaterConnected = false;
    bool shutDownRequested = true;
    QString remoteFolder;
    bool isOutdated = false;
    QTimer* pollTimer = nullptr;
    bool pollConnected = false;
    QThread* registeredThread = nullptr;
    HostSoftwareUpdater* twin = nullptr;
    bool proxy = false;
};
