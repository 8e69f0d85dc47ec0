// Speed and memory of the track storage against bare references measured in the same run.
// Prints one "GOAL <name> <ratio> >= <target>" line per goal. VELKOR_BENCH_SHORT=1 shrinks the
// sample counts so that bench/run.sh stays short. VELKOR_BENCH_DECODER=0..3 caps the scalar-map
// decoder (plain, SSSE3, AVX2, AVX-512) to compare the levels on one machine.
#include "Datalayer/Tracks/ChunkSampleCodec.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "BenchSupport.h"
#include "Helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace BenchSupport;

// Only the value 1 turns short mode on. An unset or non-numeric variable reads as 0 and gives the
// full sample counts.
bool shortMode()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1;
}

// Memory ratios by name, formed during the run.
std::map<std::string, double> g_values;
// Incremented before use, so the first track gets 0x101. Every track made here has a measurement
// id of its own, although serial and often track id are the same.
quint64 g_nextMeasurement = 0x100;

size_t heapInUse()
{
    // Large blocks are mapped separately by glibc and show up in hblkhd, not in uordblks, so both
    // are added. Memory already freed but still held by the allocator is not counted.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::unique_ptr<Track> newTrack(Track::TrackIDs id)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
    std::unique_ptr<Track> t(new Track(&settings));
    t->setMeasurementId(++g_nextMeasurement);
    t->setDeviceSerial(0x2b);
    return t;
}

quint32 appendCount()
{
    return shortMode() ? 2000000u : 10000000u;
}

// Builds and destroys the track with the benchmark timer paused. The figure used for the goal
// comes from the separate clock, which covers the append loop alone. Sample numbers and values
// match those of BM_VectorAppend, so the two times can be divided.
void BM_TrackAppend(benchmark::State& state)
{
    const quint32 n = appendCount();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Track> t = newTrack(Track::MPU9250_ACC_X_RAW);
        state.ResumeTiming();
        const auto start = Clock::now();
        for (quint32 i = 0; i < n; ++i)
            t->addScalarSample(i, double(i) * 0.5);
        record("track_append", since(start));
        state.PauseTiming();
        t.reset();
        state.ResumeTiming();
    }
}

// Reference for the append. The vector starts empty and reserves nothing, so its regrowth and
// moves are part of the time. It is freed after the time is recorded, as the track is in
// BM_TrackAppend.
void BM_VectorAppend(benchmark::State& state)
{
    const quint32 n = appendCount();
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<std::pair<quint32, double>> v;
        for (quint32 i = 0; i < n; ++i)
            v.emplace_back(i, double(i) * 0.5);
        benchmark::DoNotOptimize(v.data());
        record("vector_append", since(start));
    }
}

void BM_TrackMemoryScalar(benchmark::State& state)
{
    const quint32 n = shortMode() ? 1000000u : 3000000u;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::unique_ptr<Track> t = newTrack(Track::MPU9250_ACC_X_RAW);
        for (quint32 i = 0; i < n; ++i)
            t->addScalarSample(i, double(i));
        // Measured while the track is still alive, so the difference covers the track object and
        // all heap memory it holds at this point.
        const size_t resident = heapInUse() - before;
        // 12 bytes is the bare size of a sample: a 4-byte number and an 8-byte double. For
        // 3,000,000 samples that is 36 MB, so the 0.67 goal lets the track hold about 53.7 MB.
        g_values["track_memory_scalar"] = double(n) * 12.0 / double(resident);
    }
}

void BM_TrackMemoryVector(benchmark::State& state)
{
    const quint32 n = shortMode() ? 200000u : 1000000u;
    double components[8];
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::unique_ptr<Track> t = newTrack(Track::MPU9250_ACC_XYZ_RAW);
        for (quint32 i = 0; i < n; ++i) {
            for (int c = 0; c < 8; ++c)
                components[c] = i + c;
            t->AddVectorSample(i, components, 8);
        }
        const size_t resident = heapInUse() - before;
        // A bare vector sample is 4 bytes of number plus 8 components of 8 bytes, 68 in all.
        // 1,000,000 samples make 68 MB, and the 0.67 goal allows about 101.5 MB.
        g_values["track_memory_vector"] = double(n) * 68.0 / double(resident);
    }
}

// One full chunk of a track, loaded, and the same samples as bare arrays.
struct FullChunk
{
    std::unique_ptr<Track> track;
    // Taken from the track's own chunk list and not deleted here.
    TrackChunk* chunk = nullptr;
    // Strictly ascending, as std::lower_bound needs, and parallel to values: entry i holds key 2 *
    // i and value i.
    std::vector<quint32> keys;
    std::vector<double> values;

