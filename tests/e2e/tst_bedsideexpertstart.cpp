// The bedside program started with "ExpertMode" true, under Xvfb, as the user the tests run as
// (root in CI and on the demo machines, as the README tells): expert mode loads its tabs, the
// web page tab among them, whose web engine starts its renderer beside the program; the program
// keeps running and a service manager's stop (SIGTERM) ends it with exit code 0. The display is
// kept as a screenshot in <build>/screenshots/bedside_expert/.

#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <csignal>
#include <unistd.h>

using namespace VelkorTest;

namespace {

// The command name and the parent of a process, from /proc/<pid>/stat; false when it is gone.
bool readStat(qint64 pid, QByteArray* command, qint64* parent)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) state ppid ...": the command name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const int open = line.indexOf('('), close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    *command = line.mid(open + 1, close - open - 1);
    const QList<QByteArray> rest = line.mid(close + 2).split(' ');
    *parent = rest.size() > 1 ? rest.at(1).toLongLong() : 0;
    return true;
}

// The command lines of the web engine's processes that descend from `program`.
QStringList webEngineProcesses(qint64 program)
{
    QStringList found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QByteArray command;
        qint64 parent = 0;
        if (!isPid || !readStat(pid, &command, &parent) || !command.startsWith("QtWebEngine"))
            continue;
        while (parent > 1 && parent != program) {
            if (!readStat(parent, &command, &parent))
                parent = 0;
        }
        QFile cmdline(QString("/proc/%1/cmdline").arg(pid));
        if (parent == program && cmdline.open(QIODevice::ReadOnly))
            found << QString::fromLocal8Bit(cmdline.readAll().replace('\0', ' '));
    }
    return found;
}

} // namespace

class TestBedsideExpertStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(VelkorProcess::binary()).isExecutable());
        QVERIFY2(QGuiApplication::platformName() == "xcb", "runs under Xvfb (xvfb-run)");
    }

    void expertModeStartsWithItsTabs()
    {
        VelkorProcess velkor(TestEnvironment::instance()->makeTempDir("home"));
        velkor.setEnvironmentValue("QT_QPA_PLATFORM", "xcb");
        velkor.presetSettings({ { "ExpertMode", "true" },
                                { "Gui/GuiShowWelcomeScreen", false },
                                { "Logging/WriteLogToStdOut", true },
                                { "Logging/LoggingFilter", "*.debug=false\ndefault.debug=true" } });
        QProcess process;
        velkor.start(process, {});
        QVERIFY(process.waitForStarted(30000));
        ProcessOutput out(process);
        QVERIFY2(out.waitFor("Init Gui done.", 120000), qPrintable(out.text().right(3000)));

        // The web page tab's engine renders beside the program, which keeps running.
        const qint64 pid = process.processId();
        QTRY_VERIFY_WITH_TIMEOUT(process.state() != QProcess::Running
                                     || !webEngineProcesses(pid).filter("--type=renderer").isEmpty(),
                                 90000);
        QVERIFY2(process.state() == QProcess::Running,
                 qPrintable(QString::fromLocal8Bit(process.readAllStandardError()).right(2000)));
        if (::geteuid() == 0)
            QVERIFY(out.contains("Running as root: the web view's engine runs without its sandbox."));

        const QString shots = qEnvironmentVariable("VELKOR_BINARY_DIR", QDir::currentPath())
                              + "/screenshots/bedside_expert";
        QDir().mkpath(shots);
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + "/expert-start.png");

        QVERIFY(::kill(pid_t(pid), SIGTERM) == 0);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!out.contains("Running as root without --no-sandbox is not supported"));
    }
};

VELKOR_TEST_GUI_MAIN(TestBedsideExpertStart)
#include "tst_bedsideexpertstart.moc"
