#include "TrackChunkRegistry.h"

#include "Clock.h"
#include "Datalayer/Tracks/ChunkRegistryLink.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QEvent>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

TrackChunkRegistry* TrackChunkRegistry::getInstance()
{
    // Function-local static: safe against a concurrent first use, lives until the end.
    static TrackChunkRegistry* instance = [] {
        auto* r = new TrackChunkRegistry;
        ChunkRegistryLink::setReceiver(r);
        return r;
    }();
    return instance;
}

TrackChunkRegistry::TrackChunkRegistry(QObject* parent)
    : QObject(parent)
{
}

TrackChunkRegistry::~TrackChunkRegistry()
{
    if (ChunkRegistryLink::receiver() == this)
        ChunkRegistryLink::setReceiver(nullptr);
}

void TrackChunkRegistry::registerWorkerThread(QThread* thread, QString ThreadName)
{
    workerThread = thread;
    if (!thread)
        return;
    thread->setObjectName(ThreadName);
    connect(thread, &QThread::started, this, &TrackChunkRegistry::init);
    // The thread of an earlier application object has ended and gone, leaving this singleton
    // without one; only the calling thread may take such an object back before handing it on.
    if (!this->thread())
        moveToThread(QThread::currentThread());
    moveToThread(thread);
}

void TrackChunkRegistry::setReleaseInterval(int ms)
{
    releaseIntervalMs.store(ms);
    if (releaseTimer)
        QMetaObject::invokeMethod(releaseTimer, "start", Qt::QueuedConnection, Q_ARG(int, ms));
}

void TrackChunkRegistry::init()
{
    // Timers of an earlier worker thread are replaced.
    delete releaseTimer;
    delete checkTimer;
    releaseTimer = new QTimer(this);
    releaseTimer->setInterval(releaseIntervalMs.load());
    connect(releaseTimer, &QTimer::timeout, this, &TrackChunkRegistry::checkLoadedChunks);
    releaseTimer->start();
    checkTimer = new QTimer(this);
    lastRun.store(0);
}

QStringList TrackChunkRegistry::registeredChunkNames() const
{
    AnnotatedLocker<QMutex> l(&mutex);
    return chunks.keys();
}

QStringList TrackChunkRegistry::loadedTrackNames() const
{
    AnnotatedLocker<QMutex> l(&mutex);
    return loadedTracks.keys();
}

// ---- synchronous notes ----

bool TrackChunkRegistry::event(QEvent* e)
{
    if (e->type() == QEvent::MetaCall)
        ChunkRegistryLink::acceptHandOver();
    return QObject::event(e);
}

void TrackChunkRegistry::noteChunkCreated(TrackChunk* chunk)
{
    AnnotatedLocker<QMutex> l(&mutex);
    liveChunks.insert(chunk);
}

void TrackChunkRegistry::noteChunkDestroyed(TrackChunk* chunk)
{
    AnnotatedLocker<QMutex> l(&mutex);
    liveChunks.remove(chunk);
    // The map entry goes with the queued unregistration; until then it is a stale handle that
    // nothing dereferences (every use checks liveChunks first).
}

void TrackChunkRegistry::noteTrackLoadedChunk(Track* track, QString trackName)
{
    AnnotatedLocker<QMutex> l(&mutex);
    liveTracks.insert(track, trackName);
}

// ---- queued registrations ----

void TrackChunkRegistry::registerChunk(TrackChunk* chunk)
{
    if (!chunk) {
        qCDebug(vkChunk).noquote() << "BIG NOPE 2";
        return;
    }
    AnnotatedLocker<QMutex> l(&mutex);
    // A chunk destroyed before this call ran is not recorded. While the lock is held a live
    // chunk cannot finish its destructor (it notes its end under this lock).
    if (!liveChunks.contains(chunk))
        return;
    chunks.insert(chunk->generateFileName(), chunk);
}

void TrackChunkRegistry::unregisterChunk(QString ChunkName)
{
    AnnotatedLocker<QMutex> l(&mutex);
    // A chunk object made again for the same file may have taken the name meanwhile.
    const auto it = chunks.find(ChunkName);
    if (it != chunks.end() && !liveChunks.contains(it.value()))
        chunks.erase(it);
    qDebug().noquote() << " TrackChunk gets unregistered :" + ChunkName;
}

