/*
 * Brings up the surroundings of one bedside run and takes them down again. setUp() builds the
 * parts in the order their values are needed: the peer's address and the simulator's link go into
 * the program's settings, and the folder with the recording sudo goes onto its PATH.
 * calibrateEmptyBed() steers the simulator and judges the effect by the program's output.
 * sudoCalls() reads back the log that the sudo script appends to.
 */
#include "BedsideRig.h"

#include "TestEnvironment.h"

#include <QFile>

namespace VelkorTest {

namespace {

// Waits (running the event loop) until the output holds `line` more often than `count` times.
bool waitForCount(ProcessOutput& out, const QString& line, int count, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The caller counts before it acts, so older lines do not end the wait: with a count of 2 it
    // takes a third occurrence.
    while (out.text().count(line) <= count) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

bool BedsideRig::calibrateEmptyBed(ProcessOutput& out, QString* error)
{
    const QString offline = QStringLiteral(" Bed sensor offline");
    const QString online = QStringLiteral(" Bed sensor online");
    // Each round gives the calibration 20 seconds before the bed is cycled. A fourth cycle is
    // followed by no further wait, just by the check after the loop.
    for (int round = 0; round < 4 && !out.waitFor(QStringLiteral("calibration success"), 20000); ++round) {
        // Counted before the commands go out; a line that arrived in between would otherwise be
        // taken for an old one.
        const int offlineBefore = out.text().count(offline);
        if (!sim->command("absent 0") || !sim->command("absent 1")
            || !waitForCount(out, offline, offlineBefore, 60000)) {
            *error = QStringLiteral("the bed sensor did not go offline");
            return false;
        }
        const int onlineBefore = out.text().count(online);
        if (!sim->command("clear") || !waitForCount(out, online, onlineBefore, 60000)) {
            *error = QStringLiteral("the bed sensor did not come back");
            return false;
        }
    }
    if (out.contains(QStringLiteral("calibration success")))
        return true;
    *error = QStringLiteral("no calibration: ") + out.text().right(4000);
    return false;
}

bool BedsideRig::setUp(QString* error)
{
    if (!TestCertificates::instance().ok()) {
        *error = TestCertificates::instance().error();
        return false;
    }
    peer = std::make_unique<HospitalPeer>();
    if (!peer->start()) {
        *error = peer->errorString();
        return false;
    }
    sysfs = std::make_unique<TemporarySysfs>(TestEnvironment::instance()->makeTempDir("sysfs"));
    sysfs->install();
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim = std::make_unique<BedBoardSimulator>(link);
    if (!sim->isRunning() || !sim->command("patient empty")) {
        *error = QStringLiteral("the bed simulator did not start");
        return false;
    }

    binDir = TestEnvironment::instance()->makeTempDir("bin");
    QFile sudo(binDir + "/sudo");
    if (!sudo.open(QIODevice::WriteOnly)) {
        *error = sudo.errorString();
        return false;
    }
    // The script finds its log through its own path, so it needs no setting; "$*" joins the
    // arguments of a call into one line.
    sudo.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/sudo.log\"\nexit 0\n");
    sudo.close();
    // Without the execute bit the search along PATH would pass over this file.
    sudo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    velkor = std::make_unique<VelkorProcess>(TestEnvironment::instance()->makeTempDir("home"));
    velkor->setEnvironmentValue("PATH", binDir + ":" + qEnvironmentVariable("PATH"));
    velkor->setEnvironmentValue("VELKOR_EXTRA_CA_CERTS", TestCertificates::instance().caCertificate());
    velkor->setEnvironmentValue("VELKOR_HOSPITAL_TIMING", "halSettleMs=0,firstAttemptMs=100,powerOnMs=20,startPollMs=200");
    velkor->presetSettings({ { "Hospital/RestBaseAdress", peer->baseAddress() },
                             { "Hospital/BedSensorDevice", link },
                             { "Hospital/AutoSaveTimeoutMs", 10000 },
                             { "Hospital/CalibRefreshSecs", 5 },
                             { "Hospital/AlarmOutPulseLength", 0 },
                             { "Logging/WriteLogToStdOut", true } });
    return true;
}

void BedsideRig::tearDown()
{
    // The program goes before the peers it talks to. Resetting an empty pointer does nothing, so
    // this also works after a setUp() that stopped halfway.
    velkor.reset();
    sim.reset();
    sysfs.reset();
    peer.reset();
}

QStringList BedsideRig::sudoCalls() const
{
    QFile f(binDir + "/sudo.log");
    // The log does not exist until the first sudo call, which then reads as an empty list.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

void BedsideRig::clearSudoCalls() const
{
    QFile::remove(binDir + "/sudo.log");
}

} // namespace VelkorTest
