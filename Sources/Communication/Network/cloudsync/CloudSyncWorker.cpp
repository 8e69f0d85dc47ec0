/*
 * Synchronises kits, devices and data with a WebDAV share, one category after the other, as a
 * state machine in a worker thread. transition() enters a state and issues its request; the answer
 * comes back through printList() for listings or replyFinished() for other requests and picks the
 * next state. For each category the remote meta files are merged by id with the local objects into
 * syncObjects, which workQueue() then works off. runActive and runNumber keep late replies out of
 * a later run, and the published values mirror the state for readers outside the worker. init()
 * must have run before a run can start.
 */
#include "CloudSyncWorker.h"

#include "CloudSyncObject.h"
#include "CloudSyncOwners.h"
#include "CloudSyncProbe.h"
#include "Communication/Network/webdav/QWebdav.h"
#include "Communication/Network/webdav/QWebdavDirParser.h"
#include "Datalayer/Storable.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

namespace {
const char* const kRunProperty = "cloudSyncRun";
const QString kRootPath = QStringLiteral("/remote.php/webdav");

// An unset or non-numeric variable, zero and negative values all give the fallback: "5000" gives
// 5000, while "0" and "abc" leave the default in place.
int environmentMs(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}
} // namespace

CloudSyncWorker::Timing CloudSyncWorker::Timing::fromEnvironment()
{
    Timing timing;
    timing.checkIntervalMs = environmentMs("VELKOR_CLOUD_CHECK_MS", timing.checkIntervalMs);
    timing.stallTimeoutMs = environmentMs("VELKOR_CLOUD_STALL_MS", timing.stallTimeoutMs);
    return timing;
}

CloudSyncWorker::CloudSyncWorker(MeasurementController* measurementManager, DeviceManager* devManager, KitModel* kitModel)
    : CloudSyncWorker(new GuiCloudSyncOwners(measurementManager, devManager, kitModel))
{
}

// No parent is passed because Qt refuses to move an object with a parent to another thread, which
// registerWorkerThread() does.
CloudSyncWorker::CloudSyncWorker(CloudSyncOwners* owners, Timing timing)
    : QObject(nullptr)
    , owners(owners)
    , timing(timing)
{
    // The Directory of an entry names the folder on the share, the staging folder and the folder
    // below the base path alike, so changing it here cuts the worker off from data stored under
    // the old name.
    syncCategoriesMap.insert(DEVICES, { QStringLiteral("Devices"), QStringLiteral("Devices") });
    syncCategoriesMap.insert(KITS, { QStringLiteral("Kits"), QStringLiteral("Kits") });
    syncCategoriesMap.insert(DATA, { QStringLiteral("Data"), QStringLiteral("Data") });
}

CloudSyncWorker::~CloudSyncWorker()
{
    qDeleteAll(downloadFiles);
    qDeleteAll(syncObjects);
    delete syncMutex;
}

// Reads a number stored as a JSON string. A missing key, another JSON type, text that does not
// parse and a value beyond 64 bits all give 0, so 0 means "unknown" to the callers. With base 16
// "1f" gives 31; with base 10 it gives 0.
quint64 CloudSyncWorker::metaNumber(const QJsonObject& object, const QString& key, int base)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return 0;
    bool ok = false;
    const quint64 number = value.toString().toULongLong(&ok, base);
    return ok ? number : 0;
}

// ---- published values ----

QString CloudSyncWorker::StateToText(CloudStates state)
{
    const char* key = QMetaEnum::fromType<CloudStates>().valueToKey(state);
    return key ? QString::fromLatin1(key) : QString();
}

QString CloudSyncWorker::StateToUserText(CloudStates state, int itemsLeft, int metaLeft, int failed)
{
    switch (state) {
    case CLOUD_IDLE: return tr("Cloud idle");
    case CLOUD_ASSURE_SESSION_DIR: return tr("Sync: Checking remote Session");
    case CLOUD_CREATE_SESSION_DIR: return tr("Sync: Creating remote Session");
    case CLOUD_SESSION_DIR_EXISTS: return tr("Sync: Remote Session exists");
    case SYNCRONIZE_ITEMS_ASSURE_DIRECTORY: return tr("Sync: Checking remote data folder");
    case CLOUD_CREATE_CATEGORY_REMOTE: return tr("Sync: Creating remote data folder");
    case CLOUD_LIST_CATEGORY_REMOTE: return tr("Sync: Listing remote items");
    case CLOUD_DOWNLOAD_META: return tr("Sync: Download remote index, items left: ") + QString::number(metaLeft);
    case CLOUD_MERGE_META: return tr("Sync: Merging indexes");
    case CLOUD_SYNCING: return tr("Sync: In progress, items left: ") + QString::number(itemsLeft);
    case CLOUD_CREDENTIALS_WRONG: return tr("Error: Failed to log in, wrong credentials?");
    case CLOUD_ERROR: return tr("Error: Cloud synchronisation failed");
    case CLOUD_ITEMS_FAILED:
        return failed == 1 ? tr("Cloud sync failed: 1 item") : tr("Cloud sync failed: %1 items").arg(failed);
    }
    return QString();
}

