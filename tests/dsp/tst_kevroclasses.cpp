// The activity processor's class and statistics stages over small generated hip tracks: the
// 2-second and minute class rules at their boundaries, sports periods, the hour and day grid, the
// per-hour and per-day statistics, the valid-minutes rule, the measurement ratios, and the day
// sums of a short walk processed whole.
#include "DSP/KevroProcessor.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "ProcessingFixture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QtTest>

#include <cmath>

using ProcessingFixture::addScalarTrack;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;
using Periods = QList<QPair<unsigned int, unsigned int>>;
using Vectors = QList<QPair<quint32, QList<double>>>;

Q_DECLARE_METATYPE(Samples)
Q_DECLARE_METATYPE(Periods)

namespace {

constexpr quint64 kHip = 0xa1;
constexpr quint64 kKitId = 0x6a01;
constexpr double kRee = 5.0;
constexpr quint32 kDay = 24 * 3600 * 64;
constexpr quint32 kHour = 3600 * 64;
const QDateTime kStart(QDate(2026, 6, 10), QTime(10, 0, 0));

bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-9 * qMax(1.0, std::fabs(b));
}

} // namespace

class TestKevroClasses : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;
    KevroKit* kit = nullptr;

    Track* hipTrack(Track::TrackIDs id) { return m->getDeviceTrack(kHip, id); }
    KevroKit* addKit(quint64 id)
    {
        auto* k = new KevroKit(id);
        k->setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(kHip, 16));
        k->setKitAttribute(KevroKit::ATTR_REE, QString::number(kRee));
        m->addKit(k);
        return k;
    }
    void addVectorTrack(Track::TrackIDs id, const Vectors& samples)
    {
        m->addDeviceToMeasurement(kHip);
        Track* track = m->AddTrackFromID(kHip, id, 0);
        for (const auto& s : samples)
            track->AddVectorSample(s.first, s.second);
        track->saveAndReleaseData();
    }
    Vectors vectorsOf(Track::TrackIDs id)
    {
        Vectors out;
        Track* track = hipTrack(id);
        if (!track)
            return out;
        const auto pairs = track->getVectorSamplePairs(0, 0xFFFFFFFFu);
        for (int i = 0; i < pairs.first.size(); ++i)
            out.append({ pairs.first.at(i), pairs.second.at(i) });
        return out;
    }
    std::unique_ptr<KevroProcessor> processor()
    {
        std::unique_ptr<KevroProcessor> p(new KevroProcessor);
        p->setInputMeasurement(m.get());
        return p;
    }
    // A class track of one 2-second window per class, at 128, 256, ...; the counts and the
    // relative heart rate constant over the same windows.
    void addMinuteInputs(const QList<int>& classes, double hr, double counts)
    {
        Samples cls, c, h;
        for (int i = 0; i < classes.size(); ++i) {
            const quint32 n = quint32(i + 1) * 128;
            cls.append({ n, double(classes.at(i)) });
            c.append({ n, counts });
            h.append({ n, hr });
        }
        addScalarTrack(*m, kHip, Track::DSP_KEVRO_CLASS_2s, cls);
        addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_RELEVANT, c);
        addScalarTrack(*m, kHip, Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR, h);
    }
    // The annotation writer keeps its open chunk; closed here like every fixture track.
    void closeAnnotations()
    {
        if (Track* t = m->getDeviceTrack(m->getMeasurementID(), Track::USER_TAG_ONE))
            t->saveAndReleaseData();
    }
    static QList<int> windows(std::initializer_list<QPair<int, int>> runs)
    {
        QList<int> out;
        for (const auto& run : runs)
            for (int i = 0; i < run.second; ++i)
                out.append(run.first);
        return out;
    }

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init()
    {
        static quint64 id = 0x6c00;
        m = ProcessingFixture::freshMeasurement(++id);
        m->setStartTime(kStart);
        m->setStopTime(kStart.addSecs(10));
        kit = addKit(kKitId);
    }
    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    void class2sRules_data();
    void class2sRules();
    void class2sGridAcrossPages_data();
    void class2sGridAcrossPages();
    void class60sRules_data();
    void class60sRules();
    void class60sAfterRunningMinutes();
    void class60sMissingInput();
    void kitAnnotations_data();
    void kitAnnotations();
    void minutesPerActivityClass();
    void oneMinuteAverages();
    void oneMinuteAveragesOfAPartialMinute();
    void dayChange_data();
    void dayChange();
    void validSamplesPerDay_data();
    void validSamplesPerDay();
    void kitStats_data();
    void kitStats();
    void dailyStatsPerHourAndDay();
    void dailyStatsWithoutDayChange();
    void shortWalkCountsItsLastMinute_data();
    void shortWalkCountsItsLastMinute();
};

