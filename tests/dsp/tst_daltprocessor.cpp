// The running kit processor over a stored measurement with kit tracks: contacts cut to the run,
// stride rate and flight time from alternating contacts, split averages, which kits a run
// handles, the run that fails without the contacts of both feet, and the measurement's
// processing lock held for the whole run.
#include "DSP/DaltProcessor.h"

#include "Controller/ProcessorController.h"
#include "DSP/MeasurementProcessingLock.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/MirvoKit.h"
#include "Datalayer/Measurement.h"
#include "ProcessingFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest>

using ProcessingFixture::addScalarTrack;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;

// The comma inside QPair would split the macro's argument, so the type is declared through its
// alias. It stands outside the namespace below because the macro specialises a Qt template, and
// addColumn and QFETCH need it to carry Samples in a QVariant.
Q_DECLARE_METATYPE(Samples)

namespace {

// The unit serials reach the kit as bare hex text, so this one is "1e1" in the attributes and in
// the failure reason that runWithoutContactsFails() checks.
constexpr quint64 kLeft = 0x1e1;
constexpr quint64 kRight = 0x1e2;
constexpr quint64 kKitId = 0x7001;
// Zero point of the run times. With the 1000 Hz set in init(), a millisecond offset from here
// equals a sample number.
const QDateTime kStart = QDateTime(QDate(2026, 5, 6), QTime(7, 0, 0));

} // namespace

// Each test function and data row works on its own measurement with one running kit, made in
// init() and finished in cleanup(). The calculation steps are tested singly on tracks written
// straight to the kit, the whole run on contacts written to the two units.
class TestDaltProcessor : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;
    // Replaced in init() for each row and also held in the measurement's kit list, so a test that
    // deletes it has to take it out of that list first.
    DaltKit* kit = nullptr;

    // The tests read a null result as "this track was not written".
    Track* kitTrack(Track::TrackIDs id) { return m->getDeviceTrack(kKitId, id); }

    // A kit with its two units as a running kit of the measurement.
    DaltKit* addKit(quint64 id, quint64 left, quint64 right)
    {
        auto* k = new DaltKit(id);
        // Base 16 without a prefix: 0x1e1 becomes "1e1".
        k->setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(left, 16));
        k->setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(right, 16));
        m->addKit(k);
        return k;
    }
    // Both times are offsets from the measurement start and may be negative, which puts the bound
    // before the first sample.
    void setRun(qint64 startMs, qint64 stopMs)
    {
        m->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_START_TIME), kStart.addMSecs(startMs));
        m->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_STOP_TIME), kStart.addMSecs(stopMs));
    }

    // One run over the measurement: processingStarted, then AllProcessingsDone with the processor.
    void runOnce()
    {
        // The signals are counted straight after startProcessing() with no event loop in between,
        // so they must be emitted before it returns. A failed compare leaves only this helper; the
        // calling test goes on.
        DaltProcessor p;
        p.setInputMeasurement(m.get());
        QSignalSpy started(&p, &Processor::processingStarted);
        QSignalSpy finished(&p, &Processor::AllProcessingsDone);
        p.startProcessing();
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<Processor*>(), &p);
    }

private slots:
    void initTestCase()
    {
        // Lets the spy in runOnce() record the processor argument of AllProcessingsDone, which is
        // then read back with value<Processor*>().
        qRegisterMetaType<Processor*>();
        trackThread.start();
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        // Static, so the number keeps rising over all rows and no two of them share a measurement
        // ID. The first one used is 0xd01.
        static quint64 id = 0xd00;
        m = ProcessingFixture::freshMeasurement(++id);
        // One sample per millisecond: contact times in ms and sample numbers can be added and
        // subtracted directly in the expected values.
        m->setSamplingRate(1000);
        m->setStartTime(kStart);
        kit = addKit(kKitId, kLeft, kRight);
    }
    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    void strideRateAndFlightTime_data();
    void strideRateAndFlightTime();
    void trimTrackToTheRun_data();
    void trimTrackToTheRun();
    void splitAverages();
    void tooFewSplitsWriteNoAverages_data();
    void tooFewSplitsWriteNoAverages();
    void runProcessesRunningKitsOnce();
    void runWithoutContactsFails_data();
    void runWithoutContactsFails();
    void runWithoutKitsOnlySignals();
    void runHoldsTheProcessingLock();
};