QString CloudSyncWorker::categoryDisplayText(int category)
{
    switch (category) {
    case DEVICES: return tr("Devices");
    case KITS: return tr("Kits");
    case DATA: return tr("Data");
    default: return QString();
    }
}

QString CloudSyncWorker::getStateString() const
{
    // Built from the published copies, not from the queues themselves, which the worker changes
    // while it runs.
    return StateToUserText(getCloudState(), publishedQueue.load(), publishedMeta.load(), publishedFailures.load());
}

QString CloudSyncWorker::getCategoryString() const
{
    return categoryDisplayText(publishedCategory.load());
}

double CloudSyncWorker::getProgressValue() const
{
    // The pointer is null once shutdown() has cleared it, and the progress then reads 0.0.
    const QWebdav* client = publishedDav.load();
    return client ? client->getProgress() : 0.0;
}

void CloudSyncWorker::publishCounts()
{
    publishedQueue.store(syncObjects.size());
    publishedMeta.store(indexFilesToDownLoad.size());
}

bool CloudSyncWorker::isValidHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    if (!QHostAddress(host).isNull())
        return true;
    static const QRegularExpression name(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

// ---- set-up, connectivity and readiness ----

void CloudSyncWorker::registerWorkerThread(QThread* thread, QString ThreadName)
{
    workerThread = thread;
    thread->setObjectName(ThreadName);
    // The connection must exist before the thread starts. As the worker is moved to the thread
    // below, init() runs there, and the timers and network objects it creates belong to that
    // thread.
    connect(thread, &QThread::started, this, &CloudSyncWorker::init);
    moveToThread(thread);
}

// Each helper is created only while its pointer is null, so a second call neither duplicates
// objects nor connects their signals twice.
void CloudSyncWorker::init()
{
    transition(CLOUD_IDLE);
    if (!pingProcess) {
        pingProcess = CloudSyncProbe::create();
        connect(pingProcess, &CloudSyncProbe::finished, this, &CloudSyncWorker::pingFinished);
    }
    if (!syncMutex)
        syncMutex = new QMutex();
    if (!dav) {
        dav = new QWebdav();
        dirParser = new QWebdavDirParser();
        connect(dirParser, &QWebdavDirParser::finished, this, &CloudSyncWorker::printList);
        connect(dirParser, &QWebdavDirParser::errorChanged, this, &CloudSyncWorker::printError);
        connect(dav, &QWebdav::errorChanged, this, &CloudSyncWorker::printError);
        connect(dav, &QWebdav::finished, this, &CloudSyncWorker::replyFinished);
        connect(dav, &QWebdav::currentBytesTransferredChanged, this, &CloudSyncWorker::progressChanged);
        // Transferred bytes also restart the stall timer, so a long transfer that keeps moving is
        // not taken for a stall.
        connect(dav, &QWebdav::currentBytesTransferredChanged, this, &CloudSyncWorker::touch);
        publishedDav.store(dav);
    }
    if (!stallTimer) {
        stallTimer = new QTimer(this);
        stallTimer->setSingleShot(true);
        stallTimer->setInterval(timing.stallTimeoutMs);
        connect(stallTimer, &QTimer::timeout, this, &CloudSyncWorker::stalled);
    }
    if (!pingTimer) {
        pingTimer = new QTimer(this);
        connect(pingTimer, &QTimer::timeout, this, &CloudSyncWorker::checkConnectivity);
    }
    // The first ping comes one interval later. checkStart() reads the settings now, so the host is
    // known by then.
    pingTimer->start(timing.checkIntervalMs);
    checkStart();
}

void CloudSyncWorker::checkConnectivity()
{
    // A ping that outlasts the check interval is left to finish; its result arrives in
    // pingFinished().
    if (!pingProcess || pingProcess->isRunning())
        return;
    // The host comes from the settings: only a host name or an address reaches ping's arguments.
    if (!isValidHost(remoteUrl)) {
        qCDebug(vkCloud).noquote() << " Cloud host is not a host name or address, offline";
        pingFinished(2);
        return;
    }
    // Test runs (VELKOR_CLOUD_LOOPBACK_ONLY) never look up or ping a host beyond loopback.
    static const bool loopbackOnly = qEnvironmentVariableIsSet("VELKOR_CLOUD_LOOPBACK_ONLY");
    if (loopbackOnly && !QHostAddress(remoteUrl).isLoopback()) {
        pingFinished(2);
        return;
    }
    pingProcess->start(QStringLiteral("ping"), { QStringLiteral("-c1"), QStringLiteral("-W3"), remoteUrl });
}

void CloudSyncWorker::pingFinished(int exitCode)
{
    // Any code but 0 means offline, including the 2 passed in when no ping was made. Repeated
    // equal results stop here, so checkStart() is not run again for each ping.
    const bool online = exitCode == 0;
    if (online != isOnline)
        onlineStateChanged(online);
}

void CloudSyncWorker::onlineStateChanged(bool online)
{
    qDebug().noquote() << QStringLiteral("Cloud online state changed. is online: ") + (online ? "true" : "false");
    // Must come before checkStart(), which derives readiness from isOnline.
    setOnline(online);
    checkStart();
}

void CloudSyncWorker::setOnline(bool online)
{
    if (online == isOnline)
        return;
    isOnline = online;
    publishedOnline.store(online);
    emit onlineChanged();
}

void CloudSyncWorker::checkStart()
{
    const bool enabled = Helper::getInstance()->getSetting(QStringLiteral("CloudSync/Enabled")).toBool();
    qCDebug(vkCloud) << "Cloud: checkStart()";
    const bool ready = enabled && isOnline;
    // The settings are handed to the client on each call, even if readiness does not change, so an
    // edited user or address reaches it.
    setupDavConnection();
    // Losing readiness only changes the flags: autoSync() refuses new runs, while a run under way
    // goes on until its replies or the stall timer end it.
    if (ready != isEnabled) {
        isEnabled = ready;
        publishedReady.store(ready);
        if (ready) {
            // A run under way keeps its pending requests.
            if (!runActive)
                initHandles();
            qCDebug(vkCloud) << "Cloud: Ready()";
        }
    }
}

void CloudSyncWorker::setupDavConnection()
{
    Helper* helper = Helper::getInstance();
    const bool https = helper->getSetting(QStringLiteral("CloudSync/UseHTTPS")).toBool();
    const QString user = helper->getSetting(QStringLiteral("CloudSync/User")).toString();
    const QString password = VelkorHelper::getInstance()->getCloudPassword();
    // Trimmed because isValidHost() rejects blanks. It is stored even while there is no client, as
    // the connectivity check uses it too.
    remoteUrl = helper->getSetting(QStringLiteral("CloudSync/AddressFTP")).toString().trimmed();
    if (dav)
        dav->setConnectionSettings(https ? QWebdav::HTTPS : QWebdav::HTTP, remoteUrl, kRootPath, user, password, 0,
                                   QString(), QString());
}

// The argument only drives the ping timer. Readiness comes from the stored "CloudSync/Enabled"
// setting that checkStart() reads, so that setting must be written before this call.
void CloudSyncWorker::setEnabled(bool enabled)
{
    if (pingTimer) {
        if (enabled) {
            pingTimer->start(timing.checkIntervalMs);
            checkConnectivity();
        } else {
            pingTimer->stop();
        }
    }
    checkStart();
}

void CloudSyncWorker::clearCache()
{
    const QString in = VelkorHelper::getCloudSyncInDir();
    const QString out = VelkorHelper::getCloudSyncOutDir();
    // Without a base path nothing is deleted: the removals below are recursive and must not run on
    // folders derived from an empty path.
    if (Helper::getInstance()->getBasePath().isEmpty())
        return;
    QDir(in).removeRecursively();
    QDir(out).removeRecursively();
    VelkorHelper::assureDirectoryExists(in);
    VelkorHelper::assureDirectoryExists(out);
    // The staging folders for received meta files of the other categories are made on demand by
    // downloadIndexFile().
    VelkorHelper::assureDirectoryExists(in + "Data/");
    VelkorHelper::assureDirectoryExists(out + "Data/");
}

void CloudSyncWorker::clearStates()
{
    // Deleted later, not at once, because this can run from inside a call or signal of one of
    // these items, for example when the last item ends the run.
    for (CloudSyncObject* item : qAsConst(syncObjects))
        item->deleteLater();
    syncObjects.clear();
    indexFilesToDownLoad.clear();
    unreadMetaIds.clear();
    // The requests writing to these files must have ended by now; endRun() aborts them before it
    // calls this.
    qDeleteAll(downloadFiles);
    downloadFiles.clear();
    runReplies.clear();
    initHandles();
    publishCounts();
    emit stateStringChanged();
}

void CloudSyncWorker::initHandles()
{
    currentDownloadHandle = nullptr;
    currentMkDirHandle = nullptr;
}

// Must be called in the worker's thread, since Qt timers can only be stopped there and the run's
// mutex must be unlocked by the thread that locked it. The worker deletes itself at the end, so
// the caller must not delete it or use it afterwards.
void CloudSyncWorker::shutdown()
{
    if (pingTimer)
        pingTimer->stop();
    if (stallTimer)
        stallTimer->stop();
    // Remembered because the flag is cleared before the requests are aborted, yet the mutex is to
    // be unlocked only if a run held it.
    const bool wasRunning = runActive;
    runActive = false;
    // The run's requests end first, while the files they read or write are still there; their
    // replies find the run ended. The upload is made again by the next run.
    abortRunReplies();
    if (wasRunning && syncMutex)
        syncMutex->unlock();
    for (CloudSyncObject* item : qAsConst(syncObjects))
        delete item;
    syncObjects.clear();
    qDeleteAll(downloadFiles);
    downloadFiles.clear();
    // Withdrawn before the client is deleted, so that getProgressValue() gives 0.0 from here on
    // instead of picking up the old pointer.
    publishedDav.store(nullptr);
    delete dirParser;
    dirParser = nullptr;
    delete dav;
    dav = nullptr;
    delete pingProcess;
    pingProcess = nullptr;
    deleteLater();
}

// ---- folders and names ----

void CloudSyncWorker::setCurrentCategory(syncCategories category)
{
    if (category == currentSyncCategory)
        return;
    currentSyncCategory = category;
    publishedCategory.store(category);
    emit categoryChanged();
}

QString CloudSyncWorker::getRemoteCategoryFolder() const
{
    // With the session "Lab1" and the category DEVICES this gives "/Lab1/Devices/". Meta file
    // names are appended directly, so the closing slash is needed.
    return "/" + Helper::getInstance()->getSessionName() + "/" + getLocalCategoryName() + "/";
}

QString CloudSyncWorker::getLocalCategoryFolder() const
{
    return VelkorHelper::getCloudSyncInDir() + getLocalCategoryName() + "/";
}

QString CloudSyncWorker::getLocalCategoryName() const
{
    return syncCategoriesMap.value(quint16(currentSyncCategory)).Directory;
}

QString CloudSyncWorker::getLocalCategoryPath() const
{
    // The folder of the stored objects, in contrast to the staging folder of
    // getLocalCategoryFolder(). The parts are joined without a separator, so the base path has to
    // end with one.
    return Helper::getInstance()->getBasePath() + getLocalCategoryName();
}

void CloudSyncWorker::releaseLocalObject(Storable* object)
{
    // Relies on the items in the queue belonging to the current category; the category changes
    // only after the queue is empty.
    owners->releaseObject(currentSyncCategory, object);
}

void CloudSyncWorker::tagReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    // The number ties the reply to its run: a reply tagged 4 that arrives while runNumber is 5 is
    // released by replyFinished() without any effect on the new run.
    reply->setProperty(kRunProperty, runNumber);
    runReplies.append(reply);
    touch();
    connect(reply, &QNetworkReply::uploadProgress, this, &CloudSyncWorker::touch);
    connect(reply, &QNetworkReply::downloadProgress, this, &CloudSyncWorker::touch);
}

