// The built program, started as users and CI start it: command line, the test-run switches,
// the log lines of start and shut-down, and where they are written.

#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>

using VelkorTest::TestEnvironment;
using VelkorTest::VelkorProcess;
using VelkorTest::VelkorRun;

namespace {

// Debug lines of the default category pass; Qt's own debug output stays off.
const QString kShowDebug = "*.debug=false\ndefault.debug=true";

// Index of the first line equal to `line` at or after `from`; -1 when there is none.
int lineIndex(const QStringList& lines, const QString& line, int from = 0)
{
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        if (lines.at(i) == line)
            return i;
    }
    return -1;
}

// Every line of `expected` appears in `lines`, in this order.
bool inOrder(const QStringList& lines, const QStringList& expected, QString* missing)
{
    int at = 0;
    for (const QString& line : expected) {
        const int found = lineIndex(lines, line, at);
        if (found < 0) {
            *missing = line;
            return false;
        }
        at = found + 1;
    }
    return true;
}

QString describe(const VelkorRun& run)
{
    return QString("exit %1, status %2\n--- stdout\n%3\n--- stderr\n%4")
        .arg(run.exitCode)
        .arg(run.exitStatus)
        .arg(run.standardOutput.right(4000), run.standardError.right(4000));
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void commandLine_data();
    void commandLine();
    void testRunLogsAndExits_data();
    void testRunLogsAndExits();
    void exitSwitchWithoutTestsKeepsRunning();

private:
    int m_home = 0;
    QString nextHome() { return TestEnvironment::instance()->makeTempDir(QString("home%1").arg(++m_home)); }
};

void TestStartup::initTestCase()
{
    QVERIFY2(QFileInfo(VelkorProcess::binary()).isExecutable(), qPrintable("not built: " + VelkorProcess::binary()));
}

void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("pattern"); // matched against the output of the parser's stream

    const QString help = "--test <testlist>\\s+List of testcases to execute[\\s\\S]*"
                         "--exit-after-test\\s+Application stops after tests are run\\.";
    const QString version = "^Lintra \\d{4}\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d\\d\\s*$";
    QTest::newRow("--help") << QStringList { "--help" } << true << help;
    QTest::newRow("-h") << QStringList { "-h" } << true << help;
    QTest::newRow("--version") << QStringList { "--version" } << true << version;
    QTest::newRow("-v") << QStringList { "-v" } << true << version;
    QTest::newRow("unknown option") << QStringList { "--bogus" } << false << "Unknown option 'bogus'\\.";
    QTest::newRow("test without its list") << QStringList { "--test" } << false << "Missing value after '--test'\\.";
}

void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, succeeds);
    QFETCH(QString, pattern);

    VelkorProcess velkor(nextHome());
    const VelkorRun run = velkor.run(arguments);
    QVERIFY2(run.finished && run.exitStatus == QProcess::NormalExit, qPrintable(describe(run)));
    QVERIFY2((run.exitCode == 0) == succeeds, qPrintable(describe(run)));
    const QString stream = succeeds ? run.standardOutput : run.standardError;
    QVERIFY2(QRegularExpression(pattern, QRegularExpression::MultilineOption).match(stream).hasMatch(),
             qPrintable(describe(run)));

    // The defaults are installed before the parser runs; the parser ends the process before the
    // application object exists: it creates the storage folders, so there are none.
    QVERIFY(QSettings(velkor.settingsFile(), QSettings::IniFormat).contains("selectedApp"));
    QVERIFY(!QDir(velkor.storagePath() + "Data").exists());
    // Nor has it switched the display backlight off.
    QVERIFY(!QFileInfo::exists(velkor.home() + "/backlight/brightness"));
}

void TestStartup::testRunLogsAndExits_data()
{
    QTest::addColumn<bool>("toStdOut");
    QTest::newRow("standard output") << true;
    QTest::newRow("application log file") << false;
}

