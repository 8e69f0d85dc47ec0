#include "DSP/MeasurementProcessingLock.h"

#include <QHash>
#include <QMutex>

namespace {

// One recursive mutex per measurement id, kept for the whole run of the program (a handful of
// measurements are processed in a session; a mutex that is never freed cannot be freed while a
// run still holds it).
QMutex* mutexFor(quint64 measurementId)
{
    static QMutex registryMutex;
    static QHash<quint64, QMutex*> mutexes;
    QMutexLocker locker(&registryMutex);
    QMutex*& mutex = mutexes[measurementId];
    if (!mutex)
        mutex = new QMutex(QMutex::Recursive);
    return mutex;
}

} // namespace

MeasurementProcessingLock::MeasurementProcessingLock(quint64 measurementId, Mode mode)
    : m_mutex(mutexFor(measurementId))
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
}
