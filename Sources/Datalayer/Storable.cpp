#include "Storable.h"

#include "Clock.h"
#include "Datalayer/StoredStream.h"
#include "Log/LoggingCategories.h"
#include "SafeSaveFile.h"
#include "Datalayer/StorableScanInbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {
QMutex s_hookMutex;
Storable::SaveFailureHook s_saveFailureHook;

// The object whose pool job the current thread runs, if any.
thread_local const Storable* t_poolJobOwner = nullptr;

} // namespace

void Storable::setSaveFailureHook(SaveFailureHook hook)
{
    AnnotatedLocker<QMutex> l(&s_hookMutex);
    s_saveFailureHook = std::move(hook);
}

Storable::Storable(QObject* parent)
    : QObject(parent)
{
    // Every announced persistent change is written at once (queued when announced from
    // another thread than the object's own).
    connect(this, &Storable::persistentChanged, this, &Storable::saveToDisk);
}

Storable::~Storable()
{
    waitForPoolJobs();
    // The deferred-save timer lives in the thread that first saved lazily.
    if (saveTimer)
        saveTimer->deleteLater();
}

void Storable::runOnPool(std::function<void()> job)
{
    class Job : public QRunnable
    {
    public:
        Job(Storable* owner, std::function<void()> f) : m_owner(owner), m_f(std::move(f)) { setAutoDelete(true); }
        void run() override
        {
            const Storable* outer = t_poolJobOwner;
            t_poolJobOwner = m_owner;
            m_f();
            t_poolJobOwner = outer;
            AnnotatedLocker<QMutex> l(&m_owner->poolJobMutex);
            if (--m_owner->poolJobs == 0)
                m_owner->poolJobsDone.wakeAll();
        }

    private:
        Storable* m_owner;
        std::function<void()> m_f;
    };
    {
        AnnotatedLocker<QMutex> l(&poolJobMutex);
        ++poolJobs;
    }
    QThreadPool::globalInstance()->start(new Job(this, std::move(job)));
}

void Storable::waitForPoolJobs()
{
    if (t_poolJobOwner == this)
        return;
    AnnotatedLocker<QMutex> l(&poolJobMutex);
    while (poolJobs > 0) {
        VELKOR_TSAN_RELEASE(&poolJobMutex);
        poolJobsDone.wait(&poolJobMutex);
        VELKOR_TSAN_ACQUIRE(&poolJobMutex);
    }
}

QDateTime Storable::getLastModification() const
{
    ModifyLocker l(&ModifyMutex);
    return LastModification;
}

void Storable::setAttribute(QString Key, QVariant Value)
{
    ModifyLocker l(&ModifyMutex);
    AttributeMap.insert(Key, Value);
}

QVariant Storable::getAttribute(QString Key, QVariant DefaultValue) const
{
    ModifyLocker l(&ModifyMutex);
    return AttributeMap.value(Key, DefaultValue);
}

QMap<QString, QVariant> Storable::getAttributeMap() const
{
    ModifyLocker l(&ModifyMutex);
    return AttributeMap;
}

void Storable::lock()
{
    const bool trace = vkData().isDebugEnabled();
    const bool isTrackList = trace && entityName() == QLatin1String("Tracklist");
    if (ModifyMutex.tryLock()) {
        VELKOR_TSAN_ACQUIRE(&ModifyMutex);
        if (isTrackList)
            qCDebug(vkData).noquote() << "lock " + entityName() + " : " + displayName() + " successful";
        return;
    }
    if (isTrackList)
        qCDebug(vkData).noquote() << "lock " + entityName() + " : " + displayName() + " waiting";
    ModifyMutex.lock();
    VELKOR_TSAN_ACQUIRE(&ModifyMutex);
    if (trace)
        qCDebug(vkData).noquote() << "lock " + entityName() + " : " + displayName() + " successful";
}

void Storable::unlock()
{
    VELKOR_TSAN_RELEASE(&ModifyMutex);
    ModifyMutex.unlock();
}

QString Storable::getAbsoluteFileName() const
{
    return storagePath() + "/" + generateFileName() + "." + fileEnding();
}

bool Storable::isLoaded() const
{
    return loadMode == MetaDataOnly ? loadedMeta.load() : loadedAllData.load();
}

// ---- saving ----

