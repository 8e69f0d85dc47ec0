#include "support/BedBoardSimulator.h"
#include "support/LogCapture.h"
#include "support/TemporarySysfs.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Communication/BedSensor.h"
#include "Lintra/Hal/Hal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

using VelkorTest::BedBoardSimulator;
using VelkorTest::LogCapture;
using VelkorTest::TemporarySysfs;
using VelkorTest::TestEnvironment;

// Collects the worker's signals in the test thread (queued, as the controller receives them).
class Recorder : public QObject
{
    Q_OBJECT
public:
    struct Sample
    {
        quint16 id;
        qint32 v[4];
        quint8 board;
    };
    QList<bool> states;
    QList<qint64> stateTimes;
    QList<Sample> samples;
    QElapsedTimer clock;

public slots:
    void onState(bool connected)
    {
        states.append(connected);
        stateTimes.append(clock.elapsed());
    }
    void onData(quint16 id, qint32 a, qint32 b, qint32 c, qint32 d, quint8 board)
    {
        samples.append(Sample { id, { a, b, c, d }, board });
    }
};

class TestBedSensor : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startUpAndPolling();
    void silentBoardTakesLinkDownAndRetries();
    void noisyLineLosesOnlyTheDamagedCycles_data();
    void noisyLineLosesOnlyTheDamagedCycles();
    void threeFailedCyclesInARowRestartTheLink();
    void failedAttemptDoesNotConnect();
    void portThatFailsToOpenIsRetried();
    void attemptPeriodSetting_data();
    void attemptPeriodSetting();
    void secondStopOnlySwitchesPowerOff();
    void unplugReplugRecovers();

private:
    void startWorker(const BedSensor::Timing& timing, int pollPeriodMs);
    QString power() const { return sysfs->pinFile(25, "value"); }

    std::unique_ptr<TemporarySysfs> sysfs;
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<Hal> hal;
    BedSensor* sensor = nullptr;
    QThread* thread = nullptr;
    std::unique_ptr<Recorder> rec;
};

static BedSensor::Timing fastTiming()
{
    BedSensor::Timing t;
    t.firstAttemptDelayMsec = 50;
    t.powerOnWaitMsec = 20;
    t.waitReadMsec = 150;
    return t;
}

