#include "BedSampleNumbering.h"

#include <limits>

namespace {
constexpr quint32 kLargest = std::numeric_limits<quint32>::max();

quint32 following(quint32 n)
{
    return n < kLargest ? n + 1 : n;
}
} // namespace

void BedSampleNumbering::setStart(qint64 start, quint16 samplesPerSecond)
{
    startMs = start;
    rate = samplesPerSecond;
}

void BedSampleNumbering::setLastWritten(quint32 number)
{
    lastWritten = number;
    written = true;
}

void BedSampleNumbering::clearLastWritten()
{
    lastWritten = 0;
    written = false;
}

quint32 BedSampleNumbering::update(qint64 nowMs)
{
    const qint64 elapsedMs = nowMs - startMs;
    // In two steps, so that years of milliseconds times the rate cannot overflow.
    qint64 n = elapsedMs > 0 ? elapsedMs / 1000 * rate + (elapsedMs % 1000) * rate / 1000 : 0;
    wallClockNumber = quint32(qMin<qint64>(n, kLargest));
    currentNumber = wallClockNumber;
    reference = wallClockNumber;
    if (written && wallClockNumber <= lastWritten) {
        currentNumber = following(lastWritten);
        // Set back: there is no wall-clock number to follow until it has caught up again.
        if (lastWritten - wallClockNumber > kMaxAhead)
            reference = currentNumber;
    }
    return currentNumber;
}

bool BedSampleNumbering::next(quint32* number)
{
    quint32 n = reference;
    if (written && lastWritten >= n) {
        if (lastWritten == kLargest || lastWritten + 1 - n > kMaxAhead) {
            ++refused;
            return false;
        }
        n = lastWritten + 1;
    }
    lastWritten = n;
    written = true;
    *number = n;
    return true;
}
