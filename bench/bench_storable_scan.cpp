// Folder scan of 2,000 small stored records (calibration matrices, 216 bytes each) against
// reading the same files raw: listing, opening and reading every file without parsing.
//
// The ratio printed is raw time / scan time. The scan does what the raw read does plus sorting
// by modification time, one stored object per file (QObject, lock, self-save connection), the
// checked stream parse and the announcement. With files this small, opening and reading dominate
// both sides, so the scan should stay within 4x of the raw read: target 0.25. A lower figure means
// the per-object overhead has grown to dominate the file system work.

#include "Datalayer/CalibrationDataMatrix.h"
#include "BenchSupport.h"
#include "Helper.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kRecords = 2000;
QString g_calibrationFolder;

void makeRecords()
{
    for (int i = 0; i < kRecords; ++i) {
        CalibrationDataMatrix::calibrationMatrixElipsoid fit;
        for (int k = 0; k < 3; ++k)
            fit.e_center[k] = i + k * 0.5;
        CalibrationDataMatrix record(quint64(0x1000 + i), 0xA1, fit);
        if (!record.saveToDisk()) {
            std::fprintf(stderr, "could not write the benchmark records\n");
            std::exit(1);
        }
    }
}

void BM_ScanRecords(benchmark::State& state)
{
    qint64 loaded = 0;
    for (auto _ : state) {
        CalibrationDataMatrix prototype;
        int count = 0;
        QObject::connect(&prototype, &CalibrationDataMatrix::loadedCalibrationDataMatrixFromDisk,
                         [&count](CalibrationDataMatrix* m) {
                             ++count;
                             delete m;
                         });
        prototype.scanForFilesAndLoad();
        if (count != kRecords)
            state.SkipWithError("scan did not load every record");
        loaded += count;
    }
    state.SetItemsProcessed(loaded);
}

void BM_ReadFilesRaw(benchmark::State& state)
{
    qint64 read = 0;
    for (auto _ : state) {
        const QFileInfoList files = QDir(g_calibrationFolder).entryInfoList(QDir::Files, QDir::NoSort);
        qint64 bytes = 0;
        for (const QFileInfo& info : files) {
            QFile f(info.absoluteFilePath());
            if (f.open(QIODevice::ReadOnly))
                bytes += f.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
        read += files.size();
    }
    state.SetItemsProcessed(read);
}

BENCHMARK(BM_ScanRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFilesRaw)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers the real time per iteration of each benchmark.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.iterations > 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!BenchSupport::useTemporaryStorage(root))
        return 1;
    g_calibrationFolder = CalibrationDataMatrix().storagePath();
    makeRecords();

    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double scan = reporter.seconds["BM_ScanRecords"];
    const double raw = reporter.seconds["BM_ReadFilesRaw"];
    if (scan > 0 && raw > 0) {
        std::printf("storable_scan records per second: %.0f (raw read: %.0f)\n", kRecords / scan, kRecords / raw);
        BenchSupport::goal("storable_scan", raw / scan, 0.25);
    }
    return 0;
}
