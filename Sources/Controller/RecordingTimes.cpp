#include "RecordingTimes.h"

#include "Datalayer/Measurement.h"

bool RecordingTimes::startTaken(Measurement* measurement, const QDateTime& moment, bool timed)
{
    if (!measurement || !moment.isValid())
        return false;
    const QDateTime start = measurement->getStartTime();
    const QDateTime stop = measurement->getStopTime();
    // A start equal to its stop is a recording started at once that has not ended (a measurement
    // that holds neither time yet is one too).
    const bool open = stop <= start;
    QDateTime taken = timed && start.isValid() ? qMax(start, moment) : moment;
    if (!open)
        taken = qMin(taken, stop);
    if (taken == start && (!open || stop == start))
        return false;
    measurement->setStartTime(taken);
    if (open)
        measurement->setStopTime(taken);
    measurement->saveToDisk();
    return true;
}

bool RecordingTimes::stopTaken(Measurement* measurement, const QDateTime& moment)
{
    if (!measurement || !moment.isValid())
        return false;
    const QDateTime start = measurement->getStartTime();
    if (!start.isValid() || moment < start || measurement->getStopTime() >= moment)
        return false;
    measurement->setStopTime(moment);
    measurement->saveToDisk();
    return true;
}
