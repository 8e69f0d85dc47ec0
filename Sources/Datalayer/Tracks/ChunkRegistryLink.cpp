/*
 * Looks up the current receiver for each announcement and calls its slots by name, so chunks and
 * tracks need no link to its class. A synchronous note goes first, then the actual work, queued
 * except for a track's removal. With no receiver set, or once it is destroyed, announcements do
 * nothing.
 */
#include "ChunkRegistryLink.h"

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Helper.h"
#include "TsanAnnotations.h"

#include <QMetaObject>
#include <QPointer>
#include <QReadWriteLock>

namespace {

QReadWriteLock s_lock;
QPointer<QObject> s_receiver;
// Stands for the hand-over of queued announcements (see acceptHandOver).
char s_handOver;

// The football edition keeps every chunk loaded.
constexpr quint32 kEditionKeepingChunks = 2;

QObject* current()
{
    // The lock covers only the pointer read and is released before any slot runs, so a directly
    // called slot may itself call setReceiver without deadlock.
    QReadLocker locker(&s_lock);
    return s_receiver.data();
}

void registerTypes()
{
    static const bool done = [] {
        qRegisterMetaType<TrackChunk*>("TrackChunk*");
        qRegisterMetaType<Track*>("Track*");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

namespace ChunkRegistryLink {

void setReceiver(QObject* registry)
{
    // Queued calls copy their arguments by registered type name, so the types must be known before
    // a receiver can be found.
    registerTypes();
    QWriteLocker locker(&s_lock);
    s_receiver = registry;
}

QObject* receiver()
{
    return current();
}

void registerChunk(TrackChunk* chunk)
{
    if (QObject* r = current()) {
        QMetaObject::invokeMethod(r, "noteChunkCreated", Qt::DirectConnection, Q_ARG(TrackChunk*, chunk));
        // Must precede the queued call, since the receiver's thread may handle it at once.
        VELKOR_TSAN_RELEASE(&s_handOver);
        QMetaObject::invokeMethod(r, "registerChunk", Qt::QueuedConnection, Q_ARG(TrackChunk*, chunk));
    }
}

void unregisterChunk(TrackChunk* chunk, const QString& chunkName)
{
    if (QObject* r = current()) {
        QMetaObject::invokeMethod(r, "noteChunkDestroyed", Qt::DirectConnection, Q_ARG(TrackChunk*, chunk));
        VELKOR_TSAN_RELEASE(&s_handOver);
        QMetaObject::invokeMethod(r, "unregisterChunk", Qt::QueuedConnection, Q_ARG(QString, chunkName));
    }
}

void registerLoadedChunk(Track* track, TrackChunk* chunk)
{
    if (QObject* r = current()) {
        // The file name is built here in the caller's thread; a null track gives an empty one.
        QMetaObject::invokeMethod(r, "noteTrackLoadedChunk", Qt::DirectConnection, Q_ARG(Track*, track),
                                  Q_ARG(QString, track ? track->generateFileName() : QString()));
        VELKOR_TSAN_RELEASE(&s_handOver);
        QMetaObject::invokeMethod(r, "registerLoadedChunk", Qt::QueuedConnection, Q_ARG(Track*, track),
                                  Q_ARG(TrackChunk*, chunk));
    }
}

bool releasesChunks()
{
    // Only the low byte counts: 0x102 gives 2 and keeps chunks, while a non-numeric setting
    // converts to 0 and releases them.
    return (Helper::getInstance()->getSetting(QStringLiteral("selectedApp")).toUInt() & 0xFF) != kEditionKeepingChunks;
}

void acceptHandOver()
{
    VELKOR_TSAN_ACQUIRE(&s_handOver);
}

void trackRemoved(Track* track, const QString& trackName)
{
    if (QObject* r = current()) {
        QMetaObject::invokeMethod(r, "noteTrackDestroyed", Qt::DirectConnection, Q_ARG(Track*, track));
        QMetaObject::invokeMethod(r, "trackRemoved", Qt::DirectConnection, Q_ARG(QString, trackName));
    }
}

} // namespace ChunkRegistryLink
