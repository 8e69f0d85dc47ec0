/*
 * Builds the byte images a unit keeps in flash. Small field writers produce integers, withCrc
 * closes a run of bytes with its checksum, and the entry, header and packet builders join such
 * pieces. packPages then gathers finished packets into whole pages. No function keeps state, so
 * equal arguments give equal bytes.
 */
#include "UnitFlashImage.h"

namespace UnitFlash {

quint16 crc16(const char* data, int length)
{
    quint16 crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray bigEndian(quint64 value, int width)
{
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i) {
        // Filled from the back, lowest byte first. Bits above the given width are dropped:
        // bigEndian(0x1234, 1) gives 0x34.
        out[i] = char(value & 0xFF);
        value >>= 8;
    }
    return out;
}

QByteArray withCrc(const QByteArray& bytes)
{
    return bytes + bigEndian(crc16(bytes), 2);
}

quint32 nextPage(quint32 packed)
{
    quint32 lun = packed >> 24;
    quint32 block = (packed >> 8) & 0xFFFF;
    quint32 pageNumber = (packed & 0xFF) + 1;
    // A block ends at page 63 although the packed field could hold 255: 0x13F (block 1, page 63)
    // is followed by 0x200 (block 2, page 0).
    if (pageNumber == 64) {
        pageNumber = 0;
        if (++block == 4096) {
            block = 0;
            ++lun;
        }
    }
    return address(lun, block, pageNumber);
}

QByteArray tableEntry(quint64 measurementId, quint32 start, std::optional<quint32> stop)
{
    QByteArray entry = withCrc(bigEndian(measurementId, 8) + bigEndian(start, 4));
    // The two halves carry separate CRCs (8 + 4 + 2 and 4 + 2 bytes), so closing a recording
    // leaves the first 14 bytes as they were.
    entry += stop ? withCrc(bigEndian(*stop, 4)) : QByteArray(6, char(0xFF));
    return entry;
}

QByteArray eventEntry(quint32 time, quint16 eventId, quint16 argument)
{
    return withCrc(bigEndian(time, 4) + bigEndian(eventId, 2) + bigEndian(argument, 2));
}

QByteArray recordingHeader(quint16 baseFrequency, quint64 measurementId, quint32 timeStamp,
                           const QVector<HeaderSection>& sections)
{
    QByteArray header = withCrc(bigEndian(0xDD88, 2) + bigEndian(quint16(sections.size()), 2)
                                + bigEndian(baseFrequency, 2) + bigEndian(measurementId, 8) + bigEndian(timeStamp, 4));
    QByteArray units;
    for (const HeaderSection& section : sections) {
        units += bigEndian(section.serial, 8) + bigEndian(quint16(section.tracks.size()), 2);
        for (const HeaderTrack& track : section.tracks)
            units += bigEndian(track.trackId, 2) + bigEndian(track.dataWidth, 1) + bigEndian(track.downSampling, 2)
                + bigEndian(track.configIndex, 1);
    }
    // The 18 leading bytes have their own CRC; one more covers the units of all sections together.
    return header + withCrc(units);
}

QByteArray samplePacket(quint16 flags, quint32 sampleNumber, const QByteArray& values, bool sampleCrc)
{
    const QByteArray sample = bigEndian(sampleNumber, 4) + values;
    return withCrc(bigEndian(flags, 2)) + (sampleCrc ? withCrc(sample) : sample);
}

QByteArray page(const QByteArray& content, char fill)
{
    QByteArray out = content.left(kPageSize);
    out.append(QByteArray(kPageSize - out.size(), fill));
    return out;
}

QList<QByteArray> packPages(const QList<QByteArray>& packets)
{
    QList<QByteArray> pages;
    QByteArray current;
    for (const QByteArray& packet : packets) {
        // A packet that fills the page exactly still goes in: 2000 + 48 bytes stay on one page.
        if (current.size() + packet.size() > kPageSize) {
            pages.append(page(current));
            current.clear();
        }
        current += packet;
    }
    if (!current.isEmpty())
        pages.append(page(current));
    return pages;
}

} // namespace UnitFlash