void CloudSyncWorker::touch()
{
    // Starting a running single-shot timer restarts its full interval. Outside a run nothing is
    // started, so stalled() has no idle periods to report.
    if (runActive && stallTimer)
        stallTimer->start();
}

void CloudSyncWorker::stalled()
{
    if (!runActive)
        return;
    qCWarning(vkCloud).noquote() << " Cloud sync stalled in " + StateToText(cloudState) + ", run ended";
    // Leaving the running states makes transition() call endRun(), which aborts the requests that
    // hang.
    transition(CLOUD_ERROR);
}

// ---- the state machine ----

bool CloudSyncWorker::isRunState(CloudStates state)
{
    // Lists the resting states; any other state counts as part of a run and holds the mutex. A new
    // state in which a run has ended must be added here, or endRun() is not called on reaching it.
    return state != CLOUD_IDLE && state != CLOUD_CREDENTIALS_WRONG && state != CLOUD_ERROR && state != CLOUD_ITEMS_FAILED;
}

void CloudSyncWorker::autoSync()
{
    if (!isEnabled) {
        qDebug() << "Cloud sync not ready, aborting sync";
        return;
    }
    if (runActive) {
        qDebug() << "Cloud sync already under way, start request ignored";
        return;
    }
    // Raised before any request is made, so replies left over from the previous run no longer
    // match.
    ++runNumber;
    runFailures = 0;
    publishedFailures.store(0);
    folderCreations.clear();
    setCurrentCategory(KITS);
    clearStates();
    // indexDownLoadComplete() merges whichever .json files lie in the staging folder, so leftovers
    // of an earlier run would be taken for items on the share.
    clearCache();
    transition(CLOUD_ASSURE_SESSION_DIR);
}

