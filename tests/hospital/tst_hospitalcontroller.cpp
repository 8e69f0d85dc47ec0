// The hospital controller against the bed-board simulator on a pseudo-terminal and the HTTPS
// peer: it waits for the service's time, sets or confirms the clock, creates the bed measurement
// on the first start and goes on with it on the next, numbers samples by the wall clock (also
// when the clock is set back), processes one sample per poll cycle, follows the sensor going off-
// and online, and reads its timer settings safely.
#include "HospitalFixture.h"
#include "support/BedBoardSimulator.h"
#include "support/FakeCommandRunner.h"
#include "support/LogCapture.h"

#include "EditionIdentity.h"

#include <QSignalSpy>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {
// The default category's debug lines (the controller's log lines), no other category's.
const QString kDebugLines = QStringLiteral("*.debug=false\ndefault.debug=true");
} // namespace

class TestHospitalController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void noTimeAnswerNoMeasurement();
    void clockSetting_data();
    void clockSetting();
    void firstStartCreatesTheMeasurement();
    void secondStartGoesOnAfterClockSetBack();
    void withoutServiceTime_data();
    void withoutServiceTime();
    void clockBeforeLastStoredSampleWaits();
    void laterServiceTimeKeepsNumbersGoing();
    void sensorOfflineAndBack();
    void autoSaveInterval_data();
    void autoSaveInterval();

private:
    void startSimulator();

    BedSurroundings around;
    std::unique_ptr<HospitalPeer>& peer = around.peer;
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<FakeCommandRunner> runner;
};

void TestHospitalController::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestHospitalController::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestHospitalController::init()
{
    around.startTest();
    answerTime(*peer);
    peer->clearRequests();
    runner = std::make_unique<FakeCommandRunner>();
}

void TestHospitalController::cleanup()
{
    sim.reset();
    runner.reset();
    around.endTest();
}

void TestHospitalController::startSimulator()
{
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim = std::make_unique<BedBoardSimulator>(link);
    QVERIFY(sim->isRunning());
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
}

