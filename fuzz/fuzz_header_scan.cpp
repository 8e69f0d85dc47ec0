// Scans arbitrary bytes for recording headers. Each valid header reports its base frequency,
// then its tracks, then completion, and no more tracks than the bytes can hold.
#include "FuzzEnvironment.h"

#include "Communication/Messages/ParseHeader.h"

#include <QObject>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzEnvironment::bytes(data, size);
    ParseHeader parser(1);
    int state = 0; // 0 before a header, 1 after its base frequency
    int headers = 0;
    int tracks = 0;
    QObject::connect(&parser, &ParseHeader::BaseFrequencyFound, [&](quint64, quint64, quint16) {
        if (state != 0)
            std::abort();
        state = 1;
        tracks = 0;
    });
    QObject::connect(&parser, &ParseHeader::DeviceTrackFound,
                     [&](quint64, quint64, quint16, quint8, quint16, quint8) {
                         if (state != 1)
                             std::abort();
                         ++tracks;
                     });
    QObject::connect(&parser, &ParseHeader::deviceTracksComplete, [&](quint64, quint64) {
        if (state != 1)
            std::abort();
        if (tracks * 6 > bytes.size())
            std::abort();
        state = 0;
        ++headers;
    });
    const bool found = parser.FindAndParseStaticHeaders(bytes);
    if (found != (headers > 0) || state != 0)
        std::abort();
    FuzzEnvironment::finishInput();
    return 0;
}
