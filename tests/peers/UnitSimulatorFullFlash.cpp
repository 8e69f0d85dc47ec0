// The unit with a full flash: one recording over every data page (or over the first ones, as
// many as setFullFlashPages() asks for), its sample pages made from their page number whenever
// they are read and never stored, so a whole flash (about half a million pages) costs the
// simulator no memory and the upload can still be checked sample by sample.
//
// Every sample page holds the same number of samples, as many as fit when every track holds a
// value: page k after the header starts with sample k * samplesPerPage; the tail of each page
// stays erased. Values are rawValue(), as a timed recording writes them.

#include "UnitSimulator.h"

#include "UnitFlashImage.h"

#include <QDebug>

namespace {

constexpr quint32 kFullFlashFirstPage = UnitFlash::address(0, 3, 0);
constexpr quint32 kFullFlashLastPage = UnitFlash::address(1, 4095, 63);

// Flag word and its check value, sample number, and the check value behind the sample.
constexpr int kFullFlashPacketFrame = 2 + 2 + 4 + 2;

// The page's position counted from lun 0, block 0, page 0.
quint32 fullFlashPageNumber(quint32 packed)
{
    return (packed >> 24) * 4096u * 64u + ((packed >> 8) & 0xFFFFu) * 64u + (packed & 0xFFu);
}

void fullFlashPut(char* at, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char(value & 0xFF);
        value >>= 8;
    }
}

} // namespace

int UnitSimulator::fullFlashSamplesPerPage() const
{
    int packet = kFullFlashPacketFrame;
    for (const RecordTrack& track : m_recordTracks) {
        if (track.header.dataWidth == 0)
            continue;
        for (int width : track.componentWidths)
            packet += width;
    }
    return qMax(1, kPageSize / packet);
}

quint32 UnitSimulator::fullFlashSamplePages()
{
    return fullFlashPageNumber(kFullFlashLastPage) - fullFlashPageNumber(kFullFlashFirstPage);
}

QByteArray UnitSimulator::fullFlashPage(quint32 index) const
{
    const quint32 perPage = quint32(fullFlashSamplesPerPage());
    QByteArray page(kPageSize, char(0xFF));
    char* out = page.data();
    int at = 0;
    const QVector<RecordTrack>& tracks = m_recordTracks;
    for (quint32 n = index * perPage; n < (index + 1) * perPage; ++n) {
        char* packet = out + at;
        int v = kFullFlashPacketFrame - 2;
        quint16 flags = 0;
        int position = 0;
        for (int t = 0; t < tracks.size(); ++t) {
            const RecordTrack& track = tracks.at(t);
            if (track.header.dataWidth == 0)
                continue;
            if (n % qMax<quint16>(1, track.header.downSampling) == 0) {
                flags |= quint16(1u << position);
                for (int c = 0; c < track.componentWidths.size(); ++c) {
                    const int width = track.componentWidths.at(c);
                    fullFlashPut(packet + v, quint64(rawValue(t, c, n, width, track.isSigned)), width);
                    v += width;
                }
            }
            ++position;
        }
        fullFlashPut(packet, flags, 2);
        fullFlashPut(packet + 2, UnitFlash::crc16(packet, 2), 2);
        fullFlashPut(packet + 4, n, 4);
        fullFlashPut(packet + v, UnitFlash::crc16(packet + 4, v - 4), 2);
        at += v + 2;
    }
    return page;
}

QByteArray UnitSimulator::fullFlashPageAt(quint32 packed) const
{
    if (!m_fullFlash || !m_fullFlashWritten || !isValidPageAddress(packed) || packed <= kFullFlashFirstPage
        || fullFlashPageNumber(packed) > fullFlashPageNumber(fullFlashRecordingEnd()))
        return QByteArray();
    return fullFlashPage(fullFlashPageNumber(packed) - fullFlashPageNumber(kFullFlashFirstPage) - 1);
}

quint32 UnitSimulator::fullFlashRecordingEnd() const
{
    if (m_fullFlashPages == 0 || m_fullFlashPages >= fullFlashSamplePages())
        return kFullFlashLastPage;
    const quint32 last = fullFlashPageNumber(kFullFlashFirstPage) + m_fullFlashPages;
    return UnitFlash::address(last / (4096u * 64u), (last / 64u) % 4096u, last % 64u);
}

void UnitSimulator::startFullFlashRecording()
{
    // The flash holds this recording alone, header at the first data page.
    Recorder& recorder = m_state.recorder;
    const QByteArray id = m_state.stored.value("<SetMeasID>");
    m_recordingId = 0;
    if (id.size() == 8) {
        for (char b : id)
            m_recordingId = (m_recordingId << 8) | quint8(b);
    }
    m_headerPage = kFullFlashFirstPage;
    m_recordTracks = tracksToRecord();
    m_state.flash.insert(m_headerPage, UnitFlash::recordingHeader(baseFrequency(), m_recordingId, 0,
                                                                  { headerSection(m_recordTracks) }));
    recorder.recordedTracks.insert(m_recordingId, m_recordTracks);
    recorder.tableEntries = { UnitFlash::tableEntry(m_recordingId, m_headerPage, std::nullopt) };
    m_tableIndex = 0;
    writeTable();
    recorder.recorded.remove(m_recordingId);
    m_fullFlashWritten = true;
    m_recording = true;
    m_state.state = kStateRunning;
}

void UnitSimulator::stopFullFlashRecording()
{
    Recorder& recorder = m_state.recorder;
    const quint32 end = fullFlashRecordingEnd();
    recorder.tableEntries[m_tableIndex] = UnitFlash::tableEntry(m_recordingId, m_headerPage, end);
    writeTable();
    m_state.lastAddress = end;
    // What an upload of it must bring (the soak benchmark reads it from the simulator's log).
    qInfo().noquote() << "Full-flash recording:" << (fullFlashPageNumber(end) - fullFlashPageNumber(kFullFlashFirstPage))
                      << "sample pages of" << fullFlashSamplesPerPage() << "samples";
    m_recording = false;
    m_state.state = kStateIdle;
}
