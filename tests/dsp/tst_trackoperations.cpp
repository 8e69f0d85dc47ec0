// The processors' track operations and signal functions, and the earth reference, over real tracks
// of a stored measurement: lookups, copy, merge, sum, medians, running and moving averages,
// down-sampling, vector magnitudes and rotations, with every pin released afterwards.
#include "DSP/Processor.h"

#include "Datalayer/Kit.h"
#include "Datalayer/Measurement.h"
#include "ProcessingFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QQuaternion>
#include <QVector3D>
#include <QRandomGenerator>
#include <QtTest>

#include <cmath>

using ProcessingFixture::addScalarRange;
using ProcessingFixture::addScalarTrack;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;

namespace {

// Device number that the tests give for both the source and the destination side of an operation;
// init() adds it to each new measurement before a test puts a track on it.
constexpr quint64 kUnit = 0x5a;

// Adds nothing to Processor, so what the tests see through p is the behaviour of the base class
// itself.
class PlainProcessor : public Processor
{
};

// Numbers the values consecutively from first: range(1, { 1, 1.5 }) gives { 1, 1 }, { 2, 1.5 }. An
// empty list gives no samples.
Samples range(quint32 first, const QList<double>& values)
{
    Samples out;
    for (int i = 0; i < values.size(); ++i)
        out.append({ first + quint32(i), values.at(i) });
    return out;
}

} // namespace

