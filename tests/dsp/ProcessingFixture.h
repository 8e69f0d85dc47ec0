#pragma once
// Fixtures of the processing tests: a stored measurement in a temporary session whose unit tracks
// are filled from tables, and the checks that every chunk a processing step touched was released.

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "tracks/TrackFixtures.h"

#include <QList>
#include <QPair>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace ProcessingFixture {

// A scalar track of the unit filled with (sample number, value) pairs, saved and released.
// capacity > 0 gives chunks of that many samples.
inline Track* addScalarTrack(Measurement& m, quint64 serial, Track::TrackIDs id,
                             const QList<QPair<quint32, double>>& samples, quint32 capacity = 0)
{
    m.addDeviceToMeasurement(serial);
    Track* track = m.AddTrackFromID(serial, id, 0);
    if (capacity > 0)
        track->setMaxNumberOfSamplesPerChunk(capacity);
    for (const auto& s : samples)
        track->addScalarSample(s.first, s.second);
    track->saveAndReleaseData();
    return track;
}

// A scalar track with the value f(n) at every sample number first..last.
inline Track* addScalarRange(Measurement& m, quint64 serial, Track::TrackIDs id, quint32 first, quint32 last,
                             const std::function<double(quint32)>& f, quint32 capacity = 0)
{
    QList<QPair<quint32, double>> samples;
    for (quint32 n = first; n <= last; ++n)
        samples.append({ n, f(n) });
    return addScalarTrack(m, serial, id, samples, capacity);
}

inline QList<QPair<quint32, double>> samplesOf(Track* track)
{
    QList<QPair<quint32, double>> out;
    if (!track)
        return out;
    const auto pairs = track->getScalarSamplePairs(0, 0xFFFFFFFFu);
    for (int i = 0; i < pairs.first.size(); ++i)
        out.append({ pairs.first.at(i), pairs.second.at(i) });
    return out;
}

// The pins left on the track's chunks (the open chunk of a track being written counts one).
inline quint32 pinsLeft(Track* track)
{
    quint32 pins = 0;
    if (!track)
        return pins;
    for (TrackChunk* chunk : track->getTrackChunks())
        pins += chunk->getUsageCount();
    return pins;
}

// Every track of every unit list of the measurement is free of pins.
inline void verifyNothingPinned(Measurement& m)
{
    for (const auto& entry : m.getTrackLists()) {
        for (Track* track : entry.second->getAllTracks()) {
            const quint32 pins = pinsLeft(track);
            if (pins != 0)
                QFAIL(qPrintable(QStringLiteral("track %1 of unit %2 keeps %3 pins")
                                     .arg(track->getTrackId(), 0, 16)
                                     .arg(entry.first, 0, 16)
                                     .arg(pins)));
        }
    }
}

// A fresh measurement (sampling rate 100) in a session of its own for the current test. Its stored
// data is loaded before the test writes tracks, so that the processors' own load finds nothing
// left to replace.
inline std::unique_ptr<Measurement> freshMeasurement(quint64 id)
{
    TrackFixtures::freshSessionForCurrentTest();
    std::unique_ptr<Measurement> m(new Measurement(nullptr, id));
    m->setSamplingRate(100);
    m->loadMeasurementDataFromDisk();
    return m;
}

// Checks that no track stays pinned, then unloads and drops the measurement.
inline void finishMeasurement(std::unique_ptr<Measurement>& m, TrackFixtures::TrackThread& trackThread)
{
    verifyNothingPinned(*m);
    m->unloadAllData();
    trackThread.settle();
    m.reset();
}

// ---- arrays of the numeric routines ----

using Array = EmxArrayPtr;

// A 1 x n array of the values.
inline Array rowArray(const std::vector<double>& v)
{
    emxArray_real_T* a = nullptr;
    emxInit_real_T(&a, 2);
    a->size[0] = 1;
    a->size[1] = int(v.size());
    emxEnsureCapacity_real_T(a, 0);
    for (size_t i = 0; i < v.size(); ++i)
        a->data[i] = v[i];
    return Array(a);
}

// An empty array for a routine's output.
inline Array emptyArray(int dimensions = 2)
{
    emxArray_real_T* a = nullptr;
    emxInit_real_T(&a, dimensions);
    return Array(a);
}

} // namespace ProcessingFixture
