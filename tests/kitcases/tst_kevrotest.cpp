// Test 10 against a kit of two simulated units on pseudo-terminals that record by the times the
// set-up programs: two iterations recorded, uploaded and checked; the 64-sample limit of the
// acceleration check; the stop in the middle of the recording time ("StopWhileRecording" 1, not
// the JSON boolean); a unit unplugged while the test waits; the preconditions. The waits around
// the recording are shortened. A unit's clock runs up to two seconds behind the host's (it is
// set in whole seconds and counts whole seconds), so its recording window lies up to two seconds
// late: the state request waits four seconds, and its answers get three (a busy host answers
// late). A stop in the middle of the recording time leaves at least one second recorded.

#include "KitCaseRig.h"
#include "support/RecordedWithin.h"

#include "Test/TestKevro.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace KitCaseTest;
using UploadTest::ThreadedUnit;

namespace {

const QString kKevroLabel = QStringLiteral("TestKevro Testcase");
constexpr int kTestKevroRunMs = 120000;

// The unit records the three raw acceleration axes (2 bytes each), as a kit unit does.
void recordAcceleration(ThreadedUnit* unit, quint32 maxSamples)
{
    unit->call([unit, maxSamples] {
        UnitSimulator::Recorder& recorder = unit->unit->sim.state().recorder;
        recorder.tracks.clear();
        for (quint16 axis : { 0x110, 0x111, 0x112 })
            recorder.tracks.append({ { axis, 2, 1, 2 }, { 2 }, true });
        recorder.maxSamples = maxSamples;
    });
}

int requestsMatching(ThreadedUnit* unit, const QString& described)
{
    int n = 0;
    for (const UnitSimulator::Request& request : unit->requests())
        n += SetupTest::describe(request) == described ? 1 : 0;
    return n;
}

} // namespace