// Enters a state and does its work. It can nest: a state may move on at once, or a request that
// cannot start may end the run, so cloudState can differ from newState when a call returns, and
// callers do nothing more that depends on the state.
void CloudSyncWorker::transition(CloudStates newState)
{
    const CloudStates oldState = cloudState;
    qCDebug(vkCloud).noquote() << "CloudSyncWorker Transition. OldState: " + StateToText(oldState) + " new State: "
            + StateToText(newState) + " SyncCategory: " + QString::number(currentSyncCategory);
    const bool wasRunning = isRunState(oldState);
    const bool willRun = isRunState(newState);
    // The first running state takes the mutex for the length of the run, across many event loop
    // turns; endRun() releases it. Moves between running states leave it alone.
    if (!wasRunning && willRun) {
        if (syncMutex)
            syncMutex->lock();
        runActive = true;
        touch();
    }
    // Set before the work below, because that work may call transition() again and the nested call
    // must see this state as the old one.
    cloudState = newState;
    publishedState.store(newState);
    // Local work (staging, unpacking) counts as progress: the stall time-out restarts at every step.
    touch();
    if (wasRunning && !willRun) {
        endRun(newState);
        emit stateStringChanged();
        return;
    }

    switch (newState) {
    case CLOUD_ASSURE_SESSION_DIR:
        qCDebug(vkCloud) << "Cloud: DAV List Root";
        listFolder(QStringLiteral("/"));
        break;
    case CLOUD_CREATE_SESSION_DIR: {
        const QString path = "/" + Helper::getInstance()->getSessionName();
        qCDebug(vkCloud).noquote() << " Creating session dir: " + path;
        createFolder(path);
        break;
    }
    case CLOUD_SESSION_DIR_EXISTS:
        emit stateStringChanged();
        transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        return;
    case SYNCRONIZE_ITEMS_ASSURE_DIRECTORY: {
        const QString path = "/" + Helper::getInstance()->getSessionName() + "/";
        qCDebug(vkCloud).noquote() << "Cloud: DAV List " + path;
        listFolder(path);
        break;
    }
    case CLOUD_CREATE_CATEGORY_REMOTE: {
        const QString path = "/" + Helper::getInstance()->getSessionName() + "/" + getLocalCategoryName();
        qCDebug(vkCloud).noquote() << " Creating Item dir: " + path;
        createFolder(path);
        break;
    }
    case CLOUD_LIST_CATEGORY_REMOTE: {
        const QString path = getRemoteCategoryFolder();
        qCDebug(vkCloud).noquote() << "Cloud: DAV List " + path;
        listFolder(path);
        break;
    }
    case CLOUD_DOWNLOAD_META:
        publishCounts();
        emit stateStringChanged();
        // A meta file whose local file cannot be opened is skipped: no remote item comes from it.
        while (!indexFilesToDownLoad.isEmpty() && cloudState == CLOUD_DOWNLOAD_META) {
            const QString name = *indexFilesToDownLoad.begin();
            indexFilesToDownLoad.erase(indexFilesToDownLoad.begin());
            publishCounts();
            // Leaves currentDownloadHandle null if the local file cannot be opened, and the loop
            // goes on with the next name. Otherwise one download is pending, and its reply
            // re-enters this state for the next.
            downloadIndexFile(name);
            if (currentDownloadHandle)
                break;
        }
        // No pending download means the set is used up or was empty from the start. A category
        // without meta files on the share thus still reaches the merge, with local objects alone.
        if (!currentDownloadHandle && cloudState == CLOUD_DOWNLOAD_META)
            transition(CLOUD_MERGE_META);
        return;
    case CLOUD_MERGE_META:
        qCDebug(vkCloud) << "Cloud: Merge Meta Data now";
        emit stateStringChanged();
        // The state must be CLOUD_SYNCING before the queue is filled, because workQueue() does
        // nothing in any other state.
        transition(CLOUD_SYNCING);
        // The remote entries go in first, so that mergeSyncObject() can add the local object to an
        // entry that already carries the share's time and state. In the reverse order the remote
        // values would be dropped.
        indexDownLoadComplete();
        autoSyncLocalToRemote();
        return;
    // CLOUD_SYNCING needs no request here: workQueue() and the items drive it.
    default:
        break;
    }
    emit stateStringChanged();
}

