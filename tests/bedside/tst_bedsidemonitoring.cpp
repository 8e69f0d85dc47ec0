// The bedside window over the real hospital controller and the bed-board simulator on a
// pseudo-terminal, on an X server, as a nurse and a technician use it after unlocking it on the
// keypad: with the bed alarm "bed edge" chosen a bed exit still raises the alarm; "Calibrate Now"
// on expert mode's "Sensor View" (the web page tab beside it, as the program prepares its web
// view) asks first while the bed is occupied, and cancelled leaves the calibration as it was; a
// "Restart" in the settings whose command fails says so and the bed is monitored on; with the
// demo's ward at the service, a visit is logged with "Log Nurse" on. What the nurse and the service
// must not lose: "Reset Data" deletes and monitors on (after a restart, or in this program when it
// cannot start again); a bed exit during a mobility alarm calls the nurse again and reaches the
// service; a patient who left while the bed board was away, or while a failed restart stopped it,
// raises the bed exit when the board is back; what the nurse logs while the service is away is
// shown as not sent and reaches the service, in order and with its own time, when it is back;
// what is not recorded is said; a nurse call that fails is shown until it works.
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

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTimer>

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

// The command runner of a data reset that removes for real (the removal's effect is what the
// test judges) and whose restart of the program is scripted.
class RemovingRunner : public FakeCommandRunner
{
public:
    explicit RemovingRunner(bool restartStarts)
        : restartStarts(restartStarts)
    {
    }
    Result run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        Result r = FakeCommandRunner::run(program, arguments, timeoutMs);
        if (program == "rm" && !arguments.isEmpty())
            r.exitCode = QDir(arguments.last()).removeRecursively() ? 0 : 1;
        return r;
    }
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        FakeCommandRunner::startDetached(program, arguments);
        return restartStarts;
    }

private:
    bool restartStarts;
};

// The files below a folder.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The report posts the peer received, in arrival order.
QList<PeerRequest> reportPosts(const HospitalPeer& peer)
{
    QList<PeerRequest> posts;
    for (const PeerRequest& r : peer.requests()) {
        if (r.method == "POST"
            && (r.path == "/wsDev/api/MonitoringItem" || r.path.startsWith("/wsDev/api/EventActions/")
                || r.path == "/wsDev/api/Medication/apply"))
            posts.append(r);
    }
    return posts;
}

