#pragma once
// Keeps the memory of stored samples bounded: knows every chunk and every track that has had a
// chunk loaded and, every releaseInterval ms in its own thread "TrackChunkRegistry", unloads the
// samples of chunks nobody has used for unloadChunkTimeLimit ms while their track still holds
// at least kMinLoadedChunks loaded chunks, oldest part of the track first; chunks that stayed
// unloaded since an earlier pass give up their objects (Track::retireIdleChunks). In the
// football edition ("selectedApp" 2) nothing is ever released. The pass comes on top of what
// readers and writers give back themselves (Track::giveBackIdleChunks): a track never keeps
// more than Track::kMaxLoadedChunks idle chunks loaded once somebody loads or closes one.
//
// Tracks and chunks announce themselves through ChunkRegistryLink: queued registrations that
// run in the registry's thread, plus synchronous notes of which objects are alive. The
// registry holds weak handles only: a queued registration whose track or chunk is gone by the
// time it runs is dropped, and a pass works on a track only while it is marked busy, which
// trackRemoved (called by the track's destructor) waits for. The registry's lock guards its
// maps and is never held while another lock is taken, so a track being destroyed waits at
// most for the pass over that same track, never for the locks of another one.

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>

class QThread;
class QTimer;
class Track;
class TrackChunk;

class TrackChunkRegistry : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultReleaseIntervalMs = 10000;
    static constexpr quint32 kDefaultUnloadChunkTimeLimitMs = 500;
    // A track keeps at least kMinLoadedChunks - 1 chunks loaded.
    static constexpr int kMinLoadedChunks = 4;

    // The process-wide registry; created on first use and attached to ChunkRegistryLink.
    static TrackChunkRegistry* getInstance();

    // A registry of its own (tests); attach it with ChunkRegistryLink::setReceiver.
    explicit TrackChunkRegistry(QObject* parent = nullptr);
    ~TrackChunkRegistry() override;
    TrackChunkRegistry(const TrackChunkRegistry&) = delete;
    TrackChunkRegistry& operator=(const TrackChunkRegistry&) = delete;

    // Queued announcements take over what their sender wrote (see ChunkRegistryLink).
    bool event(QEvent* e) override;

    // Names the thread, starts init() from its started() signal and moves the registry there.
    // The caller starts the thread.
    void registerWorkerThread(QThread* workerThread, QString ThreadName);

    // Timing; the defaults are the production values. The interval applies at init() or at once
    // when the timer runs already.
    void setReleaseInterval(int ms);
    int getReleaseInterval() const { return releaseIntervalMs.load(); }
    void setUnloadChunkTimeLimit(quint32 ms) { unloadChunkTimeLimit.store(ms); }
    quint32 getUnloadChunkTimeLimit() const { return unloadChunkTimeLimit.load(); }
    // Milliseconds since the epoch when the last release pass began; 0 before the first.
    quint64 getLastRun() const { return lastRun.load(); }

    QStringList registeredChunkNames() const;
    QStringList loadedTrackNames() const;

    // ---- queued registrations (run in the registry's thread) ----
    Q_INVOKABLE void registerChunk(TrackChunk* chunk);
    Q_INVOKABLE void registerLoadedChunk(Track* Track, TrackChunk* chunk);
    Q_INVOKABLE void unregisterChunk(QString ChunkName);

    // ---- synchronous notes (the announcing thread; they take the registry's lock only) ----
    Q_INVOKABLE void noteChunkCreated(TrackChunk* chunk);
    Q_INVOKABLE void noteChunkDestroyed(TrackChunk* chunk);
    Q_INVOKABLE void noteTrackLoadedChunk(Track* track, QString trackName);
    // From the track's destructor before trackRemoved: forgets every handle of the track and
    // waits while a pass works on it.
    Q_INVOKABLE void noteTrackDestroyed(Track* track);

public slots:
    void init();
    // Takes the lock and releases it; unloads nothing (processors call it when they finish).
    void releaseAll();
    // The release pass.
    void checkLoadedChunks();
    // Called directly by a track's destructor before it takes any lock of its own.
    void trackRemoved(QString TrackName);
    // Asks every known chunk, in its own thread, whether it is loaded without being filed.
    void checkAllChunks();

private:
    void waitWhileBusyLocked(const QSet<Track*>& tracks);
    void releaseIdleChunks(Track* track, int* releasesCache);

    mutable QMutex mutex;
    QWaitCondition trackIdle;
    QMap<QString, TrackChunk*> chunks;
    QMap<QString, Track*> loadedTracks;
    // Weak handles: objects alive now (noted synchronously by their announcements).
    QSet<TrackChunk*> liveChunks;
    QHash<Track*, QString> liveTracks;
    // The track the running pass works on; trackRemoved waits while it is this track.
    Track* busyTrack = nullptr;

    QTimer* releaseTimer = nullptr;
    QTimer* checkTimer = nullptr;
    QThread* workerThread = nullptr;
    std::atomic<quint64> lastRun { 0 };
    std::atomic<int> releaseIntervalMs { kDefaultReleaseIntervalMs };
    std::atomic<quint32> unloadChunkTimeLimit { kDefaultUnloadChunkTimeLimitMs };
};