void CloudSyncWorker::endRun(CloudStates finalState)
{
    // Cleared first because abort() makes a reply finish at once: the handlers reached from it
    // find the run ended and do not start another transition.
    runActive = false;
    // A listing result that still arrives is dropped by printList().
    listingInFlight = false;
    if (stallTimer)
        stallTimer->stop();
    if (dirParser && dirParser->isBusy())
        dirParser->abort();
    // Requests still in flight end before their files go with the items below.
    abortRunReplies();
    // Only a run whose every item reached the share's state completes; a run with failed items
    // ended in CLOUD_ITEMS_FAILED, and its items are taken up again by the next run.
    const bool success = finalState == CLOUD_IDLE && runFailures == 0;
    qCDebug(vkCloud).noquote() << " Run ended in " + StateToText(finalState) + ", items failed: " + QString::number(runFailures);
    // The published failure count is left as it is, since the text of CLOUD_ITEMS_FAILED shows it
    // until the next run resets it.
    clearStates();
    clearCache();
    // Unlocked before the signals below, so that a slot which starts the next run from them does
    // not lock the mutex a second time in the same thread.
    if (syncMutex)
        syncMutex->unlock();
    if (success) {
        qCDebug(vkCloud) << "COMPLETE: CloudSync is complete. ";
        emit syncComplete();
    }
    emit runFinished(success);
}