void TestKevroClasses::class2sRules_data()
{
    QTest::addColumn<double>("counts");
    QTest::addColumn<double>("stepsAvg");
    QTest::addColumn<double>("backpack");
    QTest::addColumn<double>("hr");
    QTest::addColumn<bool>("withBackpack");
    QTest::addColumn<bool>("withHr");
    QTest::addColumn<int>("expected");
    QTest::newRow("counts 220, 2.3 steps/s: running") << 220.0 << 4.6 << 60.0 << 0.0 << true << true << 6;
    QTest::newRow("counts 219 with backpack 50: march") << 219.0 << 4.6 << 50.0 << 0.0 << true << true << 3;
    QTest::newRow("counts 219, backpack 49: walking") << 219.0 << 4.6 << 49.0 << 0.0 << true << true << 2;
    QTest::newRow("counts 219, no backpack unit: walking") << 219.0 << 4.6 << 0.0 << 0.0 << false << true << 2;
    QTest::newRow("counts 50, 1 step/s: walking") << 50.0 << 2.0 << 0.0 << 0.0 << true << true << 2;
    QTest::newRow("counts 49, 1 step/s: inactivity") << 49.0 << 2.0 << 0.0 << 80.0 << true << true << 0;
    QTest::newRow("0.95 steps/s, hr 60, counts 100: material handling") << 100.0 << 1.9 << 0.0 << 60.0 << true << true
                                                                        << 4;
    QTest::newRow("hr exactly 50: inactivity") << 100.0 << 1.9 << 0.0 << 50.0 << true << true << 0;
    QTest::newRow("hr exactly 140: inactivity") << 100.0 << 1.9 << 0.0 << 140.0 << true << true << 0;
    QTest::newRow("counts 200: inactivity") << 200.0 << 1.9 << 0.0 << 60.0 << true << true << 0;
    QTest::newRow("no belt: never material handling") << 100.0 << 1.9 << 0.0 << 60.0 << true << false << 0;
}

void TestKevroClasses::class2sRules()
{
    QFETCH(double, counts);
    QFETCH(double, stepsAvg);
    QFETCH(double, backpack);
    QFETCH(double, hr);
    QFETCH(bool, withBackpack);
    QFETCH(bool, withHr);
    QFETCH(int, expected);
    // Ten seconds: windows at 0, 128, ..., 640; the values sit on window 128 only.
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_RELEVANT, { { 128, counts } });
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_STEPS_AVG, { { 128, stepsAvg } });
    if (withBackpack)
        addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_BACKPACK, { { 128, backpack } });
    if (withHr)
        addScalarTrack(*m, kHip, Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR, { { 128, hr } });
    QVERIFY(processor()->calcClass2s(kit));
    const Samples expectedClasses { { 0, 0 }, { 128, double(expected) }, { 256, 0 }, { 384, 0 }, { 512, 0 }, { 640, 0 } };
    QCOMPARE(samplesOf(hipTrack(Track::DSP_KEVRO_CLASS_2s)), expectedClasses);
}

void TestKevroClasses::class2sGridAcrossPages_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<int>("windows");
    // 1600 s end at sample number 102400, beyond the first page of 99968.
    QTest::newRow("two pages") << qint64(1600) << 801;
    QTest::newRow("end inside a window") << qint64(1601) << 801;
    QTest::newRow("stop equals start") << qint64(0) << -1;
    QTest::newRow("stop before start") << qint64(-60) << -1;
}

void TestKevroClasses::class2sGridAcrossPages()
{
    QFETCH(qint64, seconds);
    QFETCH(int, windows);
    m->setStopTime(kStart.addSecs(seconds));
    // Walking all the time, on the 2-second grid.
    Samples counts, steps;
    for (quint32 n = 0; n <= 1601 * 64; n += 128) {
        counts.append({ n, 100 });
        steps.append({ n, 3 });
    }
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_RELEVANT, counts);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_STEPS_AVG, steps);
    auto p = processor();
    QCOMPARE(p->calcClass2s(kit), windows > 0);
    if (windows < 0) {
        QVERIFY(!hipTrack(Track::DSP_KEVRO_CLASS_2s));
        return;
    }
    const Samples classes = samplesOf(hipTrack(Track::DSP_KEVRO_CLASS_2s));
    QCOMPARE(classes.size(), windows);
    for (int i = 0; i < classes.size(); ++i) {
        QCOMPARE(classes.at(i).first, quint32(i) * 128);
        QCOMPARE(classes.at(i).second, 2.0);
    }
}

