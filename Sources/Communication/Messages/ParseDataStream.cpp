/*
 * Walks runs of sample packets and hands each flagged value to the track at its bit position.
 * Under the track-map lock, parseRun checks and steps through the packets and collects scalar and
 * vector values, which storePending stores afterwards; values of other tracks are stored as they
 * are met. DeviceTrackListChanged has to fill the map first, since tracks and value widths both
 * come from it. Records that a track reports come back through parseDoriBlob, which passes the
 * packet inside to the parser of the tag's own serial.
 */
#include "ParseDataStream.h"

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackBatchParsing.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Log/LoggingCategories.h"
#include "TsanAnnotations.h"
#include "VelkorHelper.h"

#include <QDebug>

#include <algorithm>

ParseDataStream::ParseDataStream(quint64 deviceSerial, quint64 measurementId)
    : Message(deviceSerial)
    , measurementID(measurementId)
{
}

void ParseDataStream::BeforeComposeHook() {}

bool ParseDataStream::packetLengthReached(quint64 offset, quint64 startOffset, quint64 length)
{
    // Expects offset at or behind startOffset, as the unsigned difference would wrap otherwise.
    // From 100 to 120 a length of 20 is reached, a length of 21 is not.
    return offset - startOffset >= length;
}

Track* ParseDataStream::trackAt(quint8 position)
{
    AnnotatedLocker<QMutex> lock(&trackMapMutex);
    return position < kPositions ? localTrackMap[position].track : nullptr;
}

void ParseDataStream::DeviceTrackListChanged(quint64 serial, quint64 measurement, TrackList* trackList)
{
    if (!trackList || serial != deviceSerial || measurement != measurementID)
        return;
    AnnotatedLocker<QMutex> lock(&trackMapMutex);
    // With stored tracks given, their number counts and not the list's; either way at most 16
    // positions are filled, one per flag bit.
    const int count = qMin<int>(positionTracks.isEmpty() ? trackList->numberOfTracks() : positionTracks.size(),
                                kPositions);
    for (int position = 0; position < count; ++position) {
        Track* track = positionTracks.isEmpty() ? trackList->getTrackByIndex(quint8(position))
                                                : trackList->getTrackById(positionTracks.at(position), false);
        // A position whose track the list does not hold keeps the entry it had.
        if (!track)
            continue;
        const bool batched = track->getType() == Scalar || track->getType() == Vector;
        localTrackMap[size_t(position)] = Position { track, track->getTrackWidth(), batched };
        // This slot can run many times for the same tracks; without the unique connection each run
        // would add another call of parseDoriBlob per record.
        connect(track, &Track::foundBlob, this, &ParseDataStream::parseDoriBlob, Qt::UniqueConnection);
    }
}

void ParseDataStream::decideSampleLayout(const QByteArray& data, quint64 current, int content)
{
    const quint64 firmware = VelkorHelper::getInstance()->getDeviceFwRevision(deviceSerial);
    const SampleCheck byFirmware =
        firmware >= kFirstFirmwareWithSampleCheck ? SampleCheck::WithCheck : SampleCheck::WithoutCheck;
    // The CRC covers the four number bytes and the values. In a packet at offset 0 with 6 value
    // bytes, the number starts at 4 and the values at 8, so 10 bytes from offset 4 are checked.
    const bool checksWith = checkCRC(data, current - 4, quint16(content + 4));
    quint64 next = current + quint64(content);
    const quint16 nextFlags = parseUInt16(data, next);
    // Without a sample CRC the next packet's flag word follows the values directly, at offset 14
    // in that example, and must pass its own check. A zero word is no proof, since it ends a run.
    // A lone packet therefore cannot prove this layout.
    const bool checksWithout = nextFlags != 0 && checkCRC(data, current + quint64(content), 2);
    // The firmware's layout stands when both layouts check or neither does; it is overruled only
    // when it fails and the other one checks.
    sampleLayout = byFirmware;
    if (byFirmware == SampleCheck::WithCheck && !checksWith && checksWithout)
        sampleLayout = SampleCheck::WithoutCheck;
    else if (byFirmware == SampleCheck::WithoutCheck && !checksWithout && checksWith)
        sampleLayout = SampleCheck::WithCheck;
    if (sampleLayout != byFirmware) {
        qCWarning(vkData).noquote() << "Samples of unit " + QString::number(deviceSerial, 16) + " are read "
                + (sampleLayout == SampleCheck::WithCheck ? "with" : "without")
                + " their check value, unlike its firmware number " + QString::number(firmware)
                + " says: the recording's first packet checks only that way";
    }
}

bool ParseDataStream::ParsePacket(const QByteArray& data, quint64 offset, int length)
{
    AnnotatedLocker<QMutex> lock(&trackMapMutex);
    return parsePacketLocked(data, offset, length);
}

bool ParseDataStream::parsePacketLocked(const QByteArray& data, quint64 offset, int length)
{
    const bool result = parseRun(data, offset, length);
    // Runs however parseRun ended, so samples read before a broken packet are still stored. It
    // needs the same array, because the collected offsets point into it.
    storePending(data);
    return result;
}

void ParseDataStream::storePending(const QByteArray& data)
{
    for (int position = 0; position < kPositions; ++position) {
        Pending& p = pending[size_t(position)];
        if (p.numbers.empty())
            continue;
        if (Track* track = localTrackMap[size_t(position)].track)
            TrackBatchParsing::parseAndStore(track, p.numbers.data(), p.offsets.data(), quint32(p.numbers.size()), data);
        // Cleared even for a position without a track, so that no offset is applied to the next
        // run's data.
        p.numbers.clear();
        p.offsets.clear();
    }
}

