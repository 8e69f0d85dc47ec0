#pragma once

// What a simulated unit recorded that lies within a stored measurement: the unit numbers its
// samples from its start at the measurement's rate, and a sample past the stored stop is no part
// of the measurement (the unit takes the stop a little after it was given, and records on meanwhile).

#include "Controller/UploadController.h"
#include "Datalayer/Measurement.h"

#include <QDateTime>
#include <QMap>
#include <QVector>

#include <limits>

namespace RecordedWithin {

using Samples = QMap<quint32, QVector<qint64>>;

// The last sample number within a recording from `start` to `stop` at `rate` (all of them while
// it has no stop after its start).
inline quint32 lastSample(const QDateTime& start, const QDateTime& stop, qint64 rate)
{
    if (!start.isValid() || !stop.isValid() || stop <= start)
        return std::numeric_limits<quint32>::max();
    return UploadController::lastSampleAtStop(start.msecsTo(stop), rate);
}

inline Samples track(const Samples& recorded, quint32 last)
{
    Samples within;
    for (auto sample = recorded.cbegin(); sample != recorded.cend() && sample.key() <= last; ++sample)
        within.insert(sample.key(), sample.value());
    return within;
}

// `rate`: the rate the unit numbers its samples at, when not the measurement's own.
inline QMap<quint16, Samples> tracks(const QMap<quint16, Samples>& recorded, const Measurement& measurement,
                                     qint64 rate = 0)
{
    const quint32 last = lastSample(measurement.getStartTime(), measurement.getStopTime(),
                                    rate > 0 ? rate : measurement.getSamplingRate());
    QMap<quint16, Samples> within;
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        within.insert(it.key(), track(it.value(), last));
    return within;
}

} // namespace RecordedWithin
