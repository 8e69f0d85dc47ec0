// The recording tests run by the runner against simulated units: the multiple-records test with a
// unit that refuses or accepts a second recording start, two units, and a unit that leaves its
// link while the test waits for it; the set-up, record and upload test with its sample counts
// checked against what the simulator recorded, a unit without tracks, two units, and its
// tolerance rule.
#include "CaseRig.h"

#include "Controller/RecordController.h"

#include "Datalayer/Measurement.h"
#include "support/RecordedWithin.h"
#include "Test/TestSetupRecordUpload.h"
#include "UnitFlashImage.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QtTest/QtTest>

#include <memory>

using namespace CaseTest;

namespace {

constexpr quint64 kFirst = 0x51;
constexpr quint64 kSecond = 0xA2;

// How the unit stores the channels of a raw set-up: an accelerometer axis at full rate, a
// magnetometer axis down-sampled by 5, the pressure (4 bytes), temperature and altitude
// down-sampled by 100; the other axes it stores as a unit does. A unit without its pressure
// sensor only announces the three pressure channels (no data width): it stores 9 of the 12.
QVector<UnitSimulator::RecordTrack> rawSetupTracks(bool pressureStored = true)
{
    if (!pressureStored) {
        return {
            { { 0x110, 2, 1, 4 }, { 2 }, true },
            { { 0x130, 2, 5, 4 }, { 2 }, true },
            { { 0x210, 0, 100, 0 }, {}, false },
        };
    }
    return {
        { { 0x110, 2, 1, 4 }, { 2 }, true },
        { { 0x130, 2, 5, 4 }, { 2 }, true },
        { { 0x210, 4, 100, 0 }, { 4 }, false },
        { { 0x211, 2, 100, 0 }, { 2 }, true },
        { { 0x212, 4, 100, 0 }, { 4 }, true },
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
            successes << QStringLiteral("Success! ") + names.at(part) + QStringLiteral(" succeeded at ");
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
        QTest::addColumn<bool>("pressureStored");
        QTest::newRow("one unit") << 1 << true << 5 << int(TestCase::RESULT_PASS) << true;
        // Shorter recordings where the length shows nothing: the counts found are compared with
        // what each unit recorded either way.
        QTest::newRow("two units") << 2 << true << 3 << int(TestCase::RESULT_PASS) << true;
        QTest::newRow("no tracks recorded") << 1 << false << 1 << int(TestCase::RESULT_FAIL) << true;
        // 9 of the 12 tracks set up, each of them complete: the test did not record what it set up.
        QTest::newRow("pressure tracks not stored") << 1 << true << 3 << int(TestCase::RESULT_FAIL) << false;
    }
    void setupRecordUpload()
    {
        QFETCH(int, units);
        QFETCH(bool, withTracks);
        QFETCH(int, recordTime);
        QFETCH(int, result);
        QFETCH(bool, pressureStored);

        freshSession();
        writeSettings(QStringLiteral("TestSetupRecordUpload"),
                      QJsonObject { { "RecordTime", recordTime }, { "SecondsTolerance", 3 }, { "SamplingFrequency", 100 },
                                    { "DownSampleMagneto", 5 }, { "DownSamplePressure", 100 } });
        CaseRig rig;
        for (int i = 0; i < units; ++i) {
            ThreadedUnit* unit = rig.addUnit(i == 0 ? kFirst : kSecond);
            unit->call([unit, withTracks, pressureStored] {
                UnitSimulator::Recorder& recorder = unit->unit->sim.state().recorder;
                // Without tracks: a unit that records none of the channels its set-up asked for.
                recorder.tracks = withTracks ? rawSetupTracks(pressureStored) : QVector<UnitSimulator::RecordTrack> {};
                recorder.tracksFromSetup = withTracks;
            });
        }
        QVERIFY(rig.connectUnits());
        QSignalSpy generated(rig.setupRig.road.record.get(), &RecordController::generatedNewMeasurement);
        QSignalSpy failures(rig.runner.get(), &TestController::testCaseFailed);
        // The recording's stored times, while the test's measurement exists (it removes it at the
        // end): what a unit recorded past the stop is no part of the upload.
        QObject watch;
        QDateTime start, stop;
        connect(rig.setupRig.road.record.get(), &RecordController::generatedNewMeasurement, &watch, [&](quint64 made) {
            Measurement* measurement = rig.setupRig.measurements.getMeasurementOnHostById(made);
            if (!measurement)
                return;
            const auto note = [&, measurement] {
                start = measurement->getStartTime();
                stop = measurement->getStopTime();
            };
            note();
            connect(measurement, &Measurement::startTimeChanged, &watch, note);
            connect(measurement, &Measurement::stopTimeChanged, &watch, note);
        });

        QCOMPARE(rig.run(5, 90000), result);
        QCOMPARE(generated.size(), 1);
        const quint64 id = generated.at(0).at(0).toULongLong();
        const QStringList lines = logLines(QStringLiteral("TestSetupRecordUpload"));
        // What the test recorded does not stay listed, whatever its verdict.
        QTRY_VERIFY(!rig.setupRig.measurements.getMeasurementOnHostById(id));
        if (result == TestCase::RESULT_FAIL) {
            // The failure names its part and the unit.
            QCOMPARE(failures.size(), 1);
            const QString reason = failures.at(0).at(1).toString();
            QVERIFY2(reason.startsWith("Part 5: Check uploaded Samples failed: unit 51 "), qPrintable(reason));
            if (!pressureStored) {
                QCOMPARE(reason, QString("Part 5: Check uploaded Samples failed: unit 51 did not store 3 of 12 tracks "
                                         "(210, 211, 212)"));
                QVERIFY(lines.contains(" Track 210 for device 51 not stored"));
            }
        }
        if (!withTracks || !pressureStored)
            return;
        QVERIFY(lines.contains(QStringLiteral("Measurement uploaded: ") + QString::number(id)));
        QCOMPARE(linesStartingWith(lines, QStringLiteral("Tracks: ")), units);

        for (ThreadedUnit* unit : qAsConst(rig.setupRig.units)) {
            const QString serial = QString::number(unit->serial(), 16);
            // One summary block per unit, after its upload and every other unit's.
            QVERIFY(lines.contains(QStringLiteral("Device: << ") + serial));
            const auto recorded = unit->recorded().value(id);
            const quint32 last = RecordedWithin::lastSample(start, stop, unit->baseFrequency());
            int correct = 0;
            for (const QString& line : lines) {
                if (!line.contains(QStringLiteral(" for device ") + serial + QStringLiteral(" correct.")))
                    continue;
                ++correct;
                // The count the host found is the count the unit recorded up to the stop for one of
                // its tracks.
                const int at = line.indexOf(QStringLiteral("samples:  ")) + 10;
                const int count = line.mid(at, line.indexOf(QLatin1Char(' '), at) - at).toInt();
                bool matches = false;
                for (auto track = recorded.cbegin(); track != recorded.cend(); ++track)
                    matches = matches || RecordedWithin::track(track.value(), last).size() == count;
                QVERIFY2(matches, qPrintable(line));
            }
            QCOMPARE(correct, recorded.size());
        }
        QVERIFY(lines.contains(QStringLiteral("incomplete tracks = 0")));
        QCOMPARE(linesStartingWith(lines, QStringLiteral("success  = ")), units);
        // The measurement's stored files are gone once the test has ended, and its row.
        const QString data = VelkorHelper::getDataPath() + QString::number(id, 16);
        QTRY_VERIFY2(!QFileInfo::exists(data), qPrintable(QDirIterator(data, QDirIterator::Subdirectories).next()));
        QVERIFY(!rig.setupRig.measurements.getMeasurementOnHostById(id));
    }

    // The unit hangs as the stop reaches it and takes it four seconds late: the upload keeps
    // what the unit recorded up to the measurement's stop, which the test stored, not the seconds
    // the unit went on.
    void lateStopKeepsTheRecordingTime()
    {
        freshSession();
        writeSettings(QStringLiteral("TestSetupRecordUpload"),
                      QJsonObject { { "RecordTime", 3 }, { "SecondsTolerance", 3 }, { "SamplingFrequency", 100 },
                                    { "DownSampleMagneto", 5 }, { "DownSamplePressure", 100 } });
        CaseRig rig;
        ThreadedUnit* unit = rig.addUnit(kFirst);
        unit->call([unit] {
            unit->unit->sim.state().recorder.tracks = rawSetupTracks();
            unit->unit->sim.state().recorder.tracksFromSetup = true;
        });
        QVERIFY(rig.connectUnits());
        QSignalSpy generated(rig.setupRig.road.record.get(), &RecordController::generatedNewMeasurement);
        // Owned here: the hang's gate outlives no part of the test.
        auto gate = std::make_shared<QSemaphore>();
        QObject hangs;
        rig.runner->scheduleNewTestCase(TestCase::TcSetupRecordUpload);
        rig.runner->startTesting();
        QTRY_VERIFY_WITH_TIMEOUT(generated.size() == 1 && unit->requestsOf("<SetFeature>") > 0 && [&] {
            quint8 state = 0;
            unit->call([&] { state = unit->unit->sim.state().state; });
            return state == UnitSimulator::kStateRunning;
        }(), 60000);
        // The next switch the unit gets is its stop.
        unit->call([&] {
            unit->unit->sim.faults().freezeOn = "<SetFeature>";
            QObject::connect(&unit->unit->sim, &UnitSimulator::freezeRequested, &hangs,
                             [gate] { gate->tryAcquire(1, 4000); }, Qt::DirectConnection);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!rig.runner->getCurrentTest(), 90000);
        gate->release();
        const quint64 id = generated.at(0).at(0).toULongLong();
        const int recorded = unit->recorded().value(id).value(0x110).size();
        QVERIFY2(recorded >= 650, qPrintable(QString::number(recorded)));
        const QString log = logOf(QStringLiteral("TestSetupRecordUpload"));
        QVERIFY2(log.contains("Overall result: Succeeded "), qPrintable(log.right(1500)));
        QVERIFY(!log.contains(QString::number(recorded) + " expected: 300"));
    }

    // A record and upload test that fails while its units record: the unit that is still there
    // stops recording, nothing recorded stays in the session's data nor in its list, the log
    // ends once, with the part that failed, and the failure names the part and the unit. The
    // unit leaves its link during the recording, falls silent before the stop (the stop time-out
    // made short), or hangs across the stop (its answers overdue after a short time); a unit
    // that hung takes the stop once it goes on.
    void failedRecordingLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("failedPart");
        QTest::addColumn<QString>("why");
        // The part's messages to the gone unit fail, or its going is seen first: either way the
        // reason is led by the part.
        QTest::newRow("a unit leaves while recording") << "leaves" << "Part 2: Enable Recording, Wait 600 Seconds" << " failed";
        QTest::newRow("a unit falls silent before the stop")
                << "silent" << "Part 3: Stop Recording"
                << " failed: unit a2 did not report its recording stopped within 3 s";
        QTest::newRow("a unit hangs across the stop")
                << "frozen" << "Part 3: Stop Recording" << " failed: unit a2 does not answer";
    }
    void failedRecordingLeavesNothingBehind()
    {
        QFETCH(QString, fault);
        QFETCH(QString, failedPart);
        QFETCH(QString, why);
        freshSession();
        const bool leaves = fault == "leaves";
        const int recordTime = leaves ? 600 : fault == "frozen" ? 6 : 2;
        QJsonObject settings { { "RecordTime", recordTime }, { "SecondsTolerance", 3 }, { "SamplingFrequency", 100 },
                               { "DownSampleMagneto", 5 }, { "DownSamplePressure", 100 } };
        if (fault == "silent")
            settings.insert("StopTimeout", 3);
        writeSettings(QStringLiteral("TestSetupRecordUpload"), settings);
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
        // Let go however the function ends: the rig's end asks every unit for its state.
        const std::unique_ptr<ThreadedUnit, void (*)(ThreadedUnit*)> letGo(failing, [](ThreadedUnit* u) { u->thaw(); });
        QSignalSpy generated(rig.setupRig.road.record.get(), &RecordController::generatedNewMeasurement);
        QSignalSpy reports(rig.runner.get(), &TestController::testCaseSignal);
        QSignalSpy failures(rig.runner.get(), &TestController::testCaseFailed);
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
        if (leaves) {
            failing->unplug();
        } else if (fault == "silent") {
            failing->call([failing] { failing->unit->sim.faults().dropAnswers = 1 << 30; });
        } else {
            // Nothing is waited for until the stop: the unit is missed there.
            QVERIFY(rig.setupRig.waitIdle());
            rig.setupRig.devices.setAnswerOverdueMs(1500);
            failing->freeze();
        }

        // Well within the default stop time-out of a minute.
        QTRY_VERIFY_WITH_TIMEOUT(finalResult() != 0 && !rig.runner->getCurrentTest(), 40000);
        failing->thaw();
        QCOMPARE(finalResult(), int(TestCase::RESULT_FAIL));
        QCOMPARE(failures.size(), 1);
        const QString reason = failures.at(0).at(1).toString();
        QVERIFY2(reason.startsWith(failedPart + why) && reason.contains(" a2"), qPrintable(reason));
        // The units the test started and that are still there record no more.
        QTRY_VERIFY_WITH_TIMEOUT(!recording(staying), 20000);
        if (fault == "frozen")
            QTRY_VERIFY_WITH_TIMEOUT(!recording(failing), 20000);
        // Nothing of the recording stays in the session's data, nor in its list.
        QCOMPARE(generated.size(), 1);
        const quint64 id = generated.at(0).at(0).toULongLong();
        QVERIFY(!QFileInfo::exists(VelkorHelper::getDataPath() + QString::number(id, 16)));
        QVERIFY(!rig.setupRig.measurements.getMeasurementOnHostById(id));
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
