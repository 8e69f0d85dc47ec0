/*
 * Updates the host program: it fetches a list of builds, downloads and unpacks a newer archive,
 * starts the updater program found in it and quits when that program asks. The work is a state
 * machine in stepStateMachine(), moved on by the end of a download, the end of the unpacking job,
 * a timer or a user request. The object made as proxy passes calls and reads on to its twin, which
 * holds the state. Checking and unpacking the archive run on the thread pool and their result
 * returns as a queued call. Errors end in fail(), after which checkForUpdate() may start over.
 */
#include "HostSoftwareUpdater.h"

#include "Communication/Network/FileDownloader.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "SafeExtractor.h"
#include "UpdaterInterCom.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QSharedMemory>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace {
// Guards the two values below, since unzipProgram() is called from the thread pool while a setter
// may run in another thread.
QMutex s_seamMutex;
std::function<void()> s_quit;
QString s_unzipProgram = QStringLiteral("unzip");

// Returns a copy, so the caller runs the function after the lock is released and it may itself
// call setQuitFunction(). The default only queues the quit, so the current step finishes first.
std::function<void()> quitFunction()
{
    QMutexLocker lock(&s_seamMutex);
    if (s_quit)
        return s_quit;
    return [] { QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection); };
}

QString unzipProgram()
{
    QMutexLocker lock(&s_seamMutex);
    return s_unzipProgram;
}

// Has to fit an int, because extractZip() narrows it to one.
constexpr qint64 kMaxArchiveEntries = 100000;
}

// An empty function brings the default quit back. The function given must bear repeated calls,
// since the poll timer goes on stepping until the program has ended.
void HostSoftwareUpdater::setQuitFunction(std::function<void()> quit)
{
    QMutexLocker lock(&s_seamMutex);
    s_quit = std::move(quit);
}

void HostSoftwareUpdater::setUnzipProgram(const QString& program)
{
    QMutexLocker lock(&s_seamMutex);
    s_unzipProgram = program.isEmpty() ? QStringLiteral("unzip") : program;
}

void HostSoftwareUpdater::registerQmlTypes()
{
    QmlRegistration::enumerations<HostSoftwareUpdater>("UpdaterStatesEnum", "UpdaterStates");
}

// Proxy and twin each read the settings, but the steps run on the twin and use its copies.
HostSoftwareUpdater::HostSoftwareUpdater(QObject* parent, bool isProxy)
    : ThreadProxy(parent)
    , proxy(isProxy)
{
    Helper* helper = Helper::getInstance();
    autoUpdateToNewest = helper->getSetting("Updater/AutoUpdateToLatestVersion").toBool();
    remoteFolder = helper->getSetting("Updater/HostSoftwareUrl").toString()
        + helper->getSetting("Updater/RemoteBranch").toString() + "/Velkor" + VelkorHelper::getAppCodeName() + "/"
        + VelkorHelper::getPlatform();
    setIsProxy(isProxy);
    if (isProxy) {
        // The false argument ends the recursion, as the twin makes no twin of its own. As a child
        // of the proxy it is deleted with it.
        twin = new HostSoftwareUpdater(this, false);
        // The state changes in the twin, while users are connected to the proxy, so the signals
        // are handed on.
        connect(twin, &HostSoftwareUpdater::updaterStateChanged, this, &HostSoftwareUpdater::updaterStateChanged);
        connect(twin, &HostSoftwareUpdater::softwareVersionsChanged, this,
                &HostSoftwareUpdater::softwareVersionsChanged);
        connect(twin, &HostSoftwareUpdater::isOutdatedChanged, this, &HostSoftwareUpdater::isOutdatedChanged);
        registerWorkerObject(twin);
    } else {
        pollTimer = new QTimer(this);
        // The timer ticks from now on, but the state machine is not connected to it until the
        // updater program has been started.
        pollTimer->start(kPollMs);
    }
}

HostSoftwareUpdater::~HostSoftwareUpdater()
{
    // Made in Init() without a parent, so they are deleted by hand. Both are null in a proxy or
    // when Init() never ran. The shared memory objects are children and need nothing here.
    delete indexDownloader;
    delete zipDownloader;
}

