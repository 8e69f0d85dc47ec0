// The bedside window over the real hospital controller and the bed-board simulator on a
// pseudo-terminal, on an X server, as a nurse and a technician use it after unlocking it on the
// keypad: with the bed alarm "bed edge" chosen a bed exit still raises the alarm; "Calibrate Now"
// on expert mode's "Sensor View" (the web page tab beside it, as the program prepares its web
// view) asks first while the bed is occupied, and cancelled leaves the calibration as it was; a
// "Restart" in the settings whose command fails says so and the bed is monitored on; with the
// demo's ward at the service, a visit is logged with "Log Nurse" on.
// Screenshots of the steps are kept in <build>/screenshots/bedside/.

#include "BedsideWindow.h"
#include "hospital/HospitalFixture.h"
#include "support/BedBoardSimulator.h"
#include "support/FakeCommandRunner.h"

#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Lintra/Datalayer/HospitalCalibrationData.h"
#include "Proximity/ProximityDetector.h"
#include "Proximity/ProximityMapper.h"
#include "Security/AccessCodes.h"
#include "StartUp.h"
#include "VelkorHelper.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QSignalSpy>

#include <memory>

using namespace BedsideTest;
using namespace HospitalTest;
using namespace VelkorTest;

namespace {

const QString kUnlockCode = QStringLiteral("2580");
const QString kSettingsCode = QStringLiteral("ward-1357");
// The simulated boards' channels under a lying patient.
constexpr int kLyingLoad = 20000;

QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

} // namespace

class TestBedsideMonitoring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bedEdgeChoiceRaisesTheBedExit();
    void forcedCalibrationOfAnOccupiedBed();
    void failedRestartMonitoringGoesOn();
    void visitWithNurseLoggingOnTheDemoWard();

private:
    // Starts the bed on the simulator (empty bed, the sensor online) and opens the window over
    // it, unlocked with the keypad; the screen does not lock itself meanwhile.
    void openUnlockedWindow(bool expertMode);
    // Every channel of both boards reads `value`.
    void load(int value);
    int mobilityState() const { return bed->controller->getMobilityStateInt(); }
    // An item below `scope` (a page, a dialog) by its objectName.
    static QQuickItem* within(QObject* scope, const char* name)
    {
        return findQuickItem(scope, QString::fromLatin1(name));
    }

    BedSurroundings around;
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<Bed> bed;
    // The proximity page's objects, as the application object makes them.
    std::unique_ptr<ProximityDetector> detector;
    std::unique_ptr<ProximityMapper> mapper;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<GuiManager> gui;
    QQuickWindow* window = nullptr;
};

