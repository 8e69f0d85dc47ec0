// The cardio edition's window as the program loads it: the measurement page alone or expert
// tabs, the synchronisation action by the cloud settings, the edition's settings block (expert
// mode, the garment's and the belt's Bluetooth addresses, the MQTT rate, each stored once it is
// whole and valid), the recording actions (without a garment measurement Start says that
// recording is not available, Stop and Export do nothing), and the measurement page's plots
// closed and shown again, and collapsed.

#include "EditionWindowRig.h"

#include "VelkorHelper.h"

#include <QtTest/QtTest>

using namespace UnitScreens;

class TestQuentorWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesByExpertMode_data();
    void pagesByExpertMode();
    void synchronizationFollowsCloudSettings_data();
    void synchronizationFollowsCloudSettings();
    void expertSwitchGivesTheExpertTabs();
    void settingsBlockChecksValues_data();
    void settingsBlockChecksValues();
    void startSaysRecordingIsNotAvailable();
    void closedPlotComesBackAndCollapsesAtTheTop();

private:
    QObject* settingsBlock(EditionWindowRig& rig);

    std::unique_ptr<QmlWarnings> m_warnings;
};

void TestQuentorWindow::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
}

void TestQuentorWindow::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestQuentorWindow::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

QObject* TestQuentorWindow::settingsBlock(EditionWindowRig& rig)
{
    QObject* block = nullptr;
    (void)QTest::qWaitFor([&] { return (block = rig.find("quentorAppSettings")) != nullptr; }, 10000);
    return block;
}

void TestQuentorWindow::pagesByExpertMode_data()
{
    QTest::addColumn<QString>("expert");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("direct");
    QTest::newRow("user") << "false" << QStringList() << true;
    QTest::newRow("expert") << "true" << QStringList { "Measurement", "CurrentState" } << false;
}

