// The traffic-light state drawn as step lines: one 0/1 track per state (green, orange, red, bed
// empty, system error) and the K77_STATE track with the state's number (0 to 4) as level. A
// change writes the edge pair (n - 1, old level) and (n, new level) and saves the track at once,
// so an edge is on storage within the second. While a state lasts its track holds one right-hand
// point at the current sample that moves forward every second; it is stored by the regular save
// (a program killed meanwhile loses at most that much of the line, which the next start closes).
// The tracks keep their small open chunk (see kStateChunkSamples) instead of rewriting and
// re-reading it every second.

#include "HospitalController.h"

#include "Datalayer/Tracks/TrackChunk.h"
#include "Lintra/Dsp/AlgoV2Library.h"

#include <QDebug>

#include <algorithm>

namespace {

// Value and number of the track's latest sample at or before n; (0, 0) when there is none.
struct Point
{
    double value = 0.0;
    quint32 number = 0;
    bool found = false;
};

Point latestAtOrBefore(Track* track, quint32 n)
{
    Point p;
    bool exact = false;
    bool nearest = false;
    quint32 at = 0;
    const double v = track->getScalarSample(n, &exact, &nearest, 0xFFFFFFFFu, Track::Left, &at);
    if (exact || nearest) {
        p.value = v;
        p.number = exact ? n : at;
        p.found = true;
    }
    return p;
}

// Samples closer than this to the track's last one write no edge.
constexpr quint32 kMinEdgeDistance = 2;

} // namespace

Track* HospitalController::getSingleStateTrack(Monitoring::TrafficLightStates state) const
{
    switch (state) {
    case Monitoring::NOT_OCCUPIED: return stateEmptyTrack;
    case Monitoring::SENSOR_OFFLINE: return stateSystemError;
    case Monitoring::GOOD_ACTIVITY: return stateGreenTrack;
    case Monitoring::WARNING_ACTIVITY: return stateOrangeTrack;
    case Monitoring::ALARM_ACTIVITY: return stateRedTrack;
    }
    return nullptr;
}

void HospitalController::setSingleStateTrack(Track* track, quint32 n, double level)
{
    if (!track)
        return;
    const Point last = latestAtOrBefore(track, n);
    if (n < last.number || n - last.number <= kMinEdgeDistance || last.value == level)
        return;
    qDebug().noquote() << QString(level > last.value ? "edge rising on track " : "edge falling on track ")
                          + QString::number(track->getTrackId(), 16);
    track->addScalarSample(n - 1, last.value);
    track->addScalarSample(n, level);
    track->saveToDisk();
}

void HospitalController::writeSingleStateTracks(Monitoring::TrafficLightStates state, quint32 n)
{
    qDebug().noquote() << "MOBMON single state: " + AlgoV2Library::stateString(state);
    setSingleStateTrack(stateGreenTrack, n, state == Monitoring::GOOD_ACTIVITY ? 1.0 : 0.0);
    setSingleStateTrack(stateOrangeTrack, n, state == Monitoring::WARNING_ACTIVITY ? 1.0 : 0.0);
    setSingleStateTrack(stateRedTrack, n, state == Monitoring::ALARM_ACTIVITY ? 1.0 : 0.0);
    setSingleStateTrack(stateEmptyTrack, n, state == Monitoring::NOT_OCCUPIED ? 1.0 : 0.0);
    setSingleStateTrack(stateSystemError, n, state == Monitoring::SENSOR_OFFLINE ? 1.0 : 0.0);
    setSingleStateTrack(stateTrack, n, double(int(state)));
}

void HospitalController::addRightPointForTrack(Track* track, quint32 n)
{
    if (!track || track->getNumberOfSamples() <= 2)
        return;
    const Point last = latestAtOrBefore(track, n);
    if (!last.found || last.number == 0)
        return;
    const Point before = latestAtOrBefore(track, last.number - 1);
    // The right-hand point carries the level that lasts (1 on a 0/1 track, the state number on
    // K77_STATE). It goes to the open chunk and waits there for the regular save.
    if (last.number != n)
        track->addScalarSample(n, last.value);
    // The previous right-hand point goes when it only continues the level before it. A point
    // in an older chunk (the open one filled up meanwhile) is removed there and that chunk saved.
    if (before.found && before.value == last.value && last.number != n) {
        track->requestData(last.number, last.number);
        TrackChunk* chunk = track->removeSample(last.number);
        if (chunk && chunk != track->getCurrentChunk())
            chunk->saveToDisk();
        track->releaseData(last.number, last.number);
    }
}

void HospitalController::sanitizeSingleStateTracks()
{
    const QList<Track*> tracks { stateEmptyTrack, stateGreenTrack, stateOrangeTrack, stateRedTrack, stateSystemError };
    quint32 m = 0;
    bool any = false;
    for (Track* track : tracks) {
        if (track->getNumberOfSamples() > 0) {
            m = std::max(m, track->getMaxSampleNumber());
            any = true;
        }
    }
    // A state left open by the previous run is closed right after its last sample, so that no
    // line spans the time the program was not running.
    for (Track* track : tracks) {
        if (m + 1 < currentSampleNumber)
            track->addScalarSample(m + 1, 0.0);
        if (!any || currentSampleNumber > m)
            track->addScalarSample(currentSampleNumber, 0.0);
        track->saveAndReleaseData();
    }
}
