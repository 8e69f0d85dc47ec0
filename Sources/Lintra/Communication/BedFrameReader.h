#pragma once
// Cuts one answer frame of a bed load-cell board out of the bytes the serial line delivers,
// however they are split across reads: 55, destination, source, function code, payload length
// n, n payload bytes, CRC-16/CCITT-FALSE over header and payload (low byte first).
//
// The answer is the frame, addressed to the host (destination 0) from the expected board, that
// is complete with a good CRC first in the stream; garbage before it and damaged frames are
// skipped by trying every sync byte as a frame start (resynchronising on the frame's start).
// The same bytes give the same frame wherever the reads split them.

#include <QByteArray>
#include <QtGlobal>

class BedFrameReader
{
public:
    static constexpr int kHeaderLength = 5;
    static constexpr int kCrcLength = 2;
    static constexpr quint8 kSync = 0x55;
    static constexpr quint8 kHostAddress = 0;
    // Bytes kept while no frame is complete; older ones are dropped (a line spewing garbage
    // must not grow the buffer). More than the longest frame (262 bytes) several times over.
    static constexpr int kMaxBuffered = 4096;

    // Waits for a frame from the board with bus address `source` (board number + 1).
    explicit BedFrameReader(quint8 source = 1);

    // Forgets everything received and waits for a frame from `source`.
    void reset(quint8 source);
    // Takes the next bytes of the stream; ignored once a frame was found.
    void append(const char* bytes, int size);
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }

    bool hasFrame() const { return !found.isEmpty(); }
    // The whole frame, sync to CRC; empty while none is complete.
    QByteArray frame() const { return found; }
    // Bytes received since the reset.
    qint64 received() const { return receivedBytes; }
    // Frames for us that were complete but failed their CRC.
    int damagedFrames() const { return damaged; }
    // Bytes skipped before the frame (garbage, damaged frames, dropped overflow).
    qint64 skipped() const { return skippedBytes; }
    // Bytes held while waiting, i.e. an incomplete frame start.
    int pending() const { return buffer.size(); }

private:
    // Looks for the first complete good frame; drops the bytes that cannot start one.
    void scan();

    QByteArray buffer;
    QByteArray found;
    quint8 expectedSource = 1;
    qint64 receivedBytes = 0;
    qint64 skippedBytes = 0;
    int damaged = 0;
};
