// The built program as a bedside monitor while the hospital service is away or faulty: the bed
// simulator on a pseudo-terminal, the HTTPS peer (stopped, answering 500, garbage, another CA's
// certificate or 50 MB bodies), a temporary sysfs tree with the alarm pins and a recording sudo.
// The bed is watched all the same: samples are stored and a bed exit raises both pins; a kill -9
// during the outage is followed by monitoring again; the service coming back has its time
// applied; huge answers neither grow the program's memory nor cost samples.
//
// The functions run over one home folder: the first calibrates the bed with the service present,
// the later ones start with that calibration; one that finds none (run alone) calibrates first.

#include "hospital/HospitalFixture.h"
#include "support/BedsideRig.h"
#include "support/ProcessOutput.h"

#include "Lintra/Datalayer/Restinterfaces/Ping.h"

#include <QRegularExpression>

#include <csignal>
#include <memory>

using namespace VelkorTest;

namespace {

using HospitalTest::kBedSerial;
const QString kTimePath = QStringLiteral("/wsDev/api/Device/GetCurrentTimeUTC");
const QString kNotConfirmed = QStringLiteral("the time is not confirmed");
// The program's own limit for the wait, and what a bed exit may take after it.
constexpr int kDefaultWaitMs = 60000;
constexpr int kExitAfterWaitMs = 15000;

bool pinsAre(const TemporarySysfs& sysfs, const QString& value)
{
    return sysfs.pinFile(18, "value").trimmed() == value && sysfs.pinFile(9, "value").trimmed() == value;
}

// Resident and peak resident memory of a process in kB (/proc/<pid>/status); -1 when gone.
qint64 memoryKb(qint64 pid, const char* field)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

class TestBedsideOutage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void hugeAnswersWhileMonitored();
    void unreachableFromBoot();
    void faultyServiceFromBoot_data();
    void faultyServiceFromBoot();
    void killedDuringOutageMonitorsAgain();
    void serviceBackAppliesItsTime();

private:
    void start(QProcess& process);
    void stop(QProcess& process);
    // Waits until the program reported the bed occupied (its monitoring report, posted or not).
    bool waitOccupied(ProcessOutput& out, int timeoutMs);
    // The service present and answering the time and the lists, as the first case has it.
    void serviceAnswers();
    // The empty bed calibrated by a running program, as the first case has it; false (the
    // reason in `error`) when no calibration was stored.
    bool calibrateEmptyBed(ProcessOutput& out, QString* error);
    bool calibrationStored() const;
    // Patient in bed before the start; after the start: monitoring on the local clock, the bed
    // seen occupied, the patient leaves and both pins go high, all within `limitMs` of the start.
    void bedExitRaisesPinsWithin(qint64 limitMs);
    // The raw sample numbers of the stored bed measurement.
    QList<quint32> storedNumbers();

    BedsideRig rig;
    TrackFixtures::TrackThread trackThread;
};

void TestBedsideOutage::initTestCase()
{
    QVERIFY(QFileInfo(VelkorProcess::binary()).isExecutable());
    trackThread.start();
    QString error;
    QVERIFY2(rig.setUp(&error), qPrintable(error));
    // The monitoring reports are logged (vk.HospitalRest): they show the bed's state without a service.
    rig.velkor->presetSettings({ { "Hospital/BedExitAlarmEnabled", true },
                                 { "Hospital/MobilityAlarmTimeout", 0 },
                                 { "Logging/LoggingFilter", "*.debug=false\ndefault.debug=true\nvk.HospitalRest.debug=true" } });
}

void TestBedsideOutage::cleanupTestCase()
{
    rig.tearDown();
    QVERIFY(trackThread.stop());
}

void TestBedsideOutage::init()
{
    rig.peer->useOtherCaCertificate(false);
    // The settings the cases change, as at the first start (a case that failed left its own).
    rig.velkor->presetSettings({ { "Hospital/ServiceTimeWaitMs", kDefaultWaitMs },
                                 { "Hospital/RestPingInterval", Ping::DefaultPingIntervalMs } });
    // Each case after the first starts with the bed calibrated, by the first case or, when it
    // found none (run alone, or after a first case that failed before it calibrated), here.
    if (QByteArray(QTest::currentTestFunction()) == "hugeAnswersWhileMonitored" || calibrationStored())
        return;
    serviceAnswers();
    QProcess process;
    start(process);
    ProcessOutput out(process);
    QVERIFY2(out.waitFor(" Bed sensor online", 90000), qPrintable(out.text().right(4000)));
    QString calibrationError;
    QVERIFY2(calibrateEmptyBed(out, &calibrationError), qPrintable(calibrationError));
    stop(process);
    rig.peer->setRoutes({});
}

