// The alarm outputs of the bedside monitor on the two pins of a temporary sysfs tree, with the
// alarm annotations of the bed measurement: level and pulse outputs that follow the combined
// status, raises dropped while disabled or silenced, the silence count-down, and a pin that
// cannot be written.
#include "AlarmFixture.h"
#include "support/LogCapture.h"

#include "Gui/NotificationHub.h"

#include <QSignalSpy>

using namespace AlarmTest;

class TestAlarmOutputs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void outputsFollowTheCombinedStatus_data();
    void outputsFollowTheCombinedStatus();
    void runningPulseIsNotRestarted();
    void raisesSuppressed_data();
    void raisesSuppressed();
    void silenceCountsDownWithoutReRaise();
    void failedPinWriteIsReported();

private:
    AlarmSurroundings s;
};

void TestAlarmOutputs::initTestCase()
{
    const QString error = s.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestAlarmOutputs::cleanupTestCase()
{
    QVERIFY(s.endCase());
}

void TestAlarmOutputs::init()
{
    s.startTest();
}

void TestAlarmOutputs::cleanup()
{
    s.endTest();
}

// Both pins follow the combined status: a rise puts the locked screen in its alarm state, a
// second alarm changes nothing (no second pulse, no annotation, no alarm screen) unless it is a
// bed exit, which always calls the nurse and shows the alarm screen; clearing one of two changes
// nothing, clearing the last writes the alarm-off annotation. Level output holds the pins; a
// pulse drops them after its length and a clear switches nothing.
void TestAlarmOutputs::outputsFollowTheCombinedStatus_data()
{
    QTest::addColumn<QVariant>("pulseLength");
    QTest::addColumn<bool>("pulse");
    QTest::newRow("level") << QVariant(0) << false;
    QTest::newRow("level, negative") << QVariant(-5) << false;
    QTest::newRow("pulse of 300 ms") << QVariant(300) << true;
    QTest::newRow("pulse, stored as text") << QVariant("300") << true;
}

void TestAlarmOutputs::outputsFollowTheCombinedStatus()
{
    QFETCH(QVariant, pulseLength);
    QFETCH(bool, pulse);
    setSetting("Hospital/AlarmOutPulseLength", pulseLength);
    setSetting("Hospital/BedExitAlarmEnabled", true);
    setSetting("Hospital/BedEdgeAlarmEnabled", 1);
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();
    Measurement* m = c->getMeasurement();
    c->lockScreen();

    // The rise: the locked screen shows the alarm, after the pins are already high (the
    // screen's reaction must not hold up the nurse call).
    QStringList pinsAtScreenChange;
    QObject context; // the connections end with this test
    const QMetaObject::Connection watch = connect(c, &HospitalController::screenStateChanged, &context,
                                                  [&] { pinsAtScreenChange << s.pins(); });
    c->bedExit();
    disconnect(watch);
    QVERIFY(c->getHasAlarm());
    QCOMPARE(s.pins(), QString("11"));
    QCOMPARE(c->getScreenState(), int(HospitalController::LockedAlarm));
    QCOMPARE(pinsAtScreenChange, QStringList { "11" });
    QCOMPARE(alarmAnnotations(m), QList<int> { 6 });
    if (pulse)
        QTRY_COMPARE_WITH_TIMEOUT(s.pins(), QString("00"), 10000);
    const QString held = pulse ? "00" : "11";

    // A nurse unlocks and locks again; alarms that do not change the combined status lock
    // nothing.
    c->handleUnlock();
    c->lockScreen();
    c->setBedEdgeAlarmStatus(true);
    c->clearBedExit();
    QVERIFY(c->getHasAlarm());
    QCOMPARE(s.pins(), held);
    QCOMPARE(c->getScreenState(), int(HospitalController::Locked));
    QCOMPARE(alarmAnnotations(m), QList<int> { 6 });
    QVERIFY(!bed.timer("alarmTimer")->isActive());

    // A bed exit while the bed-edge alarm stands is a new call of the nurse.
    c->bedExit();
    QCOMPARE(s.pins(), QString("11"));
    QCOMPARE(c->getScreenState(), int(HospitalController::LockedAlarm));
    QCOMPARE(alarmAnnotations(m), (QList<int> { 6, 6 }));
    if (pulse)
        QTRY_COMPARE_WITH_TIMEOUT(s.pins(), QString("00"), 10000);
    c->handleUnlock();
    c->lockScreen();
    c->clearBedExit();

    c->setBedEdgeAlarmStatus(false);
    QVERIFY(!c->getHasAlarm());
    QCOMPARE(s.pins(), QString("00"));
    QCOMPARE(alarmAnnotations(m), (QList<int> { 6, 6, 7 }));
    QCOMPARE(c->getScreenState(), int(HospitalController::Locked));
}

// Pulse output: an alarm cleared and raised again within the pulse does not restart it; both
// changes are annotated.
void TestAlarmOutputs::runningPulseIsNotRestarted()
{
    setSetting("Hospital/AlarmOutPulseLength", 60000);
    setSetting("Hospital/BedExitAlarmEnabled", true);
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();
    QTimer* pulse = bed.timer("alarmTimer");
    c->bedExit();
    QVERIFY(pulse->isActive());
    QTest::qWait(200);
    const int before = pulse->remainingTime();
    QVERIFY2(before < 60000, qPrintable(QString::number(before)));
    c->clearBedExit();
    c->bedExit();
    QVERIFY(pulse->isActive());
    QVERIFY2(pulse->remainingTime() <= before, qPrintable(QString::number(pulse->remainingTime())));
    QCOMPARE(s.pins(), QString("11"));
    QCOMPARE(alarmAnnotations(c->getMeasurement()), (QList<int> { 6, 7, 6 }));
}

// A raise while disabled or silenced is dropped with its log line: no status, no pins, no
// annotation, no post; nothing is queued for later.
void TestAlarmOutputs::raisesSuppressed_data()
{
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<bool>("silenced");
    QTest::addColumn<QString>("line");
    QTest::newRow("bed exit disabled") << "bedExit" << false << "suppressed bed exit alarm since disabled";
    QTest::newRow("bed exit silenced") << "bedExit" << true << "suppressed bed exit alarm since silenced";
    QTest::newRow("bed edge disabled") << "bedEdge" << false << "suppressed bed edge alarm since disabled";
    QTest::newRow("bed edge silenced") << "bedEdge" << true << "suppressed bed edge alarm since silenced";
    QTest::newRow("mobility disabled") << "mobility" << false << "suppressed mobility alarm since disabled";
    QTest::newRow("mobility silenced") << "mobility" << true << "suppressed mobility alarm since silenced";
}

void TestAlarmOutputs::raisesSuppressed()
{
    QFETCH(QString, alarm);
    QFETCH(bool, silenced);
    QFETCH(QString, line);
    if (silenced) {
        setSetting("Hospital/BedExitAlarmEnabled", true);
        setSetting("Hospital/BedEdgeAlarmEnabled", "true");
        setSetting("Hospital/MobilityAlarmTimeout", 0.5);
    }
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();
    if (silenced)
        c->addSecsToSilenceAlarms(120);
    QCOMPARE(c->areAlarmsSilenced(), silenced);
    s.peer().clearRequests();
    LogCapture log;
    if (alarm == "bedExit")
        c->bedExit();
    else if (alarm == "bedEdge")
        c->setBedEdgeAlarmStatus(true);
    else
        c->mobilityAlert();
    QVERIFY(log.contains(line));
    QVERIFY(!c->getBedExitAlarmStatus() && !c->getBedEdgeAlarmStatus() && !c->getMobilityAlarmStatus());
    QVERIFY(!c->getHasAlarm());
    QCOMPARE(s.pins(), QString("00"));
    QVERIFY(alarmAnnotations(c->getMeasurement()).isEmpty());
    // Ending the silence raises nothing.
    c->setAlarmSilenceSeconds(0);
    QVERIFY(!c->getHasAlarm());
    QTest::qWait(100);
    QVERIFY(monitoringPosts(s.peer()).isEmpty());
}

// The silence counts down once a tick and ends without raising what it suppressed; an alarm
// raised before it stays raised and can still be cleared; writing 0 ends it at once.
void TestAlarmOutputs::silenceCountsDownWithoutReRaise()
{
    setSetting("Hospital/BedExitAlarmEnabled", true);
    setSetting("Hospital/BedEdgeAlarmEnabled", true);
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();
    QSignalSpy silence(c, &HospitalController::alarmSilenceSecondsChanged);
    c->setBedEdgeAlarmStatus(true);
    c->addSecsToSilenceAlarms(120);
    c->addSecsToSilenceAlarms(3);
    QCOMPARE(c->getAlarmSilenceSeconds(), 123);
    c->bedExit();
    QVERIFY(!c->getBedExitAlarmStatus());
    QVERIFY(c->getBedEdgeAlarmStatus());
    c->setBedEdgeAlarmStatus(false); // "Clear Alarms" during the silence
    QVERIFY(!c->getBedEdgeAlarmStatus());
    QVERIFY(!c->getHasAlarm());

    silence.clear();
    for (int i = 0; i < 125; ++i)
        c->secondPassed();
    QCOMPARE(c->getAlarmSilenceSeconds(), 0);
    QCOMPARE(silence.count(), 123);
    QVERIFY(!c->getBedExitAlarmStatus());
    QVERIFY(!c->getHasAlarm());
    c->bedExit();
    QVERIFY(c->getBedExitAlarmStatus());

    c->setAlarmSilenceSeconds(300);
    QVERIFY(c->areAlarmsSilenced());
    c->setAlarmSilenceSeconds(0);
    QVERIFY(!c->areAlarmsSilenced());
    QCOMPARE(alarmAnnotations(c->getMeasurement()), (QList<int> { 6, 7, 6 }));
}

// A primary alarm pin whose value file cannot be written: the log and the notification hub's
// warning channel say so; the secondary pin is still switched and the alarm stands.
void TestAlarmOutputs::failedPinWriteIsReported()
{
    setSetting("Hospital/BedExitAlarmEnabled", true);
    setSetting("Hospital/AlarmOutPulseLength", 0);
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();
    const QString value = s.around.sysfs->gpioRoot() + "/gpio18/value";
    QVERIFY(QFile::remove(value));
    QVERIFY(QDir().mkdir(value)); // no file to write, also for root
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    LogCapture log;
    c->bedExit();
    QVERIFY(c->getBedExitAlarmStatus());
    QCOMPARE(s.around.sysfs->pinFile(9, "value"), QString("1"));
    QVERIFY(log.contains(" OPERATION FAILED: Unable to set the value of GPIO 18 ."));
    QCOMPARE(warnings.count(), 1);
    const QString text = warnings.first().first().toString();
    QVERIFY2(text.contains("GPIO 18") && !text.contains("9"), qPrintable(text));
    QVERIFY(log.contains(text));
}

VELKOR_TEST_GUILESS_MAIN(TestAlarmOutputs)
#include "tst_alarmoutputs.moc"
