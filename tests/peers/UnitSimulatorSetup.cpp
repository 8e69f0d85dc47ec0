// What the unit simulator adds for set-ups: a chosen command refused with a chosen code, and an
// arrival number over all simulated units, so that a test can tell which unit was told what
// first.

#include "UnitSimulator.h"

#include <atomic>

std::optional<qint8> UnitSimulator::commandRefusal(const QByteArray& tag) const
{
    const auto it = m_faults.refuseCommands.constFind(tag);
    if (it == m_faults.refuseCommands.constEnd())
        return std::nullopt;
    return it.value();
}

quint64 UnitSimulator::nextSequence()
{
    static std::atomic<quint64> counter { 0 };
    return ++counter;
}
