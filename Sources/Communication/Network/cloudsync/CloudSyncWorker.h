#pragma once
// The cloud synchronisation worker, on the thread "cloudSyncThread ": checks every few seconds
// whether the share's host answers a ping, sets the WebDAV client up from the "CloudSync/"
// settings at every readiness check, and runs the synchronisation state machine. A run walks the
// categories Kits, Devices and Data: it makes sure the session and category folders exist on the
// share, lists the category folder, fetches the meta files one at a time, merges remote and local
// items by id (remote first) into a queue in ascending id, works the items one at a time, and
// reloads the category's objects at its end.
//
// Runs are bounded: a folder is created at most three times per run, a run without any reply or
// transfer progress for the stall time-out ends in CLOUD_ERROR, and a failed run releases the run
// lock like a completed one. A run whose items did not all reach the share's state ends in
// CLOUD_ITEMS_FAILED: a failed run, whose items the next run takes up again. A start request
// while a run is under way is refused; replies of an earlier run are told apart by their run
// number and ignored. When a run ends, its requests still in flight are aborted (nothing they
// bring is written anywhere), and every request of the worker and its items is deleted once its
// reply has been handled.
//
// The facade reads the state, counts, category, online flag and progress from the GUI thread:
// the worker publishes them as atomic values.

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

class CloudSyncObject;
class CloudSyncOwners;
class CloudSyncProbe;
class DeviceManager;
class KitModel;
class MeasurementController;
class QJsonObject;
class QNetworkReply;
class QSaveFile;
class QThread;
class QTimer;
class QWebdav;
class QWebdavDirParser;
class Storable;

struct cloudSyncCategory
{
    QString Name;
    QString Directory;
};

class CloudSyncWorker : public QObject
{
    Q_OBJECT
public:
    enum syncCategories { DEVICES = 0, KITS = 1, DATA = 2 };
    Q_ENUM(syncCategories)

    enum CloudStates {
        CLOUD_IDLE = 0,
        CLOUD_ASSURE_SESSION_DIR = 1,
        CLOUD_CREATE_SESSION_DIR = 3,
        CLOUD_SESSION_DIR_EXISTS = 4,
        SYNCRONIZE_ITEMS_ASSURE_DIRECTORY = 5,
        CLOUD_CREATE_CATEGORY_REMOTE = 6,
        CLOUD_LIST_CATEGORY_REMOTE = 7,
        CLOUD_DOWNLOAD_META = 8,
        CLOUD_MERGE_META = 9,
        CLOUD_SYNCING = 10,
        CLOUD_CREDENTIALS_WRONG = 11,
        CLOUD_ERROR = 12,
        CLOUD_ITEMS_FAILED = 13
    };
    Q_ENUM(CloudStates)

    // Check interval and stall time-out; tests and end-to-end runs shorten them.
    struct Timing
    {
        int checkIntervalMs = 5000;
        int stallTimeoutMs = 60000;
        // The defaults, or VELKOR_CLOUD_CHECK_MS / VELKOR_CLOUD_STALL_MS when set.
        static Timing fromEnvironment();
    };

    static constexpr int kMaxFolderCreations = 3;

    CloudSyncWorker(MeasurementController* measurementManager, DeviceManager* devManager, KitModel* kitModel);
    // With other owners of the local objects (taken over).
    explicit CloudSyncWorker(CloudSyncOwners* owners, Timing timing = Timing::fromEnvironment());
    ~CloudSyncWorker() override;

    // ---- read from any thread ----
    bool getOnline() const { return publishedOnline.load(); }
    bool isReady() const { return publishedReady.load(); }
    CloudStates getCloudState() const { return CloudStates(publishedState.load()); }
    QString getStateString() const;
    QString getCategoryString() const;
    double getProgressValue() const;
    syncCategories getCurrentCategory() const { return syncCategories(publishedCategory.load()); }

    static QString StateToText(CloudStates state);
    // `failed`: the items that failed in the run (CLOUD_ITEMS_FAILED).
    static QString StateToUserText(CloudStates state, int itemsLeft = 0, int metaLeft = 0, int failed = 0);
    static QString categoryDisplayText(int category);
    // A meta file member stored as a number text in `base`; 0 when absent, not a text or not a number.
    static quint64 metaNumber(const QJsonObject& object, const QString& key, int base);
    // Whether `host` may be handed to ping: a host name or an IP address (never an option).
    static bool isValidHost(const QString& host);

