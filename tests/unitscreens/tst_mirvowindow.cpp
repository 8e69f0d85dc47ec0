// The raw-data edition's window as the program loads it in a session of its own: tabs by expert
// mode, the edition's settings row, and the measurement page of a new recording (name and unit
// checks, the quaternion rule, the rate and the planned start passed to the units' set-up),
// with simulated units on pseudo-terminals reached through "Interfaces/ExtraSerialPorts".

#include "EditionWindowRig.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"
#include "VelkorHelper.h"
#include "upload/UploadRig.h"

#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

namespace {

const QStringList kAllRates { "1000 Hz", "500 Hz", "250 Hz", "200 Hz", "100 Hz", "50 Hz", "25 Hz", "10 Hz", "5 Hz",
                              "1 Hz" };

// A unit of the raw-data edition's type (firmware character 12 is its model letter).
void makeMirvoUnit(ThreadedUnit& unit)
{
    unit.call([&] { unit.unit->sim.state().firmware = QByteArrayLiteral("170704000001B4MT"); });
}

} // namespace

class TestMirvoWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabsFollowExpertMode_data();
    void tabsFollowExpertMode();
    void settingsRowWritesAutoConnect();
    void newMeasurementNeedsNameAndUnit();
    void quaternionsForceSensitivityAnd200Hz_data();
    void quaternionsForceSensitivityAnd200Hz();
    void startProgramsTheOnlineUnit();
    void timedStartInThePastStartsNow();

private:
    // The rig with the window shown and the page of a new measurement opened from the list.
    QObject* openNewMeasurement(EditionWindowRig& rig);
    void typeName(EditionWindowRig& rig, const QString& name);
    void startMirvo(std::unique_ptr<EditionWindowRig>& rig, std::unique_ptr<ThreadedUnit>& unit,
                    const QVariantMap& settings = {});

    std::unique_ptr<QmlWarnings> m_warnings;
    QString m_ports;
};

void TestMirvoWindow::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestMirvoWindow::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestMirvoWindow::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

QObject* TestMirvoWindow::openNewMeasurement(EditionWindowRig& rig)
{
    if (!rig.loadedScreen("measurementsScreen"))
        return nullptr;
    QQuickItem* add = nullptr;
    if (!QTest::qWaitFor([&] { return (add = rig.item("addMeasurementButton")) && rig.shown(add); }, 20000))
        return nullptr;
    rig.click(add);
    QObject* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = rig.find("mirvoMeasurementDetails")) != nullptr && rig.pagesSettled(); },
                          10000);
    return page;
}

void TestMirvoWindow::typeName(EditionWindowRig& rig, const QString& name)
{
    QQuickItem* field = rig.item("measurementLabelField");
    QVERIFY(field);
    field->forceActiveFocus();
    field->setProperty("text", QString());
    rig.type(name);
    QCOMPARE(field->property("text").toString(), name);
}

void TestMirvoWindow::startMirvo(std::unique_ptr<EditionWindowRig>& rig, std::unique_ptr<ThreadedUnit>& unit,
                                 const QVariantMap& settings)
{
    unit = std::make_unique<ThreadedUnit>(m_ports + "/unit1", 0x00a1000000000011ull);
    QVERIFY(unit->plugged);
    makeMirvoUnit(*unit);
    QVariantMap all = settings;
    all.insert("Interfaces/ExtraSerialPorts", QStringList { unit->port() });
    rig = std::make_unique<EditionWindowRig>("MIRVO", all);
    QVERIFY(rig->window);
    QTRY_COMPARE_WITH_TIMEOUT(rig->velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);
}

void TestMirvoWindow::tabsFollowExpertMode_data()
{
    QTest::addColumn<QString>("expert");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("user") << "false" << QStringList { "Measurements", "Devices" };
    QTest::newRow("expert") << "true" << QStringList { "Measurements", "Devices", "Tests" };
}

void TestMirvoWindow::tabsFollowExpertMode()
{
    QFETCH(QString, expert);
    QFETCH(QStringList, titles);
    EditionWindowRig rig("MIRVO", { { "ExpertMode", expert } });
    QVERIFY(rig.window);
    QCOMPARE(rig.window->objectName(), QString("mirvoWindow"));
    QCOMPARE(rig.window->property("sectionTitles").toStringList(), titles);
    QCOMPARE(rig.window->title(), VelkorHelper::nameHostSoftware());
    // The tabs load their screens: the measurement list (empty: only its explanation row), the
    // unit list (no unit online) and, in expert mode, the bench tests.
    QTRY_VERIFY_WITH_TIMEOUT(rig.item("noMeasurementsRow") && rig.shown(rig.item("noMeasurementsRow")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.item("devicesListModifyable"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.find("peltoTests") != nullptr, titles.size() == 3, 20000);
    // The profile action is called "Session" in this edition.
    QCOMPARE(rig.eval(rig.find("mainTabbedPage"), "actions[1].name").toString(), QString("Session"));
}

void TestMirvoWindow::settingsRowWritesAutoConnect()
{
    EditionWindowRig rig("MIRVO", { { "Interfaces/AutoConnectBluetooth", "true" } });
    QVERIFY(rig.window);
    // The settings dialog holds the edition's row, loaded from the setting.
    QObject* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.find("mirvoAppSettings")) != nullptr, 10000);
    QObject* toggle = rig.find("autoConnectSwitch", row);
    QVERIFY(toggle);
    QCOMPARE(toggle->property("checked").toBool(), true);
    toggle->setProperty("checked", false);
    QCOMPARE(Helper::getInstance()->getSetting("Interfaces/AutoConnectBluetooth").toString(), QString("false"));
    toggle->setProperty("checked", true);
    QCOMPARE(Helper::getInstance()->getSetting("Interfaces/AutoConnectBluetooth").toString(), QString("true"));
}