// A contact's sample number marks its end and its value is its duration, so it began at number
// minus value. The rate is 1000 divided by the distance of two beginnings; the flight time runs
// from the end of one contact to the beginning of the next. Both are stored at the later contact's
// number.
void TestDaltProcessor::strideRateAndFlightTime_data()
{
    QTest::addColumn<Samples>("left");
    QTest::addColumn<Samples>("right");
    QTest::addColumn<Samples>("rate");
    QTest::addColumn<Samples>("flight");
    // Left 1000 began at 800 and right 1500 at 1300: 1000 / 500 gives the rate 2.0, and 1300 -
    // 1000 gives 300 ms of flight.
    QTest::newRow("alternating") << Samples { { 1000, 200 }, { 2000, 200 } } << Samples { { 1500, 200 }, { 2500, 200 } }
                                 << Samples { { 1500, 2.0 }, { 2000, 2.0 }, { 2500, 2.0 } }
                                 << Samples { { 1500, 300 }, { 2000, 300 }, { 2500, 300 } };
    // The second left contact pairs with nothing; the right one pairs with it.
    QTest::newRow("two lefts in a row") << Samples { { 1000, 200 }, { 1400, 200 } } << Samples { { 2000, 200 } }
                                        << Samples { { 2000, 1000.0 / 600 } } << Samples { { 2000, 400 } };
    // Both feet at one sample number: a right contact after the previous entry.
    QTest::newRow("coincident") << Samples { { 1000, 200 }, { 2000, 200 } } << Samples { { 2000, 300 } }
                                << Samples { { 2000, 1000.0 / 900 } } << Samples { { 2000, 700 } };
    // Two contacts that began together: no rate, the flight time still.
    QTest::newRow("starts coincide") << Samples { { 1000, 200 } } << Samples { { 1100, 300 } } << Samples {}
                                     << Samples { { 1100, -200 } };
}

void TestDaltProcessor::strideRateAndFlightTime()
{
    QFETCH(Samples, left);
    QFETCH(Samples, right);
    QFETCH(Samples, rate);
    QFETCH(Samples, flight);
    addScalarTrack(*m, kKitId, Track::DSP_GROUND_CONTACT_TIME_LEFT, left);
    addScalarTrack(*m, kKitId, Track::DSP_GROUND_CONTACT_TIME_RIGHT, right);
    DaltProcessor p;
    p.setInputMeasurement(m.get());
    p.calcStrideRateFlightRatio(kit);
    QCOMPARE(samplesOf(kitTrack(Track::DSP_STRIDE_RATE)), rate);
    QCOMPARE(samplesOf(kitTrack(Track::DSP_FLIGHT_TIME)), flight);
    // The filtered rate is checked only for being finite, since a division by a zero distance
    // would show up here as Inf or NaN. Without rates, as in the last row, the loop has nothing to
    // check.
    for (const auto& s : samplesOf(kitTrack(Track::DSP_STRIDE_RATE_FILTERED)))
        QVERIFY(std::isfinite(s.second));
    QVERIFY(kitTrack(Track::DSP_FLIGHT_TIME_FILTERED));
}

