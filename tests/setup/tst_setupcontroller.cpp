// The set-up controller against simulated units: the queries of a unit coming online, the
// periodic and early state refresh, the generic set-up operations as the units receive them,
// set-up progress, setupDone and the failure policy (which unit refused what, and only the
// set-up controller's own messages go); then the raw-data and running-edition set-ups: what each
// unit is told and in which order, when the units start recording, what the measurement gets, and
// that a refused or offline unit stops the whole set-up before any unit records.

#include "SetupRig.h"

#include "Controller/SetupControllerDalt.h"
#include "Controller/SetupControllerMirvo.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/MirvoKit.h"
#include "Gui/NotificationHub.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QtTest>

#include <algorithm>

using namespace SetupTest;

namespace {

// The checks look for these serials as lower-case hex text, so a warning about a unit must contain
// "51" or "a2", and callers hand them over as "51" and not as decimal 81.
constexpr quint64 kFirst = 0x51;
constexpr quint64 kSecond = 0xA2;
// Must spell kFirst as eight bytes, high byte first, the way a serial stands in a described
// <AddTrack>; a change of kFirst needs the same change here.
const QString kSerial51 = QStringLiteral("00 00 00 00 00 00 00 51");

// Finds the timer by its type alone, among the controller's direct children, so timers deeper in
// the object tree are not picked up. A second QTimer made a direct child of the controller would
// make the result ambiguous. Null when there is none.
QTimer* refreshTimer(SetupController* controller)
{
    return controller->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
}

// One argument of every recorded emission as a number, in order of emission. For progressConfig
// the tests read argument 1, which runs from 0 to 1 and is -1 for a failed set-up.
QList<double> values(const QSignalSpy& spy, int argument)
{
    QList<double> out;
    for (const QList<QVariant>& call : spy)
        out << call.at(argument).toDouble();
    return out;
}

} // namespace

namespace {

// All eight bytes differ, so a swapped or dropped byte shows up when the text of <SetMeasID> is
// compared.
constexpr quint64 kMeasurementId = 0x1122334455667788ull;

// The arrival number of the first request of that unit described as `text`; 0 when none.
quint64 arrivalOf(ThreadedUnit* unit, const QString& text)
{
    // Callers compare the numbers of different units with each other, so they depend on one count
    // that runs across the units. A start request that did not come gives 0, which makes the
    // minimum of both starts 0 and fails the order checks.
    for (const UnitSimulator::Request& request : unit->requests()) {
        if (describe(request) == text)
            return request.sequence;
    }
    return 0;
}

// Goes by the tag alone, for requests whose payload the test cannot know beforehand, such as the
// clock value in <SetTime>. The first match counts; 0 when none.
quint64 arrivalOfTag(ThreadedUnit* unit, const QByteArray& tag)
{
    for (const UnitSimulator::Request& request : unit->requests()) {
        if (request.tag == tag)
            return request.sequence;
    }
    return 0;
}

// Gives the measurement the fixed id that the expected <SetMeasID> messages are built from.
Measurement* newMeasurement(SetupRig& rig, const QDateTime& start, const QDateTime& stop)
{
    return rig.newMeasurement(kMeasurementId, start, stop);
}

// Sets what the simulated unit reports as its features. Call it before connectUnits(), because the
// host asks for the features while the unit comes online.
void setFeatures(ThreadedUnit* unit, quint64 features)
{
    // The simulator belongs to the unit's own thread, so its state is changed through call() and
    // not from the test thread. The lambda captures by value and does not depend on this
    // function's locals.
    unit->call([unit, features] { unit->unit->sim.state().features = features; });
}

// Makes the unit answer commands with this tag with an error code. The code alone decides the
// error name in the warning: -3 reads ERROR_BASE_FREQ_INVALID whichever command was refused.
void refuse(ThreadedUnit* unit, const QByteArray& tag, qint8 code)
{
    unit->call([unit, tag, code] { unit->unit->sim.faults().refuseCommands.insert(tag, code); });
}

// The requests from the first one that matches `first` on, as described.
QStringList toldFrom(ThreadedUnit* unit, const QString& first)
{
    // Searches the whole history for an exact match of tag and payload. Without a match the list
    // is empty, so a caller's size check or comparison fails instead of reading past the end.
    const QStringList told = SetupRig::toldSince(unit, 0);
    const int at = told.indexOf(first);
    return at < 0 ? QStringList() : told.mid(at);
}

} // namespace

// Each test opens its own session and builds its own rig, so units, controller and measurements do
// not carry over from one test to the next. Shared are the track thread, the kit registrations and
// the NotificationHub instance, which is why spies on the hub are created inside the test that
// reads them.
class TestSetupController : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    // Qt Test goes by the names: initTestCase runs before the first test, cleanupTestCase after
    // the last, and a slot ending in _data fills the table for the test of the same name, which
    // then runs once per row.
    void initTestCase();
    void cleanupTestCase();
    void unitComingOnlineGetsStateAndFirmwareQueriesOnly();
    void earlyRefreshThenPeriodic();
    void enablingTwiceQueriesOncePerTick();
    void zeroIntervalRunsTheEarlyRefreshOnceAndStops();
    void setupOperationsAtTheUnit_data();
    void setupOperationsAtTheUnit();
    void invalidColourSerialSendsNothing();
    void progressRisesToOneAndSetupDoneOnce();
    void refusedSetupMessageFailsTheSetup();
    void failedStateQueryIsNoSetupFailure();
    void mirvoProgramsEveryUnitThenStartsAtOnce();
    void mirvoSamplingTable_data();
    void mirvoSamplingTable();
    void mirvoTimedStartRunsOnce();
    void mirvoEndBeforeStartIsRefused();
    void mirvoRefusalStartsNoUnit();
    void mirvoLeavesRecordingUnitsOut();
    void daltProgramsBothFeetThenStartsThemTogether();
    void daltRunThatCannotStart_data();
    void daltRunThatCannotStart();
};

