// Alarms of the bedside monitor as the hospital web service sees them (monitoring items checked
// by the HTTPS peer) and as the screens read them: the reaction to mobility-state changes of fed
// poll cycles, the items of alarm changes, the enable settings and their delayed post, the hours
// of inactivity and the planned absence.
#include "AlarmFixture.h"
#include "support/LogCapture.h"

#include "Gui/NotificationHub.h"

#include <QSignalSpy>

#include <limits>

using namespace AlarmTest;

class TestAlarmReports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void mobilityStatesRaiseAndReport();
    void monitoringItemsAtThePeer();
    void enableSettings_data();
    void enableSettings();
    void changedSettingsPostOnceAfterASecond();
    void plannedAbsence();
    void plannedAbsenceAfter2038();

private:
    AlarmSurroundings s;
};

void TestAlarmReports::initTestCase()
{
    const QString error = s.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestAlarmReports::cleanupTestCase()
{
    QVERIFY(s.endCase());
}

void TestAlarmReports::init()
{
    s.startTest();
}

void TestAlarmReports::cleanup()
{
    s.endTest();
}

// Fed poll cycles, test mode with a time-out of 1 (minutes count as hours): occupied and still,
// the red state raises the mobility alarm; inactivity counts the minutes since the time without
// movement started; the empty bed raises the bed exit after the idle time and reports seconds of
// empty bed, while the mobility alarm stays until cleared. A sensor that comes back under an
// occupied bed reports an empty-bed timer of 0, not the time since the measurement began.
void TestAlarmReports::mobilityStatesRaiseAndReport()
{
    setSetting("Hospital/BedExitAlarmEnabled", true);
    setSetting("Hospital/MobilityAlarmTimeout", 1);
    setSetting("Hospital/MobilityAlarmTestmode", "true");
    setSetting("Hospital/AlarmOutPulseLength", 0);
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();
    Feeder feed { c, &clock };
    QSignalSpy inactive(c, &HospitalController::inactiveHoursChanged);

    feed.run(40, kEmpty);
    feed.run(20, kLying);
    QCOMPARE(c->getMobilityStateInt(), int(Monitoring::GOOD_ACTIVITY));
    const int step = 20;
    while (c->getMobilityStateInt() != int(Monitoring::ALARM_ACTIVITY) && feed.cycles < 3000)
        feed.run(step, kLying);
    QCOMPARE(c->getMobilityStateInt(), int(Monitoring::ALARM_ACTIVITY));
    QVERIFY(c->getMobilityAlarmStatus());
    QVERIFY(!c->getBedExitAlarmStatus());
    QCOMPARE(s.pins(), QString("11"));

    // Two minutes after the time without movement began: 2 "hours" in test mode.
    while (c->getInactiveHours() < 2 && feed.cycles < 6000)
        feed.run(step, kLying);
    QCOMPARE(c->getInactiveHours(), 2);
    QVERIFY(inactive.count() >= 2);

    // A day later the sensor drops out under the occupied bed and comes back: the bed counts as
    // occupied in the state it was in (the patient has not moved), and the empty-bed timer of both
    // reports is 0, not the time since the measurement began.
    clock.advanceMs(24 * 3600 * 1000);
    QMetaObject::invokeMethod(c, "updateSampleNumber");
    c->handleSensorOnline(false);
    c->handleSensorOnline(true);
    // Reports of earlier states may still be on their way: these two are told by their state.
    const auto reportsOf = [&](Monitoring::TrafficLightStates state) {
        QList<QJsonObject> items;
        for (const PeerRequest& r : monitoringPosts(s.peer()))
            if (at(itemOf(r), "Measures", "ControlSignal").toInt() == int(state))
                items.append(itemOf(r));
        return items;
    };
    const auto afterOffline = [&]() {
        const QList<PeerRequest> posts = monitoringPosts(s.peer());
        for (int i = 0; i + 1 < posts.size(); ++i)
            if (at(itemOf(posts.at(i)), "Measures", "ControlSignal").toInt() == int(Monitoring::SENSOR_OFFLINE))
                return itemOf(posts.at(i + 1));
        return QJsonObject();
    };
    QTRY_VERIFY_WITH_TIMEOUT(reportsOf(Monitoring::SENSOR_OFFLINE).size() == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!afterOffline().isEmpty(), 10000);
    QCOMPARE(at(afterOffline(), "Measures", "ControlSignal").toInt(), int(Monitoring::ALARM_ACTIVITY));
    QCOMPARE(at(reportsOf(Monitoring::SENSOR_OFFLINE).first(), "Measures", "BedEmptyTimer").toDouble(), 0.0);
    QCOMPARE(at(afterOffline(), "Measures", "BedEmptyTimer").toDouble(), 0.0);
    QVERIFY(!c->getBedExitAlarmStatus());

    // Still in bed, then out: not occupied after the idle time (5 s), the bed exit, seconds of
    // empty bed in the report of the change; the mobility alarm stayed raised through it all.
    feed.run(40, kLying);
    QCOMPARE(c->getMobilityStateInt(), int(Monitoring::ALARM_ACTIVITY));
    feed.run(20 * 7, kEmpty);
    QCOMPARE(c->getMobilityStateInt(), int(Monitoring::NOT_OCCUPIED));
    QVERIFY(c->getBedExitAlarmStatus());
    QVERIFY(c->getMobilityAlarmStatus());
    QCOMPARE(c->getInactiveHours(), 0);
    const auto emptyBedReport = [&]() {
        for (const QJsonObject& item : reportsOf(Monitoring::NOT_OCCUPIED))
            if (at(item, "Measures", "BedEmptyTimer").toDouble() > 0)
                return item;
        return QJsonObject();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!emptyBedReport().isEmpty(), 10000);
    const QJsonObject emptied = emptyBedReport();
    // The change after 5 s of empty bed; a minute's report may come a second later.
    const double emptySeconds = at(emptied, "Measures", "BedEmptyTimer").toDouble();
    QVERIFY2(emptySeconds >= 5 && emptySeconds <= 7, qPrintable(QString::number(emptySeconds)));
    QCOMPARE(at(emptied, "Mobility", "Alert"), QJsonValue(true));
    for (const PeerRequest& r : monitoringPosts(s.peer()))
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join("; ")));
}

