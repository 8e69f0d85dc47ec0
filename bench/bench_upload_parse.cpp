// The data upload's hot path against a bare loop over the same bytes, measured in the same run.
// Whole page frames as a unit writes them ("<SndFlashPage>" frames of 2048 bytes, each page
// packed with sample packets of a 9-axis unit: flag word and its check value, sample number, the
// accelerometer, gyroscope and magnetometer vectors, pressure and temperature every 10th
// instant, the per-sample check value; the tail of each page erased) are handed to
// UploadDataPages the way the message engine does, range by range, and parsed into the tracks of
// a measurement's track list. The bare loop checks both check values and decodes every value
// into arrays. Prints "GOAL upload_parse <ratio> >= 0.5" and "GOAL upload_parse_mbps <MB of page
// bytes per second> >= 100". VELKOR_BENCH_SHORT=1 shrinks the data for bench/run.sh.
#include "BenchSupport.h"
#include "Communication/Messages/UploadDataPages.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Helper.h"
#include "VelkorFactory.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int kPageBytes = 2048;
constexpr quint64 kSerial = 0x2b;

quint32 sampleCount()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1 ? 30000 : 120000;
}

// The unit's stored tracks in header order: id, down-sampling, value fields (width, signed).
struct Channel
{
    quint16 id;
    quint16 downSampling;
    quint8 width;
    std::vector<std::pair<int, bool>> fields;
};
const std::vector<Channel> kChannels {
    { Track::MPU9250_ACC_XYZ_RAW, 1, 6, { { 2, true }, { 2, true }, { 2, true } } },
    { Track::MPU9250_GYR_XYZ_RAW, 1, 6, { { 2, true }, { 2, true }, { 2, true } } },
    { Track::MPU9250_MAG_XYZ_RAW, 1, 6, { { 2, true }, { 2, true }, { 2, true } } },
    { Track::MS5637_PRESS, 10, 4, { { 4, true } } },
    { Track::MS5637_TEMP, 10, 2, { { 2, true } } },
};

quint16 crc16(const char* data, int length)
{
    return Helper::CRC16(data, 0, quint16(length));
}