static int countEntries(const char* dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

void TestBedSensor::init()
{
    TestEnvironment::clearSettings();
    sysfs.reset(new TemporarySysfs(TestEnvironment::instance()->makeTempDir("sysfs")));
    sysfs->install();
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim.reset(new BedBoardSimulator(link));
    QVERIFY(sim->isRunning());
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
    hal.reset(new Hal(nullptr, 200));
    QCOMPARE(sysfs->pinFile(25, "value"), QString("1"));
    rec.reset(new Recorder);
}

void TestBedSensor::cleanup()
{
    if (thread) {
        thread->quit();
        QVERIFY(thread->wait(10000));
    }
    delete sensor;
    sensor = nullptr;
    delete thread;
    thread = nullptr;
    rec.reset();
    hal.reset();
    sim.reset();
    sysfs.reset();
}

void TestBedSensor::startWorker(const BedSensor::Timing& given, int pollPeriodMs)
{
    // Production reads the period from "Hospital/SensorInitPollTimeOut" (at least 1000 ms).
    BedSensor::Timing timing = given;
    timing.initPollMsec = pollPeriodMs;
    sensor = new BedSensor(hal.get());
    QCOMPARE(power(), QString("0")); // boards off until the first attempt
    QCOMPARE(sensor->getSerial(), quint64(0x7B));
    QCOMPARE(sensor->getState(), BedSensor::disconnected);
    sensor->setTiming(timing);
    thread = new QThread;
    sensor->registerWorkerThread(thread, "BedSensorWorkerThread");
    QCOMPARE(thread->objectName(), QString("BedSensorWorkerThread"));
    QCOMPARE(sensor->thread(), thread);
    connect(sensor, &BedSensor::stateChanged, rec.get(), &Recorder::onState);
    connect(sensor, &BedSensor::newData, rec.get(), &Recorder::onData, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    rec->clock.start();
    sensor->start();
}

void TestBedSensor::startUpAndPolling()
{
    // The first attempt comes 5 s after the thread starts, even with a longer poll period.
    BedSensor::Timing timing;
    timing.powerOnWaitMsec = 100;
    startWorker(timing, 20000);
    QTest::qWait(4500);
    QVERIFY(sim->counts().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);
    QVERIFY2(rec->stateTimes.first() >= 5100, qPrintable(QString::number(rec->stateTimes.first())));
    QCOMPARE(sensor->getState(), BedSensor::connected);
    QCOMPARE(power(), QString("1"));

    // All eight exchanges of the start-up ran, once each.
    const QMap<QString, int> c = sim->counts();
    for (const char* key : { "b0X", "b0I", "b0S", "b0M", "b1X", "b1I", "b1S", "b1M" })
        QVERIFY2(c.value(key) == 1, key);

    // Polling: both boards every 24 ms. The rate is read off the simulator's own request
    // counts over a measured window, so a late event loop in this thread cannot skew it.
    QTest::qWait(300);
    rec->samples.clear();
    QElapsedTimer window;
    window.start();
    const int polls0 = sim->counts().value("b0G");
    QTest::qWait(2000);
    const int polls = sim->counts().value("b0G") - polls0;
    const qint64 elapsed = window.elapsed();
    QSet<quint16> ids[2];
    int perBoard[2] = { 0, 0 };
    for (const Recorder::Sample& s : rec->samples) {
        ++perBoard[s.board];
        ids[s.board].insert(s.id);
    }
    QVERIFY(perBoard[0] > 0);
    QVERIFY(qAbs(perBoard[0] - perBoard[1]) <= 1);
    // Never faster than one poll per 24 ms; on a busy machine it may well be slower.
    QVERIFY2(polls <= elapsed / 24 + 2, qPrintable(QString("%1 polls in %2 ms").arg(polls).arg(elapsed)));
    QVERIFY2(polls >= 10, qPrintable(QString("%1 polls in %2 ms").arg(polls).arg(elapsed)));
    // The boards' 50 ms clock gives new ids, fewer than polls.
    QVERIFY2(ids[0].size() >= 3 && ids[0].size() <= perBoard[0], qPrintable(QString::number(ids[0].size())));
    // Board 1's sample carries the id of board 0's sample of the same poll.
    int pairs = 0;
    for (int i = 1; i < rec->samples.size(); ++i) {
        if (rec->samples[i].board == 1 && rec->samples[i - 1].board == 0) {
            QCOMPARE(rec->samples[i].id, rec->samples[i - 1].id);
            ++pairs;
        }
    }
    QVERIFY(pairs >= perBoard[1] - 1);
    const Recorder::Sample& last = rec->samples.last();
    QCOMPARE(last.v[0], qint32(last.board == 0 ? 1001 : 2001)); // the simulator's default values
    QCOMPARE(rec->states, QList<bool> { true });
}

void TestBedSensor::silentBoardTakesLinkDownAndRetries()
{
    startWorker(fastTiming(), 600);
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);
    QTest::qWait(200);

    QVERIFY(sim->command("absent 0"));
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<bool> { true, false }), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(power(), QString("0"), 10000);
    QCOMPARE(sensor->getState(), BedSensor::disconnected);
    // Board 1 was not read in the three failing polls that took the link down.
    QMap<QString, int> c = sim->counts();
    QCOMPARE(c.value("b0G"), c.value("b1G") + BedSensor::kMaxFailedCycles);

    // Attempts follow every poll period while board 0 stays silent.
    const int versionRequests = c.value("b1X");
    QTRY_VERIFY2_WITH_TIMEOUT(sim->counts().value("b1X") - versionRequests >= 2,
                              qPrintable(QString::number(sim->counts().value("b1X") - versionRequests)), 15000);
    QCOMPARE(rec->states, (QList<bool> { true, false }));

    QVERIFY(sim->command("clear"));
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<bool> { true, false, true }), 15000);
    QCOMPARE(power(), QString("1"));
    const int samples = rec->samples.size();
    QTRY_VERIFY_WITH_TIMEOUT(rec->samples.size() > samples + 10, 15000);
}

// One poll cycle in five has one board's answer damaged, for a minute's worth of cycles at
// 20 Hz (1200, polled faster here): the damaged cycles are lost, counted and logged once, the
// others stored; garbage before a good answer loses nothing. The link is never restarted.
void TestBedSensor::noisyLineLosesOnlyTheDamagedCycles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("lost"); // the damaged cycles are lost
    QTest::newRow("bad CRC") << "badcrc" << true;
    QTest::newRow("short answer") << "short" << true;
    QTest::newRow("oversized frame") << "oversized" << true;
    QTest::newRow("garbage before a good answer") << "garbage" << false;
}

