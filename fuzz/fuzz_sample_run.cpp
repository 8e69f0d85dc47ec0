// Sample packet runs over a track list that the input defines itself: the input starts with a
// recording header, whose stored tracks (width other than 0) are added to the unit's list in
// header order as device control adds them, and the bytes after the first 256 are one page of
// packets for the parser, handed over inside a page frame. Under the sanitizers: reads stay
// inside the array, and the track map never loses a track of the list.
#include "FuzzEnvironment.h"

#include "Communication/Messages/ParseDataStream.h"
#include "Communication/Messages/ParseHeader.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "VelkorFactory.h"

#include <QObject>
#include <cstdlib>
#include <memory>

namespace {

constexpr quint64 kSerial = 0x51;
constexpr quint64 kMeasurement = 0x4d;
constexpr int kHeaderPart = 256;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = FuzzEnvironment::bytes(data, size);
    std::unique_ptr<TrackList> list(VelkorFactory::constructTrackList(kSerial, kMeasurement));
    ParseHeader header(kSerial);
    ParseDataStream parser(kSerial, kMeasurement);
    QObject::connect(&header, &ParseHeader::DeviceTrackFound,
                     [&](quint64, quint64, quint16 id, quint8 width, quint16 downSampling, quint8 config) {
                         if (width == 0 || list->numberOfTracks() >= ParseDataStream::kPositions)
                             return;
                         list->AddTrack(id, downSampling, width, config);
                         parser.DeviceTrackListChanged(kSerial, kMeasurement, list.get());
                     });
    header.FindAndParseStaticHeaders(bytes.left(kHeaderPart));
    const QByteArray page = bytes.mid(kHeaderPart, 2048);
    // The run lies inside a larger array, as a page lies inside its frame.
    const QByteArray frame = QByteArrayLiteral("<msg>?<SndFlashPage>") + page + QByteArrayLiteral("</msg>\r\n");
    parser.ParsePacket(frame, 20, page.size());
    for (quint8 position = 0; position < list->numberOfTracks() && position < ParseDataStream::kPositions; ++position) {
        if (parser.trackAt(position) != list->getTrackByIndex(position))
            std::abort();
    }
    list->unloadData();
    list.reset();
    FuzzEnvironment::finishInput();
    return 0;
}
