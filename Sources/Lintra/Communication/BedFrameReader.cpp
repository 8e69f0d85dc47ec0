#include "BedFrameReader.h"

#include "Lintra/Communication/BedSensorComm.h"

namespace {

enum class Start { Not, Undecided, Damaged, Good };

} // namespace

BedFrameReader::BedFrameReader(quint8 source)
    : expectedSource(source)
{
}

void BedFrameReader::reset(quint8 source)
{
    buffer.clear();
    found.clear();
    expectedSource = source;
    receivedBytes = 0;
    skippedBytes = 0;
    damaged = 0;
}

void BedFrameReader::append(const char* bytes, int size)
{
    if (!found.isEmpty() || !bytes || size <= 0)
        return;
    receivedBytes += size;
    buffer.append(bytes, size);
    scan();
    if (found.isEmpty() && buffer.size() > kMaxBuffered) {
        const int drop = buffer.size() - kMaxBuffered;
        buffer.remove(0, drop);
        skippedBytes += drop;
        // The cut may have left the front inside a frame: drop what cannot start one.
        scan();
    }
}

void BedFrameReader::scan()
{
    const auto* b = reinterpret_cast<const quint8*>(buffer.constData());
    const int size = buffer.size();
    // What the bytes at p are as a frame start, with the frame's end when it is complete.
    const auto classify = [&](int p, int* end) {
        if (b[p] != kSync)
            return Start::Not;
        if (p + kHeaderLength > size)
            return Start::Undecided;
        if (b[p + 1] != kHostAddress || b[p + 2] != expectedSource)
            return Start::Not;
        *end = p + kHeaderLength + b[p + 4] + kCrcLength;
        if (*end > size)
            return Start::Undecided;
        const int body = *end - p - kCrcLength;
        const quint16 crc = BedSensorComm::calculate_CRC16(buffer.constData() + p, quint16(body));
        const quint16 sent = quint16(b[*end - 2] | (b[*end - 1] << 8));
        return crc == sent ? Start::Good : Start::Damaged;
    };

    // The frame that completes first in the stream wins (at equal ends the earlier start), so
    // the answer does not depend on how the reads were split.
    int bestStart = -1;
    int bestEnd = size + 1;
    int keepFrom = -1; // first byte that may still start a frame
    for (int p = 0; p < size; ++p) {
        int end = 0;
        const Start s = classify(p, &end);
        if (s == Start::Good && end < bestEnd) {
            bestStart = p;
            bestEnd = end;
        }
        if (keepFrom < 0) {
            if (s == Start::Damaged)
                ++damaged;
            else if (s != Start::Not)
                keepFrom = p;
        }
    }
    if (bestStart >= 0) {
        found = buffer.mid(bestStart, bestEnd - bestStart);
        skippedBytes += bestStart;
        buffer.clear();
        return;
    }
    const int drop = keepFrom < 0 ? size : keepFrom;
    if (drop > 0) {
        buffer.remove(0, drop);
        skippedBytes += drop;
    }
}
