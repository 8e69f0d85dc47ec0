// Bed calibration in the hospital controller: its scheduling when the bed becomes empty, the
// attempts of a sequence, the window, spread limit, score and offsets of an attempt on a settable
// clock, and a calibration of the bed-board simulator's empty bed whose offsets survive a restart.
#include "BedFeeder.h"
#include "HospitalFixture.h"
#include "support/BedBoardSimulator.h"
#include "support/FakeCommandRunner.h"
#include "support/FileFixtures.h"
#include "support/LogCapture.h"

#include "Lintra/Datalayer/HospitalCalibrationData.h"
#include "VelkorHelper.h"

#include <QSignalSpy>

#include <cmath>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

const QString kDebugLines = QStringLiteral("*.debug=false\ndefault.debug=true");
const QString kFailed = QStringLiteral("calibration failed, trying again...");
const QString kNoCalibration = QStringLiteral("Could not calibrate sensor in this sequence.");
const QString kAborted = QStringLiteral("Aborting calibration, patient back in bed.");
const QString kStarting = QStringLiteral("Starting calibration...");
const QString kFatal = QStringLiteral("FATAL: calibration time or current time corrupt!");

const QString kRecordName = QStringLiteral("75bcd15_7b.kqcdm");

// 4000 on one channel: the bed is still empty.
const Load kEmptyHigh { 4000, 0, 0, 0, 0, 0, 0, 0 };

// The calibration timer runs out now: it must be running with the given interval.
void expire(QTimer* timer, int expectedMs)
{
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), expectedMs);
    timer->stop();
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

int countOf(const QStringList& lines, const QString& text)
{
    return lines.filter(text).size();
}

QVector<double> storedOffsets(QDateTime* date = nullptr)
{
    std::unique_ptr<HospitalCalibrationData> r(VelkorHelper::getLatestHospitalCalibration(kBedSerial, date));
    return r->isLoaded() ? r->getMatrix() : QVector<double>();
}

} // namespace

class TestBedCalibration : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void schedulingFromTheLastCalibration_data();
    void schedulingFromTheLastCalibration();
    void restlessBedGetsItsAttempts();
    void occupiedBed_data();
    void occupiedBed();
    void requestedCalibrationEndsVisibly_data();
    void requestedCalibrationEndsVisibly();
    void windowSpreadAndScore_data();
    void windowSpreadAndScore();
    void simulatorBedCalibratedToZero();

private:
    BedSurroundings around;
    std::unique_ptr<FakeCommandRunner> runner;
    std::unique_ptr<FakeClock> clock;
};

void TestBedCalibration::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    answerTime(*around.peer);
}

void TestBedCalibration::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestBedCalibration::init()
{
    around.startTest();
    runner = std::make_unique<FakeCommandRunner>();
}

void TestBedCalibration::cleanup()
{
    clock.reset();
    runner.reset();
    around.endTest();
}

// The bed becoming empty schedules the next calibration from the date of the stored one (read at
// the start with its offsets): refresh minus the elapsed seconds, 5 s once the refresh has passed,
// the refresh without a calibration, nothing for a date in the future. Any other state stops it.
void TestBedCalibration::schedulingFromTheLastCalibration_data()
{
    QTest::addColumn<int>("refreshSecs"); // 0: the default
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("agoSecs");     // negative: in the future
    QTest::addColumn<int>("intervalMs");  // -1: nothing scheduled

    QTest::newRow("no calibration") << 0 << false << 0 << 300000;
    QTest::newRow("100 s ago") << 0 << true << 100 << 200000;
    QTest::newRow("exactly the refresh ago") << 0 << true << 300 << 0;
    QTest::newRow("past the refresh") << 0 << true << 301 << 5000;
    QTest::newRow("refresh 600, 100 s ago") << 600 << true << 100 << 500000;
    QTest::newRow("date in the future") << 0 << true << -3600 << -1;
}

