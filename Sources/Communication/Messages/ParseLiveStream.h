#pragma once
// Cuts live packets out of a unit's raw stream and parses their data into the unit's tracks of
// the live measurement. A live packet is AA 55, a length byte n, n bytes of sample packets and
// BB 66; bytes between packets are passed over. Never sent; done only when the live controller
// stops the stream.
//
// Each chunk is appended whole and parsed before the buffer is bounded: at most the newest 2048
// unparsed bytes stay for the next chunk. The track map is held for a whole pass, so it never
// changes between the packets of one chunk.

#include "Communication/Messages/ParseDataStream.h"

class ParseLiveStream : public ParseDataStream
{
    Q_OBJECT

public:
    ParseLiveStream(quint64 deviceSerial, quint64 measurementID);

    void BeforeComposeHook() override;
    // Cuts and parses every complete live packet in the buffer (the buffer lock held).
    void FindAndParsePackets();
    // Where this session's sample numbers start: added to every packet's sample number.
    void setSessionOffset(quint32 offset);
    quint32 sessionOffset();
    // The stream header's stored tracks (ParseHeader::storedTrackIds): its packets' positions. The
    // live measurement's track list may hold other tracks before them (the unit's set-up).
    void setHeaderTracks(const QList<quint16>& trackIds);

    quint64 packetsParsed() const { return parsedTotal; }
    quint64 packetsFailed() const { return failedTotal; }

    static constexpr quint8 kStart1 = 0xAA;
    static constexpr quint8 kStart2 = 0x55;
    static constexpr quint8 kEnd1 = 0xBB;
    static constexpr quint8 kEnd2 = 0x66;

signals:
    void PacketComplete();

public slots:
    // Appends the chunk and parses; always false.
    bool tryToParseStream(const QByteArray& data) override;

private:
    quint64 parsedTotal = 0;
    quint64 failedTotal = 0;
};