void TestKevroClasses::class60sRules_data()
{
    QTest::addColumn<QList<int>>("classes");
    QTest::addColumn<double>("hr");
    QTest::addColumn<double>("counts");
    QTest::addColumn<Samples>("expectedClass");
    // The PAEE of each minute window, per minute (kJ/min).
    QTest::addColumn<Samples>("expectedPaee");
    const quint32 minute = 30 * 128;
    QTest::newRow("21 of 30 walking") << windows({ { 2, 21 }, { 0, 9 } }) << 100.0 << 0.0
                                      << Samples { { minute, 2 } } << Samples { { minute, 58.59 - 5.1508 } };
    // 0.667 is not above 0.67: the last rule, its PAEE 43.6 refining class 0 to intense activity.
    QTest::newRow("20 of 30 walking") << windows({ { 2, 20 }, { 0, 10 } }) << 100.0 << 0.0
                                      << Samples { { minute, 8 } } << Samples { { minute, 48.4 - 4.7964 } };
    QTest::newRow("march") << windows({ { 3, 30 } }) << 100.0 << 0.0 << Samples { { minute, 3 } }
                           << Samples { { minute, 78.1 - 15.9337 } };
    QTest::newRow("running") << windows({ { 6, 25 }, { 2, 5 } }) << 100.0 << 0.0 << Samples { { minute, 6 } }
                             << Samples { { minute, 75.42 - 8.78 } };
    QTest::newRow("material handling with counts") << windows({ { 4, 21 }, { 0, 9 } }) << 20.0 << 10.0
                                                   << Samples { { minute, 4 } }
                                                   << Samples { { minute, 8.97 + 0.0023 * 300 - 1.5166 } };
    QTest::newRow("material handling without counts") << windows({ { 4, 30 } }) << 20.0 << 0.0
                                                      << Samples { { minute, 1 } }
                                                      << Samples { { minute, 9.68 - 4.7964 } };
    QTest::newRow("handling and walking") << windows({ { 4, 11 }, { 2, 8 }, { 0, 11 } }) << 20.0 << 0.0
                                          << Samples { { minute, 4 } } << Samples { { minute, 8.97 - 1.5166 } };
    QTest::newRow("low PAEE stays inactivity") << windows({ { 0, 30 } }) << 10.0 << 0.0 << Samples { { minute, 0 } }
                                               << Samples { { minute, 4.84 - 4.7964 } };
    QTest::newRow("moderate") << windows({ { 0, 30 } }) << 40.0 << 0.0 << Samples { { minute, 5 } }
                              << Samples { { minute, 19.36 - 4.7964 } };
    QTest::newRow("negative PAEE is 0") << windows({ { 0, 30 } }) << 5.0 << 0.0 << Samples { { minute, 0 } }
                                        << Samples { { minute, 0 } };
    QTest::newRow("no belt: PAEE 0, class kept") << windows({ { 2, 30 } }) << 0.0 << 500.0 << Samples { { minute, 2 } }
                                                 << Samples { { minute, 0 } };
    // The last window ends at the track's last sample: 5 windows, all walking, a sixth of a
    // minute whose energy per minute is that of its own windows.
    QTest::newRow("short last minute") << windows({ { 0, 30 }, { 2, 5 } }) << 10.0 << 0.0
                                       << Samples { { minute, 0 }, { 35 * 128, 2 } }
                                       << Samples { { minute, 4.84 - 4.7964 }, { 35 * 128, 5.859 - 5.1508 } };
}

void TestKevroClasses::class60sRules()
{
    QFETCH(QList<int>, classes);
    QFETCH(double, hr);
    QFETCH(double, counts);
    QFETCH(Samples, expectedClass);
    QFETCH(Samples, expectedPaee);
    // The recording lasts past the windows: no window is cut by its end.
    m->setStopTime(kStart.addSecs(3600));
    addMinuteInputs(classes, hr, counts);
    QVERIFY(processor()->calcClass60sAndEnergyExpenditure(kit, Track::DSP_KEVRO_COUNTS_RELEVANT));
    QCOMPARE(samplesOf(hipTrack(Track::DSP_KEVRO_CLASS_60s)), expectedClass);
    const Samples paee = samplesOf(hipTrack(Track::DSP_KEVRO_PAEE_AC_DEP));
    const Samples total = samplesOf(hipTrack(Track::DSP_KEVRO_TOTAL_EE));
    QCOMPARE(paee.size(), expectedPaee.size());
    QCOMPARE(total.size(), expectedPaee.size());
    for (int i = 0; i < paee.size(); ++i) {
        QCOMPARE(paee.at(i).first, expectedPaee.at(i).first);
        QVERIFY2(near(paee.at(i).second, expectedPaee.at(i).second), qPrintable(QString::number(paee.at(i).second)));
        // The total is the resting energy plus the PAEE (only the resting energy without PAEE).
        QVERIFY2(near(total.at(i).second, kRee + expectedPaee.at(i).second),
                 qPrintable(QString::number(total.at(i).second)));
    }
}