void TestBedCalibration::schedulingFromTheLastCalibration()
{
    QFETCH(int, refreshSecs);
    QFETCH(bool, stored);
    QFETCH(int, agoSecs);
    QFETCH(int, intervalMs);
    if (refreshSecs > 0)
        Helper::getInstance()->setSetting("Hospital/CalibRefreshSecs", refreshSecs);
    clock = std::make_unique<FakeClock>(QDateTime::currentDateTime());
    const QVector<double> offsets { 1, 2, 3, 4, 5, 6, 7, 8.5 };
    const QDateTime date = clock->now().addSecs(-agoSecs);
    if (stored) {
        HospitalCalibrationData record(HospitalController::kHospitalMeasurementNumber, kBedSerial, offsets);
        QVERIFY(record.saveToDisk());
        QVERIFY(setModified(VelkorHelper::getCalibrationPath() + kRecordName, date));
    }

    LogCapture log(kDebugLines);
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    QCOMPARE(c->getCalibrationValues(), stored ? offsets : QVector<double>(8, 0.0));
    QCOMPARE(c->getCalibrationDate().isValid(), stored);
    QTimer* timer = bed.timer("calibrationTimer");
    QVERIFY(timer);
    QCOMPARE(timer->isActive(), intervalMs >= 0);
    if (intervalMs >= 0)
        QCOMPARE(timer->interval(), intervalMs);
    QCOMPARE(countOf(log.all(), kFatal), intervalMs >= 0 ? 0 : 1);

    // The sensor going offline ends the wait; once it is back a user request still works with a
    // corrupt date.
    c->handleSensorOnline(false);
    QVERIFY(!timer->isActive());
    c->handleSensorOnline(true);
    c->userRequestCalibration();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
}

// An empty bed whose channel 0 swings by 4000: three attempts 5 s apart, each logged and retried,
// then the failure message after the fourth expiry, and the offsets stay as they were.
void TestBedCalibration::restlessBedGetsItsAttempts()
{
    clock = std::make_unique<FakeClock>(QDateTime::currentDateTime());
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    Feeder feed { c, clock.get() };
    for (int i = 0; i < 60; ++i) {
        feed.cycle(kEmpty);
        feed.cycle(kEmptyHigh);
    }
    QCOMPARE(c->getMobilityStateInt(), int(Monitoring::NOT_OCCUPIED));

    LogCapture log(kDebugLines);
    QSignalSpy results(c, &HospitalController::newCalibrationResult);
    QTimer* timer = bed.timer("calibrationTimer");
    expire(timer, 300000);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QCOMPARE(countOf(log.all(), kFailed), attempt);
        QCOMPARE(results.count(), 0);
        expire(timer, 5000);
    }
    QCOMPARE(countOf(log.all(), kFailed), 3);
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0), (QVariantList { false, 0, kNoCalibration }));
    QCOMPARE(countOf(log.all(), kNoCalibration), 1);
    QVERIFY(!timer->isActive());
    QCOMPARE(c->getCalibrationValues(), QVector<double>(8, 0.0));
    QVERIFY(!QFile::exists(VelkorHelper::getCalibrationPath() + kRecordName));

    // The next sequence has its attempts again.
    c->triggerNextCalibration(5000);
    expire(timer, 5000);
    QCOMPARE(countOf(log.all(), kFailed), 4);
}

// A patient lying still: a request from the screens is refused (nothing starts) unless the user
// confirmed it for the occupied bed, then it calibrates; a sequence that reaches its timer
// without a request ends with the abort message.
void TestBedCalibration::occupiedBed_data()
{
    QTest::addColumn<QString>("request"); // "confirmed", "unconfirmed" or "none"
    QTest::newRow("requested and confirmed") << "confirmed";
    QTest::newRow("requested, not confirmed") << "unconfirmed";
    QTest::newRow("not requested") << "none";
}

