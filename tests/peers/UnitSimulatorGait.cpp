// A unit on a runner's foot, as the running edition records it: the set-up asks for the ground
// contacts the unit detects itself (contact length 0x8014, contact state 0x8015, and 0x8016, the
// sample number at which the unit reports a contact) besides the raw motion channels. The foot
// strikes the ground once per stride, stays on it for the contact time and swings forward until
// the next touchdown; the unit reports the contact's length and its sample number where the
// contact ends (toe-off), and the state at touchdown (1) and toe-off (0). The motion channels
// follow the same foot: at rest on the ground with an impact at touchdown, accelerated and
// rotated through the swing.

#include "UnitSimulator.h"

#include <cmath>

namespace {

constexpr quint16 kContactTime = 0x8014;
constexpr quint16 kContactState = 0x8015;
constexpr quint16 kContactTimeTime = 0x8016;
// The motion channels' counts at the set-up's sensitivities: 2048 per g (16 g range), 16.4 per
// degree per second (2000 degrees per second).
constexpr double kCountsPerG = 2048.0;
constexpr double kCountsPerDps = 16.4;
constexpr double kTwoPi = 6.283185307179586;

// One stride of the foot, in samples from the recording's start.
struct FootStride
{
    qint64 touchdown = 0;
    qint64 contact = 0;
    qint64 length = 0;
};

// The stride that holds sample n; false before the first touchdown.
bool footStride(const UnitSimulator::Gait& gait, quint64 serial, quint16 frequency, quint32 n, FootStride* stride)
{
    const double period = gait.strideHz > 0.0 ? frequency / gait.strideHz : 0.0;
    if (period < 4.0)
        return false;
    const double phase = gait.phase >= 0.0 ? gait.phase : ((serial & 1u) ? 0.5 : 0.0);
    const double first = gait.leadSeconds * frequency + phase * period;
    // Touchdowns fall on the rounded multiples of the period.
    const double k = std::floor((double(n) + 0.5 - first) / period);
    if (k < 0.0)
        return false;
    stride->touchdown = std::llround(first + k * period);
    stride->length = std::llround(first + (k + 1.0) * period) - stride->touchdown;
    // A runner's contacts vary a little from stride to stride, and from one foot to the other.
    const qint64 contact
        = std::llround(gait.contactSeconds * frequency * (1.0 + 0.06 * std::sin(0.9 * k + 4.0 * phase)));
    stride->contact = qBound<qint64>(1, contact, stride->length - 1);
    return true;
}

qint64 counts(double value)
{
    return qBound<qint64>(-32767, std::llround(value), 32767);
}

} // namespace

std::optional<UnitSimulator::RecordTrack> UnitSimulator::gaitTrack(quint16 channel, quint16 downSampling,
                                                                   quint8 configuration)
{
    // Contact length in milliseconds (2 bytes), state (1 byte), sample number (4 bytes).
    int width = 0;
    if (channel == kContactTime)
        width = 2;
    else if (channel == kContactState)
        width = 1;
    else if (channel == kContactTimeTime)
        width = 4;
    if (width == 0)
        return std::nullopt;
    return RecordTrack { { channel, quint8(width), downSampling, configuration }, { width }, true };
}

bool UnitSimulator::recordsGait(const QVector<RecordTrack>& tracks)
{
    for (const RecordTrack& track : tracks) {
        if (track.header.dataWidth > 0 && gaitTrack(track.header.trackId, 1, 0))
            return true;
    }
    return false;
}

bool UnitSimulator::gaitSampleDue(quint16 trackId, quint32 n) const
{
    if (!gaitTrack(trackId, 1, 0))
        return true;
    FootStride stride;
    if (!footStride(m_state.recorder.gait, m_state.serial, m_recordFrequency, n, &stride))
        return false;
    const qint64 toeOff = stride.touchdown + stride.contact;
    if (trackId == kContactState)
        return n == stride.touchdown || n == toeOff;
    return n == toeOff;
}

qint64 UnitSimulator::gaitValue(quint16 trackId, int t, int c, quint32 n, int width, bool isSigned) const
{
    FootStride stride;
    const bool striding = footStride(m_state.recorder.gait, m_state.serial, m_recordFrequency, n, &stride);
    if (trackId == kContactTime)
        return std::llround(double(stride.contact) * 1000.0 / qMax<quint16>(1, m_recordFrequency));
    if (trackId == kContactTimeTime)
        return n;
    if (trackId == kContactState)
        return striding && n == stride.touchdown ? 1 : 0;

    // The foot's motion: samples into the stride, and the swing's progress (0 to 1) after toe-off.
    const qint64 since = striding ? qint64(n) - stride.touchdown : 0;
    const bool swinging = striding && since >= stride.contact;
    const double u = swinging ? double(since - stride.contact) / double(stride.length - stride.contact) : 0.0;
    const double impact = striding && !swinging ? std::exp(-double(since) / (0.008 * m_recordFrequency)) : 0.0;
    const quint16 sensor = trackId & 0xFFF0u;
    const int axis = trackId & 0xF;
    if (sensor == 0x110) {
        const double g[3] = { 2.5 * std::sin(kTwoPi * u) + 0.5 * impact, 0.4 * std::sin(2 * kTwoPi * u),
                              1.0 + 1.5 * std::sin(kTwoPi * u / 2) + 3.0 * impact };
        return counts(g[axis] * kCountsPerG);
    }
    if (sensor == 0x120) {
        const double dps[3] = { 60.0 * std::sin(kTwoPi * u + 1.0), 600.0 * std::sin(kTwoPi * u),
                                30.0 * std::sin(2 * kTwoPi * u) };
        return counts(dps[axis] * kCountsPerDps);
    }
    if (sensor == 0x130) {
        // The earth's field (about 50 uT at 0.15 uT per count), turning with the foot in the swing.
        const double field[3] = { 180.0 * std::cos(0.6 * std::sin(kTwoPi * u)), -60.0,
                                  280.0 + 180.0 * std::sin(0.6 * std::sin(kTwoPi * u)) };
        return counts(field[axis]);
    }
    return rawValue(t, c, n, width, isSigned);
}