void TestDaltProcessor::trimTrackToTheRun_data()
{
    QTest::addColumn<bool>("runSet");
    QTest::addColumn<qint64>("startMs");
    QTest::addColumn<qint64>("stopMs");
    QTest::addColumn<QList<quint32>>("kept");
    const QList<quint32> all { 0, 999, 1000, 2000, 2001, 3000 };
    QTest::newRow("run from the measurement start keeps sample 0") << true << qint64(0) << qint64(2000)
                                                                   << QList<quint32> { 0, 999, 1000, 2000 };
    QTest::newRow("both bounds stay") << true << qint64(1000) << qint64(2000) << QList<quint32> { 1000, 2000 };
    // Only the start moves to 0. The stop stays at 2001 from the measurement start and is not
    // shifted along with it.
    QTest::newRow("start before the measurement counts as 0") << true << qint64(-5000) << qint64(2001)
                                                              << QList<quint32> { 0, 999, 1000, 2000, 2001 };
    // A stop clamped to 0 as well would keep sample 0, so the empty list shows that a negative
    // stop removes that one too.
    QTest::newRow("stop before the measurement removes all") << true << qint64(-5000) << qint64(-1000)
                                                             << QList<quint32> {};
    QTest::newRow("everything inside") << true << qint64(0) << qint64(10000) << all;
    QTest::newRow("no run window") << false << qint64(0) << qint64(0) << all;
}

void TestDaltProcessor::trimTrackToTheRun()
{
    QFETCH(bool, runSet);
    QFETCH(qint64, startMs);
    QFETCH(qint64, stopMs);
    QFETCH(QList<quint32>, kept);
    // The else branch stores text that is no date and sets no stop, so there is no valid window
    // and the track has to stay whole.
    if (runSet)
        setRun(startMs, stopMs);
    else
        m->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_START_TIME), "not a time");
    Samples samples;
    // The numbers lie on and right beside the bounds used in the rows, so a bound that is off by
    // one changes the kept list.
    for (quint32 n : { 0, 999, 1000, 2000, 2001, 3000 })
        samples.append({ n, double(n) });
    // Small chunks, so that both ends cut into different chunks.
    addScalarTrack(*m, kKitId, Track::DSP_GROUND_CONTACT_TIME_LEFT, samples, 2);
    DaltProcessor p;
    p.setInputMeasurement(m.get());
    p.trimTrack(kKitId, Track::DSP_GROUND_CONTACT_TIME_LEFT);
    p.trimTrack(kKitId, Track::DSP_GROUND_CONTACT_TIME_RIGHT); // none: nothing happens

    Track* track = kitTrack(Track::DSP_GROUND_CONTACT_TIME_LEFT);
    QList<quint32> numbers;
    for (const auto& s : samplesOf(track))
        numbers.append(s.first);
    QCOMPARE(numbers, kept);
}

// The tags at 100 and 400 enclose a single split. The left contact at 900 and the rate at 500 lie
// behind it with values far from the others, so including either would shift a mean visibly.
void TestDaltProcessor::splitAverages()
{
    addScalarTrack(*m, kKitId, Track::DSP_GROUND_CONTACT_TIME_LEFT, { { 100, 200 }, { 300, 220 }, { 900, 999 } });
    addScalarTrack(*m, kKitId, Track::DSP_GROUND_CONTACT_TIME_RIGHT, { { 200, 240 }, { 400, 260 } });
    addScalarTrack(*m, kKitId, Track::DSP_STRIDE_RATE_FILTERED, { { 200, 1.5 }, { 300, 2.5 }, { 500, 7.0 } });
    Track* tags = m->AddTrackFromID(kKitId, Track::USER_TAG_ONE, 0);
    tags->AddVariantMapSample(100, { { "text", "1" } });
    tags->AddVariantMapSample(400, { { "text", "2" } });
    tags->saveAndReleaseData();

    DaltProcessor p;
    p.setInputMeasurement(m.get());
    p.calcSplitBasedAverages(kit);
    Track* averages = kitTrack(Track::DSP_SPLIT_BASED_AVERAGES);
    QVERIFY(averages);
    const auto rows = averages->getVectorSamplePairs(0, 0xFFFFFFFFu);
    // Gives back the same range that getVectorSamplePairs() took; the rows are already held in a
    // local.
    averages->releaseData(0, 0xFFFFFFFFu);
    QCOMPARE(rows.first, (QList<unsigned int> { 0, 100 }));
    // Bounds included: left 200, 220; right 240, 260; rate 1.5, 2.5.
    const QList<double> expected { 230.0, 210.0, 250.0, 2.0, 2.0 };
    // 230 is the mean of all four contacts, (200 + 220 + 240 + 260) / 4, followed by 210 for the
    // left and 250 for the right foot. The rates 1.5 and 2.5 average to 2.0. The rows at 0 and at
    // 100 carry the same values.
    QCOMPARE(rows.second.at(0), expected);
    QCOMPARE(rows.second.at(1), expected);
}

