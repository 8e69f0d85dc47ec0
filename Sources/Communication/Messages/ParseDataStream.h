#pragma once
// Turns runs of sample packets of one unit into samples of that unit's tracks in one
// measurement: recorded flash pages, live packets and the tag packets inside ultra-wideband
// records.
//
// A packet is a flag word (bit i: a value of the track at position i follows) with its CRC, the
// sample number, the values in ascending position order and, on units whose firmware writes it,
// a CRC over sample number and values. Position i is the i-th track of the unit's track list in
// the measurement, which the recording header fills in header order; or, once the header's
// stored tracks are given (a live stream into a measurement whose list holds other tracks too,
// those of its set-up), the i-th of those.
//
// Whether packets carry that per-sample CRC is decided once per parser (one upload, one live
// stream), at its first packet: by the unit's firmware number, unless the first packet does not
// check in that layout and does in the other (a recording made before a firmware update, or a
// unit whose firmware text is not known yet).
//
// The values of a run are decoded and stored per track in one batch when the run ends (one hold
// of each track's locks per page, not per sample).
//
// A refresh of the track map and a parse hold the same lock, so they never overlap.

#include "Communication/Messages/Message.h"

#include <QList>
#include <QMutex>

#include <array>
#include <vector>

class Track;
class TrackList;

class ParseDataStream : public Message
{
    Q_OBJECT

public:
    ParseDataStream(quint64 deviceSerial, quint64 measurementID);

    void BeforeComposeHook() override;

    // Parses the run data[offset, offset + length); true when at least one value was handed to a
    // track.
    bool ParsePacket(const QByteArray& data, quint64 offset, int length);
    static bool packetLengthReached(quint64 offset, quint64 startOffset, quint64 length);

    quint64 getMeasurementId() const { return measurementID; }
    void setMeasurementId(quint64 id) { measurementID = id; }
    quint32 getSamplesOutOfOrderCount() const { return samplesOutOfOrderCount; }
    // Samples numbered above this one (the measurement's stop) are passed over, not stored, and
    // make no run count as one with values.
    void setLastSampleNumber(quint32 last)
    {
        lastSampleNumber = last;
        sampleLimit = true;
    }
    Track* trackAt(quint8 position);

    enum class SampleCheck : quint8 { Undecided, WithCheck, WithoutCheck };
    SampleCheck sampleCheck() const { return sampleLayout; }

    // Firmware from this number on writes a CRC behind every sample.
    static constexpr quint64 kFirstFirmwareWithSampleCheck = 170704000001ull;
    static constexpr int kPositions = 16;

public slots:
    void DeviceTrackListChanged(quint64 deviceSerial, quint64 measurementID, TrackList* trackList);
    void parseDoriBlob(QByteArray blob);

protected:
    // ParsePacket with the track-map lock already held by the caller (a live pass holds it over
    // all packets of a chunk, so that the map never changes within a pass).
    bool parsePacketLocked(const QByteArray& data, quint64 offset, int length);
    QMutex& trackMapLock() { return trackMapMutex; }
    // Added to every packet's sample number before it is stored (a live session that continues
    // a measurement); 0 for uploads.
    void setSampleNumberOffset(quint32 offset) { sampleNumberOffset = offset; }
    quint32 getSampleNumberOffset() const { return sampleNumberOffset; }
    // The header's stored tracks in position order (trackMapMutex held); empty: the list's order.
    void setPositionTracks(const QList<quint16>& trackIds) { positionTracks = trackIds; }

    quint64 measurementID = 0;
    quint32 maxSampleNumber = 0;
    quint32 samplesOutOfOrderCount = 0;

private:
    struct Position
    {
        Track* track = nullptr;
        int width = 0;
        // Scalar and vector values are collected over a run and stored in one batch per track.
        bool batched = false;
    };
    // The samples of one position collected during a run: sample numbers and where each value
    // starts. Kept between runs, so their capacity is reused.
    struct Pending
    {
        std::vector<quint32> numbers;
        std::vector<quint64> offsets;
    };
    bool parseRun(const QByteArray& data, quint64 offset, int length);
    // Hands every position's collected samples to its track (trackMapMutex held).
    void storePending(const QByteArray& data);
    // Decides the sample layout at the first packet: `current` is the offset behind its sample
    // number, `content` its value bytes.
    void decideSampleLayout(const QByteArray& data, quint64 current, int content);

    std::array<Position, kPositions> localTrackMap {};
    std::array<Pending, kPositions> pending {};
    SampleCheck sampleLayout = SampleCheck::Undecided;
    quint32 sampleNumberOffset = 0;
    bool sampleLimit = false;
    quint32 lastSampleNumber = 0;
    QList<quint16> positionTracks;
    QMutex trackMapMutex;
};