void TestMirvoWindow::newMeasurementNeedsNameAndUnit()
{
    EditionWindowRig rig("MIRVO");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openNewMeasurement(rig);
    QVERIFY(page);
    QObject* snackbar = rig.find("snackbar");
    QQuickItem* start = rig.item("startButton", page);
    QQuickItem* hint = rig.item("noDeviceHint", page);
    QVERIFY(snackbar && start && hint);

    // The form of a new measurement: choices shown, no facts, no steps, no video mapping yet.
    QVERIFY(rig.shown(rig.item("recordingChoices", page)));
    QVERIFY(!rig.shown(rig.item("stepRow", page)));
    QCOMPARE(rig.eval(page, "actions[4].name + ' ' + actions[4].visible").toString(), QString("AssignVideo false"));

    // Return without a name: the snackbar asks for one.
    rig.item("measurementLabelField", page)->forceActiveFocus();
    QTest::keyClick(rig.window, Qt::Key_Return);
    QCOMPARE(snackbar->property("text").toString(), QString("Please enter a name for the measurement"));
    QVERIFY(!start->isEnabled());

    // A name but no unit online: "Start" stays disabled with its hint, and Return only says so.
    typeName(rig, "Walk");
    QVERIFY(!start->isEnabled());
    QVERIFY(rig.shown(hint));
    QCOMPARE(hint->property("text").toString(), QString("Please connect at least one device"));
    QTest::keyClick(rig.window, Qt::Key_Return);
    QCOMPARE(snackbar->property("text").toString(), QString("Please connect at least one device"));
    QTest::qWait(200);
    QVERIFY(rig.velkor->getMeasurementController()->getMeasurementsOnHost().isEmpty());
    QVERIFY(page->property("isNew").toBool());
}

void TestMirvoWindow::quaternionsForceSensitivityAnd200Hz_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("6 axis") << "quaternions6Box";
    QTest::newRow("9 axis") << "quaternions9Box";
}

void TestMirvoWindow::quaternionsForceSensitivityAnd200Hz()
{
    QFETCH(QString, box);
    EditionWindowRig rig("MIRVO");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openNewMeasurement(rig);
    QVERIFY(page);
    QQuickItem* range = rig.item("highRangeButton", page);
    QQuickItem* sensitivity = rig.item("highSensitivityButton", page);
    QObject* rates = rig.find("frequencyMenu", page);
    QQuickItem* quaternions = rig.item(box, page);
    QVERIFY(range && sensitivity && rates && quaternions);
    QCOMPARE(rates->property("model").toStringList(), kAllRates);
    QCOMPARE(rates->property("selectedText").toString(), QString("1000 Hz"));

    // High range chosen first; the quaternions take it back and leave 200 Hz alone.
    rig.click(range);
    QVERIFY(range->property("checked").toBool());
    QVERIFY(!sensitivity->property("checked").toBool());
    QQuickItem* check = quaternions->childItems().last();
    rig.click(check);
    QVERIFY(quaternions->property("checked").toBool());
    QVERIFY(!range->isEnabled());
    QVERIFY(sensitivity->property("checked").toBool());
    QCOMPARE(rates->property("model").toStringList(), QStringList { "200 Hz" });
    QCOMPARE(rates->property("selectedText").toString(), QString("200 Hz"));

    // Unchecked again: high range may be chosen and the ten rates are back.
    rig.click(check);
    QVERIFY(!quaternions->property("checked").toBool());
    QVERIFY(range->isEnabled());
    QCOMPARE(rates->property("model").toStringList(), kAllRates);
    QCOMPARE(rates->property("selectedText").toString(), QString("1000 Hz"));
}

