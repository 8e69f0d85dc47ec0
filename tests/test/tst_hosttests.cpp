// The host tests: loading times (7) and processing (9), run by the runner as the application
// runs them, with a small sample count for test 7; test 9 also with a kit that fails to process.

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/TestController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "DefaultSettings.h"
#include "Helper.h"
#include "Test/TestLoadingTimes.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>
#include <memory>

namespace {

struct HostRig
{
    MeasurementController measurements;
    ProcessorController processors { &measurements };
    TestController runner { nullptr, &measurements, nullptr, nullptr, nullptr, &processors, nullptr };
    QList<int> results;

    HostRig()
    {
        QObject::connect(&runner, &TestController::testCaseSignal, [this](int, int result) {
            if (result != TestCase::RESULT_RUNNING)
                results.append(result);
        });
    }
    // Runs one test to its end; its log text.
    QString run(TestCase::TestType test)
    {
        runner.scheduleNewTestCase(test);
        TestCase* scheduled = runner.getScheduledTests().value(0);
        QString path;
        QObject::connect(scheduled, &TestCase::testEnded, [&path, scheduled] { path = scheduled->getLogFilePath(); });
        runner.startTesting();
        if (!QTest::qWaitFor([this] { return !results.isEmpty(); }, 30000))
            return QString();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
};

} // namespace

class TestHostTests : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        TestLoadingTimes::setSampleCount(2000);
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase()
    {
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(trackThread.stop());
    }
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        DefaultSettings::setupDefaultSettings();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
    }

    void loadingTimes_data();
    void loadingTimes();
    void loadingTimesEndedByItsRunner();
    void processing_data();
    void processing();
    void processingWithoutMeasurement();
};

void TestHostTests::loadingTimes_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("messageFails");
    QTest::newRow("data folder") << true << false;
    QTest::newRow("a runner message fails meanwhile") << true << true;
    QTest::newRow("data folder unusable") << false << false;
}

void TestHostTests::loadingTimes()
{
    QFETCH(bool, writable);
    QFETCH(bool, messageFails);
    const QString data = VelkorHelper::getDataPath();
    if (writable) {
        QVERIFY(QDir().mkpath(data));
    } else {
        // A file where the folder should be: the test file cannot be opened.
        QFile blocker(QDir::cleanPath(data));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    HostRig rig;
    // The runner counts a failed message while the test runs (its start report comes first).
    if (messageFails) {
        connect(&rig.runner, &TestController::testCaseSignal, &rig.runner, [&rig](int, int result) {
            if (result == TestCase::RESULT_RUNNING)
                rig.runner.messageFailed(0);
        });
    }
    const QString log = rig.run(TestCase::TcLoadingTimes);
    QCOMPARE(rig.results.size(), 1);
    // The test file goes with the run, whatever its verdict.
    QVERIFY(!QFile::exists(TestLoadingTimes::testFilePath()));
    if (writable) {
        QVERIFY(log.contains(" lines read: 2000\r\n"));
        QCOMPARE(log.count("stream status: 0\r\n"), 3);
        QVERIFY(!log.contains("could not remove"));
    }
    if (writable && !messageFails) {
        QCOMPARE(rig.results.first(), int(TestCase::RESULT_PASS));
        QVERIFY(log.contains("Overall result: Succeeded  result code: 1"));
    } else {
        QCOMPARE(rig.results.first(), int(TestCase::RESULT_FAIL));
        QVERIFY(log.contains("Overall result: Failed  result code: -1"));
    }
    if (!writable) {
        QVERIFY(log.contains(" could not open io test file " + TestLoadingTimes::testFilePath() + "\r\n"));
        QVERIFY(log.contains(" write: 0,\t0,\t0\r\n read: 0,\t0,\t0\r\n"));
    }
}

void TestHostTests::loadingTimesEndedByItsRunner()
{
    QVERIFY(QDir().mkpath(VelkorHelper::getDataPath()));
    TestLoadingTimes::setSampleCount(TestLoadingTimes::DefaultSampleCount);
    auto rig = std::make_unique<HostRig>();
    rig->runner.scheduleNewTestCase(TestCase::TcLoadingTimes);
    rig->runner.startTesting();
    // The runner has started it; the program ends while the measurement runs: the test stops it,
    // and its file does not stay behind.
    QCOMPARE(rig->runner.getCurrentTest() != nullptr, true);
    rig.reset();
    TestLoadingTimes::setSampleCount(2000);
    QVERIFY(!QFile::exists(TestLoadingTimes::testFilePath()));
}

void TestHostTests::processing_data()
{
    QTest::addColumn<bool>("kitLacksInputs");
    QTest::newRow("every processing succeeds") << false;
    QTest::newRow("a kit whose hip unit recorded nothing") << true;
}

void TestHostTests::processing()
{
    QFETCH(bool, kitLacksInputs);
    HostRig rig;
    for (int i = 0; i < 3; ++i) {
        Measurement* m = rig.measurements.generateMeasurementOnHost();
        m->setMeasurementType(VelkorHelper::KEVRO);
        rig.measurements.addMeasurementOnHostToList(m);
    }
    QCOMPARE(rig.measurements.getMeasurementsOnHost().size(), 3);
    if (kitLacksInputs) {
        KevroKit kit(0x3c);
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Mara"));
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QStringLiteral("5a1"));
        kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_UPLOADED));
        QVERIFY(rig.measurements.getMeasurementsOnHost().at(1)->copyKitToMeasurement(&kit));
    }
    VelkorTest::LogCapture capture;
    const QString log = rig.run(TestCase::TcManyProcessings);
    const int failed = kitLacksInputs ? 10 : 0;
    QCOMPARE(rig.results, QList<int> { failed ? TestCase::RESULT_FAIL : TestCase::RESULT_PASS });
    const QString block = "\r\n==============================Signal Processings Started: %1Signal Processings Suceeded: "
                          "%2Signal Processings Failed: %3";
    // One block per completion; none of them ends the test before every request is made.
    QCOMPARE(log.count("==============================Signal Processings Started: "), 30);
    QVERIFY(log.contains(block.arg(30).arg(30 - failed).arg(failed) + "\r\n====Test ended :"));
    QCOMPARE(capture.joined().count("Measurement processed: "), 30 - failed);
    // Each failed processing names its kit and why it failed.
    QCOMPARE(log.count("Processing failed: Kit Mara: its hip unit 5a1 recorded no "), failed);
}

void TestHostTests::processingWithoutMeasurement()
{
    HostRig rig;
    const QString log = rig.run(TestCase::TcManyProcessings);
    QCOMPARE(rig.results, QList<int> { TestCase::RESULT_INDETERMINATE });
    QVERIFY(log.contains("Fail: Precondition(s) not met:  needs at least one measurement on the host\r\n"));
    QCOMPARE(rig.runner.getTestsFailed(), QStringList { "TestProcess_9; " });
}

VELKOR_TEST_GUILESS_MAIN(TestHostTests)
#include "tst_hosttests.moc"