// Without a time answer nothing is measured however long it runs; the wait is logged once a
// minute, not at every attempt, and the time is asked for again at every attempt.
void TestHospitalController::noTimeAnswerNoMeasurement()
{
    peer->answer(kTimePath, 500, "busy", "text/plain");
    ShiftedClock clock;
    LogCapture log(kDebugLines);
    Bed bed;
    bed.build(fastTiming());
    QTest::qWait(1500);
    QVERIFY(!bed.controller->getIsTimeSynchronized());
    QVERIFY(!bed.controller->getMeasurement());
    QCOMPARE(log.all().filter("did not yet get valid time. not starting measurement...").size(), 1);
    int timeRequests = 0;
    for (const PeerRequest& r : peer->requests())
        timeRequests += r.path == kTimePath;
    QVERIFY2(timeRequests >= 3, qPrintable(QString::number(timeRequests)));
    QVERIFY(runner->calls().isEmpty());
    bed.end();
    QVERIFY(QDir(Measurement::dataPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The service's time against the local clock: agreement within 2 s needs no command; otherwise
// "sudo -n date -s @<seconds>" runs as an argument list with a time-out, only for a plausible
// time, and a failed command is tried again with the next answer.
void TestHospitalController::clockSetting_data()
{
    QTest::addColumn<qint64>("localAheadMs");   // local clock minus the real time
    QTest::addColumn<qint64>("serviceOffsetS"); // service time minus the real time
    QTest::addColumn<int>("firstExitCode");
    QTest::addColumn<int>("expectedCommands");  // -1: at least two
    QTest::addColumn<bool>("synchronized");

    const QDateTime built = QDateTime::fromString(EditionIdentity::buildDate(), "yyyy.MM.dd.hh.mm.ss");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The service answers whole seconds: its time lies up to 1 s behind the real time.
    QTest::newRow("agrees within 2 s") << qint64(500) << qint64(0) << 0 << 0 << true;
    QTest::newRow("agrees the other way") << qint64(-900) << qint64(0) << 0 << 0 << true;
    QTest::newRow("an hour behind") << qint64(-3600000) << qint64(0) << 0 << 1 << true;
    QTest::newRow("command fails once") << qint64(-3600000) << qint64(0) << 1 << -1 << true;
    QTest::newRow("before the build") << qint64(0) << (built.toSecsSinceEpoch() - now - 86400) << 0 << 0 << false;
    QTest::newRow("twenty years after the build")
        << qint64(0) << (built.addYears(20).toSecsSinceEpoch() - now + 86400) << 0 << 0 << false;
}

void TestHospitalController::clockSetting()
{
    QFETCH(qint64, localAheadMs);
    QFETCH(qint64, serviceOffsetS);
    QFETCH(int, firstExitCode);
    QFETCH(int, expectedCommands);
    QFETCH(bool, synchronized);
    answerTime(*peer, serviceOffsetS);
    runner->scriptExitCode(firstExitCode);
    ShiftedClock clock(localAheadMs);
    Bed bed;
    bed.build(fastTiming());
    QSignalSpy synced(bed.controller.get(), &HospitalController::timeSynchronizedChanged);
    if (synchronized) {
        QVERIFY(bed.waitStarted());
    } else {
        QTest::qWait(1500);
        QVERIFY(!bed.controller->getMeasurement());
    }
    QCOMPARE(bed.controller->getIsTimeSynchronized(), synchronized);
    QCOMPARE(synced.count(), synchronized ? 1 : 0);
    // A time answer marks the service online.
    QVERIFY(bed.controller->getIsOnline());

    const QList<FakeCommandRunner::Call> calls = runner->calls();
    if (expectedCommands >= 0)
        QCOMPARE(calls.size(), expectedCommands);
    else
        QVERIFY(calls.size() >= 2);
    for (const FakeCommandRunner::Call& call : calls) {
        QCOMPARE(call.argv().mid(0, 4), (QStringList { "sudo", "-n", "date", "-s" }));
        QCOMPARE(call.argv().size(), 5);
        QVERIFY(call.arguments.last().startsWith('@'));
        const qint64 seconds = call.arguments.last().mid(1).toLongLong();
        QVERIFY(qAbs(seconds - QDateTime::currentSecsSinceEpoch()) <= 5);
        QCOMPARE(call.timeoutMs, HospitalController::kSetTimeCommandTimeoutMs);
    }
    // Once set, later answers do not set the clock again.
    const int before = calls.size();
    QTest::qWait(300);
    QCOMPARE(runner->calls().size(), before);
}

// The first start creates the measurement with its identity and its tracks in the stated order,
// lists it on the host; the simulator's boards then give one processed sample per poll cycle,
// numbered by the wall clock.
void TestHospitalController::firstStartCreatesTheMeasurement()
{
    startSimulator();
    ShiftedClock clock;
    Bed bed;
    bed.build(fastTiming());
    QSignalSpy live(bed.controller.get(), &HospitalController::liveSensorData);
    QVERIFY(bed.waitStarted());
    Measurement* m = bed.controller->getMeasurement();
    QCOMPARE(m->getMeasurementID(), quint64(0x75BCD15));
    QCOMPARE(m->getLabel(), QString("Mobility Monitor"));
    QCOMPARE(m->getMeasurementType(), 5);
    QCOMPARE(m->getSamplingRate(), quint16(20));
    QCOMPARE(m->getDeviceSerialsInMeasurement(), QList<quint64> { kBedSerial });
    QVERIFY(qAbs(m->getStartTime().toMSecsSinceEpoch() - clock.nowMs()) < 2000);
    QCOMPARE(bed.controller->getSensorIDString(), QString("7b"));
    QCOMPARE(bed.registry->getMeasurementsOnHost(), QList<Measurement*> { m });

    const QList<quint16> created { 0x700, 0x701, 0x702, 0x703, 0x704, 0x705, 0x706, 0x707, 0x7E0, 0x7E1, 0x708,
                                   0x709, 0x70A, 0x70B, 0x70C, 0x70D, 0x70E, 0x70F, 0x710, 0x71E, 0x71A, 0x71B };
    const QList<quint16> order = m->getTrackListConst(kBedSerial)->getTrackOrder();
    QCOMPARE(order.mid(0, created.size()), created);
    for (quint16 later : { 0x71C, 0x71D, 0x71F, 0x801 })
        QVERIFY2(order.contains(later), qPrintable(QString::number(later, 16)));

    // Samples: the simulator's values (board 0 1001..1004, board 1 2001..2004), one per poll
    // cycle (a new data id every 50 ms, polled every 24 ms), at wall-clock numbers.
    QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getIsSensorConnected(), 15000);
    Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
    QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() >= 10, 15000);
    // The cycles of the current second are stored with its step: counted here, all are stored.
    bed.controller->storePendingSamples();
    const quint32 firstCount = raw->getNumberOfSamples();
    QElapsedTimer window;
    window.start();
    QTest::qWait(3000);
    bed.controller->storePendingSamples();
    const quint32 processed = raw->getNumberOfSamples() - firstCount;
    const double perSecond = processed * 1000.0 / window.elapsed();
#ifndef __SANITIZE_THREAD__ // the rates mean nothing at a sanitizer's speed
    // Never more than the boards' 20 ids a second; fewer when a busy machine delays polls.
    QVERIFY2(perSecond >= 5.0 && perSecond <= 21.0, qPrintable(QString::number(perSecond)));
#endif
    QCOMPARE(quint32(live.count()), raw->getNumberOfSamples());
    const QList<quint32> numbers = sampleNumbers(raw);
    for (int i = 1; i < numbers.size(); ++i)
        QVERIFY(numbers[i] > numbers[i - 1]);
    const quint32 wall = quint32((clock.nowMs() - m->getStartTime().toMSecsSinceEpoch()) * 20 / 1000);
    // Never ahead of the wall clock; behind it by the cycles a busy machine did not deliver.
    QVERIFY2(numbers.last() + 400 >= wall && numbers.last() <= wall + 2,
             qPrintable(QString("%1 / %2").arg(numbers.last()).arg(wall)));
    QCOMPARE(sampleNumbers(bed.track(Track::K77_BED_SENSOR_TRACK)).mid(0, numbers.size()), numbers);
    QCOMPARE(sampleNumbers(bed.track(Track::K77_POSITION)).mid(0, numbers.size()), numbers);
    bool exact = false;
    const QList<double> v = raw->getVectorSample(numbers.last(), &exact, nullptr, 0, {});
    QVERIFY(exact);
    QCOMPARE(v, (QList<double> { 1001, 1002, 1003, 1004, 2001, 2002, 2003, 2004 }));
    QCOMPARE(live.last().at(7).toInt(), 2004);
}

// A second start over the same folder loads the measurement and goes on: same start, numbers
// above those stored. The clock set back by a minute does not make numbers fall back.
void TestHospitalController::secondStartGoesOnAfterClockSetBack()
{
    startSimulator();
    ShiftedClock clock;
    QDateTime started;
    quint32 lastBefore = 0;
    quint32 countBefore = 0;
    {
        Bed bed;
        bed.build(fastTiming());
        QVERIFY(bed.waitStarted());
        started = bed.controller->getMeasurement()->getStartTime();
        Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
        QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() >= 20, 8000);
        bed.end(); // saves
    }
    {
        auto stored = reloadBedMeasurement();
        QVERIFY(stored);
        Track* raw = trackOf(stored.get(), Track::K77_BED_SENSOR_TRACK_RAW);
        countBefore = raw->getNumberOfSamples();
        lastBefore = raw->getMaxSampleNumber();
        QVERIFY(countBefore >= 20);
        QCOMPARE(trackOf(stored.get(), Track::K77_POSITION)->getMaxSampleNumber(), lastBefore);
    }

    clock.shift(-60000);
    LogCapture log(kDebugLines);
    Bed bed;
    bed.build(fastTiming());
    QVERIFY(bed.waitStarted());
    Measurement* m = bed.controller->getMeasurement();
    QVERIFY(log.contains("Loaded bed measurement"));
    QCOMPARE(m->getStartTime(), started);
    QVERIFY(bed.controller->getCurrentSampleNumber() > lastBefore);
    Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
    QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() >= countBefore + 40, 8000);
    const QList<quint32> numbers = sampleNumbers(raw);
    const QList<quint32> after = numbers.mid(int(countBefore));
    QVERIFY(after.first() > lastBefore);
    for (int i = 1; i < after.size(); ++i)
        QVERIFY(after[i] > after[i - 1]);
    // One number per cycle while the wall clock lies behind, nothing refused on the way.
    QVERIFY2(after.last() - after.first() < quint32(after.size()) + 4,
             qPrintable(QString("%1..%2 in %3").arg(after.first()).arg(after.last()).arg(after.size())));
    QCOMPARE(bed.controller->getRefusedCycles(), quint64(0));
}

