// The built program as a bedside monitor, with the bed-board simulator on a pseudo-terminal, the
// HTTPS peer giving the time and a temporary sysfs tree: a service manager's stop (SIGTERM, and
// Ctrl-C) ends it in order with everything saved, and kill -9 at random moments never leaves a
// bed measurement that does not reload or that lost a sample of a periodic save.

#include "hospital/HospitalFixture.h"
#include "support/BedBoardSimulator.h"
#include "support/ProcessOutput.h"
#include "support/VelkorProcess.h"

#include <QRandomGenerator>
#include <QThreadPool>

#include <csignal>
#include <memory>

using namespace VelkorTest;

namespace {

using HospitalTest::kBedSerial;
using Output = ProcessOutput;

} // namespace

class TestBedMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init();
    void cleanup();

    void stopSignalSavesEverything_data();
    void stopSignalSavesEverything();
    void killedAtRandomMomentsReloadsEveryTime();

private:
    void start(QProcess& process);
    // The bed measurement of the program's storage, read in this process.
    HospitalTest::StoredMeasurement reload();

    std::unique_ptr<HospitalPeer> peer;
    std::unique_ptr<TemporarySysfs> sysfs;
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<VelkorProcess> velkor;
    TrackFixtures::TrackThread trackThread;
};

void TestBedMonitor::initTestCase()
{
    QVERIFY(QFileInfo(VelkorProcess::binary()).isExecutable());
    trackThread.start();
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    peer = std::make_unique<HospitalPeer>();
    QVERIFY2(peer->start(), qPrintable(peer->errorString()));
    PeerRoute time;
    time.path = "/wsDev/api/Device/GetCurrentTimeUTC";
    time.contentType = "text/plain";
    time.epochSeconds = true;
    peer->setRoutes({ time });
    // The program trusts the peer's test CA through its end-to-end seam, and starts quickly.
    qputenv("VELKOR_EXTRA_CA_CERTS", TestCertificates::instance().caCertificate().toLocal8Bit());
    qputenv("VELKOR_HOSPITAL_TIMING", "halSettleMs=0,firstAttemptMs=100,powerOnMs=20,startPollMs=200");
}

void TestBedMonitor::init()
{
    TestEnvironment::clearSettings();
    sysfs = std::make_unique<TemporarySysfs>(TestEnvironment::instance()->makeTempDir("sysfs"));
    sysfs->install();
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim = std::make_unique<BedBoardSimulator>(link);
    QVERIFY(sim->isRunning());
    velkor = std::make_unique<VelkorProcess>(TestEnvironment::instance()->makeTempDir("home"));
    velkor->presetSettings({ { "Hospital/RestBaseAdress", peer->baseAddress() },
                             { "Hospital/BedSensorDevice", link },
                             { "Hospital/AutoSaveTimeoutMs", 10000 },
                             { "Logging/LoggingFilter", "*.debug=false\ndefault.debug=true" },
                             { "Logging/WriteLogToStdOut", true } });
}

void TestBedMonitor::cleanup()
{
    velkor.reset();
    sim.reset();
    sysfs.reset();
}

void TestBedMonitor::start(QProcess& process)
{
    velkor->start(process, {});
    QVERIFY(process.waitForStarted());
}

