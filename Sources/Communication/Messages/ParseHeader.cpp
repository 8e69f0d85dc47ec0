/*
 * Slides over a byte array and tries a complete header wherever the start pattern appears.
 * ParseStaticHeader checks the fixed part, lets ParseDynamicHeader and ParseTrack read the unit
 * sections, and then checks the CRC over all of them. Signals go out only after both CRCs match,
 * in a fixed order: base frequency, one per track, then completion. Receivers can therefore treat
 * the last one as the end of the track list.
 */
#include "ParseHeader.h"

#include <QDebug>

ParseHeader::ParseHeader(quint64 serial)
    : Message(serial)
{
    commandToken = QByteArrayLiteral("<NeverNeededAsItIsAListenerMesssage>");
}

void ParseHeader::BeforeComposeHook() {}

QList<quint16> ParseHeader::storedTrackIds() const
{
    QList<quint16> ids;
    for (const parsedTrack& track : parsedTracks) {
        // Widths 2, 0 and 6 give the ids of the first and third track, so bit 1 of a sample
        // packet's flag word means the third.
        if (track.dataWidth > 0)
            ids.append(track.trackID);
    }
    return ids;
}

bool ParseHeader::FindAndParseStaticHeaders(const QByteArray& data)
{
    bool found = false;
    // Signed, so that data shorter than a header gives a negative bound and no trial. The bound
    // also keeps the read of bytes[i + 1] inside the data.
    const qint64 last = qint64(data.size()) - kStaticHeaderSize;
    const char* bytes = data.constData();
    for (qint64 i = 0; i < last; ++i) {
        // The start pattern first: a page is mostly other bytes, and most trials end here.
        if (quint8(bytes[i]) != (kStartPattern >> 8) || quint8(bytes[i + 1]) != (kStartPattern & 0xFF))
            continue;
        // The scan moves on by one byte even after a hit, so several headers in one array are each
        // reported.
        if (ParseStaticHeader(data, quint64(i)))
            found = true;
    }
    return found;
}

bool ParseHeader::ParseStaticHeader(const QByteArray& data, quint64 offset)
{
    quint64 index = offset;
    startPattern = parseUInt16(data, index);
    numberOfDevices = parseUInt16(data, index);
    baseFrequency = parseUInt16(data, index);
    measurementID = parseUInt64(data, index);
    timeStamp = parseUInt32(data, index);
    // The fields above take 2 + 2 + 2 + 8 + 4 = 18 bytes; their CRC fills bytes 18 and 19, and the
    // sections start at 20.
    if (startPattern != kStartPattern || !checkCRC(data, offset, 18))
        return false;
    // Every header starts from nothing: a header never reports what an earlier one left.
    headerSerial = 0;
    numberOfTracks = 0;
    parsedTracks.clear();

    qDebug().noquote() << "Parsed static header. measurementID: " << QString::number(measurementID, 16)
                       << " baseFrequency:  " << baseFrequency << " number of devices: " << numberOfDevices;
    const quint64 sectionsStart = offset + kStaticPartSize;
    const quint64 size = quint64(data.size());
    // A header without units is none; a count the data cannot hold ends the trial at once.
    if (numberOfDevices == 0 || sectionsStart > size
        || quint64(numberOfDevices) * kSectionHeadSize > size - sectionsStart) {
        qDebug().noquote() << "Nr of dynamic headers parsed: " << numberOfDevices << " Headers ok?: " << "false";
        parsedTracks.clear();
        return false;
    }
    quint64 position = sectionsStart;
    for (quint16 i = 0; i < numberOfDevices; ++i) {
        const int consumed = ParseDynamicHeader(data, position);
        if (consumed < 0) {
            parsedTracks.clear();
            qDebug().noquote() << "Nr of dynamic headers parsed: " << numberOfDevices << " Headers ok?: " << "false";
            return false;
        }
        position += quint64(consumed);
    }
    const quint64 sectionsLength = position - sectionsStart;
    // checkCRC takes a 16-bit length; without the bound, 65536 bytes would be cast to 0 and the
    // wrong range checked.
    const bool ok = sectionsLength <= 0xFFFF && checkCRC(data, sectionsStart, quint16(sectionsLength));
    qDebug().noquote() << "Nr of dynamic headers parsed: " << numberOfDevices << " Headers ok?: "
                       << (ok ? "true" : "false");
    if (!ok) {
        parsedTracks.clear();
        return false;
    }
    // Called before the id is asked for, so an override of reportedMeasurementId can build on what
    // the hook did.
    validHeaderHook();
    const quint64 reportedId = reportedMeasurementId(measurementID);
    emit BaseFrequencyFound(headerSerial, reportedId, baseFrequency);
    for (const parsedTrack& track : qAsConst(parsedTracks)) {
        qDebug().noquote() << "Track: " << QString::number(track.trackID, 16) << " downSampling: "
                           << track.downSampling << " dataWidth: " << track.dataWidth
                           << " configIndex: " << track.configIndex;
        emit DeviceTrackFound(headerSerial, reportedId, track.trackID, track.dataWidth, track.downSampling,
                              track.configIndex);
    }
    emit deviceTracksComplete(headerSerial, reportedId);
    return true;
}

int ParseHeader::ParseDynamicHeader(const QByteArray& data, quint64 offset)
{
    quint64 index = offset;
    headerSerial = parseUInt64(data, index);
    numberOfTracks = parseUInt16(data, index);
    // Cleared for each section, so after a header with several units the tracks and headerSerial
    // are those of the last one.
    parsedTracks.clear();
    const quint64 size = quint64(data.size());
    // The index must have moved by the full section head before the track count is used. A count
    // of 4 then needs 24 more bytes.
    if (index != offset + kSectionHeadSize || quint64(numberOfTracks) * kTrackRecordSize > size - index)
        return -1;
    qDebug().noquote() << "Dynamic header. DeviceID: " << QString::number(headerSerial, 16)
                       << " Number of Tracks: " << numberOfTracks;
    for (quint16 i = 0; i < numberOfTracks; ++i)
        index += quint64(ParseTrack(data, index));
    qDebug().noquote() << "Dynamic header. parsed number of tracks: " << numberOfTracks;
    // A section with 4 tracks consumes 10 + 4 * 6 = 34 bytes, which is where the next section or
    // the closing CRC starts.
    return int(index - offset);
}

int ParseHeader::ParseTrack(const QByteArray& data, quint64 offset)
{
    quint64 index = offset;
    parsedTrack track;
    // The reads are not checked one by one, because ParseDynamicHeader has already made sure that
    // all records fit the data.
    track.trackID = parseUInt16(data, index);
    track.dataWidth = parseUInt8(data, index);
    track.downSampling = parseUInt16(data, index);
    track.configIndex = parseUInt8(data, index);
    parsedTracks.append(track);
    return int(index - offset);
}
