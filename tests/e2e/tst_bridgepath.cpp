// The football edition's path to a unit behind a Wi-Fi bridge, end to end: the built football
// program (TELBANE, which switches the bridge receiver, auto-connect and the announcer on) starts
// headless with the announcer's targets set to 127.0.0.1 and free ports. The unit simulator in
// bridge mode waits for "Announcing Host", connects to the address it came from and answers the
// heartbeats. Judged by what a peer and a user see: the bridge is announced to, asked for its
// unit's serial, sent heartbeats and pinged (a stub "ping" first on PATH); the unit's record
// appears; a closed heartbeat connection ends the data connection; SIGTERM ends the program
// cleanly and at once, though a "ping" is running.

#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"
#include "wifi/LoopbackPorts.h"
#include "wifi/StubPrograms.h"

#include "BridgeUnit.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>

using namespace VelkorTest;

using LoopbackPorts::freeTcpPort;
using LoopbackPorts::freeUdpPort;

class TestBridgePath : public QObject
{
    Q_OBJECT

private slots:
    void footballEditionFindsTheAnnouncedBridge();
};

void TestBridgePath::footballEditionFindsTheAnnouncedBridge()
{
    const QString program = VelkorProcess::binary(QStringLiteral("Velkor-TELBANE"));
    if (!QFileInfo::exists(program))
        QSKIP("Velkor-TELBANE is not built in this build folder (the regular build makes it with this test).");
    StubPrograms stubs;
    // A "ping" that hangs: shut-down has to end it.
    stubs.setSleep("ping", 120);
    QTemporaryDir root;
    QVERIFY(root.isValid());

    const quint16 udpPort = freeUdpPort();
    const quint16 dataPort = freeTcpPort();
    const quint16 heartBeatPort = freeTcpPort();
    BridgeUnit bridge;
    bridge.sim.state().serial = 0x00f0070a11b1d6e0ull;
    bridge.setQuality(0x4B);
    QVERIFY(bridge.waitForAnnouncement(udpPort, dataPort, heartBeatPort));

    VelkorProcess velkor(root.path() + "/home");
    velkor.setProgram(QStringLiteral("Velkor-TELBANE"));
    velkor.presetSettings({ { "Network/HostAnnouncerTargets", "127.0.0.1" },
                            { "Network/WifiBridgeUdpPort", udpPort },
                            { "Network/HostAnnouncerInterval", 500 },
                            { "Network/WifiBridgeTcpPortData", dataPort },
                            { "Network/WifiBridgeTcpPortHeartBeat", heartBeatPort },
                            { "Network/WifiHeartBeatInterval", 100 },
                            // Warnings on standard output: shut-down says when a thread outlived its bound.
                            { "Logging/WriteLogToStdOut", true } });
    QProcess process;
    velkor.start(process, {});
    QVERIFY(process.waitForStarted(30000));
    ProcessOutput out(process);

    const QString devices = velkor.storagePath(QStringLiteral("TELBANE")) + "Devices/";
    const auto records = [&] { return QDir(devices).entryList({ QStringLiteral("*.zdd") }, QDir::Files); };
    // Start-up on a loaded machine (or in a sanitizer build) may take its while.
    QTRY_VERIFY2_WITH_TIMEOUT(!records().isEmpty() || process.state() == QProcess::NotRunning,
                              qPrintable(out.text().right(3000)), 90000);
    QVERIFY2(process.state() == QProcess::Running, qPrintable(out.text().right(3000)));
    QCOMPARE(bridge.announcedBy(), QHostAddress(QHostAddress::LocalHost));
    QVERIFY2(records().first().startsWith(QStringLiteral("f0070a11b1d6e0_")), qPrintable(records().join(", ")));
    QCOMPARE(bridge.sim.requests().first().tag, QByteArray("<GetSerial>"));
    QTRY_VERIFY_WITH_TIMEOUT(bridge.repliesSent() >= 2, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(stubs.calls("ping"), QStringList { "127.0.0.1 -c 5 -i .2 -W 1 LC_ALL=C" }, 30000);

    // A bridge that closes its heartbeat connection is dropped at once: its data connection ends.
    bridge.closeHeartBeat();
    QTRY_COMPARE_WITH_TIMEOUT(bridge.closedByHost(), 1, 30000);
    QVERIFY(!bridge.dataConnected());

    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString text = out.text() + QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(!text.contains("ERROR: AddressSanitizer") && !text.contains("runtime error:")
                 && !text.contains("ERROR: LeakSanitizer"),
             qPrintable(text.right(4000)));
    QVERIFY2(!text.contains("Ping reporter thread did not stop in time."), qPrintable(text.right(4000)));
}

VELKOR_TEST_GUILESS_MAIN(TestBridgePath)
#include "tst_bridgepath.moc"
