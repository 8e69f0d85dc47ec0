// Test 11 with a shortened synthetic week: what storage holds afterwards (the signal's values at
// known sample numbers, the heart rate at every 128th sample, the kit marked uploaded, seven days
// between start and stop), a first kit without a backpack unit, the precondition and a failed
// save.

#include "KitCaseRig.h"

#include "Datalayer/Tracks/Track.h"
#include "Test/TestBigDataProcessing.h"

#include <cmath>

using namespace KitCaseTest;

namespace {

// Not a multiple of the heart-rate spacing, and more than one batch of samples.
constexpr quint32 kShortWeek = 64 * 128 + 37;
const QString kBigDataLabel = QStringLiteral("KEVRO Testcase BigData");

// The tolerance is absolute, so it suits only expected values that the signal meets exactly, such
// as 0, 16 and 80. A rounded expectation needs a wider one of its own.
bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-9;
}

} // namespace

// Each test builds its own KitRunner, while the track thread, the kit class registration and the
// shortened week are set once and shared by all rows.
class TestBigDataProcessingCase : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

    // The stored kit state of the measurement's copy of that kit; -1 when it cannot be read.
    static int storedKitState(quint64 measurementId, quint64 kitId)
    {
        // Loads the measurement anew by its id, so the state comes from disk and not from the
        // object the runner still holds. The kits are a second load, needed before getKit can find
        // one.
        Measurement stored(nullptr, measurementId);
        if (!stored.loadSelfFromDisk() || !stored.loadKitsForMeasurement())
            return -1;
        Kit* kit = stored.getKit(kitId);
        return kit ? kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
        // A static setting: every run in this class writes 8229 samples per channel, which the
        // expectations below derive from the same constant.
        TestBigDataProcessing::setSamplesPerChannel(kShortWeek);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    // Emptying the session before each row is what lets the tests count exactly, such as two
    // measurements of the label or one log.
    void init() { SetupTest::freshSession(VelkorHelper::KEVRO, 600000); }

    void syntheticWeekStored_data()
    {
        QTest::addColumn<QString>("backpack");
        QTest::newRow("hip and backpack") << "b1";
        QTest::newRow("no backpack unit") << "";
    }
    void syntheticWeekStored()
    {
        QFETCH(QString, backpack);
        KitRunner k;
        // The unit names are hexadecimal serials: "a1" and "b1" come back below as 0xa1 and 0xb1.
        const quint64 kitId = k.kit("Anna", "a1", backpack);

        // Two runs: two measurements of the same label.
        QCOMPARE(runTest(&k.runner, TestCase::TcBigDataKevro, 60000), int(TestCase::RESULT_PASS));
        QCOMPARE(runTest(&k.runner, TestCase::TcBigDataKevro, 60000), int(TestCase::RESULT_PASS));
        QCOMPARE(k.runner.getTestsSucceeded(),
                 QStringList({ "TestBigDataProcessing_11; ", "TestBigDataProcessing_11; " }));
        const QList<Measurement*> made = measurementsLabelled(k.rig.measurements, kBigDataLabel);
        // QCOMPARE leaves the test on a mismatch, so at(0) and at(1) below cannot run past the end
        // of the list.
        QCOMPARE(made.size(), 2);
        QVERIFY(made.at(0)->getMeasurementID() != made.at(1)->getMeasurementID());

        const quint64 id = made.at(1)->getMeasurementID();
        Measurement stored(nullptr, id);
        QVERIFY(stored.loadSelfFromDisk());
        QCOMPARE(stored.getLabel(), kBigDataLabel);
        QCOMPARE(stored.getMeasurementType(), int(VelkorHelper::KEVRO));
        // Seven days are 7 * 86400 = 604800 seconds. The span stays a full week although far fewer
        // samples are written.
        QCOMPARE(stored.getStartTime().secsTo(stored.getStopTime()), qint64(604800));
        QCOMPARE(storedKitState(id, kitId), int(KevroKit::STATE_UPLOADED));

        QList<quint64> lists;
        for (const auto& entry : made.at(1)->getTrackLists())
            lists << entry.first;
        // Sorted so that the comparison does not depend on the order in which the measurement
        // holds its track lists.
        std::sort(lists.begin(), lists.end());
        QCOMPARE(lists, backpack.isEmpty() ? QList<quint64>({ 0xa1 }) : QList<quint64>({ 0xa1, 0xb1 }));

        const UploadTest::Stored hip = storedTracksOf(id, 0xa1);
        // 272 to 274 are 0x110 to 0x112, the three raw acceleration axes; 1552 is the heart rate,
        // which only the hip unit's list carries.
        QCOMPARE(hip.keys(), QList<quint16>({ 272, 273, 274, 1552 }));
        QList<quint32> heartNumbers;
        // Gives 0, 128, ... 8192, which is 65 numbers: 64 full blocks and one for the last block
        // of only 37 samples.
        for (quint32 n = 0; n < kShortWeek; n += 128)
            heartNumbers << n;
        QCOMPARE(hip.value(1552).first, heartNumbers);
        // A sample stored without a value reads as 0.0 here and so fails the check.
        for (const QList<double>& value : hip.value(1552).second)
            QVERIFY2(near(value.value(0), 80.0), qPrintable(QString::number(value.value(0))));

        QList<UploadTest::Stored> units { hip };
        if (!backpack.isEmpty()) {
            units << storedTracksOf(id, 0xb1);
            QCOMPARE(units.last().keys(), QList<quint16>({ 272, 273, 274 }));
        }
        for (const UploadTest::Stored& unit : units) {
            for (quint16 axis : { 272, 273, 274 }) {
                const auto& samples = unit.value(axis);
                // The count together with the first number 0 and the last 8228 shows that no
                // sample was lost between batches.
                QCOMPARE(quint32(samples.first.size()), kShortWeek);
                QCOMPARE(samples.first.first(), 0u);
                QCOMPARE(samples.first.last(), kShortWeek - 1);
                QVERIFY(near(samples.second.at(0).value(0), 0.0));
                // The expected value is rounded to four decimals, hence the tolerance of 1e-3
                // instead of near().
                QVERIFY(std::fabs(samples.second.at(1).value(0) - 7.5425) < 1e-3);
                // The late check below uses index 8229 - 37 + 16 = 8208. As 8192 is a multiple of
                // 32, it must read 16.0 just like index 16.
                QVERIFY(near(samples.second.at(16).value(0), 16.0));
                QVERIFY(near(samples.second.at(32).value(0), 0.0));
                // The same phase far into the week.
                QVERIFY(near(samples.second.at(int(kShortWeek) - 37 + 16).value(0), 16.0));
            }
        }

        const QStringList logs = logsOf("TestBigDataProcessing");
        // Picks the first log that reached the execution part. With none, value(0) gives an empty
        // text and the checks below fail instead of reading past the list.
        const QString runLog = logs.filter("=====Execution starts").value(0);
        QVERIFY(runLog.contains(" Adding " + QString::number(kShortWeek) + " samples to measurement\r\n"));
        QVERIFY(runLog.contains("Done adding samples to measurement.\r\n=================\r\n"));
        QVERIFY(runLog.contains("Overall result: Succeeded  result code: 1\r\n"));
    }

    void preconditionNotMet_data()
    {
        QTest::addColumn<QString>("hip");
        // A null text stands for no kit at all, an empty one for a kit without a hip unit;
        // isNull() below tells them apart, which isEmpty() could not.
        QTest::newRow("no kit") << QString();
        QTest::newRow("no hip unit") << "";
    }
    void preconditionNotMet()
    {
        QFETCH(QString, hip);
        KitRunner k;
        if (!hip.isNull())
            k.kit("Bert", hip, "b2");
        // The spy has to exist before the run, since it records only signals sent after its
        // creation.
        QSignalSpy notRun(&k.runner, &TestController::testCaseNotRun);
        QCOMPARE(runTest(&k.runner, TestCase::TcBigDataKevro, 10000), int(TestCase::RESULT_INDETERMINATE));
        // An unmet precondition is listed among the failed tests although its result is
        // indeterminate; that entry also ends the wait in runTest.
        QCOMPARE(k.runner.getTestsFailed(), QStringList({ "TestBigDataProcessing_11; " }));
        QVERIFY(measurementsLabelled(k.rig.measurements, kBigDataLabel).isEmpty());
        // The screens get the reason with the verdict, as the log has it; the run wrote one log.
        const QString reason = "needs a KEVRO kit with a hip sensor assigned as the first kit";
        QCOMPARE(notRun.size(), 1);
        QCOMPARE(notRun.at(0).at(1).toString(), reason);
        const QStringList logs = logsOf("TestBigDataProcessing");
        QCOMPARE(logs.size(), 1);
        QVERIFY(logs.at(0).contains("=====Check preconditions=======\r\nFail: Precondition(s) not met:  " + reason
                                    + "\r\n=====end preconditions=======\r\n"));
    }

    // Storage that refuses the measurement's file: the test fails instead of passing.
    void failedSaveFails()
    {
        KitRunner k;
        k.kit("Carla", "a1", "b1");
        QFile blocker(Helper::getInstance()->getBasePath() + "Data");
        // The folder has to go first, because a file cannot be opened where a folder of that name
        // stands. The empty file left there then keeps the data folder from being created.
        QVERIFY(QDir(blocker.fileName()).removeRecursively());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(runTest(&k.runner, TestCase::TcBigDataKevro, 10000), int(TestCase::RESULT_FAIL));
        const QString runLog = logsOf("TestBigDataProcessing").filter("=====Execution starts").value(0);
        QVERIFY(runLog.contains(" Saving the measurement failed.\r\n"));
        QVERIFY(runLog.contains("Overall result: Failed  result code: -1\r\n"));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestBigDataProcessingCase)
#include "tst_bigdataprocessing.moc"