void TestBedsideOutage::serviceAnswers()
{
    PeerRoute time;
    time.path = kTimePath;
    time.contentType = "text/plain";
    time.epochSeconds = true;
    PeerRoute lists;
    lists.path = "*";
    lists.body = "[]";
    rig.peer->setRoutes({ time, lists });
}

bool TestBedsideOutage::calibrateEmptyBed(ProcessOutput& out, QString* error)
{
    // The sensor drops out and comes back when a busy machine left too few samples in the
    // window, which makes the bed empty again.
    if (!rig.calibrateEmptyBed(out, error))
        return false;
    if (QTest::qWaitFor([this] { return calibrationStored(); }, 30000))
        return true;
    *error = QStringLiteral("a calibration was reported, but none was stored");
    return false;
}

bool TestBedsideOutage::calibrationStored() const
{
    return !QDir(rig.velkor->storagePath() + "Calibration").entryList({ QStringLiteral("*.kqcdm") }).isEmpty();
}

void TestBedsideOutage::start(QProcess& process)
{
    rig.velkor->start(process, {});
    QVERIFY(process.waitForStarted());
}

void TestBedsideOutage::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

bool TestBedsideOutage::waitOccupied(ProcessOutput& out, int timeoutMs)
{
    static const QRegularExpression occupied(QStringLiteral("\"ControlSignal\":[234]\\b"));
    QElapsedTimer t;
    t.start();
    while (!occupied.match(out.text()).hasMatch()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QList<quint32> TestBedsideOutage::storedNumbers()
{
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(rig.velkor->storagePath()).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    auto m = HospitalTest::reloadBedMeasurement();
    if (!m)
        return {};
    TrackList* list = m->getTrackListConst(kBedSerial);
    Track* raw = list ? list->getTrackById(quint16(Track::K77_BED_SENSOR_TRACK_RAW), false) : nullptr;
    return raw ? HospitalTest::sampleNumbers(raw) : QList<quint32>();
}

// The service present and answering the time, the lists and the reports: the bed calibrates.
// Then every answer of the service is 50 MB (announced, then not): each is aborted at the limit,
// the program's memory stays within 50 MB of the normal run's, and the samples keep their rate.
void TestBedsideOutage::hugeAnswersWhileMonitored()
{
    serviceAnswers();
    rig.velkor->presetSettings({ { "Hospital/RestPingInterval", 1000 } });
    QProcess process;
    start(process);
    ProcessOutput out(process);
    const auto context = [&out] { return out.text().right(4000); };
    QVERIFY2(out.waitFor(" Bed sensor online", 90000), qPrintable(context()));
    // Empty bed: a calibration is stored.
    QString calibrationError;
    QVERIFY2(calibrateEmptyBed(out, &calibrationError), qPrintable(calibrationError));

    // The normal run: two periodic saves apart give the stored rate and the resident memory.
    // Samples stored per second between the next save and the one `saves` later; -1 when the
    // saves did not come.
    const auto rateOver = [&out](int saves) {
        const auto waitSaves = [&out](int count) {
            QElapsedTimer t;
            t.start();
            while (out.savedUpTo().size() < count && t.elapsed() < 60000)
                QTest::qWait(50);
            return out.savedUpTo().size() >= count;
        };
        if (!waitSaves(out.savedUpTo().size() + 1))
            return -1.0;
        const int from = out.lastReportedRawSamples();
        QElapsedTimer t;
        t.start();
        if (!waitSaves(out.savedUpTo().size() + saves))
            return -1.0;
        return (out.lastReportedRawSamples() - from) * 1000.0 / t.elapsed();
    };
    const double normalRate = rateOver(2);
    QVERIFY2(normalRate > 0, qPrintable(context()));
    const qint64 normalRss = memoryKb(process.processId(), "VmRSS:");
    QVERIFY(normalRss > 0);

    // Every answer 50 MB: announced in Content-Length, then without it.
    qint64 hugeRss = 0;
    double hugeRate = 1e9;
    for (bool announced : { true, false }) {
        PeerRoute huge;
        huge.path = "*";
        huge.bodyBytes = 50LL * 1024 * 1024;
        huge.announceLength = announced;
        rig.peer->setRoutes({ huge });
        const int aborted = out.text().count("more than the limit of");
        QTRY_VERIFY2_WITH_TIMEOUT(out.text().count("more than the limit of") >= aborted + 5, qPrintable(context()), 60000);
        hugeRate = qMin(hugeRate, rateOver(2));
        hugeRss = qMax(hugeRss, memoryKb(process.processId(), "VmRSS:"));
    }
    const qint64 peakKb = memoryKb(process.processId(), "VmHWM:");
    qInfo("normal run: %.1f samples/s, %lld kB resident; 50 MB answers: %.1f samples/s, %lld kB resident, peak %lld kB",
          normalRate, normalRss, hugeRate, hugeRss, peakKb);
#ifndef __SANITIZE_ADDRESS__
    // (An AddressSanitizer build keeps freed memory in quarantine: its resident size says nothing.)
    QVERIFY2(hugeRss - normalRss <= 50 * 1024, qPrintable(QString("%1 kB over the normal run").arg(hugeRss - normalRss)));
    QVERIFY2(peakKb - normalRss <= 50 * 1024, qPrintable(QString("peak %1 kB over the normal run").arg(peakKb - normalRss)));
#endif
    // The stored rate follows the poll cycles a busy machine delivers: a quarter of slack.
    QVERIFY2(hugeRate >= 0.75 * normalRate, qPrintable(QString("%1 against %2 samples/s").arg(hugeRate).arg(normalRate)));
    QVERIFY2(!out.contains("JSON Error"), qPrintable(context()));
    stop(process);
}

void TestBedsideOutage::bedExitRaisesPinsWithin(qint64 limitMs)
{
    QVERIFY(rig.sim->command("patient liedown"));
    const int savesBefore = storedNumbers().size();
    QElapsedTimer sinceStart;
    QProcess process;
    start(process);
    sinceStart.start();
    ProcessOutput out(process);
    const auto context = [&out] { return out.text().right(4000); };
    QVERIFY2(out.waitFor(kNotConfirmed, int(limitMs)), qPrintable(context()));
    QVERIFY2(out.contains("did not yet get valid time"), qPrintable(context()));
    QVERIFY2(out.waitFor(" Bed sensor online", int(limitMs - sinceStart.elapsed())), qPrintable(context()));
    // The outputs start low.
    QTRY_VERIFY_WITH_TIMEOUT(pinsAre(*rig.sysfs, "0"), 10000);
    QVERIFY2(waitOccupied(out, int(limitMs - sinceStart.elapsed())), qPrintable(context()));
    QVERIFY(rig.sim->command("patient leave"));
    while (!pinsAre(*rig.sysfs, "1") && sinceStart.elapsed() < limitMs)
        QTest::qWait(50);
    QVERIFY2(pinsAre(*rig.sysfs, "1"), qPrintable(QString("pins low %1 ms after the start\n").arg(sinceStart.elapsed()) + context()));
    qInfo("bed exit raised both pins %lld ms after the start", sinceStart.elapsed());
    stop(process);
    // The samples of the outage are stored.
    QVERIFY(storedNumbers().size() > savesBefore);
}

// The service unreachable from boot (nothing listens): after the program's own wait of 60 s the
// bed is monitored on the local clock; a bed exit raises both pins within 60 s + 15 s.
void TestBedsideOutage::unreachableFromBoot()
{
    rig.peer->stop();
    bedExitRaisesPinsWithin(kDefaultWaitMs + kExitAfterWaitMs);
    QVERIFY2(rig.peer->start(), qPrintable(rig.peer->errorString()));
}

// The service answering 500, garbage, or showing a certificate of another CA: the same.
void TestBedsideOutage::faultyServiceFromBoot_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("otherCa");
    QTest::newRow("500") << 500 << QByteArray("{\"Message\":\"An error has occurred.\"}") << false;
    QTest::newRow("garbage") << 200 << QByteArray("<html>\x01\x02 proxy error") << false;
    QTest::newRow("another CA's certificate") << 200 << QByteArray("[]") << true;
}

void TestBedsideOutage::faultyServiceFromBoot()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, otherCa);
    PeerRoute all;
    all.path = "*";
    all.status = status;
    all.body = body;
    all.contentType = "text/plain";
    rig.peer->setRoutes({ all });
    rig.peer->useOtherCaCertificate(otherCa);
    rig.velkor->presetSettings({ { "Hospital/ServiceTimeWaitMs", 5000 } });
    bedExitRaisesPinsWithin(kDefaultWaitMs + kExitAfterWaitMs);
}

