#pragma once
// The processing lock of one measurement. Every run of the common, orientation, running, bike and
// football processors holds it from its start to its end, so that a run that makes a result track
// fresh never replaces a track that another run on the same measurement still reads or writes.
// The lock is re-entrant within its thread: a processor that runs other processors inline (the
// orientation processor runs two common ones) takes it again without waiting for itself.

#include <QtGlobal>

class QMutex;

class MeasurementProcessingLock
{
public:
    enum Mode {
        Wait,   // waits until the lock is free
        TryOnly // takes it only when free (live passes in the GUI thread never wait)
    };

    MeasurementProcessingLock(quint64 measurementId, Mode mode = Wait);
    ~MeasurementProcessingLock();
    MeasurementProcessingLock(const MeasurementProcessingLock&) = delete;
    MeasurementProcessingLock& operator=(const MeasurementProcessingLock&) = delete;

    bool isLocked() const { return m_locked; }

private:
    QMutex* m_mutex = nullptr;
    bool m_locked = false;
};