void TestSetupController::unitComingOnlineGetsStateAndFirmwareQueriesOnly()
{
    // The second argument is the state refresh interval in milliseconds. At 600000, ten minutes,
    // no periodic round falls into the test, so the full list of requests can be compared exactly.
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    // Revision 170704000001 is recent enough to tell its Bluetooth address.
    QCOMPARE(SetupRig::toldSince(unit, 0), stateQueries() + QStringList({ "<GetFirmware>", "<GetBtAddr>" }));
}

// One timer serves both refreshes: an early request shortens its interval for a single tick, after
// which the configured one is back. The test follows this from 400 ms to 300 ms and back to 400
// ms.
void TestSetupController::earlyRefreshThenPeriodic()
{
    // Long enough for a round of state queries to end before the next tick, even under load.
    freshSession(VelkorHelper::KEVRO, 400);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    QTimer* timer = refreshTimer(rig.setup.get());
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 400);

    // The queries sent on connecting must be through before the count is taken, or they would pass
    // for the early refresh.
    QVERIFY(rig.waitIdle());
    const int before = unit->requestsOf("<GetState>");
    QSignalSpy ticks(timer, &QTimer::timeout);
    QElapsedTimer clock;
    clock.start();
    rig.setup->requestAllDeviceState(300);
    // Nothing is queried now; the timer waits the early delay once.
    QCOMPARE(rig.setup->numberOfScheduledMessages(), 0);
    // The 300 ms replace the running 400 ms at once, on the same timer.
    QCOMPARE(timer->interval(), 300);
    QVERIFY(QTest::qWaitFor([&] { return unit->requestsOf("<GetState>") > before; }, 10000));
    // The clock was started before the request, so a query that went out at once instead of after
    // the delay would show here as a shorter time.
    QVERIFY(clock.elapsed() >= 300);
    // Back to the configured interval after the early refresh.
    QVERIFY(ticks.size() >= 1);
    QCOMPARE(timer->interval(), 400);
    QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 10000));
    // A tick only queues the queries, and the unit receives them later, so the third round is
    // waited for separately from the third tick.
    QVERIFY(QTest::qWaitFor([&] { return unit->requestsOf("<GetState>") >= before + 3; }, 10000));
    QVERIFY(timer->isActive());
}

// Counts the rounds of queries per tick after the refresh was switched on twice. A second
// connection to the timer would double them: three ticks would then bring six <GetState> and not
// three.
void TestSetupController::enablingTwiceQueriesOncePerTick()
{
    // Long enough for a round of state queries to end before the next tick, even under load:
    // the rig waits for an idle engine before the test starts.
    freshSession(VelkorHelper::KEVRO, 400);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    rig.setup->setStateRefreshEnabled(true);
    rig.setup->setStateRefreshEnabled(true);
    QTimer* timer = refreshTimer(rig.setup.get());
    // Spy and count have to start from the same idle point, since the test compares their
    // increases exactly.
    QVERIFY(rig.waitIdle());
    QSignalSpy ticks(timer, &QTimer::timeout);
    const int before = unit->requestsOf("<GetState>");
    QVERIFY(QTest::qWaitFor([&] { return ticks.size() >= 3; }, 10000));
    // Switched off before the ticks are read, so that no further tick can come while the last
    // round is still on its way to the unit.
    rig.setup->setStateRefreshEnabled(false);
    const int tickCount = ticks.size();
    QVERIFY(rig.waitIdle());
    QCOMPARE(unit->requestsOf("<GetState>") - before, tickCount);
}

// An interval of 0 means no periodic refresh: the timer stands still after connecting. An early
// request still works, but runs the timer for one tick and leaves it stopped.
void TestSetupController::zeroIntervalRunsTheEarlyRefreshOnceAndStops()
{
    freshSession(VelkorHelper::KEVRO, 0);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    QTimer* timer = refreshTimer(rig.setup.get());
    QVERIFY(!timer->isActive());

    const int before = unit->requestsOf("<GetState>");
    QSignalSpy ticks(timer, &QTimer::timeout);
    rig.setup->requestAllDeviceState(50);
    // Waits for exactly one more query, so a count that jumps past it runs into the timeout and
    // fails.
    QVERIFY(QTest::qWaitFor([&] { return unit->requestsOf("<GetState>") == before + 1; }, 10000));
    QCOMPARE(ticks.size(), 1);
    QVERIFY(!timer->isActive());
    // A second round still queued at this point would reach the unit before the rig is idle and
    // raise the count below.
    QVERIFY(rig.waitIdle());
    QCOMPARE(unit->requestsOf("<GetState>"), before + 1);
}

