// The raw-data edition's window as the program loads it in a session of its own: tabs by expert
// mode, the edition's settings row, and the measurement page of a new recording (name and unit
// checks, a name of blanks refused, a long name cut where it is typed, the quaternion rule, the rate and the planned start passed to
// the units' set-up, the date picker of a planned start with its whole month, a planned end
// before the start refused), and a failure of the unit list ("No Bluetooth adapter") that stays
// until it is closed, a long stack of kept warnings that leaves the window's top half in view, with
// simulated units on pseudo-terminals reached through
// "Interfaces/ExtraSerialPorts".

#include "MirvoSession.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "VelkorHelper.h"
#include "support/FakeBluetooth.h"

#include <QtTest/QtTest>

using namespace UnitScreens;
using namespace UnitScreens::MirvoSession;
using UploadTest::ThreadedUnit;

namespace {

const QStringList kAllRates { "1000 Hz", "500 Hz", "250 Hz", "200 Hz", "100 Hz", "50 Hz", "25 Hz", "10 Hz", "5 Hz",
                              "1 Hz" };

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
    void datePickerShowsTheWholeWeek();
    void endBeforeStartIsRefused();
    void bluetoothFailureStaysUntilClosed();
    void manyKeptWarningsLeaveTheWindowInView();

private:
    void startMirvo(std::unique_ptr<EditionWindowRig>& rig, std::unique_ptr<ThreadedUnit>& unit,
                    const QVariantMap& settings = {});
    // The page of a new measurement with that name and "Timed Measurement" checked, a unit online.
    QObject* openTimed(std::unique_ptr<EditionWindowRig>& rig, std::unique_ptr<ThreadedUnit>& unit,
                       const QString& name);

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

    // A name longer than the field takes (it names the export files and cannot be changed after
    // the start): the field keeps what fits and shows its limit while it is typed.
    QQuickItem* field = rig.item("measurementLabelField", page);
    field->setProperty("text", QString());
    rig.type(QString(280, QLatin1Char('n')));
    QCOMPARE(field->property("text").toString(), QString(60, QLatin1Char('n')));
    QQuickItem* count = rig.item("characterCount", field);
    QVERIFY(count && rig.shown(count));
    QCOMPARE(count->property("text").toString(), QString("60 / 60"));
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
    // A name of blanks only is no name: nothing starts.
    typeName(*rig, "   ");
    QVERIFY(!start->isEnabled());
    QTest::keyClick(rig->window, Qt::Key_Return);
    QCOMPARE(rig->find("snackbar")->property("text").toString(), QString("Please enter a name for the measurement"));
    QVERIFY(page->property("isNew").toBool());
    QVERIFY(rig->velkor->getMeasurementController()->getMeasurementsOnHost().isEmpty());
    typeName(*rig, "Walk 1");
    QTRY_VERIFY(start->isEnabled());