// No valid time from the service within "Hospital/ServiceTimeWaitMs": a plausible local clock
// starts the monitoring with a warning that the time is not confirmed; an implausible one keeps
// the bed waiting, says so on the screen's status text and warns once a minute.
void TestHospitalController::withoutServiceTime_data()
{
    QTest::addColumn<int>("timeStatus");     // status of the time answers
    QTest::addColumn<qint64>("localAheadMs");
    QTest::addColumn<bool>("starts");

    const QDateTime built = QDateTime::fromString(EditionIdentity::buildDate(), "yyyy.MM.dd.hh.mm.ss");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QTest::newRow("service answers 500") << 500 << qint64(0) << true;
    QTest::newRow("service answers garbage") << 200 << qint64(0) << true;
    QTest::newRow("clock before the build") << 500 << (built.toMSecsSinceEpoch() - now - 86400000) << false;
    QTest::newRow("clock 20 years after the build")
        << 500 << (built.addYears(20).toMSecsSinceEpoch() - now + 86400000) << false;
}

void TestHospitalController::withoutServiceTime()
{
    QFETCH(int, timeStatus);
    QFETCH(qint64, localAheadMs);
    QFETCH(bool, starts);
    peer->answer(kTimePath, timeStatus, timeStatus == 200 ? "<html>gateway</html>" : "busy", "text/plain");
    Helper::getInstance()->setSetting("Hospital/ServiceTimeWaitMs", 300);
    ShiftedClock clock(localAheadMs);
    LogCapture log;
    Bed bed;
    QElapsedTimer sinceBuild;
    sinceBuild.start();
    bed.build(fastTiming());
    QSignalSpy status(bed.controller.get(), &HospitalController::monitoringStatusTextChanged);
    if (starts) {
        QVERIFY(bed.waitStarted());
        QVERIFY(sinceBuild.elapsed() >= 300);
        QVERIFY(bed.controller->getIsOnLocalClock());
        QVERIFY(!bed.controller->getIsTimeSynchronized());
        QVERIFY(bed.controller->getMonitoringStatusText().isEmpty());
        QCOMPARE(log.all().filter("the time is not confirmed").size(), 1);
        // Asked for again with the keep-alive; nothing set the clock.
        QVERIFY(runner->calls().isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!bed.controller->getMonitoringStatusText().isEmpty(), 5000);
        QTest::qWait(1000);
        QVERIFY(!bed.controller->getMeasurement());
        QCOMPARE(status.count(), 1);
        QVERIFY(bed.controller->getMonitoringStatusText().contains("not monitored"));
        QCOMPARE(log.all().filter("is not plausible").size(), 1);
        QVERIFY2(log.contains("the bed is not monitored"), qPrintable(log.joined()));
    }
    // The wait itself is a warning, once a minute.
    QCOMPARE(log.all().filter("did not yet get valid time. not starting measurement...").size(), 1);
    QVERIFY(!log.contains("JSON Error"));
    bed.end();
}