void TestDaltProcessor::tooFewSplitsWriteNoAverages_data()
{
    QTest::addColumn<int>("tags");
    QTest::newRow("one") << 1;
    QTest::newRow("none") << 0;
}

void TestDaltProcessor::tooFewSplitsWriteNoAverages()
{
    QFETCH(int, tags);
    // With no tags the track itself is missing, which is a different case from a track with a
    // single tag. Neither encloses a split.
    if (tags > 0) {
        Track* track = m->AddTrackFromID(kKitId, Track::USER_TAG_ONE, 0);
        track->AddVariantMapSample(100, { { "text", "1" } });
        track->saveAndReleaseData();
    }
    // Debug output of this category is switched on before the call, because the early return is
    // recognised by its message.
    VelkorTest::LogCapture log("vk.Dsp.debug=true");
    DaltProcessor p;
    p.setInputMeasurement(m.get());
    p.calcSplitBasedAverages(kit);
    QVERIFY(log.contains("too less splits for calcSplitBasedAverages. returning..."));
    QVERIFY(!kitTrack(Track::DSP_SPLIT_BASED_AVERAGES));
}

void TestDaltProcessor::runProcessesRunningKitsOnce()
{
    // Left unit: contacts and a still recording for the orientation; right unit: contacts only.
    addScalarTrack(*m, kLeft, Track::DSP_GROUND_CONTACT_TIME, { { 0, 200 }, { 1, 200 } });
    // The units store contacts by index: the same sample number in both tracks links a duration to
    // its time. The run turns that into kit samples at the time itself, so index 0 with 200 and
    // 1000 becomes { 1000, 200 }.
    addScalarTrack(*m, kLeft, Track::DSP_GROUND_CONTACT_TIME_TIME, { { 0, 1000 }, { 1, 2000 } });
    addScalarTrack(*m, kRight, Track::DSP_GROUND_CONTACT_TIME, { { 0, 200 }, { 1, 200 } });
    addScalarTrack(*m, kRight, Track::DSP_GROUND_CONTACT_TIME_TIME, { { 0, 1500 }, { 1, 2500 } });
    // No rotation and no acceleration on X and Y; with the constant 1.0 on Z below this is a unit
    // lying still.
    for (Track::TrackIDs id : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_GYR_X_RAW,
                                Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW })
        ProcessingFixture::addScalarRange(*m, kLeft, id, 0, 20, [](quint32) { return 0.0; });
    ProcessingFixture::addScalarRange(*m, kLeft, Track::MPU9250_ACC_Z_RAW, 0, 20, [](quint32) { return 1.0; });
    // The left contact at 2000 falls exactly on the stop and stays, while the right one at 2500 is
    // cut.
    setRun(0, 2000);
    // A second running kit already processed at the current version, and a kit of another class.
    DaltKit* done = addKit(0x7002, kLeft, kRight);
    // It has the same two units as the first kit, so handling it again would produce tracks under
    // its own ID, which the end of the test would notice.
    done->setIsProcessed(quint16(ProcessorController::KDaltProcessor));
    auto* other = new MirvoKit(0x7003);
    m->addKit(other);

    runOnce();

    // Cut to the run (the contact at 2500 lies after it).
    QCOMPARE(samplesOf(kitTrack(Track::DSP_GROUND_CONTACT_TIME_LEFT)), (Samples { { 1000, 200 }, { 2000, 200 } }));
    QCOMPARE(samplesOf(kitTrack(Track::DSP_GROUND_CONTACT_TIME_RIGHT)), (Samples { { 1500, 200 } }));
    // The contacts began at 800, 1300 and 1800, each 500 ms apart. A third rate at 2500 would mean
    // that the rates were calculated before the tracks were cut to the run.
    QCOMPARE(samplesOf(kitTrack(Track::DSP_STRIDE_RATE)), (Samples { { 1500, 2.0 }, { 2000, 2.0 } }));
    QVERIFY(!kitTrack(Track::DSP_GROUND_CONTACT_TIME_LEFT_V2));
    // The orientation is stored under the unit, not under the kit, and only the left unit has the
    // motion tracks for it.
    QVERIFY(m->getDeviceTrack(kLeft, Track::DSP_QUAT_MAHONY));
    QVERIFY(m->getDeviceTrack(kLeft, Track::DSP_QUAT_MAHONY)->getNumberOfSamples() > 0);
    // Tied to the processor's current version: raising that version means changing this number
    // too.
    QCOMPARE(kit->getProcessedVersion(quint16(ProcessorController::KDaltProcessor)), 1.024);
    QVERIFY(!kit->isProcessingNeeded(quint16(ProcessorController::KDaltProcessor)));
    // The processed kit and the other kit got no tracks of their own.
    QVERIFY(!m->getTrackListConst(0x7002) || !m->getDeviceTrack(0x7002, Track::DSP_GROUND_CONTACT_TIME_LEFT));
    QVERIFY(!m->getTrackListConst(0x7003) || !m->getDeviceTrack(0x7003, Track::DSP_GROUND_CONTACT_TIME_LEFT));
}

