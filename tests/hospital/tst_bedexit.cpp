// The bed exit from the bed-board simulator's bed, on the alarm pins of a temporary sysfs tree:
// raised only after an occupied state and the idle time of the empty bed, never by the sensor
// coming online with an empty bed.
#include "HospitalFixture.h"
#include "support/BedBoardSimulator.h"
#include "support/FakeCommandRunner.h"

#include <QSignalSpy>

using namespace HospitalTest;
using namespace VelkorTest;

class TestBedExit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bedExitFromTheSimulatedBed();

private:
    BedSurroundings around;
    std::unique_ptr<HospitalPeer>& peer = around.peer;
};

void TestBedExit::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestBedExit::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestBedExit::init()
{
    around.startTest();
    answerTime(*peer);
}

void TestBedExit::cleanup()
{
    around.endTest();
}

// The simulated patient lies down and gets up: with the bed-exit alarm enabled (as the screens
// store it, "true") both pins go high once the bed has been empty for the idle time, not before,
// and not when the sensor comes online with an empty bed that was empty before; a patient who left
// while the sensor was away raises it after the idle time once the sensor is back. Level output,
// so the pins stay high for the test to see.
void TestBedExit::bedExitFromTheSimulatedBed()
{
    constexpr int kIdleMs = 1000;
    Helper::getInstance()->setSetting("Hospital/BedExitAlarmEnabled", QString("true"));
    Helper::getInstance()->setSetting("Hospital/AlarmOutPulseLength", 0);
    Helper::getInstance()->setSetting("Hospital/BedIdleDetectionTimeout", kIdleMs);
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    BedBoardSimulator sim(link);
    QVERIFY(sim.isRunning());
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
    auto load = [&](int value) {
        for (int board : { 0, 1 })
            QVERIFY(sim.command(QString("values %1 %2 %2 %2 %2").arg(board).arg(value)));
    };
    auto state = [](Bed& bed) { return Monitoring::TrafficLightStates(bed.controller->getMobilityStateInt()); };

    ShiftedClock clock;
    Bed bed;
    bed.build(fastTiming());
    QVERIFY(bed.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getIsSensorConnected(), 10000);
    QCOMPARE(state(bed), Monitoring::NOT_OCCUPIED);
    bed.controller->lockScreen();
    qint64 emptyAtMs = 0;
    QObject context; // the connections end with this test
    connect(bed.params.get(), &HospitalBedParameters::bedOccupiedChanged, &context, [&]() {
        if (!bed.params->getBedOccupied())
            emptyAtMs = clock.nowMs();
    });

    // Empty, unplugged and replugged under the empty bed: no bed exit.
    auto replug = [&](int loadWhileAway) {
        {
            SerialErrorFilter quiet;
            QVERIFY(sim.command("unplug"));
            QTRY_VERIFY_WITH_TIMEOUT(!bed.controller->getIsSensorConnected(), 10000);
        }
        load(loadWhileAway);
        QVERIFY(sim.command("replug"));
        QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getIsSensorConnected(), 10000);
    };
    replug(0);
    QCOMPARE(state(bed), Monitoring::NOT_OCCUPIED);
    QTest::qWait(2 * kIdleMs);
    QCOMPARE(state(bed), Monitoring::NOT_OCCUPIED);
    QVERIFY(!bed.controller->getBedExitAlarmStatus());
    QCOMPARE(alarmPins(*around.sysfs), QString("00"));
    QVERIFY(bed.controller->getScreenState() != int(HospitalController::LockedAlarm)); // locked, maybe dark

    // Occupied, then unplugged; the patient leaves meanwhile: the bed exit after the idle time.
    load(20000);
    QTRY_COMPARE_WITH_TIMEOUT(state(bed), Monitoring::GOOD_ACTIVITY, 10000);
    replug(0);
    QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getBedExitAlarmStatus(), 15000);
    QCOMPARE(state(bed), Monitoring::NOT_OCCUPIED);
    QCOMPARE(alarmPins(*around.sysfs), QString("11"));
    bed.controller->clearBedExit();
    QCOMPARE(alarmPins(*around.sysfs), QString("00"));
    bed.controller->lockScreen();

    // Occupied, unplugged and replugged with the patient still in bed: no bed exit.
    load(20000);
    QTRY_COMPARE_WITH_TIMEOUT(state(bed), Monitoring::GOOD_ACTIVITY, 10000);
    replug(20000);
    QTest::qWait(2 * kIdleMs);
    QCOMPARE(state(bed), Monitoring::GOOD_ACTIVITY);
    QVERIFY(!bed.controller->getBedExitAlarmStatus());

    // In bed again, then out: the alarm after the idle time.
    load(20000);
    QTRY_COMPARE_WITH_TIMEOUT(state(bed), Monitoring::GOOD_ACTIVITY, 10000);
    QCOMPARE(alarmPins(*around.sysfs), QString("00"));
    load(0);
    QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getBedExitAlarmStatus(), 15000);
    const qint64 alarmAtMs = clock.nowMs();
    QVERIFY(emptyAtMs != 0);
    // Sample numbers are refreshed every 50 ms: the idle time in samples may lead the wall clock
    // by one refresh.
    QVERIFY2(alarmAtMs - emptyAtMs >= kIdleMs - 100, qPrintable(QString::number(alarmAtMs - emptyAtMs)));
    QCOMPARE(state(bed), Monitoring::NOT_OCCUPIED);
    QCOMPARE(alarmPins(*around.sysfs), QString("11"));
    QCOMPARE(bed.controller->getScreenState(), int(HospitalController::LockedAlarm));
    QCOMPARE(alarmAnnotations(bed.controller->getMeasurement()), (QList<int> { 6, 7, 6 }));
}

VELKOR_TEST_GUILESS_MAIN(TestBedExit)
#include "tst_bedexit.moc"