// Killed (-9) while the service is away, then started again: monitoring again within 75 s,
// going on with the stored measurement.
void TestBedsideOutage::killedDuringOutageMonitorsAgain()
{
    rig.peer->stop();
    QVERIFY(rig.sim->command("patient empty"));
    rig.velkor->presetSettings({ { "Hospital/ServiceTimeWaitMs", 2000 } });
    QList<quint32> savedBefore;
    {
        QProcess process;
        start(process);
        ProcessOutput out(process);
        QVERIFY2(out.waitFor(kNotConfirmed, 60000), qPrintable(out.text().right(3000)));
        QTRY_VERIFY2_WITH_TIMEOUT(!out.savedUpTo().isEmpty(), qPrintable(out.text().right(3000)), 60000);
        savedBefore = out.savedUpTo();
        QVERIFY(::kill(pid_t(process.processId()), SIGKILL) == 0);
        QVERIFY(process.waitForFinished(30000));
    }
    rig.velkor->presetSettings({ { "Hospital/ServiceTimeWaitMs", kDefaultWaitMs } });
    QProcess process;
    start(process);
    QElapsedTimer sinceStart;
    sinceStart.start();
    ProcessOutput out(process);
    QVERIFY2(out.waitFor(kNotConfirmed, kDefaultWaitMs + kExitAfterWaitMs), qPrintable(out.text().right(3000)));
    QVERIFY2(out.waitFor(" Bed sensor online", int(kDefaultWaitMs + kExitAfterWaitMs - sinceStart.elapsed())),
             qPrintable(out.text().right(3000)));
    qInfo("monitoring again %lld ms after the restart", sinceStart.elapsed());
    QVERIFY(out.contains(" Loaded bed measurement"));
    QTRY_VERIFY_WITH_TIMEOUT(!out.savedUpTo().isEmpty(), 60000);
    stop(process);
    const QList<quint32> numbers = storedNumbers();
    QVERIFY(numbers.contains(savedBefore.last()));
    QVERIFY(numbers.last() > savedBefore.last());
    QVERIFY2(rig.peer->start(), qPrintable(rig.peer->errorString()));
}

