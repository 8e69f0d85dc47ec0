// The activity processor's pipeline of one kit processed from raw acceleration, in one thread: a hip
// unit and a backpack unit with three raw acceleration axes at 64 samples per second, a belt's
// heart rate once a second and the air pressure every two seconds. The time is scaled to a whole
// kit-day (5.5 million samples per axis). Prints "GOAL kevro_kit_day <ratio> >= 1.00" with
// ratio = 60 s over the time of a kit-day: a kit-day must take well under a minute on one core.
// The short mode (bench/run.sh) processes two hours, the full mode twelve.
#include "BenchSupport.h"
#include "DSP/KevroProcessor.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr quint64 kHip = 0x1a1;
constexpr quint64 kBackpack = 0x1b1;
constexpr double kRate = 64.0;
constexpr double kDaySamples = 86400.0 * kRate;

quint32 sampleCount()
{
    const double hours = qEnvironmentVariableIsSet("VELKOR_BENCH_SHORT") ? 2.0 : 12.0;
    return quint32(hours * 3600.0 * kRate);
}

void addTrack(Measurement* m, quint64 serial, Track::TrackIDs id, quint32 count, quint32 step,
              double (*value)(quint32))
{
    Track* track = m->AddTrackFromID(serial, id, 0);
    std::vector<quint32> numbers;
    std::vector<double> values;
    constexpr quint32 kBatch = 1u << 16;
    for (quint32 first = 0; first < count; first += kBatch * step) {
        numbers.clear();
        values.clear();
        for (quint32 n = first; n < count && n < first + kBatch * step; n += step) {
            numbers.push_back(n);
            values.push_back(value(n));
        }
        track->addScalarSamples(numbers.data(), values.data(), quint32(numbers.size()));
    }
    track->saveAndReleaseData();
}

// Walking for ten minutes in every half hour, standing still otherwise.
bool walking(quint32 n)
{
    return (n / quint32(kRate * 60)) % 30 < 10;
}

double accX(quint32 n)
{
    return 0.1 + (walking(n) ? 0.4 * std::sin(2.0 * M_PI * 2.0 * n / kRate) : 0.0);
}
double accY(quint32 n)
{
    return 1.0 + (walking(n) ? 0.3 * std::sin(2.0 * M_PI * 2.0 * n / kRate + 1.0) : 0.0);
}
double accZ(quint32 n)
{
    return 0.05 + (walking(n) ? 0.2 * std::cos(2.0 * M_PI * 1.0 * n / kRate) : 0.0);
}
double heartRate(quint32 n)
{
    return walking(n) ? 120.0 : 70.0 + (n / 64) % 5;
}
double pressure(quint32 n)
{
    return 1013.0 - 0.0000002 * n;
}

Measurement* measurement()
{
    static Measurement* m = [] {
        auto* made = new Measurement(nullptr, 0x6060);
        made->setSamplingRate(64);
        made->loadMeasurementDataFromDisk();
        const QDateTime start(QDate(2026, 3, 2), QTime(8, 0));
        made->setStartTime(start);
        made->setStopTime(start.addSecs(qint64(sampleCount() / kRate)));
        const quint32 n = sampleCount();
        for (quint64 serial : { kHip, kBackpack }) {
            made->addDeviceToMeasurement(serial);
            addTrack(made, serial, Track::MPU9250_ACC_X_RAW, n, 1, accX);
            addTrack(made, serial, Track::MPU9250_ACC_Y_RAW, n, 1, accY);
            addTrack(made, serial, Track::MPU9250_ACC_Z_RAW, n, 1, accZ);
        }
        addTrack(made, kHip, Track::BLE_HEARTRATE, n, 64, heartRate);
        addTrack(made, kHip, Track::MS5637_PRESS, n, 128, pressure);

        KevroKit kit(0x77);
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Bench person"));
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(kHip, 16));
        kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QString::number(kBackpack, 16));
        kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_UPLOADED));
        made->copyKitToMeasurement(&kit);
        return made;
    }();
    return m;
}

void BM_KevroKit(benchmark::State& state)
{
    Measurement* m = measurement();
    auto* kit = qobject_cast<KevroKit*>(m->getKit(0x77));
    if (!kit) {
        state.SkipWithError("the kit was not copied into the measurement");
        return;
    }
    for (auto _ : state) {
        KevroProcessor processor;
        processor.setInputMeasurement(m);
        const auto start = Clock::now();
        const bool done = processor.processSingleKit(kit);
        record("kevro_kit", since(start));
        if (!done) {
            state.SkipWithError("the pipeline did not run to its end");
            break;
        }
        // A run that skipped the raw counts would measure nothing: one count per 2-second window.
        const quint32 windows = m->getNumberOfSamples(kHip, Track::DSP_KEVRO_COUNTS_X);
        if (windows + 2 < sampleCount() / 128) {
            std::fprintf(stderr, "%u count windows of %u\n", windows, sampleCount() / 128);
            state.SkipWithError("the counts were not computed from raw acceleration");
            break;
        }
    }
}

BENCHMARK(BM_KevroKit)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    // The edition is read through the application's helper: both helpers use the bench's settings.
    VelkorHelper::getInstance()->setCompanyAndProduct("Velkor", "VelkorBench");
    Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", false);
    KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    runQuietly(&argc, argv);

    const double seconds = bestSeconds()["kevro_kit"];
    const double daySeconds = seconds * kDaySamples / sampleCount();
    goal("kevro_kit_day", daySeconds > 0 ? 60.0 / daySeconds : 0.0, 1.0);
    Measurement* m = measurement();
    for (Track::TrackIDs id : { Track::DSP_KEVRO_STEPS, Track::DSP_KEVRO_HEARTRATE_AVG_2s, Track::DSP_KEVRO_CLASS_2s,
                                Track::DSP_KEVRO_60S_STAT, Track::DSP_KEVRO_DAILY_STAT })
        std::printf("INFO track %s: %u samples\n", qPrintable(Track::LabelFromId(id)),
                    m->getNumberOfSamples(kHip, id));
    std::printf("one kit over %.1f hours of 64 Hz raw acceleration: %.2f s; a kit-day: %.1f s\n",
                sampleCount() / kRate / 3600.0, seconds, daySeconds);
    return 0;
}