// Each row names an operation, which the test maps to a call, and the exact messages the unit must
// then receive, in order. An empty list means that nothing may be sent.
void TestSetupController::setupOperationsAtTheUnit_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("expected");

    // Every <AddTrack> opens with the serial. The bytes after it are the track id (two), the
    // down-sampling (two), whether the track is visible, and the configuration.
    const QString track = QStringLiteral("<AddTrack> ") + kSerial51;
    // The order is part of the check: the features come in this sequence around <ResetTracks>, and
    // a full round of state queries closes the preparation, so the host knows the unit's new
    // state.
    QTest::newRow("prepareForSetup")
        << "prepareForSetup"
        << QStringList { "<SetFeature> 0B 01", "<SetFeature> 0C 01", "<SetFeature> 0D 01", "<SetFeature> 06 00",
                         "<SetFeature> 18 00", "<SetFeature> 05 00", "<SetFeature> 04 00", "<ResetTracks>",
                         "<SetFeature> 02 00", "<SetFeature> 17 00", "<SetFeature> 1F 00" }
                + stateQueries();
    // The call is addRawGyroTrack(7, 1). Axis 1 gives track 0x121, sent as 01 21, and the 7
    // becomes the down-sampling 00 07.
    QTest::newRow("gyroscope axis 1") << "addRawGyroTrack 1" << QStringList { track + " 01 21 00 07 01 04" };
    // The axes are 0 to 2, tracks 0x120 to 0x122. Axis 3 lies outside them and must not become a
    // message for track 0x123.
    QTest::newRow("gyroscope axis 3 is none") << "addRawGyroTrack 3" << QStringList();
    // Feature 08 is switched on before its three tracks are added. The argument 5 appears as 00 05
    // in each of them.
    QTest::newRow("frequency tracks")
        << "addFrequencyTracks"
        << QStringList { "<SetFeature> 08 01", track + " 03 50 00 05 01 00", track + " 03 60 00 05 01 00",
                         track + " 03 70 00 05 01 00" };
    QTest::newRow("pressure tracks")
        << "addPressureTracks"
        << QStringList { track + " 02 10 00 05 01 00", track + " 02 11 00 05 01 00", track + " 02 12 00 05 01 00" };
    // 250 is 0x00FA, sent as two bytes with the high byte first.
    QTest::newRow("base frequency") << "setBaseFrequency" << QStringList { "<SetBaseFreq> 00 FA" };
    QTest::newRow("finishSetup") << "finishSetup" << QStringList { "<StoreSettings>" };
}

void TestSetupController::setupOperationsAtTheUnit()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, expected);
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    // Leaves out the queries the unit received on connecting; only what the operation sends is
    // compared.
    const int from = unit->requests().size();

    SetupController* setup = rig.setup.get();
    // The strings must equal those of the table exactly, since one that matches no branch calls
    // nothing.
    if (operation == "prepareForSetup")
        setup->prepareForSetup();
    else if (operation == "addRawGyroTrack 1")
        setup->addRawGyroTrack(7, 1);
    else if (operation == "addRawGyroTrack 3")
        setup->addRawGyroTrack(7, 3);
    else if (operation == "addFrequencyTracks")
        setup->addFrequencyTracks(5);
    else if (operation == "addPressureTracks")
        setup->addPressureTracks(5);
    else if (operation == "setBaseFrequency")
        setup->setBaseFrequency(250);
    else if (operation == "finishSetup")
        setup->finishSetup();
    QVERIFY(rig.waitIdle());
    QCOMPARE(SetupRig::toldSince(unit, from), expected);
}

// Two ways for a serial to be invalid: "zz" is not a hex number, and "77" is one but belongs to no
// connected unit. Either must queue nothing. The valid "51" at the end shows that the same call
// does send when the unit exists.
void TestSetupController::invalidColourSerialSendsNothing()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    const int from = unit->requests().size();
    // ignoreMessage also checks: Qt Test fails the test if the announced message does not appear.
    // So each bad serial must produce its own text.
    QTest::ignoreMessage(QtDebugMsg, "setDeviceColor called with invalid device serial");
    rig.setup->setDeviceColor(QStringLiteral("zz"), 0x123456);
    QTest::ignoreMessage(QtDebugMsg, "setDeviceColor called with invalid device");
    rig.setup->setDeviceColor(QStringLiteral("77"), 0x123456);
    QCOMPARE(rig.setup->numberOfScheduledMessages(), 0);
    // The colour goes out as four bytes, so 0xFFA600 becomes 00 FF A6 00.
    rig.setup->setDeviceColor(QStringLiteral("51"), 0xFFA600);
    QVERIFY(rig.waitIdle());
    QCOMPARE(SetupRig::toldSince(unit, from), QStringList { "<SetDeviceColor> 00 FF A6 00" });
}

void TestSetupController::progressRisesToOneAndSetupDoneOnce()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    rig.addUnit(kFirst);
    rig.addUnit(kSecond);
    QVERIFY(rig.connectUnits());
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressConfig);
    QSignalSpy done(rig.setup.get(), &SetupController::setupDone);
    QSignalSpy failed(rig.setup.get(), &SetupController::setupFailed);

    // With two units the progress covers both queues, and setupDone may come only once both are
    // through.
    rig.setup->prepareForSetup();
    rig.setup->finishSetup();
    QVERIFY(QTest::qWaitFor([&] { return done.size() == 1; }, 10000));
    QVERIFY(rig.waitIdle());
    // Leaves time for a second setupDone, which the wait for the first one would not notice.
    QTest::qWait(50);
    QCOMPARE(done.size(), 1);
    QCOMPARE(failed.size(), 0);

    // The first value must be 0, the last 1, and none may be lower than the one before it, so the
    // progress bar does not jump back while the two units answer in turn.
    const QList<double> shown = values(progress, 1);
    QVERIFY(shown.size() >= 2);
    QCOMPARE(shown.first(), 0.0);
    QCOMPARE(shown.last(), 1.0);
    for (int i = 0; i < shown.size(); ++i) {
        QVERIFY2(shown.at(i) >= 0.0 && shown.at(i) <= 1.0, qPrintable(QString::number(shown.at(i))));
        if (i > 0)
            QVERIFY(shown.at(i) >= shown.at(i - 1));
    }
}