// Has to be called before the thread is started, otherwise its started signal is missed and Init()
// does not run through it.
void HostSoftwareUpdater::registerWorkerThread(QThread* thread, QString name)
{
    if (proxy) {
        if (twin)
            twin->registerWorkerThread(thread, name);
        return;
    }
    // The twin is the proxy's child and stays in the GUI thread; the thread's start only
    // delivers Init() here.
    registeredThread = thread;
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &HostSoftwareUpdater::Init, Qt::QueuedConnection);
}

// Everything that reads or changes the state goes through here, so proxy and twin give the same
// answers. The cast lets const getters share it with the methods that change state.
HostSoftwareUpdater* HostSoftwareUpdater::worker() const
{
    return proxy ? twin : const_cast<HostSoftwareUpdater*>(this);
}

int HostSoftwareUpdater::getUpdaterState() const { return int(worker()->updaterState); }
bool HostSoftwareUpdater::getIsOutdated() const { return worker()->isOutdated; }
QString HostSoftwareUpdater::getNewestBuild() const { return worker()->newestBuild; }
QString HostSoftwareUpdater::getFailureReason() const { return worker()->failureReason; }
QJsonArray HostSoftwareUpdater::getSoftwareVersions() const { return worker()->remoteArray; }

QString HostSoftwareUpdater::getSoftwareVersionsString() const
{
    return QString::fromUtf8(QJsonDocument(worker()->remoteArray).toJson(QJsonDocument::Indented));
}

QString HostSoftwareUpdater::getIndexFileUrl() const { return remoteFolder + "/index.json"; }
QString HostSoftwareUpdater::getZipFileUrl() const { return remoteFolder + "/" + downloadZipFileName; }

// Emits on every call, even when the state stays the same.
void HostSoftwareUpdater::setUpdaterState(UpdaterStates state)
{
    updaterState = state;
    emit updaterStateChanged();
}

// Used both to check the unpacked archive and to start the program, so the archive has to hold a
// bin folder at its top level.
QString HostSoftwareUpdater::updaterProgram() const
{
    return VelkorHelper::getTempPath() + QDir::separator() + "bin" + QDir::separator() + "VelkorHostSoftwareUpdater";
}

void HostSoftwareUpdater::checkForUpdate()
{
    HostSoftwareUpdater* w = worker();
    // In these three states no download, unpacking or launch is under way, so going back to Idle
    // disturbs nothing. An unpacked update waiting for its launch also counts as busy.
    if (w->updaterState != Idle && w->updaterState != WaitingToDownload && w->updaterState != UpdateFailed) {
        qDebug() << "SoftwareUpdater: not checking for update because busy...";
        return;
    }
    // The downloader exists once Init() has run. Without it the Idle step would use a null
    // pointer.
    if (!w->indexDownloader) {
        qCDebug(vkUpdate) << "HostSoftwareUpdater: not initialised, no check.";
        return;
    }
    w->setUpdaterState(Idle);
    w->stepStateMachine();
}

// Does nothing unless a newer build was found and is waiting for consent. With automatic updates
// the state machine calls downloadUpdate() by itself.
void HostSoftwareUpdater::startDownloadUpdate()
{
    HostSoftwareUpdater* w = worker();
    if (w->updaterState == WaitingToDownload && w->zipDownloader)
        w->downloadUpdate();
}

void HostSoftwareUpdater::launchUpdate()
{
    if (proxy) {
        // Queued to the twin by name, so launchUpdate has to stay a slot or an invokable method.
        QMetaObject::invokeMethod(twin, "launchUpdate", Qt::QueuedConnection);
        return;
    }
    if (updaterState != WaitingStartUpdate)
        return;
    // Changed before the delay, so a second call during the wait finds another state and returns.
    // The program is thus started once.
    setUpdaterState(StartingUpdater);
    QTimer::singleShot(kLaunchDelayMs, this, &HostSoftwareUpdater::stepStateMachine);
}