// A local clock that lies before the last stored sample of the measurement is not trusted.
void TestHospitalController::clockBeforeLastStoredSampleWaits()
{
    startSimulator();
    // Two hours ahead, so that an hour back still lies after the build date.
    ShiftedClock clock(2 * 3600000);
    {
        Bed bed;
        bed.build(fastTiming());
        QVERIFY(bed.waitStarted());
        Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
        QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() >= 20, 8000);
        bed.end(); // saves
    }
    peer->answer(kTimePath, 500, "busy", "text/plain");
    Helper::getInstance()->setSetting("Hospital/ServiceTimeWaitMs", 200);
    clock.shift(-3600000);
    LogCapture log;
    Bed bed;
    bed.build(fastTiming());
    QTRY_VERIFY_WITH_TIMEOUT(!bed.controller->getMonitoringStatusText().isEmpty(), 5000);
    QVERIFY(!bed.controller->getMeasurement());
    QVERIFY2(log.contains("not after the last stored sample"), qPrintable(log.joined()));

    // The clock put right (by hand, or a time server) lets the monitoring start.
    clock.shift(3600000 + 2000);
    QVERIFY(bed.waitStarted());
    QVERIFY(bed.controller->getMonitoringStatusText().isEmpty());
    QVERIFY(log.contains("Loaded bed measurement"));
}

