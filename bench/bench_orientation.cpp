// The orientation filter's run over a stored measurement against a bare loop over the same values,
// measured in the same run. One unit with 9-axis tracks at 100 Hz (accelerometer, compensated
// gyroscope and magnetometer, the raw gyroscope too); the product walks the tracks sequentially
// through their chunks (calcDeviceQuaternions, Madgwick) and writes the quaternion track; the bare
// loop runs the same update steps over plain arrays. Prints "GOAL orientation_filter <ratio> >=
// 0.25", and the seconds of the whole orientation run (gyroscope offset, magnetometer
// compensation, filter, save) over the data. One hour of data, also in bench/run.sh's short mode
// (a run takes a few seconds; a shorter recording would weigh the fixed cost of creating the
// result track's files more than a real recording does).
#include "BenchSupport.h"
#include "DSP/QuaternionProcessor.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr quint64 kSerial = 0x3c;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

quint32 sampleCount()
{
    return 360000;
}

// The values of the nine channels, sample by sample: slow swings on every axis.
struct NineAxis
{
    std::vector<double> acc[3];
    std::vector<double> gyr[3];
    std::vector<double> mag[3];
};

const NineAxis& values()
{
    static NineAxis v = [] {
        NineAxis d;
        const quint32 n = sampleCount();
        for (int axis = 0; axis < 3; ++axis) {
            d.acc[axis].resize(n);
            d.gyr[axis].resize(n);
            d.mag[axis].resize(n);
            for (quint32 i = 0; i < n; ++i) {
                const double t = i * 0.01;
                d.acc[axis][i] = (axis == 2 ? 1.0 : 0.0) + 0.2 * std::sin(0.7 * t + axis);
                d.gyr[axis][i] = 40.0 * std::sin(0.3 * t + 2 * axis);
                d.mag[axis][i] = 30.0 * std::cos(0.1 * t + axis);
            }
        }
        return d;
    }();
    return v;
}

Measurement* measurement()
{
    static Measurement* m = [] {
        auto* made = new Measurement(nullptr, 0x5150);
        made->setSamplingRate(100);
        made->loadMeasurementDataFromDisk(); // nothing stored yet: later loads find nothing to replace
        made->addDeviceToMeasurement(kSerial);
        const NineAxis& v = values();
        const quint32 n = sampleCount();
        std::vector<quint32> numbers(n);
        for (quint32 i = 0; i < n; ++i)
            numbers[i] = i;
        auto add = [&](Track::TrackIDs id, const std::vector<double>& column) {
            Track* track = made->AddTrackFromID(kSerial, id, 0);
            track->addScalarSamples(numbers.data(), column.data(), n);
            track->saveAndReleaseData();
        };
        const Track::TrackIDs acc[3] = { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW };
        const Track::TrackIDs raw[3] = { Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW };
        const Track::TrackIDs gyr[3] = { Track::DSP_GYR_X_COMP, Track::DSP_GYR_Y_COMP, Track::DSP_GYR_Z_COMP };
        const Track::TrackIDs mag[3] = { Track::MAG_X_COMP, Track::MAG_Y_COMP, Track::MAG_Z_COMP };
        // The raw field too: the whole run compensates it into the magnetometer tracks above.
        const Track::TrackIDs rawMag[3] = { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW,
                                            Track::MPU9250_MAG_Z_RAW };
        for (int axis = 0; axis < 3; ++axis) {
            add(acc[axis], v.acc[axis]);
            add(raw[axis], v.gyr[axis]);
            add(gyr[axis], v.gyr[axis]);
            add(mag[axis], v.mag[axis]);
            add(rawMag[axis], v.mag[axis]);
        }
        return made;
    }();
    return m;
}

void madgwickOn(QuaternionProcessor& processor, Measurement* m)
{
    processor.setInputMeasurement(m);
    processor.setAttribute("quatAlgo", int(Processor::QUAT_MADGWICK));
}

