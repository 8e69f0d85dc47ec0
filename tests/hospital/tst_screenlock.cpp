/*
 * Checks the screen lock's state machine and its brightness ramp. Tests feed events to step() by
 * hand instead of waiting for seconds to pass, then compare state, inactivity counters and
 * signals. Brightness goes through the real hardware layer into files in a temporary folder, and
 * each write is read back and recorded. The ramp is stepped by hand through settle(), except in
 * one test that lets its own timer run. init gives day and night the same levels, so results do
 * not depend on the time of day unless a test sets its own levels and clock.
 */
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Controller/ScreenLock.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Lintra/Hal/Hal.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>

#include <memory>

using VelkorTest::FakeClock;
using VelkorTest::TestEnvironment;

// QTest columns and QFETCH need these enums as meta types, and the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(ScreenLock::State)
Q_DECLARE_METATYPE(ScreenLock::Event)

namespace {

// One write to the backlight, as read back from the backlight files right after it.
struct BacklightWrite
{
    // Raw file content compared byte for byte, so "255" also means that no line break follows it.
    QByteArray brightness;
    QByteArray power;
};

} // namespace

class TestScreenLock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transitions_data();
    void transitions();
    void lockAfterTimeout_data();
    void lockAfterTimeout();
    void nurseKeepsTheScreenUnlocked();
    void darkAfterSixLockedSecondsAndLitByTouch();
    void alarmKeepsTheLockedScreenBright();
    void rampThroughTheBacklightFiles();
    void rampRunsOnItsTimer();
    void dayAndNightLevels_data();
    void dayAndNightLevels();
    void directWritesMoveTheRamp();

private:
    // A screen lock writing through the hardware layer into the temporary backlight files, each
    // write recorded with the files' content after it.
    std::unique_ptr<ScreenLock> makeLock();
    // Steps the ramp by hand until it has settled; the interval each step set, in order.
    QList<int> settle(ScreenLock& lock);
    QByteArray backlightFile(const char* name) const;
    void bringTo(ScreenLock& lock, ScreenLock::State state);

    QString backlightRoot;
    // The lock gets this as a raw pointer, so it must outlive each lock. The locks are local to
    // the tests and are gone before cleanup() resets it.
    std::unique_ptr<HospitalBedParameters> params;
    // Filled by the callback from makeLock; one entry per level the lock writes. Levels set
    // through Hal directly are not recorded.
    QList<BacklightWrite> writes;
};