void TestMirvoWindow::startProgramsTheOnlineUnit()
{
    std::unique_ptr<EditionWindowRig> rig;
    std::unique_ptr<ThreadedUnit> unit;
    startMirvo(rig, unit, { { "ExpertMode", "true" } });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QTest::qWaitForWindowExposed(rig->window));
    QObject* page = openNewMeasurement(*rig);
    QVERIFY(page);
    QQuickItem* start = rig->item("startButton", page);
    QVERIFY(start);
    QVERIFY(!rig->shown(rig->item("noDeviceHint", page)));
    typeName(*rig, "Walk 1");
    QTRY_VERIFY(start->isEnabled());

    // Return with a name and a unit online presses "Start" (untimed, "1000 Hz").
    QTest::keyClick(rig->window, Qt::Key_Return);
    QTRY_VERIFY(!page->property("isNew").toBool());
    QCOMPARE(rig->find("snackbar")->property("text").toString(), QString("Measurement Walk 1 started"));
    const QList<Measurement*> listed = rig->velkor->getMeasurementController()->getMeasurementsOnHost();
    QCOMPARE(listed.size(), 1);
    Measurement* measurement = listed.first();
    QCOMPARE(measurement->getLabel(), QString("Walk 1"));
    QCOMPARE(measurement->getMeasurementType(), 0);
    QCOMPARE(int(measurement->getSamplingRate()), 1000);
    QCOMPARE(measurement->getDeviceSerialsInMeasurement(), QList<quint64> { unit->serial() });
    QCOMPARE(measurement->getStartTime(), measurement->getStopTime());
    QVERIFY(qAbs(measurement->getStartTime().secsTo(QDateTime::currentDateTime())) <= 5);
    QTRY_VERIFY_WITH_TIMEOUT(unit->requestsOf("<SetBaseFreq>") >= 1, 10000);

    // The page now shows the measurement: its kit's unit, the set-up, "From" the start only,
    // the steps, and the video mapping.
    QCOMPARE(rig->item("devicesCountText", page)->property("text").toString(), QString("1"));
    QCOMPARE(rig->item("samplingRateText", page)->property("text").toString(), QString("1000Hz"));
    QCOMPARE(rig->item("samplingModeText", page)->property("text").toString(),
             QString("High Sensitivity (2G, 1000dps)"));
    QQuickItem* duration = rig->item("durationText", page);
    QVERIFY(duration->property("text").toString().startsWith("From "));
    QVERIFY(!duration->property("text").toString().contains(" to "));
    QVERIFY(rig->shown(rig->item("stepRow", page)));
    QVERIFY(!rig->shown(rig->item("recordingChoices", page)));
    QCOMPARE(rig->eval(page, "actions[4].visible").toBool(), true);
    QCOMPARE(rig->eval(page, "actions[0].enabled && actions[1].enabled && actions[2].enabled && actions[3].enabled")
                 .toBool(),
             true);

    // The unit records: the first step completes, the stop step opens and ends the recording.
    QTRY_COMPARE_WITH_TIMEOUT(page->property("runningStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 30000);
    QQuickItem* stop = rig->item("stoppedStep", page);
    QTRY_VERIFY(stop->property("active").toBool());
    QTest::qWait(1100);
    rig->click(stop);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("stoppedStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 30000);
    QVERIFY(measurement->getStopTime() > measurement->getStartTime());
    QVERIFY(duration->property("text").toString().contains(" to "));
    QVERIFY(!stop->property("active").toBool());
    QVERIFY(rig->item("uploadedStep", page)->property("active").toBool());
}

void TestMirvoWindow::timedStartInThePastStartsNow()
{
    std::unique_ptr<EditionWindowRig> rig;
    std::unique_ptr<ThreadedUnit> unit;
    startMirvo(rig, unit);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QTest::qWaitForWindowExposed(rig->window));
    QObject* page = openNewMeasurement(*rig);
    QVERIFY(page);
    typeName(*rig, "Planned");
    rig->click(rig->item("timedBox", page));
    QVERIFY(rig->shown(rig->item("startDateField", page)));
    // The default window: today 06:00 to seven days later 23:00; the start moved into the past.
    const QDateTime stop = page->property("stopDateTime").toDateTime();
    QCOMPARE(stop.time(), QTime(23, 0));
    QCOMPARE(page->property("startDateTime").toDateTime().daysTo(stop), 7);
    page->setProperty("startDateTime", QDateTime::currentDateTime().addSecs(-7200));

    QQuickItem* start = rig->item("startButton", page);
    QTRY_VERIFY(start->isEnabled());
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    rig->click(start);
    QTRY_VERIFY(!page->property("isNew").toBool());
    Measurement* measurement = rig->velkor->getMeasurementController()->getMeasurementsOnHost().value(0);
    QVERIFY(measurement);
    QVERIFY2(measurement->getStartTime() >= before, qPrintable(measurement->getStartTime().toString()));
    QVERIFY(measurement->getStartTime() <= QDateTime::currentDateTime());
    QCOMPARE(measurement->getStopTime(), stop);
    QVERIFY(rig->item("durationText", page)->property("text").toString().contains(" to "));
}

VELKOR_TEST_WIDGETS_MAIN(TestMirvoWindow)
#include "tst_mirvowindow.moc"
