/*
 * Time stands still here until a test moves it: nowMs() and now() return the stored instant, and
 * the setters replace it. One mutex guards that instant, so code on another thread sees either the
 * old or the new value.
 */
#pragma once
// A settable clock for tests. Installs itself on construction and restores the system
// clock on destruction.

#include "Clock.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>

namespace VelkorTest {

class FakeClock : public Clock
{
public:
    explicit FakeClock(const QDateTime& start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : m_now(start)
    {
        Clock::setInstance(this);
    }
    ~FakeClock() override { Clock::setInstance(nullptr); }

    qint64 nowMs() const override
    {
        QMutexLocker l(&m_mutex);
        return m_now.toMSecsSinceEpoch();
    }
    QDateTime now() const override
    {
        QMutexLocker l(&m_mutex);
        return m_now;
    }

    void set(const QDateTime& t)
    {
        QMutexLocker l(&m_mutex);
        m_now = t;
    }
    void setTime(int hour, int minute = 0)
    {
        QMutexLocker l(&m_mutex);
        // Only the time of day changes: setTime(1) at 23:00 goes back 22 hours on the same date.
        m_now.setTime(QTime(hour, minute));
    }
    void advanceMs(qint64 ms)
    {
        QMutexLocker l(&m_mutex);
        m_now = m_now.addMSecs(ms);
    }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
};

} // namespace VelkorTest