void HostSoftwareUpdater::Init()
{
    // A second start of the thread must not create the downloaders and connections again.
    if (indexDownloader)
        return;
    indexDownloader = new FileDownloader();
    zipDownloader = new FileDownloader();
    // Queued: an end reported inside start() (an address refused) is handled after the step
    // that started the transfer.
    connect(indexDownloader, &FileDownloader::ended, this, &HostSoftwareUpdater::indexFetchEnded, Qt::QueuedConnection);
    connect(zipDownloader, &FileDownloader::ended, this, &HostSoftwareUpdater::archiveFetchEnded, Qt::QueuedConnection);
    // Each segment carries one direction: the updater program writes the first and this side
    // writes the second. Both programs have to use the same keys.
    sharedMemIn = new QSharedMemory(QStringLiteral("UpdaterToHost"), this);
    sharedMemOut = new QSharedMemory(QStringLiteral("HostToUpdater"), this);
    // The first step leaves Idle, so a check for updates begins as soon as the object is
    // initialised.
    stepStateMachine();
}

void HostSoftwareUpdater::indexDownloaded() { stepStateMachine(); }
void HostSoftwareUpdater::zipFileDownloaded() { stepStateMachine(); }

QString HostSoftwareUpdater::fetchFailure(const FileDownloader* downloader)
{
    // Below the server's own answers (404, 500, ...) the network errors: nothing came back.
    const QNetworkReply::NetworkError code = downloader->networkError();
    // Qt numbers connection and proxy errors below ContentAccessDenied (201). A refused connection
    // (1) gets the text about reaching the server, while a missing file (203) keeps the
    // downloader's own text.
    if (code != QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied)
        return tr("the update server could not be reached (%1)").arg(downloader->errorString());
    return downloader->errorString();
}

void HostSoftwareUpdater::indexFetchEnded(bool ok)
{
    // The end arrives queued, so the state may have moved on by then. An end that no longer fits
    // is ignored.
    if (updaterState != CheckingForUpdate)
        return;
    if (!ok) {
        fail(tr("The update list could not be fetched from %1: %2").arg(getIndexFileUrl(), fetchFailure(indexDownloader)));
        return;
    }
    indexDownloaded();
}

void HostSoftwareUpdater::archiveFetchEnded(bool ok)
{
    // Same rule as for the index: without this check a late end would push a step in whatever
    // state is current.
    if (updaterState != Downloading)
        return;
    if (!ok) {
        fail(tr("The update could not be downloaded from %1: %2").arg(getZipFileUrl(), fetchFailure(zipDownloader)));
        return;
    }
    zipFileDownloaded();
}

void HostSoftwareUpdater::fail(const QString& why)
{
    // A warning: the log's default filter drops the debug lines of the steps.
    qCWarning(vkUpdate).noquote() << "HostSoftwareUpdater: Update failed: " + why;
    // Stored before the state changes, because setUpdaterState() emits at once and a slot may ask
    // for the reason.
    failureReason = why;
    setUpdaterState(UpdateFailed);
}