void TestStartup::testRunLogsAndExits()
{
    QFETCH(bool, toStdOut);
    VelkorProcess velkor(nextHome());
    velkor.presetSettings({ { "Logging/LoggingFilter", kShowDebug },
                            { "Logging/WriteLogToStdOut", toStdOut },
                            { "Logging/WriteApplicationLog", !toStdOut } });

    // 12 names no test; test 9 without a measurement fails its precondition: the run ends with 1.
    const VelkorRun run = velkor.run({ "--test", "12,9", "--exit-after-test" });
    QVERIFY2(run.finished && run.exitStatus == QProcess::NormalExit && run.exitCode == 1, qPrintable(describe(run)));

    QStringList lines;
    if (toStdOut) {
        lines = run.outputLines();
    } else {
        QVERIFY2(!run.standardOutput.contains(" tests to execute: "), qPrintable(describe(run)));
        const QDir logDir(velkor.storagePath() + "ApplicationLog");
        const QStringList logs = logDir.entryList({ "ApplicationLog_*.log" }, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QFile log(logDir.filePath(logs.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        lines = QString::fromUtf8(log.readAll()).split("\r\n");
    }

    // The first line is written before the message handler exists: Qt's default output.
    QVERIFY(run.standardError.contains("Velkor Application started."));
    QVERIFY(!lines.contains("Velkor Application started."));

    // The bedside's start names the access codes its screens miss, before anything is scheduled.
    QString missing;
    QVERIFY2(inOrder(lines, { "No unlock code is stored: only a nurse at the bed unlocks the screen. "
                              "Set one with \"Velkor --set-access-code unlock\".",
                              "No settings access code is stored: the settings do not open. "
                              "Set one with \"Velkor --set-access-code settings\".",
                              " tests to execute: 12,9" },
                     &missing),
             qPrintable("missing or out of order: \"" + missing + "\"\n" + lines.join('\n')));
    QVERIFY2(inOrder(lines, { " tests to execute: 12,9", " exit after tests: true", "No such TestCaseID: 12.",
                              " tests done, exit code: 1", "In Velkor destructor.",
                              "Shutting down Threads.", "Threads shut down ok.", "Velkor destructor done." },
                     &missing),
             qPrintable("missing or out of order: \"" + missing + "\"\n" + lines.join('\n')));

    // The application object switched the backlight off at its start; the bedside hardware layer
    // leaves the display lit at the end. The storage tree exists.
    QVERIFY2(inOrder(lines, { "Set Screen brightness to: 0", "In Velkor destructor.", "Set Screen brightness to: 255" },
                     &missing),
             qPrintable("missing or out of order: \"" + missing + "\""));
    QFile brightness(velkor.home() + "/backlight/brightness");
    QVERIFY(brightness.open(QIODevice::ReadOnly));
    QCOMPARE(brightness.readAll(), QByteArray("255"));
    for (const char* folder : { "Data", "Devices", "JsonStorage", "ApplicationLog" })
        QVERIFY2(QDir(velkor.storagePath() + folder).exists(), folder);
}

void TestStartup::exitSwitchWithoutTestsKeepsRunning()
{
    VelkorProcess velkor(nextHome());
    velkor.presetSettings({ { "Logging/LoggingFilter", kShowDebug }, { "Logging/WriteLogToStdOut", true } });

    QProcess process;
    velkor.start(process, { "--exit-after-test" });
    QVERIFY(process.waitForStarted());
    QString out;
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromLocal8Bit(process.readAllStandardOutput())).contains(" exit after tests: true"),
                             30000);

    // No test list: nothing is scheduled and the switch is not passed on, so the program
    // is still running well after the delay a test run waits.
    QVERIFY(!process.waitForFinished(4500));
    out += QString::fromLocal8Bit(process.readAllStandardOutput());
    process.kill();
    process.waitForFinished();

    const QStringList lines = out.replace("\r\n", "\n").split('\n');
    QVERIFY2(lines.contains(" tests to execute: "), qPrintable(out));
    QVERIFY2(!out.contains("TestCaseID") && !out.contains("tests done"), qPrintable(out));
}

VELKOR_TEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
