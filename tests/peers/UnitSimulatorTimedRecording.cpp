// The unit's timed recording: with REC_ON_TIME on and a window whose end lies ahead of the unit's
// clock, the unit waits in STATE_WAIT_RECORD, records (as the record switch would) from the start
// second on and stops at the end second. REC_ON_TIME off disarms the window; a timed recording
// already under way then goes on until the record switch goes off, and the record switch off
// ends the timed mode.

#include "UnitSimulator.h"

#include <QTimer>

namespace {

constexpr int kTimedRecordingTickMs = 50;

// A 4-byte big-endian value as stored; nullopt when the command never came.
std::optional<quint32> timedRecordingSeconds(const QByteArray& stored)
{
    if (stored.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (char c : stored)
        value = (value << 8) | quint8(c);
    return value;
}

} // namespace

quint32 UnitSimulator::unitClock() const
{
    if (!m_clockSince.isValid())
        return 0;
    return m_clockBase + quint32(m_clockSince.elapsed() / 1000);
}

void UnitSimulator::timedRecordingChanged(const Request& request)
{
    const bool feature = request.tag == "<SetFeature>" && request.payload.size() == 2
            && quint8(request.payload.at(0)) == kRecOnTimeFeature;
    if (request.tag == "<SetTime>") {
        // Only a time the unit took (a refused one left the stored value as it was).
        const std::optional<quint32> time = timedRecordingSeconds(m_state.stored.value("<SetTime>"));
        if (!time || m_state.stored.value("<SetTime>") != request.payload)
            return;
        m_clockBase = *time;
        m_clockSince.start();
    } else if (!feature && request.tag != "<SetRecStart>" && request.tag != "<SetRecEnd>"
               && request.tag != "<SetFeature>") {
        return;
    }
    if (!m_timedTimer) {
        m_timedTimer = new QTimer(this);
        connect(m_timedTimer, &QTimer::timeout, this, &UnitSimulator::timedRecordingTick);
    }
    timedRecordingTick();
}

void UnitSimulator::timedRecordingTick()
{
    const bool armed = m_state.features & (quint64(1) << kRecOnTimeFeature);
    const std::optional<quint32> start = timedRecordingSeconds(m_state.stored.value("<SetRecStart>"));
    const std::optional<quint32> stop = timedRecordingSeconds(m_state.stored.value("<SetRecEnd>"));
    const quint32 now = unitClock();

    if (m_timedRecording) {
        if (!m_recording) {
            // Stopped by the record switch: the unit leaves its timed mode.
            m_state.features &= ~(quint64(1) << kRecOnTimeFeature);
            m_timedRecording = false;
            m_timedTimer->stop();
            return;
        }
        if (!armed) {
            // Left to the record switch.
            m_timedRecording = false;
        } else if (stop && now >= *stop) {
            stopRecording();
            m_timedRecording = false;
        } else {
            m_timedTimer->start(kTimedRecordingTickMs);
            return;
        }
    }
    if (m_recording) {
        m_timedTimer->stop();
        return;
    }
    const bool waiting = armed && start && stop && *start < *stop && now < *stop;
    if (!waiting) {
        if (m_state.state == kStateWaitRecord)
            m_state.state = kStateIdle;
        m_timedTimer->stop();
        return;
    }
    if (now >= *start) {
        startRecording();
        m_timedRecording = true;
    } else {
        m_state.state = kStateWaitRecord;
    }
    m_timedTimer->start(kTimedRecordingTickMs);
}