// The peer receives every combined change as a monitoring item of the right member types: the
// bed exit's "Alert" the integer 2, the mobility "Alert" a boolean; a bed exit during the
// mobility alarm reports at once; clearing both reports 0 and false and the mobility
// confirmation once.
void TestAlarmReports::monitoringItemsAtThePeer()
{
    setSetting("Hospital/BedExitAlarmEnabled", "true");
    setSetting("Hospital/MobilityAlarmTimeout", "2");
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();

    c->mobilityAlert();
    QVERIFY(waitForMonitoringPosts(s.peer(), 1));
    clock.advanceMs(1500);
    c->bedExit(); // no combined change, yet a report of its own
    QVERIFY(waitForMonitoringPosts(s.peer(), 2));
    c->clearBedExit(); // the mobility alarm stays: no combined change, no post
    c->clearMobilityAlert();
    QVERIFY(waitForMonitoringPosts(s.peer(), 3));
    QTest::qWait(300);
    const QList<PeerRequest> posts = monitoringPosts(s.peer());
    QCOMPARE(posts.size(), 3);
    for (const PeerRequest& r : posts)
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join("; ")));

    const QJsonObject raised = itemOf(posts.at(0));
    QCOMPARE(at(raised, "Mobility", "Alert"), QJsonValue(true));
    QCOMPARE(at(raised, "Mobility", "FunctionSetting"), QJsonValue(2));
    QCOMPARE(at(raised, "BedExit", "Alert"), QJsonValue(0));
    QCOMPARE(at(raised, "BedExit", "FunctionSetting"), QJsonValue(2));

    const QJsonObject both = itemOf(posts.at(1));
    QCOMPARE(at(both, "BedExit", "Alert"), QJsonValue(2));
    QCOMPARE(at(both, "Mobility", "Alert"), QJsonValue(true));
    QCOMPARE(at(both, "Mobility", "Call"), QJsonValue(1500));

    const QJsonObject cleared = itemOf(posts.at(2));
    QCOMPARE(at(cleared, "BedExit", "Alert"), QJsonValue(0));
    QCOMPARE(at(cleared, "Mobility", "Alert"), QJsonValue(false));
    QCOMPARE(at(cleared, "Mobility", "Call"), QJsonValue(0));
    QCOMPARE(at(cleared, "Mobility", "UserInput").toObject().value("Confirmation"), QJsonValue(true));
}

