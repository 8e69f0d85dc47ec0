/*
 * Hands out one mutex per measurement id, shared by the lock objects alive for that id. The
 * constructor registers as a user and only then locks; the destructor unlocks before it
 * deregisters, and the last user deletes the mutex. The registry mutex guards both maps but is not
 * held while waiting for a measurement.
 */
#include "DSP/MeasurementProcessingLock.h"

#include <QHash>
#include <QMutex>

namespace {

// One recursive mutex per measurement id while anybody holds or waits for it; the last one to
// leave removes it.
struct Entry
{
    QMutex mutex { QMutex::Recursive };
    int users = 0;
};

QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QMutex*, quint64>& idsByMutex()
{
    static QHash<QMutex*, quint64> ids;
    return ids;
}

QHash<quint64, Entry*>& entries()
{
    static QHash<quint64, Entry*> map;
    return map;
}

QMutex* acquire(quint64 measurementId)
{
    QMutexLocker locker(&registryMutex());
    Entry*& entry = entries()[measurementId];
    if (!entry) {
        entry = new Entry;
        idsByMutex().insert(&entry->mutex, measurementId);
    }
    // Counted before the caller locks, so that a waiting thread keeps the entry alive: with one
    // holder and one waiter the count is 2, and the holder's release leaves 1.
    ++entry->users;
    return &entry->mutex;
}

void release(QMutex* mutex)
{
    QMutexLocker locker(&registryMutex());
    const quint64 id = idsByMutex().value(mutex);
    Entry* entry = entries().value(id);
    if (!entry || --entry->users > 0)
        return;
    entries().remove(id);
    idsByMutex().remove(mutex);
    delete entry;
}

} // namespace

MeasurementProcessingLock::MeasurementProcessingLock(quint64 measurementId, Mode mode)
    : m_mutex(acquire(measurementId))
{
    if (mode == TryOnly) {
        m_locked = m_mutex->tryLock();
    } else {
        m_mutex->lock();
        m_locked = true;
    }
}

MeasurementProcessingLock::~MeasurementProcessingLock()
{
    if (m_locked)
        m_mutex->unlock();
    release(m_mutex);
}
