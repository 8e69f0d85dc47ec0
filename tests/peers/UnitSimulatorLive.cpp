// What the simulated unit pushes on its own: the heart-rate belt scan result and the live stream.
#include "UnitSimulator.h"

#include "UnitFlashImage.h"

#include <QTimer>

#include <cmath>

namespace {

bool liveFeatureOn(quint64 features)
{
    return features & ((quint64(1) << UnitSimulator::kLiveUsbFeature) | (quint64(1) << UnitSimulator::kLiveBtFeature));
}

// Firmware from 170704000001 on writes a check value behind every sample.
bool writesSampleCheck(const QByteArray& firmware)
{
    bool ok = false;
    const quint64 number = firmware.left(12).toULongLong(&ok, 10);
    return ok && number >= 170704000001ull;
}

constexpr int kMaxLiveData = 255;

quint64 readNumber(const QByteArray& bytes)
{
    quint64 value = 0;
    for (char b : bytes)
        value = (value << 8) | quint8(b);
    return value;
}

} // namespace

void UnitSimulator::afterAnswer(const Request& request)
{
    if (request.tag == "<StartBtleScan>" && !m_faults.refuseWith && request.payload.isEmpty())
        pushBeltScan();
    if (m_faults.refuseWith)
        return;
    timedRecordingChanged(request);
    if (request.tag == "<StreamPing>")
        m_pingClock.restart();
    else if (request.tag == "<SetFeature>" && request.payload.size() == 2)
        liveFeaturesChanged();
    else if (request.tag == "<SetBaseFreq>")
        liveRateChanged();
}

void UnitSimulator::pushBeltScan()
{
    const BeltScan& scan = m_state.beltScan;
    const int length = qMax(0, scan.text.size() + scan.lengthDelta);
    QByteArray data;
    data.append(char((length >> 8) & 0xFF));
    data.append(char(length & 0xFF));
    data.append(scan.text);
    const QByteArray pushed = frame(m_pushNumber++, QByteArrayLiteral("<PushBtleScan>"), data);
    if (scan.splitAt <= 0 || scan.splitAt >= pushed.size()) {
        send(pushed);
        return;
    }
    send(pushed.left(scan.splitAt));
    // The rest a moment later, so that the host reads it as a chunk of its own.
    const QByteArray rest = pushed.mid(scan.splitAt);
    QTimer::singleShot(qMax(50, m_faults.answerDelayMs + 50), this, [this, rest] { writeNow(rest); });
}

// ---- live stream ----

qint64 UnitSimulator::liveValue(quint16 trackId, int t, int c, quint32 n, int width, bool isSigned)
{
    const bool accelerometer = (trackId >= 0x110 && trackId <= 0x113) || (trackId >= 0x150 && trackId <= 0x153);
    if (!accelerometer)
        return rawValue(t, c, n, width, isSigned);
    // At rest: a little noise around 0 on x and y and around 2048 counts (1 g) on z.
    const bool z = trackId == 0x112 || trackId == 0x152 || ((trackId & 0x0F) == 0x3 && c == 2);
    const qint64 noise = qint64((n * 13 + quint32(t) * 7 + quint32(c) * 3) % 9) - 4;
    return (z ? 2048 : 0) + noise;
}

void UnitSimulator::liveFeaturesChanged()
{
    const bool on = liveFeatureOn(m_state.features);
    if (on && !m_streaming)
        startStreaming();
    else if (!on && m_streaming)
        stopStreaming();
}

void UnitSimulator::startStreaming()
{
    Live& live = m_state.live;
    // The header names the measurement the unit was last given.
    quint64 measurementId = 0;
    const QByteArray id = m_state.stored.value("<SetMeasID>");
    if (id.size() == 8)
        measurementId = readNumber(id);
    live.sessions.append(QMap<quint16, QMap<quint32, QVector<qint64>>>());
    m_nextLiveSample = 0;
    m_liveSampleBase = 0;
    m_streaming = true;
    writeNow(UnitFlash::recordingHeader(baseFrequency(), measurementId, 0, { headerSection(m_state.recorder.tracks) }));
    ++live.headersSent;
    m_liveClock.start();
    m_pingClock.start();
    if (!m_liveTimer) {
        m_liveTimer = new QTimer(this);
        connect(m_liveTimer, &QTimer::timeout, this, &UnitSimulator::streamDueSamples);
    }
    m_liveTimer->start(live.tickMs);
}

void UnitSimulator::liveRateChanged()
{
    // A unit streams its samples as it takes them: at a new rate it goes on from the samples
    // already sent, it never sends the samples the new rate would have taken since the stream
    // began (a burst of seconds of samples at once).
    if (!m_streaming)
        return;
    m_liveSampleBase = m_nextLiveSample;
    m_liveClock.restart();
}

void UnitSimulator::stopStreaming()
{
    m_streaming = false;
    if (m_liveTimer)
        m_liveTimer->stop();
}

void UnitSimulator::streamDueSamples()
{
    Live& live = m_state.live;
    if (!m_streaming)
        return;
    const bool timeoutOn = m_state.features & (quint64(1) << kStreamTimeoutFeature);
    if (timeoutOn && m_pingClock.elapsed() > live.timeoutMs) {
        // No keep-alive: the unit ends the stream and switches its live features off.
        ++live.timeouts;
        m_state.features &= ~((quint64(1) << kLiveUsbFeature) | (quint64(1) << kLiveBtFeature));
        stopStreaming();
        return;
    }
    const quint64 due = m_liveSampleBase
        + quint64(std::floor(double(m_liveClock.elapsed()) * baseFrequency() * live.timeScale / 1000.0));
    const bool sampleCheck = writesSampleCheck(m_state.firmware);
    auto& sent = live.sessions.last();
    QByteArray out;
    QByteArray data;
    auto flush = [&] {
        if (data.isEmpty())
            return;
        out.append(char(0xAA));
        out.append(char(0x55));
        out.append(char(data.size()));
        out.append(data);
        out.append(char(0xBB));
        out.append(char(0x66));
        data.clear();
    };
    for (; m_nextLiveSample < due; ++m_nextLiveSample) {
        const quint32 n = m_nextLiveSample;
        quint16 flags = 0;
        QMap<quint16, QVector<qint64>> fieldsOf;
        const QByteArray values = sampleValues(m_state.recorder.tracks, n, true, &flags, &fieldsOf);
        if (flags == 0)
            continue;
        const QByteArray packet = UnitFlash::samplePacket(flags, n, values, sampleCheck);
        if (data.size() + packet.size() > kMaxLiveData)
            flush();
        data += packet;
        for (auto it = fieldsOf.cbegin(); it != fieldsOf.cend(); ++it)
            sent[it.key()].insert(n, it.value());
    }
    flush();
    if (!out.isEmpty())
        writeNow(out);
}