// The enables as the settings table (integers), the controller (booleans) and the screens ("true")
// store them all read right, through the properties and for raising; the time-out reads as a
// number and is truncated for the property, while any value above 0 enables the alarm. The
// bed-edge choice (edge on, exit off, as the screen stores it) still raises the bed exit: a
// patient on the edge has not left the bed yet; only both off keep a bed exit silent.
void TestAlarmReports::enableSettings_data()
{
    QTest::addColumn<QVariant>("bedExitStored");
    QTest::addColumn<QVariant>("bedEdgeStored");
    QTest::addColumn<bool>("bedExitEnabled");
    QTest::addColumn<bool>("bedExitRaises");
    QTest::addColumn<QVariant>("timeoutStored");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("mobilityEnabled");
    const QVariant none;
    QTest::newRow("screen texts") << QVariant("true") << none << true << true << QVariant("2") << 2 << true;
    QTest::newRow("screen texts off") << QVariant("false") << QVariant("false") << false << false << QVariant("0") << 0
                                      << false;
    QTest::newRow("table integers") << QVariant(1) << QVariant(0) << true << true << QVariant(2) << 2 << true;
    QTest::newRow("table integers off") << QVariant(0) << QVariant(0) << false << false << QVariant(0) << 0 << false;
    QTest::newRow("booleans") << QVariant(true) << none << true << true << QVariant(2.5) << 2 << true;
    QTest::newRow("fractions") << QVariant(false) << none << false << false << QVariant("2.5") << 2 << true;
    QTest::newRow("half an hour") << QVariant(true) << none << true << true << QVariant("0.5") << 0 << true;
    QTest::newRow("no number") << QVariant(true) << none << true << true << QVariant("two") << 0 << false;
    QTest::newRow("bed edge chosen") << QVariant("false") << QVariant("true") << false << true << QVariant("0") << 0
                                     << false;
    QTest::newRow("bed edge as table integer") << QVariant(0) << QVariant(1) << false << true << QVariant(0) << 0
                                               << false;
    QTest::newRow("both on") << QVariant(true) << QVariant(true) << true << true << QVariant(0) << 0 << false;
}

void TestAlarmReports::enableSettings()
{
    QFETCH(QVariant, bedExitStored);
    QFETCH(QVariant, bedEdgeStored);
    QFETCH(bool, bedExitEnabled);
    QFETCH(bool, bedExitRaises);
    QFETCH(QVariant, timeoutStored);
    QFETCH(int, timeout);
    QFETCH(bool, mobilityEnabled);
    setSetting("Hospital/BedExitAlarmEnabled", bedExitStored);
    if (bedEdgeStored.isValid())
        setSetting("Hospital/BedEdgeAlarmEnabled", bedEdgeStored);
    setSetting("Hospital/MobilityAlarmTimeout", timeoutStored);
    FakeClock clock;
    Bed bed;
    QVERIFY(s.buildWaitingBed(bed));
    HospitalController* c = bed.controller.get();
    QCOMPARE(c->property("bedExitAlarmEnabled").toBool(), bedExitEnabled);
    QCOMPARE(c->property("mobilityAlarmTimeout").toInt(), timeout);
    QCOMPARE(c->getMobilityAlarmEnabled(), mobilityEnabled);
    LogCapture log;
    c->bedExit();
    c->mobilityAlert();
    QCOMPARE(c->getBedExitAlarmStatus(), bedExitRaises);
    QCOMPARE(log.contains("suppressed bed exit alarm since disabled"), !bedExitRaises);
    QCOMPARE(c->getMobilityAlarmStatus(), mobilityEnabled);

    // Written through the properties, as the screens do, they read back as written.
    QVERIFY(c->setProperty("mobilityAlarmTimeout", 2));
    QCOMPARE(c->property("mobilityAlarmTimeout").toInt(), 2);
    QVERIFY(c->setProperty("bedExitAlarmEnabled", !bedExitEnabled));
    QCOMPARE(c->property("bedExitAlarmEnabled").toBool(), !bedExitEnabled);
    // Changing an enable does not clear a raised alarm.
    QCOMPARE(c->getBedExitAlarmStatus(), bedExitRaises);
}