void TestDaltProcessor::runWithoutContactsFails_data()
{
    QTest::addColumn<bool>("leftContacts");
    QTest::addColumn<bool>("rightContacts");
    QTest::addColumn<qint64>("runStopMs");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("no contacts") << false << false << qint64(9000)
                                 << QStringList { "left foot (1e1)", "right foot (1e2)" };
    QTest::newRow("right foot without") << true << false << qint64(9000) << QStringList { "right foot (1e2)" };
    // The units' contacts all lie after the run.
    QTest::newRow("contacts after the run") << true << true << qint64(800)
                                            << QStringList { "left foot (1e1)", "right foot (1e2)" };
}

// A kit whose feet did not both deliver contacts within the run fails the run with a reason that
// names them: no stride rate, no averages (they would be zeros), and it still needs processing.
void TestDaltProcessor::runWithoutContactsFails()
{
    QFETCH(bool, leftContacts);
    QFETCH(bool, rightContacts);
    QFETCH(qint64, runStopMs);
    QFETCH(QStringList, named);
    // The two feet's contacts end at 1000 and 2000 on the left and at 1500 and 2500 on the right.
    // All of them lie within a run up to 9000, and none within one up to 800.
    const struct
    {
        quint64 unit;
        bool contacts;
        double at;
    } feet[] = { { kLeft, leftContacts, 1000 }, { kRight, rightContacts, 1500 } };
    for (const auto& foot : feet) {
        if (!foot.contacts)
            continue;
        addScalarTrack(*m, foot.unit, Track::DSP_GROUND_CONTACT_TIME, { { 0, 200 }, { 1, 200 } });
        addScalarTrack(*m, foot.unit, Track::DSP_GROUND_CONTACT_TIME_TIME, { { 0, foot.at }, { 1, foot.at + 1000 } });
    }
    // The kit name opens the failure reason compared below.
    kit->setKitAttribute(DaltKit::ATTR_KIT_NAME, QStringLiteral("Ida"));
    setRun(0, runStopMs);
    Track* tags = m->AddTrackFromID(kKitId, Track::USER_TAG_ONE, 0);
    // Three tags enclose two splits, so missing averages come from the failed run and not from the
    // early return for too few splits.
    for (quint32 at : { 100u, 400u, 700u })
        tags->AddVariantMapSample(at, { { "text", QString::number(at) } });
    tags->saveAndReleaseData();

    VelkorTest::LogCapture log;
    DaltProcessor p;
    p.setInputMeasurement(m.get());
    QSignalSpy failed(&p, &Processor::ProcessingFailed);
    QSignalSpy finished(&p, &Processor::AllProcessingsDone);
    p.startProcessing();
    // A failed run emits ProcessingFailed and still ends with exactly one AllProcessingsDone, so
    // whoever waits for the end is not left waiting.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 1);
    const QString reason = p.failureReason();
    QVERIFY2(reason.startsWith("Ida: no ground contact times of the run from the "), qPrintable(reason));
    // The comparison works both ways: a foot without contacts has to be in the reason, and a foot
    // that delivered them must not be.
    for (const QString& foot : { QStringLiteral("left foot (1e1)"), QStringLiteral("right foot (1e2)") })
        QVERIFY2(reason.contains(foot) == named.contains(foot), qPrintable(reason));
    QVERIFY(!kitTrack(Track::DSP_STRIDE_RATE));
    QVERIFY(!kitTrack(Track::DSP_SPLIT_BASED_AVERAGES));
    QVERIFY(kit->isProcessingNeeded(quint16(ProcessorController::KDaltProcessor)));
    QVERIFY(!log.contains("FATAL"));
}

