// The live stream parser against the sample packet parser, measured in the same run. A recorded
// live stream of a unit at 1000 Hz with nine scalar tracks (accelerometer, gyroscope and
// magnetometer axes, two bytes each, every sample with its check value), packed as the unit
// sends it: live packets AA 55 n <sample packets> BB 66 of at most 255 data bytes. ParseLiveStream
// gets the stream in chunks of 64 to 4096 bytes as a link delivers it; the reference hands the
// same sample packets, live packet by live packet, straight to ParseDataStream::ParsePacket. Both
// store into a measurement's track list. Prints "GOAL live_parse <ratio> >= 0.5".
// VELKOR_BENCH_SHORT=1 shrinks the stream from 20 MB to 4 MB for bench/run.sh.
#include "BenchSupport.h"
#include "Communication/Messages/ParseLiveStream.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Helper.h"
#include "VelkorFactory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr quint64 kSerial = 0x3c;
constexpr int kTracks = 9;
const quint16 kTrackIds[kTracks] = { 0x110, 0x111, 0x112, 0x120, 0x121, 0x122, 0x130, 0x131, 0x132 };

int streamBytes()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1 ? 4 << 20 : 20 << 20;
}

void putBigEndian(QByteArray& out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void putCrc(QByteArray& out, int from)
{
    putBigEndian(out, Helper::CRC16(out.constData() + from, 0, quint16(out.size() - from)), 2);
}

struct Stream
{
    QByteArray bytes;
    // Where each live packet's data lie in `bytes`.
    std::vector<std::pair<int, int>> packets;
    std::vector<QByteArray> chunks;
};

const Stream& stream()
{
    static const Stream s = [] {
        Stream out;
        quint32 seed = 4711;
        QByteArray data;
        const auto flush = [&] {
            out.bytes.append(char(0xAA));
            out.bytes.append(char(0x55));
            out.bytes.append(char(data.size()));
            out.packets.emplace_back(out.bytes.size(), data.size());
            out.bytes.append(data);
            out.bytes.append(char(0xBB));
            out.bytes.append(char(0x66));
            data.clear();
        };
        for (quint32 n = 0; out.bytes.size() < streamBytes(); ++n) {
            QByteArray packet;
            putBigEndian(packet, (1u << kTracks) - 1, 2);
            putCrc(packet, 0);
            const int sampleStart = packet.size();
            putBigEndian(packet, n, 4);
            for (int t = 0; t < kTracks; ++t) {
                seed = seed * 1103515245u + 12345u;
                putBigEndian(packet, seed >> 9, 2);
            }
            putCrc(packet, sampleStart);
            if (data.size() + packet.size() > 255)
                flush();
            data.append(packet);
        }
        if (!data.isEmpty())
            flush();
        for (int at = 0; at < out.bytes.size();) {
            seed = seed * 1103515245u + 12345u;
            const int size = 64 + int((seed >> 8) % (4096 - 64 + 1));
            out.chunks.push_back(out.bytes.mid(at, size));
            at += size;
        }
        return out;
    }();
    return s;
}

std::unique_ptr<TrackList> freshList(quint64 measurement)
{
    std::unique_ptr<TrackList> list(VelkorFactory::constructTrackList(kSerial, measurement));
    for (quint16 id : kTrackIds)
        list->AddTrack(id, 1, 2, 4);
    return list;
}

// The reference: the sample packets of every live packet straight into the packet parser.
void BM_PacketParse(benchmark::State& state)
{
    const Stream& s = stream();
    quint64 measurement = 0x100;
    for (auto _ : state) {
        state.PauseTiming();
        ++measurement;
        std::unique_ptr<TrackList> list = freshList(measurement);
        auto* parser = new ParseDataStream(kSerial, measurement);
        parser->DeviceTrackListChanged(kSerial, measurement, list.get());
        state.ResumeTiming();

        const auto start = Clock::now();
        quint64 good = 0;
        for (const auto& packet : s.packets)
            good += parser->ParsePacket(s.bytes, quint64(packet.first), packet.second) ? 1 : 0;
        record("packet_parse", since(start));

        state.PauseTiming();
        if (good != s.packets.size())
            state.SkipWithError("packets not parsed");
        delete parser;
        list->unloadData();
        list.reset();
        state.ResumeTiming();
    }
}

// Ours: the stream in link-sized chunks through the live parser.
void BM_LiveParse(benchmark::State& state)
{
    const Stream& s = stream();
    quint64 measurement = 0x10000;
    for (auto _ : state) {
        state.PauseTiming();
        ++measurement;
        std::unique_ptr<TrackList> list = freshList(measurement);
        auto* parser = new ParseLiveStream(kSerial, measurement);
        parser->DeviceTrackListChanged(kSerial, measurement, list.get());
        state.ResumeTiming();

        const auto start = Clock::now();
        for (const QByteArray& chunk : s.chunks)
            parser->tryToParseStream(chunk);
        record("live_parse", since(start));

        state.PauseTiming();
        if (parser->packetsParsed() != s.packets.size())
            state.SkipWithError("live packets not parsed");
        delete parser;
        list->unloadData();
        list.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PacketParse)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LiveParse)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    runQuietly(&argc, argv);
    goal("live_parse", speedRatio("packet_parse", "live_parse"), 0.5);
    return 0;
}