// Three quick changes of the alarm settings: each logs and signals, and the report goes out once,
// a second after the last change, carrying the new settings.
void TestAlarmReports::changedSettingsPostOnceAfterASecond()
{
    FakeClock clock;
    Bed bed;
    QVERIFY(s.startQuietBed(bed));
    HospitalController* c = bed.controller.get();
    QSignalSpy exitChanged(c, &HospitalController::bedExitAlarmEnabledChanged);
    QSignalSpy edgeChanged(c, &HospitalController::bedEdgeAlarmEnabledChanged);
    QSignalSpy timeoutChanged(c, &HospitalController::mobilityAlarmTimeoutChanged);
    s.peer().clearRequests();
    LogCapture log;
    QElapsedTimer sinceLast;
    c->setBedEdgeAlarmEnabled(true);
    c->setBedExitAlarmEnabled(true);
    c->setMobilityAlarmTimeout(3);
    sinceLast.start();
    QVERIFY(bed.timer("settingUpdateTimer")->isActive());
    QVERIFY(log.contains("bed exit edge enabled: true"));
    QVERIFY(log.contains("bed edge alarm enabled: true"));
    QVERIFY(log.contains("mobility alarm timeout: 3"));
    QCOMPARE(exitChanged.count() + edgeChanged.count() + timeoutChanged.count(), 3);

    QVERIFY(waitForMonitoringPosts(s.peer(), 1));
    // Qt's coarse timers may fire up to 5 % early.
    QVERIFY2(sinceLast.elapsed() >= 950, qPrintable(QString::number(sinceLast.elapsed())));
    QTest::qWait(1100);
    const QList<PeerRequest> posts = monitoringPosts(s.peer());
    QCOMPARE(posts.size(), 1);
    QVERIFY2(posts.first().problems.isEmpty(), qPrintable(posts.first().problems.join("; ")));
    const QJsonObject item = itemOf(posts.first());
    QCOMPARE(at(item, "BedExit", "FunctionSetting"), QJsonValue(2));
    QCOMPARE(at(item, "Mobility", "FunctionSetting"), QJsonValue(3));
}

// A planned absence counts down with the clock, is refreshed every tick while set, survives a
// restart, and reads 0 once past; a time in the past reads 0 at once. It raises and clears no
// alarm.
// Epoch seconds beyond 32 bits: a return planned in 2040 counts down like any other.
void TestAlarmReports::plannedAbsenceAfter2038()
{
    FakeClock clock(QDateTime(QDate(2040, 3, 1), QTime(8, 0), Qt::UTC));
    const qint64 now = clock.nowMs() / 1000;
    QVERIFY(now > std::numeric_limits<qint32>::max());
    Bed bed;
    QVERIFY(s.buildWaitingBed(bed));
    HospitalController* c = bed.controller.get();
    QVERIFY(c->setProperty("absenceUntilSeconds", now + 2 * 3600));
    QCOMPARE(c->property("absenceUntilSeconds").toLongLong(), qint64(2 * 3600));
    QCOMPARE(Helper::getInstance()->getSetting("Hospital/AbsenceUntil").toLongLong(), now + 2 * 3600);
    clock.advanceMs(3600 * 1000);
    QCOMPARE(c->getAbsenceRemainingSeconds(), qint64(3600));
    c->setAbsenceUntilSeconds(0);
    QCOMPARE(c->getAbsenceRemainingSeconds(), qint64(0));
}

void TestAlarmReports::plannedAbsence()
{
    FakeClock clock;
    const qint64 now = clock.nowMs() / 1000;
    {
        Bed bed;
        QVERIFY(s.buildWaitingBed(bed));
        HospitalController* c = bed.controller.get();
        QSignalSpy changed(c, &HospitalController::absenceUntilSecondsChanged);
        QCOMPARE(c->getAbsenceRemainingSeconds(), qint64(0));
        c->secondPassed();
        QCOMPARE(changed.count(), 0);

        c->setProperty("absenceUntilSeconds", int(now - 10));
        QCOMPARE(c->property("absenceUntilSeconds").toInt(), 0);
        c->setAbsenceUntilSeconds(int(now + 3600));
        QCOMPARE(c->property("absenceUntilSeconds").toInt(), 3600);
        clock.advanceMs(600 * 1000);
        changed.clear();
        c->secondPassed();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c->getAbsenceRemainingSeconds(), qint64(3000));
        QVERIFY(!c->getHasAlarm());
    }
    {
        Bed bed;
        QVERIFY(s.buildWaitingBed(bed));
        HospitalController* c = bed.controller.get();
        QCOMPARE(c->getAbsenceRemainingSeconds(), qint64(3000));
        clock.advanceMs(3001 * 1000);
        QCOMPARE(c->getAbsenceRemainingSeconds(), qint64(0));
        QSignalSpy changed(c, &HospitalController::absenceUntilSecondsChanged);
        c->secondPassed(); // past but still planned: the screens are told every second
        QCOMPARE(changed.count(), 1);
        c->setAbsenceUntilSeconds(0);
        changed.clear();
        c->secondPassed();
        QCOMPARE(changed.count(), 0);
    }
    QCOMPARE(Helper::getInstance()->getSetting("Hospital/AbsenceUntil").toULongLong(), quint64(0));
}

VELKOR_TEST_GUILESS_MAIN(TestAlarmReports)
#include "tst_alarmreports.moc"