void TestBedCalibration::occupiedBed()
{
    QFETCH(QString, request);
    clock = std::make_unique<FakeClock>(QDateTime::currentDateTime());
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    Feeder feed { c, clock.get() };
    feed.run(120, kLying);
    QVERIFY(c->getMobilityStateInt() != int(Monitoring::NOT_OCCUPIED));
    QVERIFY(c->bedReadsOccupied());
    QTimer* timer = bed.timer("calibrationTimer");
    QVERIFY(!timer->isActive());

    LogCapture log(kDebugLines);
    QSignalSpy results(c, &HospitalController::newCalibrationResult);
    if (request == "confirmed") {
        QVERIFY(c->userRequestCalibration(true));
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.at(0), (QVariantList { false, 0, kStarting }));
        QCOMPARE(countOf(log.all(), "user requested calibration. starting..."), 1);
    } else if (request == "unconfirmed") {
        QVERIFY(!c->userRequestCalibration());
        QCOMPARE(results.count(), 0);
        QCOMPARE(countOf(log.all(), "user requested calibration refused: the bed reads occupied"), 1);
        QVERIFY(!timer->isActive());
        QCOMPARE(c->getCalibrationValues(), QVector<double>(8, 0.0));
        QVERIFY(storedOffsets().isEmpty());
        return;
    } else {
        c->triggerNextCalibration(5000);
    }
    expire(timer, 5000);
    if (request == "confirmed") {
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(1), (QVariantList { true, 0, QString() }));
        QCOMPARE(c->getCalibrationValues(), QVector<double>(8, 10000.0));
        QCOMPARE(storedOffsets(), QVector<double>(8, 10000.0));
    } else {
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.at(0), (QVariantList { false, 0, kAborted }));
        QCOMPARE(countOf(log.all(), kAborted), 1);
        QVERIFY(!timer->isActive());
        QCOMPARE(c->getCalibrationValues(), QVector<double>(8, 0.0));
    }
}

void TestBedCalibration::requestedCalibrationEndsVisibly_data()
{
    QTest::addColumn<QString>("meanwhile"); // "sensor gone", "patient lies down", "patient's state changes"
    QTest::addColumn<bool>("occupied");
    QTest::newRow("the sensor goes away") << "sensor gone" << false;
    QTest::newRow("the patient lies down") << "patient lies down" << false;
    QTest::newRow("confirmed, the patient's state changes") << "state changes" << true;
}

// A calibration asked for on the screens, with its silence and 120 s of silence the nurse added
// meanwhile, ends with a result however it ends: the sensor gone (with why), the patient back in
// bed; confirmed for an occupied bed, the patient's own state changes do not end it. Its end takes
// back what is left of its silence, and only that.
void TestBedCalibration::requestedCalibrationEndsVisibly()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, occupied);
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTestmode", "true");
    // The warning 3 s after lying down.
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTimeout", 0.55);
    clock = std::make_unique<FakeClock>(QDateTime::currentDateTime());
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    Feeder feed { c, clock.get() };
    feed.run(40, occupied ? kLying : kEmpty);
    QCOMPARE(c->getMobilityStateInt(), int(occupied ? Monitoring::GOOD_ACTIVITY : Monitoring::NOT_OCCUPIED));
    QTimer* timer = bed.timer("calibrationTimer");

    QSignalSpy results(c, &HospitalController::newCalibrationResult);
    QVERIFY(c->userRequestCalibration(occupied));
    QVERIFY(c->isCalibrating());
    c->silenceAlarmsForCalibration(300);
    c->addSecsToSilenceAlarms(120);
    QCOMPARE(c->getAlarmSilenceSeconds(), 420);
    for (int tick = 0; tick < 3; ++tick)
        c->secondPassed();
    QCOMPARE(c->getAlarmSilenceSeconds(), 417);

    if (meanwhile == "sensor gone") {
        c->handleSensorOnline(false);
    } else if (meanwhile == "patient lies down") {
        feed.run(40, kLying);
    } else {
        feed.run(80, kLying);
        QCOMPARE(c->getMobilityStateInt(), int(Monitoring::WARNING_ACTIVITY));
        QCOMPARE(results.count(), 1);
        QVERIFY(c->isCalibrating());
        expire(timer, 5000);
    }
    QVERIFY(!c->isCalibrating());
    QCOMPARE(results.count(), 2);
    if (meanwhile == "state changes")
        QCOMPARE(results.last().at(0).toBool(), true);
    else
        QCOMPARE(results.last(), (QVariantList { false, 0,
                                                 meanwhile == "sensor gone"
                                                     ? QString("Could not calibrate: the bed sensor is not connected.")
                                                     : kAborted }));
    // The calibration's 297 s left are gone; the nurse's 120 s stay.
    QVERIFY2(c->getAlarmSilenceSeconds() <= 120 && c->getAlarmSilenceSeconds() >= 115,
             qPrintable(QString::number(c->getAlarmSilenceSeconds())));
}