// Monitoring on a local clock an hour ahead; then the service's time comes: the clock rules
// apply ("sudo -n date"), and when the clock goes back by that hour the sample numbers do not.
void TestHospitalController::laterServiceTimeKeepsNumbersGoing()
{
    startSimulator();
    peer->answer(kTimePath, 500, "busy", "text/plain");
    Helper::getInstance()->setSetting("Hospital/ServiceTimeWaitMs", 200);
    Helper::getInstance()->setSetting("Hospital/RestPingInterval", 1000);
    ShiftedClock clock(3600000);
    Bed bed;
    bed.build(fastTiming());
    QSignalSpy synced(bed.controller.get(), &HospitalController::timeSynchronizedChanged);
    QVERIFY(bed.waitStarted());
    QVERIFY(bed.controller->getIsOnLocalClock());
    Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
    QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() >= 20, 8000);
    QVERIFY(runner->calls().isEmpty());

    answerTime(*peer);
    QTRY_VERIFY_WITH_TIMEOUT(synced.count() == 1, 10000);
    QVERIFY(bed.controller->getIsTimeSynchronized());
    QVERIFY(!bed.controller->getIsOnLocalClock());
    const QList<FakeCommandRunner::Call> calls = runner->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().argv().mid(0, 4), (QStringList { "sudo", "-n", "date", "-s" }));
    const qint64 set = calls.first().arguments.last().mid(1).toLongLong();
    QVERIFY(qAbs(set - QDateTime::currentSecsSinceEpoch()) <= 5);

    // What the date command did to the clock.
    const quint32 countBefore = raw->getNumberOfSamples();
    const quint32 lastBefore = raw->getMaxSampleNumber();
    clock.shift(-3600000);
    QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() >= countBefore + 40, 10000);
    const QList<quint32> numbers = sampleNumbers(raw);
    for (int i = 1; i < numbers.size(); ++i)
        QVERIFY2(numbers[i] > numbers[i - 1], qPrintable(QString("%1 after %2").arg(numbers[i]).arg(numbers[i - 1])));
    QVERIFY(numbers.last() > lastBefore);
    // An hour's step back refuses no cycle for it (every cycle of the hour would be refused). A
    // loaded machine can still deliver a burst of buffered cycles that runs ahead of the wall
    // clock and is refused: a handful at most.
    QVERIFY2(bed.controller->getRefusedCycles() <= 10, qPrintable(QString::number(bed.controller->getRefusedCycles())));
}

