// The bedside window over the real hospital controller, fed by the bed-board simulator on a
// pseudo-terminal and started by the HTTPS peer's time answer, on an X server: a bed exit
// shows the red bars over the locked screen, "Clear Alarms" there asks for the unlock code, and
// the stored code typed on the keypad unlocks it and clears the alarm. Screenshots of each step
// are kept in the build tree.

#include "BedsideWindow.h"
#include "hospital/HospitalFixture.h"
#include "support/BedBoardSimulator.h"

#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "StartUp.h"
#include "VelkorHelper.h"

#include <QQmlApplicationEngine>

using namespace BedsideTest;
using namespace HospitalTest;
using namespace VelkorTest;

namespace {
const QString kUnlockCode = QStringLiteral("2580");
} // namespace

class TestBedsideAlarm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bedExitShownUnlockedAndCleared();

private:
    BedSurroundings around;
};

void TestBedsideAlarm::initTestCase()
{
    // As the program's start does: the web view's engine is loaded in the GUI thread before a
    // screen (the web front-end page) imports it from the QML loader thread.
    StartUp::initializeWebView();
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestBedsideAlarm::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestBedsideAlarm::init()
{
    around.startTest();
    answerTime(*around.peer);
}

void TestBedsideAlarm::cleanup()
{
    around.endTest();
}

void TestBedsideAlarm::bedExitShownUnlockedAndCleared()
{
    Helper* helper = Helper::getInstance();
    // As at every start: the missing defaults (date and time formats among them).
    DefaultSettings::setupDefaultSettings();
    // The bed-exit alarm is off by default: the nurse chose it.
    helper->setSetting("Hospital/BedExitAlarmEnabled", QString("true"));
    helper->setSetting("Hospital/AlarmOutPulseLength", 0);
    helper->setSetting("Hospital/BedIdleDetectionTimeout", 1000);
    helper->setSetting("Hospital/UnlockPin", kUnlockCode, true);
    // The unlocked screen stays unlocked while the test looks and clicks: its lock after ten
    // seconds without a touch (the window test's subject) came on a starved machine between
    // the unlock and "Clear Alarms".
    helper->setSetting("Hospital/DisplayTimeoutSeconds", 0);
    helper->setSetting("Gui/GuiShowSplashScreen", QString("false"));
    helper->setSetting("Gui/GuiVirtualKeyboard", QString("false"));
    helper->setSetting("Gui/GuiScalingFactor", 1);
    helper->setSetting("Gui/GuiShowWelcomeScreen", false);

    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    BedBoardSimulator sim(link);
    QVERIFY(sim.isRunning());
    helper->setSetting("Hospital/BedSensorDevice", link);
    auto load = [&](int value) {
        for (int board : { 0, 1 })
            QVERIFY(sim.command(QString("values %1 %2 %2 %2 %2").arg(board).arg(value)));
    };

    Bed bed;
    bed.build(fastTiming());
    QVERIFY(bed.waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bed.controller->getIsSensorConnected(), 10000);
    HospitalController* controller = bed.controller.get();

    LogCapture log;
    GuiManager gui;
    gui.addContextProperties(controller->contextProperties());
    gui.InitGui();
    QVERIFY2(gui.loadFailure().isEmpty(), qPrintable(gui.loadFailure()));
    auto* window = qobject_cast<QQuickWindow*>(gui.getEngine()->rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->property("locked").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(item(window, "mobilityMonitor"), 10000);
    QVERIFY(screenshot(window, "01-locked-after-start"));

    // The patient lies down and gets up: the bed exit after the idle time, red bars over the
    // locked screen.
    load(20000);
    QTRY_COMPARE_WITH_TIMEOUT(controller->getMobilityStateInt(), int(Monitoring::GOOD_ACTIVITY), 10000);
    QVERIFY(!window->property("hasAlarm").toBool());
    load(0);
    QTRY_VERIFY_WITH_TIMEOUT(controller->getBedExitAlarmStatus(), 15000);
    QVERIFY(window->property("hasAlarm").toBool());
    QQuickItem* bars = item(window, "alarmBars");
    QVERIFY(bars);
    QTRY_VERIFY_WITH_TIMEOUT(bars->isVisible(), 10000);
    QVERIFY(item(window, "alarmIconBedExit")->isVisible());
    QVERIFY(!item(window, "alarmIconBedEdge")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(item(window, "alarmBarTop")->opacity(), 1.0, 10000);
    QVERIFY(window->property("locked").toBool());
    QVERIFY(screenshot(window, "02-bed-exit-locked"));

    // "Clear Alarms" on the locked screen asks for the unlock code and clears nothing yet.
    QVERIFY(click(window, "clearAlarmsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(item(window, "lockAlarmPrompt")->isVisible(), 10000);
    QVERIFY(controller->getBedExitAlarmStatus());
    QVERIFY(screenshot(window, "03-clear-asks-for-the-code"));

    // The stored code on the keypad unlocks, once, and clears the alarm.
    for (const char* key : { "key2", "key5", "key8", "key0" })
        QVERIFY(click(window, key));
    QCOMPARE(item(window, "pinField")->property("text").toString().size(), kUnlockCode.size());
    QVERIFY(click(window, "keyOK"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->property("locked").toBool(), 10000);
    QCOMPARE(controller->getScreenState(), int(HospitalController::Unlocked));
    QTRY_VERIFY_WITH_TIMEOUT(!controller->getBedExitAlarmStatus(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!bars->isVisible(), 10000);
    QCOMPARE(alarmPins(*around.sysfs), QString("00"));
    QVERIFY(screenshot(window, "04-alarm-cleared"));

    QVERIFY2(qmlWarnings(log).isEmpty(), qPrintable(qmlWarnings(log).join('\n')));
}

VELKOR_TEST_WIDGETS_MAIN(TestBedsideAlarm)
#include "tst_bedsidealarm.moc"
