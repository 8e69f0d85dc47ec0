#pragma once
// The stored times of a recording follow its samples: a measurement starts when its first unit
// took the record switch (or its timed start), not when the start was asked for, and its stop
// covers every sample a unit recorded up to the moment it took the stop. Every sample's time is
// counted from the stored start. Times are read from the program's clock (Clock).

#include <QDateTime>

class Measurement;

class RecordingTimes
{
public:
    // A unit took the start of the measurement at `moment`. A start at once makes `moment` the
    // stored start; a timed start (`timed`) keeps its planned start unless the unit took it only
    // after that, when it began at once. A recording that is still open (its stop not after its
    // start) keeps its stop equal to its start; a closed one keeps its stop, and no start moves
    // past it. The measurement is saved when a time changed; returns whether one did.
    static bool startTaken(Measurement* measurement, const QDateTime& moment, bool timed);
    // A unit took the stop of the measurement at `moment`: the stored stop becomes that moment,
    // unless it is later already or the measurement never started. Saved when it changed;
    // returns whether it did.
    static bool stopTaken(Measurement* measurement, const QDateTime& moment);
};