// The sensor unplugged: SENSOR_OFFLINE, its samples saved once and no periodic save; back:
// NOT_OCCUPIED and saving again.
void TestHospitalController::sensorOfflineAndBack()
{
    startSimulator();
    ShiftedClock clock;
    Bed bed;
    bed.build(fastTiming());
    QSignalSpy connected(bed.controller.get(), &HospitalController::sensorConnectedChanged);
    QVERIFY(bed.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getIsSensorConnected(), 15000);
    QCOMPARE(bed.controller->getMobilityStateInt(), int(Monitoring::NOT_OCCUPIED));
    QVERIFY(bed.timer("saveTimer")->isActive());
    QVERIFY(bed.params->getBedOnline());

    Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
    quint32 offlineCount = 0;
    {
        LogCapture offlineLog(kDebugLines);
        SerialErrorFilter quiet; // installed last: it sees the messages first
        QVERIFY(sim->command("unplug"));
        QTRY_VERIFY_WITH_TIMEOUT(!bed.controller->getIsSensorConnected(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(offlineLog.contains(" Bed measurement saved up to sample "), 15000);
        QCOMPARE(bed.controller->getMobilityStateInt(), int(Monitoring::SENSOR_OFFLINE));
        QVERIFY(!bed.timer("saveTimer")->isActive());
        QVERIFY(!bed.params->getBedOnline());
        offlineCount = raw->getNumberOfSamples();
        QTest::qWait(500);
        QCOMPARE(raw->getNumberOfSamples(), offlineCount);
    }

    QVERIFY(sim->command("replug"));
    QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getIsSensorConnected(), 15000);
    QCOMPARE(bed.controller->getMobilityStateInt(), int(Monitoring::NOT_OCCUPIED));
    QVERIFY(bed.timer("saveTimer")->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() > offlineCount + 10, 15000);
    // Saving resumes: a periodic save on the pool writes the samples of the new connection.
    LogCapture log(kDebugLines);
    bed.timer("saveTimer")->setInterval(100);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(" Bed measurement saved up to sample "), 15000);
    QVERIFY(connected.count() >= 3);
}

// "Hospital/AutoSaveTimeoutMs" read as 0 or text never gives a 0 ms timer: at least 10 s, with
// a log line.
void TestHospitalController::autoSaveInterval_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<bool>("clampLogged");
    QTest::newRow("absent") << QVariant() << 600000 << false;
    QTest::newRow("zero") << QVariant(0) << 10000 << true;
    QTest::newRow("text") << QVariant("10min") << 10000 << true;
    QTest::newRow("too short") << QVariant(500) << 10000 << true;
    QTest::newRow("a minute") << QVariant("60000") << 60000 << false;
}

void TestHospitalController::autoSaveInterval()
{
    QFETCH(QVariant, stored);
    QFETCH(int, intervalMs);
    QFETCH(bool, clampLogged);
    if (stored.isValid())
        Helper::getInstance()->setSetting("Hospital/AutoSaveTimeoutMs", stored);
    peer->answer(kTimePath, 500, "busy", "text/plain");
    LogCapture log;
    Bed bed;
    bed.build(fastTiming());
    QCOMPARE(bed.timer("saveTimer")->interval(), intervalMs);
    QCOMPARE(log.contains("Hospital/AutoSaveTimeoutMs"), clampLogged);
}

VELKOR_TEST_GUILESS_MAIN(TestHospitalController)
#include "tst_hospitalcontroller.moc"