void TestKevroClasses::class60sAfterRunningMinutes()
{
    // A running minute, then three minutes of 40 % handling and 30 % walking: the two right after
    // the running minute are not handling (they fall through to the last rule and are refined by
    // their PAEE), the third is. The last minute lies in a sports period of this kit: class 7,
    // the PAEE of the rule that matched; a period of another kit changes nothing.
    const QList<int> mixed = windows({ { 4, 12 }, { 2, 9 }, { 0, 9 } });
    m->setStopTime(kStart.addSecs(3600));
    addMinuteInputs(windows({ { 6, 30 } }) + mixed + mixed + mixed + mixed, 20.0, 0.0);
    const quint32 minute = 30 * 128;
    m->insertUserAnnotation(m->getMeasurementID(), Track::USER_TAG_ONE, 4 * minute - 100,
                            { { "duration", 100 }, { "kitIDs", QStringList { "6a01" } } });
    m->insertUserAnnotation(m->getMeasurementID(), Track::USER_TAG_ONE, 3 * minute,
                            { { "duration", 10 }, { "kitIDs", QStringList { "6a02" } } });
    closeAnnotations();
    QVERIFY(processor()->calcClass60sAndEnergyExpenditure(kit, Track::DSP_KEVRO_COUNTS_RELEVANT));
    const Samples expected { { minute, 6 }, { 2 * minute, 1 }, { 3 * minute, 1 }, { 4 * minute, 7 }, { 5 * minute, 4 } };
    QCOMPARE(samplesOf(hipTrack(Track::DSP_KEVRO_CLASS_60s)), expected);
    const Samples paee = samplesOf(hipTrack(Track::DSP_KEVRO_PAEE_AC_DEP));
    QCOMPARE(paee.size(), 5);
    QVERIFY(near(paee.at(1).second, 9.68 - 4.7964));
    QVERIFY(near(paee.at(3).second, 8.97 - 1.5166));
    QVERIFY(near(paee.at(4).second, 8.97 - 1.5166));
}

void TestKevroClasses::class60sMissingInput()
{
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_CLASS_2s, { { 128, 2 } });
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_RELEVANT, { { 128, 2 } });
    auto p = processor();
    QVERIFY(!p->calcClass60sAndEnergyExpenditure(kit, Track::DSP_KEVRO_COUNTS_RELEVANT));
    QVERIFY(!hipTrack(Track::DSP_KEVRO_CLASS_60s));
    QVERIFY(!p->calcOneMinuteAverages(kit, true));
    QVERIFY(!p->calcMinutesPerActivityClass(kit));
    QVERIFY(!hipTrack(Track::DSP_KEVRO_60S_STAT));
    QVERIFY(!hipTrack(Track::DSP_KEVRO_ACTIVITY_CLASS));
}

void TestKevroClasses::kitAnnotations_data()
{
    QTest::addColumn<QVariantList>("tags");
    QTest::addColumn<Periods>("expected");
    auto tag = [](quint32 at, quint64 duration, QStringList ids) {
        return QVariant(QVariantMap { { "at", at }, { "duration", duration }, { "kitIDs", ids } });
    };
    QTest::newRow("no annotations") << QVariantList {} << Periods {};
    QTest::newRow("this kit, in order") << QVariantList { tag(500, 20, { "6a01" }), tag(100, 50, { "1", "6a01" }) }
                                        << Periods { { 100, 150 }, { 500, 520 } };
    QTest::newRow("other kits and upper case") << QVariantList { tag(100, 50, { "6a02" }), tag(200, 5, { "6A01" }) }
                                               << Periods {};
    QTest::newRow("duration past the range") << QVariantList { tag(100, 0xFFFFFFF0u, { "6a01" }) }
                                             << Periods { { 100, 0xFFFFFFFFu } };
}

void TestKevroClasses::kitAnnotations()
{
    QFETCH(QVariantList, tags);
    QFETCH(Periods, expected);
    for (const QVariant& t : tags) {
        QVariantMap map = t.toMap();
        const quint32 at = map.take("at").toUInt();
        m->insertUserAnnotation(m->getMeasurementID(), Track::USER_TAG_ONE, at, map);
    }
    closeAnnotations();
    QCOMPARE(processor()->getKitAnnotations(kit), expected);
}

void TestKevroClasses::minutesPerActivityClass()
{
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_CLASS_60s, { { 3840, 2 }, { 7680, 7 }, { 11520, 0 } });
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_PAEE_AC_DEP, { { 3840, 10 }, { 7680, 4.5 }, { 11520, 0 } });
    QVERIFY(processor()->calcMinutesPerActivityClass(kit));
    auto oneAt = [](int column, double v) {
        QList<double> out { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        out[column] = v;
        return out;
    };
    QCOMPARE(vectorsOf(Track::DSP_KEVRO_ACTIVITY_CLASS),
             (Vectors { { 3840, oneAt(2, 1) }, { 7680, oneAt(7, 1) }, { 11520, oneAt(0, 1) } }));
    QCOMPARE(vectorsOf(Track::DSP_KEVRO_PAEE_PER_ACTIVITY),
             (Vectors { { 3840, oneAt(2, 10) }, { 7680, oneAt(7, 4.5) }, { 11520, oneAt(0, 0) } }));
}