// One requested attempt over raw samples written straight into the raw track: the window is the
// last 100 sample numbers (from 0 early on), more than 50 samples are needed, a channel may
// spread by 3000 at most, the score adds the spreads truncating after each channel, and the
// offsets are the window's means.
void TestBedCalibration::windowSpreadAndScore_data()
{
    QTest::addColumn<int>("seconds");          // since the start: the current sample is 20 x this
    QTest::addColumn<int>("from");             // first sample of the block
    QTest::addColumn<QVector<double>>("swing"); // per channel: odd samples lie this much higher
    QTest::addColumn<bool>("restlessBefore");  // samples before the block swing by 5000
    QTest::addColumn<QString>("outcome");      // "success", "retry" or "failure"
    QTest::addColumn<int>("score");

    const QVector<double> still(8, 0.0);
    QTest::newRow("spreads 10.5 and 0.6 score 10")
        << 10 << 100 << QVector<double> { 10.5, 0.6, 0, 0, 0, 0, 0, 0 } << false << "success" << 10;
    QTest::newRow("eight spreads of 0.6 score 0") << 10 << 100 << QVector<double>(8, 0.6) << false << "success" << 0;
    QTest::newRow("spread of 3000 accepted")
        << 10 << 100 << QVector<double> { 0, 0, 0, 3000, 0, 0, 0, 0 } << false << "success" << 3000;
    QTest::newRow("spread above 3000 retried")
        << 10 << 100 << QVector<double> { 0, 0, 0, 0, 0, 0, 0, 3000.5 } << false << "retry" << 0;
    QTest::newRow("51 samples suffice") << 10 << 150 << still << false << "success" << 0;
    QTest::newRow("50 samples end the request") << 10 << 151 << still << false << "failure" << 0;
    QTest::newRow("early window starts at 0") << 4 << 0 << QVector<double>(8, 1.0) << false << "success" << 8;
    QTest::newRow("older samples lie outside") << 10 << 100 << still << true << "success" << 0;
}