HospitalTest::StoredMeasurement TestBedMonitor::reload()
{
    Helper::getInstance()->setSetting("sessions",
                                      QStringList { QUrl::fromLocalFile(velkor->storagePath()).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    return HospitalTest::reloadBedMeasurement();
}

// SIGTERM (a service manager's stop) and SIGINT end the program like a quit: the bed sensor
// stops, every sample is saved, exit code 0.
void TestBedMonitor::stopSignalSavesEverything_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestBedMonitor::stopSignalSavesEverything()
{
    QFETCH(int, signalNumber);
    QProcess process;
    start(process);
    Output out(process);
    QVERIFY2(out.waitFor(" Bed sensor online", 120000), qPrintable(out.text().right(3000)));
    // 20 samples or more held by the program, by its own count: the periodic save (every 10 s)
    // reports it. The simulator's polls are no measure: on a busy machine the answers wait in the
    // program's queue, cycles of a backlog are dropped, and a stop discards what still waits.
    QTRY_VERIFY2_WITH_TIMEOUT(out.lastReportedRawSamples() >= 20, qPrintable(out.text().right(3000)), 60000);
    QVERIFY(::kill(pid_t(process.processId()), signalNumber) == 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString text = out.text();
    const int received = text.indexOf(" Signal " + QString::number(signalNumber) + " received, shutting down.");
    const int saving = text.indexOf(" Saving the bed measurement before the end.");
    const int done = text.indexOf("Velkor destructor done.");
    QVERIFY2(received >= 0 && saving > received && done > saving, qPrintable(text.right(3000)));
    const QList<quint32> saved = out.savedUpTo();
    QVERIFY(!saved.isEmpty());
    const quint32 last = saved.last();
    QVERIFY(last >= 20);

    auto m = reload();
    QVERIFY(m);
    TrackList* list = m->getTrackListConst(kBedSerial);
    QVERIFY(list);
    // Every sample up to the end is there; the sensor had stopped before the save.
    for (Track::TrackIDs id : { Track::K77_BED_SENSOR_TRACK_RAW, Track::K77_BED_SENSOR_TRACK, Track::K77_POSITION,
                                Track::K77_TOTAL_FORCE }) {
        Track* track = list->getTrackById(quint16(id), false);
        QVERIFY(track);
        QCOMPARE(track->getMaxSampleNumber(), last);
        QVERIFY(track->getNumberOfSamples() >= 20);
    }
}

// kill -9 at random moments, 20 times over a simulator run with periodic saves: every next start
// reloads the measurement, and every sample a periodic save wrote is still there at the end.
void TestBedMonitor::killedAtRandomMomentsReloadsEveryTime()
{
    QRandomGenerator random(QRandomGenerator::global()->generate());
    QList<quint32> savedSamples;
    for (int run = 1; run <= 20; ++run) {
        QProcess process;
        start(process);
        Output out(process);
        // A start on a starved machine (an instrumented build on two busy cores) takes its time.
        QVERIFY2(out.waitFor(" Bed sensor online", 120000), qPrintable(out.text().right(3000)));
        const QString setUp = run == 1 ? "Creating bed measurement" : "Loaded bed measurement";
        QVERIFY2(out.contains(setUp), qPrintable(QString("run %1:\n%2").arg(run).arg(out.text().right(3000))));
        QVERIFY(!out.contains(run == 1 ? "Loaded bed measurement" : "Creating bed measurement"));
        // Two runs last past a periodic save (every 10 s); the others end within a second or so.
        if (run == 6 || run == 14) {
            QVERIFY(out.waitFor(" Bed measurement saved up to sample ", 60000));
            QTest::qWait(int(random.bounded(1500)));
        } else {
            QTest::qWait(50 + int(random.bounded(1200)));
        }
        process.kill();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        savedSamples << out.savedUpTo();
    }
    QVERIFY2(savedSamples.size() >= 2, "no periodic save happened");

    auto m = reload();
    QVERIFY(m);
    TrackList* list = m->getTrackListConst(kBedSerial);
    QVERIFY(list);
    Track* raw = list->getTrackById(quint16(Track::K77_BED_SENSOR_TRACK_RAW), false);
    Track* position = list->getTrackById(quint16(Track::K77_POSITION), false);
    QVERIFY(raw && position);
    for (quint32 n : qAsConst(savedSamples)) {
        bool exact = false;
        raw->getVectorSample(n, &exact, nullptr, 0, {});
        QVERIFY2(exact, qPrintable(QString("raw sample %1 lost").arg(n)));
        position->getScalarSample(n, &exact, nullptr, 0, Track::Left, nullptr);
        QVERIFY2(exact, qPrintable(QString("position sample %1 lost").arg(n)));
    }
    const QList<unsigned int> numbers = raw->getSampleNumbers(0, 0xFFFFFFFFu);
    for (int i = 1; i < numbers.size(); ++i)
        QVERIFY(numbers[i] > numbers[i - 1]);
    QVERIFY(list->getTrackById(quint16(Track::K77_STATE_BED_EMPTY), false));
}

VELKOR_TEST_GUILESS_MAIN(TestBedMonitor)
#include "tst_bedmonitor.moc"
