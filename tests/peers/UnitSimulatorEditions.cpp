// How the units of an edition record, for the simulator program's --edition and the tests that
// stand in for such units. An activity (KEVRO) unit samples at 64 Hz whatever its set-up, and
// stores the channels that set-up asks for: the raw acceleration, the counts and steps it works
// out itself every two seconds and, as asked, the belt's heart rate and RR intervals, air
// pressure and temperature.
#include "UnitSimulator.h"

namespace {

constexpr quint16 kActivityUnitFrequency = 64;

// The day an activity unit records, a minute per phase, in turn.
struct ActivityPhase
{
    qint64 counts;    // per two seconds, before the variation
    qint64 steps;     // per two seconds
    qint64 heartRate; // beats per minute, before the variation
    qint64 degrees;   // temperature above 21.5 degC, in 0.01 degC
};
constexpr ActivityPhase kActivityPhases[] = {
    { 350, 4, 110, 30 }, // walking
    { 12, 0, 68, 0 },    // at rest
    { 900, 6, 158, 60 }, // running
    { 140, 1, 88, 10 },  // light work
};

} // namespace

void UnitSimulator::recordAsEditionUnit(const QString& edition)
{
    if (edition != QLatin1String("KEVRO"))
        return;
    Recorder& recorder = m_state.recorder;
    recorder.baseFrequency = kActivityUnitFrequency;
    recorder.tracks.clear();
    // The raw axes as the set-up configures them (16 g, configuration 2).
    for (quint16 axis : { 0x110, 0x111, 0x112 })
        recorder.tracks.append({ { axis, 2, 1, 2 }, { 2 }, true, false });
    // Counts and steps every two seconds, heart rate and RR interval every second, pressure and
    // temperature every two seconds.
    recorder.tracks.append({ { 0x80CA, 2, 128, 0 }, { 2 }, false, true });
    recorder.tracks.append({ { 0x80CD, 1, 128, 0 }, { 1 }, false, true });
    recorder.tracks.append({ { 0x610, 1, 64, 0 }, { 1 }, false, true });
    recorder.tracks.append({ { 0x611, 2, 64, 0 }, { 2 }, false, true });
    recorder.tracks.append({ { 0x210, 4, 128, 0 }, { 4 }, true, true });
    recorder.tracks.append({ { 0x211, 2, 128, 0 }, { 2 }, true, true });
}

qint64 UnitSimulator::activityValue(quint16 trackId, quint32 n, quint16 frequency)
{
    const quint32 second = n / qMax<quint16>(1, frequency);
    const quint32 minute = second / 60;
    const ActivityPhase& phase = kActivityPhases[minute % (sizeof kActivityPhases / sizeof kActivityPhases[0])];
    const qint64 heartRate = phase.heartRate + second % 5;
    switch (trackId) {
    case 0x80CA: // counts, within the units' range of 0 to 1000
        return phase.counts + qint64(second / 2 * 37 % 60);
    case 0x80CD:
        return phase.steps;
    case 0x610:
        return heartRate;
    case 0x611: // RR interval in ms
        return 60000 / heartRate;
    case 0x210: // air pressure in 0.01 mbar, slowly falling and rising over ten minutes
        return 96500 + qint64(minute % 10) * 3;
    case 0x211: // temperature in 0.01 degC
        return 2150 + phase.degrees;
    default:
        return 0;
    }
}
