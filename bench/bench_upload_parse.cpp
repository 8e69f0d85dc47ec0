// Parsing uploaded flash pages into tracks against a bare parse of the same bytes into arrays,
// measured in the same run. A page holds sample packets of a 9-axis unit: per sample number the
// accelerometer, gyroscope and magnetometer vectors, the fused quaternion, air pressure and
// temperature, one after the other, big-endian. Prints "GOAL upload_parse <ratio> >= 0.25" and
// the throughput. VELKOR_BENCH_SHORT=1 shrinks the data for bench/run.sh.
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Datalayer/Tracks/VectorIndex.h"
#include "BenchSupport.h"
#include "Helper.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BenchSupport;

// Bytes of one flash page of the unit.
constexpr quint64 kPageBytes = 2048;

quint32 sampleCount()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1 ? 20000 : 90000;
}

// The channels of the packet, in packet order.
const Track::TrackIDs kTrackSet[] = {
    Track::MPU9250_ACC_XYZ_RAW, Track::MPU9250_GYR_XYZ_RAW, Track::MPU9250_MAG_XYZ_RAW,
    Track::MPU9250_FUS_MAD,     Track::MS5637_PRESS,        Track::MS5637_TEMP,
};

// Field layout of one packet, as the tracks read it: width and sign of every value.
struct Field
{
    int width;
    bool isSigned;
    double scale;
};

std::vector<std::unique_ptr<Track>> makeTracks(quint64 measurement)
{
    std::vector<std::unique_ptr<Track>> tracks;
    for (Track::TrackIDs id : kTrackSet) {
        TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
        std::unique_ptr<Track> track(new Track(&settings));
        track->setMeasurementId(measurement);
        track->setDeviceSerial(0x2b);
        if (track->getType() == Scalar)
            track->setTrackWidth(id == Track::MS5637_PRESS ? 4 : 2);
        track->setConfigIndex(0);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::vector<Field> layoutOf(const std::vector<std::unique_ptr<Track>>& tracks)
{
    std::vector<Field> fields;
    for (const auto& t : tracks) {
        if (t->getType() == Vector) {
            for (const VectorIndex* c : t->getVectorIndices())
                fields.push_back({ c->ByteWidth, c->Signed, c->ScaleFactor });
        } else {
            fields.push_back({ t->getTrackWidth(), t->getSigned(), t->getScaleFactor() });
        }
    }
    return fields;
}

// The flash pages' packets, back to back.
const QByteArray& pages()
{
    static const QByteArray bytes = [] {
        const std::vector<Field> fields = layoutOf(makeTracks(1));
        int packet = 0;
        for (const Field& f : fields)
            packet += f.width;
        QByteArray out(int(sampleCount()) * packet, '\0');
        QRandomGenerator rng(7);
        for (char& c : out)
            c = char(rng.bounded(256));
        return out;
    }();
    return bytes;
}

// The bare reference: the same fields decoded into one array per field.
void BM_BareParse(benchmark::State& state)
{
    const std::vector<Field> fields = layoutOf(makeTracks(1));
    const QByteArray& data = pages();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint32 samples = sampleCount();
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::vector<double>> columns(fields.size());
        for (auto& c : columns)
            c.reserve(samples);
        size_t offset = 0;
        for (quint32 n = 0; n < samples; ++n) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const Field& f = fields[i];
                quint64 v = 0;
                for (int b = 0; b < f.width; ++b)
                    v = (v << 8) | bytes[offset + size_t(b)];
                offset += size_t(f.width);
                double value = double(v);
                if (f.isSigned && f.width < 8 && f.width != 5) {
                    const quint64 sign = quint64(1) << (8 * f.width - 1);
                    value = double(qint64((v ^ sign) - sign));
                }
                columns[i].push_back(value * f.scale);
            }
        }
        benchmark::DoNotOptimize(columns.data());
        record("bare_parse", since(start));
    }
}

void BM_UploadParse(benchmark::State& state)
{
    const QByteArray& data = pages();
    const quint32 samples = sampleCount();
    quint64 measurement = 0x100;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<Track>> tracks = makeTracks(++measurement);
        state.ResumeTiming();
        const auto start = Clock::now();
        // Page by page, as the upload hands them over: each track parses its values of the
        // page's samples and stores them in one batch.
        quint64 packet = 0;
        for (auto& t : tracks)
            packet += quint64(t->getTrackWidth());
        const quint32 perPage = quint32(kPageBytes / packet);
        std::vector<quint32> numbers(perPage);
        for (quint32 first = 0; first < samples; first += perPage) {
            const quint32 count = qMin(perPage, samples - first);
            for (quint32 i = 0; i < count; ++i)
                numbers[i] = first + i;
            quint64 offset = quint64(first) * packet;
            for (auto& t : tracks) {
                t->parseAndStoreSamples(numbers.data(), count, data, offset, packet);
                offset += quint64(t->getTrackWidth());
            }
        }
        record("upload_parse", since(start));
        benchmark::DoNotOptimize(numbers.data());
        state.PauseTiming();
        tracks.clear();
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

    goal("upload_parse", speedRatio("bare_parse", "upload_parse"), 0.25);
    const double ours = bestSeconds()["upload_parse"];
    if (ours > 0)
        std::printf("INFO upload_parse %.1f MB/s (a Bluetooth link carries about 0.2 MB/s)\n",
                    double(pages().size()) / ours / 1e6);
    return 0;
}
