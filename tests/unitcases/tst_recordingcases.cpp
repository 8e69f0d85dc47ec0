// The recording tests run by the runner against simulated units: the multiple-records test with a
// unit that refuses or accepts a second recording start, two units, and a unit that leaves its
// link while the test waits for it; the set-up, record and upload test with its sample counts
// checked against what the simulator recorded, a unit without tracks, two units, and its
// tolerance rule.
#include "CaseRig.h"

#include "Controller/RecordController.h"

#include "Datalayer/Measurement.h"
#include "Test/TestSetupRecordUpload.h"
#include "UnitFlashImage.h"

#include <QtTest/QtTest>

using namespace CaseTest;

namespace {

constexpr quint64 kFirst = 0x51;
constexpr quint64 kSecond = 0xA2;

// How the unit stores three channels of a raw set-up: an accelerometer axis at full rate, a
// magnetometer axis down-sampled by 5, the pressure (4 bytes) down-sampled by 100; the other axes
// it stores as a unit does, the temperature and altitude it only announces.
QVector<UnitSimulator::RecordTrack> rawSetupTracks()
{
    return {
        { { 0x110, 2, 1, 4 }, { 2 }, true },
        { { 0x130, 2, 5, 4 }, { 2 }, true },
        { { 0x210, 4, 100, 0 }, { 4 }, false },
    };
}

} // namespace

