// The mobility algorithm's first half over real tracks in memory: quantisation, centre of mass
// and total force of hand-computed channel vectors, the windowed statistics and their window
// edges, the per-second values kept from them, and the occupancy threshold.
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"
#include "Lintra/Dsp/AlgoV2Library.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace TrackFixtures;

namespace {

using TrackPtr = std::unique_ptr<Track>;

// The unique_ptr owns the track, so a failed QCOMPARE or QVERIFY, which returns from the test
// function at once, still frees it.
TrackPtr bedTrack(Track::TrackIDs id)
{
    return TrackPtr(makeTrack(id, 100000, 0x75BCD15, 0x7b));
}

// value(i) for the sample numbers first..last (step apart).
void fill(Track* track, quint32 first, quint32 last, const std::function<double(quint32)>& value, quint32 step = 1)
{
    // The counter is an unsigned 32-bit number: step must be above 0 and last + step must stay
    // below 2^32, or the loop would wrap and never end. The highest last used here, 2147483700,
    // leaves ample room.
    for (quint32 n = first; n <= last; n += step)
        track->addScalarSample(n, value(n));
}

} // namespace

// Each test builds its own AlgoV2Library and feeds it by hand, so no kept mean, level or occupancy
// passes from one test to the next. The _data slots supply the rows that the slot of the same name
// reads with QFETCH.
class TestAlgoV2Library : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every data row, not just once per test function. The threshold is
    // a shared setting that outlives the algorithm object: occupancyChangesSignalOnce needs 5000
    // to count as occupied at first, yet ends with a threshold of 6000.
    void init() { freshSessionForCurrentTest(); }

    // Counts are divided by 32 and rounded towards minus infinity. The negative rows tell this
    // from C++ integer division, which rounds towards zero: -1 / 32 would give 0 instead of -1,
    // and -33 / 32 would give -1 instead of -2.
    void quantisationFloors_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("quantised");
        QTest::newRow("31") << 31 << 0;
        QTest::newRow("32") << 32 << 1;
        QTest::newRow("-1") << -1 << -1;
        QTest::newRow("-32") << -32 << -1;
        QTest::newRow("-33") << -33 << -2;
        QTest::newRow("large") << 2147483647 << 67108863;
        // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has
        // no plain int literal. It divides evenly: -2^31 / 32 = -67108864.
        QTest::newRow("most negative") << int(-2147483647 - 1) << -67108864;
    }
    // The fixed neighbours 64 and -64 must come out as 2 and -2 around the tested value, which
    // shows that no element is dropped, swapped or affected by the one beside it.
    void quantisationFloors()
    {
        QFETCH(int, value);
        QFETCH(int, quantised);
        AlgoV2Library algo;
        // Every position of the vector, same length and order.
        const QVector<int> out = algo.quantizeSensorData({ 64, value, -64, value });
        QCOMPARE(out, (QVector<int> { 2, quantised, -2, quantised }));
    }

    // The centre is the weighted sum of the channels over their plain sum, with the weights 40,
    // 325, 325, 40 for channels 1 to 4 and the same negated for 5 to 8. Equal channels therefore
    // cancel to 0, and a single loaded channel gives its own weight: 325 * 9 / 9 = 325.
    void centreAndForce_data()
    {
        QTest::addColumn<QVector<int>>("values");
        QTest::addColumn<double>("centre");
        QTest::addColumn<double>("force");
        QTest::addColumn<bool>("centreEmitted");
        QTest::newRow("eight equal") << QVector<int>(8, 17) << 0.0 << 136.0 << true;
        QTest::newRow("channel 2 alone") << QVector<int> { 0, 9, 0, 0, 0, 0, 0, 0 } << 325.0 << 9.0 << true;
        QTest::newRow("channel 6 alone") << QVector<int> { 0, 0, 0, 0, 0, 9, 0, 0 } << -325.0 << 9.0 << true;
        // The weighted sum is 400 - 3250 = -2850 but the total is 0, so a plain division would
        // give minus infinity. The expected centre is 0, and it is still signalled.
        QTest::newRow("zero total") << QVector<int> { 10, -10, 0, 0, 0, 0, 0, 0 } << 0.0 << 0.0 << true;
        // 40*10 + 325*20 + 325*30 + 40*40 - 40*50 - 325*60 - 325*70 - 40*80 = -29200 over 360.
        QTest::newRow("mixed") << QVector<int> { 10, 20, 30, 40, 50, 60, 70, 80 } << -29200.0 / 360.0 << 360.0 << true;
        // 40*100 + 325*300 - 40*100 - 325*100 = 65000 over 600.
        QTest::newRow("head end") << QVector<int> { 100, 300, 0, 0, 100, 100, 0, 0 } << 65000.0 / 600.0 << 600.0
                                  << true;
        // Without exactly eight values the weights have no matching channels: the centre is 0 and
        // no signal goes out. The force is a plain sum and is calculated and signalled for any of
        // these lengths.
        QTest::newRow("seven values") << QVector<int> { 1, 2, 3, 4, 5, 6, 7 } << 0.0 << 28.0 << false;
        QTest::newRow("nine values") << QVector<int>(9, 1) << 0.0 << 9.0 << false;
    }
    void centreAndForce()
    {
        QFETCH(QVector<int>, values);
        QFETCH(double, centre);
        QFETCH(double, force);
        QFETCH(bool, centreEmitted);
        AlgoV2Library algo;
        QSignalSpy centreSpy(&algo, &AlgoV2Library::centerOfMassChanged);
        QSignalSpy forceSpy(&algo, &AlgoV2Library::totalForceChanged);

        QCOMPARE(algo.centerMassPerSample(values), centre);
        QCOMPARE(algo.calcTotalForce(values), force);
        QCOMPARE(centreSpy.count(), centreEmitted ? 1 : 0);
        // An empty spy has no first entry to read, so the signalled value is compared just for the
        // rows that expect a signal.
        if (centreEmitted)
            QCOMPARE(centreSpy.first().first().toDouble(), centre);
        QCOMPARE(forceSpy.count(), 1);
        QCOMPARE(forceSpy.first().first().toDouble(), force);
        // The weight follows from the last calcTotalForce call, so it must be read after it. For
        // eight channels of 17 the force is 136 and the weight 136 * 1.4144 = 192.3584.
        QCOMPARE(algo.getTotalWeight(), force * 1.4144);
    }

    // The controller's path: calibrated counts quantised, then centre and force.
    void quantisedSampleGivesCentreAndForce()
    {
        AlgoV2Library algo;
        // 6431 and 3231 lie 31 above a multiple of 32, so they show that the remainder is dropped
        // before the centre is formed. The -1 stays -1 and, on a channel of weight -40, adds 40 to
        // the weighted sum while lowering the total to 899.
        const QVector<int> q = algo.quantizeSensorData({ 3200, 6431, 6400, 3200, 3200, 3231, 3200, -1 });
        QCOMPARE(q, (QVector<int> { 100, 200, 200, 100, 100, 100, 100, -1 }));
        // 40*100 + 325*200 + 325*200 + 40*100 - 40*100 - 325*100 - 325*100 + 40 = 69040 over 899.
        QCOMPARE(algo.centerMassPerSample(q), 69040.0 / 899.0);
        QCOMPARE(algo.calcTotalForce(q), 899.0);
    }

    // Windows count sample numbers: a window of w ends at the track's last sample and starts w
    // numbers before it (at 0 while fewer have passed); gaps hold no samples.
    void windowEdges_data()
    {
        // Both ends of a window belong to it, so a window of 20 over consecutive numbers holds 21
        // samples. The variance divides by the number of samples found, not by one less and not by
        // the window: 80, 90 and 100 give (100 + 0 + 100) / 3.
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("last");
        QTest::addColumn<quint32>("step");
        QTest::addColumn<int>("window");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("variance");
        // Samples 80..100: mean 90, variance (21^2 - 1) / 12.
        QTest::newRow("20 over 1..100") << 1u << 100u << 1u << 20 << 90.0 << 440.0 / 12.0;
        // The window covers 800..2000, which is 1201 samples with the mean 1400.
        QTest::newRow("1200 over 1..2000") << 1u << 2000u << 1u << 1200 << 1400.0 << (1201.0 * 1201.0 - 1) / 12.0;
        // Fewer samples than the window: samples 1..10 from sample 0 on.
        QTest::newRow("20 over 1..10") << 1u << 10u << 1u << 20 << 5.5 << 99.0 / 12.0;
        // Dividing by the sample count gives 0 / 1 = 0 here; dividing by one less would be 0 / 0.
        QTest::newRow("single sample") << 7u << 7u << 1u << 20 << 7.0 << 0.0;
        // Every 10th number: 80, 90, 100 are in the window of 20 before 100.
        QTest::newRow("sparse") << 0u << 100u << 10u << 20 << 90.0 << 200.0 / 3.0;
        // Above 2^31 the window is the same.
        QTest::newRow("beyond 2^31") << 2147483600u << 2147483700u << 1u << 20 << 2147483690.0 << 440.0 / 12.0;
    }
    void windowEdges()
    {
        QFETCH(quint32, first);
        QFETCH(quint32, last);
        QFETCH(quint32, step);
        QFETCH(int, window);
        QFETCH(double, mean);
        QFETCH(double, variance);
        TrackPtr source = bedTrack(Track::K77_POSITION);
        TrackPtr meanTrack = bedTrack(Track::K77_POSITION_MEAN);
        TrackPtr varianceTrack = bedTrack(Track::K77_POSITION_VARIANCE);
        // Each sample holds its own number as its value, so a window that is off by one sample at
        // either end shifts the mean by a half and fails the exact comparison.
        fill(source.get(), first, last, [](quint32 n) { return double(n); }, step);

        AlgoV2Library algo;
        algo.MeanAndVariance(source.get(), meanTrack.get(), varianceTrack.get(), quint16(window), true);

        // One call adds one sample to each result track, at the number of the source's last
        // sample, however many samples the window held.
        QCOMPARE(meanTrack->getNumberOfSamples(), 1u);
        QCOMPARE(varianceTrack->getNumberOfSamples(), 1u);
        bool found = false;
        QCOMPARE(meanTrack->getScalarSample(last, &found, nullptr, 0, Track::Left, nullptr), mean);
        QVERIFY(found);
        const double v = varianceTrack->getScalarSample(last, &found, nullptr, 0, Track::Left, nullptr);
        QVERIFY(found);
        // The tolerance is relative, with a floor of 1e-6 for variances below 1. In the row beyond
        // 2^31 it is about 3.7e-5 for a variance of 36.67. A difference of mean squares would fail
        // there: the squares are near 4.6e18, where neighbouring doubles lie 1024 apart.
        QVERIFY2(std::fabs(v - variance) < 1e-6 * qMax(1.0, variance), qPrintable(QString::number(v, 'g', 17)));
        QCOMPARE(algo.getCurrentMeanPosition(), mean);
    }

    // A source without samples has no last number to write at, so both result tracks stay empty
    // even for an occupied bed. This differs from an empty bed with samples, where zeros are
    // written, as keptValues checks.
    void emptyWindowWritesNothing()
    {
        TrackPtr source = bedTrack(Track::K77_POSITION);
        TrackPtr meanTrack = bedTrack(Track::K77_POSITION_MEAN);
        TrackPtr varianceTrack = bedTrack(Track::K77_POSITION_VARIANCE);
        AlgoV2Library algo;
        algo.MeanAndVariance(source.get(), meanTrack.get(), varianceTrack.get(), 20, true);
        QCOMPARE(meanTrack->getNumberOfSamples(), 0u);
        QCOMPARE(varianceTrack->getNumberOfSamples(), 0u);
    }

    // Which tracks set the values the rest of the algorithm uses, and what an empty bed writes.
    void keptValues_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("meanId");
        QTest::addColumn<int>("varianceId");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<double>("written");  // variance written
        // In this column and the next, -1 stands for "unchanged": keptValues then expects the
        // earlier 7 and 6. The force level of a row counts only when the variance goes to
        // K77_FORCE_VARIANCE; otherwise the earlier 9 is expected.
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("positionVariance");
        QTest::addColumn<int>("forceLevel");
        // Samples 100..120: 100, then 80 and 120 alternating; mean 100, variance 400 * 20 / 21
        // (force level 3: above 225, not above 400).
        const double swing = 400.0 * 20.0 / 21.0;
        QTest::newRow("position") << int(Track::K77_POSITION) << int(Track::K77_POSITION_MEAN)
                                  << int(Track::K77_POSITION_VARIANCE) << true << swing << 100.0 << swing << 0;
        QTest::newRow("force") << int(Track::K77_TOTAL_FORCE) << int(Track::K77_FORCE_MEAN)
                               << int(Track::K77_FORCE_VARIANCE) << true << swing << -1.0 << -1.0 << 3;
        QTest::newRow("position 60 s") << int(Track::K77_POSITION) << int(Track::K77_POSITION_MEAN_60s)
                                       << int(Track::K77_POSITION_VARIANCE_60s) << true << swing << -1.0 << -1.0 << 0;
        QTest::newRow("force 60 s") << int(Track::K77_TOTAL_FORCE) << int(Track::K77_FORCE_MEAN_60s)
                                    << int(Track::K77_FORCE_VARIANCE_60s) << true << swing << -1.0 << -1.0 << 0;
        // An empty bed overrides the samples: mean and variance are written as 0 although the
        // source swings between 80 and 120, and the kept position values become 0 too.
        QTest::newRow("position, empty bed") << int(Track::K77_POSITION) << int(Track::K77_POSITION_MEAN)
                                             << int(Track::K77_POSITION_VARIANCE) << false << 0.0 << 0.0 << 0.0 << 0;
        QTest::newRow("force, empty bed") << int(Track::K77_TOTAL_FORCE) << int(Track::K77_FORCE_MEAN)
                                          << int(Track::K77_FORCE_VARIANCE) << false << 0.0 << -1.0 << -1.0 << 0;
    }
    void keptValues()
    {
        QFETCH(int, source);
        QFETCH(int, meanId);
        QFETCH(int, varianceId);
        QFETCH(bool, occupied);
        QFETCH(double, written);
        QFETCH(double, position);
        QFETCH(double, positionVariance);
        QFETCH(int, forceLevel);
        AlgoV2Library algo;
        // Earlier values that a call on other tracks must leave alone: position 7, variance 3,
        // force level 9.
        TrackPtr pos = bedTrack(Track::K77_POSITION);
        TrackPtr posMean = bedTrack(Track::K77_POSITION_MEAN);
        TrackPtr posVar = bedTrack(Track::K77_POSITION_VARIANCE);
        TrackPtr force = bedTrack(Track::K77_TOTAL_FORCE);
        TrackPtr forceMean = bedTrack(Track::K77_FORCE_MEAN);
        TrackPtr forceVar = bedTrack(Track::K77_FORCE_VARIANCE);
        // The mean of 7, 4 and 10 is 7 and the variance (0 + 9 + 9) / 3 = 6. Neither equals a
        // result of the rows, so an unwanted overwrite shows.
        pos->addScalarSample(0, 7.0);
        pos->addScalarSample(1, 4.0);
        pos->addScalarSample(2, 10.0);
        algo.MeanAndVariance(pos.get(), posMean.get(), posVar.get(), 20, true);
        // 1000 and 1100 have the variance 50^2 = 2500, which is above 2025 and so gives the
        // highest level, 9.
        force->addScalarSample(0, 1000.0);
        force->addScalarSample(1, 1100.0);
        algo.MeanAndVariance(force.get(), forceMean.get(), forceVar.get(), 20, true);
        QCOMPARE(algo.getCurrentMeanPosition(), 7.0);
        QCOMPARE(algo.getCurrentPositionVariance(), 6.0);
        QCOMPARE(int(algo.getCurrentForceVarianceLevel()), 9);

        TrackPtr src = bedTrack(Track::TrackIDs(source));
        // The plain and the 60 s rows share source and samples and differ only in the ids of the
        // result tracks, so it is these ids that decide whether the kept values change.
        TrackPtr meanTrack = bedTrack(Track::TrackIDs(meanId));
        TrackPtr varianceTrack = bedTrack(Track::TrackIDs(varianceId));
        fill(src.get(), 100, 120, [](quint32 n) { return n == 100 ? 100.0 : (n % 2 ? 80.0 : 120.0); });
        algo.MeanAndVariance(src.get(), meanTrack.get(), varianceTrack.get(), 20, occupied);

        bool found = false;
        // The sample at 120 must exist for an empty bed as well; the found flag tells a written 0
        // from a missing sample.
        QCOMPARE(meanTrack->getScalarSample(120, &found, nullptr, 0, Track::Left, nullptr), occupied ? 100.0 : 0.0);
        QVERIFY(found);
        QCOMPARE(varianceTrack->getScalarSample(120, &found, nullptr, 0, Track::Left, nullptr), written);
        QCOMPARE(algo.getCurrentMeanPosition(), position < 0 ? 7.0 : position);
        QCOMPARE(algo.getCurrentPositionVariance(), positionVariance < 0 ? 6.0 : positionVariance);
        const bool forceTracks = varianceId == int(Track::K77_FORCE_VARIANCE);
        QCOMPARE(int(algo.getCurrentForceVarianceLevel()), forceTracks ? forceLevel : 9);
    }

    // The level grows with the standard deviation in steps of 5: the limits tested fit 25 * k^2,
    // and a limit must be exceeded, not just reached. So 100 is still level 1, 100.5 is level 2,
    // and 2025.01 passes 25 * 81 to reach 9.
    void forceVarianceLevels_data()
    {
        QTest::addColumn<double>("variance");
        QTest::addColumn<int>("level");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("25") << 25.0 << 0;
        QTest::newRow("25.01") << 25.01 << 1;
        QTest::newRow("100") << 100.0 << 1;
        QTest::newRow("100.5") << 100.5 << 2;
        QTest::newRow("1600.5") << 1600.5 << 8;
        QTest::newRow("2025") << 2025.0 << 8;
        QTest::newRow("2025.01") << 2025.01 << 9;
        // Values far beyond the last limit stay at 9. The row also guards against converting the
        // number or its root straight to an integer, which is undefined in C++ when the value does
        // not fit.
        QTest::newRow("huge") << 1e300 << 9;
        QTest::newRow("negative") << -5.0 << 0;
        // Every ordered comparison with a NaN is false, so it exceeds no limit and must end at
        // level 0.
        QTest::newRow("not a number") << std::nan("") << 0;
    }
    void forceVarianceLevels()
    {
        QFETCH(double, variance);
        QFETCH(int, level);
        QCOMPARE(int(AlgoV2Library::quantizeForceVariance(variance)), level);
    }

    // The weight (force x 1.4144) must be strictly above the threshold setting, read at each
    // call; a setting written as text by the screens counts as its number.
    void occupancyThreshold_data()
    {
        QTest::addColumn<QVariant>("threshold");  // invalid: not set
        QTest::addColumn<double>("weight");
        QTest::addColumn<bool>("occupied");
        const double wf = 1.4144;
        QTest::newRow("2475 (3500.64)") << QVariant() << 2475 * wf << true;
        QTest::newRow("2474 (3499.23)") << QVariant() << 2474 * wf << false;
        QTest::newRow("exactly 3500") << QVariant() << 3500.0 << false;
        QTest::newRow("just above 3500") << QVariant() << 3500.001 << true;
        QTest::newRow("1000 set") << QVariant(1000) << 1000.5 << true;
        QTest::newRow("1000 set, equal") << QVariant(1000) << 1000.0 << false;
        // Weight and threshold are equal, so the bed is not occupied. If the text were cut to
        // 1000, the weight of 1000.5 would wrongly pass.
        QTest::newRow("text 1000.5") << QVariant(QStringLiteral("1000.5")) << 1000.5 << false;
        // Together with the next row this pins the fallback for unreadable text between 3400 and
        // 3600. Reading the text as 0 would make both weights count as occupied.
        QTest::newRow("not a number: default") << QVariant(QStringLiteral("heavy")) << 3600.0 << true;
        QTest::newRow("not a number, below default") << QVariant(QStringLiteral("heavy")) << 3400.0 << false;
    }
    void occupancyThreshold()
    {
        QFETCH(QVariant, threshold);
        QFETCH(double, weight);
        QFETCH(bool, occupied);
        if (threshold.isValid())
            Helper::getInstance()->setSetting("Hospital/BedOccupiedForceThreshold", threshold);
        AlgoV2Library algo;
        QSignalSpy spy(&algo, &AlgoV2Library::occupiedChanged);
        algo.simpleBedOccupancyDetection(weight);
        QCOMPARE(algo.GetIsOccupied(), occupied ? 1u : 0u);
        // A new object starts with an empty bed, so deciding "not occupied" changes nothing and
        // sends no signal.
        QCOMPARE(spy.count(), occupied ? 1 : 0);
    }

    // One signal per change; a new threshold takes effect at the next decision.
    void occupancyChangesSignalOnce()
    {
        AlgoV2Library algo;
        // Set before the spies exist, so that stateSpy counts just the change that occupancy
        // itself causes.
        algo.setMobilityState(Monitoring::NOT_OCCUPIED);
        QSignalSpy spy(&algo, &AlgoV2Library::occupiedChanged);
        QSignalSpy stateSpy(&algo, &AlgoV2Library::mobilityStateChanged);
        // The sample number is the algorithm's clock and is set before each decision, because a
        // change is timed by the number current at that moment.
        algo.setSampleNumber(1000);
        algo.simpleBedOccupancyDetection(5000);
        algo.setSampleNumber(1020);
        algo.simpleBedOccupancyDetection(5000);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().first().toBool(), true);
        // Occupancy hands the bed to the mobility state machine.
        QCOMPARE(algo.getMobilityState(), Monitoring::GOOD_ACTIVITY);
        QCOMPARE(stateSpy.count(), 1);

        // takeFirst has emptied the spy, so the next count covers only what follows. The weight
        // stays at 5000; the higher threshold alone turns the bed empty.
        Helper::getInstance()->setSetting("Hospital/BedOccupiedForceThreshold", 6000);
        algo.setSampleNumber(1040);
        algo.simpleBedOccupancyDetection(5000);
        QCOMPARE(algo.GetIsOccupied(), 0u);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().first().toBool(), false);
        algo.setSampleNumber(1060);
        // The bed became empty at sample 1040, so 20 samples have passed; at 50 ms a sample that
        // is 1000 ms. The repeated decision below must not signal again.
        QCOMPARE(algo.getTimeBedEmpty(), 1000u);
        algo.simpleBedOccupancyDetection(5000);
        QCOMPARE(spy.count(), 0);
    }

    // initialize: the bed counts as empty without a signal, and the time without movement
    // counts from the given sample.
    void initializeSetsReference()
    {
        AlgoV2Library algo;
        // The bed is made occupied first; otherwise the 0 after initialize would prove nothing, as
        // a new object already reports an empty bed.
        algo.simpleBedOccupancyDetection(10000);
        QCOMPARE(algo.GetIsOccupied(), 1u);
        QSignalSpy spy(&algo, &AlgoV2Library::occupiedChanged);
        algo.initialize(5000);
        QCOMPARE(algo.GetIsOccupied(), 0u);
        QCOMPARE(spy.count(), 0);
        algo.setSampleNumber(5020);
        // 20 samples after the reference at 5000, at 50 ms each, give 1000 ms.
        QCOMPARE(algo.getTimeLastRelevantMovement(), 1000u);
        // A reference in the future gives 0, not a wrapped time.
        algo.setSampleNumber(4000);
        // The numbers are unsigned: 4000 - 5000 would wrap to 4294966296 samples and look like a
        // very long time without movement.
        QCOMPARE(algo.getTimeLastRelevantMovement(), 0u);
    }
};

// The class with Q_OBJECT is defined in this .cpp file, so its moc output has to be included after
// the class; without it the meta-object code would be missing at link time.
VELKOR_TEST_GUILESS_MAIN(TestAlgoV2Library)
#include "tst_algov2library.moc"