void TestBedsideMonitoring::initTestCase()
{
    // The program's own preparation of the web view, which expert mode's web page tab needs
    // (also when the tests run as root).
    StartUp::initializeWebView();
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestBedsideMonitoring::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestBedsideMonitoring::init()
{
    around.startTest();
    answerTime(*around.peer);
}

void TestBedsideMonitoring::cleanup()
{
    const QStringList warnings = log ? qmlWarnings(*log) : QStringList();
    window = nullptr;
    gui.reset();
    log.reset();
    mapper.reset();
    detector.reset();
    bed.reset();
    sim.reset();
    around.peer->setWard(QString());
    around.endTest();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestBedsideMonitoring::openUnlockedWindow(bool expertMode)
{
    Helper* helper = Helper::getInstance();
    // As at every start: the missing defaults (both bed alarms off among them).
    DefaultSettings::setupDefaultSettings();
    helper->setSetting("ExpertMode", QString(expertMode ? "true" : "false"));
    helper->setSetting("Hospital/AlarmOutPulseLength", 0);
    helper->setSetting("Hospital/BedIdleDetectionTimeout", 1000);
    helper->setSetting("Hospital/DisplayTimeoutSeconds", 0);
    helper->setSetting("Hospital/UnlockPin", kUnlockCode, true);
    helper->setSetting(QString::fromLatin1(AccessCodes::SettingsAccessCodeKey), kSettingsCode, true);
    helper->setSetting("Gui/GuiShowSplashScreen", QString("false"));
    helper->setSetting("Gui/GuiVirtualKeyboard", QString("false"));
    helper->setSetting("Gui/GuiScalingFactor", 1);
    helper->setSetting("Gui/GuiShowWelcomeScreen", false);

    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim = std::make_unique<BedBoardSimulator>(link);
    QVERIFY(sim->isRunning());
    helper->setSetting("Hospital/BedSensorDevice", link);
    bed = std::make_unique<Bed>();
    bed->build(fastTiming());
    QVERIFY(bed->waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bed->controller->getIsSensorConnected(), 10000);

    detector = std::make_unique<ProximityDetector>();
    mapper = std::make_unique<ProximityMapper>(nullptr, bed->params.get(), detector.get(), bed->controller.get());
    log = std::make_unique<LogCapture>();
    gui = std::make_unique<GuiManager>();
    gui->addContextProperties(bed->controller->contextProperties());
    gui->addContextProperties({ { QStringLiteral("proximityDetector"), detector.get() },
                                { QStringLiteral("proximityMapper"), mapper.get() } });
    gui->InitGui();
    QVERIFY2(gui->loadFailure().isEmpty(), qPrintable(gui->loadFailure()));
    window = qobject_cast<QQuickWindow*>(gui->getEngine()->rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(item(window, "mobilityMonitor"), 10000);
    QVERIFY(window->property("locked").toBool());
    for (QChar digit : kUnlockCode)
        QVERIFY(click(window, qPrintable("key" + QString(digit))));
    QVERIFY(click(window, "keyOK"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->property("locked").toBool(), 10000);
}

void TestBedsideMonitoring::load(int value)
{
    for (int board : { 0, 1 })
        QVERIFY(sim->command(QString("values %1 %2 %2 %2 %2").arg(board).arg(value)));
}

// The nurse chooses "bed edge" (stored as the bed-edge alarm on, the bed-exit alarm off): the
// patient lies down and leaves the bed, and the bed exit raises the alarm, on the screen and on
// both alarm outputs.
void TestBedsideMonitoring::bedEdgeChoiceRaisesTheBedExit()
{
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    QVERIFY(!controller->getBedExitAlarmEnabled());
    QVERIFY(!controller->getBedEdgeAlarmEnabled());

    QVERIFY(click(window, "bedAlarmEdge"));
    QTRY_VERIFY(item(window, "bedAlarmEdge")->property("checked").toBool());
    QVERIFY(!item(window, "bedAlarmExit")->property("checked").toBool());
    QVERIFY(Helper::getInstance()->getSetting("Hospital/BedEdgeAlarmEnabled").toBool());
    QVERIFY(!Helper::getInstance()->getSetting("Hospital/BedExitAlarmEnabled").toBool());
    QVERIFY(screenshot(window, "bededge-01-chosen"));

    load(kLyingLoad);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 10000);
    load(0);
    QTRY_VERIFY_WITH_TIMEOUT(controller->getBedExitAlarmStatus(), 15000);
    QQuickItem* bars = item(window, "alarmBars");
    QVERIFY(bars);
    QTRY_VERIFY_WITH_TIMEOUT(bars->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(item(window, "alarmBarTop")->opacity(), 1.0, 10000);
    QVERIFY(item(window, "alarmIconBedExit")->isVisible());
    QCOMPARE(alarmPins(*around.sysfs), QString("11"));
    QVERIFY(screenshot(window, "bededge-02-bed-exit-alarm"));
}

// Expert mode's tabs, the web page among them, and "Sensor View": with the patient in bed
// "Calibrate Now" asks first, naming the risk; "Cancel" starts nothing and the offsets and the
// stored calibration stay as they were. Confirmed, it calibrates the occupied bed.
void TestBedsideMonitoring::forcedCalibrationOfAnOccupiedBed()
{
    openUnlockedWindow(true);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    QTRY_VERIFY_WITH_TIMEOUT(item(window, "webGuiPage"), 20000);
    QCOMPARE(textOf(item(window, "tabButton1")), QString("Webgui"));
    QCOMPARE(textOf(item(window, "tabButton3")), QString("Sensor View"));
    QVERIFY(click(window, "tabButton3"));
    QQuickItem* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = item(window, "patientData")) && page->isVisible(), 10000);
    QQuickItem* calibrate = within(page, "calibrateButton");
    auto* dialog = page->findChild<QObject*>("forcedCalibrationDialog");
    QVERIFY(calibrate);
    QVERIFY(dialog);

    load(kLyingLoad);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(within(page, "bedOccupiedText")), QString("true"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 10000);
    const QVector<double> offsets = controller->getCalibrationValues();
    QSignalSpy results(controller, &HospitalController::newCalibrationResult);
    QTimer* calibrationTimer = bed->timer("calibrationTimer");
    QVERIFY(calibrationTimer);
    QVERIFY(!calibrationTimer->isActive());

    QVERIFY(click(window, calibrate));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QVERIFY2(textOf(within(dialog, "dialogText")).contains("no alarm is raised"),
             qPrintable(textOf(within(dialog, "dialogText"))));
    QVERIFY(screenshot(window, "calibration-01-occupied-asks"));
    QVERIFY(click(window, within(dialog, "negativeButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);
    QVERIFY(!calibrationTimer->isActive());
    QCOMPARE(results.count(), 0);
    QCOMPARE(controller->getCalibrationValues(), offsets);
    QDateTime storedDate;
    QVERIFY(!std::unique_ptr<HospitalCalibrationData>(
                 VelkorHelper::getLatestHospitalCalibration(kBedSerial, &storedDate))
                 ->isLoaded());

    QVERIFY(click(window, calibrate));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QVERIFY(click(window, within(dialog, "positiveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(results.count() >= 2, 30000);
    QCOMPARE(results.first().at(2).toString(), QString("Starting calibration..."));
    QCOMPARE(results.last().at(0).toBool(), true);
    QCOMPARE(controller->getCalibrationValues(), QVector<double>(8, double(kLyingLoad)));
    QTRY_VERIFY_WITH_TIMEOUT(textOf(within(item(window, "snackbar"), "snackbarText"))
                                 .startsWith("Successfully calibrated sensor."),
                             10000);
    QVERIFY(screenshot(window, "calibration-02-confirmed"));
}

// The technician's "Restart" in the settings, with a reboot command that fails: a dialog says so,
// and the bed is monitored on (the lying patient shows again, the measurement grows, the service
// gets reports).
void TestBedsideMonitoring::failedRestartMonitoringGoesOn()
{
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    load(kLyingLoad);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 10000);

    // The settings: the action bar's "Settings", the settings code typed into its field.
    QQuickItem* settingsAction = nullptr;
    for (int i = 0; i < 6 && !settingsAction; ++i) {
        QQuickItem* button = item(window, qPrintable(QString("actionBarButton%1").arg(i)));
        auto* action = button ? button->property("action").value<QObject*>() : nullptr;
        if (action && action->property("name").toString() == "Settings")
            settingsAction = button;
    }
    QVERIFY(click(window, settingsAction));
    auto* settings = window->findChild<QObject*>("dialogSettings");
    QVERIFY(settings);
    QTRY_VERIFY_WITH_TIMEOUT(settings->property("opened").toBool(), 10000);
    QVERIFY(click(window, within(settings, "accessCodeField")));
    for (QChar c : kSettingsCode)
        QTest::keyClick(window, c.toLatin1());
    QTRY_VERIFY_WITH_TIMEOUT(settings->property("loggedIn").toBool(), 10000);

    FakeCommandRunner runner;
    runner.scriptExitCode(1);
    Track* raw = bed->track(Track::K77_BED_SENSOR_TRACK_RAW);
    QVERIFY(click(window, within(settings, "restartButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!runner.calls().isEmpty(), 10000);
    QCOMPARE(runner.calls().first().argv(), (QStringList { "sudo", "-n", "reboot" }));
    auto* failureDialog = window->findChild<QObject*>("powerCommandFailedDialog");
    QVERIFY(failureDialog);
    QTRY_VERIFY_WITH_TIMEOUT(failureDialog->property("opened").toBool(), 10000);
    QCOMPARE(textOf(within(failureDialog, "dialogText")),
             QString("The device could not be restarted. Monitoring goes on."));
    QVERIFY(screenshot(window, "restart-01-failed"));

    const quint32 samplesAtFailure = raw->getNumberOfSamples();
    around.peer->clearRequests();
    QTRY_VERIFY_WITH_TIMEOUT(controller->getIsSensorConnected(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(raw->getNumberOfSamples() > samplesAtFailure + 40, 15000);
    auto reported = [&]() {
        for (const PeerRequest& r : around.peer->requests())
            if (r.method == "POST" && r.path == "/wsDev/api/MonitoringItem")
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(reported(), 15000);
    QVERIFY(click(window, within(failureDialog, "positiveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!failureDialog->property("visible").toBool(), 10000);
}

// The demo's ward at the service and "Log Nurse" on as a first start stores it (the default):
// the visit dialog lists the ward's nurses, and with a nurse and a cause chosen "Ok" logs the
// visit, which reaches the service under the nurse's id.
void TestBedsideMonitoring::visitWithNurseLoggingOnTheDemoWard()
{
    QVERIFY(around.peer->setWard(TestEnvironment::sourcePath("scripts/demo-ward.json")));
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(bed->controller->getNurseData().size(), 3, 15000);

    QVERIFY(click(window, "visitButton"));
    auto* dialog = window->findChild<QObject*>("dialogVisit");
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QQuickItem* nurses = within(dialog, "nurseList");
    QVERIFY(nurses);
    QVERIFY(nurses->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(nurses->property("count").toInt(), 3, 10000);
    QVERIFY(click(window, within(nurses, "nurseRow")));
    QVERIFY(click(window, within(dialog, "causeTile")));
    QVERIFY(screenshot(window, "visit-01-nurse-and-cause"));
    QQuickItem* ok = within(dialog, "visitOkButton");
    QTRY_VERIFY_WITH_TIMEOUT(ok && ok->isEnabled(), 10000);
    QVERIFY(click(window, ok));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);

    auto alertEvent = [&]() {
        for (const PeerRequest& r : around.peer->requests())
            if (r.method == "POST" && r.path == "/wsDev/api/EventActions/alert")
                return QJsonDocument::fromJson(r.body).object();
        return QJsonObject();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!alertEvent().isEmpty(), 15000);
    QCOMPARE(alertEvent().value("UserId").toString(), QString("nurse-01"));
}

VELKOR_TEST_WIDGETS_MAIN(TestBedsideMonitoring)
#include "tst_bedsidemonitoring.moc"
