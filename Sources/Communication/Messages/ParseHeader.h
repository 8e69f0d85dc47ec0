#pragma once
// Finds recording headers in a byte array (a header page, the start of a live stream) and
// reports each valid one: its base frequency, the tracks of its (last) unit section in header
// order, and that the unit's track list is complete.
//
// A header is a static part (start pattern DD 88, section count, base frequency, measurement id,
// time stamp, CRC) followed by unit sections (serial, track count, 6-byte track records) and a
// CRC over all sections. A header needs at least one unit section, and counts that claim more
// bytes than the data holds end the trial at once. Never sent: it only parses.

#include "Communication/Messages/Message.h"

#include <QList>

class ParseHeader : public Message
{
    Q_OBJECT

public:
    struct parsedTrack
    {
        quint16 trackID = 0;
        quint8 dataWidth = 0;
        quint16 downSampling = 0;
        quint8 configIndex = 0;
    };

    explicit ParseHeader(quint64 serial);

    void BeforeComposeHook() override;
    // Tries every offset up to kStaticHeaderSize before the end; true when at least one valid
    // header was found. Each valid header emits its signals when it is parsed.
    bool FindAndParseStaticHeaders(const QByteArray& data);
    // The tracks of the last valid header that store values (width above 0), in header order:
    // position i of its sample packets is the i-th of them.
    QList<quint16> storedTrackIds() const;
    // The rate the unit numbers its samples at, from the last valid header (0 before one).
    quint16 getBaseFrequency() const { return baseFrequency; }

    static constexpr quint8 kStaticHeaderSize = 16;
    static constexpr int kStaticPartSize = 20;
    static constexpr int kSectionHeadSize = 10;
    static constexpr int kTrackRecordSize = 6;
    static constexpr quint16 kStartPattern = 0xDD88;

signals:
    void BaseFrequencyFound(quint64 deviceSerial, quint64 MeasurementID, quint16 baseFrequency);
    void DeviceTrackFound(quint64 deviceSerial, quint64 MeasurementID, quint16 trackID, quint8 dataWidth,
                          quint16 downSampling, quint8 configIndex);
    void deviceTracksComplete(quint64 deviceSerial, quint64 MeasurementID);

protected:
    // A header that starts exactly at `offset`; true when it is valid (and reported).
    bool ParseStaticHeader(const QByteArray& data, quint64 offset);
    // One unit section; the bytes it consumed, or -1 when its tracks do not fit the data.
    int ParseDynamicHeader(const QByteArray& data, quint64 offset);
    // One track record appended to parsedTracks; the bytes consumed.
    int ParseTrack(const QByteArray& data, quint64 offset);
    // The measurement id a valid header is reported under: the header's own id here; a live
    // stream's listener reports under the live measurement's id.
    virtual quint64 reportedMeasurementId(quint64 headerId) const { return headerId; }
    // Called for a valid header before its signals are emitted (parsedTracks holds its tracks).
    virtual void validHeaderHook() {}

    quint16 startPattern = 0;
    quint16 numberOfDevices = 0;
    quint16 baseFrequency = 0;
    quint64 measurementID = 0;
    // Serial of the unit section parsed last (the message's own unit serial is deviceSerial).
    quint64 headerSerial = 0;
    quint16 numberOfTracks = 0;
    quint32 timeStamp = 0;
    QList<parsedTrack> parsedTracks;
};
