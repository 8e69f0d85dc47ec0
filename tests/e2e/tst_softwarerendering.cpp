// The programs the tests start under Xvfb render in software and load no GL stack: the bedside
// program, on the display as the end-to-end tests start it or offscreen, maps no GL driver
// (Mesa's DRI drivers, a GLX or EGL vendor library) once its main screen is up, although the
// web view's preparation at its start asks for an OpenGL context.

#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <csignal>

using namespace VelkorTest;

namespace {

// The libraries of a process's memory map that belong to a GL driver.
QStringList glDrivers(const QString& mapsFile)
{
    QFile maps(mapsFile);
    if (!maps.open(QIODevice::ReadOnly))
        return { "cannot read " + mapsFile };
    static const QRegularExpression driver(
        QStringLiteral("(/dri/|_dri\\.so|/libGLX_[^/]*$|/libEGL_[^/]*$|/libgallium[^/]*$)"));
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line).section(' ', -1);
        if (driver.match(path).hasMatch() && !found.contains(path))
            found << path;
    }
    return found;
}

bool maps(const QString& mapsFile, const QString& library)
{
    QFile file(mapsFile);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(library.toLocal8Bit());
}

} // namespace

class TestSoftwareRendering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo(VelkorProcess::binary()).isExecutable());
        QVERIFY2(QGuiApplication::platformName() == "xcb", "runs under Xvfb (xvfb-run)");
    }

    void programLoadsNoGlDriver_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("plugin");
        QTest::newRow("on the display") << "xcb" << "/libqxcb.so";
        QTest::newRow("offscreen") << "offscreen" << "/libqoffscreen.so";
    }

    void programLoadsNoGlDriver()
    {
        QFETCH(QString, platform);
        QFETCH(QString, plugin);
        VelkorProcess velkor(TestEnvironment::instance()->makeTempDir("home-" + platform));
        velkor.setEnvironmentValue("QT_QPA_PLATFORM", platform);
        velkor.presetSettings({ { "Gui/GuiShowWelcomeScreen", false },
                                { "Logging/WriteLogToStdOut", true },
                                { "Logging/LoggingFilter", "*.debug=false\ndefault.debug=true" } });
        QProcess process;
        velkor.start(process, {});
        QVERIFY(process.waitForStarted(30000));
        ProcessOutput out(process);
        // The main screen loaded: the web view is prepared and the window's scene graph is up.
        QVERIFY2(out.waitFor("Init Gui done.", 120000), qPrintable(out.text().right(3000)));
        const QString mapsFile = QString("/proc/%1/maps").arg(process.processId());
        const bool onPlatform = maps(mapsFile, plugin);
        const QStringList drivers = glDrivers(mapsFile);
        QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(onPlatform, qPrintable(plugin));
        QVERIFY2(drivers.isEmpty(), qPrintable(drivers.join('\n')));
        // SIGTERM ends the program in order (in a sanitizer build, without a leak report).
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

VELKOR_TEST_GUI_MAIN(TestSoftwareRendering)
#include "tst_softwarerendering.moc"