// One unit refuses a message in the middle of a set-up. That must give one setupFailed, one
// warning and no setupDone, although the other unit accepts everything.
void TestSetupController::refusedSetupMessageFailsTheSetup()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* refusing = rig.addUnit(kFirst);
    ThreadedUnit* other = rig.addUnit(kSecond);
    QVERIFY(rig.connectUnits());
    // The fault is set after connecting, so the unit comes online normally and refuses only the
    // set-up's own message.
    refusing->call([refusing] { refusing->unit->sim.faults().refuseCommands.insert("<SetBaseFreq>", -3); });
    NotificationHub* hub = NotificationHub::instance();
    QSignalSpy warnings(hub, &NotificationHub::warning);
    QSignalSpy progress(hub, &NotificationHub::progressConfig);
    QSignalSpy done(rig.setup.get(), &SetupController::setupDone);
    QSignalSpy failed(rig.setup.get(), &SetupController::setupFailed);
    QSignalSpy idle(rig.setup.get(), &AppController::isIdle);

    rig.setup->prepareForSetup();
    rig.setup->setBaseFrequency(100);
    rig.setup->finishSetup();
    QVERIFY(QTest::qWaitFor([&] { return failed.size() == 1; }, 10000));
    QVERIFY(rig.waitIdle());
    QTest::qWait(50);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(done.size(), 0);

    // One warning for the whole set-up, naming the unit by its hex serial, the refused command and
    // the name of the error code.
    QCOMPARE(warnings.size(), 1);
    const QString warning = warnings.at(0).at(0).toString();
    QVERIFY2(warning.contains("51") && warning.contains("SetBaseFreq") && warning.contains("ERROR_BASE_FREQ_INVALID"),
             qPrintable(warning));
    // -1 is the progress value for a failed set-up and may be reported once. The other values stay
    // between 0 and 1.
    QCOMPARE(values(progress, 1).count(-1.0), 1);
    for (double value : values(progress, 1))
        QVERIFY(value == -1.0 || (value >= 0.0 && value <= 1.0));
    // The refusing unit's queue was emptied: nothing after the refused command reached it.
    const QStringList toldRefusing = SetupRig::toldSince(refusing, 0);
    // 100 is 0x0064. <StoreSettings> was queued behind this command, so it would be the last entry
    // if the queue had gone on after the refusal.
    QCOMPARE(toldRefusing.last(), QString("<SetBaseFreq> 00 64"));
    QVERIFY(!toldRefusing.contains("<StoreSettings>"));
    Q_UNUSED(other)
    Q_UNUSED(idle)
}

// The counterpart to a refused set-up message: a refused state query is counted as a failed
// message, but raises neither setupFailed nor a warning, and the unit's queue goes on.
void TestSetupController::failedStateQueryIsNoSetupFailure()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    unit->call([unit] { unit->unit->sim.faults().refuseCommands.insert("<GetBatVoltage>", -5); });
    QSignalSpy failed(rig.setup.get(), &SetupController::setupFailed);
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    // The counter keeps running over the controller's life, so the test compares the increase and
    // not the value.
    const quint64 failuresBefore = rig.setup->getMessagesFailed();

    // Without a delay the queries are queued right away, which is why waiting for idle is enough
    // here.
    rig.setup->requestAllDeviceState();
    QVERIFY(rig.waitIdle());
    // Counted, and the queries after it still went out.
    QCOMPARE(rig.setup->getMessagesFailed(), failuresBefore + 1);
    // <GetFeatures> is the last query of a round. Its arrival shows that the refused
    // <GetBatVoltage> did not empty the queue.
    QCOMPARE(SetupRig::toldSince(unit, 0).last(), QString("<GetFeatures>"));
    QCOMPARE(failed.size(), 0);
    QCOMPARE(warnings.size(), 0);
}

void TestSetupController::cleanupTestCase()
{
    QVERIFY(trackThread.stop());
}

// The track thread has to run before the first test creates tracks. The registrations tie an
// edition to its kit class, which the raw-data and running tests need; the tests of the third
// edition here build no kit.
void TestSetupController::initTestCase()
{
    trackThread.start();
    KitClasses::registerKitClass<MirvoKit>(VelkorHelper::MIRVO);
    KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
}

