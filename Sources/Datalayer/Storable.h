#pragma once
// Base of every object kept as one file on local storage: a 64-bit id, a free attribute map, a
// recursive modify lock, a load mode with "loaded" flags, saving through QSaveFile (the old
// file stays until the new one is complete), loading of one file or a whole folder through a
// prototype object, and erasing.
//
// A subclass says where its file lives (storagePath), how it is named (generateFileName,
// fileEnding) and how its record is written to and read from a stream (saveToStream,
// tryLoadFromStream). Records follow the versioned convention of StoredStream.
//
// The prototype protocol of tryLoadFromStream(stream, replaceOwnValues, created):
//   1. the target is this object when replaceOwnValues is true, otherwise a new object of the
//      same class without parent;
//   2. the target takes this object's load mode;
//   3. the class's reader fills the target (version first, then the gated fields);
//   4. finishStreamLoad(stream, target, created) checks the stream: on failure a new target is
//      deleted and the result is false; on success the target is marked loaded and moved to
//      mainThread (a new target is never touched by the base after it is announced);
//   5. on success the class emits its announcement signal with the target and returns true.
// Readers should fill a target only on success (read into locals first); a failed read into
// this object blocks saving it over its file until a load succeeds or the file is erased.

#include <QDataStream>
#include <QDateTime>
#include <QJsonObject>
#include <QPair>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QWaitCondition>

#include "TsanAnnotations.h"

#include <atomic>
#include <functional>

class QThread;
class QTimer;

// Holds a stored object's modify lock for its lifetime.
using ModifyLocker = AnnotatedLocker<QRecursiveMutex>;

class Storable : public QObject
{
    Q_OBJECT
public:
    enum LoadModes { MetaDataOnly = 0, AllData = 1 };
    Q_ENUM(LoadModes)

    // Why a save failed, as handed to the save-failure hook.
    enum class SaveFailure {
        OpenFailed = 0,            // the file (or its folder) could not be opened for writing
        WriteFailed = 1,           // the stream failed while writing, or the commit failed
        RefusedAfterFailedLoad = 2 // the object's own file failed to load; it is not overwritten
    };
    Q_ENUM(SaveFailure)

    // Receiver of failed saves (the notification hub installs one). Called in the saving thread
    // with the object's modify lock held, at most once per object and cause until a save of that
    // object succeeds again; the receiver should only queue a message, and must not keep the
    // object pointer beyond the call. Failures are always logged at warning level.
    using SaveFailureHook = std::function<void(Storable* object, const QString& fileName, SaveFailure cause)>;
    static void setSaveFailureHook(SaveFailureHook hook);

    explicit Storable(QObject* parent = nullptr);
    ~Storable() override;

    quint64 getId() const { return StorableId; }
    QDateTime getLastModification() const;
    void setLoadMode(LoadModes mode) { loadMode = mode; }
    LoadModes getLoadMode() const { return loadMode; }

    // Inserts or replaces an attribute; emits nothing and saves nothing.
    Q_INVOKABLE void setAttribute(QString Key, QVariant Value);
    Q_INVOKABLE QVariant getAttribute(QString Key, QVariant DefaultValue = QVariant()) const;
    QMap<QString, QVariant> getAttributeMap() const;

    // The recursive modify lock: every lock() needs one unlock().
    void lock();
    void unlock();

