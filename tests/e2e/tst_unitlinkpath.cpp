// The unit edition's path to a USB unit, end to end: the built unit-edition program (MIRVO)
// starts headless in a home of its own, with "Interfaces/ExtraSerialPorts" naming the path of
// the unit simulator's pseudo-terminal. Judged by what a user sees: the unit's "zdd" record in
// the storage session's unit folder, with the simulator's serial, and a clean end on SIGTERM.

#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include "UnitSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

using namespace VelkorTest;

class TestUnitLinkPath : public QObject
{
    Q_OBJECT

private slots:
    void unitEditionFindsTheUsbUnitAtItsFirstScan();
    void unitEditionRunsWithoutBluetoothAdapter();
};

void TestUnitLinkPath::unitEditionFindsTheUsbUnitAtItsFirstScan()
{
    const QString program = VelkorProcess::binary(QStringLiteral("Velkor-MIRVO"));
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QTemporaryDir root;
    QVERIFY(root.isValid());

    UnitSimulator unit;
    unit.state().serial = 0x00c0ffee12345678ull;
    unit.faults().chunkSize = 5;
    QVERIFY2(unit.openPty(), qPrintable(unit.errorString()));
    // The path as written is the unit's port name: a symbolic link to the pseudo-terminal.
    const QString port = root.path() + "/unit-usb0";
    QVERIFY(QFile::link(unit.slavePath(), port));

    VelkorProcess velkor(root.path() + "/home");
    velkor.setProgram(QStringLiteral("Velkor-MIRVO"));
    velkor.presetSettings({ { "Interfaces/ExtraSerialPorts", QStringList { root.path() + "/missing", port } } });

    QProcess process;
    velkor.start(process, {});
    QVERIFY(process.waitForStarted(30000));
    ProcessOutput out(process);

    const QString devices = velkor.storagePath(QStringLiteral("MIRVO")) + "Devices/";
    const QString expected = QStringLiteral("c0ffee12345678_");
    const auto records = [&] { return QDir(devices).entryList({ QStringLiteral("*.zdd") }, QDir::Files); };
    // The first scan runs right after start-up; a loaded machine (or a sanitizer build) may need
    // its while to get there.
    QTRY_VERIFY2_WITH_TIMEOUT(!records().isEmpty() || process.state() == QProcess::NotRunning,
                              qPrintable(out.text().right(3000)), 90000);
    QVERIFY2(process.state() == QProcess::Running, qPrintable(out.text().right(3000)));
    QVERIFY2(records().first().startsWith(expected), qPrintable(records().join(", ")));
    bool askedForSerial = false;
    for (const UnitSimulator::Request& request : unit.requests())
        askedForSerial = askedForSerial || (request.tag == "<GetSerial>" && request.number == 0);
    QVERIFY(askedForSerial);

    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString text = out.text() + QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(!text.contains("ERROR: AddressSanitizer") && !text.contains("runtime error:")
                 && !text.contains("ERROR: LeakSanitizer"),
             qPrintable(text.right(4000)));
    QVERIFY2(!text.contains("/missing"), "a listed path that does not exist got a link");
    // One record (a rename once the Bluetooth address arrives briefly shows two).
    QTRY_COMPARE_WITH_TIMEOUT(records().size(), 1, 30000);
}

// A host without a Bluetooth adapter (no system bus either): the program says so once, runs on
// and ends cleanly on SIGTERM.
void TestUnitLinkPath::unitEditionRunsWithoutBluetoothAdapter()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    VelkorProcess velkor(root.path() + "/home");
    velkor.setProgram(QStringLiteral("Velkor-MIRVO"));
    velkor.setEnvironmentValue(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                               QStringLiteral("unix:path=/nonexistent/velkor-system-bus"));
    // The program's log lines on its standard output, where the test reads them.
    velkor.presetSettings({ { "Logging/WriteLogToStdOut", true } });
    QProcess process;
    velkor.start(process, {});
    QVERIFY(process.waitForStarted(30000));
    ProcessOutput out(process);
    const QString warning = QStringLiteral("No Bluetooth adapter: Bluetooth discovery and connections are off");
    QTRY_VERIFY2_WITH_TIMEOUT(out.text().contains(warning) || process.state() == QProcess::NotRunning,
                              qPrintable(out.text().right(3000)), 90000);
    QVERIFY2(process.state() == QProcess::Running, qPrintable(out.text().right(3000)));
    // Its first port scans have run.
    QTest::qWait(500);
    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    // An instrumented program on a starved machine takes its time to shut down.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString text = out.text() + QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(text.count(warning), 1);
    QVERIFY2(!text.contains("ERROR: AddressSanitizer") && !text.contains("runtime error:"), qPrintable(text.right(4000)));
}

VELKOR_TEST_GUILESS_MAIN(TestUnitLinkPath)
#include "tst_unitlinkpath.moc"