    FullChunk()
    {
        track = newTrack(Track::MPU9250_ACC_X_RAW);
        // Appending exactly the per-chunk maximum keeps the samples to one chunk's worth, which is
        // why the first chunk can stand for the whole track below.
        const quint32 capacity = track->getMaxNumberOfSamplesPerChunk();
        for (quint32 i = 0; i < capacity; ++i) {
            // Every second number, so that lookups also hit gaps.
            track->addScalarSample(i * 2, double(i));
            keys.push_back(i * 2);
            values.push_back(double(i));
        }
        chunk = track->getTrackChunks().first();
        // Keeps the data of the full key range requested for the life of the fixture. The
        // destructor releases the same range, so the two calls must change together.
        track->requestData(0, keys.back());
    }
    ~FullChunk() { track->releaseData(0, keys.back()); }
};

// Built on the first call and shared by the benchmarks that follow. They fetch it before their
// timing loop, so filling the chunk never counts in a measured time. The first call must come
// after main() has set up the temporary storage.
FullChunk& fullChunk()
{
    static FullChunk f;
    return f;
}

std::vector<quint32> lookupNumbers()
{
    // The fixed seed gives both lookup benchmarks the same sequence of numbers.
    std::mt19937 rng(7);
    std::vector<quint32> out(shortMode() ? 200000 : 1000000);
    const quint32 last = fullChunk().keys.back();
    // The remainder lies in 0..last, so no lookup runs past the final key. Stored keys are even,
    // so odd results fall into gaps.
    for (quint32& x : out)
        x = rng() % (last + 1);
    return out;
}

void BM_TrackLookup(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    const std::vector<quint32> numbers = lookupNumbers();
    for (auto _ : state) {
        const auto start = Clock::now();
        double sum = 0;
        for (quint32 x : numbers) {
            bool exact = false;
            sum += f.chunk->getScalarSample(x, &exact, nullptr, 2, Track::Left, nullptr);
        }
        benchmark::DoNotOptimize(sum);
        // Recorded per lookup, not per pass, as in BM_LowerBoundLookup. Both must divide alike for
        // the ratio to hold.
        record("track_lookup", since(start) / numbers.size());
    }
}

void BM_LowerBoundLookup(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    const std::vector<quint32> numbers = lookupNumbers();
    for (auto _ : state) {
        const auto start = Clock::now();
        double sum = 0;
        for (quint32 x : numbers) {
            // A number in a gap lands on the next higher key: 5 finds key 6 at index 3 and adds
            // the value 3.
            auto it = std::lower_bound(f.keys.begin(), f.keys.end(), x);
            if (it != f.keys.end())
                sum += f.values[size_t(it - f.keys.begin())];
        }
        benchmark::DoNotOptimize(sum);
        record("lower_bound_lookup", since(start) / numbers.size());
    }
}

void BM_TrackRangeRead(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    // Reads the middle of the chunk. With 1,000 keys the bounds are keys[100] = 200 and keys[900]
    // = 1800.
    const quint32 from = f.keys[f.keys.size() / 10];
    const quint32 to = f.keys[f.keys.size() * 9 / 10];
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<quint32> numbers;
        std::vector<double> values;
        f.chunk->appendScalarRange(from, to, numbers, values);
        benchmark::DoNotOptimize(values.data());
        record("track_range_read", since(start));
    }
}

void BM_BareRangeCopy(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    const size_t a = f.keys.size() / 10;
    // The end iterator is exclusive, so 1 is added to take in the sample whose key is the upper
    // bound in BM_TrackRangeRead. With 1,000 keys this copies indexes 100 to 900, 801 samples.
    const size_t b = f.keys.size() * 9 / 10 + 1;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Fresh vectors in each pass put their allocation into the time, as in BM_TrackRangeRead.
        std::vector<quint32> numbers;
        std::vector<double> values;
        numbers.insert(numbers.end(), f.keys.begin() + qptrdiff(a), f.keys.begin() + qptrdiff(b));
        values.insert(values.end(), f.values.begin() + qptrdiff(a), f.values.begin() + qptrdiff(b));
        benchmark::DoNotOptimize(values.data());
        record("bare_range_copy", since(start));
    }
}

void BM_ChunkSave(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    for (auto _ : state) {
        const auto start = Clock::now();
        f.chunk->saveToDisk();
        record("chunk_save", since(start));
    }
}