// Does the work due in the current state and sets the next one. Being called in CheckingForUpdate
// or Downloading means that the file has arrived, so those states must not be stepped before their
// download ended.
void HostSoftwareUpdater::stepStateMachine()
{
    qCDebug(vkUpdate).noquote() << "HostSoftwareUpdater: StepStateMachine, state: " + QString::number(updaterState);
    switch (updaterState) {
    case Idle:
        qCDebug(vkUpdate) << "HostSoftwareUpdater: Idle";
        // Set before the fetch starts, since indexFetchEnded() accepts its result in this state
        // alone.
        setUpdaterState(CheckingForUpdate);
        localIndexFile = VelkorHelper::getHostSoftwarePath() + "index.json";
        // The folder has to exist before the downloader writes the index into it.
        Helper::AssureDirectoryExists(VelkorHelper::getHostSoftwarePath());
        // Without waiting: the fetch's end takes the next step (indexFetchEnded).
        indexDownloader->start(QUrl(getIndexFileUrl()), QUrl::fromLocalFile(localIndexFile));
        break;
    case CheckingForUpdate:
        qCDebug(vkUpdate) << "HostSoftwareUpdater: CheckingForUpdate";
        parseIndexFile();
        // An entry without a file name cannot be downloaded, so it is treated like being up to
        // date.
        if (isOutdated && !newestFileName.isEmpty()) {
            if (!autoUpdateToNewest) {
                setUpdaterState(WaitingToDownload);
            } else {
                qCDebug(vkUpdate) << "HostSoftwareUpdater: Updating to newest version.";
                downloadUpdate();
            }
        } else {
            setUpdaterState(Idle);
            qCDebug(vkUpdate) << "HostSoftwareUpdater: Software is up to date.";
        }
        break;
    // These states wait for a call from outside, namely startDownloadUpdate(), launchUpdate() or
    // checkForUpdate(). A step taken here changes nothing.
    case WaitingToDownload:
    case WaitingStartUpdate:
    case UpdateFailed:
        break;
    case Downloading:
        qCDebug(vkUpdate).noquote() << "HostSoftwareUpdater: Download Zip done: " + downloadZipFileName;
        setUpdaterState(Extracting);
        // Unpacking needs no further event, so the next step is taken directly.
        stepStateMachine();
        break;
    case Extracting:
        qCDebug(vkUpdate).noquote() << "HostSoftwareUpdater: Extracting Zip: " + downloadZipFileName;
        // The archive is checked, the Temp folder emptied and the archive unpacked there on the
        // pool: reading and hashing a large archive would hold up the screens.
        (void)QtConcurrent::run([this] {
            QString why;
            // extractZip() runs only after the archive has passed, so a damaged download leaves
            // the Temp folder as it was.
            const bool ok = verifyArchive(&why) && extractZip(&why);
            // The continuation runs in the twin's (GUI) thread, so no two steps overlap.
            QMetaObject::invokeMethod(this, [this, ok, why] { extractionEnded(ok, why); }, Qt::QueuedConnection);
        });
        break;
    case StartingUpdater: {
        const QString program = updaterProgram();
        const QString workingDirectory = VelkorHelper::getTempPath() + QDir::separator() + "bin";
        qint64 pid = 0;
        // Started detached, so the program lives on when this one quits, which the last state
        // relies on.
        if (!QProcess::startDetached(program, {}, workingDirectory, &pid)) {
            fail(tr("The updater program %1 could not be started").arg(program));
            return;
        }
        setUpdaterState(WaitingToConnect);
        // A second connection would take two steps per tick, so the flag keeps it to one.
        if (!pollConnected) {
            connect(pollTimer, &QTimer::timeout, this, &HostSoftwareUpdater::stepStateMachine);
            pollConnected = true;
        }
        break;
    }
    case WaitingToConnect:
        // The flag comes from the read of an earlier step, so a connection is acted on one tick
        // after it was seen.
        if (updaterConnected) {
            qCDebug(vkUpdate) << "HostSoftwareUpdater: Connected!";
            setUpdaterState(UpdaterConnected);
            QTimer::singleShot(kPollMs, this, &HostSoftwareUpdater::stepStateMachine);
        } else {
            qCDebug(vkUpdate).noquote().nospace()
                << "HostSoftwareUpdater: Polling updatelauncher, wait to connect." << " Running in proxy?: "
                << (getIsProxy() ? "true" : "false") << " Thread: " << registeredThread
                << " Gui Thread: " << QCoreApplication::instance()->thread();
            // The record is offered again on each tick until the updater program reports that it
            // is online.
            writeSharedMem();
            readFromSharedMem();
        }
        break;
    case UpdaterConnected:
        // Read from the same record as the online flag. If the updater already asked for the
        // shutdown when it connected, the next step quits without another read.
        if (shutDownRequested) {
            qCDebug(vkUpdate) << "HostSoftwareUpdater: Quitting now...";
            quitFunction()();
        } else {
            qCDebug(vkUpdate) << "HostSoftwareUpdater: not shutting down...";
            readFromSharedMem();
        }
        break;
    }
}