    // ---- worker thread ----
    void setOnline(bool online);
    void setCurrentCategory(syncCategories category);
    QString getRemoteCategoryFolder() const;
    QString getLocalCategoryFolder() const;
    QString getLocalCategoryName() const;
    // The category's folder in the storage tree.
    QString getLocalCategoryPath() const;
    // Marks a request as the current run's; its progress keeps the run from stalling.
    void tagReply(QNetworkReply* reply);
    // Asks the owner to stop saving the object before a download replaces its files.
    void releaseLocalObject(Storable* object);
    void clearCache();
    void clearStates();
    void initHandles();
    QWebdav* webdav() const { return dav; }

public slots:
    void registerWorkerThread(QThread* workerThread, QString ThreadName);
    void init();
    void checkStart();
    void setEnabled(bool enabled);
    void onlineStateChanged(bool isOnline);
    double getProgress() const { return getProgressValue(); }
    void workQueue();
    void indexDownLoadComplete();
    void printList();
    void printError(QString errorMsg);
    void replyFinished(QNetworkReply* reply);
    // End of the program: ends a run without announcing it, releases the client, the parser
    // and the probe in this thread and deletes the worker.
    void shutdown();

private slots:
    void autoSync();
    void setupDavConnection();
    void checkConnectivity();
    void pingFinished(int exitCode);
    void stalled();

signals:
    void onlineChanged();
    void progressChanged();
    void stateStringChanged();
    void syncComplete();
    void categoryChanged();
    // A run has ended: back in CLOUD_IDLE (success when every item ended SYNCED) or in an
    // error state (never a success).
    void runFinished(bool success);

private:
    void transition(CloudStates newState);
    static bool isRunState(CloudStates state);
    void endRun(CloudStates finalState);
    // Aborts the run's requests still in flight; their replies find the run ended.
    void abortRunReplies();
    void listFolder(const QString& path);
    void createFolder(const QString& path);
    void downloadIndexFile(const QString& Name);
    QMap<int, quint64> parseIndexFile(const QString& FileName);
    void autoSyncLocalToRemote();
    void mergeSyncObject(CloudSyncObject* item);
    void checkNextCategory();
    void touch();
    void publishCounts();

    std::unique_ptr<CloudSyncOwners> owners;
    Timing timing;
    CloudSyncProbe* pingProcess = nullptr;
    QTimer* pingTimer = nullptr;
    QTimer* stallTimer = nullptr;
    QMap<quint64, CloudSyncObject*> syncObjects;
    QString remoteUrl;
    bool isOnline = false;
    QMutex* syncMutex = nullptr;
    QSet<QString> indexFilesToDownLoad;
    // Id hex names of meta files listed on the share whose download failed in this run.
    QSet<QString> unreadMetaIds;
    QThread* workerThread = nullptr;
    QNetworkReply* currentDownloadHandle = nullptr;
    QNetworkReply* currentMkDirHandle = nullptr;
    QMap<QNetworkReply*, QSaveFile*> downloadFiles;
    bool isEnabled = false;
    CloudStates cloudState = CLOUD_IDLE;
    QWebdav* dav = nullptr;
    QWebdavDirParser* dirParser = nullptr;
    QMap<quint16, cloudSyncCategory> syncCategoriesMap;
    syncCategories currentSyncCategory = KITS;

    // Run bookkeeping.
    quint32 runNumber = 0;
    bool runActive = false;
    bool listingInFlight = false;
    int runFailures = 0;
    QMap<QString, int> folderCreations;
    bool inWorkQueue = false;
    bool queueStepPending = false;
    // The requests of the run (the worker's and its items'), until their replies are handled.
    QList<QPointer<QNetworkReply>> runReplies;

    std::atomic<int> publishedState { CLOUD_IDLE };
    std::atomic<int> publishedCategory { KITS };
    std::atomic<int> publishedQueue { 0 };
    std::atomic<int> publishedMeta { 0 };
    std::atomic<int> publishedFailures { 0 };
    std::atomic<bool> publishedOnline { false };
    std::atomic<bool> publishedReady { false };
    std::atomic<QWebdav*> publishedDav { nullptr };
};