void putBigEndian(QByteArray& out, quint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

void putCrc(QByteArray& out, int from)
{
    putBigEndian(out, crc16(out.constData() + from, out.size() - from), 2);
}

// The pages of the recording, each already wrapped in its answer frame (number 0: renumbered
// per request when handed over).
const std::vector<QByteArray>& pageFrames()
{
    static const std::vector<QByteArray> frames = [] {
        std::vector<QByteArray> out;
        QByteArray page;
        const auto flush = [&] {
            page.append(QByteArray(kPageBytes - page.size(), char(0xFF)));
            out.push_back(QByteArrayLiteral("<msg>") + char(0) + QByteArrayLiteral("<SndFlashPage>") + page
                          + QByteArrayLiteral("</msg>\r\n"));
            page.clear();
        };
        quint32 seed = 12345;
        for (quint32 n = 0; n < sampleCount(); ++n) {
            QByteArray packet;
            quint16 flags = 0;
            for (size_t c = 0; c < kChannels.size(); ++c) {
                if (n % kChannels[c].downSampling == 0)
                    flags |= quint16(1u << c);
            }
            putBigEndian(packet, flags, 2);
            putCrc(packet, 0);
            const int sampleStart = packet.size();
            putBigEndian(packet, n, 4);
            for (size_t c = 0; c < kChannels.size(); ++c) {
                if (!(flags & (1u << c)))
                    continue;
                for (const auto& field : kChannels[c].fields) {
                    seed = seed * 1103515245u + 12345u;
                    putBigEndian(packet, seed >> 7, field.first);
                }
            }
            putCrc(packet, sampleStart);
            if (page.size() + packet.size() > kPageBytes)
                flush();
            page.append(packet);
        }
        if (!page.isEmpty())
            flush();
        return out;
    }();
    return frames;
}

double pageBytes()
{
    return double(pageFrames().size()) * kPageBytes;
}

// The bare reference: both check values and every value decoded into one array per field.
void BM_BareParse(benchmark::State& state)
{
    const std::vector<QByteArray>& frames = pageFrames();
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::vector<double>> columns(11);
        for (auto& column : columns)
            column.reserve(sampleCount());
        quint64 checked = 0;
        for (const QByteArray& frame : frames) {
            const auto* p = reinterpret_cast<const uchar*>(frame.constData()) + 20;
            int at = 0;
            while (at + 4 <= kPageBytes) {
                const quint16 flags = quint16(p[at] << 8 | p[at + 1]);
                const quint16 flagCrc = quint16(p[at + 2] << 8 | p[at + 3]);
                if (flags == 0 || crc16(reinterpret_cast<const char*>(p + at), 2) != flagCrc)
                    break;
                at += 4;
                const int sampleStart = at;
                at += 4;
                int column = 0;
                for (size_t c = 0; c < kChannels.size(); ++c) {
                    for (const auto& field : kChannels[c].fields) {
                        if (flags & (1u << c)) {
                            quint64 v = 0;
                            for (int b = 0; b < field.first; ++b)
                                v = (v << 8) | p[at + b];
                            at += field.first;
                            const quint64 sign = quint64(1) << (8 * field.first - 1);
                            columns[size_t(column)].push_back(double(qint64((v ^ sign) - sign)));
                        }
                        ++column;
                    }
                }
                const quint16 sampleCrc = quint16(p[at] << 8 | p[at + 1]);
                if (crc16(reinterpret_cast<const char*>(p + sampleStart), at - sampleStart) == sampleCrc)
                    ++checked;
                at += 2;
            }
        }
        benchmark::DoNotOptimize(columns.data());
        benchmark::DoNotOptimize(checked);
        record("bare_parse", since(start));
    }
}

// The product: the data upload of the whole recording, range by range as the engine sends it,
// every page frame handed to the message, the samples stored into the measurement's tracks.
void BM_UploadParse(benchmark::State& state)
{
    const std::vector<QByteArray>& frames = pageFrames();
    quint64 measurement = 0x100;
    for (auto _ : state) {
        state.PauseTiming();
        ++measurement;
        std::unique_ptr<TrackList> list(VelkorFactory::constructTrackList(kSerial, measurement));
        for (const Channel& channel : kChannels)
            list->AddTrack(channel.id, channel.downSampling, channel.width, 0);
        const FlashAddress first(0, 3, 1);
        FlashAddress last = first;
        last.incrementAddressByPage(int(frames.size()) - 1);
        auto* upload = new UploadDataPages(kSerial, measurement, first, last);
        upload->DeviceTrackListChanged(kSerial, measurement, list.get());
        std::vector<QByteArray> numbered = frames;
        state.ResumeTiming();

        const auto start = Clock::now();
        size_t next = 0;
        while (!upload->done() && next < numbered.size()) {
            upload->setIsARetry(false);
            const QByteArray request = upload->Compose();
            const quint8 number = quint8(request.at(5));
            const quint32 pages = qMin<quint32>(40, quint32(numbered.size() - next));
            for (quint32 k = 0; k < pages; ++k) {
                QByteArray& frame = numbered[next + k];
                frame[5] = char(quint8(number + k));
                upload->tryToParse(frame);
            }
            next += pages;
        }
        record("upload_parse", since(start));

        state.PauseTiming();
        if (!upload->done())
            state.SkipWithError("upload did not complete");
        delete upload;
        list->unloadData();
        list.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UploadParse)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    runQuietly(&argc, argv);

    goal("upload_parse", speedRatio("bare_parse", "upload_parse"), 0.5);
    const double ours = bestSeconds()["upload_parse"];
    goal("upload_parse_mbps", ours > 0 ? pageBytes() / ours / 1e6 : 0.0, 100);
    return 0;
}