// Reads the downloaded index, a JSON array of builds, and fills the newest fields from entries
// newer than the running build. If the root is not an array, the list is empty and nothing is
// offered.
void HostSoftwareUpdater::parseIndexFile()
{
    // Cleared first, because isOutdated may still be true from an earlier check. If the index is
    // unreadable, the empty name keeps the state machine from downloading an old find.
    newestFileName.clear();
    QFile file(localIndexFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    remoteArray = document.array();
    qCDebug(vkUpdate) << remoteArray;
    remoteVersionsFound = remoteArray.size();
    const QString ownBuild = VelkorHelper::buildDateHostSoftware();
    for (const QJsonValue& value : qAsConst(remoteArray)) {
        const QJsonObject entry = value.toObject();
        const QString buildDate = entry.value("BuildDate").toString();
        // Compared as text, so the dates must be written to sort that way: 2024-09-30 comes before
        // 2024-10-01. A missing date is an empty string and never counts as newer.
        isOutdated = ownBuild < buildDate;
        emit isOutdatedChanged();
        // Each newer entry overwrites the values of the one before, so the last newer entry in the
        // list is the one offered.
        if (isOutdated) {
            newestBuild = buildDate;
            emit softwareVersionsChanged();
            newestFileName = entry.value("FileName").toString();
            // Optional integrity data of the archive; servers without it keep working.
            const QJsonValue size = entry.value("Size");
            // Without a number the size becomes -1, which verifyArchive() takes as no size to
            // compare.
            newestSize = size.isDouble() ? qint64(size.toDouble()) : -1;
            // Lower case, because the checksum computed later is written in lower-case hex digits.
            // A missing value stays empty and skips that check.
            newestSha256 = entry.value("Sha256").toString().toLower();
        }
    }
    qCDebug(vkUpdate).noquote() << "newestBuild:" << newestBuild << " file name: " << newestFileName;
}

void HostSoftwareUpdater::downloadUpdate()
{
    // The download works on its own copies, so the values the archive is checked against belong to
    // the file that was requested.
    downloadZipFileName = newestFileName;
    downloadZipSize = newestSize;
    downloadZipSha256 = newestSha256;
    localZipFile = VelkorHelper::getHostSoftwarePath() + "currentUpdate.zip";
    setUpdaterState(Downloading);
    qCDebug(vkUpdate).noquote() << "HostSoftwareUpdater: Download Zip: " + downloadZipFileName;
    // The file name comes from the server: it must name a file in the update folder.
    if (downloadZipFileName.contains('/') || downloadZipFileName.contains('\\') || downloadZipFileName == ".."
        || downloadZipFileName == ".") {
        fail(tr("The update list names a file that is refused: %1").arg(downloadZipFileName));
        return;
    }
    Helper::AssureDirectoryExists(VelkorHelper::getHostSoftwarePath());
    // Without waiting: the fetch's end takes the next step (archiveFetchEnded).
    zipDownloader->start(QUrl(getZipFileUrl()), QUrl::fromLocalFile(localZipFile));
}

// Runs on the thread pool and compares the archive with the size and checksum from the list, as
// far as they were given. On false, why holds the text for fail().
bool HostSoftwareUpdater::verifyArchive(QString* why)
{
    QFile archive(localZipFile);
    if (!archive.open(QIODevice::ReadOnly)) {
        *why = tr("The downloaded update could not be read: %1").arg(archive.errorString());
        return false;
    }
    // The size comes first because it needs no reading, so a cut-off download is found before any
    // hashing.
    if (downloadZipSize >= 0 && archive.size() != downloadZipSize) {
        *why = tr("The downloaded update has %1 bytes, the update list names %2").arg(archive.size()).arg(downloadZipSize);
        // Closed before the removal, as some platforms do not delete an open file.
        archive.close();
        QFile::remove(localZipFile);
        return false;
    }
    if (!downloadZipSha256.isEmpty()) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Reads the file through the device in blocks, so a large archive is not held in memory as
        // a whole.
        hash.addData(&archive);
        if (QString::fromLatin1(hash.result().toHex()) != downloadZipSha256) {
            *why = tr("The downloaded update is damaged: its checksum differs from the update list");
            archive.close();
            QFile::remove(localZipFile);
            return false;
        }
    }
    return true;
}

