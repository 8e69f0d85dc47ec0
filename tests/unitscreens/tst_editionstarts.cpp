// The programs of the raw-data (MIRVO), bench (Pelto), cardio (QUENTOR), activity (KEVRO),
// running (DALT) and football (TELBANE) editions, under Xvfb in a home of their own, each once
// as a user starts it and once in expert mode ("ExpertMode" stored "true": more tabs, chosen
// while the window is built): each writes its edition number and forced settings over what the
// settings file held, starts into its own window (its screen painted on the display, a
// screenshot kept in <build>/screenshots/editionstarts/), with no QML warning (nor a warning of
// the QML engine about its contexts) and none of the bedside's start lines on the way, and ends
// in order on a
// service manager's stop (SIGTERM) with exit code 0. The last three start on a storage session
// that already holds their records (units, kits, belts, athletes, players, a location,
// measurements), which the window lists at start.

#include "StoredRecords.h"

#include "DefaultSettings.h"
#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/types.h>

using namespace VelkorTest;

class TestEditionStarts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsIntoItsWindowAndStopsOnSigterm_data();
    void startsIntoItsWindowAndStopsOnSigterm();

private:
    static void storeRecords(const QString& edition, const QString& storage);
    // The number of colours in the display's top left 400 x 300 pixels (a window's painted
    // screen has many; the empty display one).
    static int coloursOnDisplay(QImage* shot);
};

void TestEditionStarts::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == "xcb", "runs under Xvfb (xvfb-run)");
}

int TestEditionStarts::coloursOnDisplay(QImage* shot)
{
    *shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < qMin(300, shot->height()); y += 3) {
        for (int x = 0; x < qMin(400, shot->width()); x += 3)
            colours.insert(shot->pixel(x, y));
    }
    return colours.size();
}

void TestEditionStarts::startsIntoItsWindowAndStopsOnSigterm_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("screen");
    // The edition whose stored records the session holds before the start (none when empty);
    // the record folders the program reads at its start ("<record> in folder: <storage>/<folder>");
    // the stored units, each listed once its record is read (the last one listed means every
    // record folder has been read).
    QTest::addColumn<QString>("records");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("units");
    // The settings every start writes over the stored ones: "selectedApp" (the edition's number)
    // and the edition's forced values, as the settings file holds them.
    QTest::addColumn<QVariantMap>("forced");
    // Expert mode as stored before the start.
    QTest::addColumn<bool>("expert");
    const auto row = [](const char* tag, bool expert) -> QTestData& {
        return QTest::newRow(qPrintable(QString::fromLatin1(tag) + (expert ? "-expert" : "")));
    };
    for (const bool expert : { false, true }) {
        row("MIRVO", expert) << "Velkor-MIRVO" << "qrc:/qml/Screens/MIRVO/main.qml" << QString() << QStringList() << QStringList()
                               << QVariantMap { { "selectedApp", "0" }, { "Network/HostAnnouncerActive", "false" } } << expert;
        row("Pelto", expert) << "Velkor-Pelto" << "qrc:/qml/Screens/Pelto/main.qml" << QString() << QStringList() << QStringList()
                               << QVariantMap { { "selectedApp", "4" } } << expert;
        row("QUENTOR", expert) << "Velkor-QUENTOR" << "qrc:/qml/Screens/QUENTOR/main.qml" << QString() << QStringList()
                                 << QStringList()
                                 << QVariantMap { { "selectedApp", "6" }, { "Interfaces/AutoConnectBluetooth", "false" },
                                                  { "Network/HostAnnouncerActive", "false" } } << expert;
        row("KEVRO", expert) << "Velkor-KEVRO" << "qrc:/qml/Screens/KEVRO/main.qml" << "KEVRO"
                               << QStringList { "Measurement in folder: %1/Data/", "Heart Rate Belt in folder: %1/HeartRateBelts/",
                                                "Kit in folder: %1/Kits/", "Device in folder: %1/Devices/" }
                               << QStringList { "a1b2c3d4", "a1b2c3d5" }
                               << QVariantMap { { "selectedApp", "1" }, { "Network/HostAnnouncerActive", "false" },
                                                { "Network/WifiReceiverActive", "false" }, { "Interfaces/AutoConnectWifi", "false" },
                                                { "Interfaces/AutoConnectBluetooth", "false" }, { "Exporter/exportDate", "true" } } << expert;
        row("DALT", expert) << "Velkor-DALT" << "qrc:/qml/Screens/DALT/main.qml" << "DALT"
                              << QStringList { "Measurement in folder: %1/Data/", "Kit in folder: %1/Kits/",
                                               "Device in folder: %1/Devices/" }
                              << QStringList { "d0000001", "d0000002", "d0000003", "d0000004" }
                              << QVariantMap { { "selectedApp", "3" }, { "Exporter/exportSampleNr", "true" },
                                               { "Exporter/exportSecond", "false" }, { "Exporter/exportDate", "false" },
                                               { "Exporter/exportSampleTime", "true" }, { "Exporter/offsetSampleNr", "true" },
                                               { "Network/HostAnnouncerActive", "false" } } << expert;
        row("TELBANE", expert) << "Velkor-TELBANE" << "qrc:/qml/Screens/TELBANE/main.qml" << "TELBANE"
                                 << QStringList { "DoriPlace in folder: %1/Places/", "Measurement in folder: %1/Data/",
                                                  "Kit in folder: %1/Kits/", "Device in folder: %1/Devices/" }
                                 << QStringList { "e0000001", "e0000006", "a0000001", "a0000003" }
                                 << QVariantMap { { "selectedApp", "2" }, { "Network/WifiReceiverActive", "true" },
                                                  { "Interfaces/AutoConnectWifi", "true" },
                                                  { "Network/HostAnnouncerActive", "true" } } << expert;
    }
}