bool ParseDataStream::parseRun(const QByteArray& data, quint64 offset, int length)
{
    bool result = false;
    if (length <= 0)
        return result;
    const quint64 size = quint64(data.size());
    if (offset >= size)
        return result;
    // Reads never leave the run: a packet cut by the run's end is not read from what follows.
    const quint64 runEnd = qMin(size, offset + quint64(length));
    quint64 current = offset;
    while (true) {
        if (current >= runEnd)
            return result;
        quint64 index = current;
        bool flagsRead = false;
        const quint16 flags = parseUInt16(data, index, &flagsRead);
        const bool flagsChecked = flagsRead && checkCRC(data, current, 2);
        current += 4;
        // A zero or unchecked flag word ends the whole run: without valid flags the packet's
        // length is unknown and the next packet cannot be found.
        if (flags == 0 || !flagsChecked || current >= runEnd) {
            qDebug() << " invalid sampleTrackFlags";
            return result;
        }
        bool numberRead = false;
        const quint32 unitNumber = parseUInt32(data, current, &numberRead);
        // With an offset of 5000, packet number 12 is stored as 5012. The order check below uses
        // the unit's own number, the sample limit the shifted one.
        const quint32 sampleNumber = unitNumber + sampleNumberOffset;
        if (!numberRead || current >= runEnd)
            return result;

        // Bytes of the flagged values (in an int: sixteen wide tracks exceed 8 bits).
        int content = 0;
        // Flags 0b101 with widths 2 and 6 at positions 0 and 2 give 8 bytes.
        for (int position = 0; position < kPositions; ++position) {
            if (!(flags & (1u << position)))
                continue;
            if (localTrackMap[size_t(position)].track)
                content += localTrackMap[size_t(position)].width;
            else
                qDebug() << "track is null!!!";
        }
        if (sampleLayout == SampleCheck::Undecided)
            decideSampleLayout(data, current, content);
        const bool withCheck = sampleLayout == SampleCheck::WithCheck;
        const quint64 packetRest = quint64(content) + (withCheck ? 2 : 0);
        // current is below runEnd here, so the subtraction cannot wrap. A packet cut by the run's
        // end is left out whole.
        if (runEnd - current < packetRest)
            return result;

        if (withCheck) {
            if (!checkCRC(data, current - 4, quint16(content + 4))) {
                qCCritical(vkData) << "sample dropped due to crc16 mismatch!";
                // The flag word was valid, so the length is known and the run goes on behind the
                // dropped packet.
                current += packetRest;
                continue;
            }
        } else {
            // Such a sample is counted but still stored. The comparison is with the packet before
            // it: 10, 7, 8 counts once, because 8 follows 7.
            if (unitNumber < maxSampleNumber) {
                ++samplesOutOfOrderCount;
                qCCritical(vkChunk).noquote() << " uploaded Samplenumbers out of order for the "
                                              << samplesOutOfOrderCount << " time. maxSampleNumber: " << maxSampleNumber;
            }
            maxSampleNumber = unitNumber;
        }
        // A sample past the measurement's stop is not part of it.
        const bool kept = !sampleLimit || sampleNumber <= lastSampleNumber;
        for (int position = 0; position < kPositions; ++position) {
            if (!(flags & (1u << position)))
                continue;
            const Position& slot = localTrackMap[size_t(position)];
            if (!slot.track)
                continue;
            // With a last number of 1000, sample 1000 is stored and 1001 is not. Its values are
            // still stepped over, so that the next packet is found.
            if (!kept) {
                current += quint64(slot.width);
                continue;
            }
            // The checked widths step the packet, whatever the track reads.
            if (slot.batched) {
                // Number and offset are added together, since storePending passes both lists with
                // one common count.
                Pending& p = pending[size_t(position)];
                p.numbers.push_back(sampleNumber);
                p.offsets.push_back(current);
            } else {
                quint64 at = current;
                slot.track->parseAndStoreSample(sampleNumber, data, at);
            }
            current += quint64(slot.width);
            result = true;
        }
        if (withCheck)
            current += 2;
    }
}

void ParseDataStream::parseDoriBlob(QByteArray blob)
{
    // A tag's packets carry no records of other tags: a record found while a record is parsed
    // (a list that names a blob track for a tag) is not followed, so that no two parsers wait
    // for each other's lock.
    static thread_local bool inRecord = false;
    // The word and the tag number alone take three bytes.
    if (inRecord || blob.size() < 3)
        return;
    // Read from its end: the word (high byte at n-2), the tag number at n-3, the packet
    // reversed below it.
    std::reverse(blob.begin(), blob.end());
    // Reversal puts the word's low byte first, so the two are swapped back. Bytes A B C D E become
    // E D C B A and then D E C B A: the word is D E, the tag C and the packet B A.
    const char first = blob.at(0);
    blob[0] = blob.at(1);
    blob[1] = first;
    quint64 index = 0;
    bool wordRead = false;
    parseUInt16(blob, index, &wordRead);
    const quint8 tag = parseUInt8(blob, index);
    if (!wordRead || tag == 0)
        return;
    VelkorHelper* helper = VelkorHelper::getInstance();
    const quint64 tagSerial = helper->doriTagIdToDeviceSerial(measurementID, tag);
    if (tagSerial == 0)
        return;
    ParseDataStream* tagParser = helper->getParseDataStream(measurementID, tagSerial);
    // This parser may be holding its track-map lock while its track reports the record;
    // ParsePacket on itself would then wait for that lock forever.
    if (!tagParser || tagParser == this)
        return;
    const QByteArray rest = blob.mid(3);
    inRecord = true;
    tagParser->ParsePacket(rest, 0, rest.size());
    inRecord = false;
}
