// The activity dashboard's statistics over processed result tracks: the heart-rate histogram and
// its categories, the heart-rate zones, the daily activity summary with its day keys and
// heart-rate extremes, the hourly curves of one day and of the whole measurement, and the three
// kit statistics texts.
#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// The unit all tracks are added for. The model takes the same serial as hex text, so "a1" in the
// calls below means this unit.
constexpr quint64 kHip = 0xa1;
// Samples per second of the fast tracks. The step of 128 samples used for heart rates and zones is
// therefore 2 s.
constexpr quint32 kRate = 64;
using Values = QList<double>;
using Expected = QMap<QString, double>;

} // namespace

// Lets the two row types travel through QVariant, which is how addColumn and QFETCH hand them from
// a data function to its test.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Expected)

class TestKevroKitStatistics : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;
    // The model gets raw pointers to the device model and the controller, so both must outlive it.
    // cleanup() and the declaration order here, destroyed in reverse, both keep to that.
    std::unique_ptr<DevicesModel> devices;
    std::unique_ptr<MeasurementController> measurements;
    std::unique_ptr<KevroKitModel> model;
    // Borrowed from the controller, not owned. It is dangling between cleanup() and the next
    // init().
    Measurement* measurement = nullptr;
    QString kitId;
    const QDateTime start { QDate(2026, 3, 1), QTime(0, 0) };

    // Sample number of a moment of the measurement (64 samples per second).
    quint32 sampleAt(const QDateTime& t) const { return quint32(start.secsTo(t)) * kRate; }

    // Adds the track even when no samples follow. Several tests call this for the side effect
    // alone, because a missing track and an empty track give different results.
    Track* track(Track::TrackIDs id) { return measurement->AddTrackFromID(kHip, id, 0); }

    // Value i lands at sample first + i * step: with first 1000 and step 128 the third value is at
    // 1256. An empty list writes nothing.
    static void addScalars(Track* t, quint32 first, quint32 step, const Values& values)
    {
        for (int i = 0; i < values.size(); ++i)
            t->addScalarSample(first + quint32(i) * step, values.at(i));
    }