    // Loads `fileName` into this object, then moves it to mainThread when one is recorded.
    bool loadManualFromDisk(QString fileName);
    // Records the calling thread and loads `fileName` into this object on the global thread
    // pool; returns true at once, the outcome comes through the class's announcement signal.
    bool loadManualFromDiskParallel(QString fileName);
    // Loads every file of storagePath() with exactly this class's ending, oldest first (ties by
    // name, descending), as new objects announced by this prototype; then emits scanFinished().
    void scanForFilesAndLoad();
    // The same on the global thread pool; loaded objects are moved to the calling thread before
    // they are announced. With deleteLater the prototype deletes itself after scanFinished().
    void scanForFilesAndLoadParallel(bool deleteLater);
    // Waits for this prototype's scan on the thread pool and delivers what it announced to
    // `receiver` and still waits in the receiver's queue: a receiver going away takes those
    // records along (and frees them) instead of leaving them to nobody.
    void finishScanFor(QObject* receiver);
    // Moves `loaded` to mainThread when one is recorded.
    void checkIfMoveToMainThread(Storable* loaded);
    // False while no storage folder is selected (the storage path is then empty or relative):
    // such an object is neither saved, erased nor scanned for.
    bool hasStorage() const;

    // ---- what every stored class gives or may replace ----
    virtual bool loadSelfFromDisk();
    virtual QString displayName() const = 0;
    virtual bool isLoaded() const;
    virtual QString generateFileName() const = 0;
    virtual quint8 getStorableState() const { return 0; }
    virtual QString storagePath() const = 0;
    virtual QString entityName() const = 0;
    virtual QString fileEnding() const = 0;
    virtual QString StorageShortName() const { return QString(); }
    virtual bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) = 0;
    virtual void saveToStream(QDataStream& stream) = 0;
    virtual bool loadFileFromDisk(QString fileName, bool replaceOwnValues);

    // ---- cloud staging (classes with a storage short name) ----
    // The cloud summary: "Id" (hex), "LocalChangeTime" (seconds since the epoch of the last
    // save), "Label" and "State", all strings.
    virtual QJsonObject generateJSON() const;
    // (summary, archive) in the outgoing and in the incoming folder: <folder><short name><id>.json/.zip.
    QPair<QString, QString> getOutSyncFileNames() const;
    QPair<QString, QString> getInSyncFileNames() const;
    // Writes the archive (the object's folder below a folder named like its file, and its file at
    // the top level) and the summary into the outgoing folder, under the modify lock. True only
    // when both were written; on failure no archive is left.
    bool stageForCloudSync();

public slots:
    virtual bool saveToDisk();
    virtual bool eraseFromDisk();
    bool saveToDiskImmediate();
    QString getAbsoluteFileName() const;

signals:
    void persistentChanged(Storable* storable);
    void volatileChanged(Storable* storable);
    void scanFinished();
    void startSaveTimer();
    void stopSaveTimer();

protected:
    // Common tail of the prototype protocol (step 4 above): on a good stream marks the target
    // loaded in this object's load mode, moves it to mainThread and sets *createdStorable; the
    // caller then announces it. On a bad stream deletes a new target and returns false.
    bool finishStreamLoad(QDataStream& stream, Storable* target, Storable** createdStorable);
    // Runs `job` on the global thread pool. The object is not destroyed while one of its jobs
    // runs: the destructor waits for them (a subclass whose jobs use its own members calls
    // waitForPoolJobs() first thing in its destructor).
    void runOnPool(std::function<void()> job);
    // Waits until every pool job of this object has ended; returns at once inside one of them.
    void waitForPoolJobs();

    QMap<QString, QVariant> AttributeMap;
    std::atomic<LoadModes> loadMode { AllData };
    QRecursiveMutex ModifyMutex;
    std::atomic<bool> loadedMeta { false };
    std::atomic<bool> loadedAllData { false };
    QDateTime LastModification;
    std::atomic<QThread*> mainThread { nullptr };
    quint64 StorableId = 0;
    bool useLazySave = false;
    QTimer* saveTimer = nullptr;

private:
    void markLoaded(Storable* target) const;
    void reportSaveFailure(const QString& fileName, SaveFailure cause);

    // Set when a read of this object's own values failed; guarded by ModifyMutex.
    bool failedOwnLoad = false;
    // Causes already handed to the hook since the last good save; guarded by ModifyMutex.
    quint32 reportedSaveFailures = 0;

    QMutex poolJobMutex;
    QWaitCondition poolJobsDone;
    int poolJobs = 0;
};