void TrackChunkRegistry::registerLoadedChunk(Track* track, TrackChunk* chunk)
{
    if (!track) {
        qCDebug(vkChunk).noquote() << " BIG NOPE";
        return;
    }
    AnnotatedLocker<QMutex> l(&mutex);
    const auto live = liveTracks.constFind(track);
    if (live == liveTracks.constEnd())
        return; // the track is gone already
    if (chunk && liveChunks.contains(chunk)) {
        qCDebug(vkChunk) << " TrackChunk gets registered " << chunk << ":" << chunk->generateFileName()
                         << " in track: " << chunk->getTrack();
    }
    loadedTracks.insert(live.value(), track);
}

void TrackChunkRegistry::noteTrackDestroyed(Track* track)
{
    AnnotatedLocker<QMutex> l(&mutex);
    liveTracks.remove(track);
    for (auto it = loadedTracks.begin(); it != loadedTracks.end();) {
        if (it.value() == track)
            it = loadedTracks.erase(it);
        else
            ++it;
    }
    waitWhileBusyLocked({ track });
}

void TrackChunkRegistry::trackRemoved(QString TrackName)
{
    AnnotatedLocker<QMutex> l(&mutex);
    if (!loadedTracks.contains(TrackName))
        return;
    qDebug().noquote() << " removing track from track ChunkRegistry.";
    const Track* removed = loadedTracks.value(TrackName);
    loadedTracks.remove(TrackName);
    waitWhileBusyLocked({ const_cast<Track*>(removed) });
}

void TrackChunkRegistry::waitWhileBusyLocked(const QSet<Track*>& tracks)
{
    // A pass that works on the track right now finishes with it before the track goes.
    while (busyTrack && tracks.contains(busyTrack))
        trackIdle.wait(&mutex);
}

void TrackChunkRegistry::releaseAll()
{
    AnnotatedLocker<QMutex> l(&mutex);
}

// ---- the release pass ----

void TrackChunkRegistry::checkLoadedChunks()
{
    lastRun.store(quint64(Clock::instance()->nowMs()));
    QMap<QString, Track*> tracks;
    {
        AnnotatedLocker<QMutex> l(&mutex);
        tracks = loadedTracks;
    }
    int releases = -1; // whether the edition releases chunks, read once a pass when needed
    for (auto it = tracks.cbegin(); it != tracks.cend(); ++it) {
        {
            AnnotatedLocker<QMutex> l(&mutex);
            // Removed (or replaced) since the copy: never touched again.
            if (loadedTracks.value(it.key()) != it.value() || !liveTracks.contains(it.value()))
                continue;
            busyTrack = it.value();
        }
        releaseIdleChunks(it.value(), &releases);
        AnnotatedLocker<QMutex> l(&mutex);
        busyTrack = nullptr;
        trackIdle.wakeAll();
    }
}

void TrackChunkRegistry::releaseIdleChunks(Track* track, int* releases)
{
    if (track->getChunkReleaseLockCount() != 0) {
        qDebug() << " Track " << track << " is locked for chunk releases.";
        return;
    }
    // The chunk-list lock for the whole walk: the track's chunks cannot be destroyed while they
    // are looked at, and the track's own decisions (open chunk, pins) stay consistent.
    ChunkListLocker locker(track, "void TrackChunkRegistry::checkLoadedChunks()");
    const quint64 limit = unloadChunkTimeLimit.load();
    if (*releases < 0)
        *releases = ChunkRegistryLink::releasesChunks() ? 1 : 0;
    // Chunks that stayed unloaded since an earlier pass give up their objects: a long
    // measurement keeps an index entry per old chunk, not an object and its entries here. (What
    // this pass releases is retired by the next one, so that nobody who saw it loaded a moment
    // ago finds it gone.)
    if (*releases)
        track->retireIdleChunks(limit);
    const QMultiMap<unsigned int, TrackChunk*> loaded = track->getLoadedTrackChunks();
    for (TrackChunk* chunk : loaded) {
        if (chunk->getUsageCount() > 0 || chunk->getIsCurrentChunk())
            continue;
        const quint64 idle = chunk->countMsSecondsUnneeded();
        const int loadedNow = track->getLoadedTrackChunks().size();
        if (loadedNow < kMinLoadedChunks || idle < limit)
            continue;
        if (*releases)
            track->releaseChunk(chunk);
    }
}

void TrackChunkRegistry::checkAllChunks()
{
    AnnotatedLocker<QMutex> l(&mutex);
    // Each chunk answers in its own thread; posting to a live chunk is safe, and a chunk that
    // is destroyed meanwhile takes its pending calls with it.
    for (TrackChunk* chunk : qAsConst(chunks)) {
        if (liveChunks.contains(chunk))
            QMetaObject::invokeMethod(chunk, "stillAlive", Qt::QueuedConnection);
    }
}