void TestKevroClasses::oneMinuteAverages()
{
    // Two minutes on the class track; the sources on the 2-second grid run one window past them.
    const quint32 minute = 30 * 128;
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_CLASS_60s, { { minute, 0 }, { 2 * minute, 0 } });
    Samples hr, speed, countsTarget, counts;
    for (quint32 n = 128; n <= 2 * minute + 128; n += 128) {
        // Heart rate only in every other window: the average takes the positive ones alone.
        hr.append({ n, (n / 128) % 2 ? 90.0 : 0.0 });
        speed.append({ n, 1.5 });
        countsTarget.append({ n, 40 });
        counts.append({ n, 7 });
    }
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_HEARTRATE_AVG_2s, hr);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_SPEED, speed);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_X_TARGET, countsTarget);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_X, counts);
    QVERIFY(processor()->calcOneMinuteAverages(kit, true));
    const Vectors stat = vectorsOf(Track::DSP_KEVRO_60S_STAT);
    QCOMPARE(stat.size(), 2);
    for (const auto& minuteStat : stat) {
        QCOMPARE(minuteStat.second.size(), 11);
        QCOMPARE(minuteStat.second.at(0), 90.0);
        QVERIFY(near(minuteStat.second.at(1), 1.5));
        QCOMPARE(minuteStat.second.at(3), 40.0);
        QCOMPARE(minuteStat.second.at(6), 0.0);
    }
    // Without target values the unit's own counts are averaged.
    QVERIFY(processor()->calcOneMinuteAverages(kit, false));
    QCOMPARE(vectorsOf(Track::DSP_KEVRO_60S_STAT).at(0).second.at(3), 7.0);
}

// A recording of 70 s: the minute windows of its 2-second classes end at 3840 and at 4480, its
// end, where the class grid's last point stands for no time of the recording. The partial
// minute's mean speed is that of its own 4 windows, not their sum divided by a whole minute's
// 30; its distance is the sum of its own windows.
void TestKevroClasses::oneMinuteAveragesOfAPartialMinute()
{
    m->setStopTime(kStart.addSecs(70));
    Samples classes, speed, distance;
    for (quint32 n = 128; n <= 35 * 128; n += 128) {
        classes.append({ n, 2 });
        if (n < 35 * 128) {
            speed.append({ n, 1.5 });
            distance.append({ n, 3.0 });
        }
    }
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_CLASS_2s, classes);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_CLASS_60s, { { 30 * 128, 2 }, { 35 * 128, 2 } });
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_SPEED, speed);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_DISTANCE_PER_2S, distance);
    QVERIFY(processor()->calcOneMinuteAverages(kit, true));
    const Vectors stat = vectorsOf(Track::DSP_KEVRO_60S_STAT);
    QCOMPARE(stat.size(), 2);
    QVERIFY2(near(stat.at(0).second.at(1), 1.5), qPrintable(QString::number(stat.at(0).second.at(1))));
    QVERIFY2(near(stat.at(1).second.at(1), 1.5), qPrintable(QString::number(stat.at(1).second.at(1))));
    QCOMPARE(stat.at(0).second.at(2), 90.0);
    QCOMPARE(stat.at(1).second.at(2), 12.0);
}

void TestKevroClasses::dayChange_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<Samples>("days");
    QTest::addColumn<int>("lastHour");
    QTest::addColumn<int>("firstHourAfterStart");
    const QDate d1(2026, 6, 10);
    QTest::newRow("10:00 day 1 to 15:00 day 3")
        << QDateTime(d1, QTime(10, 0)) << QDateTime(d1.addDays(2), QTime(15, 0))
        << Samples { { 14 * kHour, 1 }, { 38 * kHour, 2 }, { 53 * kHour, 3 } } << 72 << 11;
    QTest::newRow("within one day") << QDateTime(d1, QTime(8, 0)) << QDateTime(d1, QTime(9, 30))
                                    << Samples { { kHour * 3 / 2, 1 } } << 24 << 9;
    QTest::newRow("stop at midnight") << QDateTime(d1, QTime(0, 0)) << QDateTime(d1.addDays(1), QTime(0, 0))
                                      << Samples { { kDay, 1 } } << 48 << 1;
}

void TestKevroClasses::dayChange()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, stop);
    QFETCH(Samples, days);
    QFETCH(int, lastHour);
    QFETCH(int, firstHourAfterStart);
    m->setStartTime(start);
    m->setStopTime(stop);
    QVERIFY(processor()->calcDayChange(kHip));
    QCOMPARE(samplesOf(hipTrack(Track::DSP_KEVRO_DAY_CHANGE)), days);
    const Samples hours = samplesOf(hipTrack(Track::DSP_KEVRO_DAILY_HOURS));
    QCOMPARE(hours.size(), lastHour + 1);
    for (int h = 0; h <= lastHour; ++h) {
        QCOMPARE(hours.at(h).first, quint32(h));
        // Hours up to the start read 0, the others their sample number at 64 samples per second.
        const qint64 ms = QDateTime(start.date(), QTime(0, 0)).addSecs(qint64(h) * 3600).toMSecsSinceEpoch()
                - start.toMSecsSinceEpoch();
        QCOMPARE(hours.at(h).second, ms <= 0 ? 0.0 : std::floor(ms * 0.064));
        QCOMPARE(ms > 0, h >= firstHourAfterStart);
    }
}