// The bare reference: the same update steps over the arrays, the output kept in an array.
void BM_BareFilter(benchmark::State& state)
{
    const NineAxis& v = values();
    const quint32 n = sampleCount();
    std::vector<double> out(size_t(n) * 4);
    for (auto _ : state) {
        QuaternionProcessor filter;
        filter.setSampleFreq(100.0);
        const auto start = Clock::now();
        for (quint32 i = 0; i < n; ++i) {
            filter.MadgwickAHRSupdate(v.gyr[0][i] * kDegToRad, v.gyr[1][i] * kDegToRad, v.gyr[2][i] * kDegToRad,
                                      v.acc[0][i], v.acc[1][i], v.acc[2][i], v.mag[0][i], v.mag[1][i], v.mag[2][i]);
            const auto q = filter.getQuaternion();
            out[size_t(i) * 4] = q[0];
            out[size_t(i) * 4 + 1] = q[1];
            out[size_t(i) * 4 + 2] = -q[2];
            out[size_t(i) * 4 + 3] = -q[3];
        }
        benchmark::DoNotOptimize(out.data());
        record("bare_filter", since(start));
    }
}

// The product: the Madgwick run of the unit over its stored tracks into its quaternion track.
void BM_OrientationFilter(benchmark::State& state)
{
    Measurement* m = measurement();
    for (auto _ : state) {
        QuaternionProcessor processor;
        madgwickOn(processor, m);
        const auto start = Clock::now();
        processor.calcDeviceQuaternions(kSerial);
        record("orientation_filter", since(start));
        state.PauseTiming();
        const quint32 written = m->getNumberOfSamples(kSerial, Track::DSP_QUAT_MADGWICK);
        state.ResumeTiming();
        if (written != sampleCount()) {
            std::fprintf(stderr, "quaternion track holds %u of %u samples\n", written, sampleCount());
            state.SkipWithError("quaternion track incomplete");
            break;
        }
    }
}

// What the run spends on storing its result: the same number of quaternions written into a fresh
// quaternion track in the run's batches, then saved and released (reported, no goal).
void BM_QuaternionTrackWrite(benchmark::State& state)
{
    Measurement* m = measurement();
    const quint32 n = sampleCount();
    std::vector<quint32> numbers(4096);
    std::vector<double> components(4096 * 4, 0.5);
    for (auto _ : state) {
        Track* track = m->AddTrackFromID(kSerial, Track::DSP_QUAT_MAHONY, 0);
        track->clearSamples(); // not the chunks of the previous iteration's track
        const auto start = Clock::now();
        for (quint32 first = 0; first < n; first += 4096) {
            const quint32 count = qMin<quint32>(4096, n - first);
            for (quint32 i = 0; i < count; ++i)
                numbers[i] = first + i;
            track->AddVectorSamples(numbers.data(), components.data(), 4, count);
        }
        track->saveAndReleaseData();
        record("quaternion_write", since(start));
    }
}

// The whole orientation run: gyroscope offset, magnetometer compensation (of the raw field, chunk
// by chunk), filter and save.
void BM_WholeOrientationRun(benchmark::State& state)
{
    Measurement* m = measurement();
    for (auto _ : state) {
        QuaternionProcessor processor;
        madgwickOn(processor, m);
        const auto start = Clock::now();
        processor.startProcessing();
        record("orientation_run", since(start));
    }
}

BENCHMARK(BM_BareFilter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OrientationFilter)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QuaternionTrackWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeOrientationRun)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    runQuietly(&argc, argv);

    goal("orientation_filter", speedRatio("bare_filter", "orientation_filter"), 0.25);
    std::printf("of which storing the quaternion track: %.2f s; filter alone: %.3f s\n", bestSeconds()["quaternion_write"],
                bestSeconds()["bare_filter"]);
    std::printf("orientation run over %.1f minutes of 100 Hz 9-axis data: %.2f s\n", sampleCount() / 6000.0,
                bestSeconds()["orientation_run"]);
    return 0;
}