void TestEditionStarts::storeRecords(const QString& edition, const QString& storage)
{
    // This process writes the records with the program's own classes, its settings pointing at
    // the child's session.
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings(edition);
    DefaultSettings::setupDefaultSettings();
    Helper* settings = Helper::getInstance();
    settings->setSetting(QStringLiteral("sessions"), QStringList { QUrl::fromLocalFile(storage).toString() });
    settings->setSetting(QStringLiteral("selectedSession"), 0);
    UnitScreens::StoredRecords::write(edition);
}

void TestEditionStarts::startsIntoItsWindowAndStopsOnSigterm()
{
    QFETCH(QString, program);
    QFETCH(QString, screen);
    QFETCH(QString, records);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, units);
    QFETCH(QVariantMap, forced);
    QFETCH(bool, expert);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    VelkorProcess velkor(root.path() + "/home");
    velkor.setProgram(program);
    const QString storage = records.isEmpty() ? QString() : QDir::cleanPath(velkor.storagePath(records));
    if (!records.isEmpty()) {
        storeRecords(records, storage);
        if (QTest::currentTestFailed())
            return;
    }
    velkor.setEnvironmentValue(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                               QStringLiteral("unix:path=/nonexistent/velkor-system-bus"));
    velkor.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The settings file holds the hospital edition's number and the opposite of every forced value.
    QVariantMap stored { { "selectedApp", 5 } };
    for (auto it = forced.cbegin(); it != forced.cend(); ++it) {
        if (it.key() != "selectedApp")
            stored.insert(it.key(), it.value().toString() == "true" ? "false" : "true");
    }
    velkor.presetSettings(stored);
    velkor.presetSettings({ { "Logging/WriteLogToStdOut", true },
                            { "Logging/LoggingFilter", "*.debug=false\ndefault.debug=true" },
                            { "Gui/GuiShowSplashScreen", "false" },
                            { "ExpertMode", expert ? "true" : "false" } });
    QProcess process;
    velkor.start(process, {});
    QVERIFY(process.waitForStarted(30000));
    ProcessOutput out(process);
    QTRY_VERIFY2_WITH_TIMEOUT(out.contains("Init Gui done.") || process.state() == QProcess::NotRunning,
                              qPrintable(out.text().right(3000)), 90000);
    QVERIFY2(process.state() == QProcess::Running, qPrintable(out.text().right(3000)));
    // The stored units are listed once the storage has been read.
    for (const QString& unit : qAsConst(units)) {
        QVERIFY2(out.waitFor("Created Measurements Model for device: " + unit + "\r\n", 60000),
                 qPrintable(unit + ": " + out.text().right(3000)));
    }
    // The main screen is painted on the display; the window's first screens load after the
    // start, so the screenshot is taken once it has been there a moment.
    QImage shot;
    QTRY_VERIFY_WITH_TIMEOUT(coloursOnDisplay(&shot) >= 8 || process.state() != QProcess::Running, 60000);
    QVERIFY2(process.state() == QProcess::Running, qPrintable(out.text().right(3000)));
    QTest::qWait(2000);
    coloursOnDisplay(&shot);
    const QString shotDir = qEnvironmentVariable("VELKOR_BINARY_DIR") + "/screenshots/editionstarts";
    QDir().mkpath(shotDir);
    QVERIFY(shot.save(shotDir + "/" + QString::fromLatin1(QTest::currentDataTag()) + ".png"));
    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString text = out.text() + QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(!text.contains("main screen failed to load"), qPrintable(text.right(3000)));
    QVERIFY2(!text.contains(screen + ":"), qPrintable(text.right(3000)));
    for (const QString& folder : qAsConst(folders))
        QVERIFY2(text.contains(" Scanning for " + folder.arg(storage)), qPrintable(folder + "\n" + text.right(3000)));
    // Every stored record was read.
    for (const char* failure : { "Failed to load data file", "could not be read", "Refusing to overwrite" })
        QVERIFY2(!text.contains(failure), qPrintable(text.right(3000)));
    // Only the edition's own start lines: none of the bedside's (its screens' access codes).
    for (const char* bedside : { "No unlock code is stored", "No settings access code is stored", "--set-access-code" })
        QVERIFY2(!text.contains(bedside), qPrintable(text.left(3000)));
    // The screens' debug lines are off: any line naming a screen file is a QML warning or error,
    // and so is any line of the QML engine's own classes (such as "QQmlContext: Cannot set
    // context object on invalid context" from a screen destroyed while it loads).
    QStringList qmlWarnings;
    for (const QString& line : text.split('\n')) {
        if (line.contains("qrc:/") || line.contains(".qml:") || line.contains("QQml"))
            qmlWarnings << line;
    }
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join('\n')));
    QVERIFY(text.contains("Velkor destructor done."));
    QSettings settings(velkor.settingsFile(), QSettings::IniFormat);
    for (auto it = forced.cbegin(); it != forced.cend(); ++it)
        QCOMPARE(settings.value(it.key()).toString(), it.value().toString());
}

VELKOR_TEST_GUI_MAIN(TestEditionStarts)
#include "tst_editionstarts.moc"