void TestBedSensor::noisyLineLosesOnlyTheDamagedCycles()
{
    QFETCH(QString, kind);
    QFETCH(bool, lost);
    constexpr int kCycles = 1200;
    BedSensor::Timing timing = fastTiming();
    timing.readIntervalMsec = 10;
    // A starved host (the sanitizer stage on two cores) can see a good answer begin late or
    // pause inside it: generous waits keep such answers good, so only the damage is judged.
    timing.waitReadMsec = 1000;
    timing.waitQuietMsec = 120;
    LogCapture log;
    startWorker(timing, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);

    QVERIFY(sim->command("damage 5 " + kind));
    const QMap<QString, int> before = sim->counts();
    const quint64 lostBefore = sensor->lostCycles();
    rec->samples.clear();
    QElapsedTimer running;
    running.start();
    QTRY_VERIFY_WITH_TIMEOUT(sim->counts().value("b0G") - before.value("b0G") >= kCycles, 300000);
    // The window closes while the damage is still on: cycles polled between switching it off
    // and reading the counts would count as cycles but never as damaged ones.
    const QMap<QString, int> after = sim->counts();
    QVERIFY(sim->command("damage off"));
    QTest::qWait(100); // the samples of the last cycles, queued to this thread
    const qint64 elapsedMs = running.elapsed();

    const int cycles = after.value("b0G") - before.value("b0G");
    const int damaged = after.value("damaged") - before.value("damaged");
    int stored = 0;
    for (const Recorder::Sample& sample : qAsConst(rec->samples))
        stored += sample.board == 1 ? 1 : 0;
    const int lostCycles = int(sensor->lostCycles() - lostBefore);
    const QString figures = QString("%1 cycles, %2 damaged, %3 stored, %4 counted lost in %5 ms")
                                .arg(cycles).arg(damaged).arg(stored).arg(lostCycles).arg(elapsedMs);
    qInfo().noquote() << figures;
    QVERIFY2(damaged >= cycles / 5 - 1, qPrintable(figures));
    QVERIFY2(stored >= cycles * 3 / 4, qPrintable(figures));
    // Every cycle of the window not counted lost was stored (polling goes on a little past
    // the window, so more may be stored).
    QVERIFY2(stored >= cycles - lostCycles - 2, qPrintable(figures));
    if (lost)
        QVERIFY2(lostCycles >= damaged - 1, qPrintable(figures));
    else // only a stalled machine loses a cycle here
        QVERIFY2(lostCycles <= cycles / 100, qPrintable(figures));
    // No restart: the link stayed up and no board was started again during the noise (a slow
    // machine may need a second attempt to bring the link up before it).
    QCOMPARE(rec->states, QList<bool> { true });
    QCOMPARE(after.value("b0M"), before.value("b0M"));
    QCOMPARE(after.value("b1M"), before.value("b1M"));
    const int logged = log.all().filter("Bed sensor poll cycle lost").size();
    QVERIFY2(logged <= 1 + elapsedMs / 60000, qPrintable(QString::number(logged)));
    QCOMPARE(logged > 0, sensor->lostCycles() > 0);
    QVERIFY(!log.contains("restarting the link"));
}

void TestBedSensor::threeFailedCyclesInARowRestartTheLink()
{
    LogCapture log;
    startWorker(fastTiming(), 300);
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);
    // Two failed cycles in a row, then good ones: the link stays.
    QVERIFY(sim->command("fault 1 badcrc G 2"));
    QTRY_COMPARE_WITH_TIMEOUT(sensor->lostCycles(), quint64(2), 10000);
    const int samples = rec->samples.size();
    QTRY_VERIFY_WITH_TIMEOUT(rec->samples.size() > samples + 10, 10000);
    QCOMPARE(rec->states, QList<bool> { true });

    // Three in a row (a short answer, a bad CRC, no answer): the link goes down, the boards
    // are switched off, and the next attempt brings it up again.
    QVERIFY(sim->command("fault 0 short G 1"));
    QVERIFY(sim->command("fault 0 badcrc G 1"));
    QVERIFY(sim->command("fault 0 silence G 1"));
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<bool> { true, false }), 10000);
    QCOMPARE(sensor->lostCycles(), quint64(5));
    QVERIFY(log.contains(" Bed sensor: 3 poll cycles in a row failed, restarting the link."));
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, (QList<bool> { true, false, true }), 15000);
    QCOMPARE(sim->counts().value("b0M"), 2);
    QCOMPARE(power(), QString("1"));
}

