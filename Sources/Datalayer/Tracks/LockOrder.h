#pragma once
// The one lock order of the data layer: the chunk registry's lock, then a track's chunk-list
// lock, then a chunk's sample lock, then a stored object's modify lock. A thread may take a
// lock it already holds again (all four are recursive) and may take a lock of a later level,
// never one of an earlier level. Sample locks of two chunks are held together only under their
// track's chunk-list lock (a load gives back idle chunks of its track while it holds the chunk
// it loads, Track::giveBackIdleChunks), so no two threads wait for each other's sample locks.
// Debug builds check every ordered lock against the locks the thread holds and log a violation
// on "vk.Lock"; release builds only count the holders when checking was switched on (tests do).
//
// Saves copy what they write under these locks and write the copy under the stored object's
// modify lock alone: a track's record and its open chunk are not written under the chunk-list
// lock (the open chunk stays pinned meanwhile, and whoever deletes chunk objects waits for such
// a save with the chunk-list lock held), and a chunk's file not under its sample lock. Old
// chunks that give up their objects (Track::retireIdleChunks) do so under the chunk-list lock
// and are deleted after it, in their own thread; the registry's lock is never held meanwhile.

#include <QMutex>
#include <QtGlobal>

#include "TsanAnnotations.h"

namespace LockOrder {

enum Level : quint8 { Registry = 0, ChunkList = 1, ChunkSamples = 2, Modify = 3 };

bool checking();
void setChecking(bool on);
// Number of violations seen since the start of the process.
quint64 violations();

// Bookkeeping around a lock of the given level; the caller locks after willLock and unlocks
// before didUnlock.
void willLock(const void* mutex, Level level, const char* where);
void didUnlock(const void* mutex);

} // namespace LockOrder

// Holds a mutex at a level of the lock order for the lifetime of the object.
class OrderedLocker
{
public:
    OrderedLocker(QMutex* mutex, LockOrder::Level level, const char* where)
        : m_mutex(mutex)
    {
        LockOrder::willLock(m_mutex, level, where);
        m_mutex->lock();
        VELKOR_TSAN_ACQUIRE(m_mutex);
    }
    ~OrderedLocker() { unlock(); }
    void unlock()
    {
        if (!m_mutex)
            return;
        VELKOR_TSAN_RELEASE(m_mutex);
        m_mutex->unlock();
        LockOrder::didUnlock(m_mutex);
        m_mutex = nullptr;
    }
    OrderedLocker(const OrderedLocker&) = delete;
    OrderedLocker& operator=(const OrderedLocker&) = delete;

private:
    QMutex* m_mutex;
};

// Holds a mutex outside the order check (an object nobody else knows yet, or a short read of
// a few fields that calls nothing).
using PlainLocker = AnnotatedLocker<QMutex>;