    // Return with a name and a unit online presses "Start" (untimed, "1000 Hz").
    QTest::keyClick(rig->window, Qt::Key_Return);
    QTRY_VERIFY(!page->property("isNew").toBool());
    // "started" once the unit has taken the start.
    QTRY_COMPARE_WITH_TIMEOUT(rig->find("snackbar")->property("text").toString(), QString("Measurement Walk 1 started"),
                              10000);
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

QObject* TestMirvoWindow::openTimed(std::unique_ptr<EditionWindowRig>& rig, std::unique_ptr<ThreadedUnit>& unit,
                                    const QString& name)
{
    startMirvo(rig, unit);
    if (QTest::currentTestFailed() || !QTest::qWaitForWindowExposed(rig->window))
        return nullptr;
    QObject* page = openNewMeasurement(*rig);
    if (!page)
        return nullptr;
    typeName(*rig, name);
    rig->click(rig->item("timedBox", page));
    return rig->shown(rig->item("startDateField", page)) ? page : nullptr;
}

void TestMirvoWindow::timedStartInThePastStartsNow()
{
    std::unique_ptr<EditionWindowRig> rig;
    std::unique_ptr<ThreadedUnit> unit;
    QObject* page = openTimed(rig, unit, "Planned");
    QVERIFY(page);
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

void TestMirvoWindow::datePickerShowsTheWholeWeek()
{
    EditionWindowRig rig("MIRVO");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openNewMeasurement(rig);
    QVERIFY(page);
    rig.click(rig.item("timedBox", page));
    rig.click(rig.item("startDateButton", page));
    QObject* dialog = rig.find("datePickerDialog", page);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QObject* picker = rig.find("datePicker", dialog);
    QVERIFY(picker);
    QQuickItem* popup = qobject_cast<QQuickItem*>(dialog->property("contentItem").value<QObject*>())->parentItem();
    QTRY_VERIFY(rig.pagesSettled() && popup->width() > 0);
    // The dialog's own area, where its white card shows what it holds.
    const QRectF shownArea = popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height()));
    const auto inside = [&](QQuickItem* item) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return item->width() > 0 && shownArea.contains(r);
    };
    // Both arrows and the seven days of the first week row (Sunday or Monday to Saturday or Sunday).
    QVERIFY2(inside(rig.item("previousMonth", picker)), "the previous month's arrow is cut off");
    QVERIFY2(inside(rig.item("nextMonth", picker)), "the next month's arrow is cut off");
    QQuickItem* lastOfWeek = nullptr;
    for (int column = 0; column < 7; ++column) {
        QVariant day;
        QVERIFY(QMetaObject::invokeMethod(picker, "dayOfCell", Q_RETURN_ARG(QVariant, day), Q_ARG(QVariant, column)));
        const QDate date = day.toDateTime().date();
        QQuickItem* cell = rig.item(QString("day_%1_%2_%3").arg(date.year()).arg(date.month()).arg(date.day()), picker);
        QVERIFY2(cell && inside(cell), qPrintable("column " + QString::number(column) + " is cut off"));
        lastOfWeek = cell;
    }
    // Its last column can be picked: the start takes that day.
    rig.click(lastOfWeek);
    rig.click(dialog->property("positiveButton").value<QQuickItem*>());
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(page->property("startDateTime").toDateTime().date(), lastOfWeek->property("day").toDateTime().date());
}

void TestMirvoWindow::endBeforeStartIsRefused()
{
    std::unique_ptr<EditionWindowRig> rig;
    std::unique_ptr<ThreadedUnit> unit;
    QObject* page = openTimed(rig, unit, "Backwards");
    QVERIFY(page);
    const QDateTime start = QDateTime::currentDateTime().addSecs(7200);
    page->setProperty("startDateTime", start);
    page->setProperty("stopDateTime", start.addSecs(-3600));
    QQuickItem* startButton = rig->item("startButton", page);
    QTRY_VERIFY(startButton->isEnabled());
    const int asked = unit->requests().size();
    rig->click(startButton);

    // Refused with the reason: nothing created, the units told nothing.
    QCOMPARE(rig->find("snackbar")->property("text").toString(),
             QString("The end of a timed measurement must lie after its start"));
    QTest::qWait(500);
    QVERIFY(page->property("isNew").toBool());
    QVERIFY(rig->velkor->getMeasurementController()->getMeasurementsOnHost().isEmpty());
    const QList<UnitSimulator::Request> requests = unit->requests();
    for (int i = asked; i < requests.size(); ++i)
        QVERIFY2(requests.at(i).tag.startsWith("<Get"), requests.at(i).tag.constData());

    // An end after the start is taken.
    page->setProperty("stopDateTime", start.addSecs(3600));
    rig->click(startButton);
    QTRY_VERIFY(!page->property("isNew").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(unit->requestsOf("<SetRecStart>") == 1, 10000);
}

// "Connect Bt" of a unit on a host without a Bluetooth adapter: the window says so, and the
// failure stays after later news has come and gone, until the user closes it.
void TestMirvoWindow::bluetoothFailureStaysUntilClosed()
{
    VelkorTest::FakeBluetoothStack bluetooth;
    bluetooth.present = false;
    std::unique_ptr<EditionWindowRig> rig;
    std::unique_ptr<ThreadedUnit> unit;
    startMirvo(rig, unit);
    if (QTest::currentTestFailed())
        return;
    rig->openTab("Devices");
    QObject* devices = rig->loadedScreen("devicesListModifyable");
    QVERIFY(devices);
    const QString serial = QString::number(unit->serial(), 16);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig->item("deviceRow_" + serial, devices)) && rig->shown(row), 20000);
    QQuickItem* button = rig->item("connectButton", row);
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), QString("Connect Bt"));
    rig->click(button);

    QObject* snackbar = rig->find("snackbar");
    QVERIFY(snackbar);
    const QString failure = "No Bluetooth adapter: unit " + serial + " cannot be connected by Bluetooth";
    // The snackbar's messages shown now, and the one of that text.
    const auto messages = [&] {
        QStringList texts;
        for (QQuickItem* item : rig->shownItems("snackbarText", snackbar))
            texts << item->property("text").toString();
        return texts;
    };
    const auto shown = [&](const QString& text) { return messages().contains(text); };
    QTRY_VERIFY2_WITH_TIMEOUT(shown(failure), qPrintable(messages().join(" | ")), 10000);
    // News that passes (shortened here) comes and goes; the failure stays.
    snackbar->setProperty("duration", 300);
    QVERIFY(QMetaObject::invokeMethod(snackbar, "open", Q_ARG(QVariant, QVariant("Later news"))));
    QTRY_VERIFY(shown("Later news"));
    QTRY_VERIFY_WITH_TIMEOUT(!shown("Later news"), 10000);
    QVERIFY2(shown(failure), qPrintable(messages().join(" | ")));
    // Its "Close" takes it away.
    const QList<QQuickItem*> shownMessages = rig->shownItems("snackbarText", snackbar);
    QCOMPARE(shownMessages.size(), 1);
    rig->click(rig->itemWithText("Close", shownMessages.first()->parentItem()));
    QTRY_VERIFY(!shown(failure));
}