void CloudSyncWorker::abortRunReplies()
{
    // Iterates over a copy, because an aborted reply can come back through replyFinished(), which
    // removes it from runReplies during the loop.
    const QList<QPointer<QNetworkReply>> replies = runReplies;
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply && reply->isRunning())
            reply->abort();
    }
}

void CloudSyncWorker::listFolder(const QString& path)
{
    // The entries arrive later in printList(), which uses the state at that moment to decide what
    // they were listed for, so the state must not change while a listing is under way.
    listingInFlight = dirParser->listDirectory(dav, path);
    if (!listingInFlight) {
        qCWarning(vkCloud).noquote() << " Listing not started: " + path;
        transition(CLOUD_ERROR);
    }
}

void CloudSyncWorker::createFolder(const QString& path)
{
    // Counts the attempts per path within one run. A folder that is still missing after its
    // creation would otherwise send the run round between listing and creating without end.
    int& count = folderCreations[path];
    if (count >= kMaxFolderCreations) {
        qCWarning(vkCloud).noquote() << " Cannot create " + path + " on the share, run ended";
        transition(CLOUD_ERROR);
        return;
    }
    ++count;
    currentMkDirHandle = dav->mkdir(path);
    tagReply(currentMkDirHandle);
}

void CloudSyncWorker::printList()
{
    if (!runActive || !listingInFlight)
        return;
    // Cleared before the switch, since the transitions below may start the next listing and set it
    // again.
    listingInFlight = false;
    touch();
    qCDebug(vkCloud).noquote() << " PrintList in State: " + StateToText(cloudState);
    const QList<QWebdavItem> entries = dirParser->getList();
    switch (cloudState) {
    case CLOUD_ASSURE_SESSION_DIR: {
        const QString session = Helper::getInstance()->getSessionName();
        for (const QWebdavItem& entry : entries) {
            if (entry.isDir() && entry.name() == session) {
                qCDebug(vkCloud).noquote() << "session directory exists: " + entry.name() << " cloud: Session dir exists ";
                transition(CLOUD_SESSION_DIR_EXISTS);
                return;
            }
        }
        qCDebug(vkCloud) << " cloud: Session dir does not exist";
        transition(CLOUD_CREATE_SESSION_DIR);
        return;
    }
    case SYNCRONIZE_ITEMS_ASSURE_DIRECTORY: {
        const QString folder = getLocalCategoryName();
        for (const QWebdavItem& entry : entries) {
            qCDebug(vkCloud).noquote() << " item is dir? " << entry.isDir() << " name: " + entry.name();
            if (entry.isDir() && entry.name() == folder) {
                qCDebug(vkCloud).noquote() << "category directory exists: " + entry.name()
                                           << " cloud: Category dir exists: " + entry.name();
                // The session folder's contents have shown the category folder, so the next
                // listing is of that folder itself.
                transition(CLOUD_LIST_CATEGORY_REMOTE);
                return;
            }
        }
        qCDebug(vkCloud) << " cloud: category dir does not exist";
        transition(CLOUD_CREATE_CATEGORY_REMOTE);
        return;
    }
    case CLOUD_LIST_CATEGORY_REMOTE:
        for (const QWebdavItem& entry : entries) {
            qCDebug(vkCloud).noquote() << "Remote Data Item: " + entry.name();
            // Only regular files named "<something>.json" are meta files.
            if (!entry.isDir() && entry.name().size() > 5 && entry.name().endsWith(QLatin1String(".json")))
                indexFilesToDownLoad.insert(entry.name());
        }
        transition(CLOUD_DOWNLOAD_META);
        return;
    default:
        return;
    }
}

void CloudSyncWorker::printError(QString errorMsg)
{
    const char* code = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(dav ? dav->getLastError() : 0);
    qCDebug(vkCloud).noquote() << "Cloud WebDav::errorMsg " + errorMsg + " code: " + QString::fromLatin1(code ? code : "");
    // Only failed authentication ends the run here. Other errors are logged and leave the state as
    // it is; the handling of the reply or the stall timer decides how the run goes on.
    if (errorMsg == QWebdav::AuthenticationFailedText && runActive)
        transition(CLOUD_CREDENTIALS_WRONG);
}