bool Storable::saveToDisk()
{
    if (!useLazySave)
        return saveToDiskImmediate();

    ModifyLocker l(&ModifyMutex);
    if (!saveTimer) {
        saveTimer = new QTimer();
        saveTimer->setInterval(1000);
        saveTimer->setSingleShot(false);
        connect(saveTimer, &QTimer::timeout, this, &Storable::saveToDiskImmediate);
        connect(this, &Storable::startSaveTimer, saveTimer, QOverload<>::of(&QTimer::start));
        connect(this, &Storable::stopSaveTimer, saveTimer, &QTimer::stop);
    }
    emit startSaveTimer();
    return true;
}

bool Storable::saveToDiskImmediate()
{
    // Without a selected storage every folder of the data tree is relative: nothing is written
    // into the working folder.
    if (!hasStorage()) {
        qWarning().noquote() << " No storage folder, " + entityName() + " not saved: " + displayName();
        return false;
    }
    ModifyLocker l(&ModifyMutex);
    // Set before writing, so a record that stores the time stores this save's time.
    const QDateTime previousModification = LastModification;
    LastModification = Clock::instance()->now();
    if (useLazySave)
        emit stopSaveTimer();

    const QString fileName = getAbsoluteFileName();
    if (failedOwnLoad && QFile::exists(fileName)) {
        // The object holds whatever a damaged read left behind; never write that over the file.
        LastModification = previousModification;
        qWarning().noquote() << " Refusing to overwrite data file after a failed load: " + fileName;
        reportSaveFailure(fileName, SaveFailure::RefusedAfterFailedLoad);
        return false;
    }

    QDir().mkpath(storagePath()); // QML-facing assureDirectoryExists only acts below the base path
    SafeSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LastModification = previousModification;
        qWarning().noquote() << " Failed to open data file: " + fileName;
        reportSaveFailure(fileName, SaveFailure::OpenFailed);
        return false;
    }

    QDataStream stream(&file);
    StoredStream::prepare(stream);
    saveToStream(stream);
    // A broken stream (also a value past its stored limit) must not replace the previous file;
    // nor may a write that failed only when the buffered bytes went to the disk.
    bool written = stream.status() == QDataStream::Ok;
    if (written)
        written = file.commitChecked();
    else
        file.cancelWriting();
    if (!written) {
        LastModification = previousModification;
        qWarning().noquote() << " Error writing to data file: " + fileName;
        reportSaveFailure(fileName, SaveFailure::WriteFailed);
        return false;
    }
    reportedSaveFailures = 0;
    return true;
}

void Storable::reportSaveFailure(const QString& fileName, SaveFailure cause)
{
    const quint32 bit = 1u << quint32(cause);
    if (reportedSaveFailures & bit)
        return;
    reportedSaveFailures |= bit;
    SaveFailureHook hook;
    {
        AnnotatedLocker<QMutex> l(&s_hookMutex);
        hook = s_saveFailureHook;
    }
    if (hook)
        hook(this, fileName, cause);
}

// ---- loading ----

bool Storable::loadFileFromDisk(QString fileName, bool replaceOwnValues)
{
    if (isLoaded())
        return true;

    Storable* created = nullptr;
    bool result = false;
    {
        ModifyLocker l(&ModifyMutex);
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug().noquote() << " Failed to open data file: " + fileName;
            return false;
        }
        QDataStream stream(&file);
        StoredStream::prepare(stream);
        result = tryLoadFromStream(stream, replaceOwnValues, &created);
        file.close();
        if (!result)
            qDebug().noquote() << " Failed to load data file: " + fileName;
        stream.resetStatus();
        if (replaceOwnValues)
            failedOwnLoad = !result;
    }

    // A new object was marked by finishStreamLoad before it was announced; once announced it
    // belongs to the receivers (who may already have deleted it), so only this object is marked here.
    if (result && created == this)
        markLoaded(this);
    return result;
}

void Storable::markLoaded(Storable* target) const
{
    target->loadedMeta = true;
    if (loadMode == AllData)
        target->loadedAllData = true;
}

bool Storable::finishStreamLoad(QDataStream& stream, Storable* target, Storable** createdStorable)
{
    if (stream.status() != QDataStream::Ok) {
        if (target != this)
            delete target;
        return false;
    }
    markLoaded(target);
    checkIfMoveToMainThread(target);
    if (createdStorable)
        *createdStorable = target;
    return true;
}

