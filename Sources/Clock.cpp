/*
 * Reads the time from the system and hands out an installed replacement clock through one atomic
 * pointer, with a static clock as fallback.
 */
#include "Clock.h"

#include <atomic>

namespace {
Clock s_systemClock;
std::atomic<Clock*> s_current { nullptr };
}

qint64 Clock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

Clock* Clock::instance()
{
    Clock* c = s_current.load(std::memory_order_acquire);
    return c ? c : &s_systemClock;
}

void Clock::setInstance(Clock* clock)
{
    s_current.store(clock, std::memory_order_release);
}