private slots:
    void initTestCase()
    {
        // Runs for the whole test class, while the measurement, the models and their tracks are
        // rebuilt for each row by init() and cleanup().
        trackThread.start();
        // Registered under the same app id that init() stores as "selectedApp".
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    // A measurement of three days with the kit of a person (hip unit 0xa1), loaded into a
    // kit-in-measurement model.
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        // Set before the models are built, so that they are created with this app already
        // selected.
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
        devices = std::make_unique<DevicesModel>();
        measurements = std::make_unique<MeasurementController>();
        measurements->addMeasurementOnHost(0x70);
        measurement = measurements->getMeasurementOnHostById(0x70);
        measurement->setStartTime(start);
        // Day 1 is 1 March, day 2 is 2 March, and the end is midnight of 4 March.
        measurement->setStopTime(start.addDays(3));
        // A second model, used just to create the kit and put it into the measurement. It ends
        // with init(); the tests work on the member model, built with true as its last argument.
        KevroKitModel all(devices.get(), measurements.get(), false);
        kitId = all.createKitQML("Anna", "a1", "b1", "", "", "");
        // The selection has to come first, since the next call adds the selected kits. Its "70" is
        // the measurement id 0x70 as hex text.
        all.setDataByID(kitId, true, KevroKitModel::SelectedRole);
        all.addSelectedKitsToMeasurement("70");
        model = std::make_unique<KevroKitModel>(devices.get(), measurements.get(), true);
        // Also guards the tests that address row 0 or kitId: without the loaded kit, the row fails
        // here and its test body is not run.
        QVERIFY(model->loadKitsForMeasurement(measurement));
        QCOMPARE(model->rowCount(), 1);
    }
    void cleanup()
    {
        // The model goes first because it was given pointers to the other two.
        model.reset();
        measurements.reset();
        devices.reset();
        // No event loop runs between two rows, so objects released with deleteLater() would pile
        // up unless their deletion events are delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The track thread's deferred deletions log: they run while this row is still current.
        trackThread.settle();
    }

    void hrHistogram_data()
    {
        QTest::addColumn<Values>("values");
        // Names just the bins that hold something; the test expects 0 in all the others.
        QTest::addColumn<Expected>("nonZero");
        // Each bin starts at a multiple of 5 and excludes its upper edge, so 40.0 and 44.99 share
        // bin 40: 2 of 5 samples, 0.4. The 39.9 falls below the first bin and gets no key, yet it
        // still counts in the total, so the shares add up to 0.8.
        QTest::newRow("bins 35, 40, 40, 45, 200")
            << Values { 39.9, 40.0, 44.99, 45, 204.9 } << Expected { { "40", 0.4 }, { "45", 0.2 }, { "200", 0.2 } };
        // With a track but no samples the bins are all present and 0, so the empty total must not
        // turn into a division by zero.
        QTest::newRow("no samples") << Values {} << Expected {};
        // The negative value is in the total but in no listed bin, which leaves 1 of 2 samples for
        // bin 40.
        QTest::newRow("negative counts as 0") << Values { -5, 41 } << Expected { { "40", 0.5 } };
        // 1320 would wrap to 40 in a byte: an implausible rate is counted in no bin.
        QTest::newRow("beyond a byte") << Values { 1320, 41 } << Expected { { "40", 0.5 } };
    }

    void hrHistogram()
    {
        QFETCH(Values, values);
        QFETCH(Expected, nonZero);
        Track* heartRate = track(Track::DSP_KEVRO_HEARTRATE_AVG_2s);
        addScalars(heartRate, 1000, 128, values);
        // The range ends at sample 2280, well past the last value of the longest row at 1512.
        const QJsonObject result = model->getHrHistogram(measurement, "a1", 1000, 1000 + 128 * 10);
        // Bins from 40 to 200 in steps of 5: (200 - 40) / 5 + 1 = 33.
        QCOMPARE(result.size(), 33);
        const QStringList categories = model->getHrHistogramCategories();
        QCOMPARE(categories.size(), 33);
        QCOMPARE(categories.first(), QString("40"));
        QCOMPARE(categories.at(1), QString("45"));
        QCOMPARE(categories.last(), QString("200"));
        for (const QString& key : categories) {
            // A missing key would read as 0.0 and pass for an empty bin in the next comparison, so
            // its presence is checked first.
            QVERIFY2(result.value(key).isDouble(), qPrintable(key));
            QCOMPARE(result.value(key).toDouble(), nonZero.value(key, 0.0));
        }
        // Outside the samples' range every bin is 0.
        const QJsonObject later = model->getHrHistogram(measurement, "a1", 5000, 6000);
        // The full set of bins is returned here too. The default of -1 below tells a missing bin
        // from one that is 0.
        QCOMPARE(later.size(), 33);
        QCOMPARE(later.value("40").toDouble(-1), 0.0);
    }

    void hrHistogramWithoutData()
    {
        // Must run before the track is added: this is the case of a measurement without a
        // heart-rate track, which gives an empty object instead of bins of 0.
        QVERIFY(model->getHrHistogram(measurement, "a1", 0, 100).isEmpty());
        track(Track::DSP_KEVRO_HEARTRATE_AVG_2s);
        QVERIFY(model->getHrHistogram(nullptr, "a1", 0, 100).isEmpty());
        // The track exists from here on, so the empty results come from the null measurement, the
        // serial 0 and the text that is no hex number.
        QVERIFY(model->getHrHistogram(measurement, "0", 0, 100).isEmpty());
        QVERIFY(model->getHrHistogram(measurement, "no", 0, 100).isEmpty());
        QCOMPARE(model->getHrHistogramBinWidth(), 5);
    }

    void hrZones_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<Expected>("zones");
        // Zones 0 to 5 are reported even when nothing was counted.
        const Expected none { { "0", 0 }, { "1", 0 }, { "2", 0 }, { "3", 0 }, { "4", 0 }, { "5", 0 } };
        QTest::newRow("no samples in the range") << Values {} << none;
        Expected counted = none;
        counted["1"] = 2;
        counted["5"] = 1;
        counted["6"] = 1;
        counted["0"] = 1;
        // Zones are counts, not shares. The fraction is dropped, so 1 and 1.7 both count for zone
        // 1, and -2 counts for zone 0. The 6.0 lies above the usual zones and brings its own key
        // "6".
        QTest::newRow("zone 6.0 adds a key") << Values { 1, 1.7, 5, 6.0, -2 } << counted;
    }

    void hrZones()
    {
        QFETCH(Values, values);
        QFETCH(Expected, zones);
        addScalars(track(Track::DSP_KEVRO_HR_ZONES), 200, 128, values);
        const QJsonObject result = model->getHrZonesHistogram(measurement, kitId, 200, 200 + 128 * 10);
        // Both key lists are sorted, so this also catches a surplus or a missing zone.
        QCOMPARE(result.keys(), QStringList(zones.keys()));
        for (auto it = zones.constBegin(); it != zones.constEnd(); ++it)
            QCOMPARE(result.value(it.key()).toDouble(-1), it.value());
    }

    void hrZonesWithoutData()
    {
        QVERIFY(model->getHrZonesHistogram(measurement, kitId, 0, 100).isEmpty());
        track(Track::DSP_KEVRO_HR_ZONES);
        QVERIFY(model->getHrZonesHistogram(nullptr, kitId, 0, 100).isEmpty());
        // A well-formed hex id that belongs to no kit.
        QVERIFY(model->getHrZonesHistogram(measurement, "beef", 0, 100).isEmpty());
        // An empty track yields the six zones at 0, unlike the missing track at the top of this
        // test.
        QCOMPARE(model->getHrZonesHistogram(measurement, kitId, 0, 100).size(), 6);
    }

    // Two days: the first with heart rates 48..150 (resting rate 57 by default), the second
    // without heart rate. Each daily sample is written 5 s after its day's midnight.
    void activitiesSummary()
    {
        Track* daily = track(Track::DSP_KEVRO_DAILY_STAT);
        Track* heartRate = track(Track::DSP_KEVRO_HEARTRATE_AVG_2s);
        QCOMPARE(int(daily->getVectorLength()), 34);
        // Five seconds into 2 March, but the sample describes 1 March. The summary has to file it
        // under the day before.
        const QDateTime firstWritten(QDate(2026, 3, 2), QTime(0, 0, 5));
        const QDateTime secondWritten(QDate(2026, 3, 3), QTime(0, 0, 5));
        QList<double> first;
        QList<double> second;
        for (int i = 0; i < 34; ++i) {
            // Entry i is i on the first day and 100 + i on the second, so a swapped day or a
            // shifted entry shows in the value.
            first << i;
            second << 100 + i;
        }
        daily->AddVectorSample(sampleAt(firstWritten), first);
        daily->AddVectorSample(sampleAt(secondWritten), second);
        addScalars(heartRate, sampleAt(start.addSecs(3600)), 128, { 48, 150, 90 });
        // A zero heart rate on the second day counts as none.
        addScalars(heartRate, sampleAt(start.addDays(1).addSecs(3600)), 128, { 0, 0 });

        const QJsonObject result = model->getActivitiesSummary(measurement, kitId);
        QCOMPARE(result.keys(), QStringList({ "data", "hrMinMax", "labels", "samples" }));
        // A day's key is the time stamp of its noon in seconds, as text.
        const QString day1 = QString::number(QDateTime(QDate(2026, 3, 1), QTime(12, 0)).toTime_t());
        const QString day2 = QString::number(QDateTime(QDate(2026, 3, 2), QTime(12, 0)).toTime_t());
        const QJsonObject data = result.value("data").toObject();
        QCOMPARE(data.keys(), QStringList({ day1, day2, "totals" }));
        QCOMPARE(data.value(day1).toObject().size(), 34);
        QCOMPARE(data.value(day1).toObject().value("29").toDouble(), 29.0);
        QCOMPARE(data.value(day2).toObject().value("0").toDouble(), 100.0);
        // Totals add the days entry by entry: 33 + 133 = 166 for the last one.
        QCOMPARE(data.value("totals").toObject().value("33").toDouble(), 33.0 + 133.0);
        QCOMPARE(result.value("labels").toObject().size(), 34);
        QCOMPARE(result.value("labels").toObject().value("5").toString(), daily->getVectorLabel(5));

        const QJsonObject samples = result.value("samples").toObject().value(day1).toObject();
        // The day's sample range goes from one second after midnight to one second after the next,
        // here samples 64 to 5529664. Both ends are passed as text.
        QCOMPARE(samples.value("from").toString(), QString::number(sampleAt(start.addSecs(1))));
        QCOMPARE(samples.value("to").toString(), QString::number(sampleAt(start.addSecs(86401))));

        const QJsonObject hr = result.value("hrMinMax").toObject();
        // The lowest measured rate is 48, but the resting rate of 57 is reported as the minimum.
        // Days carry text, while the totals below carry numbers.
        QCOMPARE(hr.value(day1).toObject().value("min").toString(), QString("57"));
        QCOMPARE(hr.value(day1).toObject().value("max").toString(), QString("150"));
        QCOMPARE(hr.value(day2).toObject().value("min").toString(), QString("0"));
        // The second day's 0 does not pull the total minimum down.
        QCOMPARE(hr.value("totals").toObject().value("min").toDouble(), 57.0);
        QCOMPARE(hr.value("totals").toObject().value("max").toDouble(), 150.0);
    }

    void activitiesSummaryWithoutHeartRate()
    {
        track(Track::DSP_KEVRO_DAILY_STAT)->AddVectorSample(sampleAt(start.addSecs(86405)), QList<double>() << 1);
        // The daily track alone is not enough: without a heart-rate track there is no summary at
        // all.
        QVERIFY(model->getActivitiesSummary(measurement, kitId).isEmpty());
        track(Track::DSP_KEVRO_HEARTRATE_AVG_2s);
        QVERIFY(model->getActivitiesSummary(measurement, "beef").isEmpty());
        QVERIFY(model->getActivitiesSummary(nullptr, kitId).isEmpty());
        // With an empty heart-rate track the summary exists and its extremes are 0. The -1
        // defaults rule out missing keys.
        const QJsonObject totals = model->getActivitiesSummary(measurement, kitId)
                                           .value("hrMinMax").toObject().value("totals").toObject();
        QCOMPARE(totals.value("min").toDouble(-1), 0.0);
        QCOMPARE(totals.value("max").toDouble(-1), 0.0);
    }

    // Hour n holds distance 10 n, valid ratio n / 100 and activity ratio n / 200.
    void distanceHours_data()
    {
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("dayNumber");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("valid");
        QTest::addColumn<int>("keys");
        // Key k of day d stands for hour (d - 1) * 24 + k + 1, so key "0" of day 2 is hour 25 with
        // distance 250 and ratio 0.25.
        QTest::newRow("day 2 reads hours 25 to 48") << 48 << 2 << "0" << 250.0 << 0.25 << 24;
        QTest::newRow("day 2, last hour") << 48 << 2 << "23" << 480.0 << 0.48 << 24;
        // Day number 0 folds the whole measurement onto one day. Distances are summed, 60 + 300 =
        // 360, and ratios are averaged, (0.06 + 0.30) / 2 = 0.18.
        QTest::newRow("whole: hours 6 and 30") << 48 << 0 << "5" << 360.0 << 0.18 << 24;
        // Hours 7, 31 and 55 fall on the same hour of day: the mean of three days.
        QTest::newRow("whole, a day begun") << 55 << 0 << "6" << 930.0 << 0.31 << 24;
        // Hours 8 and 32 exist but hour 56 does not, so the mean divides by two: (0.08 + 0.32) / 2
        // = 0.20.
        QTest::newRow("whole, a day begun, hour of two days") << 55 << 0 << "7" << 400.0 << 0.20 << 24;
        // Under 24 hours there are just as many keys as hours, with no padding to a full day.
        QTest::newRow("whole, less than a day") << 20 << 0 << "3" << 40.0 << 0.04 << 20;
    }

    void distanceHours()
    {
        QFETCH(int, hours);
        QFETCH(int, dayNumber);
        QFETCH(QString, key);
        QFETCH(double, distance);
        QFETCH(double, valid);
        QFETCH(int, keys);
        Track* distances = track(Track::DSP_KEVRO_DISTANCE_PER_HOUR);
        Track* validHr = track(Track::DSP_KEVRO_VALID_HR_PER_HOUR);
        Track* activity = track(Track::DSP_KEVRO_ACTIVITY_PER_HOUR);
        for (int n = 1; n <= hours; ++n) {
            // On the hourly tracks the sample number is the hour itself, counted from 1, not a 64
            // Hz position.
            distances->addScalarSample(quint32(n), 10.0 * n);
            validHr->addScalarSample(quint32(n), n / 100.0);
            activity->addScalarSample(quint32(n), n / 200.0);
        }
        const QJsonObject result = model->getDistanceHours(measurement, "a1", dayNumber);
        QCOMPARE(result.keys(), QStringList({ "activityRatio", "distances", "hrValidRatio" }));
        QCOMPARE(result.value("distances").toObject().size(), keys);
        QCOMPARE(result.value("hrValidRatio").toObject().size(), keys);
        QCOMPARE(result.value("distances").toObject().value(key).toDouble(), distance);
        QVERIFY(qAbs(result.value("hrValidRatio").toObject().value(key).toDouble() - valid) < 1e-9);
        // Activity was written as n / 200, half the valid ratio, and averaging keeps that factor.
        QVERIFY(qAbs(result.value("activityRatio").toObject().value(key).toDouble() - valid / 2) < 1e-9);
    }

    // A ratio track with fewer samples than the distance track is used as far as it reaches.
    void distanceHoursShortRatioTrack()
    {
        Track* distances = track(Track::DSP_KEVRO_DISTANCE_PER_HOUR);
        Track* validHr = track(Track::DSP_KEVRO_VALID_HR_PER_HOUR);
        // This track stays empty, which must leave its curve empty without spoiling the other two.
        track(Track::DSP_KEVRO_ACTIVITY_PER_HOUR);
        for (int n = 1; n <= 30; ++n)
            distances->addScalarSample(quint32(n), 1.0);
        validHr->addScalarSample(1, 0.5);
        // Sample number 25 belongs to day 2. Day 1 therefore sees one ratio and the whole
        // measurement sees two.
        validHr->addScalarSample(25, 0.7);
        for (int day : { 0, 1 }) {
            const QJsonObject result = model->getDistanceHours(measurement, "a1", day);
            QCOMPARE(result.value("hrValidRatio").toObject().size(), day == 0 ? 2 : 1);
            QVERIFY(result.value("activityRatio").toObject().isEmpty());
        }
        const QJsonObject whole = model->getDistanceHours(measurement, "a1", 0);
        // Positions of the samples read: the second valid value belongs to the second hour.
        QCOMPARE(whole.value("hrValidRatio").toObject().value("0").toDouble(), 0.5);
        QCOMPARE(whole.value("hrValidRatio").toObject().value("1").toDouble(), 0.7);
        // The distance track has no gaps, so hours 1 and 25 meet in key "0": 1 + 1.
        QCOMPARE(whole.value("distances").toObject().value("0").toDouble(), 2.0);
        // b1 is the kit's other unit; the tracks were added for a1.
        QVERIFY(model->getDistanceHours(measurement, "b1", 0).isEmpty());
        QVERIFY(model->getDistanceHours(nullptr, "a1", 0).isEmpty());
    }

    void kitStats_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QStringList>("texts");
        // Ratios are shown with two decimals, so 0.8234 becomes "0.82" and 1 becomes "1.00".
        QTest::newRow("processed") << Values { 0.8234, 0.5, 1 } << QStringList { "0.82", "0.50", "1.00" };
        QTest::newRow("not processed") << Values {} << QStringList { "-", "-", "-" };
    }

    void kitStats()
    {
        QFETCH(Values, values);
        QFETCH(QStringList, texts);
        // In the "not processed" row the track itself is missing, not just its sample.
        if (!values.isEmpty())
            track(Track::DSP_KEVRO_MEASUREMENT_STATS)->AddVectorSample(1, values);
        QCOMPARE(model->data(model->index(0, 0), KevroKitModel::KitStatsRole).toStringList(), texts);
        // A null measurement gives the dashes in the processed row as well.
        QCOMPARE(model->getKitStats(nullptr), QStringList({ "-", "-", "-" }));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestKevroKitStatistics)
#include "tst_kevrokitstatistics.moc"