// Runs on the thread pool after verifyArchive(). It empties the Temp folder, has the archive
// checked against it, unpacks with the external unzip and confirms that the updater program is
// there.
bool HostSoftwareUpdater::extractZip(QString* why)
{
    const QString temp = VelkorHelper::getTempPath();
    // Removes the folder itself too, hence the new one right after. Files of an earlier update
    // would otherwise mix with this one and could satisfy the program check at the end.
    QDir(temp).removeRecursively();
    Helper::AssureDirectoryExists(temp);
    SafeExtractor checker(std::numeric_limits<qint64>::max(), int(kMaxArchiveEntries));
    // The checker just inspects the archive; unzip does the unpacking. The check has to come
    // first, because files already written could not be refused any more.
    if (!checker.check(localZipFile, temp)) {
        *why = tr("The update archive was refused: %1").arg(checker.message());
        return false;
    }
    QProcess unzip;
    // If unzip asks a question on its input, it reads the end of the input instead of waiting for
    // an answer until the timeout.
    unzip.setStandardInputFile(QProcess::nullDevice());
    // Errors and normal output share one channel, so the log line below shows both.
    unzip.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments go as a list without a shell, so paths with spaces need no quoting.
    unzip.start(unzipProgram(), { localZipFile, "-d", temp });
    if (!unzip.waitForStarted(30000)) {
        *why = tr("The update could not be unpacked: unzip did not start (%1)").arg(unzip.errorString());
        return false;
    }
    if (!unzip.waitForFinished(kUnzipTimeoutMs)) {
        unzip.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        unzip.waitForFinished(5000);
        *why = tr("The update could not be unpacked: unzip did not finish in time");
        return false;
    }
    // After a crash the exit code means nothing, so the exit status is tested as well. Any code
    // but 0 is a failure, even the 1 that unzip uses for warnings.
    if (unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        qCWarning(vkUpdate).noquote() << "HostSoftwareUpdater: unzip said: "
                + QString::fromLocal8Bit(unzip.readAll().right(2000));
        *why = tr("The update could not be unpacked: unzip ended with exit code %1").arg(unzip.exitCode());
        return false;
    }
    // Finds an archive without the program, or one unpacked without its execute permission, here
    // rather than at the launch.
    const QFileInfo program(updaterProgram());
    if (!program.isFile() || !program.isExecutable()) {
        *why = tr("The update holds no updater program %1").arg(program.filePath());
        return false;
    }
    return true;
}

// Brings the result of the pool job back into the state machine. With automatic updates the step
// below starts the program at once; otherwise it does nothing and launchUpdate() has to follow.
void HostSoftwareUpdater::extractionEnded(bool ok, const QString& why)
{
    if (!ok) {
        fail(why);
        return;
    }
    setUpdaterState(autoUpdateToNewest ? StartingUpdater : WaitingStartUpdate);
    stepStateMachine();
}

void HostSoftwareUpdater::writeSharedMem()
{
    qCDebug(vkUpdate) << " SoftwareUpdate writes to Shared Mem ";
    // Letting go of the old segment lets the system remove it if nobody else is attached, so that
    // create() can make a new one of the right size.
    if (sharedMemOut->isAttached())
        sharedMemOut->detach();
    const QByteArray record = UpdaterInterCom::hostRecord(VelkorHelper::getBinary(), VelkorHelper::getBinPath(),
                                                          VelkorHelper::getTempPath());
    // An updater reading the record at this moment keeps the old segment alive: the record goes
    // into that one. Without it the host would hold no segment, and once connected it writes no
    // more, so an updater that had not read the record yet would never find it.
    if (!sharedMemOut->create(record.size(), QSharedMemory::ReadWrite)
        && !(sharedMemOut->error() == QSharedMemory::AlreadyExists && sharedMemOut->attach(QSharedMemory::ReadWrite)))
        return;
    // The lock keeps a reader that takes it too from seeing a half-written record.
    sharedMemOut->lock();
    // An attached older segment may have another size than the record, so the smaller of the two
    // limits the copy.
    memcpy(sharedMemOut->data(), record.constData(), size_t(qMin(record.size(), sharedMemOut->size())));
    sharedMemOut->unlock();
}

void HostSoftwareUpdater::readFromSharedMem()
{
    // Fails until the updater program has made its segment. The flags then keep their values and
    // the next tick tries again.
    if (!sharedMemIn->attach(QSharedMemory::ReadWrite))
        return;
    sharedMemIn->lock();
    // Copied while locked and attached, because the pointer is no longer valid after detach().
    const QByteArray bytes(static_cast<const char*>(sharedMemIn->constData()), sharedMemIn->size());
    sharedMemIn->unlock();
    // Attached just for the read, so this side does not keep the segment alive between ticks.
    sharedMemIn->detach();
    UpdaterInterCom::Record record;
    UpdaterInterCom::parse(bytes, &record);
    updaterConnected = record.value(UpdaterInterCom::UpdaterLauncherOnline).toBool();
    shutDownRequested = record.value(UpdaterInterCom::UpdaterLauncherRequestShutdown).toBool();
    qCDebug(vkUpdate) << " shared Mem contents: " << record;
}
