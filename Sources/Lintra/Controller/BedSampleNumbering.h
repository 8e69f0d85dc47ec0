#pragma once
// Sample numbers of the long-running bed measurement. They follow the wall clock: the number of
// a moment is rate x (now - measurement start in ms) / 1000, and never at or below the last
// number written, so a clock set back does not make numbers fall back.
//
// The wall-clock number is refreshed every 50 ms and as each cycle arrives; a board's poll cycle is not locked to
// that tick: two cycles may fall into one tick. A processed cycle therefore takes
// max(wall-clock number, last written + 1), so neither overwrites the other, but never more than
// kMaxAhead ahead of the wall-clock number: a board clock faster than the host would otherwise
// push the numbers away from the wall clock. A cycle that would be further ahead is refused and
// counted. Only after the clock was set back (the last written number lies more than kMaxAhead
// ahead of the wall clock) do the numbers go on from the last written one.

#include <QtGlobal>

class BedSampleNumbering
{
public:
    static constexpr quint32 kMaxAhead = 2;

    void setStart(qint64 startMs, quint16 samplesPerSecond);
    // The last number stored by an earlier run (none: nothing stored yet).
    void setLastWritten(quint32 number);
    void clearLastWritten();

    // Recomputes the wall-clock number for nowMs (0 before the start). Returns the current
    // sample number: the wall-clock number, or last written + 1 when that is not greater.
    quint32 update(qint64 nowMs);
    quint32 current() const { return currentNumber; }
    quint32 wallClock() const { return wallClockNumber; }

    // The number of the next processed cycle, taken as written; false (and counted) when the
    // cycle would lie more than kMaxAhead ahead of the wall-clock number.
    bool next(quint32* number);
    quint64 refusedCycles() const { return refused; }

    bool hasWritten() const { return written; }
    quint32 lastWrittenNumber() const { return lastWritten; }

private:
    qint64 startMs = 0;
    quint16 rate = 20;
    quint32 wallClockNumber = 0;
    quint32 currentNumber = 0;
    // What next() counts ahead from: the wall-clock number, or last written + 1 after the clock
    // was set back.
    quint32 reference = 0;
    quint32 lastWritten = 0;
    bool written = false;
    quint64 refused = 0;
};
