// Velkor: host application of the Rivedore sensor units and the Brixo bedside monitor.

#include "DefaultSettings.h"
#include "EndToEnd/EndToEndRun.h"
#include "Helper.h"
#include "Log/LoggingHelper.h"
#include "Security/AccessCodes.h"
#include "StartUp.h"
#include "TerminationSignals.h"
#include "Velkor.h"
#include "VelkorHelper.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDebug>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifndef VELKOR_ORGANIZATION_DOMAIN
#define VELKOR_ORGANIZATION_DOMAIN "velkor.com"
#endif

int main(int argc, char* argv[])
{
#ifdef __GLIBC__
    // Blocks of 256 KiB and more (sample arrays of open chunks, save buffers) get mappings of
    // their own, which go back to the system when freed. Left to itself glibc raises this limit
    // to the largest block freed so far (up to 32 MiB): the arrays of a long measurement then
    // grew inside the heap, which kept every outgrown copy resident.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // The message handler is not installed yet: this goes to Qt's default output.
    qDebug() << "Velkor Application started.";

    // Every later settings access opens the store under these names.
    VelkorHelper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    Helper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    QCoreApplication::setOrganizationName("Velkor");
    QCoreApplication::setOrganizationDomain(VELKOR_ORGANIZATION_DOMAIN);

    // "--set-access-code unlock|settings" stores a code read from standard input and ends here:
    // no window, no display, no application object.
    const QString accessCodeName = StartUp::accessCodeRequest(argc, argv);
    if (!accessCodeName.isNull()) {
        QCoreApplication provisioning(argc, argv);
        QTextStream in(stdin);
        QTextStream err(stderr);
        return AccessCodes::provision(accessCodeName, in, err);
    }

    // Before the Qt application exists, which reads the input method once.
    StartUp::selectInputMethod();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QApplication app(argc, argv);
    // The helper exists since the first lines above; its idle thread's event loop needs the
    // application object.
    VelkorHelper::getInstance()->startInterfacesThread();
    // A service manager's stop (SIGTERM) and Ctrl-C end the event loop like a quit, so the
    // application object below is deleted in order and saves what is open.
    TerminationSignals::install(&app);
    const bool webViewUnsandboxed = StartUp::initializeWebView();
    StartUp::earlyRegiserMetaTypes();

    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();

    logHelper.prepareStreams();
    qInstallMessageHandler(messageOutput);
    StartUp::trustExtraCaCertificates();
    if (webViewUnsandboxed)
        qWarning().noquote() << "Running as root: the web view's engine runs without its sandbox.";
    // A missing access code of the bedside screens is logged at every start of the bedside:
    // without the unlock code only a nurse at the bed unlocks the screen, without the settings
    // code the settings never open. The unit editions have neither screen.
    if (VelkorHelper::getSelectedApp() == VelkorHelper::BRIXO)
        AccessCodes::warnWhenMissing();

    QCoreApplication::setApplicationName(VelkorHelper::nameHostSoftware());
    QCoreApplication::setApplicationVersion(VelkorHelper::buildDateHostSoftware());
    StartUp::setApplicationIcon();
    VelkorHelper::getInstance()->setLoggingFilter();
    qSetMessagePattern(LoggingHelper::messagePattern());

    // Help, version and unknown options end the process here, before any object exists.
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption testOption("test", "List of testcases to execute", "testlist");
    const QCommandLineOption exitAfterTestOption("exit-after-test", "Application stops after tests are run.");
    // Handled before the Qt application exists (above); listed here for --help.
    const QCommandLineOption setAccessCodeOption(
        "set-access-code",
        "Reads a new access code (\"unlock\": 1 to 6 digits, or \"settings\") from standard input, stores it "
        "encrypted and exits.",
        "unlock|settings");
    parser.addOption(testOption);
    parser.addOption(exitAfterTestOption);
    parser.addOption(setAccessCodeOption);
    const QCommandLineOption cloudSyncOnceOption(
        "cloud-sync-once",
        "Runs one cloud synchronisation once the share is reachable and exits: 0 when everything is in step, 1 when "
        "an item or the run failed, 2 when the share never became ready.");
    parser.addOption(cloudSyncOnceOption);
    parser.process(app);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QTranslator translator;
    StartUp::installTranslation(translator, VelkorHelper::getInstance()->getSetting("Gui/GuiLanguage").toString());

    // Builds every long-lived object and, last, loads the edition's main screen. A screen that
    // fails to load is logged and the program runs on: alarms still reach the outputs and the
    // web service.
    auto* velkor = new Velkor();

    const QString tests = parser.value(testOption);
    const bool exitAfterTest = parser.isSet(exitAfterTestOption);
    qDebug().noquote() << " tests to execute: " + tests;
    qDebug().noquote() << QString(" exit after tests: ") + (exitAfterTest ? "true" : "false");
    velkor->scheduleTests(tests, exitAfterTest);
    if (parser.isSet(cloudSyncOnceOption))
        velkor->runCloudSyncOnce();
    // Only when "VELKOR_E2E_SCRIPT" names a script: its steps run once the main screen is loaded.
    EndToEndRun::startFromEnvironment(velkor);

    const int exitCode = app.exec();

    delete velkor;
    // Nothing uses the helper's idle thread once the application object is gone.
    VelkorHelper::getInstance()->stopInterfacesThread();
    return exitCode;
}