void CloudSyncWorker::replyFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    const QVariant run = reply->property(kRunProperty);
    // The requests of the worker and its items go once their reply has been handled here (the
    // listing parser releases its own).
    const auto release = qScopeGuard([this, reply, run] {
        if (run.isValid()) {
            runReplies.removeAll(reply);
            reply->deleteLater();
        }
    });
    // Replies without a run number, such as those of the listing parser, pass this test while a
    // run is active.
    if (!runActive || (run.isValid() && run.toUInt() != runNumber)) {
        qCDebug(vkCloud) << " Reply of an ended run ignored: " << reply;
        return;
    }
    touch();
    // Items offered in queue order, through a copy: an offer may end the item, the category or the run.
    QList<QPointer<CloudSyncObject>> items;
    for (CloudSyncObject* item : qAsConst(syncObjects))
        items << item;
    for (const QPointer<CloudSyncObject>& item : qAsConst(items)) {
        // An earlier offer may have deleted this item, ended the run, or taken the item out of the
        // queue while it waits for its deferred deletion; each part of the test covers one of
        // these cases.
        if (item && runActive && syncObjects.value(item->getID()) == item)
            item->replyFinished(reply);
    }
    qCDebug(vkCloud) << " Reply finished: " << reply;
    if (!runActive)
        return;

    if (reply == currentMkDirHandle) {
        currentMkDirHandle = nullptr;
        // The outcome of the creation is not looked at here. The listing that follows shows
        // whether the folder exists, and a missing category folder is created again up to the
        // limit in createFolder().
        if (cloudState == CLOUD_CREATE_SESSION_DIR || cloudState == CLOUD_CREATE_CATEGORY_REMOTE)
            transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
    } else if (reply == currentDownloadHandle) {
        currentDownloadHandle = nullptr;
        // take() also removes the entry, so clearStates() cannot delete the same file a second
        // time.
        if (QSaveFile* file = downloadFiles.take(reply)) {
            qDebug().noquote() << "Deleted Download file: " + file->fileName();
            // The share holds this item but its state is unknown here: it is left alone this run.
            if (reply->error() != QNetworkReply::NoError || dav->getLastError() != QNetworkReply::NoError) {
                const QString name = QFileInfo(file->fileName()).fileName();
                // Cuts the five characters of ".json": "ab12.json" has nine, and the first four,
                // "ab12", are kept. autoSyncLocalToRemote() compares this with the hexadecimal
                // name of each local id.
                unreadMetaIds.insert(name.left(name.size() - 5));
                ++runFailures;
            }
            // A QSaveFile that was not committed leaves nothing under its target name, so a broken
            // download is not parsed later.
            delete file;
        }
        if (cloudState == CLOUD_DOWNLOAD_META) {
            qCDebug(vkCloud) << "Dowloaded Meta File";
            // Re-entering the same state fetches the next name. With three meta files this happens
            // after each reply, and the third time the set is empty and the merge begins.
            transition(CLOUD_DOWNLOAD_META);
        }
    }
}

void CloudSyncWorker::downloadIndexFile(const QString& Name)
{
    const QString remotePath = getRemoteCategoryFolder() + Name;
    const QString localPath = getLocalCategoryFolder() + Name;
    QDir().mkpath(getLocalCategoryFolder());
    auto* file = new QSaveFile(localPath);
    qCDebug(vkCloud).noquote() << " Downloading Meta File: " + remotePath + " to: " + localPath;
    if (!file->open(QIODevice::WriteOnly)) {
        qCWarning(vkCloud).noquote() << " Cannot write meta file " + localPath + ", skipped";
        delete file;
        return;
    }
    currentDownloadHandle = dav->get(remotePath, file);
    tagReply(currentDownloadHandle);
    // The file has to outlive the request that writes to it. This map owns it until
    // replyFinished() takes it out or clearStates() deletes it.
    downloadFiles.insert(currentDownloadHandle, file);
}

QMap<int, quint64> CloudSyncWorker::parseIndexFile(const QString& FileName)
{
    // Keys 0, 1 and 2 hold id, change time and state. They start at zero, so a file that cannot be
    // opened or parsed gives id 0, which indexDownLoadComplete() rejects.
    QMap<int, quint64> result { { 0, 0 }, { 1, 0 }, { 2, 0 } };
    QFile file(FileName);
    QByteArray content;
    if (file.open(QIODevice::ReadOnly))
        content = file.readAll();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(vkCloud).noquote() << "Error parsing file from cloud: " + error.errorString();
        return result;
    }
    const QJsonObject object = doc.object();
    qCDebug(vkCloud) << " object: " << object;
    result[0] = metaNumber(object, QStringLiteral("Id"), 16);
    result[1] = metaNumber(object, QStringLiteral("LocalChangeTime"), 10);
    result[2] = quint8(metaNumber(object, QStringLiteral("State"), 10));
    return result;
}

void CloudSyncWorker::indexDownLoadComplete()
{
    const QString folder = VelkorHelper::getCloudSyncInDir() + getLocalCategoryName();
    qCDebug(vkCloud).noquote() << "---CloudSync browsing local files in directory: " + folder + "---";
    const QFileInfoList files = QDir(folder).entryInfoList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        const QMap<int, quint64> meta = parseIndexFile(info.absoluteFilePath());
        // A meta file that names no item cannot be matched with anything.
        if (meta.value(0) == 0) {
            // This also covers unreadable JSON. The file counts as a failed item, so the run ends
            // in CLOUD_ITEMS_FAILED even if the rest succeeds.
            ++runFailures;
            continue;
        }
        mergeSyncObject(new CloudSyncObject(dav, this, meta.value(0), meta.value(1), quint8(meta.value(2))));
    }
}

