// A still patient's time without movement across a gap of the bed boards (the bed-board simulator
// frozen by SIGSTOP, or ended and started again): the gap neither restarts nor pauses it. A
// patient in a warning or alarm state before the gap is in it after, the alarm comes when his time
// without movement is up however the gap fell, and the gap itself calls nobody.
#include "HospitalFixture.h"
#include "support/BedBoardSimulator.h"

#include "Lintra/Datalayer/Movement.h"

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

// Every channel of both boards under a patient lying still.
constexpr int kLyingLoad = 20000;

} // namespace

class TestBoardGap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void stillPatientsTimeRunsOnAcrossTheGap_data();
    void stillPatientsTimeRunsOnAcrossTheGap();

private:
    BedSurroundings around;
};

void TestBoardGap::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestBoardGap::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestBoardGap::init()
{
    around.startTest();
    answerTime(*around.peer);
}

void TestBoardGap::cleanup()
{
    around.endTest();
}

void TestBoardGap::stillPatientsTimeRunsOnAcrossTheGap_data()
{
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("stateBefore");
    // Test mode: the alarm after timeout x 60 s without movement, the warning from the start (the
    // timeouts lie below half an hour).
    QTest::addColumn<double>("timeoutHours");
    // The nurse cleared the alarm before the gap (it stays cleared after it).
    QTest::addColumn<bool>("cleared");
    QTest::newRow("frozen in the warning") << false << int(Monitoring::WARNING_ACTIVITY) << 0.3 << false;
    QTest::newRow("ended in the warning") << true << int(Monitoring::WARNING_ACTIVITY) << 0.3 << false;
    QTest::newRow("frozen in the alarm") << false << int(Monitoring::ALARM_ACTIVITY) << 0.1 << false;
    QTest::newRow("ended in the alarm, cleared") << true << int(Monitoring::ALARM_ACTIVITY) << 0.1 << true;
}

// The patient lies down and lies still; once his first movement is judged (the settling, some
// seconds after lying down), his time without movement counts from it. The boards stop answering
// while he is in the warning (until his alarm is due) or in the alarm: when they are back he is in
// the same state, still counted from that movement, and a due alarm comes at the first second.
void TestBoardGap::stillPatientsTimeRunsOnAcrossTheGap()
{
    QFETCH(bool, ended);
    QFETCH(int, stateBefore);
    QFETCH(double, timeoutHours);
    QFETCH(bool, cleared);
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTestmode", "true");
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTimeout", timeoutHours);
    Helper::getInstance()->setSetting("Hospital/AlarmOutPulseLength", 0);
    const quint32 alarmAfterSamples = quint32(timeoutHours * 60 * HospitalController::kSamplingRate);
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    auto sim = std::make_unique<BedBoardSimulator>(link);
    QVERIFY(sim->isRunning());
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
    auto lie = [&sim]() {
        for (int board : { 0, 1 })
            if (!sim->command(QString("values %1 %2 %2 %2 %2").arg(board).arg(kLyingLoad)))
                return false;
        return true;
    };

    ShiftedClock clock;
    Bed bed;
    bed.build(fastTiming());
    QVERIFY(bed.waitStarted());
    HospitalController* c = bed.controller.get();
    QTRY_VERIFY_WITH_TIMEOUT(c->getIsSensorConnected(), 10000);
    auto state = [c]() { return c->getMobilityStateInt(); };
    auto lastMovement = [c]() {
        return static_cast<Movement*>(c->getLastRelevantMovement())->getMovementSampleNumber();
    };

    QVERIFY(lie());
    QTRY_COMPARE_WITH_TIMEOUT(bed.params->getMovementStatus(), QString("Resting"), 60000);
    const quint32 still = lastMovement();
    QTRY_COMPARE_WITH_TIMEOUT(state(), stateBefore, 30000);
    if (stateBefore == Monitoring::ALARM_ACTIVITY) {
        QTRY_VERIFY_WITH_TIMEOUT(c->getMobilityAlarmStatus(), 10000);
        if (cleared)
            c->clearMobilityAlert();
    }
    QCOMPARE(lastMovement(), still);
    const QList<int> callsBefore = alarmAnnotations(c->getMeasurement());

    // The states from the gap on.
    QObject watch;
    QList<int> states;
    connect(c, &HospitalController::mobilityStateChanged, &watch, [&states, c]() {
        states.append(c->getMobilityStateInt());
    });
    {
        SerialErrorFilter quiet;
        if (ended)
            sim->end();
        else
            sim->freeze();
        QTRY_VERIFY_WITH_TIMEOUT(!c->getIsSensorConnected(), 15000);
        QCOMPARE(state(), int(Monitoring::SENSOR_OFFLINE));
        // Away until the alarm is due (it is already there in the alarm rows).
        QTRY_VERIFY_WITH_TIMEOUT(c->getCurrentSampleNumber() > still + alarmAfterSamples + 20, 60000);
        if (ended) {
            sim = std::make_unique<BedBoardSimulator>(link);
            QVERIFY(sim->isRunning());
            QVERIFY(lie());
        } else {
            sim->thaw();
        }
        QTRY_VERIFY_WITH_TIMEOUT(c->getIsSensorConnected(), 15000);
    }
    QCOMPARE(states.value(0), int(Monitoring::SENSOR_OFFLINE));
    QCOMPARE(states.value(1), stateBefore);
    QCOMPARE(lastMovement(), still);
    QTRY_COMPARE_WITH_TIMEOUT(state(), int(Monitoring::ALARM_ACTIVITY), 10000);
    QCOMPARE(lastMovement(), still);
    // Never good again: the patient has not moved.
    QVERIFY2(!states.contains(int(Monitoring::GOOD_ACTIVITY)), qPrintable(QString::number(states.size())));
    if (stateBefore == Monitoring::WARNING_ACTIVITY) {
        // The alarm was due during the gap: it comes at once, raised and calling the nurse.
        QCOMPARE(states.mid(0, 3), (QList<int> { Monitoring::SENSOR_OFFLINE, Monitoring::WARNING_ACTIVITY,
                                                 Monitoring::ALARM_ACTIVITY }));
        QTRY_VERIFY_WITH_TIMEOUT(c->getMobilityAlarmStatus(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(alarmPins(*around.sysfs), QString("11"), 10000);
    } else {
        // The alarm as the nurse left it before the gap, and no new call for the gap.
        QCOMPARE(c->getMobilityAlarmStatus(), !cleared);
        QCOMPARE(alarmAnnotations(c->getMeasurement()), callsBefore);
    }
}

VELKOR_TEST_GUILESS_MAIN(TestBoardGap)
#include "tst_boardgap.moc"