void TestKevroClasses::validSamplesPerDay_data()
{
    QTest::addColumn<Samples>("source");
    QTest::addColumn<QList<quint32>>("dayBoundaries");
    QTest::addColumn<QList<double>>("minutes");
    Samples eleven;
    for (quint32 b = 0; b < 11; ++b)
        eleven.append({ b * 38400 + 5, 1.0 });
    QTest::newRow("11 blocks: 110 minutes") << eleven << QList<quint32> { kDay } << QList<double> { 110 };
    // A value on a block's end belongs to that block and the next; zeros do not count.
    QTest::newRow("shared block end") << Samples { { 38400, 3.0 }, { 100000, 0.0 } } << QList<quint32> { kDay }
                                      << QList<double> { 20 };
    // A day's last block ends at the day's end: a value after it counts for the next day only,
    // which starts again at the boundary.
    QTest::newRow("next day starts at the boundary")
        << Samples { { 38600, 1.0 } } << QList<quint32> { 38500, 38400 * 3 } << QList<double> { 0, 10 };
    // A day shorter than a block counts its own minutes, not the block's ten.
    QTest::newRow("day shorter than a block")
        << Samples { { 128, 1.0 } } << QList<quint32> { 146 * 64 } << QList<double> { 146.0 / 60 };
    QTest::newRow("no days") << Samples { { 5, 1.0 } } << QList<quint32> {} << QList<double> {};
}

void TestKevroClasses::validSamplesPerDay()
{
    QFETCH(Samples, source);
    QFETCH(QList<quint32>, dayBoundaries);
    QFETCH(QList<double>, minutes);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_RELEVANT, source);
    QVERIFY(processor()->calcValidSamplesPerDay(kit, kHip, &dayBoundaries, Track::DSP_KEVRO_DAILY_STAT,
                                               Track::DSP_KEVRO_COUNTS_RELEVANT, Track::KEVROValidCountsDayColumn));
    Track* daily = hipTrack(Track::DSP_KEVRO_DAILY_STAT);
    if (minutes.isEmpty()) {
        QVERIFY(!daily || daily->getNumberOfSamples() == 0);
        return;
    }
    daily->saveAndReleaseData();
    const Vectors days = vectorsOf(Track::DSP_KEVRO_DAILY_STAT);
    QCOMPARE(days.size(), minutes.size());
    for (int i = 0; i < days.size(); ++i) {
        QCOMPARE(days.at(i).first, dayBoundaries.at(i));
        QCOMPARE(days.at(i).second.at(Track::KEVROValidCountsDayColumn), minutes.at(i));
    }
    // Without the source nothing is written and the stage reports it.
    QVERIFY(!processor()->calcValidSamplesPerDay(kit, kHip, &dayBoundaries, Track::DSP_KEVRO_DAILY_STAT,
                                                Track::DSP_KEVRO_HEARTRATE_AVG_2s, Track::KEVROValidHRPerDayColumn));
}

void TestKevroClasses::kitStats_data()
{
    QTest::addColumn<QList<QList<double>>>("days");
    QTest::addColumn<QList<double>>("expected");
    auto day = [](double counts, double hr) {
        QList<double> v;
        for (int i = 0; i < 34; ++i)
            v.append(0.0);
        v[0] = counts;
        v[1] = hr;
        return v;
    };
    // Sums truncated after each addition: 110.6 + 100 = 210, 50.5 + 20.9 = 70; one day above 100.
    QTest::newRow("three days") << QList<QList<double>> { day(110.6, 50.5), day(100, 20.9), day(0, 0) }
                                << QList<double> { 210.0 / (3 * 1440), 70.0 / 210, 1.0 / 3 };
    QTest::newRow("no activity") << QList<QList<double>> { day(0, 30) } << QList<double> { 0, 0, 0 };
    QTest::newRow("no days") << QList<QList<double>> {} << QList<double> { 0, 0, 0 };
}