void TestScreenLock::initTestCase()
{
    // Every ramp step logs two debug lines; they would crowd out the test's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

// Leaves every test with a 10 s time-out, 255 as the bright and 200 as the dark level, night from
// 22 to 7, and a fresh backlight folder. The variable must be set before the first write, because
// it leads the hardware layer to that folder.
void TestScreenLock::init()
{
    TestEnvironment::clearSettings();
    Helper::getInstance()->setSetting("Hospital/DisplayTimeoutSeconds", 10);
    for (const char* key : { "Screen/BRIGHT_DAYTIME", "Screen/BRIGHT_NIGHTTIME" })
        Helper::getInstance()->setSetting(key, 255);
    for (const char* key : { "Screen/DARK_DAYTIME", "Screen/DARK_NIGHTTIME" })
        Helper::getInstance()->setSetting(key, 200);
    Helper::getInstance()->setSetting("Screen/NightTimeBegins", 22);
    Helper::getInstance()->setSetting("Screen/NightTimeEnds", 7);
    backlightRoot = TestEnvironment::instance()->makeTempDir("backlight");
    qputenv("VELKOR_BACKLIGHT_ROOT", backlightRoot.toUtf8());
    params = std::make_unique<HospitalBedParameters>();
    writes.clear();
}

// Runs after the test function has returned and its lock has been destroyed, so nothing points at
// the parameters any more.
void TestScreenLock::cleanup()
{
    params.reset();
    qunsetenv("VELKOR_BACKLIGHT_ROOT");
}

std::unique_ptr<ScreenLock> TestScreenLock::makeLock()
{
    // The files are read back within the callback, so each record shows the state right after its
    // own write and not the end of the ramp.
    return std::make_unique<ScreenLock>(params.get(), [this](quint8 level) {
        Hal::setDisplayBrightness(level);
        writes.append({ backlightFile("brightness"), backlightFile("bl_power") });
    });
}

// A do loop, because a new or settled lock already reports the settled interval; checking first
// would end before the first step. No event loop runs in here, so the lock's timer cannot add
// steps of its own. The limit of 1000 stops a ramp that never settles.
QList<int> TestScreenLock::settle(ScreenLock& lock)
{
    QList<int> intervals;
    do {
        lock.handleScreenBrightness();
        intervals.append(lock.rampIntervalMs());
    } while (lock.rampIntervalMs() != ScreenLock::kSettledIntervalMs && intervals.size() < 1000);
    return intervals;
}

// An unreadable file gives "missing", which no expected level matches and which a failed compare
// shows plainly.
QByteArray TestScreenLock::backlightFile(const char* name) const
{
    QFile f(backlightRoot + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

// Expects a freshly made, still unlocked lock and uses only events, as in real use. The alarm path
// lets two seconds pass first, so that the locked counter is 2 and a reset to 0 can be told from a
// counter left alone.
void TestScreenLock::bringTo(ScreenLock& lock, ScreenLock::State state)
{
    if (state == ScreenLock::Unlocked)
        return;
    lock.step(ScreenLock::Lock);
    if (state == ScreenLock::LockedDark) {
        for (int i = 0; i < 6; ++i)
            lock.step(ScreenLock::SecondPassed);
    } else if (state == ScreenLock::LockedAlarm) {
        lock.step(ScreenLock::SecondPassed);
        lock.step(ScreenLock::SecondPassed);
        lock.step(ScreenLock::Alarm);
    }
    QCOMPARE(lock.state(), state);
}

// Every state with every event: the state that follows and both inactivity counters after it.
// The start states are reached by Lock (unlocked counter 1), then 6 seconds (dark, locked
// counter 6) or 2 seconds and an alarm (locked counter 2).
void TestScreenLock::transitions_data()
{
    QTest::addColumn<ScreenLock::State>("from");
    QTest::addColumn<ScreenLock::Event>("event");
    QTest::addColumn<ScreenLock::State>("to");
    QTest::addColumn<int>("unlockedSeconds");
    QTest::addColumn<int>("lockedSeconds");

    using S = ScreenLock;
    struct Row { const char* name; S::State from; S::Event event; S::State to; int unlocked; int locked; };
    // Four states times six events give 24 rows. Leaving a locked state raises the unlocked
    // counter from 1 to 2 and clears the locked one. Activity clears both, though while unlocked
    // the counter reads 1 again right after. In the dark and alarm states a second leaves the
    // locked counter at 6 and 2, so it stands still there.
    const Row rows[] = {
        { "unlocked, second", S::Unlocked, S::SecondPassed, S::Unlocked, 1, 0 },
        { "unlocked, activity", S::Unlocked, S::Activity, S::Unlocked, 1, 0 },
        { "unlocked, nurse", S::Unlocked, S::NursePresent, S::Unlocked, 1, 0 },
        { "unlocked, lock", S::Unlocked, S::Lock, S::Locked, 1, 0 },
        { "unlocked, unlock", S::Unlocked, S::Unlock, S::Unlocked, 1, 0 },
        { "unlocked, alarm", S::Unlocked, S::Alarm, S::Unlocked, 1, 0 },
        { "locked, second", S::Locked, S::SecondPassed, S::Locked, 1, 1 },
        { "locked, activity", S::Locked, S::Activity, S::Locked, 0, 0 },
        { "locked, nurse", S::Locked, S::NursePresent, S::Unlocked, 2, 0 },
        { "locked, lock", S::Locked, S::Lock, S::Locked, 1, 0 },
        { "locked, unlock", S::Locked, S::Unlock, S::Unlocked, 2, 0 },
        { "locked, alarm", S::Locked, S::Alarm, S::LockedAlarm, 1, 0 },
        { "dark, second", S::LockedDark, S::SecondPassed, S::LockedDark, 1, 6 },
        { "dark, activity", S::LockedDark, S::Activity, S::Locked, 0, 0 },
        { "dark, nurse", S::LockedDark, S::NursePresent, S::Unlocked, 2, 0 },
        { "dark, lock", S::LockedDark, S::Lock, S::LockedDark, 1, 6 },
        { "dark, unlock", S::LockedDark, S::Unlock, S::Unlocked, 2, 0 },
        { "dark, alarm", S::LockedDark, S::Alarm, S::LockedAlarm, 1, 6 },
        { "alarm, second", S::LockedAlarm, S::SecondPassed, S::LockedAlarm, 1, 2 },
        { "alarm, activity", S::LockedAlarm, S::Activity, S::LockedAlarm, 0, 0 },
        { "alarm, nurse", S::LockedAlarm, S::NursePresent, S::Unlocked, 2, 0 },
        { "alarm, lock", S::LockedAlarm, S::Lock, S::LockedAlarm, 1, 2 },
        { "alarm, unlock", S::LockedAlarm, S::Unlock, S::Unlocked, 2, 0 },
        { "alarm, alarm", S::LockedAlarm, S::Alarm, S::LockedAlarm, 1, 2 },
    };
    for (const Row& r : rows)
        QTest::newRow(r.name) << r.from << r.event << r.to << r.unlocked << r.locked;
}

void TestScreenLock::transitions()
{
    QFETCH(ScreenLock::State, from);
    QFETCH(ScreenLock::Event, event);
    QFETCH(ScreenLock::State, to);
    QFETCH(int, unlockedSeconds);
    QFETCH(int, lockedSeconds);

    auto lock = makeLock();
    bringTo(*lock, from);
    // The spies are created after bringTo, so they count the signals of the tested event only.
    QSignalSpy forced(lock.get(), &ScreenLock::forceLock);
    QSignalSpy changed(lock.get(), &ScreenLock::stateChanged);
    lock->step(event);
    QCOMPARE(lock->state(), to);
    QCOMPARE(int(lock->secondsUnlockedAndInactive()), unlockedSeconds);
    QCOMPARE(int(lock->secondsLockedAndInactive()), lockedSeconds);
    // Only the time-out asks the screens for the lock screen.
    QCOMPARE(forced.count(), 0);
    // An event that leaves the state as it is must not announce a change.
    QCOMPARE(changed.count(), from == to ? 0 : 1);
}

void TestScreenLock::lockAfterTimeout_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("lockingTick");
    // Input leaves the counter at 1, not 0, yet the lock comes with tick 10 and not with tick 9.
    QTest::newRow("10 s: the tenth tick after input") << 10 << 10;
    QTest::newRow("1 s: the first tick") << 1 << 1;
    // A time-out of 0 or below switches automatic locking off; -1 as the tick stands for that.
    QTest::newRow("0: never") << 0 << -1;
    QTest::newRow("negative: never") << -3 << -1;
}

void TestScreenLock::lockAfterTimeout()
{
    QFETCH(int, timeout);
    QFETCH(int, lockingTick);
    Helper::getInstance()->setSetting("Hospital/DisplayTimeoutSeconds", timeout);
    auto lock = makeLock();
    QSignalSpy forced(lock.get(), &ScreenLock::forceLock);

    lock->step(ScreenLock::Activity);
    QCOMPARE(int(lock->secondsUnlockedAndInactive()), 1);
    // "Never" is tried with 100 ticks, far beyond any time-out used here.
    const int ticks = lockingTick > 0 ? lockingTick : 100;
    for (int tick = 1; tick <= ticks; ++tick) {
        lock->step(ScreenLock::SecondPassed);
        // The loop ends at the locking tick, so each earlier round checks that the lock has not
        // come too soon.
        const bool locked = tick == lockingTick;
        QCOMPARE(lock->state(), locked ? ScreenLock::Locked : ScreenLock::Unlocked);
        QCOMPARE(forced.count(), locked ? 1 : 0);
    }
    if (lockingTick < 0) {
        // The lock action still locks, without asking the screens.
        lock->step(ScreenLock::Lock);
        QCOMPARE(lock->state(), ScreenLock::Locked);
        QCOMPARE(forced.count(), 0);
    }
}

// A nurse at the bed keeps it unlocked however long; once gone, the lock follows at once when the
// last input is longer ago than the time-out.
void TestScreenLock::nurseKeepsTheScreenUnlocked()
{
    auto lock = makeLock();
    QSignalSpy forced(lock.get(), &ScreenLock::forceLock);
    // The flag and the event are separate: the flag is what holds the lock back on later ticks,
    // the event reports the arrival.
    params->setNurseAtBed(true);
    lock->step(ScreenLock::NursePresent);
    // 60 ticks are six times the 10 s time-out.
    for (int tick = 0; tick < 60; ++tick)
        lock->step(ScreenLock::SecondPassed);
    QCOMPARE(lock->state(), ScreenLock::Unlocked);
    QCOMPARE(forced.count(), 0);

    params->setNurseAtBed(false);
    // One tick is enough, because the time since the last input went on counting while the nurse
    // was there.
    lock->step(ScreenLock::SecondPassed);
    QCOMPARE(lock->state(), ScreenLock::Locked);
    QCOMPARE(forced.count(), 1);

    // A nurse arriving unlocks the locked screen.
    params->setNurseAtBed(true);
    lock->step(ScreenLock::NursePresent);
    QCOMPARE(lock->state(), ScreenLock::Unlocked);
}

void TestScreenLock::darkAfterSixLockedSecondsAndLitByTouch()
{
    auto lock = makeLock();
    // A new ramp starts at 0, so it must first reach 255 for the dimming below to have something
    // to dim.
    settle(*lock);
    QCOMPARE(backlightFile("brightness"), QByteArray("255"));
    lock->step(ScreenLock::Lock);
    // The second round shows that the touch restarted the count: it again takes five ticks without
    // effect and a sixth to go dark.
    for (int round = 0; round < 2; ++round) {
        for (int tick = 1; tick <= 5; ++tick) {
            lock->step(ScreenLock::SecondPassed);
            QCOMPARE(lock->state(), ScreenLock::Locked);
        }
        lock->step(ScreenLock::SecondPassed);
        QCOMPARE(lock->state(), ScreenLock::LockedDark);
        settle(*lock);
        QCOMPARE(backlightFile("brightness"), QByteArray("200"));

        // A touch lights it at once (the first step of the ramp runs with it), still locked.
        const int before = writes.size();
        lock->step(ScreenLock::Activity);
        QCOMPARE(lock->state(), ScreenLock::Locked);
        // Exactly one write happens inside step() itself, without waiting for the timer: 200 plus
        // one brightening step of 5 is 205.
        QCOMPARE(writes.size(), before + 1);
        QCOMPARE(writes.last().brightness, QByteArray("205"));
        QCOMPARE(lock->rampIntervalMs(), ScreenLock::kBrightenIntervalMs);
        settle(*lock);
        QCOMPARE(backlightFile("brightness"), QByteArray("255"));
    }
}

void TestScreenLock::alarmKeepsTheLockedScreenBright()
{
    auto lock = makeLock();
    // Starting from the dark state shows that an alarm lights a screen that has already gone dark,
    // and does not merely keep a bright one lit.
    bringTo(*lock, ScreenLock::LockedDark);
    settle(*lock);
    QCOMPARE(backlightFile("brightness"), QByteArray("200"));
    lock->step(ScreenLock::Alarm);
    QCOMPARE(lock->state(), ScreenLock::LockedAlarm);
    // 30 ticks are five times what would darken a locked screen without an alarm.
    for (int tick = 0; tick < 30; ++tick)
        lock->step(ScreenLock::SecondPassed);
    QCOMPARE(lock->state(), ScreenLock::LockedAlarm);
    settle(*lock);
    QCOMPARE(lock->targetBrightness(), qint16(255));
    QCOMPARE(backlightFile("brightness"), QByteArray("255"));
    lock->step(ScreenLock::Unlock);
    QCOMPARE(lock->state(), ScreenLock::Unlocked);
}

// From 0 to 255 in 51 writes one millisecond apart, from 255 to 200 in 55 writes ten
// milliseconds apart, each write reaching the backlight files.
void TestScreenLock::rampThroughTheBacklightFiles()
{
    auto lock = makeLock();
    QList<int> intervals = settle(*lock);
    QCOMPARE(writes.size(), 51);
    QCOMPARE(intervals.size(), 51);
    for (int i = 0; i < 51; ++i) {
        // Steps of 5 from 0: 5, 10 and so on up to 255 with the 51st write.
        QCOMPARE(writes.at(i).brightness, QByteArray::number((i + 1) * 5));
        QCOMPARE(writes.at(i).power, QByteArray("0"));
        // The interval is read after each step, so the last write, which reaches the target,
        // already shows the settled 1000 ms.
        QCOMPARE(intervals.at(i), i < 50 ? 1 : 1000);
    }

    writes.clear();
    // Locking and going dark write nothing themselves; dimming waits for the ramp, so all 55
    // writes below come from settle().
    bringTo(*lock, ScreenLock::LockedDark);
    intervals = settle(*lock);
    QCOMPARE(writes.size(), 55);
    for (int i = 0; i < 55; ++i) {
        // Dimming goes in steps of 1, finer than brightening: 254 for the first write, 254 - 54 =
        // 200 for the last.
        QCOMPARE(writes.at(i).brightness, QByteArray::number(254 - i));
        QCOMPARE(intervals.at(i), i < 54 ? 10 : 1000);
    }

    // Settled: the once-a-second check writes nothing.
    lock->handleScreenBrightness();
    QCOMPARE(writes.size(), 55);
    QCOMPARE(lock->rampIntervalMs(), 1000);
}

// Left alone, the ramp's own timer lights the screen from the start-up's 0.
void TestScreenLock::rampRunsOnItsTimer()
{
    // Written past the lock, so the files exist with a known 0 before the timer's first step.
    Hal::setDisplayBrightness(0);
    auto lock = makeLock();
    // A new lock waits at the settled interval, so the first step may take a second to come; after
    // that the ramp speeds up.
    QCOMPARE(lock->rampIntervalMs(), 1000);
    // The retrying compare runs the event loop, without which the timer could not fire. 15 s is an
    // upper bound for a busy machine, not the expected time.
    QTRY_COMPARE_WITH_TIMEOUT(backlightFile("brightness"), QByteArray("255"), 15000);
    QCOMPARE(backlightFile("bl_power"), QByteArray("0"));
    QTRY_COMPARE_WITH_TIMEOUT(lock->rampIntervalMs(), 1000, 15000);
}

void TestScreenLock::dayAndNightLevels_data()
{
    QTest::addColumn<int>("hour");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QByteArray>("level");
    QTest::newRow("noon, bright") << 12 << false << QByteArray("250");
    QTest::newRow("noon, dark") << 12 << true << QByteArray("180");
    // The limits are whole hours: the hour 7 already counts as day and the hour 22 already as
    // night, while 6 and 21 belong to the other side.
    QTest::newRow("07:00 is day") << 7 << false << QByteArray("250");
    QTest::newRow("06:00 is night") << 6 << false << QByteArray("120");
    QTest::newRow("22:00 is night, dark") << 22 << true << QByteArray("30");
    QTest::newRow("21:00 is day, dark") << 21 << true << QByteArray("180");
}

void TestScreenLock::dayAndNightLevels()
{
    QFETCH(int, hour);
    QFETCH(bool, dark);
    QFETCH(QByteArray, level);
    // Four different levels, so that the brightness alone tells which setting was picked; init's
    // levels could not show this.
    Helper::getInstance()->setSetting("Screen/BRIGHT_DAYTIME", 250);
    Helper::getInstance()->setSetting("Screen/DARK_DAYTIME", 180);
    Helper::getInstance()->setSetting("Screen/BRIGHT_NIGHTTIME", 120);
    Helper::getInstance()->setSetting("Screen/DARK_NIGHTTIME", 30);
    // Set before the lock is made, so the lock sees only the fake time, and it stays in force
    // until the test ends.
    FakeClock clock;
    clock.setTime(hour, 30);

    auto lock = makeLock();
    if (dark)
        bringTo(*lock, ScreenLock::LockedDark);
    settle(*lock);
    QCOMPARE(backlightFile("brightness"), level);

    // The hour turning changes the level at the next settled check.
    const bool night = hour < 7 || hour >= 22;
    // Jumps to the other half of the day: a night row to 12, a day row to 3. At 22 and dark, for
    // example, the level goes from 30 to 180.
    clock.setTime(night ? 12 : 3);
    // A full settle is needed, as one step moves the level only part of the way.
    settle(*lock);
    QVERIFY(backlightFile("brightness") != level);
}

// A level written directly (the screens' dimScreen, checkBrightness) counts as the level the ramp
// starts from, so the ramp brings the screen back to its state's level.
void TestScreenLock::directWritesMoveTheRamp()
{
    auto lock = makeLock();
    settle(*lock);
    // Writes the dark level although the lock is unlocked and bright. The ramp takes 200 as its
    // new starting point and climbs back to 255, since the state has not changed.
    lock->checkBrightness();
    QCOMPARE(backlightFile("brightness"), QByteArray("200"));
    QCOMPARE(lock->currentBrightness(), qint16(200));
    settle(*lock);
    QCOMPARE(backlightFile("brightness"), QByteArray("255"));

    // With a nurse at the bed the dark level is not written.
    params->setNurseAtBed(true);
    const int before = writes.size();
    lock->checkBrightness();
    QCOMPARE(writes.size(), before);

    // Unlike checkBrightness, dimScreen writes even with a nurse at the bed. Level 0 also switches
    // bl_power to 1, and the first ramp step above 0 has to switch it back to 0.
    lock->dimScreen(0);
    QCOMPARE(backlightFile("bl_power"), QByteArray("1"));
    settle(*lock);
    QCOMPARE(backlightFile("brightness"), QByteArray("255"));
    QCOMPARE(backlightFile("bl_power"), QByteArray("0"));
}

VELKOR_TEST_GUILESS_MAIN(TestScreenLock)
#include "tst_screenlock.moc"