class TestRecordingCases : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { Message::messageNumberPerDevice.clear(); }

    void multipleRecords_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("acceptSecondStart");
        QTest::addColumn<QByteArray>("dropLinkOn");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<bool>("earlierSetupFailure");

        const QStringList names { "Part 1: Prepare for setup", "Part 2: Add tracks", "Part 3: Start recording",
                                  "Part 4: Get Device State", "Part 5: Start recording, must fail",
                                  "Part 6: Get Device State" };
        QStringList successes;
        QStringList starts;
        for (int part = 0; part < 6; ++part) {
            successes << QStringLiteral("Success! ") + names.at(part) + QStringLiteral(" suceeded at ");
            starts << QStringLiteral("=====") + names.at(part) + QStringLiteral(" started at ");
        }
        QTest::newRow("second start refused")
            << 1 << false << QByteArray() << int(TestCase::RESULT_PASS)
            << (successes.mid(0, 4) + starts.mid(1, 4) + QStringList { "Overall result: Succeeded  result code: 1" })
            << QStringList { successes.at(4), successes.at(5), starts.at(0), starts.at(5), "Fail!" } << false;
        QTest::newRow("second start accepted")
            << 1 << true << QByteArray() << int(TestCase::RESULT_FAIL)
            << QStringList { "Fail!" + names.at(4) + " failed at ", "Sender of failure:  SetFeature",
                             "Overall result: Failed  result code: -1" }
            << QStringList { successes.at(4) } << false;
        QTest::newRow("two units") << 2 << false << QByteArray() << int(TestCase::RESULT_INDETERMINATE)
                                   << QStringList { "Fail: Precondition(s) not met:  needs exactly one connected device",
                                                    "Test duration: 0 ms " }
                                   << QStringList { starts.at(1) } << false;
        // The firmware query of part 6 is the first request of its kind after the connection.
        QTest::newRow("link dropped in part 6")
            << 1 << false << QByteArray("<GetFirmware>") << int(TestCase::RESULT_FAIL)
            << QStringList { "Device: << 51 Disconnected, Test Failed!", "Overall result: Failed  result code: -1" }
            << QStringList { "Overall result: Succeeded " } << false;
        // A state query of the set-up controller that failed before the test is none of part 4's.
        QTest::newRow("earlier set-up failure")
            << 1 << false << QByteArray() << int(TestCase::RESULT_PASS)
            << (successes.mid(0, 4) + QStringList { "Overall result: Succeeded  result code: 1" })
            << QStringList { "Fail!" } << true;
    }
    void multipleRecords()
    {
        QFETCH(int, units);
        QFETCH(bool, acceptSecondStart);
        QFETCH(QByteArray, dropLinkOn);
        QFETCH(int, result);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(bool, earlierSetupFailure);

        freshSession();
        CaseRig rig;
        for (int i = 0; i < units; ++i) {
            ThreadedUnit* unit = rig.addUnit(i == 0 ? kFirst : kSecond);
            unit->call([unit, acceptSecondStart] { unit->unit->sim.faults().acceptSecondRecordStart = acceptSecondStart; });
        }
        QVERIFY(rig.connectUnits());
        ThreadedUnit* first = rig.setupRig.units.first();
        first->call([first, dropLinkOn] { first->unit->sim.faults().dropLinkOn = dropLinkOn; });
        if (earlierSetupFailure) {
            refuseOneOf(first, "<GetState>", 0, -9);
            rig.setupRig.setup->requestDeviceState(kFirst);
            QVERIFY(QTest::qWaitFor([&] { return rig.setupRig.setup->getMessagesFailed() > 0 && rig.setupRig.idle(); },
                                    10000));
        }

        QCOMPARE(rig.run(1), result);
        const QStringList lines = logLines(QStringLiteral("TestMultipleRecords"));
        for (const QString& line : present)
            QVERIFY2(lines.contains(line) || linesStartingWith(lines, line) == 1, qPrintable(line));
        for (const QString& line : absent)
            QVERIFY2(linesStartingWith(lines, line) == 0, qPrintable(line));
        if (result == TestCase::RESULT_PASS) {
            // The refused start left the unit's first recording running.
            QCOMPARE(requestsOfSince(first, "<SetFeature>").last().payload, QByteArray("\x06\x01", 2));
            bool recording = false;
            first->call([&] { recording = first->unit->sim.isRecording(); });
            QVERIFY(recording);
        }
    }

    void toleranceRule_data()
    {
        QTest::addColumn<quint32>("actual");
        QTest::addColumn<quint32>("expected");
        QTest::addColumn<quint32>("tolerance");
        QTest::addColumn<bool>("complete");
        QTest::newRow("exact") << 500u << 500u << 300u << true;
        QTest::newRow("short by the tolerance") << 200u << 500u << 300u << false;
        QTest::newRow("short by one less") << 201u << 500u << 300u << true;
        QTest::newRow("over by the tolerance") << 800u << 500u << 300u << false;
        QTest::newRow("over by one less") << 799u << 500u << 300u << true;
        QTest::newRow("no tolerance") << 500u << 500u << 0u << false;
    }
    void toleranceRule()
    {
        QFETCH(quint32, actual);
        QFETCH(quint32, expected);
        QFETCH(quint32, tolerance);
        QFETCH(bool, complete);
        QCOMPARE(TestSetupRecordUpload::isComplete(actual, expected, tolerance), complete);
    }

    void checkFactor_data()
    {
        QTest::addColumn<int>("trackId");
        QTest::addColumn<int>("magneto");
        QTest::addColumn<int>("pressure");
        QTest::addColumn<int>("factor");
        QTest::newRow("accelerometer") << 0x110 << 5 << 100 << 1;
        QTest::newRow("magnetometer x") << 0x130 << 5 << 100 << 5;
        QTest::newRow("magnetometer z") << 0x132 << 5 << 100 << 5;
        QTest::newRow("magnetometer xyz") << 0x133 << 5 << 100 << 1;
        QTest::newRow("pressure") << 0x210 << 5 << 100 << 100;
        QTest::newRow("height") << 0x212 << 5 << 100 << 100;
        QTest::newRow("magnetometer factor 0") << 0x131 << 0 << 100 << 1;
        QTest::newRow("pressure factor 0") << 0x211 << 5 << 0 << 1;
    }
    void checkFactor()
    {
        QFETCH(int, trackId);
        QFETCH(int, magneto);
        QFETCH(int, pressure);
        QFETCH(int, factor);
        QCOMPARE(int(TestSetupRecordUpload::checkFactor(quint16(trackId), quint16(magneto), quint16(pressure))), factor);
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("no file") << QByteArray() << QList<int> { 120, 6, 1000, 5, 100 };
        QTest::newRow("all keys") << QByteArray(R"({"RecordTime": 5, "SecondsTolerance": 3, "SamplingFrequency": 100,
                                                   "DownSampleMagneto": 5, "DownSamplePressure": 100})")
                                  << QList<int> { 5, 3, 100, 5, 100 };
        QTest::newRow("missing keys read 0") << QByteArray(R"({"RecordTime": 7, "DownSampleMagneto": true})")
                                             << QList<int> { 7, 0, 0, 0, 0 };
        QTest::newRow("not JSON") << QByteArray("RecordTime=5") << QList<int> { 0, 0, 0, 0, 0 };
    }
    void settings()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, values);
        freshSession();
        if (!file.isEmpty()) {
            QDir().mkpath(VelkorHelper::getTestSettingsPath());
            QFile out(VelkorHelper::getTestSettingsPath() + QStringLiteral("/TestSetupRecordUpload.json"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        TestSetupRecordUpload test(nullptr, nullptr);
        QCOMPARE((QList<int> { test.recordTime(), test.secondsTolerance(), test.samplingFrequency(),
                               test.downSampleMagneto(), test.downSamplePressure() }),
                 values);
    }

    void setupRecordUpload_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("withTracks");
        QTest::addColumn<int>("recordTime");
        QTest::addColumn<int>("result");
        QTest::newRow("one unit") << 1 << true << 5 << int(TestCase::RESULT_PASS);
        // Shorter recordings where the length shows nothing: the counts found are compared with
        // what each unit recorded either way.
        QTest::newRow("two units") << 2 << true << 3 << int(TestCase::RESULT_PASS);
        QTest::newRow("no tracks recorded") << 1 << false << 1 << int(TestCase::RESULT_FAIL);
    }
    void setupRecordUpload()
    {
        QFETCH(int, units);
        QFETCH(bool, withTracks);
        QFETCH(int, recordTime);
        QFETCH(int, result);

        freshSession();
        writeSettings(QStringLiteral("TestSetupRecordUpload"),
                      QJsonObject { { "RecordTime", recordTime }, { "SecondsTolerance", 3 }, { "SamplingFrequency", 100 },
                                    { "DownSampleMagneto", 5 }, { "DownSamplePressure", 100 } });
        CaseRig rig;
        for (int i = 0; i < units; ++i) {
            ThreadedUnit* unit = rig.addUnit(i == 0 ? kFirst : kSecond);
            unit->call([unit, withTracks] {
                UnitSimulator::Recorder& recorder = unit->unit->sim.state().recorder;
                // Without tracks: a unit that records none of the channels its set-up asked for.
                recorder.tracks = withTracks ? rawSetupTracks() : QVector<UnitSimulator::RecordTrack> {};
                recorder.tracksFromSetup = withTracks;
            });
        }
        QVERIFY(rig.connectUnits());
        QSignalSpy generated(rig.setupRig.road.record.get(), &RecordController::generatedNewMeasurement);

        QCOMPARE(rig.run(5, 90000), result);
        QCOMPARE(generated.size(), 1);
        const quint64 id = generated.at(0).at(0).toULongLong();
        const QStringList lines = logLines(QStringLiteral("TestSetupRecordUpload"));
        if (!withTracks)
            return;
        QVERIFY(lines.contains(QStringLiteral("Measurement uploaded: ") + QString::number(id)));
        QCOMPARE(linesStartingWith(lines, QStringLiteral("Tracks: ")), units);

        for (ThreadedUnit* unit : qAsConst(rig.setupRig.units)) {
            const QString serial = QString::number(unit->serial(), 16);
            // One summary block per unit, after its upload and every other unit's.
            QVERIFY(lines.contains(QStringLiteral("Device: << ") + serial));
            const auto recorded = unit->recorded().value(id);
            int correct = 0;
            for (const QString& line : lines) {
                if (!line.contains(QStringLiteral(" for device ") + serial + QStringLiteral(" correct.")))
                    continue;
                ++correct;
                // The count the host found is the count the unit recorded for one of its tracks.
                const int at = line.indexOf(QStringLiteral("samples:  ")) + 10;
                const int count = line.mid(at, line.indexOf(QLatin1Char(' '), at) - at).toInt();
                bool matches = false;
                for (auto track = recorded.cbegin(); track != recorded.cend(); ++track)
                    matches = matches || track.value().size() == count;
                QVERIFY2(matches, qPrintable(line));
            }
            QCOMPARE(correct, recorded.size());
        }
        QVERIFY(lines.contains(QStringLiteral("incomplete tracks = 0")));
        QCOMPARE(linesStartingWith(lines, QStringLiteral("success  = ")), units);
        // The measurement's stored files are gone once the test has ended.
        Measurement* measurement = rig.setupRig.measurements.getMeasurementOnHostById(id);
        QVERIFY(measurement);
        QTRY_VERIFY(!QFileInfo::exists(measurement->storagePath() + QLatin1Char('/') + QString::number(id, 16)));
        QTRY_VERIFY(!QFileInfo::exists(measurement->getAbsoluteFileName()));
    }

    // A record and upload test that fails while its units record: the unit that is still there
    // stops recording, nothing recorded stays in the session's data, and the log ends once, with
    // the part that failed. The unit leaves its link during the recording, or falls silent
    // before the stop (the stop time-out is made short).
    void failedRecordingLeavesNothingBehind_data()
    {
        QTest::addColumn<bool>("unitLeaves");
        QTest::addColumn<QString>("failedPart");
        QTest::newRow("a unit leaves while recording") << true << "Part 2: Enable Recording, Wait 5 Minutes";
        QTest::newRow("a unit falls silent before the stop") << false << "Part 3: Stop Recording";
    }
    void failedRecordingLeavesNothingBehind()
    {
        QFETCH(bool, unitLeaves);
        QFETCH(QString, failedPart);
        freshSession();
        writeSettings(QStringLiteral("TestSetupRecordUpload"),
                      QJsonObject { { "RecordTime", unitLeaves ? 600 : 2 }, { "SecondsTolerance", 3 },
                                    { "SamplingFrequency", 100 }, { "DownSampleMagneto", 5 },
                                    { "DownSamplePressure", 100 }, { "StopTimeout", 3 } });
        CaseRig rig;
        ThreadedUnit* staying = rig.addUnit(kFirst);
        ThreadedUnit* failing = rig.addUnit(kSecond);
        for (ThreadedUnit* unit : { staying, failing }) {
            unit->call([unit] {
                unit->unit->sim.state().recorder.tracks = rawSetupTracks();
                unit->unit->sim.state().recorder.tracksFromSetup = true;
            });
        }
        QVERIFY(rig.connectUnits());
        QSignalSpy generated(rig.setupRig.road.record.get(), &RecordController::generatedNewMeasurement);
        QSignalSpy reports(rig.runner.get(), &TestController::testCaseSignal);
        const auto recording = [](ThreadedUnit* unit) {
            quint8 state = 0;
            unit->call([&] { state = unit->unit->sim.state().state; });
            return state == UnitSimulator::kStateRunning;
        };
        const auto finalResult = [&] {
            for (const QList<QVariant>& report : qAsConst(reports)) {
                if (report.at(1).toInt() != TestCase::RESULT_RUNNING)
                    return report.at(1).toInt();
            }
            return 0;
        };
        rig.runner->scheduleNewTestCase(TestCase::TcSetupRecordUpload);
        rig.runner->startTesting();
        QTRY_VERIFY_WITH_TIMEOUT(recording(staying) && recording(failing), 60000);
        if (unitLeaves)
            failing->unplug();
        else
            failing->call([failing] { failing->unit->sim.faults().dropAnswers = 1 << 30; });

        QTRY_VERIFY_WITH_TIMEOUT(finalResult() != 0 && !rig.runner->getCurrentTest(), 60000);
        QCOMPARE(finalResult(), int(TestCase::RESULT_FAIL));
        // The unit the test started and that is still there records no more.
        QTRY_VERIFY_WITH_TIMEOUT(!recording(staying), 20000);
        // Nothing of the recording stays in the session's data.
        QCOMPARE(generated.size(), 1);
        const quint64 id = generated.at(0).at(0).toULongLong();
        QVERIFY(!QFileInfo::exists(VelkorHelper::getDataPath() + QString::number(id, 16)));
        Measurement* measurement = rig.setupRig.measurements.getMeasurementOnHostById(id);
        QVERIFY(!measurement || !QFileInfo::exists(measurement->getAbsoluteFileName()));
        // One end, with the part that failed; the upload never started.
        const QString log = logOf(QStringLiteral("TestSetupRecordUpload"));
        QCOMPARE(log.count(QStringLiteral("====Test ended :===========")), 1);
        QCOMPARE(log.count(QStringLiteral("Fail!")), 1);
        QVERIFY2(log.contains("Fail!" + failedPart + " failed at "), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("Part 4: Upload")));
        // The unit that failed is named, and only that one.
        QVERIFY2(log.contains("Device: << " + QString::number(kSecond, 16) + " "), qPrintable(log));
        QVERIFY(!log.contains("Device: << " + QString::number(kFirst, 16) + " "));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestRecordingCases)
#include "tst_recordingcases.moc"