class TestKevroCase : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

    // A kit "Anna" of hip unit a1 and backpack unit b1, both online and recording acceleration.
    static bool buildKit(KitRunner& k, quint32 maxSamples = 0)
    {
        for (quint64 serial : { quint64(0xa1), quint64(0xb1) })
            recordAcceleration(k.rig.addUnit(serial), maxSamples);
        if (!k.rig.connectUnits())
            return false;
        k.kit(QStringLiteral("Anna"), QStringLiteral("a1"), QStringLiteral("b1"));
        return true;
    }
    // Waits until the units' uploads of the measurement are done, so that none is cut off when
    // the rig goes.
    static bool uploadsDone(QSignalSpy& done, quint64 measurementId, int units)
    {
        return QTest::qWaitFor(
            [&] {
                int n = 0;
                for (const QList<QVariant>& report : qAsConst(done))
                    n += report.at(1).toULongLong() == measurementId ? 1 : 0;
                return n >= units;
            },
            30000);
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
        TestKevro::Delays delays;
        delays.startDelay = 2;
        delays.checkStateDelay = 4;
        delays.stateUpdateDelay = 3;
        TestKevro::setDelays(delays);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { SetupTest::freshSession(VelkorHelper::KEVRO, 600000); }

    void iterationsRecordedAndChecked()
    {
        KitRunner k;
        QVERIFY(buildKit(k));
        writeSettings("TestKevro", R"({"RecordTime": 5, "Iterations": 1})");
        QSignalSpy done(k.rig.road.upload.get(), &UploadController::uploadDone);

        QCOMPARE(runTest(&k.runner, TestCase::TcKevro, kTestKevroRunMs), int(TestCase::RESULT_PASS));
        QCOMPARE(k.runner.getTestsSucceeded(), QStringList({ "TestKevro_10; " }));
        QList<Measurement*> made = measurementsLabelled(k.rig.measurements, kKevroLabel);
        QCOMPARE(made.size(), 2);
        std::sort(made.begin(), made.end(),
                  [](Measurement* a, Measurement* b) { return a->getStartTime() < b->getStartTime(); });
        QVERIFY(uploadsDone(done, made.at(1)->getMeasurementID(), 2));

        // The first iteration's upload holds what each unit recorded up to its stop, at least 64
        // samples per axis.
        const quint64 first = made.at(0)->getMeasurementID();
        QCOMPARE(made.at(0)->getKitIDsInMeasurement().size(), 1);
        for (ThreadedUnit* unit : qAsConst(k.rig.units)) {
            const auto recorded = RecordedWithin::tracks(unit->recorded().value(first), *made.at(0), unit->baseFrequency());
            const UploadTest::Stored stored = storedTracksOf(first, unit->serial());
            for (quint16 axis : { 0x110, 0x111, 0x112 }) {
                QVERIFY(recorded.value(axis).size() >= 64);
                QCOMPARE(stored.value(axis).first.size(), recorded.value(axis).size());
            }
            // Each recording ran by itself, from its programmed start on.
            QCOMPARE(requestsMatching(unit, "<SetFeature> 06 01"), 0);
            QCOMPARE(unit->requestsOf("<SetRecStart>"), 2);
        }

        const QString log = logsOf("TestKevro").value(0);
        QVERIFY(log.indexOf("\r\nIteration: 1\r\n") < log.indexOf("\r\nIteration: 0\r\n"));
        QCOMPARE(log.count("upload started. \r\n"), 2);
        QCOMPARE(log.count("track present and complete:"), 6);
        QCOMPARE(log.count("State of device "), 4);
        QVERIFY(log.contains("Upload took "));
        QVERIFY(log.endsWith("Overall result: Succeeded  result code: 1\r\nTest duration: "
                             + log.section("Test duration: ", -1)));
    }

    // One iteration, uploaded and checked ("Iterations" below 0).
    void oneIteration_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<quint32>("maxSamples");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("64 samples") << QByteArray(R"({"RecordTime": 2, "Iterations": -1})") << 64u
                                    << int(TestCase::RESULT_PASS) << false;
        QTest::newRow("63 samples") << QByteArray(R"({"RecordTime": 2, "Iterations": -1})") << 63u
                                    << int(TestCase::RESULT_FAIL) << false;
        // Not stopped: the whole (shorter) recording time is recorded.
        QTest::newRow("StopWhileRecording true")
                << QByteArray(R"({"RecordTime": 2, "StopWhileRecording": true, "Iterations": -1})") << 0u
                << int(TestCase::RESULT_PASS) << false;
        QTest::newRow("StopWhileRecording 1")
                << QByteArray(R"({"RecordTime": 6, "StopWhileRecording": 1, "Iterations": -1})") << 0u
                << int(TestCase::RESULT_PASS) << true;
    }
    void oneIteration()
    {
        QFETCH(QByteArray, settings);
        QFETCH(quint32, maxSamples);
        QFETCH(int, result);
        QFETCH(bool, stopped);
        KitRunner k;
        QVERIFY(buildKit(k, maxSamples));
        writeSettings("TestKevro", settings);

        QCOMPARE(runTest(&k.runner, TestCase::TcKevro, kTestKevroRunMs), result);
        // A failed iteration leaves no measurement behind.
        const QList<Measurement*> made = measurementsLabelled(k.rig.measurements, kKevroLabel);
        QCOMPARE(made.size(), result == TestCase::RESULT_PASS ? 1 : 0);
        const QString log = logsOf("TestKevro").value(0);
        if (maxSamples > 0) {
            const QString line = Track::LabelFromId(Track::MPU9250_ACC_X_RAW) + ",110 expected / got: 64/"
                    + QString::number(maxSamples) + "\r\n";
            QVERIFY2(log.contains(line), qPrintable(line));
            QCOMPARE(log.count(maxSamples >= 64 ? "track present and complete:" : "track has too little samples:"),
                     result == TestCase::RESULT_PASS ? 6 : 3);
        }
        // Stopped at half the recording time: the kit's units are told to stop, and record about
        // half as long.
        for (ThreadedUnit* unit : qAsConst(k.rig.units)) {
            QCOMPARE(requestsMatching(unit, "<SetFeature> 10 00") > 0, stopped);
            QCOMPARE(requestsMatching(unit, "<SetFeature> 06 00") > 0, stopped);
            if (maxSamples == 0) {
                // 100 samples a second; three quarters of the recording time at least when not
                // stopped, less when stopped at half of it.
                const int recordTime = QJsonDocument::fromJson(settings).object().value("RecordTime").toInt();
                const int samples = unit->recorded().value(made.at(0)->getMeasurementID()).value(0x110).size();
                QVERIFY2(stopped ? samples < recordTime * 75 : samples >= recordTime * 75,
                         qPrintable(QString::number(samples)));
            }
        }
    }

    void unitUnpluggedWhileWaiting()
    {
        KitRunner k;
        QVERIFY(buildKit(k));
        writeSettings("TestKevro", R"({"RecordTime": 5, "Iterations": 1})");
        QTimer::singleShot(1500, &k.runner, [&k] { k.rig.units.at(1)->unplug(); });
        QCOMPARE(runTest(&k.runner, TestCase::TcKevro, 30000), int(TestCase::RESULT_FAIL));
        const QString log = logsOf("TestKevro").value(0);
        QVERIFY(log.contains("==============================\r\nDevice: << b1 Disconnected, Test Failed!\r\n"
                             "==============================\r\n"));
        QVERIFY(log.contains("Overall result: Failed  result code: -1\r\n"));
        QVERIFY(!log.contains("upload started."));
    }

    // The hip unit hangs once its kit is set up (its answers overdue after a short time): the
    // test asks the units for their state rather than taking the stored one, fails naming the
    // hip unit and its part instead of uploading the backpack alone and waiting for ever, and
    // leaves no measurement of the failed iteration; the hip unit, let go, is stopped.
    void silentUnitFailsTheTestNamingIt()
    {
        KitRunner k;
        QVERIFY(buildKit(k));
        writeSettings("TestKevro", R"({"RecordTime": 5, "Iterations": 1})");
        ThreadedUnit* hip = k.rig.units.at(0);
        QSignalSpy failures(&k.runner, &TestController::testCaseFailed);
        QSignalSpy progress(&k.runner, &TestController::testCaseProgress);
        QObject context;
        connect(&k.runner, &TestController::testCaseSignal, &context, [&k, hip](int, int result) {
            if (result != TestCase::RESULT_RUNNING)
                return;
            k.rig.devices.setAnswerOverdueMs(1500);
            // Once the hip unit has taken its recording's start.
            QTimer* poll = new QTimer(&k.runner);
            connect(poll, &QTimer::timeout, poll, [hip, poll] {
                if (hip->requestsOf("<SetRecStart>") == 0)
                    return;
                poll->stop();
                poll->deleteLater();
                hip->freeze();
            });
            poll->start(50);
        });

        QCOMPARE(runTest(&k.runner, TestCase::TcKevro, 60000), int(TestCase::RESULT_FAIL));
        hip->thaw();
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.at(0).at(1).toString().endsWith("failed: unit a1 does not answer"),
                 qPrintable(failures.at(0).at(1).toString()));
        // What the test was doing was shown while it ran.
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.at(0).at(0).toInt(), int(TestCase::TcKevro));
        QVERIFY2(progress.at(0).at(1).toString().startsWith("Iteration 1 of 2: "), qPrintable(progress.at(0).at(1).toString()));
        const QString log = logsOf("TestKevro").value(0);
        QVERIFY(log.contains("Device: << a1 does not answer\r\n"));
        QVERIFY(!log.contains("upload started."));
        QVERIFY(measurementsLabelled(k.rig.measurements, kKevroLabel).isEmpty());
        // The hung unit takes its stop once it goes on.
        QTRY_VERIFY_WITH_TIMEOUT(requestsMatching(hip, "<SetFeature> 10 00") > 0, 30000);
    }

    // A running test is cancelled by the runner: it ends as failed saying so, the kit's units
    // are told to stop, and the iteration's measurement goes.
    void cancelledTestStopsItsKit()
    {
        KitRunner k;
        QVERIFY(buildKit(k));
        writeSettings("TestKevro", R"({"RecordTime": 60, "Iterations": 3})");
        QSignalSpy failures(&k.runner, &TestController::testCaseFailed);
        QObject context;
        connect(&k.runner, &TestController::testCaseProgress, &context, [&k](int, const QString& text) {
            if (text.contains("recording"))
                QMetaObject::invokeMethod(&k.runner, &TestController::cancelTesting, Qt::QueuedConnection);
        });
        QCOMPARE(runTest(&k.runner, TestCase::TcKevro, 30000), int(TestCase::RESULT_FAIL));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.at(0).at(1).toString().endsWith(" cancelled"), qPrintable(failures.at(0).at(1).toString()));
        for (ThreadedUnit* unit : qAsConst(k.rig.units))
            QTRY_VERIFY_WITH_TIMEOUT(requestsMatching(unit, "<SetFeature> 10 00") > 0, 20000);
        QVERIFY(measurementsLabelled(k.rig.measurements, kKevroLabel).isEmpty());
        QVERIFY(logsOf("TestKevro").value(0).contains("Cancelled by the user"));
    }

    void preconditionNotMet_data()
    {
        QTest::addColumn<bool>("unitOnline");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no unit") << false << " needs at least one connected device";
        QTest::newRow("backpack unit offline") << true << " needs at least one fully online KEVRO kit";
    }
    void preconditionNotMet()
    {
        QFETCH(bool, unitOnline);
        QFETCH(QString, reason);
        KitRunner k;
        if (unitOnline) {
            k.rig.addUnit(0xa1);
            QVERIFY(k.rig.connectUnits());
        }
        k.kit(QStringLiteral("Anna"), QStringLiteral("a1"), QStringLiteral("b9"));
        QCOMPARE(runTest(&k.runner, TestCase::TcKevro, 10000), int(TestCase::RESULT_INDETERMINATE));
        QCOMPARE(k.runner.getTestsFailed(), QStringList({ "TestKevro_10; " }));
        QVERIFY(measurementsLabelled(k.rig.measurements, kKevroLabel).isEmpty());
        QVERIFY(logsOf("TestKevro").value(0).contains("Fail: Precondition(s) not met: " + reason + "\r\n"));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestKevroCase)
#include "tst_kevrotest.moc"