void TestBedSensor::failedAttemptDoesNotConnect()
{
    // Board 1 misses its four start-up exchanges: board 0 is started, but the link stays down,
    // the boards are switched off, and the next attempt brings the link up.
    QVERIFY(sim->command("fault 1 silence * 4"));
    startWorker(fastTiming(), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(sim->counts().value("b1M") == 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(power(), QString("0"), 10000);
    QCOMPARE(sim->counts().value("b0M"), 1);
    QVERIFY(rec->states.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);
    const QMap<QString, int> c = sim->counts();
    QCOMPARE(c.value("b0M"), 2);
    QCOMPARE(c.value("b1X"), 2);
}

void TestBedSensor::portThatFailsToOpenIsRetried()
{
    QVERIFY(sim->command("unplug"));
    startWorker(fastTiming(), 200);
    QTest::qWait(700); // a few attempts find no device
    QVERIFY(rec->states.isEmpty());
    QVERIFY(sim->command("replug"));
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);
}

// The attempt period comes from "Hospital/SensorInitPollTimeOut"; 0 or text never gives a
// 0 ms timer that hammers the port, but the 1000 ms minimum with a log line.
void TestBedSensor::attemptPeriodSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<bool>("clampLogged");
    QTest::newRow("zero") << QVariant(0) << 1000 << true;
    QTest::newRow("text") << QVariant("fast") << 1000 << true;
    QTest::newRow("below the minimum") << QVariant(200) << 1000 << true;
    QTest::newRow("1500") << QVariant(1500) << 1500 << false;
}

void TestBedSensor::attemptPeriodSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(int, periodMs);
    QFETCH(bool, clampLogged);
    Helper::getInstance()->setSetting("Hospital/SensorInitPollTimeOut", stored);
    QVERIFY(sim->command("unplug"));
    LogCapture log;
    sensor = new BedSensor(hal.get());
    sensor->setTiming(fastTiming()); // the period is left to the setting
    thread = new QThread;
    sensor->registerWorkerThread(thread, "BedSensorWorkerThread");
    sensor->start();
    const auto attempts = [&log] { return log.all().filter("Could not open bed sensor port").size(); };
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= 1, 30000);
    // The clock starts before the count is read: the next attempt comes after this moment, and
    // the one after it at least one period later. A busy machine only makes it later; a timer
    // faster than the period (0 ms hammering the port, or the minimum where 1500 ms is set)
    // comes earlier. A coarse timer may fire a few percent early.
    QElapsedTimer sinceCounted;
    sinceCounted.start();
    const int counted = attempts();
    QTRY_VERIFY_WITH_TIMEOUT(attempts() >= counted + 2, 60000);
    const qint64 elapsedMs = sinceCounted.elapsed();
    QVERIFY2(elapsedMs >= periodMs * 9 / 10, qPrintable(QString::number(elapsedMs)));
    QCOMPARE(log.contains("Hospital/SensorInitPollTimeOut"), clampLogged);
}

void TestBedSensor::secondStopOnlySwitchesPowerOff()
{
    startWorker(fastTiming(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);
    QMetaObject::invokeMethod(sensor, "stopSensorComm", Qt::QueuedConnection);
    QTRY_COMPARE(rec->states, (QList<bool> { true, false }));
    QTRY_COMPARE(power(), QString("0"));
    sysfs->writePinFile(25, "value", "1");
    QMetaObject::invokeMethod(sensor, "stopSensorComm", Qt::QueuedConnection);
    QTRY_COMPARE(power(), QString("0"));
    QTest::qWait(100);
    QCOMPARE(rec->states, (QList<bool> { true, false }));
}

void TestBedSensor::unplugReplugRecovers()
{
    BedSensor::Timing timing = fastTiming();
    timing.powerOnWaitMsec = 5;
    startWorker(timing, 50);
    QTRY_COMPARE_WITH_TIMEOUT(rec->states, QList<bool> { true }, 15000);
    const int fdsBefore = countEntries("/proc/self/fd");
    const int threadsBefore = countEntries("/proc/self/task");

    for (int i = 1; i <= 50; ++i) {
        QVERIFY(sim->command("replug")); // the adapter goes away and comes back as a new device
        QTRY_VERIFY_WITH_TIMEOUT(rec->states.size() == 1 + 2 * i, 15000);
        QCOMPARE(rec->states.last(), true);
    }
    const int samples = rec->samples.size();
    QTRY_VERIFY_WITH_TIMEOUT(rec->samples.size() > samples + 10, 15000);
    QCOMPARE(countEntries("/proc/self/fd"), fdsBefore);
    QCOMPARE(countEntries("/proc/self/task"), threadsBefore);
}

VELKOR_TEST_GUILESS_MAIN(TestBedSensor)
#include "tst_bedsensor.moc"