void TestKevroClasses::kitStats()
{
    QFETCH(QList<QList<double>>, days);
    QFETCH(QList<double>, expected);
    Vectors daily;
    for (int i = 0; i < days.size(); ++i)
        daily.append({ quint32(i + 1) * kDay, days.at(i) });
    addVectorTrack(Track::DSP_KEVRO_DAILY_STAT, daily);
    processor()->calcKitStats(m->getTrackList(kHip));
    const Vectors stats = vectorsOf(Track::DSP_KEVRO_MEASUREMENT_STATS);
    QCOMPARE(stats.size(), 1);
    QCOMPARE(stats.at(0).first, 1u);
    QCOMPARE(stats.at(0).second.size(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(near(stats.at(0).second.at(i), expected.at(i)), qPrintable(QString::number(stats.at(0).second.at(i))));
}

void TestKevroClasses::dailyStatsPerHourAndDay()
{
    // Three hours; a minute exactly on the first hour's end counts in both hours.
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_DAILY_HOURS, { { 0, 0 }, { 1, kHour }, { 2, 2 * kHour } });
    auto minuteStat = [](double hr, double distance, double counts) {
        QList<double> v { hr, 0, distance, counts, 0, 0, 0, 0, 0, 0, 0 };
        return v;
    };
    addVectorTrack(Track::DSP_KEVRO_60S_STAT, { { 100000, minuteStat(0, 3, 0) }, { kHour, minuteStat(80, 5, 1) },
                                                { kHour + 3840, minuteStat(70, 2, 0) } });
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_DAY_CHANGE, { { 2 * kHour, 1 } });
    // Distance per 2 s and valid counts over the day.
    Samples distance, counts;
    for (quint32 n = 128; n <= 2 * kHour + 128; n += 128) {
        distance.append({ n, 0.5 });
        counts.append({ n, n < 38400 * 3 ? 1.0 : 0.0 });
    }
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_DISTANCE_PER_2S, distance);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_RELEVANT, counts);
    QVERIFY(processor()->calcDailyStats(kit));

    QCOMPARE(samplesOf(hipTrack(Track::DSP_KEVRO_DISTANCE_PER_HOUR)), (Samples { { 1, 8 }, { 2, 7 } }));
    QCOMPARE(samplesOf(hipTrack(Track::DSP_KEVRO_ACTIVITY_PER_HOUR)), (Samples { { 1, 1.0 / 60 }, { 2, 1.0 / 60 } }));
    QCOMPARE(samplesOf(hipTrack(Track::DSP_KEVRO_VALID_HR_PER_HOUR)), (Samples { { 1, 1.0 / 60 }, { 2, 2.0 / 60 } }));

    const Vectors days = vectorsOf(Track::DSP_KEVRO_DAILY_STAT);
    QCOMPARE(days.size(), 1);
    QCOMPARE(days.at(0).first, 2 * kHour);
    QCOMPARE(days.at(0).second.size(), 34);
    // The day's distance: every 2-second value up to the boundary, both ends included.
    QCOMPARE(days.at(0).second.at(Track::KEVROdistancePerDayColumn), 0.5 * (2 * kHour / 128));
    // Counts in the first three 10-minute blocks (the third block reaches the fourth's start).
    QCOMPARE(days.at(0).second.at(Track::KEVROValidCountsDayColumn), 30.0);
    QCOMPARE(days.at(0).second.at(Track::KEVROValidHRPerDayColumn), 0.0);

    const Vectors stats = vectorsOf(Track::DSP_KEVRO_MEASUREMENT_STATS);
    QCOMPARE(stats.size(), 1);
    QVERIFY(near(stats.at(0).second.at(0), 30.0 / 1440));
}

void TestKevroClasses::dailyStatsWithoutDayChange()
{
    QVERIFY(!processor()->calcDailyStats(kit));
    QVERIFY(!hipTrack(Track::DSP_KEVRO_DAILY_STAT));
}

void TestKevroClasses::shortWalkCountsItsLastMinute_data()
{
    QTest::addColumn<int>("ms");
    // The minute windows stored and the minutes of recording they cover (its whole seconds).
    QTest::addColumn<int>("windows");
    QTest::addColumn<double>("minutes");
    // A heart-rate belt at 120 bpm over a resting rate of 60: each minute's PAEE is positive.
    QTest::addColumn<bool>("belt");
    QTest::newRow("just under a minute") << 59600 << 1 << 59.0 / 60 << false;
    QTest::newRow("two whole minutes") << 120000 << 2 << 2.0 << false;
    QTest::newRow("two and a half minutes") << 150000 << 3 << 2.5 << false;
    QTest::newRow("146 seconds") << 146000 << 3 << 146.0 / 60 << false;
    QTest::newRow("146 seconds with a belt") << 146000 << 3 << 146.0 / 60 << true;
    QTest::newRow("two whole minutes with a belt") << 120000 << 2 << 2.0 << true;
}

