// The heart-rate, pressure, altitude, speed and energy stages of the activity processor, each run
// on its own over small generated hip-unit tracks of a stored measurement: the 2-second heart rate
// and its gap filling, relative heart rate, the resting-heart-rate search, zones and variability;
// the pressure median, altitude, height differences while walking, speed and distance, and the
// resting energy expenditure kept in the kit.
#include "DSP/KevroProcessor.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "ProcessingFixture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

using ProcessingFixture::addScalarTrack;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;
using Rows = QList<QList<double>>;

// Lets addColumn and QFETCH carry these two list types as columns of the test tables.
Q_DECLARE_METATYPE(Samples)
Q_DECLARE_METATYPE(Rows)

namespace {

// The same serial names the device in the measurement, goes into the kit as hexadecimal text, and
// selects the tracks in hipTrack(). Changing it here keeps all three in step.
constexpr quint64 kHip = 0x4a1;
constexpr quint64 kKitId = 0x6001;
const QDateTime kStart = QDateTime(QDate(2026, 3, 2), QTime(9, 0, 0));

// Sample numbers must match exactly; the tolerance is absolute and applies to the values only. A
// mismatch is printed before false is returned, because the caller's QVERIFY would otherwise
// report just a failed condition without the data.
bool sameSamples(const Samples& actual, const Samples& expected, double tolerance = 1e-9)
{
    if (actual.size() != expected.size()) {
        qWarning() << "actual" << actual << "expected" << expected;
        return false;
    }
    for (int i = 0; i < actual.size(); ++i) {
        if (actual.at(i).first != expected.at(i).first
            || std::fabs(actual.at(i).second - expected.at(i).second) > tolerance) {
            qWarning() << "at" << i << "actual" << actual.at(i) << "expected" << expected.at(i);
            return false;
        }
    }
    return true;
}

// A 2-second grid from..to (inclusive) with the value f(n).
Samples grid(quint32 from, quint32 to, const std::function<double(quint32)>& f)
{
    // An end that is off the grid is left out: from 0 to 300 gives 0, 128 and 256. At the 64
    // samples per second set in init(), the step of 128 is 2 seconds.
    Samples out;
    for (quint32 n = from; n <= to; n += 128)
        out.append({ n, f(n) });
    return out;
}

} // namespace