// Away at the start, then back with a time ten minutes ahead of the local clock (a time behind
// it could fall before a fresh build's date, which is refused): the running monitoring applies
// the service's time (the recording sudo gets the date command; the clock itself is not moved
// here) and goes on, its stored sample numbers ascending without a repeat. The clock going back
// under a running measurement is the controller test's.
void TestBedsideOutage::serviceBackAppliesItsTime()
{
    rig.peer->stop();
    PeerRoute time;
    time.path = kTimePath;
    time.epochSeconds = true;
    time.epochOffsetSeconds = 600;
    time.contentType = "text/plain";
    rig.peer->setRoutes({ time });
    rig.clearSudoCalls();
    rig.velkor->presetSettings({ { "Hospital/ServiceTimeWaitMs", 2000 }, { "Hospital/RestPingInterval", 1000 } });
    QProcess process;
    start(process);
    ProcessOutput out(process);
    QVERIFY2(out.waitFor(kNotConfirmed, 60000), qPrintable(out.text().right(3000)));
    QTRY_VERIFY2_WITH_TIMEOUT(!out.savedUpTo().isEmpty(), qPrintable(out.text().right(3000)), 60000);
    const quint32 savedWhileAway = out.savedUpTo().last();

    QVERIFY2(rig.peer->start(), qPrintable(rig.peer->errorString()));
    QVERIFY2(out.waitFor("the hospital service's time now confirms the clock", 30000), qPrintable(out.text().right(3000)));
    const QStringList commands = rig.sudoCalls().filter(QRegularExpression("^-n date "));
    QCOMPARE(commands.size(), 1);
    QVERIFY2(commands.first().startsWith("-n date -s @"), qPrintable(commands.first()));
    const qint64 applied = commands.first().mid(int(qstrlen("-n date -s @"))).toLongLong();
    QVERIFY(qAbs(applied - (QDateTime::currentSecsSinceEpoch() + 600)) < 60);

    // Monitoring goes on: a later save stores samples beyond those saved while away.
    QTRY_VERIFY_WITH_TIMEOUT(!out.savedUpTo().isEmpty() && out.savedUpTo().last() > savedWhileAway, 60000);
    stop(process);
    rig.peer->setRoutes({});
    const QList<quint32> numbers = storedNumbers();
    QVERIFY(numbers.contains(savedWhileAway));
    for (int i = 1; i < numbers.size(); ++i)
        QVERIFY2(numbers.at(i) > numbers.at(i - 1), qPrintable(QString("sample %1 follows %2").arg(numbers.at(i)).arg(numbers.at(i - 1))));
}

VELKOR_TEST_GUILESS_MAIN(TestBedsideOutage)
#include "tst_bedsideoutage.moc"
