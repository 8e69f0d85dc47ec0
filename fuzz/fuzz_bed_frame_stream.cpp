// Feeds arbitrary bytes as the serial line's byte stream to the bed link's frame reader
// (BedFrameReader), split at every position into two reads and once byte by byte. Byte 0
// picks the board whose answer is awaited (bit 0: board 0 or 1); the rest is the stream.
// Aborts when the reads' split changes the frame found, or when a frame found is not a whole
// frame for the host from that board with a good CRC.
#include "FuzzEnvironment.h"

#include "Lintra/Communication/BedFrameReader.h"
#include "Lintra/Communication/BedSensorComm.h"

#include <cstdlib>

namespace {

// Every split costs a scan of the stream: longer inputs add nothing but time.
constexpr size_t kMaxStream = 600;

void checkFrame(const QByteArray& frame, quint8 source)
{
    if (frame.isEmpty())
        return;
    const int header = BedFrameReader::kHeaderLength;
    if (frame.size() < header + BedFrameReader::kCrcLength || quint8(frame.at(0)) != BedFrameReader::kSync
        || quint8(frame.at(1)) != BedFrameReader::kHostAddress || quint8(frame.at(2)) != source
        || frame.size() != header + quint8(frame.at(4)) + BedFrameReader::kCrcLength)
        std::abort();
    const quint16 crc = BedSensorComm::calculate_CRC16(frame.constData(), quint16(frame.size() - 2));
    if (BedSensorComm::parseUInt16(frame, quint64(frame.size() - 2), nullptr) != crc)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > kMaxStream + 1)
        return 0;
    const quint8 source = quint8((data[0] & 1) + 1);
    const QByteArray stream = FuzzEnvironment::bytes(data + 1, size - 1);

    BedFrameReader whole(source);
    whole.append(stream);
    const QByteArray frame = whole.frame();
    checkFrame(frame, source);
    if (whole.received() != stream.size())
        std::abort();

    BedFrameReader split;
    for (int at = 0; at <= stream.size(); ++at) {
        split.reset(source);
        split.append(stream.constData(), at);
        split.append(stream.constData() + at, stream.size() - at);
        if (split.frame() != frame)
            std::abort();
    }
    split.reset(source);
    for (int i = 0; i < stream.size(); ++i)
        split.append(stream.constData() + i, 1);
    if (split.frame() != frame)
        std::abort();
    return 0;
}
