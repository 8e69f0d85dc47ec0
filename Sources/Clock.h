#pragma once
// Time source of the program. Production uses the system clock; tests install a fake
// (tests/support/FakeClock.h) to drive time-of-day rules, time-outs and time stamps.

#include <QDateTime>

class Clock
{
public:
    virtual ~Clock() = default;

    // Milliseconds since the epoch.
    virtual qint64 nowMs() const;
    // Current local date and time.
    virtual QDateTime now() const;
    // Local hour 0..23.
    virtual int localHour() const { return now().time().hour(); }

    // The clock in use (the system clock unless a test installed another).
    static Clock* instance();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void setInstance(Clock* clock);
};