// Each case puts its input into hip tracks with addHip(), runs one stage or a short chain of them,
// and reads the result back from the output tracks or the kit's attributes. Qt Test calls init()
// and cleanup() around every data row, so no row sees tracks or attributes left by another.
class TestKevroHeart : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    // Owned here and replaced for each row. The processor works on it through a plain pointer, so
    // it has to outlive p.
    std::unique_ptr<Measurement> m;
    // Not deleted by this class: init() creates it and hands it to the measurement. It is valid
    // only between init() and cleanup().
    KevroKit* kit = nullptr;
    std::unique_ptr<KevroProcessor> p;

    // Gives null for a track that does not exist, which the tests on missing inputs rely on. That
    // differs from a track that exists and holds no samples.
    Track* hipTrack(Track::TrackIDs id) { return m->getDeviceTrack(kHip, id); }
    Samples hipSamples(Track::TrackIDs id) { return samplesOf(hipTrack(id)); }
    // A small capacity spreads the samples over several chunks: with 2, four samples become two
    // chunks of two. Cases use it to check what a stage does at a chunk border.
    void addHip(Track::TrackIDs id, const Samples& samples, quint32 capacity = 0)
    {
        addScalarTrack(*m, kHip, id, samples, capacity);
    }

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        // Static, so the number keeps counting across rows and each measurement gets an id of its
        // own, starting with 0x6a01.
        static quint64 id = 0x6a00;
        m = ProcessingFixture::freshMeasurement(++id);
        // All sample numbers in the tables assume this rate: 128 is 2 seconds, 3840 a minute and
        // 38400 ten minutes.
        m->setSamplingRate(64);
        m->setStartTime(kStart);
        // One hour at 64 samples per second ends at sample number 230400, where the
        // resting-heart-rate line is expected to end.
        m->setStopTime(kStart.addSecs(3600));
        kit = new KevroKit(kKitId);
        // Stages that are called with the kit alone get no serial number as an argument; this
        // attribute ties the kit to the device whose tracks the test fills.
        kit->setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(kHip, 16));
        m->addKit(kit);
        m->addDeviceToMeasurement(kHip);
        p.reset(new KevroProcessor);
        p->setInputMeasurement(m.get());
    }
    void cleanup()
    {
        // The processor goes first because it was given a raw pointer to the measurement that is
        // finished on the next line.
        p.reset();
        ProcessingFixture::finishMeasurement(m, trackThread);
    }

    // ---- heart rate ----

    void heartRateOnTheGrid_data()
    {
        QTest::addColumn<Samples>("belt");
        QTest::addColumn<Samples>("expected");
        // The 80 at 400 counts for 384 and 512, which are 16 and 112 away, but not for 256, which
        // is 144 away. The grid ends at the last reading, so 1000 gives 896 and no point at 1024.
        // Grid points without a valid reading in reach get no sample.
        QTest::newRow("readings 29 and 251 are ignored")
            << Samples { { 100, 29 }, { 200, 251 }, { 400, 80 }, { 1000, 90 } }
            << Samples { { 384, 80 }, { 512, 80 }, { 896, 90 } };
        // Both ends of the window count: point 128 takes 0, 128 and 256, so (60 + 70 + 80) / 3 =
        // 70. Point 256 reaches from 128 to 384 and gives (70 + 80 + 100) / 3.
        QTest::newRow("each point averages the 4 seconds around it")
            << Samples { { 0, 60 }, { 128, 70 }, { 256, 80 }, { 300, 100 } }
            << Samples { { 0, 65 }, { 128, 70 }, { 256, 250.0 / 3 } };
        // The 0 at 1280 is left out of the averages but still extends the grid. That is why 768,
        // past the last valid reading at 640, gets a value.
        QTest::newRow("limits 30 and 250 are valid")
            << Samples { { 0, 30 }, { 640, 250 }, { 1280, 0 } }
            << Samples { { 0, 30 }, { 128, 30 }, { 512, 250 }, { 640, 250 }, { 768, 250 } };
    }
    void heartRateOnTheGrid()
    {
        QFETCH(Samples, belt);
        QFETCH(Samples, expected);
        // Two readings per chunk, so rows with more than two readings also check that averaging
        // works across chunk borders.
        addHip(Track::BLE_HEARTRATE, belt, 2);
        QVERIFY(p->calcHrAverage2s(kHip));
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_HEARTRATE_AVG_2s), expected));
    }

    void gapFilling_data()
    {
        QTest::addColumn<Samples>("average");
        QTest::addColumn<quint32>("capacity");
        QTest::addColumn<Samples>("filled");
        // A gap is filled from 192 sample numbers, 3 seconds, upward; at 191 it is left as it is.
        QTest::newRow("191 stays open") << Samples { { 0, 60 }, { 191, 80 } } << 0u << Samples {};
        // Linear between the neighbours: 60 + 30 * 128 / 192 = 80 at grid point 128.
        QTest::newRow("192 gets one sample") << Samples { { 0, 60 }, { 192, 90 } } << 0u << Samples { { 128, 80 } };
        // The upper limit is exclusive: a gap of 601 * 64 = 38464 is too long, while 38463 in the
        // next row is filled with 300 samples, 128 to 38400.
        QTest::newRow("601 s stays open") << Samples { { 0, 60 }, { 601 * 64, 90 } } << 0u << Samples {};
        QTest::newRow("one sample number less is filled")
            << Samples { { 0, 60 }, { 601 * 64 - 1, 90 } } << 0u
            << grid(128, 38400, [](quint32 n) { return 60.0 + n * 30.0 / (601 * 64 - 1); });
        // Chunks {0, 256} and {512, 768}: the gap between them stays open.
        QTest::newRow("no filling across chunks")
            << Samples { { 0, 60 }, { 256, 80 }, { 512, 100 }, { 768, 120 } } << 2u
            << Samples { { 128, 70 }, { 640, 110 } };
    }
    void gapFilling()
    {
        QFETCH(Samples, average);
        QFETCH(quint32, capacity);
        QFETCH(Samples, filled);
        addHip(Track::DSP_KEVRO_HEARTRATE_AVG_2s, average, capacity);
        QVERIFY(p->calcInterpolatedHeartrate2s(kHip));
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_HEARTRATE_INTERPOLATION), filled));
        // The stage writes in two places: the interpolation track holds the new samples alone,
        // while the average track is rewritten with measured and filled samples together. DSP_TEST
        // is expected to hold the same merged list.
        Samples merged = average + filled;
        // Pairs compare by sample number first, so this puts the filled samples between the
        // measured ones in time order.
        std::sort(merged.begin(), merged.end());
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_HEARTRATE_AVG_2s), merged));
        QVERIFY(sameSamples(hipSamples(Track::DSP_TEST), merged));
    }

    // Without belt data the heart-rate stages leave empty tracks that the classification reads as 0.
    void noBeltLeavesEmptyTracks()
    {
        // The averaging reports failure here, yet the two stages after it still succeed, and all
        // three tracks checked below exist with no samples. The two searches at the end need
        // actual data and return false.
        QVERIFY(!p->calcHrAverage2s(kHip));
        QVERIFY(p->calcInterpolatedHeartrate2s(kHip));
        QVERIFY(p->calcRelativeHr(kit));
        for (Track::TrackIDs id : { Track::BLE_HEARTRATE, Track::DSP_KEVRO_HEARTRATE_AVG_2s,
                                    Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR }) {
            QVERIFY2(hipTrack(id), qPrintable(QString::number(id, 16)));
            QCOMPARE(hipTrack(id)->getNumberOfSamples(), 0u);
        }
        QVERIFY(!p->calcRestingHeartRateNew(kit));
        QVERIFY(!p->calcHeartRateVariability(kit));
    }

    void relativeHeartRate_data()
    {
        QTest::addColumn<QString>("restingUser");
        QTest::addColumn<QString>("restingSystem");
        QTest::addColumn<Samples>("expected");
        const Samples none;
        // An empty string counts as not set. With 60 as the resting rate, 50 would give -10 and is
        // held at 0, while 75.5 gives 15.5.
        QTest::newRow("user value, never negative") << "60" << "" << Samples { { 0, 0 }, { 128, 0 }, { 256, 15.5 } };
        QTest::newRow("default 57") << "" << "" << Samples { { 0, 0 }, { 128, 3 }, { 256, 18.5 } };
        // Without a user value, the system attribute is used before the default of 57: 60 - 52 = 8
        // and 75.5 - 52 = 23.5.
        QTest::newRow("an earlier processing's value") << "" << "52" << Samples { { 0, 0 }, { 128, 8 }, { 256, 23.5 } };
    }
    void relativeHeartRate()
    {
        QFETCH(QString, restingUser);
        QFETCH(QString, restingSystem);
        QFETCH(Samples, expected);
        kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_USER, restingUser);
        kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_SYSTEM, restingSystem);
        addHip(Track::DSP_KEVRO_HEARTRATE_AVG_2s, { { 0, 50 }, { 128, 60 }, { 256, 75.5 } });
        QVERIFY(p->calcRelativeHr(kit));
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR), expected));
    }

    void restingHeartRate_data()
    {
        QTest::addColumn<quint32>("last");
        QTest::addColumn<QList<quint32>>("missing");
        QTest::addColumn<QList<quint32>>("filledIn");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("line");
        // Base 70; the 30 grid points from 11520 + 1280 read 50: the window at f = 1280 alone has
        // them as the first minute of its second half.
        const QList<quint32> none;
        // A window spans 23040 sample numbers, 6 minutes, in two halves of 11520. Counting both
        // ends, a half has 11520 / 128 + 1 = 91 grid points. The short track reads 60 for the
        // first minute of the second half and 80 elsewhere, so the single window yields 60.
        QTest::newRow("last sample 23040: one window") << 23040u << none << none << true << QVariant(60.0) << 60.0;
        QTest::newRow("below 23040: nothing") << 23040u - 128 << none << none << false << QVariant() << 0.0;
        // The average track still has a value at 5120; it is the entry in the interpolation track
        // that marks it as filled in. The search then succeeds with 0 stored, and the line is
        // drawn at the default of 57.
        QTest::newRow("a filled-in sample spoils the window")
            << 23040u << none << QList<quint32> { 5120 } << true << QVariant(0) << 57.0;
        QTest::newRow("a half with 90 of 91 points counts") << 23040u << QList<quint32> { 1280 } << none << true
                                                            << QVariant(60.0) << 60.0;
        // Two missing points bring the first half to 89 of 91, one below what a half needs. As
        // this is the only window, nothing is found and 0 is stored.
        QTest::newRow("a half with 89 points does not") << 23040u << QList<quint32> { 1280, 2560 } << none << true
                                                        << QVariant(0) << 57.0;
        // The 40 extra grid points leave room for later windows. One step before the best, at f =
        // 1152, the minute would hold one 70 and 29 values of 50, about 50.7, so 50 can only come
        // from f = 1280.
        QTest::newRow("the smallest window wins") << 23040u + 128 * 40 << none << none << true << QVariant(50.0)
                                                  << 50.0;
    }
    void restingHeartRate()
    {
        QFETCH(quint32, last);
        QFETCH(QList<quint32>, missing);
        QFETCH(QList<quint32>, filledIn);
        QFETCH(bool, result);
        QFETCH(QVariant, stored);
        QFETCH(double, line);
        // Picks the shape of the track: the low minute starts at 11520 for the single-window rows
        // and 1280 later for the long one, which also has lower values.
        const bool longTrack = last > 23040;
        addHip(Track::DSP_KEVRO_HEARTRATE_AVG_2s, [&] {
            Samples s;
            for (const auto& sample : grid(0, last, [&](quint32 n) {
                     if (longTrack)
                         return n >= 11520 + 1280 && n < 11520 + 1280 + 30 * 128 ? 50.0 : 70.0;
                     return n >= 11520 && n < 11520 + 30 * 128 ? 60.0 : 80.0;
                 })) {
                if (!missing.contains(sample.first))
                    s.append(sample);
            }
            return s;
        }());
        // The value 75 differs from the average track on purpose of the check: only the sample
        // number matters for ruling a window out.
        Samples filled;
        for (quint32 n : filledIn)
            filled.append({ n, 75.0 });
        addHip(Track::DSP_KEVRO_HEARTRATE_INTERPOLATION, filled);

        QCOMPARE(p->calcRestingHeartRateNew(kit), result);
        const QVariant resting = kit->getKitAttribute(KevroKit::ATTR_RESTING_HR_SYSTEM);
        // A track that is too short must leave no trace: neither a stored attribute nor a line
        // track.
        if (!result) {
            QVERIFY(!resting.isValid() || resting.toString().isEmpty());
            QVERIFY(!hipTrack(Track::DSP_KEVRO_HEARTRATE_RESTING_HR));
            return;
        }
        QCOMPARE(resting.toDouble(), stored.toDouble());
        // The same stage also stores the highest average as the system's maximum heart rate: 70 on
        // the long track, 80 on the short ones.
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_MAX_HEART_RATE_SYSTEM).toDouble(), longTrack ? 70.0 : 80.0);
        // The line is two samples of equal value, one at the start and one at the stop time of the
        // measurement.
        QCOMPARE(hipSamples(Track::DSP_KEVRO_HEARTRATE_RESTING_HR), (Samples { { 0, line }, { 3600 * 64, line } }));
    }

    // A user's resting heart rate is drawn, though the search found its own.
    void restingLinePrefersTheUserValue()
    {
        kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_USER, "48");
        addHip(Track::DSP_KEVRO_HEARTRATE_AVG_2s, grid(0, 23040, [](quint32) { return 65.0; }));
        QVERIFY(p->calcRestingHeartRateNew(kit));
        // The search result is stored even though the user value wins for drawing, so the
        // attribute and the line differ here: 65 against 48.
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_RESTING_HR_SYSTEM).toDouble(), 65.0);
        QCOMPARE(hipSamples(Track::DSP_KEVRO_HEARTRATE_RESTING_HR), (Samples { { 0, 48 }, { 3600 * 64, 48 } }));
    }

    void olderRestingRule_data()
    {
        QTest::addColumn<Samples>("average");
        QTest::addColumn<double>("stored");
        QTest::newRow("a rate that holds becomes the best") << grid(0, 1280, [](quint32) { return 60.0; }) << 60.0;
        // Rates of 0 are not accepted as a resting rate. The stage still returns true and still
        // draws its two-point line.
        QTest::newRow("none found stores 0") << grid(0, 1280, [](quint32) { return 0.0; }) << 0.0;
    }
    void olderRestingRule()
    {
        QFETCH(Samples, average);
        QFETCH(double, stored);
        addHip(Track::DSP_KEVRO_HEARTRATE_AVG_2s, average);
        QVERIFY(p->calcRestingHeartRate(kit));
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_RESTING_HR_SYSTEM).toDouble(), stored);
        QCOMPARE(hipTrack(Track::DSP_KEVRO_HEARTRATE_RESTING_HR)->getNumberOfSamples(), 2u);
    }

    void heartRateZones_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("zone");
        // Resting 60, maximum 180: thresholds 120, 132, 144, 156, 168.
        QTest::newRow("119") << 119.0 << 0.0;
        // Thresholds are shares of the range between resting and maximum rate, added to the
        // resting rate: 60 + 0.6 * 120 = 132. Reaching a threshold is enough for the zone, as the
        // rows at exactly 120, 132, 144, 156 and 168 show.
        QTest::newRow("120") << 120.0 << 1.0;
        QTest::newRow("132") << 132.0 << 2.0;
        QTest::newRow("144") << 144.0 << 3.0;
        QTest::newRow("155") << 155.0 << 3.0;
        QTest::newRow("156") << 156.0 << 4.0;
        QTest::newRow("167.9") << 167.9 << 4.0;
        QTest::newRow("168") << 168.0 << 5.0;
    }
    void heartRateZones()
    {
        QFETCH(double, rate);
        QFETCH(double, zone);
        kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_USER, "60");
        kit->setKitAttribute(KevroKit::ATTR_MAX_HEART_RATE_USER, "180");
        addHip(Track::DSP_KEVRO_HEARTRATE_AVG_2s, { { 256, rate } });
        // Both rates come from the user attributes here, so the zones do not depend on an earlier
        // resting-heart-rate search.
        QVERIFY(p->calcHeartRateZones(kHip, kit));
        QCOMPARE(hipSamples(Track::DSP_KEVRO_HR_ZONES), (Samples { { 256, zone } }));
    }

    void variability_data()
    {
        QTest::addColumn<Samples>("rr");
        QTest::addColumn<Rows>("expected"); // sample number, difference, deviation, RMSSD
        // The deviation is taken over the intervals, not their differences: 850 and 830 lie 10
        // from their mean, so sqrt((100 + 100) / 1). The 800 has no difference of its own and does
        // not count. RMSSD uses the differences: sqrt((2500 + 400) / 2).
        QTest::newRow("first gives none, second [d, 0, |d|]")
            << Samples { { 0, 800 }, { 64, 850 }, { 128, 830 } }
            << Rows { { 64, 50, 0, 50 }, { 128, -20, std::sqrt(200.0), std::sqrt(2900.0 / 2) } };
        // From 100 to 38500 is exactly 38400, ten minutes, and the older entry still counts: 810
        // and 820 give a deviation of sqrt(50).
        QTest::newRow("window of exactly 38400 keeps its oldest")
            << Samples { { 0, 800 }, { 100, 810 }, { 38500, 820 } }
            << Rows { { 100, 10, 0, 10 }, { 38500, 10, std::sqrt(50.0), 10 } };
        // With 38401 between them, the entry at 100 falls out, so the last row is computed from
        // one interval: deviation 0 and RMSSD |10|.
        QTest::newRow("one sample number more drops it")
            << Samples { { 0, 800 }, { 100, 810 }, { 38501, 820 } }
            << Rows { { 100, 10, 0, 10 }, { 38501, 10, 0, 10 } };
        // Dropping to 0 does give a difference, -800, but the interval following the 0 gives no
        // row and is not counted later either. The last deviation therefore uses 0 and 830: 2 *
        // 415 * 415 = 830 * 830 / 2.
        QTest::newRow("an interval after 0 gives none")
            << Samples { { 0, 800 }, { 64, 0 }, { 128, 820 }, { 192, 830 } }
            << Rows { { 64, -800, 0, 800 }, { 192, 10, std::sqrt(830.0 * 830.0 / 2), std::sqrt(640100.0 / 2) } };
    }
    void variability()
    {
        QFETCH(Samples, rr);
        QFETCH(Rows, expected);
        addHip(Track::BLE_RR_INTERVAL, rr);
        QVERIFY(p->calcHeartRateVariability(kit));
        Track* out = hipTrack(Track::DSP_KEVRO_HR_VARIABILITY);
        QVERIFY(out);
        // The range covers every possible sample number, so surplus rows would show up in the size
        // check.
        const auto pairs = out->getVectorSamplePairs(0, 0xFFFFFFFFu);
        QCOMPARE(pairs.first.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(double(pairs.first.at(i)), expected.at(i).at(0));
            QCOMPARE(pairs.second.at(i).size(), 3);
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::fabs(pairs.second.at(i).at(c) - expected.at(i).at(c + 1)) < 1e-9,
                         qPrintable(QStringLiteral("row %1 column %2: %3").arg(i).arg(c).arg(pairs.second.at(i).at(c))));
        }
    }

    // ---- pressure, altitude, speed and energy ----

    // The median of [n - 320, n + 320] around every pressure sample from 320 on, across chunks,
    // then the 5-sample running average of it.
    void pressureMedian()
    {
        Samples pressure;
        quint32 n = 0;
        for (int i = 0; i < 60; ++i) {
            // Every seventh value is 40 lower, an outlier that a median suppresses but a mean
            // would not. The rest varies between 950 and 960.
            pressure.append({ n, 950.0 + double((i * 37) % 11) - (i % 7 == 0 ? 40.0 : 0.0) });
            // Uneven spacing makes the number of samples per window vary, so a stage that counted
            // samples instead of comparing sample numbers would give other medians.
            n += (i % 9 == 4) ? 64 : 128;
        }
        pressure.append({ n, 950.0 }); // a repeated value
        // With 7 samples per chunk, windows regularly reach into neighbouring chunks.
        addHip(Track::MS5637_PRESS, pressure, 7);
        QVERIFY(p->calcFilteredPressure(kit));
        Samples expected;
        for (const auto& s : pressure) {
            // Samples before 320 have no full window to the left and get no median; here these are
            // 0, 128 and 256. At the end of the track, windows are cut short but still give a
            // value.
            if (s.first < 320)
                continue;
            std::vector<double> window;
            for (const auto& w : pressure) {
                // The offset is added rather than subtracted, which keeps the unsigned sample
                // numbers from wrapping below zero.
                if (w.first + 320 >= s.first && w.first <= s.first + 320)
                    window.push_back(w.second);
            }
            std::sort(window.begin(), window.end());
            // For an even number of values this is the upper of the two middle ones, not their
            // mean, and the stage has to choose the same one.
            expected.append({ s.first, window[window.size() / 2] });
        }
        QVERIFY(sameSamples(hipSamples(Track::MS5637_PRESS_MEDIAN), expected));
        QVERIFY(hipTrack(Track::MS5637_PRESS_FILT)->getNumberOfSamples() > 0);
    }

    void missingInputsEndTheStage()
    {
        QVERIFY(!p->calcFilteredPressure(kit));
        QVERIFY(!p->calcAboveSeaLevel(kit));
        QVERIFY(!p->calcHeightDifferences(kit));
        QVERIFY(!p->calcSpeedAndDistance(kit));
        QVERIFY(!p->calcHeartRateZones(kHip, kit));
        // A stage that ends for lack of input must not leave an output track behind, unlike the
        // heart-rate stages without belt data.
        QVERIFY(!hipTrack(Track::MS5637_PRESS_FILT));
        QVERIFY(!hipTrack(Track::DSP_KEVRO_SPEED));
    }

    void altitude_data()
    {
        QTest::addColumn<double>("pressure");
        QTest::addColumn<double>("height");
        QTest::newRow("reference pressure") << 1015.7 << 0.0;
        QTest::newRow("900 hPa") << 900.0 << 1067.6943;
        // Heights are limited at 0 from below: a pressure over the reference would otherwise come
        // out as a negative altitude. Zero and negative pressures also give 0, and a sample is
        // still written for them.
        QTest::newRow("above the reference stays at 0") << 1030.0 << 0.0;
        QTest::newRow("no pressure") << 0.0 << 0.0;
        QTest::newRow("negative pressure") << -5.0 << 0.0;
    }
    void altitude()
    {
        QFETCH(double, pressure);
        QFETCH(double, height);
        addHip(Track::MS5637_PRESS_FILT, { { 128, pressure } });
        QVERIFY(p->calcAboveSeaLevel(kit));
        // The wider tolerance fits the expected height, which is given with four decimals.
        QVERIFY(sameSamples(hipSamples(Track::DSP_ABOVE_SEA_LEVEL), { { 128, height } }, 1e-4));
    }

    void heightDifferences_data()
    {
        QTest::addColumn<Samples>("altitude");
        QTest::addColumn<Samples>("steps");
        QTest::addColumn<Samples>("diff");
        QTest::addColumn<Samples>("ascent");
        QTest::addColumn<Samples>("descent");
        const Samples walking { { 0, 4 }, { 128, 4 }, { 256, 4 } };
        // The difference is stored at the later of two neighbouring altitude samples, which may be
        // at most 128 apart. The first sample has no predecessor and gives nothing.
        QTest::newRow("128 apart") << Samples { { 0, 100 }, { 128, 101 } } << walking << Samples { { 128, 1 } }
                                   << Samples { { 128, 1 } } << Samples {};
        QTest::newRow("129 apart") << Samples { { 0, 100 }, { 129, 101 } } << walking << Samples {} << Samples {}
                                   << Samples {};
        QTest::newRow("descent") << Samples { { 0, 100 }, { 128, 99.5 } } << walking << Samples { { 128, -0.5 } }
                                 << Samples {} << Samples { { 128, -0.5 } };
        // The plain difference does not depend on walking; only ascent and descent require steps.
        QTest::newRow("standing still") << Samples { { 0, 100 }, { 128, 101 } }
                                        << Samples { { 0, 0 }, { 128, 0 } } << Samples { { 128, 1 } } << Samples {}
                                        << Samples {};
        // The steps of the altitude sample's own window, not the i-th steps sample.
        QTest::newRow("steps at the sample's own number")
            << Samples { { 0, 100 }, { 128, 101 }, { 256, 102 } } << Samples { { 256, 4 } }
            << Samples { { 128, 1 }, { 256, 1 } } << Samples { { 256, 1 } } << Samples {};
        // Altitude samples need not lie on the steps grid. The one at 192 uses the steps value at
        // 128, which is 4, so its metre counts as ascent.
        QTest::newRow("pressure between steps windows")
            << Samples { { 64, 100 }, { 192, 101 } } << Samples { { 0, 0 }, { 128, 4 } } << Samples { { 192, 1 } }
            << Samples { { 192, 1 } } << Samples {};
    }
    void heightDifferences()
    {
        QFETCH(Samples, altitude);
        QFETCH(Samples, steps);
        QFETCH(Samples, diff);
        QFETCH(Samples, ascent);
        QFETCH(Samples, descent);
        addHip(Track::DSP_ABOVE_SEA_LEVEL, altitude);
        addHip(Track::DSP_KEVRO_STEPS_AVG, steps);
        QVERIFY(p->calcHeightDifferences(kit));
        // Three outputs of one run: all differences, then the rising and the falling ones made
        // while walking. Descents keep their negative sign.
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_HEIGHTDIFF), diff));
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_WALKED_INCLINATION), ascent));
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_WALKED_DECLINATION), descent));
    }

    void speedAndDistance_data()
    {
        QTest::addColumn<double>("steps");
        QTest::addColumn<QString>("height");
        QTest::addColumn<Samples>("classes");
        QTest::addColumn<double>("speed");
        const Samples noClasses;
        // Steps are counted per 2 seconds, so 2.84 is 1.42 steps per second. The expected speed is
        // the base speed of 0.9145 times the height factor, 0.925 for 170 cm.
        QTest::newRow("2.84 at the default 170 cm") << 2.84 << "" << noClasses << 0.9145 * 0.925;
        // Fewer steps but a higher speed: the rule changes between 1.41 and 1.42 steps per second.
        // At 1.41 each step still counts 0.705 m, so 1.41 * 0.705 = 0.99405.
        QTest::newRow("2.82 is faster") << 2.82 << "" << noClasses << 0.99405 * 0.925;
        QTest::newRow("185 cm") << 2.84 << "185" << noClasses << 0.9145;
        // The height factor goes in steps, not continuously: 185 cm gives 1, and one centimetre
        // less already gives 0.975.
        QTest::newRow("184 cm") << 2.84 << "184" << noClasses << 0.9145 * 0.975;
        QTest::newRow("150 cm") << 2.84 << "150" << noClasses << 0.9145 * 0.875;
        // Class 3 at the same sample number lowers the speed by 3 percent. The rows below show
        // that a class entry one sample number away, or another class, has no effect.
        QTest::newRow("march with backpack") << 2.84 << "185" << Samples { { 128, 3 } } << 0.9145 * 0.97;
        QTest::newRow("march one sample number away") << 2.84 << "185" << Samples { { 129, 3 } } << 0.9145;
        QTest::newRow("another class") << 2.84 << "185" << Samples { { 128, 2 } } << 0.9145;
        QTest::newRow("no steps") << 0.0 << "185" << noClasses << 0.0;
    }
    void speedAndDistance()
    {
        QFETCH(double, steps);
        QFETCH(QString, height);
        QFETCH(Samples, classes);
        QFETCH(double, speed);
        kit->setKitAttribute(KevroKit::ATTR_HEIGHT, height);
        // 2 steps per 2 s first: 0.705 m/s before the height factor.
        addHip(Track::DSP_KEVRO_STEPS_AVG, { { 0, 2.0 }, { 128, steps } });
        // Rows without classes add no class track at all, so the stage must also work when the
        // classification has not run.
        if (!classes.isEmpty())
            addHip(Track::DSP_KEVRO_CLASS_2s, classes);
        QVERIFY(p->calcSpeedAndDistance(kit));
        // Covers just the heights used in the table: empty, 150, 184 and 185. A row with another
        // height may need a further branch here.
        const double factor = height.isEmpty() ? 0.925 : height.toInt() >= 185 ? 1.0 : height.toInt() >= 180 ? 0.975 : 0.875;
        const double first = 0.705 * factor;
        const double f = steps / 2;
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_SPEED), { { 0, first }, { 128, speed } }));
        // Distance per step is speed divided by steps per second, for example 0.9145 / 1.42 =
        // 0.644 m. Without steps it is 0 instead of a division by zero.
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_DISTANCE_PER_STEP),
                            { { 0, first }, { 128, f > 0 ? speed / f : 0.0 } }));
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_DISTANCE_PER_2S), { { 0, 2 * first }, { 128, 2 * speed } }));
        // The total runs over the whole track. For 2.84 steps at 185 cm it is 2 * 0.705 + 2 *
        // 0.9145 = 3.239 m at sample number 128.
        QVERIFY(sameSamples(hipSamples(Track::DSP_KEVRO_DISTANCE_ACCUMULATED),
                            { { 0, 2 * first }, { 128, 2 * first + 2 * speed } }));
    }

    // A second processing replaces every result instead of adding to it.
    void secondRunReplacesResults()
    {
        addHip(Track::BLE_HEARTRATE, { { 0, 60 }, { 640, 80 }, { 1280, 70 } });
        addHip(Track::DSP_KEVRO_STEPS_AVG, { { 0, 2.0 }, { 128, 4.0 } });
        addHip(Track::MS5637_PRESS, grid(0, 1280, [](quint32 n) { return 1000.0 - n * 0.001; }));
        // The order matters: gap filling writes into the average track, so averaging must rebuild
        // that track from the belt before the gaps are filled again. The belt readings lie far
        // enough apart to leave gaps to fill.
        auto run = [&] {
            QVERIFY(p->calcHrAverage2s(kHip));
            QVERIFY(p->calcInterpolatedHeartrate2s(kHip));
            QVERIFY(p->calcSpeedAndDistance(kit));
            QVERIFY(p->calcFilteredPressure(kit));
        };
        run();
        // The accumulated distance is the most telling here: a run that continued from the old
        // total would end too high.
        const QList<Track::TrackIDs> ids { Track::DSP_KEVRO_HEARTRATE_AVG_2s, Track::DSP_KEVRO_HEARTRATE_INTERPOLATION,
                                           Track::DSP_KEVRO_DISTANCE_ACCUMULATED, Track::MS5637_PRESS_MEDIAN,
                                           Track::MS5637_PRESS_FILT };
        QList<Samples> first;
        for (Track::TrackIDs id : ids)
            first.append(hipSamples(id));
        // Guards against a comparison of two empty results, which would pass without showing
        // anything.
        QVERIFY(!first.first().isEmpty());
        run();
        for (int i = 0; i < ids.size(); ++i)
            QVERIFY2(sameSamples(hipSamples(ids.at(i)), first.at(i)), qPrintable(QString::number(ids.at(i), 16)));
    }

    void restingEnergy_data()
    {
        QTest::addColumn<QString>("gender");
        QTest::addColumn<bool>("person");
        QTest::addColumn<QString>("ree");
        QTest::newRow("80 kg, 180 cm, 30 years, male") << "male" << true << "5.17654";
        // The comparison is case-sensitive: only the exact text "female" selects the other
        // formula.
        QTest::newRow("Female counts as male") << "Female" << true << "5.17654";
        QTest::newRow("no gender counts as male") << "" << true << "5.17654";
        QTest::newRow("female") << "female" << true << "4.69422";
        // With no person data set, weight, height and age each fall back to a default.
        QTest::newRow("defaults 75 kg, 170 cm, 20 years") << "" << false << "4.99276";
    }
    void restingEnergy()
    {
        QFETCH(QString, gender);
        QFETCH(bool, person);
        QFETCH(QString, ree);
        kit->setKitAttribute(KevroKit::ATTR_GENDER, gender);
        if (person) {
            kit->setKitAttribute(KevroKit::ATTR_WEIGHT, "80");
            kit->setKitAttribute(KevroKit::ATTR_HEIGHT, "180");
            kit->setKitAttribute(KevroKit::ATTR_AGE, "30");
        }
        QVERIFY(p->calcRestingEnergyExpenditure(kit));
        // Compared as text, so the way the number is written into the kit, with its five decimals,
        // is part of the expected result.
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_REE).toString(), ree);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestKevroHeart)
#include "tst_kevroheart.moc"