int bedExitAlert(const PeerRequest& r)
{
    return QJsonDocument::fromJson(r.body).object().value("BedExit").toObject().value("Alert").toInt();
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
    void calibrationWithTheBoardFrozenOrGone_data();
    void calibrationWithTheBoardFrozenOrGone();
    void failedRestartMonitoringGoesOn();
    void visitWithNurseLoggingOnTheDemoWard();
    void resetDataDeletesAndMonitorsOn_data();
    void resetDataDeletesAndMonitorsOn();
    void bedExitDuringAMobilityAlarm();
    void patientLeavesWhileTheBoardIsAway_data();
    void patientLeavesWhileTheBoardIsAway();
    void reportsWaitForTheServiceAndGoInOrder();
    void whatIsNotRecordedIsSaid();
    void failedNurseCallIsShownUntilItWorks();

private:
    // The settings dialog, opened from the action bar and logged into with the settings code.
    QObject* openSettings();
    // A shown item of that name below `scope` whose property `name` has `value`.
    static QQuickItem* withProperty(QObject* scope, const char* objectName, const char* name, const QVariant& value);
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
    bool peerStopped = false;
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
    if (peerStopped) {
        peerStopped = false;
        QVERIFY(around.peer->start());
    }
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
    helper->setSetting("Hospital/ReportRetryMs", 300);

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

QObject* TestBedsideMonitoring::openSettings()
{
    // The action bar's "Settings", the settings code typed into its field.
    QQuickItem* settingsAction = nullptr;
    for (int i = 0; i < 6 && !settingsAction; ++i) {
        QQuickItem* button = item(window, qPrintable(QString("actionBarButton%1").arg(i)));
        auto* action = button ? button->property("action").value<QObject*>() : nullptr;
        if (action && action->property("name").toString() == "Settings")
            settingsAction = button;
    }
    auto* settings = window->findChild<QObject*>("dialogSettings");
    if (!settings || !click(window, settingsAction)
        || !QTest::qWaitFor([&] { return settings->property("opened").toBool(); }, 10000)
        || !click(window, within(settings, "accessCodeField")))
        return nullptr;
    for (QChar c : kSettingsCode)
        QTest::keyClick(window, c.toLatin1());
    return QTest::qWaitFor([&] { return settings->property("loggedIn").toBool(); }, 10000) ? settings : nullptr;
}

QQuickItem* TestBedsideMonitoring::withProperty(QObject* scope, const char* objectName, const char* name,
                                                const QVariant& value)
{
    QList<QQuickItem*> pending;
    if (auto* root = qobject_cast<QQuickItem*>(scope))
        pending.append(root);
    if (auto* content = scope->property("contentItem").value<QQuickItem*>())
        pending.append(content);
    while (!pending.isEmpty()) {
        QQuickItem* next = pending.takeFirst();
        if (next->objectName() == QLatin1String(objectName) && next->isVisible() && next->property(name) == value)
            return next;
        pending.append(next->childItems());
    }
    return nullptr;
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

void TestBedsideMonitoring::calibrationWithTheBoardFrozenOrGone_data()
{
    QTest::addColumn<QString>("board");
    QTest::newRow("the board frozen") << "frozen";
    QTest::newRow("the board ended") << "ended";
    QTest::newRow("the board frozen while it calibrates") << "frozen while";
    QTest::newRow("the board answering") << "answering";
}

// "Calibrate" on the mobility monitor with the bed empty. Without the bed board (frozen, or its
// program ended) it is refused at once, saying why, and nothing is silenced. Started, it silences
// the alarms for its own time only: the silence ends with the calibration, however it ends; the
// board frozen meanwhile ends it with the reason. A failure stays until the nurse closes it.
void TestBedsideMonitoring::calibrationWithTheBoardFrozenOrGone()
{
    QFETCH(QString, board);
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::NOT_OCCUPIED), 10000);
    QTimer* calibrationTimer = bed->timer("calibrationTimer");
    auto* dialog = item(window, "mobilityMonitor")->findChild<QObject*>("forcedCalibrationDialog");
    QQuickItem* snackbar = item(window, "snackbar");
    QQuickItem* silenceLine = item(window, "silenceLine");
    QVERIFY(calibrationTimer && dialog && snackbar && silenceLine);
    QSignalSpy results(controller, &HospitalController::newCalibrationResult);
    const QString noSensor = "Could not calibrate: the bed sensor is not connected.";

    if (board == "frozen" || board == "ended") {
        {
            SerialErrorFilter quiet;
            if (board == "frozen")
                sim->freeze();
            else
                sim->end();
            QTRY_VERIFY_WITH_TIMEOUT(!controller->getIsSensorConnected(), 15000);
        }
        QVERIFY(click(window, "calibrateButton"));
        // Refused at the tap: the reason, kept; no silence, no question, nothing scheduled.
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 5000);
        QCOMPARE(results.first().at(2).toString(), noSensor);
        QVERIFY(snackbar->property("opened").toBool());
        QVERIFY(snackbar->property("kept").toBool());
        QCOMPARE(textOf(within(snackbar, "snackbarText")), noSensor);
        QCOMPARE(controller->getAlarmSilenceSeconds(), 0);
        QCOMPARE(textOf(silenceLine), QString("Alarms not silenced"));
        QVERIFY(!dialog->property("opened").toBool() && !dialog->property("visible").toBool());
        QVERIFY(!calibrationTimer->isActive());
        QVERIFY(screenshot(window, "calibration-03-" + board.replace(' ', '-') + "-refused"));
        QVERIFY(click(window, within(snackbar, "snackbarButton")));
        QTRY_VERIFY_WITH_TIMEOUT(!snackbar->property("opened").toBool(), 10000);
        return;
    }

    QVERIFY(click(window, "calibrateButton"));
    QTRY_VERIFY_WITH_TIMEOUT(results.count() >= 1, 5000);
    QCOMPARE(results.first().at(2).toString(), QString("Starting calibration..."));
    QVERIFY(calibrationTimer->isActive());
    QVERIFY(controller->getAlarmSilenceSeconds() > 0);
    QVERIFY(!snackbar->property("kept").toBool());
    if (board == "frozen while")
        sim->freeze();
    SerialErrorFilter quiet;
    // The sequence ends with its result: a success, or a failure saying why.
    QTRY_VERIFY_WITH_TIMEOUT(results.count() >= 2, 60000);
    QCOMPARE(results.count(), 2);
    const bool calibrated = results.last().at(0).toBool();
    const QString outcome = results.last().at(2).toString();
    if (board == "frozen while") {
        QVERIFY(!calibrated);
        QCOMPARE(outcome, noSensor);
    }
    // The calibration's silence ended with it.
    QCOMPARE(controller->getAlarmSilenceSeconds(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(silenceLine), QString("Alarms not silenced"), 10000);
    if (!calibrated) {
        QVERIFY(snackbar->property("opened").toBool());
        QVERIFY(snackbar->property("kept").toBool());
        QCOMPARE(textOf(within(snackbar, "snackbarText")), outcome);
        QVERIFY(screenshot(window, "calibration-04-" + board.replace(' ', '-') + "-failed"));
    }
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

    QObject* settings = openSettings();
    QVERIFY(settings);

    FakeCommandRunner runner;
    runner.scriptExitCode(1);
    Track* raw = bed->track(Track::K77_BED_SENSOR_TRACK_RAW);
    around.peer->clearRequests();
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

void TestBedsideMonitoring::resetDataDeletesAndMonitorsOn_data()
{
    QTest::addColumn<bool>("restartStarts");
    QTest::addColumn<bool>("callerRestarts");
    // First: once the application's event loop was ended (as each row ends it, but the last),
    // every later event loop of this process returns at once, its own among them.
    QTest::newRow("the demo starts it again") << false << true;
    QTest::newRow("the program starts again") << true << false;
    QTest::newRow("the program cannot start again") << false << false;
}

// "Reset Data" > "Delete" in the settings while the patient lies in bed and samples flow (some not
// stored yet): the data folder goes, and nothing writes below it afterwards. When the program
// starts again this one ends cleanly; when it cannot, the screen says so and this one monitors on
// with a new, empty measurement. Under a caller that starts it again (the demo, which names an
// exit code for it) it ends with that code and starts nothing itself.
void TestBedsideMonitoring::resetDataDeletesAndMonitorsOn()
{
    QFETCH(bool, restartStarts);
    QFETCH(bool, callerRestarts);
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    load(kLyingLoad);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(bed->track(Track::K77_BED_SENSOR_TRACK_RAW)->getNumberOfSamples() > 40, 10000);
    const QString data = QDir::cleanPath(VelkorHelper::getDataPath());
    QVERIFY(!filesBelow(data).isEmpty());

    QObject* settings = openSettings();
    QVERIFY(settings);
    RemovingRunner runner(restartStarts);
    QVERIFY(click(window, within(settings, "resetDataButton")));
    auto* confirmation = settings->findChild<QObject*>("resetConfirmation");
    QVERIFY(confirmation);
    QTRY_VERIFY_WITH_TIMEOUT(confirmation->property("opened").toBool(), 10000);
    const QDateTime resetAt = QDateTime::currentDateTime();
    if (callerRestarts) {
        qputenv("VELKOR_RESTART_EXIT_CODE", "75");
        // The tap comes in the application's event loop, as main() runs it: the loop ends with the
        // caller's code.
        QEventLoop applicationLoop;
        bool clicked = false;
        QTimer::singleShot(0, &applicationLoop,
                           [&]() { clicked = click(window, within(confirmation, "positiveButton")); });
        QTimer::singleShot(30000, &applicationLoop, [&applicationLoop]() { applicationLoop.exit(-1); });
        const int exitCode = applicationLoop.exec();
        qunsetenv("VELKOR_RESTART_EXIT_CODE");
        QVERIFY(clicked);
        QCOMPARE(exitCode, 75);
        QCOMPARE(runner.calls().size(), 1);
        QCOMPARE(runner.calls().at(0).program, QString("rm"));
        QCOMPARE(filesBelow(data), QStringList());
        window = nullptr;
        gui.reset();
        bed.reset();
        QCOMPARE(filesBelow(data), QStringList());
        return;
    }
    QVERIFY(click(window, within(confirmation, "positiveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(runner.calls().size() >= 2, 10000);
    QCOMPARE(runner.calls().at(0).program, QString("rm"));
    QCOMPARE(runner.calls().at(1).argv(), QStringList { QCoreApplication::applicationFilePath() });

    if (restartStarts) {
        QCOMPARE(filesBelow(data), QStringList());
        // This program ends as the application ends it: the window, then the bed.
        QTest::qWait(300);
        window = nullptr;
        gui.reset();
        bed.reset();
        QCOMPARE(filesBelow(data), QStringList());
        return;
    }
    auto* failureDialog = window->findChild<QObject*>("powerCommandFailedDialog");
    QVERIFY(failureDialog);
    QTRY_VERIFY_WITH_TIMEOUT(failureDialog->property("opened").toBool(), 10000);
    QCOMPARE(textOf(within(failureDialog, "dialogText")),
             QString("The data were deleted, but the program could not be started again. Monitoring goes on."));
    QVERIFY(screenshot(window, "reset-01-no-restart"));
    QTRY_VERIFY_WITH_TIMEOUT(controller->getIsSensorConnected(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 15000);
    QVERIFY(controller->getMeasurement());
    QVERIFY(controller->getMeasurement()->getStartTime() >= resetAt.addSecs(-1));
    QTRY_VERIFY_WITH_TIMEOUT(bed->track(Track::K77_BED_SENSOR_TRACK_RAW)->getNumberOfSamples() > 40, 15000);
    QVERIFY(!filesBelow(data).isEmpty());
    QVERIFY(click(window, within(failureDialog, "positiveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!failureDialog->property("visible").toBool(), 10000);
}

// The patient lies still until the mobility alarm calls the nurse (a pulse on both pins), then
// leaves the bed: the bed exit calls the nurse again with a pulse of its own, shows its icon
// beside the mobility alarm's, and the service gets its report (bed-exit alert 2) at once; after
// "Clear Alarms" the service learns that both are cleared.
void TestBedsideMonitoring::bedExitDuringAMobilityAlarm()
{
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTestmode", "true");
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTimeout", 0.05); // 3 s in test mode
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    Helper::getInstance()->setSetting("Hospital/AlarmOutPulseLength", 2000);
    QVERIFY(click(window, "bedAlarmExit"));
    QTRY_VERIFY(controller->getBedExitAlarmEnabled());

    load(kLyingLoad);
    QTRY_VERIFY_WITH_TIMEOUT(controller->getMobilityAlarmStatus(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(alarmPins(*around.sysfs), QString("11"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(alarmPins(*around.sysfs), QString("00"), 10000);
    around.peer->clearRequests();

    load(0);
    QTRY_VERIFY_WITH_TIMEOUT(controller->getBedExitAlarmStatus(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(alarmPins(*around.sysfs), QString("11"), 1500);
    QVERIFY(controller->getMobilityAlarmStatus());
    QTRY_VERIFY_WITH_TIMEOUT(item(window, "alarmIconBedExit")->isVisible(), 10000);
    QVERIFY(item(window, "alarmIconMobility")->isVisible());
    QVERIFY(screenshot(window, "mobility-then-exit-01"));
    auto exitReported = [&]() {
        for (const PeerRequest& r : reportPosts(*around.peer))
            if (r.path == "/wsDev/api/MonitoringItem" && bedExitAlert(r) == 2)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(exitReported(), 10000);

    QVERIFY(click(window, "clearAlarmsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!controller->getBedExitAlarmStatus() && !controller->getMobilityAlarmStatus(), 10000);
    auto clearedReported = [&]() {
        const QList<PeerRequest> posts = reportPosts(*around.peer);
        const QJsonObject last = posts.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(posts.last().body).object();
        return bedExitAlert(posts.value(posts.size() - 1)) == 0
            && last.value("Mobility").toObject().value("Alert") == QJsonValue(false);
    };
    QTRY_VERIFY_WITH_TIMEOUT(exitReported() && clearedReported(), 10000);
}

void TestBedsideMonitoring::patientLeavesWhileTheBoardIsAway_data()
{
    QTest::addColumn<bool>("failedRestart");
    QTest::newRow("the bed board away") << false;
    QTest::newRow("a failed restart") << true;
}

// The patient lies in bed when the bed board goes away (unplugged, or stopped by a restart that
// then fails) and has left when it comes back: the bed exit is raised after the idle time, on the
// screen, on both pins and at the service.
void TestBedsideMonitoring::patientLeavesWhileTheBoardIsAway()
{
    QFETCH(bool, failedRestart);
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    QVERIFY(click(window, "bedAlarmExit"));
    QTRY_VERIFY(controller->getBedExitAlarmEnabled());
    load(kLyingLoad);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 10000);

    std::unique_ptr<FakeCommandRunner> runner;
    if (!failedRestart) {
        {
            SerialErrorFilter quiet;
            QVERIFY(sim->command("unplug"));
            QTRY_VERIFY_WITH_TIMEOUT(!controller->getIsSensorConnected(), 10000);
        }
        QQuickItem* warning = item(window, "warningLine");
        QTRY_VERIFY_WITH_TIMEOUT(warning && warning->isVisible() && textOf(warning).contains("Sensor Disconnected!"),
                                 10000);
        QVERIFY(screenshot(window, "board-away-01"));
        load(0);
        QVERIFY(sim->command("replug"));
    } else {
        // The empty bed must not be judged before the restart stops the board.
        Helper::getInstance()->setSetting("Hospital/BedIdleDetectionTimeout", 3000);
        QObject* settings = openSettings();
        QVERIFY(settings);
        runner = std::make_unique<FakeCommandRunner>();
        runner->scriptExitCode(1);
        load(0);
        QVERIFY(click(window, within(settings, "restartButton")));
        auto* failureDialog = window->findChild<QObject*>("powerCommandFailedDialog");
        QTRY_VERIFY_WITH_TIMEOUT(failureDialog->property("opened").toBool(), 10000);
        QVERIFY(click(window, within(failureDialog, "positiveButton")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(controller->getIsSensorConnected(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(controller->getBedExitAlarmStatus(), 15000);
    QCOMPARE(mobilityState(), int(Monitoring::NOT_OCCUPIED));
    QTRY_VERIFY_WITH_TIMEOUT(item(window, "alarmIconBedExit")->isVisible(), 10000);
    QCOMPARE(alarmPins(*around.sysfs), QString("11"));
    auto exitReported = [&]() {
        for (const PeerRequest& r : reportPosts(*around.peer))
            if (r.path == "/wsDev/api/MonitoringItem" && bedExitAlert(r) == 2)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(exitReported(), 10000);
}

// The service stops while the patient lies in bed. A nurse logs a visit for the alarm (one tap on
// its cause), then the patient leaves: the screen shows both as not sent. The service comes back
// and receives them without anything else happening, in the order they were made and with the
// times they were made; the screen's note goes.
void TestBedsideMonitoring::reportsWaitForTheServiceAndGoInOrder()
{
    Helper::getInstance()->setSetting("Hospital/LogNurses", QString("false"));
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    QVERIFY(click(window, "bedAlarmExit"));
    load(kLyingLoad);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!reportPosts(*around.peer).isEmpty(), 10000);

    around.peer->stop();
    peerStopped = true;
    QVERIFY(click(window, "visitButton"));
    auto* visit = window->findChild<QObject*>("dialogVisit");
    QVERIFY(visit);
    QTRY_VERIFY_WITH_TIMEOUT(visit->property("opened").toBool(), 10000);
    QVERIFY(click(window, within(visit, "causeTile")));
    QTRY_VERIFY_WITH_TIMEOUT(!visit->property("visible").toBool(), 10000);
    load(0);
    QTRY_VERIFY_WITH_TIMEOUT(controller->getBedExitAlarmStatus(), 15000);
    QQuickItem* unsent = item(window, "unsentLine");
    QVERIFY(unsent);
    QTRY_VERIFY_WITH_TIMEOUT(unsent->isVisible() && textOf(unsent).startsWith("Not sent yet: 1 visit")
                                 && textOf(unsent).contains("alarm report"),
                             10000);
    QVERIFY(screenshot(window, "outage-01-not-sent"));

    around.peer->clearRequests();
    const qint64 backAtMs = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(around.peer->start());
    peerStopped = false;
    QTRY_VERIFY_WITH_TIMEOUT(!unsent->isVisible(), 20000);
    const QList<PeerRequest> posts = reportPosts(*around.peer);
    int visitAt = -1;
    int exitAt = -1;
    double last = 0;
    for (int i = 0; i < posts.size(); ++i) {
        const QJsonObject body = QJsonDocument::fromJson(posts.at(i).body).object();
        const double made = body.value("UnixTimestamp").toDouble();
        QVERIFY2(made >= last, qPrintable(QString("report %1 made before the one sent ahead of it").arg(i)));
        last = made;
        if (visitAt < 0 && posts.at(i).path == "/wsDev/api/EventActions/alert") {
            visitAt = i;
            QVERIFY(made < backAtMs);
        }
        if (exitAt < 0 && posts.at(i).path == "/wsDev/api/MonitoringItem" && bedExitAlert(posts.at(i)) == 2) {
            exitAt = i;
            QVERIFY(made < backAtMs);
        }
    }
    QVERIFY2(visitAt >= 0, "the visit never reached the service");
    QVERIFY2(exitAt > visitAt, "the bed exit's report did not follow the visit");
}

// What the service will not have is said, and stays until the nurse closes it: a medication
// logged while no patient is chosen (nothing is sent), and a visit the service refuses.
void TestBedsideMonitoring::whatIsNotRecordedIsSaid()
{
    QVERIFY(around.peer->setWard(TestEnvironment::sourcePath("scripts/demo-ward.json")));
    PeerRoute refusedVisit;
    refusedVisit.path = "/wsDev/api/EventActions/alert";
    refusedVisit.status = 400;
    refusedVisit.body = R"({"Message":"Unknown patient"})";
    PeerRoute time;
    time.path = kTimePath;
    time.contentType = "text/plain";
    time.epochSeconds = true;
    PeerRoute monitoring;
    monitoring.path = "/wsDev/api/MonitoringItem";
    monitoring.body = "{}";
    around.peer->setRoutes({ time, monitoring, refusedVisit });
    Helper::getInstance()->setSetting("Hospital/LogNurses", QString("false"));
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(bed->controller->getPatientId().isEmpty());
    // The notice is made when it is first needed.
    QObject* notice = nullptr;
    const auto noticeOpened = [&] {
        notice = window->findChild<QObject*>("reportNoticeDialog");
        return notice && notice->property("opened").toBool();
    };

    QVERIFY(click(window, "medicationButton"));
    auto* medication = window->findChild<QObject*>("medicationDialog");
    QVERIFY(medication);
    QTRY_VERIFY_WITH_TIMEOUT(medication->property("opened").toBool(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(within(medication, "medicationRow"), 15000);
    QVERIFY(click(window, within(medication, "medicationRow")));
    QVERIFY(click(window, within(medication, "positiveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(noticeOpened(), 10000);
    QCOMPARE(textOf(within(notice, "dialogText")),
             QString("No patient is chosen for this bed: the medication was not logged."));
    QVERIFY(screenshot(window, "not-recorded-01-medication"));
    QTest::qWait(2500); // longer than a passing note stays
    QVERIFY(notice->property("opened").toBool());
    QVERIFY(click(window, within(notice, "positiveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!notice->property("visible").toBool(), 10000);
    for (const PeerRequest& r : around.peer->requests())
        QVERIFY(r.path != "/wsDev/api/Medication/apply");

    QVERIFY(click(window, "visitButton"));
    auto* visit = window->findChild<QObject*>("dialogVisit");
    QTRY_VERIFY_WITH_TIMEOUT(visit->property("opened").toBool(), 10000);
    QVERIFY(click(window, within(visit, "causeTile")));
    QTRY_VERIFY_WITH_TIMEOUT(noticeOpened(), 15000);
    const QString text = textOf(within(notice, "dialogText"));
    QVERIFY2(text.startsWith("The service did not record the visit of ") && text.contains("HTTP 400"),
             qPrintable(text));
    QVERIFY(item(window, "unsentLine") && !item(window, "unsentLine")->isVisible());
    QVERIFY(click(window, within(notice, "positiveButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!notice->property("visible").toBool(), 10000);
}

// The primary alarm pin cannot be written when the patient leaves: the red bar says that the
// nurse call failed, naming the pin. Once the pin can be written again the call goes out and the
// note goes.
void TestBedsideMonitoring::failedNurseCallIsShownUntilItWorks()
{
    openUnlockedWindow(false);
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    QVERIFY(click(window, "bedAlarmExit"));
    const QString value = around.sysfs->gpioRoot() + "/gpio18/value";
    QVERIFY(QFile::remove(value));
    QVERIFY(QDir().mkdir(value)); // no file to write, also for root

    load(kLyingLoad);
    QTRY_COMPARE_WITH_TIMEOUT(mobilityState(), int(Monitoring::GOOD_ACTIVITY), 10000);
    load(0);
    QTRY_VERIFY_WITH_TIMEOUT(controller->getBedExitAlarmStatus(), 15000);
    QQuickItem* failed = item(window, "alarmBarNurseCallFailed");
    QVERIFY(failed);
    QTRY_VERIFY_WITH_TIMEOUT(failed->isVisible(), 10000);
    QVERIFY2(textOf(failed).startsWith("Nurse call failed! ") && textOf(failed).contains("GPIO 18"),
             qPrintable(textOf(failed)));
    QCOMPARE(around.sysfs->pinFile(9, "value"), QString("1"));
    QVERIFY(screenshot(window, "nurse-call-01-failed"));

    QVERIFY(QDir().rmdir(value));
    around.sysfs->writePinFile(18, "value", "0");
    QTRY_COMPARE_WITH_TIMEOUT(around.sysfs->pinFile(18, "value"), QString("1"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!failed->isVisible(), 10000);
    QVERIFY(controller->getNurseCallFailure().isEmpty());
}

VELKOR_TEST_WIDGETS_MAIN(TestBedsideMonitoring)
#include "tst_bedsidemonitoring.moc"
