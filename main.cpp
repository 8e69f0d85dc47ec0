// Velkor: host application of the Rivedore sensor units and the Brixo bedside monitor.

#include "DefaultSettings.h"
#include "Gui/MaterialModule.h"
#include "Helper.h"
#include "Log/LoggingHelper.h"
#include "StartUp.h"
#include "TerminationSignals.h"
#include "Velkor.h"
#include "VelkorHelper.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDebug>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTranslator>
#include <QtWebView>

#ifndef VELKOR_ORGANIZATION_DOMAIN
#define VELKOR_ORGANIZATION_DOMAIN "velkor.com"
#endif

int main(int argc, char* argv[])
{
    // The message handler is not installed yet: this goes to Qt's default output.
    qDebug() << "Velkor Application started.";

    // Every later settings access opens the store under these names.
    VelkorHelper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    Helper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    QCoreApplication::setOrganizationName("Velkor");
    QCoreApplication::setOrganizationDomain(VELKOR_ORGANIZATION_DOMAIN);

    // Before the Qt application exists, which reads the input method once.
    StartUp::selectInputMethod();
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QApplication app(argc, argv);
    // A service manager's stop (SIGTERM) and Ctrl-C end the event loop like a quit, so the
    // application object below is deleted in order and saves what is open.
    TerminationSignals::install(&app);
    QtWebView::initialize();
    StartUp::earlyRegiserMetaTypes();

    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();

    logHelper.prepareStreams();
    qInstallMessageHandler(messageOutput);
    StartUp::trustExtraCaCertificates();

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
    parser.addOption(testOption);
    parser.addOption(exitAfterTestOption);
    parser.process(app);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QTranslator translator;
    StartUp::installTranslation(translator, VelkorHelper::getInstance()->getSetting("Gui/GuiLanguage").toString());

    auto* velkor = new Velkor();

    // The empty edition window, until the edition's main screen is loaded by the application
    // object's GUI manager.
    auto* engine = new QQmlApplicationEngine();
    MaterialModule::addToEngine(engine);
    engine->rootContext()->setContextProperty("editionName", QCoreApplication::applicationName());
    engine->load(QUrl(QStringLiteral("qrc:/qml/EditionWindow.qml")));

    const QString tests = parser.value(testOption);
    const bool exitAfterTest = parser.isSet(exitAfterTestOption);
    qDebug().noquote() << " tests to execute: " + tests;
    qDebug().noquote() << QString(" exit after tests: ") + (exitAfterTest ? "true" : "false");
    velkor->scheduleTests(tests, exitAfterTest);

    int exitCode = EXIT_FAILURE;
    if (engine->rootObjects().isEmpty())
        qCritical() << "The edition window could not be loaded.";
    else
        exitCode = app.exec();

    delete engine;
    delete velkor;
    // Nothing uses the helper's idle thread once the application object is gone.
    VelkorHelper::getInstance()->stopInterfacesThread();
    return exitCode;
}
