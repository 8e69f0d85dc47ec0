// One simulated hour of the bed's board samples (20 poll cycles a second, board 0 then board 1)
// through the hospital controller's sample path: the wall-clock sample number, the pairing of
// the boards' values, offsets, the raw and calibrated vector tracks, and processSample with the
// mobility algorithm's per-sample, per-second and per-minute steps into the real tracks of the
// bed measurement. The reference appends the same four samples of each number (two vectors, two
// scalars) to bare tracks of the same kinds. Prints "GOAL bed_path <ratio> >= 0.1" (bare time over
// ours).
#include "BedBench.h"
#include "BenchSupport.h"
#include "Clock.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "Lintra/Controller/HospitalController.h"
#include "VelkorFactory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr quint32 kCycles = 3600u * 20u;  // one hour
constexpr int kChannels = 8;
constexpr qint64 kStartMs = 1767268800000; // 2026-01-01 12:00 UTC

bool shortMode()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1;
}

// The time of the controller: set by the loop, 50 ms a poll cycle.
class CycleClock : public ::Clock
{
public:
    qint64 nowMs() const override { return ms; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(ms); }
    qint64 ms = kStartMs;
};
CycleClock g_clock;

// An hour of a patient of about 75 kg lying in bed and turning every five minutes, with a few
// counts of noise: board 0's four channels, then board 1's.
const std::vector<std::array<qint32, kChannels>>& hourOfSamples()
{
    static std::vector<std::array<qint32, kChannels>> hour = [] {
        std::vector<std::array<qint32, kChannels>> v(kCycles);
        quint32 noise = 777;
        for (quint32 n = 0; n < kCycles; ++n) {
            noise = noise * 1103515245u + 12345u;
            const double head = 0.4 + 0.1 * double((n / 6000) % 3);
            const double cell = 75000.0 * 32.0 / 8.0;
            const double share[kChannels] = { head, head, head, head, 1 - head, 1 - head, 1 - head, 1 - head };
            for (int c = 0; c < kChannels; ++c)
                v[n][size_t(c)] = qint32(cell * share[c]) + 800 + int((noise >> (c + 8)) % 64) - 32;
        }
        return v;
    }();
    return hour;
}

int g_session = 0;

// A fresh storage session with a started hospital controller (clock confirmed, measurement set up).
std::unique_ptr<HospitalController> startedController(const QString& root)
{
    Helper::getInstance()->setSetting(
        "sessions", QStringList { QUrl::fromLocalFile(root + "/storage" + QString::number(++g_session)).toString() });
    return startedBedController(g_clock.now(), 3600000);
}

std::unique_ptr<Track> bareTrack(Track::TrackIDs id, quint64 measurement)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
    std::unique_ptr<Track> t(new Track(&settings));
    t->setMeasurementId(measurement);
    t->setDeviceSerial(0x7b);
    return t;
}

QString g_root;
quint64 g_nextMeasurement = 0x1000;
quint64 g_samplesOurs = 0;

void BM_BedPath(benchmark::State& state)
{
    const auto& hour = hourOfSamples();
    for (auto _ : state) {
        state.PauseTiming();
        g_clock.ms = kStartMs;
        auto controller = startedController(g_root);
        if (!controller->getMeasurement()) {
            state.SkipWithError("the bed measurement did not start");
            return;
        }
        quint16 dataId = 0;
        state.ResumeTiming();

        const auto start = BenchSupport::Clock::now();
        for (quint32 n = 0; n < kCycles; ++n) {
            g_clock.ms += 50;
            QMetaObject::invokeMethod(controller.get(), "updateSampleNumber");
            const auto& v = hour[n];
            ++dataId;
            controller->newData(dataId, v[0], v[1], v[2], v[3], 0);
            controller->newData(dataId, v[4], v[5], v[6], v[7], 1);
        }
        record("bed_path", since(start));

        state.PauseTiming();
        const Measurement* m = controller->getMeasurement();
        g_samplesOurs = m->getNumberOfSamples(0x7b, Track::K77_POSITION);
        controller.reset();
        state.ResumeTiming();
    }
}

void BM_BareAppends(benchmark::State& state)
{
    const auto& hour = hourOfSamples();
    for (auto _ : state) {
        state.PauseTiming();
        const quint64 id = ++g_nextMeasurement;
        auto raw = bareTrack(Track::K77_BED_SENSOR_TRACK_RAW, id);
        auto calibrated = bareTrack(Track::K77_BED_SENSOR_TRACK, id);
        auto position = bareTrack(Track::K77_POSITION, id);
        auto force = bareTrack(Track::K77_TOTAL_FORCE, id);
        state.ResumeTiming();

        const auto start = BenchSupport::Clock::now();
        double values[kChannels];
        for (quint32 n = 0; n < kCycles; ++n) {
            const quint32 number = n + 1;
            double sum = 0;
            for (int c = 0; c < kChannels; ++c) {
                values[c] = hour[n][size_t(c)];
                sum += values[c];
            }
            raw->AddVectorSample(number, values, kChannels);
            calibrated->AddVectorSample(number, values, kChannels);
            position->addScalarSample(number, values[1] - values[5]);
            force->addScalarSample(number, sum);
        }
        record("bare_appends", since(start));
        benchmark::DoNotOptimize(force.get());

        state.PauseTiming();
        raw.reset();
        calibrated.reset();
        position.reset();
        force.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareAppends)->Unit(benchmark::kMillisecond)->Iterations(shortMode() ? 2 : 5);
BENCHMARK(BM_BedPath)->Unit(benchmark::kMillisecond)->Iterations(shortMode() ? 2 : 5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    g_root = root.path();
    // No device, no pins and no service of the machine: a folder for the pins, a port that is not
    // there, and a service address that refuses at once.
    qputenv("VELKOR_GPIO_ROOT", QString(root.path() + "/gpio").toLocal8Bit());
    qputenv("VELKOR_BACKLIGHT_ROOT", QString(root.path() + "/backlight").toLocal8Bit());
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", root.path() + "/no-such-tty");
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", "https://127.0.0.1:9/wsDev/");
    Helper::getInstance()->setSetting("selectedApp", 5);
    ::Clock::setInstance(&g_clock);
    QThread trackThread;
    VelkorFactory::instance()->registerWorkerThread(&trackThread, "TrackThread");
    trackThread.start();
    hourOfSamples(); // made before any timing

    runQuietly(&argc, argv);

    goal("bed_path", speedRatio("bare_appends", "bed_path"), 0.1);
    const auto& best = bestSeconds();
    std::printf("INFO bed_path: ours %.3f s, bare appends %.3f s for %u poll cycles (%llu samples stored)\n",
                best.count("bed_path") ? best.at("bed_path") : 0.0,
                best.count("bare_appends") ? best.at("bare_appends") : 0.0, kCycles,
                static_cast<unsigned long long>(g_samplesOurs));

    ::Clock::setInstance(nullptr);
    trackThread.quit();
    trackThread.wait();
    return 0;
}