void TestDaltProcessor::runWithoutKitsOnlySignals()
{
    // Taken out of the list before the delete, so the measurement holds no dangling pointer when
    // cleanup() finishes it.
    m->getKitList()->clear();
    delete kit;
    kit = nullptr;
    runOnce();
    // With no kit to handle, the run must not create a track list either.
    QVERIFY(m->getTrackLists().isEmpty());
}

void TestDaltProcessor::runHoldsTheProcessingLock()
{
    // Contacts of one foot are enough here: the test only needs a kit track whose appearance shows
    // that the run has begun its work.
    addScalarTrack(*m, kLeft, Track::DSP_GROUND_CONTACT_TIME, { { 0, 200 } });
    addScalarTrack(*m, kLeft, Track::DSP_GROUND_CONTACT_TIME_TIME, { { 0, 1000 } });
    DaltProcessor p;
    p.setInputMeasurement(m.get());
    // Written by the worker thread and read by the test thread, hence atomic with release and
    // acquire.
    QAtomicInt done(0);
    // Declared outside the block, so the run can be waited for after the other lock has been
    // released at the block's end.
    QFuture<void> run;
    {
        // Another run on the measurement: this one waits for it before touching a track.
        MeasurementProcessingLock other(m->getMeasurementID());
        run = QtConcurrent::run([&]() {
            p.startProcessing();
            done.storeRelease(1);
        });
        // Gives the worker time to start and reach the lock. A run that did not wait could finish
        // within it and set done, or leave the kit track behind.
        QTest::qWait(200);
        QCOMPARE(done.loadAcquire(), 0);
        QVERIFY(!kitTrack(Track::DSP_GROUND_CONTACT_TIME_LEFT));
    }
    // The other lock is gone by now, so the run can go through; after this wait, done and the kit
    // track are final.
    run.waitForFinished();
    QCOMPARE(done.loadAcquire(), 1);
    QVERIFY(kitTrack(Track::DSP_GROUND_CONTACT_TIME_LEFT));
    // Free again once the run has ended.
    MeasurementProcessingLock after(m->getMeasurementID(), MeasurementProcessingLock::TryOnly);
    QVERIFY(after.isLocked());
}

VELKOR_TEST_GUILESS_MAIN(TestDaltProcessor)
#include "tst_daltprocessor.moc"
