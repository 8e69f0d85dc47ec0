// The host tests: loading times (7) and processing (9), run by the runner as the application
// runs them, with a small sample count for test 7; test 9 also with a kit that fails to process
// and without any measurement it could process.

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/TestController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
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
#include <cmath>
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
        QObject context; // the connection ends with this call
        QObject::connect(scheduled, &TestCase::testEnded, &context,
                         [&path, scheduled] { path = scheduled->getLogFilePath(); });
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
    void processingWithoutInput_data();
    void processingWithoutInput();

private:
    // An activity kit named after its id on the hip unit, with counts and steps over `samples`
    // sample numbers (none: the unit recorded nothing).
    static void addKit(Measurement* m, quint64 id, quint64 hip, quint32 samples);
};

void TestHostTests::addKit(Measurement* m, quint64 id, quint64 hip, quint32 samples)
{
    KevroKit kit(id);
    kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Kit %1").arg(id, 0, 16));
    kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(hip, 16));
    kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_UPLOADED));
    QVERIFY(m->copyKitToMeasurement(&kit));
    if (samples == 0)
        return;
    m->addDeviceToMeasurement(hip);
    // The counts and steps the unit computes itself, which the processor takes by default.
    for (Track::TrackIDs id : { Track::DSP_KEVRO_COUNTS_X_TARGET, Track::DSP_KEVRO_STEPS_TARGET }) {
        Track* track = m->AddTrackFromID(hip, id, 0);
        for (quint32 n = 0; n < samples; n += 64)
            track->addScalarSample(n, 20.0 + 10.0 * std::sin(n / 640.0));
        track->saveAndReleaseData();
    }
    QVERIFY(m->saveToDisk());
}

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

// Two measurements with an activity kit and one without: only the two are processed, ten times
// each, and the test passes only when each processing processed its kit.
void TestHostTests::processing()
{
    QFETCH(bool, kitLacksInputs);
    HostRig rig;
    QList<Measurement*> made;
    for (int i = 0; i < 3; ++i) {
        Measurement* m = rig.measurements.generateMeasurementOnHost();
        m->setMeasurementType(VelkorHelper::KEVRO);
        m->setSamplingRate(64);
        rig.measurements.addMeasurementOnHostToList(m);
        made << m;
    }
    for (int i : { 0, 2 }) {
        const quint64 hip = 0x5a1 + quint64(i);
        const bool recorded = !(kitLacksInputs && i == 2);
        addKit(made.at(i), 0x3c + quint64(i), hip, recorded ? 3 * 64 * 60 : 0);
    }
    VelkorTest::LogCapture capture;
    const QString log = rig.run(TestCase::TcManyProcessings);
    const int failed = kitLacksInputs ? 10 : 0;
    QCOMPARE(rig.results, QList<int> { failed ? TestCase::RESULT_FAIL : TestCase::RESULT_PASS });
    const QString block = "\r\n==============================Signal Processings Started: %1Signal Processings Succeeded: "
                          "%2Signal Processings Failed: %3";
    // One block per completion; none of them ends the test before every request is made.
    QCOMPARE(log.count("==============================Signal Processings Started: "), 20);
    QVERIFY(log.contains(block.arg(20).arg(20 - failed).arg(failed) + "\r\n====Test ended :"));
    QCOMPARE(capture.joined().count("Measurement processed: "), 20 - failed);
    // Each failed processing names its kit and why it failed.
    QCOMPARE(log.count("Processing failed: Kit Kit 3e: its hip unit 5a3 recorded no "), failed);
    // The processed kit is marked so in its measurement.
    QCOMPARE(made.at(0)->getKit(0x3c)->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(),
             int(KevroKit::STATE_PROCESSED));
}

void TestHostTests::processingWithoutInput_data()
{
    QTest::addColumn<int>("measurements");
    QTest::newRow("no measurement") << 0;
    // Measurements whose processing would end at once, having done nothing.
    QTest::newRow("measurements without a kit") << 2;
}

void TestHostTests::processingWithoutInput()
{
    QFETCH(int, measurements);
    HostRig rig;
    for (int i = 0; i < measurements; ++i) {
        Measurement* m = rig.measurements.generateMeasurementOnHost();
        m->setMeasurementType(VelkorHelper::KEVRO);
        rig.measurements.addMeasurementOnHostToList(m);
    }
    QSignalSpy notRun(&rig.runner, &TestController::testCaseNotRun);
    const QString log = rig.run(TestCase::TcManyProcessings);
    QCOMPARE(rig.results, QList<int> { TestCase::RESULT_INDETERMINATE });
    const QString reason = "needs at least one measurement on the host with a KEVRO kit";
    QVERIFY(log.contains("Fail: Precondition(s) not met:  " + reason + "\r\n"));
    QVERIFY(!log.contains("Signal Processings"));
    QCOMPARE(notRun.size(), 1);
    QCOMPARE(notRun.at(0).at(1).toString(), reason);
    QCOMPARE(rig.runner.getTestsFailed(), QStringList { "TestProcess_9; " });
}

VELKOR_TEST_GUILESS_MAIN(TestHostTests)
#include "tst_hosttests.moc"
