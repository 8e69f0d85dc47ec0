// Speed of the CSV export against a bare reference measured in the same run: a measurement of
// 1 M scalar samples in three tracks exported to one file, against a loop that formats the same
// numbers with std::to_chars into a buffer and writes it. Prints "GOAL export_csv <ratio> >= 0.25".
// VELKOR_BENCH_SHORT=1 shrinks the sample count so that bench/run.sh stays short.
#include "BenchSupport.h"
#include "Datalayer/Exporters/Exporter.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <charconv>
#include <memory>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr quint64 kUnit = 0xa1;
const Track::TrackIDs kTracks[] = { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW };

bool shortMode()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1;
}

quint32 samplesPerTrack()
{
    return (shortMode() ? 300000u : 1000000u) / 3;
}

double valueOf(quint32 n, int track)
{
    return double(int(n * 7919u % 20001u) - 10000) / 1000.0 + track;
}

Measurement* g_measurement = nullptr;
QString g_root;

void BM_Export(benchmark::State& state)
{
    for (auto _ : state) {
        Exporter exporter(nullptr, g_measurement);
        exporter.setExportMode(Exporter::EXPORT_SPARSE);
        exporter.setEnforcedSampleTolerance(0);
        const auto start = Clock::now();
        const bool ok = exporter.ExportAllTracks(kUnit);
        record("export_csv", since(start));
        if (!ok)
            state.SkipWithError("export failed");
    }
}

// The same numbers, one row per sample number with its three values, formatted with to_chars
// into a buffer that is written to a file.
void BM_BareFormatting(benchmark::State& state)
{
    const quint32 count = samplesPerTrack();
    for (auto _ : state) {
        const auto start = Clock::now();
        QFile file(g_root + "/bare.csv");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("bare file");
            return;
        }
        std::vector<char> buffer(1 << 16);
        size_t used = 0;
        for (quint32 n = 0; n < count; ++n) {
            if (buffer.size() - used < 256) {
                file.write(buffer.data(), qint64(used));
                used = 0;
            }
            char* p = buffer.data() + used;
            char* end = buffer.data() + buffer.size();
            p = std::to_chars(p, end, n).ptr;
            *p++ = '\t';
            for (int t = 0; t < 3; ++t) {
                p = std::to_chars(p, end, valueOf(n, t), std::chars_format::fixed, 4).ptr;
                *p++ = '\t';
            }
            *p++ = '\r';
            *p++ = '\n';
            used = size_t(p - buffer.data());
        }
        file.write(buffer.data(), qint64(used));
        file.close();
        record("bare_formatting", since(start));
    }
}

BENCHMARK(BM_BareFormatting)->Unit(benchmark::kMillisecond)->Iterations(shortMode() ? 2 : 3);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(shortMode() ? 2 : 3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    g_root = root.path();
    // One tab-separated file with the sample number and the values: the columns the reference
    // writes.
    Helper* settings = Helper::getInstance();
    settings->setSetting("Exporter/exportSingleCSVFile", true);
    settings->setSetting("Exporter/exportSeparationChar", "\t");
    settings->setSetting("Exporter/exportSampleNr", true);
    settings->setSetting("Exporter/exportEmptyLines", true);
    QThread trackThread;
    VelkorFactory::instance()->registerWorkerThread(&trackThread, "TrackThread");
    trackThread.start();

    auto* measurement = new Measurement(nullptr, 0x5e1);
    measurement->setLabel("bench");
    measurement->setSamplingRate(100);
    const quint32 count = samplesPerTrack();
    std::vector<quint32> numbers(count);
    std::vector<double> values(count);
    for (int t = 0; t < 3; ++t) {
        for (quint32 n = 0; n < count; ++n) {
            numbers[n] = n;
            values[n] = valueOf(n, t);
        }
        Track* track = measurement->AddTrackFromID(kUnit, kTracks[t], 0);
        track->addScalarSamples(numbers.data(), values.data(), count);
        track->saveAndReleaseData();
    }
    g_measurement = measurement;

    runQuietly(&argc, argv);

    goal("export_csv", speedRatio("bare_formatting", "export_csv"), 0.25);
    const auto& best = bestSeconds();
    std::printf("INFO export_csv: ours %.3f s, bare formatting %.3f s for %u rows of 3 samples\n",
                best.count("export_csv") ? best.at("export_csv") : 0.0,
                best.count("bare_formatting") ? best.at("bare_formatting") : 0.0, count);

    measurement->unloadAllData();
    delete measurement;
    QCoreApplication::processEvents();
    trackThread.quit();
    trackThread.wait();
    return 0;
}
