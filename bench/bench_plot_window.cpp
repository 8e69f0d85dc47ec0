// A plot window of the plotter backend against a bare decimation of the same values.
// Ours: a line series of 1,800 points from a 10 M sample track of a listed measurement, through
// the whole update (checks, lookups, paging, points, replacing the series' points). Reference:
// the minimum and maximum of each of 1,800 buckets of a plain array of the same values.
// Prints "GOAL plot_window <ratio> >= 0.2" (reference time over ours).
#include "BenchSupport.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/PlotterBackend.h"
#include "Gui/PlotterBackendParameters.h"
#include "Helper.h"
#include "VelkorFactory.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QtCharts/QLineSeries>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr quint32 kSamples = 10000000;
constexpr quint32 kPoints = 1800;
constexpr quint64 kMeasurement = 0x91;
constexpr quint64 kUnit = 0x2b;

struct Fixture
{
    std::vector<double> values;
    std::unique_ptr<MeasurementController> controller;
    std::unique_ptr<PlotterBackend> backend;
    Measurement* measurement = nullptr;
};

// Made on first use, dropped by main() while the application object still exists.
std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture) {
        g_fixture = std::make_unique<Fixture>();
        Fixture& made = *g_fixture;
        made.values.resize(kSamples);
        for (quint32 n = 0; n < kSamples; ++n)
            made.values[n] = std::sin(n * 0.001) * 100.0 + double(n % 17);
        made.controller = std::make_unique<MeasurementController>();
        made.controller->addMeasurementOnHost(kMeasurement);
        made.measurement = made.controller->getMeasurementOnHostById(kMeasurement);
        made.measurement->setSamplingRate(100);
        made.measurement->addDeviceToMeasurement(kUnit);
        Track* track = made.measurement->AddTrackFromID(kUnit, Track::MPU9250_ACC_X_RAW, 0);
        std::vector<quint32> numbers(kSamples);
        for (quint32 n = 0; n < kSamples; ++n)
            numbers[n] = n;
        track->addScalarSamples(numbers.data(), made.values.data(), kSamples);
        made.backend = std::make_unique<PlotterBackend>(made.controller.get());
    }
    return *g_fixture;
}

void BM_BareMinMaxDecimation(benchmark::State& state)
{
    const std::vector<double>& values = fixture().values;
    std::vector<double> out(2 * kPoints);
    for (auto _ : state) {
        const auto start = Clock::now();
        const size_t bucket = (values.size() + kPoints - 1) / kPoints;
        size_t k = 0;
        for (size_t from = 0; from < values.size(); from += bucket) {
            const auto range = std::minmax_element(values.begin() + qptrdiff(from),
                                                   values.begin() + qptrdiff(std::min(values.size(), from + bucket)));
            out[k++] = *range.first;
            out[k++] = *range.second;
        }
        benchmark::DoNotOptimize(out.data());
        record("bare_minmax_decimation", since(start));
    }
}

void BM_PlotWindow(benchmark::State& state)
{
    Fixture& f = fixture();
    QtCharts::QLineSeries series;
    for (auto _ : state) {
        const auto start = Clock::now();
        PlotterBackendParameters* p = f.backend->getParams();
        p->setSeries2D({ QVariant::fromValue<QObject*>(&series) });
        p->setMeasurementIdStr(QString::number(kMeasurement, 16));
        p->setDeviceIdStr(QString::number(kUnit, 16));
        p->setTrackId(uint(Track::MPU9250_ACC_X_RAW));
        p->setDownsamplingFactor((kSamples + kPoints - 1) / kPoints);
        f.backend->updateXY(p);
        record("plot_window", since(start));
        state.PauseTiming();
        if (series.count() != int(kPoints))
            state.SkipWithError("the window did not give the expected points");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_BareMinMaxDecimation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir root;
    if (!useTemporaryStorage(root))
        return 1;
    // New tracks and track lists stay in this thread.
    VelkorFactory::instance()->registerWorkerThread(QThread::currentThread(), "TrackThread");
    runQuietly(&argc, argv);
    g_fixture.reset();
    goal("plot_window", speedRatio("bare_minmax_decimation", "plot_window"), 0.2);
    return 0;
}