// A short walk through the whole pipeline: the minute windows cover every second of the
// recording once, the last and partial one its own seconds. Each minute's energy is per minute
// (the partial one's the rate of its own seconds, the same as the whole minutes' of the same
// walk); the day's energies, class minutes, energy per class (its sum and its average per
// minute) and the hour's shares of activity and heart rate count the partial minute by its
// seconds, and the day's sums hold every 2-second distance.
void TestKevroClasses::shortWalkCountsItsLastMinute()
{
    QFETCH(int, ms);
    QFETCH(int, windows);
    QFETCH(double, minutes);
    QFETCH(bool, belt);
    m->setStopTime(kStart.addMSecs(ms));
    Samples counts, steps, heartRate;
    for (quint32 n = 0; n < quint32(ms) * 64 / 1000; n += 128) {
        counts.append({ n, 350.0 });
        steps.append({ n, 4.0 });
    }
    for (quint32 n = 0; n <= quint32(ms) * 64 / 1000; n += 64)
        heartRate.append({ n, 120.0 });
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_X_TARGET, counts);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_STEPS_TARGET, steps);
    if (belt) {
        addScalarTrack(*m, kHip, Track::BLE_HEARTRATE, heartRate);
        kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_USER, 60);
    }
    QVERIFY(processor()->processSingleKit(kit));

    const auto sum = [this](Track::TrackIDs id) {
        double total = 0.0;
        for (const auto& sample : samplesOf(hipTrack(id)))
            total += sample.second;
        return total;
    };
    // Every minute of the walk at the same energy per minute, the partial one too: the resting
    // energy plus, with the belt, the PAEE of walking.
    const double ree = kit->getKitAttribute(KevroKit::ATTR_REE).toDouble();
    QVERIFY(ree > 0.0);
    const Samples paee = samplesOf(hipTrack(Track::DSP_KEVRO_PAEE_AC_DEP));
    const Samples total = samplesOf(hipTrack(Track::DSP_KEVRO_TOTAL_EE));
    QCOMPARE(total.size(), windows);
    QCOMPARE(paee.size(), windows);
    const double rate = paee.first().second;
    QCOMPARE(rate > 0.0, belt);
    for (int i = 0; i < windows; ++i) {
        QVERIFY2(near(paee.at(i).second, rate) && near(total.at(i).second, ree + rate),
                 qPrintable(QString("minute %1: %2 and %3 kJ/min of %4 and %5")
                                .arg(i + 1)
                                .arg(paee.at(i).second)
                                .arg(total.at(i).second)
                                .arg(rate)
                                .arg(ree + rate)));
    }
    for (const auto& minuteClass : samplesOf(hipTrack(Track::DSP_KEVRO_CLASS_60s)))
        QCOMPARE(minuteClass.second, double(KevroProcessor::KEVRO_cl_Walking));

    const Vectors days = vectorsOf(Track::DSP_KEVRO_DAILY_STAT);
    QCOMPARE(days.size(), 1);
    const QList<double>& day = days.at(0).second;
    // The day's energies weigh each minute by its time, as do the walking minutes' energy sum;
    // their average per minute is the rate, the partial minute weighing as its seconds.
    const int walking = KevroProcessor::KEVRO_cl_Walking;
    const QList<QPair<int, double>> expectedDay {
        { Track::KEVROTotaleePerDayColumn, (ree + rate) * minutes },
        { Track::KEVROPaeePerDayColumn, rate * minutes },
        { Track::KEVROActivityClass0PerDayColumn + walking, minutes },
        { Track::KEVROSumPAEEperActivityClass0PerDayColumn + walking, rate * minutes },
        { Track::KEVROAvgPAEEperActivityClass0PerDayColumn + walking, rate },
    };
    for (const auto& column : expectedDay) {
        QVERIFY2(near(day.at(column.first), column.second),
                 qPrintable(QString("column %1: %2 instead of %3").arg(column.first).arg(day.at(column.first)).arg(column.second)));
    }
    double classMinutes = 0.0;
    for (int c = Track::KEVROActivityClass0PerDayColumn; c <= Track::KEVROActivityClass8PerDayColumn; ++c)
        classMinutes += day.at(c);
    QVERIFY2(near(classMinutes, minutes), qPrintable(QString::number(classMinutes)));
    // Counts in every window: the valid minutes are the recording's (to its day boundary's
    // sample), not a whole block's ten.
    QVERIFY2(std::fabs(day.at(Track::KEVROValidCountsDayColumn) - ms / 60000.0) < 1.0 / 3840,
             qPrintable(QString::number(day.at(Track::KEVROValidCountsDayColumn))));
    QVERIFY(near(day.at(Track::KEVROdistancePerDayColumn), sum(Track::DSP_KEVRO_DISTANCE_PER_2S)));

    // The hour from 10:00 (index 11) holds the walk: its shares of activity and of heart rate are
    // the walk's minutes of the hour's 60; the other hours hold nothing.
    const Samples activity = samplesOf(hipTrack(Track::DSP_KEVRO_ACTIVITY_PER_HOUR));
    const Samples validHr = samplesOf(hipTrack(Track::DSP_KEVRO_VALID_HR_PER_HOUR));
    QVERIFY(activity.size() > 11 && validHr.size() == activity.size());
    for (int i = 0; i < activity.size(); ++i) {
        const bool walked = activity.at(i).first == 11;
        QVERIFY2(near(activity.at(i).second, walked ? minutes / 60 : 0.0),
                 qPrintable(QString("hour %1: %2").arg(activity.at(i).first).arg(activity.at(i).second)));
        QVERIFY2(near(validHr.at(i).second, walked && belt ? minutes / 60 : 0.0),
                 qPrintable(QString("hour %1: %2").arg(validHr.at(i).first).arg(validHr.at(i).second)));
    }
    // The minutes' distances hold every 2-second distance once.
    const Vectors stat = vectorsOf(Track::DSP_KEVRO_60S_STAT);
    QCOMPARE(stat.size(), windows);
    double minuteDistance = 0.0;
    for (const auto& minuteStat : stat)
        minuteDistance += minuteStat.second.value(2);
    QVERIFY(near(minuteDistance, sum(Track::DSP_KEVRO_DISTANCE_PER_2S)));
}

VELKOR_TEST_GUILESS_MAIN(TestKevroClasses)
#include "tst_kevroclasses.moc"