class TestTrackOperations : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    // Lives for one test. p holds a plain pointer to it, so p has to be given the new measurement
    // whenever this one is replaced.
    std::unique_ptr<Measurement> m;
    PlainProcessor p;

    // Asks the measurement anew on each call, because operations such as CopyTrack() replace their
    // destination track; a pointer taken before the call could name the old one. Null is a
    // possible answer, which is why some tests check it first.
    Track* track(Track::TrackIDs id) { return m->getDeviceTrack(kUnit, id); }

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    // Qt Test runs this before each test function and again before each row of a data table, so no
    // row sees the tracks of the row before it.
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        // Being static, the counter goes on over all tests: the first measurement gets 0x901, the
        // next 0x902, and no two share a number.
        static quint64 id = 0x900;
        m.reset(new Measurement(nullptr, ++id));
        m->addDeviceToMeasurement(kUnit);
        // p is one object for the whole class, so the state of the previous test has to go before
        // the new measurement is set.
        p.reset();
        p.setInputMeasurement(m.get());
    }

    // The order matters: pins are checked while the measurement still has its tracks and their
    // data, then the data is unloaded, the track thread settles, and the measurement is destroyed
    // last.
    void cleanup()
    {
        ProcessingFixture::verifyNothingPinned(*m);
        m->unloadAllData();
        trackThread.settle();
        m.reset();
    }

    // The X and Z tracks exist and Y, asked for between them, does not. The result holds X alone
    // although Z could be found, so the search ends at the first gap instead of skipping it, and
    // logs one message.
    void lookupsStopAtTheFirstMissingInput()
    {
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_X_RAW, { { 1, 1.0 } });
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_Z_RAW, { { 1, 1.0 } });
        // Has to exist before the call to catch its message; the rule switches on the debug output
        // of the vk.Dsp category.
        VelkorTest::LogCapture log("vk.Dsp.debug=true");
        // Starts as true so that the false checked below must have been written by the call.
        bool ok = true;
        const auto found = p.checkInputTracks(
            kUnit, { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW }, "test", &ok);
        QVERIFY(!ok);
        QCOMPARE(found.keys(), (QList<quint64> { Track::MPU9250_ACC_X_RAW }));
        QCOMPARE(log.all().filter("not found for processor").size(), 1);

        // ok is still false from the failed lookup, so the true checked next shows that a success
        // is written as well.
        const auto made = p.addOutputTracks(kUnit, { Track::DSP_GYR_X_COMP, Track::DSP_GYR_Y_COMP }, "test", &ok);
        QVERIFY(ok);
        QCOMPARE(made.size(), 2);
        // The returned map holds the very track that the measurement gives out for this id, not a
        // separate object.
        QCOMPARE(made.value(Track::DSP_GYR_X_COMP), track(Track::DSP_GYR_X_COMP));
    }

    void copyReplacesTheDestination()
    {
        // An old sample in the destination tells the two outcomes apart: had the copy without a
        // source left the track alone, sample 3 would still be there.
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL1, { { 3, 3.0 } });
        // Missing source: a fresh, empty destination replaces the old one.
        p.CopyTrack(kUnit, Track::DSP_CHANNEL0, kUnit, Track::DSP_CHANNEL1);
        QVERIFY(track(Track::DSP_CHANNEL1));
        QVERIFY(samplesOf(track(Track::DSP_CHANNEL1)).isEmpty());

        const Samples source = range(0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
        // Twelve samples at five per chunk make chunks of 5, 5 and 2, so the copy has to cross
        // chunk borders and handle a last chunk that is not full.
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, source, 5);
        p.CopyTrack(kUnit, Track::DSP_CHANNEL0, kUnit, Track::DSP_CHANNEL1);
        QCOMPARE(samplesOf(track(Track::DSP_CHANNEL1)), source);
    }

    void mergeTakesSampleNumbersFromTimeValues()
    {
        // The first track gives the values and the second, at the same sample numbers, the times.
        // A time is cut to a whole number, not rounded: 10.9 becomes sample 10 and 20.2 sample 20.
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, { { 1, 1.0 }, { 2, 2.0 }, { 3, 3.0 }, { 4, 4.0 }, { 5, 5.0 } });
        // The last three times cannot become a sample number: not a number, a negative one, and
        // 5e12, which is above the 32-bit limit of 4294967295.
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL1,
                       { { 1, 10.9 }, { 2, 20.2 }, { 3, std::nan("") }, { 4, -1.0 }, { 5, 5e12 } });
        p.mergeDataAndTimeTrack(kUnit, Track::DSP_CHANNEL0, Track::DSP_CHANNEL1, kUnit, Track::DSP_CHANNEL2);
        // Times that name no sample number are skipped.
        QCOMPARE(samplesOf(track(Track::DSP_CHANNEL2)), (Samples { { 10, 1.0 }, { 20, 2.0 } }));
    }

    void sumWalksTheFirstInputsChunks()
    {
        // The first input decides which sample numbers come out. Sample 1 is missing in the second
        // input and keeps its 1.0, sample 2 becomes 2 + 5 = 7, and sample 3, found in the second
        // input alone, is dropped.
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, { { 1, 1.0 }, { 2, 2.0 } });
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL1, { { 2, 5.0 }, { 3, 1.0 } });
        // The third input was never added to this measurement; a missing track contributes nothing
        // and does not stop the sum.
        p.SumTracks(kUnit, { Track::DSP_CHANNEL0, Track::DSP_CHANNEL1, Track::DSP_SQUAT_JUMP_STATE }, kUnit,
                    Track::DSP_CHANNEL2);
        QCOMPARE(samplesOf(track(Track::DSP_CHANNEL2)), (Samples { { 1, 1.0 }, { 2, 7.0 } }));
    }

    void trackMedianUsesSampleNumberWindows()
    {
        // Each value equals its sample number, so a median directly shows where its window lay.
        // Chunks of three samples make the windows reach over chunk borders.
        addScalarRange(*m, kUnit, Track::DSP_CHANNEL0, 0, 9, [](quint32 n) { return double(n); }, 3);
        p.median(kUnit, Track::DSP_CHANNEL0, Track::DSP_CHANNEL1, 4);
        const Samples out = samplesOf(track(Track::DSP_CHANNEL1));
        // The output starts at sample 2, half the window of 4, and runs to sample 9, which makes
        // the 8 samples checked next.
        QCOMPARE(out.first(), (QPair<quint32, double>(2, 2.0)));
        QCOMPARE(out.size(), 8);
        // Near the end the window holds fewer values: 7, 8, 9 gives the middle one.
        QCOMPARE(out.last(), (QPair<quint32, double>(9, 8.0)));
    }

    void runningAverage_data()
    {
        QTest::addColumn<Samples>("input");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("position");
        QTest::addColumn<Samples>("expected");
        // The window fills up at the start instead of holding back output: 1, then (1 + 2) / 2 =
        // 1.5, then (1 + 2 + 3) / 3 = 2, and from there on three values, (2 + 3 + 4) / 3 = 3.
        QTest::newRow("back") << range(1, { 1, 2, 3, 4 }) << 3 << int(Processor::OutputAtBack)
                              << range(1, { 1, 1.5, 2, 3 });
        // The jump from 3 to 50 empties the window, so 50 gets its own value 10 and 51 gets (10 +
        // 20) / 2 = 15. Without the restart, 50 would get (2 + 3 + 10) / 3 = 5.
        QTest::newRow("gap restarts") << Samples { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 50, 10 }, { 51, 20 } } << 3
                                      << int(Processor::OutputAtBack)
                                      << Samples { { 1, 1 }, { 2, 1.5 }, { 3, 2 }, { 50, 10 }, { 51, 15 } };
        // Centered: the average of the window ending at i goes to the sample i - 1 (the last
        // output at a sample number stays).
        QTest::newRow("center") << range(1, { 1, 2, 3, 4 }) << 3 << int(Processor::OutputAtCenter)
                                << range(1, { 1.5, 2, 3 });
    }

    void runningAverage()
    {
        QFETCH(Samples, input);
        QFETCH(int, window);
        QFETCH(int, position);
        QFETCH(Samples, expected);
        // init() has run for this row, so the source is new and the destination does not exist
        // yet.
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, input);
        QVERIFY(p.runningAverage(kUnit, Track::DSP_CHANNEL0, Track::DSP_CHANNEL1, 10, window,
                                 Processor::RunningAverageOutputPosition(position), 1));
        QCOMPARE(samplesOf(track(Track::DSP_CHANNEL1)), expected);
    }

    void windowsBelowOneAreRefused()
    {
        // The source is valid here, so the refusal below can come from the window of 0 alone.
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, range(1, { 1, 2, 3 }));
        VelkorTest::LogCapture log;
        QVERIFY(!p.runningAverage(kUnit, Track::DSP_CHANNEL0, Track::DSP_CHANNEL1, 10, 0, Processor::OutputAtBack, 1));
        QVERIFY(log.contains("runningAverage processing, abort."));
        // The window is fine this time, but DSP_CHANNEL2 was never added: a missing source gives
        // false as well.
        QVERIFY(!p.runningAverage(kUnit, Track::DSP_CHANNEL2, Track::DSP_CHANNEL1, 10, 3, Processor::OutputAtBack, 1));
        // The list functions have no return code. They answer a window of 0 with a pair of empty
        // lists, which callers must be ready for.
        const auto empty = Processor::movingAverage({ 1, 2, 3 }, { 1, 2, 3 }, 0);
        QVERIFY(empty.first.isEmpty() && empty.second.isEmpty());
        QVERIFY(Processor::median(QList<double> { 1, 2, 3 }, QList<quint32> { 1, 2, 3 }, 0).first.isEmpty());
    }

    void listFunctions()
    {
        // The order turns around: values go in first and sample numbers second, while the returned
        // pair has the numbers first and the values second.
        const auto avg = Processor::movingAverage({ 1, 2, 3, 4 }, { 10, 11, 12, 13 }, 3);
        // Number 10 appears twice, because the windows { 1 } and { 1, 2 } both belong to the first
        // sample while the window fills up. The full windows then go to their middle samples 11
        // and 12. Whoever stores the pairs by number keeps the later value, here 1.5.
        QCOMPARE(avg.first, (QList<quint32> { 10, 10, 11, 12 }));
        QCOMPARE(avg.second, (QList<double> { 1, 1.5, 2, 3 }));
        // Fewer values than the window holds give no output at all, not even the averages of the
        // filling window.
        QVERIFY(Processor::movingAverage({ 1, 2 }, { 1, 2 }, 3).first.isEmpty());

        // The window { 5, 1, 4 } gives 4 at its middle sample 2, and { 1, 4, 2 } gives 2 at sample
        // 3. The last full window { 4, 2, 3 } gives no output, so n values yield n - window
        // results.
        const auto med = Processor::median(QList<double> { 5, 1, 4, 2, 3 }, QList<quint32> { 1, 2, 3, 4, 5 }, 3);
        QCOMPARE(med.first, (QList<quint32> { 2, 3 }));
        QCOMPARE(med.second, (QList<double> { 4, 2 }));
        // By the same count, 3 - 3 = 0: a list exactly as long as the window yields nothing.
        QVERIFY(Processor::median(QList<double> { 1, 2, 3 }, QList<quint32> { 1, 2, 3 }, 3).first.isEmpty());

        Track* a = addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, { { 4, 1 }, { 9, 1 } });
        Track* b = addScalarTrack(*m, kUnit, Track::DSP_CHANNEL1, { { 2, 1 }, { 4, 1 }, { 12, 1 } });
        // Both limits are inclusive, as 12 is kept. Sample 2 lies below 3 and is dropped, and 4,
        // present in both tracks, comes out once.
        QCOMPARE(Processor::uniteSampleNumbers({ a, b }, 3, 12), (QList<quint32> { 4, 9, 12 }));
        QCOMPARE(Processor::getMinMaxSample({ a, b }), (QPair<quint32, quint32>(2, 12)));
        // Without tracks the minimum is larger than the maximum, an order no real range can have,
        // so callers can recognise that there is none.
        QCOMPARE(Processor::getMinMaxSample({}), (QPair<quint32, quint32>(0xFFFFFFFFu, 0)));

        int count = -1;
        // Samples 2 and 4 lie within 0 to 5, and 12 does not, hence the count of 2.
        QCOMPARE(p.calcAverage(b, 0, 5, &count), 1.0);
        QCOMPARE(count, 2);
        // Set back to -1 to show that a range without samples returns 0.0 and leaves the counter
        // untouched. Callers have to initialise it themselves if they want to tell this case from
        // a real average of 0.
        count = -1;
        QCOMPARE(p.calcAverage(b, 100, 200, &count), 0.0);
        QCOMPARE(count, -1);
        QCOMPARE(p.calcAverage(nullptr, 0, 5, &count), 0.0);
    }

    void downSample_data()
    {
        QTest::addColumn<QList<quint32>>("bins");
        QTest::addColumn<int>("validation");
        QTest::addColumn<Samples>("input");
        QTest::addColumn<Samples>("expected");
        Samples ramp;
        // Values equal to their sample numbers, 1 to 25, let each expected average be worked out
        // from the limits of its bin.
        for (quint32 n = 1; n <= 25; ++n)
            ramp.append({ n, double(n) });
        // The last source sample is in its bin like every other one.
        QTest::newRow("three bins") << QList<quint32> { 10, 20, 30 } << int(Processor::AllValid) << ramp
                                    << Samples { { 10, 5.5 }, { 20, 15.5 }, { 30, 23 } };
        // A bin ends at its destination number, inclusive: 1 to 10 average 5.5, and 11 to 20
        // average 15.5. Samples 21 to 25 lie behind the last bin and enter no average.
        QTest::newRow("walk ends at 22") << QList<quint32> { 10, 20 } << int(Processor::AllValid) << ramp
                                         << Samples { { 10, 5.5 }, { 20, 15.5 } };
        // A 0 opening a bin is not averaged in; a valid value after an invalid one is.
        const Samples gaps { { 1, 4 }, { 2, 0 }, { 3, 2 }, { 4, 0 }, { 5, 6 }, { 6, 8 }, { 7, 1 } };
        // The zeros count neither in the sum nor in the divisor: bin 2 gets 4 / 1, bin 5 gets (2 +
        // 6) / 2 = 4, and bin 9 gets (8 + 1) / 2 = 4.5.
        QTest::newRow("bigger than zero") << QList<quint32> { 2, 5, 9 } << int(Processor::BiggerZero) << gaps
                                          << Samples { { 2, 4 }, { 5, 4 }, { 9, 4.5 } };
        // Bins 3 and 4 have no source sample but still get an output, so the result has one sample
        // per bin. A 0 there looks the same as a true average of 0.
        QTest::newRow("empty bins get 0") << QList<quint32> { 2, 3, 4, 10 } << int(Processor::AllValid)
                                          << Samples { { 1, 1 }, { 2, 2 }, { 8, 8 }, { 9, 9 } }
                                          << Samples { { 2, 1.5 }, { 3, 0 }, { 4, 0 }, { 10, 8.5 } };
        // One sample on the last destination number: the bin of that one sample.
        QTest::newRow("last sample on the last bin") << QList<quint32> { 2, 4 } << int(Processor::AllValid)
                                                     << Samples { { 1, 1 }, { 2, 2 }, { 4, 7 } }
                                                     << Samples { { 2, 1.5 }, { 4, 7 } };
    }

    void downSample()
    {
        QFETCH(QList<quint32>, bins);
        QFETCH(int, validation);
        QFETCH(Samples, input);
        QFETCH(Samples, expected);
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, input);
        // The progress is set up under the key of the destination track before the kit is passed
        // on. Other tests pass a null kit and still get their results.
        Kit kit(0x77);
        const QString key = Processor::devTrackID(kUnit, Track::DSP_CHANNEL1, 0);
        p.initProgress(&kit, key);
        p.downSample(&kit, kUnit, &bins, Track::DSP_CHANNEL1, Track::DSP_CHANNEL0, Processor::DownSampleAvg,
                     Processor::SampleValidationModes(validation), 0, 0.0, 0, true);
        QCOMPARE(samplesOf(track(Track::DSP_CHANNEL1)), expected);
    }

    void downSampleFillsVectorComponentsAndPagesLongTracks()
    {
        // Source samples beyond several pages of the paged walk.
        p.reset();
        p.setInputMeasurement(m.get());
        // Seventy samples, 0 to 345000 in steps of 5000, each with the value 2.0, so a sum is
        // twice the number of samples in the bin.
        Samples sparse;
        for (quint32 n = 0; n < 350000; n += 5000)
            sparse.append({ n, 2.0 });
        addScalarTrack(*m, kUnit, Track::DSP_CHANNEL0, sparse, 8);
        QList<quint32> bins;
        for (quint32 b = 100000; b <= 400000; b += 100000)
            bins.append(b);
        // The 2 after the validation mode picks the component of the four-part destination that
        // receives the sums; the other components are checked to be 0.
        p.downSample(nullptr, kUnit, &bins, Track::DSP_QUAT_MADGWICK, Track::DSP_CHANNEL0, Processor::DownSampleSum,
                     Processor::AllValid, 2, 0.0, 0, false);
        Track* dest = track(Track::DSP_QUAT_MADGWICK);
        // This call passed false as its last argument, unlike the other downSample() calls, and
        // here the test itself saves and releases the destination before reading it.
        dest->saveAndReleaseData();
        const auto vectors = dest->getVectorSamplePairs(0, 0xFFFFFFFFu);
        QCOMPARE(vectors.first, (QList<unsigned int> { 100000, 200000, 300000, 400000 }));
        QCOMPARE(vectors.second.at(0), (QList<double> { 0, 0, 42, 0 })); // samples 0..100000: 21 of 2.0
        // Sample 100000 already belongs to the first bin, so the second has 105000 to 200000: 20
        // samples of 2.0. The first has 21 because it also includes sample 0.
        QCOMPARE(vectors.second.at(1).at(2), 40.0);
        // Nine samples of 2.0, from a bin that reaches well beyond the end of the source.
        QCOMPARE(vectors.second.at(3).at(2), 18.0); // 305000..345000, the last sample included
    }

    void vectorMagnitudeNeedsAllThreeAxes()
    {
        // Sample 1 gives sqrt(9 + 16 + 0) = 5 and sample 3 gives sqrt(4 + 9 + 36) = 7. Sample 2
        // has no Y value and is left out rather than computed with a 0.
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_X_RAW, { { 1, 3 }, { 2, 1 }, { 3, 2 } });
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_Y_RAW, { { 1, 4 }, { 3, 3 } });
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_Z_RAW, { { 1, 0 }, { 2, 5 }, { 3, 6 } });
        Kit kit(0x78);
        p.initProgress(&kit, Processor::devTrackID(kUnit, Track::DSP_VEC_MAG_ACC, 0));
        QVERIFY(p.calcVecMagAcc(kUnit, &kit));
        QCOMPARE(samplesOf(track(Track::DSP_VEC_MAG_ACC)), (Samples { { 1, 5.0 }, { 3, 7.0 } }));
        // No magnetometer tracks: both magnitudes fail, the results stay empty.
        QVERIFY(!p.calcVecMagMagnetometer(kUnit, &kit));
        QVERIFY(samplesOf(track(Track::DSP_VEC_MAG_MAGNETOMETER)).isEmpty());
    }

    // First and last sample number are both 0 here, which must not be mistaken for an empty track.
    void vectorMagnitudeOfATrackAtSampleZeroOnly()
    {
        for (auto id : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW })
            addScalarTrack(*m, kUnit, id, { { 0, 2.0 } });
        QVERIFY(p.calcVecMagAcc(kUnit, nullptr));
        QCOMPARE(samplesOf(track(Track::DSP_VEC_MAG_ACC)).size(), 1);
    }

    // One long track of more than ten chunks through every operation: the results match a walk
    // of the values and no chunk stays pinned.
    void longTracksLeaveNothingPinned()
    {
        const quint32 last = 119;
        // The values jump about between 0 and 12 instead of rising, and can be recomputed from the
        // sample number for the comparison with the sum below.
        auto f = [](quint32 n) { return double((n * 7) % 13); };
        // 120 samples at 10 per chunk make 12 chunks, enough for the check below that there are
        // more than 10.
        addScalarRange(*m, kUnit, Track::DSP_CHANNEL0, 0, last, f, 10);
        // Steps of 10.5 stay distinct when cut to whole numbers (0, 10, 21, 31), so the merge
        // keeps all 120 samples.
        addScalarRange(*m, kUnit, Track::DSP_CHANNEL1, 0, last, [](quint32 n) { return double(n) * 10.5; }, 10);
        for (auto id : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW })
            addScalarRange(*m, kUnit, id, 0, last, f, 10);
        QVERIFY(track(Track::DSP_CHANNEL0)->getTrackChunks().size() > 10);

        p.CopyTrack(kUnit, Track::DSP_CHANNEL0, kUnit, Track::DSP_CHANNEL2);
        QCOMPARE(samplesOf(track(Track::DSP_CHANNEL2)).size(), int(last + 1));
        p.mergeDataAndTimeTrack(kUnit, Track::DSP_CHANNEL0, Track::DSP_CHANNEL1, kUnit, Track::DSP_SQUAT_JUMP_STATE);
        QCOMPARE(samplesOf(track(Track::DSP_SQUAT_JUMP_STATE)).size(), int(last + 1));
        p.SumTracks(kUnit, { Track::DSP_CHANNEL0, Track::MPU9250_ACC_X_RAW }, kUnit, Track::DSP_TEST);
        // Both inputs were filled by f, so the sum is its double: f(40) = 280 % 13 = 7, which
        // gives 14.
        QCOMPARE(samplesOf(track(Track::DSP_TEST)).at(40).second, 2 * f(40));
        p.median(kUnit, Track::DSP_CHANNEL0, Track::DSP_CHANNEL2, 5);
        // With a window of 5 the output starts at sample 2 (5 / 2 in whole numbers), so the first
        // two of 120 samples are missing. The count also shows that the earlier copy in this track
        // was replaced.
        QCOMPARE(samplesOf(track(Track::DSP_CHANNEL2)).size(), int(last + 1 - 2));
        QVERIFY(p.runningAverage(kUnit, Track::DSP_CHANNEL0, Track::DSP_CHANNEL2, 1, 4, Processor::OutputAtBack, 1));
        // The last bin ends at 120, one beyond the last sample 119, and must still be written from
        // samples 91 to 119.
        QList<quint32> bins { 30, 60, 90, 120 };
        p.downSample(nullptr, kUnit, &bins, Track::DSP_ANGLE_ABS, Track::DSP_CHANNEL0, Processor::DownSampleAvg,
                     Processor::AllValid, 0, 0.0, 0, true);
        QCOMPARE(samplesOf(track(Track::DSP_ANGLE_ABS)).size(), 4);
        QVERIFY(p.calcVecMagAcc(kUnit, nullptr));
        QCOMPARE(samplesOf(track(Track::DSP_VEC_MAG_ACC)).size(), int(last + 1));
        QCOMPARE(Processor::uniteSampleNumbers({ track(Track::DSP_CHANNEL0) }, 0, 1000).size(), int(last + 1));
        int count = 0;
        // The average itself is not checked here; the count shows that samples from all chunks
        // were visited.
        p.calcAverage(track(Track::DSP_CHANNEL0), 0, 1000, &count);
        QCOMPARE(count, int(last + 1));
        // cleanup() checks every track of the unit for pins.
    }

    // ---- earth reference ----

    void earthReferenceOfKnownVectors()
    {
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_X_RAW, { { 1, 9 }, { 5, 1 } });
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_Y_RAW, { { 1, 9 }, { 5, 2 } });
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_Z_RAW, { { 1, 9 }, { 5, 3 } });
        Track* q = m->AddTrackFromID(kUnit, Track::DSP_QUAT_MADGWICK, 0);
        // The scalar part comes first, so this is the identity rotation, and the results below
        // show the pure change of axes. It lies at sample 3, between the two acceleration samples:
        // sample 5 has to use this earlier quaternion.
        q->AddVectorSample(3, QList<double> { 1, 0, 0, 0 });
        q->saveAndReleaseData();
        addScalarTrack(*m, kUnit, Track::MAG_X_COMP, { { 5, 1 } });
        addScalarTrack(*m, kUnit, Track::MAG_Y_COMP, { { 5, 2 } });
        addScalarTrack(*m, kUnit, Track::MAG_Z_COMP, { { 5, 3 } });
        Track* fused = m->AddTrackFromID(kUnit, Track::MPU9250_FUS_Q_DMP, 0);
        fused->AddVectorSample(5, QList<double> { 1, 0, 0, 0 });
        fused->saveAndReleaseData();

        // Sample 1 lies before the first quaternion: no output there.
        QVERIFY(p.calcAccEarthReference(kUnit, nullptr));
        // With the identity, acceleration (x, y, z) comes out as (-x, -z, y), so (1, 2, 3) becomes
        // (-1, -3, 2).
        QCOMPARE(samplesOf(track(Track::ACC_X_EARTH_REF)), (Samples { { 5, -1 } }));
        QCOMPARE(samplesOf(track(Track::ACC_Y_EARTH_REF)), (Samples { { 5, -3 } }));
        QCOMPARE(samplesOf(track(Track::ACC_Z_EARTH_REF)), (Samples { { 5, 2 } }));

        QVERIFY(p.calcMagEarthReference(kUnit, nullptr));
        // The magnetometer axes are changed differently, to (x, z, -y): (1, 2, 3) becomes (1, 3,
        // -2).
        QCOMPARE(samplesOf(track(Track::MAG_X_EARTH_REF)), (Samples { { 5, 1 } }));
        QCOMPARE(samplesOf(track(Track::MAG_Y_EARTH_REF)), (Samples { { 5, 3 } }));
        QCOMPARE(samplesOf(track(Track::MAG_Z_EARTH_REF)), (Samples { { 5, -2 } }));
        QVERIFY(p.calcMagEarthAngle(kUnit, nullptr));
        QCOMPARE(samplesOf(track(Track::MAG_EARTH_ANGLE)), (Samples { { 5, -1 } }));
    }

    // The call reports failure but still creates its three output tracks, so callers find empty
    // tracks rather than null.
    void earthReferenceWithoutQuaternionsIsEmpty()
    {
        for (auto id : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW })
            addScalarTrack(*m, kUnit, id, { { 1, 1 } });
        QVERIFY(!p.calcAccEarthReference(kUnit, nullptr));
        for (auto id : { Track::ACC_X_EARTH_REF, Track::ACC_Y_EARTH_REF, Track::ACC_Z_EARTH_REF }) {
            QVERIFY(track(id));
            QVERIFY(samplesOf(track(id)).isEmpty());
        }
    }

    // Random unit quaternions against a rotation in double precision written here.
    void earthReferenceAgreesWithADoubleRotation()
    {
        // The fixed seed makes a failing sample come back in the next run.
        QRandomGenerator rng(52);
        const int count = 200;
        Track* q = m->AddTrackFromID(kUnit, Track::DSP_QUAT_MADGWICK, 0);
        QList<QList<double>> quats;
        QList<QList<double>> accs;
        Samples xs;
        Samples ys;
        Samples zs;
        for (int i = 0; i < count; ++i) {
            double c[4];
            double norm = 0;
            for (double& v : c) {
                v = rng.generateDouble() * 2 - 1;
                norm += v * v;
            }
            // Four random parts have no fixed length. Dividing by the norm gives a unit
            // quaternion, which the rotation formula below requires.
            norm = std::sqrt(norm);
            QList<double> quat { c[0] / norm, c[1] / norm, c[2] / norm, c[3] / norm };
            // A quaternion at each acceleration sample means that sample i is rotated by quats[i],
            // not by an older one.
            q->AddVectorSample(quint32(i), quat);
            quats.append(quat);
            const QList<double> a { rng.generateDouble() * 20 - 10, rng.generateDouble() * 20 - 10,
                                    rng.generateDouble() * 20 - 10 };
            accs.append(a);
            xs.append({ quint32(i), a[0] });
            ys.append({ quint32(i), a[1] });
            zs.append({ quint32(i), a[2] });
        }
        q->saveAndReleaseData();
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_X_RAW, xs);
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_Y_RAW, ys);
        addScalarTrack(*m, kUnit, Track::MPU9250_ACC_Z_RAW, zs);
        QVERIFY(p.calcAccEarthReference(kUnit, nullptr));
        const Samples rx = samplesOf(track(Track::ACC_X_EARTH_REF));
        const Samples ry = samplesOf(track(Track::ACC_Y_EARTH_REF));
        const Samples rz = samplesOf(track(Track::ACC_Z_EARTH_REF));
        // Has to come before the loop, which uses the same index for the results and for the
        // inputs.
        QCOMPARE(rx.size(), count);
        for (int i = 0; i < count; ++i) {
            // Q = (w; x, -z, y) applied to v = (-ax, -az, ay): v' = v + 2w(u x v) + 2 u x (u x v).
            const double w = quats[i][0];
            const double u[3] = { quats[i][1], -quats[i][3], quats[i][2] };
            const double v[3] = { -accs[i][0], -accs[i][2], accs[i][1] };
            // t is 2 (u x v), so the formula shortens to v + w t + u x t, which is what r adds up.
            const double t[3] = { 2 * (u[1] * v[2] - u[2] * v[1]), 2 * (u[2] * v[0] - u[0] * v[2]),
                                  2 * (u[0] * v[1] - u[1] * v[0]) };
            const double r[3] = { v[0] + w * t[0] + (u[1] * t[2] - u[2] * t[1]),
                                  v[1] + w * t[1] + (u[2] * t[0] - u[0] * t[2]),
                                  v[2] + w * t[2] + (u[0] * t[1] - u[1] * t[0]) };
            const double got[3] = { rx[i].second, ry[i].second, rz[i].second };
            // A rotation keeps the length, so the error is measured against the length of v. The
            // bound of 1e-5 leaves room for results calculated in single precision.
            const double scale = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int k = 0; k < 3; ++k)
                QVERIFY2(std::abs(got[k] - r[k]) <= 1e-5 * scale,
                         qPrintable(QString("sample %1 axis %2: %3 vs %4").arg(i).arg(k).arg(got[k]).arg(r[k])));
        }
    }

    void runningSpeedEstimationFiltersTheDistances()
    {
        Track* fused = m->AddTrackFromID(kUnit, Track::MPU9250_FUS_Q_DMP, 0);
        // The chunk size is part of the expected result, because the distance starts afresh at
        // each chunk: 40 samples make four chunks of 10.
        fused->setMaxNumberOfSamplesPerChunk(10);
        QList<double> distances;
        QList<quint32> numbers;
        QVector3D previous(0, 0, 1000);
        for (quint32 n = 0; n < 40; ++n) {
            // Angles of 0 to 10 degrees in changing order. Sample 1 has 37 % 11 = 4 degrees, which
            // moves the tip of the vector by 2 * 1000 * sin(2 degrees), about 69.8.
            const float angle = float((n * 37) % 11);
            const QQuaternion rot = QQuaternion::fromAxisAndAngle(1, 0, 0, angle);
            fused->AddVectorSample(n, QList<double> { rot.scalar(), rot.x(), rot.y(), rot.z() });
            const QVector3D r = rot.rotatedVector(QVector3D(0, 0, 1000));
            if (n % 10 == 0)
                previous = QVector3D(0, 0, 1000); // every chunk starts from the upright vector
            distances.append(double(r.distanceToPoint(previous)));
            numbers.append(n);
            previous = r;
        }
        fused->saveAndReleaseData();
        QVERIFY(p.calcRunningSpeedEstimation(kUnit, nullptr));
        const Samples raw = samplesOf(track(Track::RUNNING_SPEED_ESTIMATION_RAW));
        QCOMPARE(raw.size(), 40);
        for (int i = 0; i < 40; ++i)
            QVERIFY(qAbs(raw[i].second - distances[i]) < 1e-3);
        // The same chain as the filtered track: a median over 11 distances, then a moving average
        // over 11 medians, with values and numbers swapped between the calls because
        // movingAverage() takes the values first.
        const auto med = Processor::median(distances, numbers, 11);
        const auto avg = Processor::movingAverage(med.second, med.first, 11);
        // While its window fills, movingAverage() repeats a sample number. Writing into a map
        // keeps the last value for it, as the stored track does.
        QMap<quint32, double> expected;
        for (int i = 0; i < avg.first.size(); ++i)
            expected[avg.first[i]] = avg.second[i];
        const Samples speed = samplesOf(track(Track::RUNNING_SPEED_ESTIMATION));
        QCOMPARE(speed.size(), expected.size());
        for (const auto& s : speed)
            QVERIFY(qAbs(s.second - expected.value(s.first)) < 1e-3);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestTrackOperations)
#include "tst_trackoperations.moc"