// The stored bytes of the full chunk, the payload of the bare write references.
QByteArray savedChunkBytes(FullChunk& f)
{
    // Saving first makes sure the file exists before it is read back. Callers do this ahead of
    // their timing loop.
    f.chunk->saveToDisk();
    QFile in(f.chunk->getAbsoluteFileName());
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

void BM_BareFileWrite(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    const QByteArray bytes = savedChunkBytes(f);
    // A name beside the chunk's file keeps the write in the same folder, and the chunk's own file
    // stays intact for the read benchmarks.
    const QString target = f.chunk->getAbsoluteFileName() + ".bare";
    for (auto _ : state) {
        const auto start = Clock::now();
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        // Closing inside the timed part hands the bytes still buffered by QFile to the system.
        out.close();
        record("bare_file_write", since(start));
    }
}

// Every stored record is written through a safe-save file, which syncs the data to the disk
// before it replaces the old file; the same bytes written that way are the reference of a
// chunk save (a plain buffered write is measured too and reported for information).
void BM_BareSafeSave(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    const QByteArray bytes = savedChunkBytes(f);
    const QString target = f.chunk->getAbsoluteFileName() + ".safe";
    for (auto _ : state) {
        const auto start = Clock::now();
        QSaveFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(bytes);
        // QSaveFile writes to a temporary file, and only commit() puts it in place under the
        // target name. Without this call the destructor would discard the data.
        out.commit();
        record("bare_safe_save", since(start));
    }
}

void BM_ChunkLoad(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    f.chunk->saveToDisk();
    std::unique_ptr<Track> t = newTrack(Track::MPU9250_ACC_X_RAW);
    // A second chunk object with the shared chunk's measurement id, serial and track id, so the
    // load does not touch the shared chunk, which other benchmarks need loaded. Its parent track
    // has a different measurement id.
    TrackChunk c(t.get(), f.chunk->getMeasurementId(), 0x2b, Track::MPU9250_ACC_X_RAW, Scalar, 0, 0xFFFFFFFF, false,
                 false);
    for (auto _ : state) {
        const auto start = Clock::now();
        c.loadSelfFromDisk();
        record("chunk_load", since(start));
        state.PauseTiming();
        // Drops the loaded data between passes, outside the timed part.
        c.releaseData();
        state.ResumeTiming();
    }
}

void BM_BareFileRead(benchmark::State& state)
{
    FullChunk& f = fullChunk();
    // Nothing is saved here: the file must already have been written by a benchmark registered
    // earlier.
    const QString name = f.chunk->getAbsoluteFileName();
    for (auto _ : state) {
        const auto start = Clock::now();
        QFile in(name);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        benchmark::DoNotOptimize(bytes.constData());
        record("bare_file_read", since(start));
    }
}

// Benchmarks run in the order of registration. The file writers come before BM_BareFileRead, which
// needs their file. The append runs have fixed iteration counts because each pass handles millions
// of samples; the memory runs need one pass, as a later one would only overwrite the ratio.
BENCHMARK(BM_VectorAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrackAppend)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TrackMemoryScalar)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TrackMemoryVector)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LowerBoundLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareRangeCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackRangeRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFileWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSafeSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChunkSave)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFileRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChunkLoad)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    if (qEnvironmentVariableIsSet("VELKOR_BENCH_DECODER")) {
        // Must happen before the benchmarks run so that the cap applies to all of them. Values are
        // clamped to the range: 7 becomes 3, -2 becomes 0, and text that is not a number also
        // gives 0.
        ChunkSampleCodec::capDecoderLevel(
            ChunkSampleCodec::DecoderLevel(qBound(0, qEnvironmentVariableIntValue("VELKOR_BENCH_DECODER"), 3)));
    }
    runQuietly(&argc, argv);

    // The reference name goes first, so a higher ratio is better: 0.1 lets the track take ten
    // times as long as the vector.
    goal("track_append", speedRatio("vector_append", "track_append"), 0.1);
    goal("track_memory_scalar", g_values["track_memory_scalar"], 0.67);
    goal("track_memory_vector", g_values["track_memory_vector"], 0.67);
    goal("track_lookup", speedRatio("lower_bound_lookup", "track_lookup"), 0.2);
    goal("track_range_read", speedRatio("bare_range_copy", "track_range_read"), 0.33);
    goal("chunk_save", speedRatio("bare_safe_save", "chunk_save"), 0.5);
    std::printf("INFO chunk_save against a plain buffered write without sync: %.3f\n",
                speedRatio("bare_file_write", "chunk_save"));
    goal("chunk_load", speedRatio("bare_file_read", "chunk_load"), 0.5);
    return 0;
}