void TestMirvoWindow::manyKeptWarningsLeaveTheWindowInView()
{
    EditionWindowRig rig("MIRVO", {});
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QQuickItem* snackbar = rig.item("snackbar");
    QVERIFY(snackbar);
    constexpr int kWarnings = 15;
    const auto warning = [](int i) { return QString("Unit %1 did not answer in time").arg(i); };
    for (int i = 1; i <= kWarnings; ++i)
        emit NotificationHub::instance()->warning(warning(i));
    // (A failure of the program's own start may be kept as well.)
    QTRY_VERIFY_WITH_TIMEOUT(snackbar->property("keptCount").toInt() >= kWarnings, 10000);
    // The message of that text, null when it is not shown.
    const auto message = [&rig, snackbar](const QString& text) -> QQuickItem* {
        for (QQuickItem* item : rig.shownItems("snackbarText", snackbar)) {
            if (item->property("text").toString() == text)
                return item->parentItem();
        }
        return nullptr;
    };
    const auto inScene = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };

    // The newest shows whole at the bottom of the stack (once the stack is laid out)...
    QQuickItem* newest = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((newest = message(warning(kWarnings))) && inScene(snackbar).contains(inScene(newest))
                                     && inScene(newest).bottom() <= rig.window->height(),
                             5000);
    // ... and the stack takes half of the window at most: the window's top half stays in view.
    const QRectF stack = inScene(snackbar);
    QVERIFY2(stack.top() >= rig.window->height() / 2.0,
             qPrintable(QStringLiteral("the warnings cover the window from %1 of %2").arg(stack.top()).arg(rig.window->height())));
    // The newest's "Close" closes it.
    const int kept = snackbar->property("keptCount").toInt();
    rig.click(rig.itemWithText("Close", newest));
    QTRY_VERIFY_WITH_TIMEOUT(!message(warning(kWarnings)), 5000);
    // The oldest is still there, reached by scrolling the stack, and closes as well.
    QQuickItem* oldest = message(warning(1));
    QVERIFY(oldest);
    rig.click(rig.itemWithText("Close", oldest));
    QTRY_VERIFY_WITH_TIMEOUT(!message(warning(1)), 5000);
    QCOMPARE(snackbar->property("keptCount").toInt(), kept - 2);
}

VELKOR_TEST_WIDGETS_MAIN(TestMirvoWindow)
#include "tst_mirvowindow.moc"