// Follows a complete immediate start on two units: the exact messages in order, the common start
// after both are programmed, then the host's tracks and the kit.
void TestSetupController::mirvoProgramsEveryUnitThenStartsAtOnce()
{
    freshSession(VelkorHelper::MIRVO, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    QVERIFY(setup);
    ThreadedUnit* first = rig.addUnit(kFirst);
    ThreadedUnit* second = rig.addUnit(kSecond);
    // The units start with different features, so the test can tell what the set-up keeps of a
    // unit's own features from what it sets for every unit.
    setFeatures(first, 0x80202);
    setFeatures(second, 0x200);
    QVERIFY(rig.connectUnits());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Measurement* measurement = newMeasurement(rig, now, now);
    QVERIFY(measurement);

    // Taken just before the set-up, as the reference for the clock value each unit is sent.
    const quint32 hostSeconds = quint32(QDateTime::currentDateTimeUtc().toSecsSinceEpoch());
    const QString kitId = setup->setupMirvo(measurement, true, true, true, false, false, true, true, false, true,
                                            false, false, 1000);
    // <StoreSettings> is the last message of the set-up for a unit, so one from each means that
    // both were also told to record.
    QVERIFY(QTest::qWaitFor([&] { return first->requestsOf("<StoreSettings>") == 1
                                         && second->requestsOf("<StoreSettings>") == 1; },
                            10000));
    QVERIFY(rig.waitIdle());

    // The features each unit must be sent. The first had 0x80202: 0x80000 and 0x2 stay, 0x200 goes
    // and 0x40007800 is added, which gives 0x40087802. The second had only 0x200, so 0x40007800 is
    // all that remains.
    const QList<QPair<ThreadedUnit*, QString>> units { { first, "40087802" }, { second, "40007800" } };
    for (const auto& entry : units) {
        ThreadedUnit* unit = entry.first;
        const quint64 serial = unit->serial();
        QStringList expected { "<SetFeatures> 00 00 00 00 " + QString(QByteArray::fromHex(entry.second.toLatin1()).toHex(' ').toUpper()),
                               "<ResetTracks>", "<DelMeas>", "<SetBaseFreq> 03 E8" };
        // Down-sampling 0 keeps the full base frequency, 1000 Hz here.
        for (int track : { 0x110, 0x111, 0x112, 0x120, 0x121, 0x122 })
            expected << addTrack(serial, track, 0, 1, 4);
        // 1000 Hz divided by 10 leaves 100 samples a second for these three tracks.
        for (int track : { 0x130, 0x131, 0x132 })
            expected << addTrack(serial, track, 10, 1, 4);
        // The set-up adds 0x212 before 0x211. The lists are compared in order, so this sequence
        // must stay as it is sent.
        expected << addTrack(serial, 0x210, 1000, 1, 0) << addTrack(serial, 0x212, 1000, 1, 0)
                 << addTrack(serial, 0x211, 1000, 1, 0);
        expected << "<SetMeasID> " + hexBytes(kMeasurementId, 8);
        QStringList told = toldFrom(unit, expected.first());
        // Three more messages must follow the fixed part: the clock, the record switch and the
        // storing. The check also keeps the at() below within the list.
        QVERIFY2(told.size() >= expected.size() + 3, qPrintable(told.join('\n')));
        QCOMPARE(told.mid(0, expected.size()), expected);
        // The clock: the host's UTC seconds when the unit was set up.
        const QString setTime = told.at(expected.size());
        QVERIFY(setTime.startsWith("<SetTime> "));
        // "<SetTime> " is 10 characters long; the rest is the hex bytes, which form one number
        // once the spaces are gone.
        const qint64 unitSeconds = setTime.mid(10).remove(' ').toLongLong(nullptr, 16);
        // The seconds can advance between taking the reference and sending the message, hence the
        // tolerance of 2.
        QVERIFY2(qAbs(unitSeconds - qint64(hostSeconds)) <= 2, qPrintable(setTime));
        // Started at once, without a start or stop time, then its settings stored.
        QCOMPARE(told.mid(expected.size() + 1, 2), QStringList({ "<SetFeature> 06 01", "<StoreSettings>" }));
        QCOMPARE(unit->requestsOf("<SetRecStart>") + unit->requestsOf("<SetRecEnd>"), 0);
        // Host tracks for exactly the visible tracks.
        for (int track : { 0x110, 0x111, 0x112, 0x120, 0x121, 0x122, 0x130, 0x131, 0x132, 0x210, 0x211, 0x212 })
            QVERIFY(measurement->getDeviceTrack(serial, Track::TrackIDs(track)));
        // The 9-axis quaternions were not asked for, so the host must not have a track for them.
        QVERIFY(!measurement->getDeviceTrack(serial, Track::MPU9250_FUS_Q_FUS));
    }
    // No unit records before every unit's set-up was answered.
    const quint64 firstStart = qMin(arrivalOf(first, "<SetFeature> 06 01"), arrivalOf(second, "<SetFeature> 06 01"));
    // The earlier of the two starts must lie after the clock message of both units, the last one
    // before the start. If one unit was not started at all, the minimum is 0 and this fails.
    QVERIFY(firstStart > arrivalOfTag(first, "<SetTime>"));
    QVERIFY(firstStart > arrivalOfTag(second, "<SetTime>"));

    // The measurement's kit lists both units at the left hand.
    auto* kit = qobject_cast<MirvoKit*>(measurement->getKit(Helper::quint64FromHexString(kitId)));
    QVERIFY(kit);
    // Sorted because the order in which the kit lists its units is not part of the check.
    QList<quint64> kitUnits = kit->getKitDeviceSerials();
    std::sort(kitUnits.begin(), kitUnits.end());
    QCOMPARE(kitUnits, QList<quint64>({ kFirst, kSecond }));
    for (VereravuZuvoro* copy : kit->getDevices())
        QCOMPARE(copy->getDevicePosition(), quint8(VereravuZuvoro::HUMAN_POS_LEFT_HAND));
    QCOMPARE(measurement->getMeasurementType(), 0);
    QCOMPARE(measurement->getSamplingRate(), quint16(1000));
}

// What the set-up makes of a wanted frequency. The rate of a track is the base divided by its
// down-sampling, where 0 means undivided: 5 Hz is base 20 with 4, and 1 Hz is base 20 with 20. The
// magnetometer is divided down separately: 1000 by 10 and 200 by 2 both give 100 Hz, and 250 by 3
// gives about 83 Hz.
void TestSetupController::mirvoSamplingTable_data()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("high");
    QTest::addColumn<bool>("nineAxis");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("configuration");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("accGyr");
    QTest::addColumn<int>("magnetometer");

    QTest::newRow("1000 Hz normal") << true << false << false << 1000 << 4 << 1000 << 0 << 10;
    QTest::newRow("250 Hz high") << true << true << false << 250 << 1 << 250 << 0 << 3;
    QTest::newRow("200 Hz normal") << true << false << false << 200 << 2 << 200 << 0 << 2;
    QTest::newRow("100 Hz high") << true << true << false << 100 << 0 << 100 << 0 << 0;
    QTest::newRow("5 Hz") << true << false << false << 5 << 2 << 20 << 4 << 0;
    QTest::newRow("1 Hz") << true << false << false << 1 << 2 << 20 << 20 << 0;
    // Without raw data the base is 200 although 100 Hz is asked for, and the raw tracks are still
    // sent to the unit, but as not visible.
    QTest::newRow("9-axis quaternions alone") << false << false << true << 100 << 5 << 200 << 0 << 0;
}