void TestQuentorWindow::pagesByExpertMode()
{
    QFETCH(QString, expert);
    QFETCH(QStringList, titles);
    QFETCH(bool, direct);
    EditionWindowRig rig("QUENTOR", { { "ExpertMode", expert } });
    QVERIFY(rig.window);
    QCOMPARE(rig.window->objectName(), QString("quentorWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QCOMPARE(rig.window->property("sectionTitles").toStringList(), titles);
    QObject* tabbed = rig.find("quentorTabbedPage");
    QVERIFY(tabbed);
    QTRY_COMPARE(rig.eval(tabbed, "tabs.length").toInt(), titles.size());
    QCOMPARE(rig.shown(rig.item("quentorDirectPage")), direct);
    // The banner and the six actions in their order.
    QVERIFY(rig.shown(rig.item("quentorBanner")));
    QCOMPARE(rig.eval(tabbed, "(function () { var names = []; for (var i = 0; i < actions.length; ++i) "
                                     "names.push(actions[i].name); return names.join(',') })()").toString(),
             QString("Synchronization,Start,Stop,Export,Session,Settings"));
    if (!direct) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.find("quentorCurrentState"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.find("quentorMeasurementDetails"), 20000);
    }
}

void TestQuentorWindow::synchronizationFollowsCloudSettings_data()
{
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::newRow("cloud off") << "false" << false;
    QTest::newRow("cloud on, offline") << "true" << true;
}

void TestQuentorWindow::synchronizationFollowsCloudSettings()
{
    QFETCH(QString, enabled);
    QFETCH(bool, visible);
    // A cloud share that is not there (a closed loopback port).
    EditionWindowRig rig("QUENTOR", { { "CloudSync/Enabled", enabled }, { "CloudSync/AddressFTP", "127.0.0.1" },
                                      { "CloudSync/AddressFTPport", 1 } });
    QVERIFY(rig.window);
    QObject* tabbed = rig.find("quentorTabbedPage");
    QCOMPARE(rig.eval(tabbed, "actions[0].visible").toBool(), visible);
    // No share is reachable in a test: the action is greyed out with the offline icon.
    QCOMPARE(rig.eval(tabbed, "actions[0].enabled").toBool(), false);
    QCOMPARE(rig.eval(tabbed, "actions[0].iconName").toString(), QString("file/cloud_off"));
}

void TestQuentorWindow::expertSwitchGivesTheExpertTabs()
{
    EditionWindowRig rig("QUENTOR", { { "ExpertMode", "false" } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* block = settingsBlock(rig);
    QVERIFY(block);
    QObject* toggle = rig.find("expertSwitch", block);
    QVERIFY(toggle);
    QCOMPARE(toggle->property("checked").toBool(), false);
    // The settings dialog opened from its action, the switch clicked as the user does.
    QQuickItem* settings = nullptr;
    QTRY_VERIFY((settings = rig.actionButton("Settings")) != nullptr);
    rig.click(settings);
    QTRY_VERIFY(rig.shown(qobject_cast<QQuickItem*>(toggle)));
    rig.click(qobject_cast<QQuickItem*>(toggle));
    QTRY_VERIFY(rig.window->property("expertMode").toBool());
    QCOMPARE(Helper::getInstance()->getSetting("ExpertMode").toString(), QString("true"));
    // Both expert tabs at once, as at an expert start: the measurement and the current state.
    QCOMPARE(rig.window->property("sectionTitles").toStringList(), QStringList({ "Measurement", "CurrentState" }));
    QTRY_COMPARE(rig.eval(rig.find("quentorTabbedPage"), "tabs.length").toInt(), 2);
    QVERIFY(!rig.shown(rig.item("quentorDirectPage")));
    QTRY_VERIFY_WITH_TIMEOUT(rig.find("quentorCurrentState"), 20000);
    rig.click(qobject_cast<QQuickItem*>(toggle));
    QTRY_VERIFY(!rig.window->property("expertMode").toBool());
    QCOMPARE(Helper::getInstance()->getSetting("ExpertMode").toString(), QString("false"));
    QCOMPARE(rig.window->property("sectionTitles").toStringList(), QStringList());
    QVERIFY(rig.shown(rig.item("quentorDirectPage")));
}

void TestQuentorWindow::settingsBlockChecksValues_data()
{
    // A value is stored once it is whole (the field left, or Return) and valid; a text typed past
    // a valid value, or one that never was valid, leaves the setting as it was.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("error");
    QTest::newRow("shirt address") << "shirtAddressField" << "Cardio/deviceAddress" << "00:1A:7d:DA:71:13"
                                   << "00:1A:7d:DA:71:13" << false;
    QTest::newRow("shirt five pairs") << "shirtAddressField" << "Cardio/deviceAddress" << "00:1A:7D:DA:71" << ""
                                      << true;
    QTest::newRow("shirt no hex") << "shirtAddressField" << "Cardio/deviceAddress" << "00:1A:7D:DA:71:1G" << ""
                                  << true;
    QTest::newRow("shirt dashes") << "shirtAddressField" << "Cardio/deviceAddress" << "00-1A-7D-DA-71-13" << ""
                                  << true;
    QTest::newRow("belt address") << "hrAddressField" << "LocalSensors/HrMac" << "C8:FD:19:0A:1B:2C"
                                  << "C8:FD:19:0A:1B:2C" << false;
    QTest::newRow("belt seven pairs") << "hrAddressField" << "LocalSensors/HrMac" << "C8:FD:19:0A:1B:2C:3D" << ""
                                      << true;
    QTest::newRow("rate") << "mqttRateField" << "Network/MQTTrate" << "250" << "250" << false;
    QTest::newRow("rate zero") << "mqttRateField" << "Network/MQTTrate" << "0" << "" << true;
    QTest::newRow("rate negative") << "mqttRateField" << "Network/MQTTrate" << "-5" << "" << true;
    QTest::newRow("rate fraction") << "mqttRateField" << "Network/MQTTrate" << "12.5" << "" << true;
    QTest::newRow("rate word") << "mqttRateField" << "Network/MQTTrate" << "fast" << "" << true;
    // Past what the whole-number setting holds: refused, and none of its beginnings (such as
    // 400000000) stored on the way; never a floating-point text such as "4e+08".
    QTest::newRow("rate too large") << "mqttRateField" << "Network/MQTTrate" << "4000000000" << "" << true;
    QTest::newRow("rate largest") << "mqttRateField" << "Network/MQTTrate" << "2147483647" << "2147483647" << false;
}

// Each field typed in the settings dialog opened from its action, the dialog closed with its
// button and opened again: it shows what is stored.
void TestQuentorWindow::settingsBlockChecksValues()
{
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QFETCH(bool, error);
    EditionWindowRig rig("QUENTOR");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* block = settingsBlock(rig);
    QVERIFY(block);
    QQuickItem* input = rig.item(field, block);
    QVERIFY(input);
    // Loaded from the settings.
    const QString before = Helper::getInstance()->getSetting(key).toString();
    QCOMPARE(input->property("text").toString(), before);
    QVERIFY(!input->property("hasError").toBool());

    QObject* dialog = rig.find("dialogSettings");
    rig.triggerAction("Settings");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QTRY_VERIFY(rig.shown(input));
    rig.click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    QTest::keyClick(rig.window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(rig.window, Qt::Key_Delete);
    rig.type(text);
    QCOMPARE(input->property("text").toString(), text);
    QCOMPARE(input->property("hasError").toBool(), error);
    // Nothing of it while it is typed.
    QCOMPARE(Helper::getInstance()->getSetting(key).toString(), before);

    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(Helper::getInstance()->getSetting(key).toString(), stored.isEmpty() ? before : stored);
    rig.triggerAction("Settings");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QTRY_COMPARE(input->property("text").toString(), stored.isEmpty() ? before : stored);
    QVERIFY(!input->property("hasError").toBool());
}

// The measurement page's plots: a closed plot is offered again and comes back where it was; a
// collapsed plot keeps its header at the top of its row.
void TestQuentorWindow::closedPlotComesBackAndCollapsesAtTheTop()
{
    EditionWindowRig rig("QUENTOR");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = rig.find("quentorDirectPage");
    QVERIFY(page);
    QQuickItem* gForce = rig.item("gForcePlot", page);
    QQuickItem* ecg = rig.item("ecgPlot", page);
    QVERIFY(gForce && ecg);
    QTRY_VERIFY(rig.shown(gForce) && rig.shown(ecg));
    const auto top = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
    const auto left = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
    const qreal ecgLeft = left(ecg);

    rig.click(rig.item("closePlotButton", gForce));
    QTRY_VERIFY(!rig.shown(gForce));
    QQuickItem* reopen = nullptr;
    QTRY_VERIFY((reopen = rig.item("reopenPlot_gForcePlot", page)) && rig.shown(reopen));
    QCOMPARE(reopen->property("text").toString(), QString("G Force"));
    rig.click(reopen);
    QTRY_VERIFY(rig.shown(gForce));
    QTRY_VERIFY(!rig.shown(reopen));
    QTRY_COMPARE(left(ecg), ecgLeft);

    rig.click(rig.item("collapsePlotButton", ecg));
    QTRY_VERIFY(ecg->property("collapsed").toBool());
    QTRY_COMPARE(top(ecg), top(gForce));
}

void TestQuentorWindow::startSaysRecordingIsNotAvailable()
{
    EditionWindowRig rig("QUENTOR");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = rig.find("quentorDirectPage");
    QVERIFY(page);
    QCOMPARE(page->property("mobileDeviceSerial").toString(), VelkorHelper::getMobileDeviceSerialString());
    QObject* snackbar = rig.find("snackbar");
    QVERIFY(snackbar);
    // No garment measurement in this program: "Stop" and "Export" have nothing to act on and say
    // nothing.
    for (const QString& name : { QString("Stop"), QString("Export") }) {
        QQuickItem* action = nullptr;
        QTRY_VERIFY((action = rig.actionButton(name)) != nullptr);
        rig.click(action);
    }
    QTest::qWait(300);
    QVERIFY(!snackbar->property("opened").toBool());
    // "Start" says that recording is not available, at each press, and starts nothing.
    for (int press = 0; press < 2; ++press) {
        rig.click(rig.actionButton("Start"));
        QTRY_VERIFY(snackbar->property("opened").toBool());
        QCOMPARE(rig.item("snackbarText")->property("text").toString(), QString("recording is not available in this build"));
        QTRY_VERIFY(rig.shown(rig.item("snackbarText")));
        QMetaObject::invokeMethod(snackbar, "close");
        QTRY_VERIFY(!snackbar->property("opened").toBool());
    }
    QCOMPARE(page->property("running").toBool(), false);
    QVERIFY(!page->property("measurementObj").value<QObject*>());
}

VELKOR_TEST_WIDGETS_MAIN(TestQuentorWindow)
#include "tst_quentorwindow.moc"
