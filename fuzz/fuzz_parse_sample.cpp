// Feeds random sample packets to Track::parseAndStoreSample over a random set of tracks.
// Input: byte 0 gives the number of tracks (1..8), the next bytes pick each track from the
// table below, the rest is the packet. The packet is walked as the packet parsers do: per
// sample number, every track in order with one running offset. The offset must never go back.
#include "FuzzEnvironment.h"

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackSettings.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Kind
{
    Track::TrackIDs id;
    quint8 width;
    bool isSigned;
    double scale;
};

// Scalars of every width (3 and 5 included, 6 and 0 are not fields), vectors, quaternions,
// the squat-jump and counts tracks with their own processing, a blob and a map track.
const Kind kKinds[] = {
    { Track::MPU9250_ACC_X_RAW, 1, true, 1.0 },    { Track::MPU9250_ACC_Y_RAW, 2, true, 0.5 },
    { Track::K77_BED_SENSOR_TRACK_RAW, 3, true, 1.0 }, { Track::MS5637_PRESS, 4, false, 0.01 },
    { Track::GPIO_BATT_VOLT, 5, true, 1.0 },       { Track::MS5637_TEMP, 8, true, 1e-3 },
    { Track::GPIO_ADC_CH3, 6, false, 1.0 },        { Track::GPIO_ADC_CH4, 0, false, 1.0 },
    { Track::MPU9250_ACC_XYZ_RAW, 0, true, 1.0 },  { Track::MPU9250_FUS_MAD, 0, true, 1.0 },
    { Track::MPU9250_FUS_Q_DMP, 0, true, 1.0 },    { Track::DSP_SQUAT_JUMP_TIME, 2, false, 1.0 },
    { Track::DSP_KEVRO_COUNTS_Y_TARGET, 2, false, 0.5 }, { Track::DW1000_TOA_PAYLOAD, 0, false, 1.0 },
    { Track::USER_TAG_ONE, 0, false, 1.0 },
};
constexpr size_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

std::unique_ptr<Track> makeTrack(const Kind& kind)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(kind.id);
    // Large chunks: the input never fills one, so nothing is written to storage.
    settings.maxNumberOfSamplesPerChunk = 1u << 20;
    if (settings.Type == Scalar) {
        settings.Signed = kind.isSigned;
        settings.ScaleFactor = kind.scale;
    }
    std::unique_ptr<Track> track(kind.id == Track::DSP_SQUAT_JUMP_TIME ? new SquatJumpTrack(&settings)
                                                                       : new Track(&settings));
    if (settings.Type == Scalar)
        track->setTrackWidth(kind.width);
    if (kind.id == Track::MPU9250_FUS_MAD)
        track->setConfigIndex(0);
    return track;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t tracks = 1 + data[0] % 8;
    if (size < 1 + tracks)
        return 0;
    std::vector<std::unique_ptr<Track>> set;
    for (size_t i = 0; i < tracks; ++i)
        set.push_back(makeTrack(kKinds[data[1 + i] % kKindCount]));
    const QByteArray packet(reinterpret_cast<const char*>(data + 1 + tracks), int(size - 1 - tracks));

    quint64 offset = 0;
    quint32 sampleNumber = 0;
    // Bounded: a round that reads nothing ends the walk, and no packet has more rounds than bytes.
    for (int round = 0; round <= packet.size() && offset < quint64(packet.size()); ++round) {
        const quint64 roundStart = offset;
        for (auto& track : set) {
            const quint64 before = offset;
            track->parseAndStoreSample(sampleNumber, packet, offset);
            if (offset < before)
                std::abort();
        }
        ++sampleNumber;
        if (offset == roundStart)
            break;
    }
    return 0;
}
