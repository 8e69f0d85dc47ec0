#pragma once
// What a sensor unit writes into its NAND flash, built from the protocol's description alone
// (own CRC, own field writers): measurement table entries, event log entries, recording headers,
// sample packets and whole 2048-byte pages. The simulator serves pages made with these.
//
// Every integer is big-endian; a CRC-16/ARC (poly 0x8005 reflected, init 0, no final xor) follows
// the bytes it covers, high byte first.

#include <QByteArray>
#include <QList>
#include <QVector>
#include <QtGlobal>
#include <optional>

namespace UnitFlash {

constexpr int kPageSize = 2048;

quint16 crc16(const char* data, int length);
inline quint16 crc16(const QByteArray& bytes)
{
    return crc16(bytes.constData(), bytes.size());
}
// The bytes followed by their CRC.
QByteArray withCrc(const QByteArray& bytes);
QByteArray bigEndian(quint64 value, int width);
// lun << 24 | block << 8 | page.
constexpr quint32 address(quint32 lun, quint32 block, quint32 page)
{
    return lun << 24 | block << 8 | page;
}
// The page after `packed` (page, then block, then lun).
quint32 nextPage(quint32 packed);

// A 20-byte table entry; without a stop the stop half is six 0xFF bytes (a recording not closed).
QByteArray tableEntry(quint64 measurementId, quint32 start, std::optional<quint32> stop);
// A 10-byte event log entry.
QByteArray eventEntry(quint32 time, quint16 eventId, quint16 argument);

struct HeaderTrack
{
    quint16 trackId = 0;
    quint8 dataWidth = 0;
    quint16 downSampling = 1;
    quint8 configIndex = 0;
};
struct HeaderSection
{
    quint64 serial = 0;
    QVector<HeaderTrack> tracks;
};
QByteArray recordingHeader(quint16 baseFrequency, quint64 measurementId, quint32 timeStamp,
                           const QVector<HeaderSection>& sections);

// One sample packet: flag word and its CRC, sample number, the values as given, and with
// `sampleCrc` the CRC over sample number and values.
QByteArray samplePacket(quint16 flags, quint32 sampleNumber, const QByteArray& values, bool sampleCrc);

// `content` padded with `fill` to a page (cut when longer).
QByteArray page(const QByteArray& content, char fill = char(0xFF));
// Packets laid into pages as a unit writes them: a packet that does not fit the rest of a page
// starts the next one; the tail of every page stays erased (0xFF).
QList<QByteArray> packPages(const QList<QByteArray>& packets);

} // namespace UnitFlash