void TestBedCalibration::windowSpreadAndScore()
{
    QFETCH(int, seconds);
    QFETCH(int, from);
    QFETCH(QVector<double>, swing);
    QFETCH(bool, restlessBefore);
    QFETCH(QString, outcome);
    QFETCH(int, score);
    clock = std::make_unique<FakeClock>(QDateTime::currentDateTime());
    Bed bed;
    QVERIFY(startFedBed(bed));
    HospitalController* c = bed.controller.get();
    clock->advanceMs(seconds * 1000);
    QMetaObject::invokeMethod(c, "updateSampleNumber");
    const quint32 current = c->getCurrentSampleNumber();
    QCOMPARE(current, quint32(20 * seconds));

    // Channel c lies at 1000 x (c + 1), odd samples higher by the channel's swing.
    Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
    QVector<double> sum(8, 0.0);
    int count = 0;
    for (quint32 n = 0; n <= current; ++n) {
        QList<double> v;
        for (int ch = 0; ch < 8; ++ch) {
            const double base = 1000.0 * (ch + 1);
            if (int(n) >= from)
                v.append(base + (n % 2 ? swing.at(ch) : 0.0));
            else
                v.append(base + (n % 2 ? 5000.0 : 0.0));
        }
        if (int(n) < from && !restlessBefore)
            continue;
        raw->AddVectorSample(n, v);
        if (int(n) >= from) {
            for (int ch = 0; ch < 8; ++ch)
                sum[ch] += v.at(ch);
            ++count;
        }
    }

    LogCapture log(kDebugLines);
    QSignalSpy results(c, &HospitalController::newCalibrationResult);
    c->userRequestCalibration();
    QTimer* timer = bed.timer("calibrationTimer");
    expire(timer, 5000);

    if (outcome == "success") {
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(1), (QVariantList { true, score, QString() }));
        QVector<double> means(8);
        for (int ch = 0; ch < 8; ++ch)
            means[ch] = sum.at(ch) / count;
        QCOMPARE(c->getCalibrationValues(), means);
        QDateTime date;
        QCOMPARE(storedOffsets(&date), means);
        QCOMPARE(c->getCalibrationDate(), date);
        QCOMPARE(countOf(log.all(), "calibration success, trigger next periodical calibration..."), 1);
        // The next periodic calibration.
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 300000);
    } else if (outcome == "retry") {
        QCOMPARE(results.count(), 1);
        QCOMPARE(countOf(log.all(), kFailed), 1);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 5000);
    } else {
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(1), (QVariantList { false, 0, kNoCalibration }));
        QVERIFY(!timer->isActive());
        // The request is over: a timer that ran out now would abort nothing and retry nothing.
        c->triggerNextCalibration(5000);
        expire(timer, 5000);
        QCOMPARE(results.count(), 2);
    }
    if (outcome != "success") {
        QCOMPARE(c->getCalibrationValues(), QVector<double>(8, 0.0));
        QVERIFY(!QFile::exists(VelkorHelper::getCalibrationPath() + kRecordName));
    }
}

// The simulator's empty bed (board 0 at 1001..1004, board 1 at 2001..2004) calibrated on
// request: the offsets are its values, the calibrated channels read zero from then on, and the
// next start uses the stored offsets before any new calibration.
void TestBedCalibration::simulatorBedCalibratedToZero()
{
    SerialErrorFilter quietPort;
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    auto sim = std::make_unique<BedBoardSimulator>(link);
    QVERIFY(sim->isRunning());
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
    ShiftedClock realClock;
    const QVector<double> expected { 1001, 1002, 1003, 1004, 2001, 2002, 2003, 2004 };
    {
        Bed bed;
        bed.build(fastTiming());
        QVERIFY(bed.waitStarted());
        HospitalController* c = bed.controller.get();
        Track* raw = bed.track(Track::K77_BED_SENSOR_TRACK_RAW);
        QVERIFY(raw);
        // Wait until the last 5 s hold most of their samples.
        auto windowSamples = [&]() {
            const quint32 now = c->getCurrentSampleNumber();
            return raw->getSampleNumbers(now > 100 ? now - 100 : 0, now).size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(windowSamples() >= 80, 30000);

        QSignalSpy results(c, &HospitalController::newCalibrationResult);
        c->userRequestCalibration();
        expire(bed.timer("calibrationTimer"), 5000);
        QCOMPARE(results.count(), 2);
        QCOMPARE(results.at(1).at(0).toBool(), true);
        QCOMPARE(results.at(1).at(1).toInt(), 0);
        QCOMPARE(c->getCalibrationValues(), expected);
        QCOMPARE(storedOffsets(), expected);

        QSignalSpy live(c, &HospitalController::liveSensorData);
        QTRY_VERIFY_WITH_TIMEOUT(live.count() >= 3, 20000);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(live.last().at(i).toInt(), 0);
    }
    Bed again;
    again.build(fastTiming());
    QVERIFY(again.waitStarted());
    QCOMPARE(again.controller->getCalibrationValues(), expected);
    QVERIFY(again.controller->getCalibrationDate().isValid());
}

VELKOR_TEST_GUILESS_MAIN(TestBedCalibration)
#include "tst_bedcalibration.moc"