void TestSetupController::mirvoSamplingTable()
{
    QFETCH(bool, raw);
    QFETCH(bool, high);
    QFETCH(bool, nineAxis);
    QFETCH(int, frequency);
    QFETCH(int, configuration);
    QFETCH(int, base);
    QFETCH(int, accGyr);
    QFETCH(int, magnetometer);

    freshSession(VelkorHelper::MIRVO, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Measurement* measurement = newMeasurement(rig, now, now);
    // The one raw flag fills three parameters, so the raw tracks checked below are switched on or
    // off together.
    setup->setupMirvo(measurement, raw, raw, raw, false, nineAxis, true, false, high, false, false, false,
                      quint16(frequency));
    QVERIFY(QTest::qWaitFor([&] { return unit->requestsOf("<StoreSettings>") == 1; }, 10000));
    QVERIFY(rig.waitIdle());

    const QStringList told = SetupRig::toldSince(unit, 0);
    QVERIFY(told.contains("<SetBaseFreq> " + hexBytes(base, 2)));
    // The visible byte follows the raw flag. The track is configured on the unit either way, while
    // the host gets its own track only for a visible one, as checked further down.
    QVERIFY(told.contains(addTrack(kFirst, 0x110, accGyr, raw, configuration)));
    QVERIFY(told.contains(addTrack(kFirst, 0x122, accGyr, raw, configuration)));
    QVERIFY(told.contains(addTrack(kFirst, 0x132, magnetometer, raw, configuration)));
    // Pressure and altitude once a second: down-sampled by the base frequency sent.
    QVERIFY(told.contains(addTrack(kFirst, 0x210, base, 1, 0)));
    QVERIFY(told.contains(addTrack(kFirst, 0x212, base, 1, 0)));
    // Must hold in both directions: track 0x141 is added when the quaternions are asked for, and
    // not sent as visible otherwise.
    QCOMPARE(told.contains(addTrack(kFirst, 0x141, 0, 1, configuration)), nineAxis);
    QCOMPARE(bool(measurement->getDeviceTrack(kFirst, Track::MPU9250_ACC_X_RAW)), raw);
    QCOMPARE(bool(measurement->getDeviceTrack(kFirst, Track::MPU9250_FUS_Q_FUS)), nineAxis);
    // The measurement keeps the frequency asked for and not the base: 5 for the 5 Hz row, whose
    // base is 20.
    QCOMPARE(int(measurement->getSamplingRate()), frequency);
}

// A start in the future is handed to the unit as times, which it then keeps by itself. The host
// must send them once and must not use the record switch, which would start the unit immediately.
void TestSetupController::mirvoTimedStartRunsOnce()
{
    freshSession(VelkorHelper::MIRVO, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    // Built from whole seconds, since the unit gets its times as four bytes of UTC seconds and a
    // fraction would be lost. Ten minutes ahead keeps the start in the future for the whole test.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 600, Qt::UTC);
    const QDateTime stop = start.addSecs(3600);
    Measurement* measurement = newMeasurement(rig, start, stop);
    setup->setupMirvo(measurement, true, false, false, false, false, false, false, false, false, false, false, 100);
    QVERIFY(QTest::qWaitFor([&] { return unit->requestsOf("<StoreSettings>") == 1; }, 10000));
    QVERIFY(rig.waitIdle());
    // The set-up takes its next step on an idle report. Two extra reports must not send the times
    // a second time.
    emit setup->isIdle();
    emit setup->isIdle();
    QVERIFY(rig.waitIdle());

    // The end goes out before the start, and the settings are stored after both.
    const QStringList expected { "<SetFeature> 10 01", "<SetRecEnd> " + hexBytes(quint32(stop.toSecsSinceEpoch()), 4),
                                 "<SetRecStart> " + hexBytes(quint32(start.toSecsSinceEpoch()), 4),
                                 "<StoreSettings>" };
    QCOMPARE(toldFrom(unit, expected.first()).mid(0, 4), expected);
    QCOMPARE(unit->requestsOf("<SetRecStart>"), 1);
    QCOMPARE(unit->requestsOf("<StoreSettings>"), 1);
    QVERIFY(!SetupRig::toldSince(unit, 0).contains("<SetFeature> 06 01"));
}

// A timed measurement whose end lies before its start: no unit is told anything (above all no
// record switch, which would start it at once with no end), and the warning says why.
void TestSetupController::mirvoEndBeforeStartIsRefused()
{
    freshSession(VelkorHelper::MIRVO, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    ThreadedUnit* unit = rig.addUnit(kFirst);
    QVERIFY(rig.connectUnits());
    // The count must not include queries from connecting that are still under way.
    QVERIFY(rig.waitIdle());
    const int before = unit->requests().size();
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 3600, Qt::UTC);
    Measurement* measurement = newMeasurement(rig, start, start.addSecs(-1800));
    // The refusal shows in the return value: an empty string in place of the kit id.
    QCOMPARE(setup->setupMirvo(measurement, true, false, false, false, false, false, false, false, false, false, false,
                               100),
             QString());
    // The warning must be there as soon as the call returns; no event loop has run in between.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(warnings.at(0).at(0).toString(), QString("The end of a timed measurement must lie after its start"));
    QTest::qWait(300);
    QVERIFY(rig.waitIdle());
    // Only the unit's periodic state queries may have reached it meanwhile.
    QStringList told = SetupRig::toldSince(unit, before);
    told.erase(std::remove_if(told.begin(), told.end(), [](const QString& t) { return t.startsWith("<Get"); }),
               told.end());
    QCOMPARE(told, QStringList());
    // Refused before any unit was added, so the measurement is left as it was.
    QVERIFY(measurement->getDeviceSerialsInMeasurement().isEmpty());
}

// The second unit refuses its base frequency while the first accepts everything. The first must
// not record either, because the start waits until every unit has answered its set-up.
void TestSetupController::mirvoRefusalStartsNoUnit()
{
    freshSession(VelkorHelper::MIRVO, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    ThreadedUnit* first = rig.addUnit(kFirst);
    ThreadedUnit* second = rig.addUnit(kSecond);
    QVERIFY(rig.connectUnits());
    refuse(second, "<SetBaseFreq>", -3);
    QSignalSpy failed(setup, &SetupController::setupFailed);
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Measurement* measurement = newMeasurement(rig, now, now);
    setup->setupMirvo(measurement, true, true, false, false, false, false, false, false, false, false, false, 100);
    QVERIFY(QTest::qWaitFor([&] { return failed.size() == 1; }, 10000));
    QVERIFY(rig.waitIdle());
    // Idle reports after the failure must not trigger the start that was being held back, nor a
    // second setupFailed.
    emit setup->isIdle();
    emit setup->isIdle();
    QTest::qWait(100);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(warnings.size(), 1);
    const QString warning = warnings.at(0).at(0).toString();
    QVERIFY2(warning.contains("a2") && warning.contains("SetBaseFreq") && warning.contains("ERROR_BASE_FREQ_INVALID"),
             qPrintable(warning));
    for (ThreadedUnit* unit : { first, second }) {
        const QStringList told = SetupRig::toldSince(unit, 0);
        // Both ways of starting are ruled out: the record switch 06 and the feature 10 that
        // introduces a timed start.
        QVERIFY(!told.contains("<SetFeature> 06 01"));
        QVERIFY(!told.contains("<SetFeature> 10 01"));
    }
}

// A unit that records another measurement (the host knows it from its state) is neither
// programmed nor started; the free unit records, and the start is reported once it did.
void TestSetupController::mirvoLeavesRecordingUnitsOut()
{
    freshSession(VelkorHelper::MIRVO, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerMirvo*>(rig.setup.get());
    ThreadedUnit* free = rig.addUnit(kFirst);
    ThreadedUnit* busy = rig.addUnit(kSecond);
    // Puts the record switch straight into the simulator before the unit is connected, so it
    // already records when the host first sees it. The length is given explicitly because the
    // payload is raw bytes and not text.
    busy->call([busy] { busy->unit->sim.receive(UnitSimulator::frame(0, "<SetFeature>", QByteArray("\x06\x01", 2))); });
    QVERIFY(rig.connectUnits());
    // The precondition of the test: the state queries on connecting have told the host that this
    // unit is running.
    QCOMPARE(int(rig.devices.getDeviceBySerial(kSecond)->getState()), int(VereravuZuvoro::STATE_RUNNING));
    const int busyBefore = busy->requests().size();
    QSignalSpy started(setup, &SetupControllerMirvo::recordingStarted);
    QSignalSpy notStarted(setup, &SetupControllerMirvo::recordingNotStarted);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Measurement* measurement = newMeasurement(rig, now, now);
    setup->setupMirvo(measurement, true, false, false, false, false, false, false, false, false, false, false, 100);
    // recordingStarted must come although one of the connected units takes no part, and it carries
    // the id of the measurement.
    QVERIFY(QTest::qWaitFor([&] { return started.size() == 1; }, 10000));
    QCOMPARE(started.at(0).at(0).toString(), measurement->getMeasurementIDString());
    QCOMPARE(free->requestsOf("<StoreSettings>"), 1);
    QVERIFY(SetupRig::toldSince(free, 0).contains("<SetFeature> 06 01"));
    QVERIFY(rig.waitIdle());
    QCOMPARE(measurement->getDeviceSerialsInMeasurement(), QList<quint64> { kFirst });
    // The busy unit was only asked for its state.
    for (const QString& told : SetupRig::toldSince(busy, busyBefore))
        QVERIFY2(told.startsWith("<Get"), qPrintable(told));
    QCOMPARE(notStarted.size(), 0);
}

namespace {

// A measurement with one athlete whose feet are given by serial. The serials are stored as hex
// text, so 0xA2 becomes "a2". A serial without a connected unit is allowed; that is how a test
// gets an offline foot. Null when the measurement or its kit could not be made.
Measurement* runWithKit(SetupRig& rig, quint64 left, quint64 right)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Measurement* measurement = newMeasurement(rig, now, now);
    DaltKit athlete(0xBEEF);
    athlete.setKitAttribute(DaltKit::ATTR_KIT_NAME, QStringLiteral("Runner"));
    athlete.setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(left, 16));
    athlete.setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(right, 16));
    if (!measurement || !measurement->copyKitToMeasurement(&athlete))
        return nullptr;
    return measurement;
}

// What one foot must be told up to the storing of its settings, in order. The record switch is not
// included, because it follows only when both feet are done; callers append it themselves.
QStringList daltMessages(quint64 serial, const QString& colour, bool rawData)
{
    QStringList expected { "<SetDeviceColor> " + colour, "<SetFeatures> 00 00 00 00 40 08 3C 02", "<ResetTracks>",
                           "<SetMeasID> " + hexBytes(kMeasurementId, 8), "<SetBaseFreq> 03 E8",
                           "<SetIdleOffTime> 3C" };
    // rawData changes only the visible byte of these nine tracks. They are sent to the unit in
    // either case, the last three divided by 5, from 1000 to 200 samples a second.
    for (int track : { 0x110, 0x111, 0x112, 0x120, 0x121, 0x122 })
        expected << addTrack(serial, track, 1, rawData, 4);
    for (int track : { 0x130, 0x131, 0x132 })
        expected << addTrack(serial, track, 5, rawData, 4);
    // The ground-contact tracks are visible with or without raw data. 32790 comes before 32789, as
    // the set-up sends them.
    for (int track : { 32788, 32790, 32789 })
        expected << addTrack(serial, track, 1, 1, 0);
    expected << "<StoreSettings>";
    return expected;
}

} // namespace

void TestSetupController::daltProgramsBothFeetThenStartsThemTogether()
{
    freshSession(VelkorHelper::DALT, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerDalt*>(rig.setup.get());
    QVERIFY(setup);
    ThreadedUnit* left = rig.addUnit(kFirst);
    ThreadedUnit* right = rig.addUnit(kSecond);
    QVERIFY(rig.connectUnits());
    Measurement* measurement = runWithKit(rig, kFirst, kSecond);
    QVERIFY(measurement);
    // Taken after the kit is in the measurement and before the set-up, so the lists compared below
    // begin with the set-up's first message.
    const int leftFrom = left->requests().size();
    const int rightFrom = right->requests().size();

    setup->setupDalt(measurement, QStringLiteral("7"), QStringLiteral("Tempo run"), false);
    // The record switch is the only <SetFeature> a foot gets in this edition's set-up, so a count
    // of one means that it was started.
    QVERIFY(QTest::qWaitFor([&] { return left->requestsOf("<SetFeature>") == 1
                                         && right->requestsOf("<SetFeature>") == 1; },
                            10000));
    QVERIFY(rig.waitIdle());

    // Left and right get different colours, so feet mixed up by the set-up would show in the first
    // message.
    const QStringList leftExpected = daltMessages(kFirst, "00 00 FF 22", false) + QStringList { "<SetFeature> 06 01" };
    const QStringList rightExpected = daltMessages(kSecond, "00 FF 00 FF", false) + QStringList { "<SetFeature> 06 01" };
    // Only the expected length is compared, because other requests may follow the start.
    QCOMPARE(SetupRig::toldSince(left, leftFrom).mid(0, leftExpected.size()), leftExpected);
    QCOMPARE(SetupRig::toldSince(right, rightFrom).mid(0, rightExpected.size()), rightExpected);
    // Recording reaches a foot only after both feet stored their settings.
    const quint64 firstStart = qMin(arrivalOf(left, "<SetFeature> 06 01"), arrivalOf(right, "<SetFeature> 06 01"));
    QVERIFY(firstStart > arrivalOf(left, "<StoreSettings>"));
    QVERIFY(firstStart > arrivalOf(right, "<StoreSettings>"));

    // Without raw data only the ground-contact tracks get host tracks.
    for (quint64 serial : { kFirst, kSecond }) {
        // One raw track from each group of three stands for its group.
        for (int track : { 0x110, 0x121, 0x132 })
            QVERIFY(!measurement->getDeviceTrack(serial, Track::TrackIDs(track)));
        for (int track : { 32788, 32790, 32789 })
            QVERIFY(measurement->getDeviceTrack(serial, Track::TrackIDs(track)));
    }
    // Attributes "0" and "1" hold the second and third argument of setupDalt.
    QCOMPARE(measurement->getAttribute("0").toString(), QString("7"));
    QCOMPARE(measurement->getAttribute("1").toString(), QString("Tempo run"));
    QCOMPARE(measurement->getMeasurementType(), 3);
    QCOMPARE(measurement->getSamplingRate(), quint16(1000));

    // Later idle reports start nothing again.
    emit setup->isIdle();
    emit setup->isIdle();
    QVERIFY(rig.waitIdle());
    QCOMPARE(left->requestsOf("<SetFeature>"), 1);
    QCOMPARE(right->requestsOf("<SetFeature>"), 1);
}

// rightFoot is the serial written into the kit, refused the command that foot rejects, and warned
// the pieces of text the single warning must contain.
void TestSetupController::daltRunThatCannotStart_data()
{
    QTest::addColumn<quint64>("rightFoot");
    QTest::addColumn<QByteArray>("refused");
    QTest::addColumn<QStringList>("warned");

    // The error name belongs to the code -3, not to the command, so it speaks of the base
    // frequency although the idle time was refused.
    QTest::newRow("right foot refuses its idle time")
        << kSecond << QByteArray("<SetIdleOffTime>") << QStringList { "a2", "SetIdleOffTime", "ERROR_BASE_FREQ_INVALID" };
    // No unit has the serial 0x99, so the kit names a foot that is not connected, and there is
    // nothing to refuse.
    QTest::newRow("right foot offline") << quint64(0x99) << QByteArray() << QStringList { "99", "offline" };
}

void TestSetupController::daltRunThatCannotStart()
{
    QFETCH(quint64, rightFoot);
    QFETCH(QByteArray, refused);
    QFETCH(QStringList, warned);
    freshSession(VelkorHelper::DALT, 600000);
    SetupRig rig;
    auto* setup = qobject_cast<SetupControllerDalt*>(rig.setup.get());
    ThreadedUnit* left = rig.addUnit(kFirst);
    // Null in the offline row; every later use of it has to check first.
    ThreadedUnit* right = rightFoot == kSecond ? rig.addUnit(kSecond) : nullptr;
    QVERIFY(rig.connectUnits());
    if (right)
        refuse(right, refused, -3);
    Measurement* measurement = runWithKit(rig, kFirst, rightFoot);
    QSignalSpy failed(setup, &SetupController::setupFailed);
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressConfig);
    const int leftFrom = left->requests().size();

    setup->setupDalt(measurement, QStringLiteral("1"), QString(), true);
    QVERIFY(QTest::qWaitFor([&] { return failed.size() == 1; }, 10000));
    QVERIFY(rig.waitIdle());
    emit setup->isIdle();
    emit setup->isIdle();
    QTest::qWait(100);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(warnings.size(), 1);
    const QString warning = warnings.at(0).at(0).toString();
    for (const QString& part : warned)
        QVERIFY2(warning.contains(part), qPrintable(warning));
    // The failure's -1 is the only progress value reported, so no share of the set-up is shown
    // before it.
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
    // No foot records; with a foot offline the other one is not even told anything.
    QCOMPARE(left->requestsOf("<SetFeature>"), 0);
    if (right)
        QCOMPARE(right->requestsOf("<SetFeature>"), 0);
    else
        QCOMPARE(SetupRig::toldSince(left, leftFrom), QStringList());
}

// The include of the moc file after this is needed because the class with Q_OBJECT is declared in
// a source file and not in a header; without it the meta-object code would be missing at link
// time.
VELKOR_TEST_GUILESS_MAIN(TestSetupController)
#include "tst_setupcontroller.moc"