void CloudSyncWorker::autoSyncLocalToRemote()
{
    // Fetched through the owners, whose objects belong to another thread. The list holds guarded
    // pointers, since an object can be deleted there after the list was made.
    const QList<QPointer<Storable>> objects = owners->localObjects(currentSyncCategory);
    if (!runActive)
        return;
    const char* text = currentSyncCategory == KITS ? " Added KIT sync item to queue: "
        : currentSyncCategory == DATA              ? " Added DATA sync item to queue: "
                                                   : " Added DEVICE sync item to queue: ";
    for (const QPointer<Storable>& object : objects) {
        if (!object)
            continue;
        // Without this test the object would enter the queue as if the share had no copy of it,
        // although one exists whose state could not be read.
        if (unreadMetaIds.contains(CloudSyncObject::idHexName(object->getId()))) {
            qCWarning(vkCloud).noquote() << " Remote meta file of " + CloudSyncObject::idHexName(object->getId())
                    + " could not be read, item left alone";
            continue;
        }
        auto* item = new CloudSyncObject(dav, this, object.data());
        qCDebug(vkCloud).noquote() << text + CloudSyncObject::idHexName(item->getID());
        mergeSyncObject(item);
    }
    qDebug() << " SyncObjects before working queue:" << syncObjects;
    // Called even if nothing was queued: an empty queue is what moves the run on to the next
    // category.
    workQueue();
}

// Takes over the item and keeps one entry per id. If the share and the local side both have id 2a,
// the remote entry stays, receives the local object, and the second item is discarded. An object
// already set in the entry is not replaced.
void CloudSyncWorker::mergeSyncObject(CloudSyncObject* item)
{
    const quint64 id = item->getID();
    CloudSyncObject* queued = syncObjects.value(id);
    if (!queued) {
        syncObjects.insert(id, item);
        publishCounts();
        emit stateStringChanged();
        return;
    }
    if (!queued->getSyncObject() && item->getSyncObject())
        queued->setSyncObject(item->getSyncObject());
    item->deleteLater();
}

void CloudSyncWorker::workQueue()
{
    if (!runActive || cloudState != CLOUD_SYNCING)
        return;
    // An item that finishes inside synchronize() asks for the next step from within this one:
    // that step is taken by the loop below instead, so the nesting stays one level deep.
    if (inWorkQueue) {
        queueStepPending = true;
        return;
    }
    inWorkQueue = true;
    do {
        queueStepPending = false;
        qCDebug(vkCloud) << "CloudSync work Queue. SyncObjects: " << syncObjects.size();
        CloudSyncObject* item = nullptr;
        // Removes finished items from the head until an open one is found. With A synced, B failed
        // and C open, A and B leave, runFailures grows by one, and C is worked on.
        while (!syncObjects.isEmpty()) {
            CloudSyncObject* first = syncObjects.first();
            if (first->getState() != CloudSyncObject::SYNCED && first->getState() != CloudSyncObject::SYNC_ERROR) {
                item = first;
                break;
            }
            qCDebug(vkCloud).noquote() << " Remove sync item from queue: " + CloudSyncObject::idHexName(first->getID());
            if (first->getState() == CloudSyncObject::SYNC_ERROR)
                ++runFailures;
            syncObjects.erase(syncObjects.begin());
            // Deferred because this call may come from the item's own syncDone signal.
            first->deleteLater();
            publishCounts();
            emit stateStringChanged();
        }
        if (!item) {
            // Reset first, so that the steps of the next category are not held back as nested
            // calls.
            inWorkQueue = false;
            checkNextCategory();
            return;
        }
        // An item can come to the head more than once before it is finished; the unique connection
        // keeps one syncDone from triggering several steps.
        connect(item, &CloudSyncObject::syncDone, this, &CloudSyncWorker::workQueue, Qt::UniqueConnection);
        // An item that needs the network returns here unfinished, and its syncDone calls
        // workQueue() again later.
        item->synchronize();
    } while (queueStepPending && runActive && cloudState == CLOUD_SYNCING);
    inWorkQueue = false;
}

void CloudSyncWorker::checkNextCategory()
{
    qCDebug(vkCloud).noquote() << "Checking next category, current: " + QString::number(currentSyncCategory);
    // Done before the category changes, so that the owner reads the downloaded files of the
    // category just finished.
    owners->reload(currentSyncCategory);
    switch (currentSyncCategory) {
    case KITS:
        setCurrentCategory(DEVICES);
        // The session folder was dealt with at the start of the run, so the next category begins
        // with the check for its own folder.
        transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    case DEVICES:
        setCurrentCategory(DATA);
        transition(SYNCRONIZE_ITEMS_ASSURE_DIRECTORY);
        break;
    case DATA:
        // Published before the state, so that the state text never reads a stale count.
        publishedFailures.store(runFailures);
        // runFailures is the sum over the three categories, so one failed kit keeps the run from
        // completing even if devices and data went through.
        transition(runFailures > 0 ? CLOUD_ITEMS_FAILED : CLOUD_IDLE);
        break;
    }
}