bool Storable::loadSelfFromDisk()
{
    setLoadMode(AllData);
    return loadFileFromDisk(getAbsoluteFileName(), true);
}

bool Storable::loadManualFromDisk(QString fileName)
{
    const bool result = loadFileFromDisk(fileName, true);
    checkIfMoveToMainThread(this);
    return result;
}

bool Storable::loadManualFromDiskParallel(QString fileName)
{
    mainThread = QThread::currentThread();
    runOnPool([this, fileName]() { loadFileFromDisk(fileName, true); });
    return true;
}

void Storable::checkIfMoveToMainThread(Storable* loaded)
{
    QThread* target = mainThread.load();
    if (!loaded || !target || loaded->thread() == target)
        return;
    // Only the object's current thread may push it away; an object already living elsewhere
    // (for example this prototype, which stays in its caller's thread) is left alone.
    if (loaded->thread() == QThread::currentThread())
        loaded->moveToThread(target);
}

bool Storable::hasStorage() const
{
    const QString path = storagePath();
    return !path.isEmpty() && !QDir::isRelativePath(path);
}

void Storable::scanForFilesAndLoad()
{
    if (!hasStorage()) {
        qDebug().noquote() << " No storage folder, no scan for " + entityName();
        emit scanFinished();
        return;
    }
    qDebug().noquote() << " Scanning for " + entityName() + " in folder: " + storagePath();

    struct Entry
    {
        qint64 modified;
        QString name;
        QString path;
    };
    std::vector<Entry> entries;
    const QString ending = fileEnding();
    const QFileInfoList files = QDir(storagePath()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    entries.reserve(size_t(files.size()));
    QStringList names;
    for (const QFileInfo& info : files) {
        names.append(info.fileName());
        // Exactly this class's ending: backups such as "x.zdm.bak" are not records.
        if (info.suffix() == ending)
            entries.push_back({ info.lastModified().toMSecsSinceEpoch(), info.fileName(), info.absoluteFilePath() });
    }
    // Saves of these records that were killed half-way left their temporary files here.
    SafeSaveFile::removeLeftovers(storagePath(), ending, names);
    // Oldest first; files of equal time in descending order of name.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.modified != b.modified)
            return a.modified < b.modified;
        return a.name > b.name;
    });

    for (const Entry& entry : entries)
        loadFileFromDisk(entry.path, false);
    emit scanFinished();
}

void Storable::scanForFilesAndLoadParallel(bool deleteLater)
{
    mainThread = QThread::currentThread();
    if (deleteLater)
        connect(this, &Storable::scanFinished, this, &QObject::deleteLater);
    runOnPool([this]() { scanForFilesAndLoad(); });
}

void Storable::finishScanFor(QObject* receiver)
{
    waitForPoolJobs();
    if (receiver)
        QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

StorableScanInbox::StorableScanInbox(QObject* list)
    : QObject(list)
{
}

void StorableScanInbox::follow(Storable* prototype)
{
    scans.removeAll(nullptr);
    scans.append(prototype);
}

void StorableScanInbox::close()
{
    isClosing = true;
    const QList<QPointer<Storable>> followed = scans;
    scans.clear();
    for (const QPointer<Storable>& scan : followed) {
        if (!scan)
            continue;
        scan->finishScanFor(this);
        // Its scan has ended; its own queued deletion goes with it.
        delete scan.data();
    }
}

// ---- erasing ----

bool Storable::eraseFromDisk()
{
    qDebug().noquote() << "erasing " + entityName() + " from folder: " + storagePath();
    // Without a storage folder the file name is relative: nothing in the working folder goes.
    if (!hasStorage()) {
        qWarning().noquote() << " No storage folder, " + entityName() + " not erased: " + displayName();
        return false;
    }
    const QString fileName = getAbsoluteFileName();
    if (!QFile::remove(fileName)) {
        qDebug().noquote() << " Failed to erase " + entityName() + " file: " + fileName;
        return false;
    }
    {
        // Nothing left on disk to protect from a damaged in-memory state.
        ModifyLocker l(&ModifyMutex);
        failedOwnLoad = false;
    }
    return true;
}
