/*
 * Makes measurements filled with synthetic tracks and owns the controller and the plotter backend
 * that show them. The constructor starts the track thread, then makes the controller and, from it,
 * the backend; the destructor takes them down in the opposite order. unitMeasurement() and
 * bedMeasurement() both get a listed measurement from newMeasurement(), add a device to it and
 * store tracks through fillScalar(). Each measurement is also kept in `made`, which the destructor
 * uses to unload the data.
 */
#include "PlotFixture.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/PlotterBackend.h"
#include "Helper.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"

#include <QQmlEngine>
#include <QThreadPool>
#include <QUrl>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

constexpr quint64 kBedUnit = 0x7b;
constexpr quint16 kBedRate = 20;

// Both vectors must be equally long, as only the length of `numbers` is passed on. A null track or
// an empty list is passed over without a report.
void fillScalar(Track* track, const std::vector<quint32>& numbers, const std::vector<double>& values)
{
    if (!track || numbers.empty())
        return;
    track->addScalarSamples(numbers.data(), values.data(), numbers.size());
    track->saveAndReleaseData();
}

} // namespace

PlotFixture::PlotFixture(QObject* parent)
    : QObject(parent)
{
    VelkorFactory::instance()->registerWorkerThread(&trackThread, QStringLiteral("TrackThread"));
    trackThread.start();
    controller = std::make_unique<MeasurementController>();
    plotterBackend = std::make_unique<PlotterBackend>(controller.get());
    // The unique_ptr deletes the backend, so the QML engine must never do so as well.
    QQmlEngine::setObjectOwnership(plotterBackend.get(), QQmlEngine::CppOwnership);
}

PlotFixture::~PlotFixture()
{
    // Running pool jobs end first, and the events already posted to this thread are delivered
    // while the measurements and the backend still exist.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    for (Measurement* measurement : qAsConst(made))
        measurement->unloadAllData();
    plotterBackend.reset();
    controller.reset();
    // Waits again for jobs started during the teardown; the track thread stops last, with at most
    // 60 seconds to finish.
    QThreadPool::globalInstance()->waitForDone();
    trackThread.quit();
    trackThread.wait(60000);
}

Measurement* PlotFixture::newMeasurement(quint16 rate, qint64 startMs)
{
    // At the first measurement: a storage session of its own in the test's home, where the
    // measurements are saved (tests that make none keep the default session).
    if (!sessionReady) {
        const QString dir = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("plots"));
        // The list holds just this folder, so index 0 below selects it.
        Helper::getInstance()->setSetting(QStringLiteral("sessions"), QStringList { QUrl::fromLocalFile(dir).toString() });
        Helper::getInstance()->setSetting(QStringLiteral("selectedSession"), 0);
        VelkorHelper::getInstance()->assureAllDirectoriesExist();
        sessionReady = true;
    }
    const quint64 id = nextId++;
    controller->addMeasurementOnHost(id);
    Measurement* measurement = controller->getMeasurementOnHostById(id);
    if (!measurement)
        return nullptr;
    measurement->setSamplingRate(rate);
    measurement->setStartTime(QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC));
    // Without this, the engine could take over a parentless object returned to QML and collect it
    // while `made` still points to it.
    QQmlEngine::setObjectOwnership(measurement, QQmlEngine::CppOwnership);
    made.append(measurement);
    return measurement;
}

QObject* PlotFixture::unitMeasurement(const QString& serial, const QVariantList& trackIds, int samples, int rate)
{
    Measurement* measurement = newMeasurement(quint16(rate), QDateTime::currentMSecsSinceEpoch());
    const quint64 unit = Helper::quint64FromHexString(serial);
    if (!measurement || unit == 0)
        return nullptr;
    measurement->addDeviceToMeasurement(unit);
    std::vector<quint32> numbers;
    std::vector<double> values;
    for (int n = 0; n < samples; ++n) {
        numbers.push_back(quint32(n));
        values.push_back(n * 0.5);
    }
    for (const QVariant& id : trackIds)
        fillScalar(measurement->AddTrackFromID(unit, Track::TrackIDs(id.toUInt()), 0), numbers, values);
    return measurement;
}

QObject* PlotFixture::bedMeasurement(double startMs, int seconds, const QVariantList& pauses)
{
    Measurement* measurement = newMeasurement(kBedRate, qint64(startMs));
    if (!measurement)
        return nullptr;
    measurement->setLabel(QStringLiteral("Mobility Monitor"));
    measurement->addDeviceToMeasurement(kBedUnit);
    // The number of samples, and so the first sample number past the end: a day of 86400 s gives
    // 1728000.
    const quint32 end = quint32(seconds) * kBedRate;

    // Traffic-light states: one state at a time, each held for 90 minutes, drawn as 0/1 steps.
    const Track::TrackIDs states[] = { Track::K77_STATE_GREEN, Track::K77_STATE_ORANGE, Track::K77_STATE_RED,
                                       Track::K77_STATE_BED_EMPTY, Track::K77_STATE_SYSTEM_ERROR };
    const quint32 period = 90 * 60 * kBedRate;
    for (int s = 0; s < 5; ++s) {
        std::vector<quint32> numbers;
        std::vector<double> values;
        for (quint32 begin = 0, k = 0; begin < end; begin += period, ++k) {
            // The states take turns: green holds for the first 90 minutes, orange for the next,
            // and green returns after five periods, at 450 minutes.
            const double level = int(k % 5) == s ? 1.0 : 0.0;
            numbers.push_back(begin);
            values.push_back(level);
            // Each period has a sample at both ends, so the level stays flat and changes within
            // one sample: 0 and 107999, then 108000. The minimum cuts the last period off at the
            // end of the measurement.
            numbers.push_back(std::min(end, begin + period) - 1);
            values.push_back(level);
        }
        fillScalar(measurement->AddTrackFromID(kBedUnit, states[s], 0), numbers, values);
    }

    // Microactivity of the last 15 minutes, once a minute, 0 to 9.
    QSet<int> skipped;
    for (const QVariant& minute : pauses)
        skipped.insert(minute.toInt());
    std::vector<quint32> numbers;
    std::vector<double> values;
    for (int minute = 0; quint32(minute) * 60 * kBedRate < end; ++minute) {
        // A pause leaves a hole in the sample numbers, not a zero: without minute 2, sample 1200
        // is followed by 3600.
        if (skipped.contains(minute))
            continue;
        numbers.push_back(quint32(minute) * 60 * kBedRate);
        // Runs from 1.0 to 8.9 and repeats after 80 minutes: minute 11 gives 1 + 77 / 10 = 8.7,
        // minute 12 wraps to 1 + 4 / 10 = 1.4.
        values.push_back(1 + (minute * 7 % 80) / 10.0);
    }
    fillScalar(measurement->AddTrackFromID(kBedUnit, Track::K77_MICROACTIVITY_15min, 0), numbers, values);
    return measurement;
}
