// The activity edition's window as the program loads it over stored records: the automatic mode
// switch of the settings, the measurement page's active tasks and its kits' personal values (a
// resting heart rate not below the maximum refused, a cleared value given back by "Cancel"), the
// belt tab's report times, the visualisation window of a kit processed from the page, with its
// hourly chart and its figures after the kit is processed again, the walk's hours and energy on
// the dashboard's first opening, Ctrl+N of the shown tab, the name of a new measurement as
// typed, the resting heart rate checked against the maximum of a typed age, a ticked kit counted,
// the initialisation's memory line and the detailed data's axis labels.

#include "EditionWindowRig.h"
#include "KevroSession.h"
#include "StoredRecords.h"
#include "TaskDialog.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/HrBeltModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/NotificationHub.h"
#include "VelkorHelper.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QtTest/QtTest>

#include <vector>

using namespace UnitScreens;

namespace {

constexpr quint64 kKitId = 0x6b17;
constexpr quint64 kHip = 0xa1b2c3d4;
constexpr quint64 kBackpack = 0xa1b2c3d5;
// A march of the kit's person that ended an hour ago, uploaded and waiting to be processed.
constexpr quint64 kMarchId = 0x6e04;
const QString kMarchLabel = QStringLiteral("Short march");
constexpr int kMarchMinutes = 40;

// The stored records, and the march with a copy of the kit, uploaded; the kit's wearer with the
// resting heart rate of the user given.
void storeRecords(const QString& restingUser = QString())
{
    StoredRecords::write("KEVRO");
    KevroKit kit(kKitId);
    kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Delta"));
    kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(kHip, 16));
    kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QString::number(kBackpack, 16));
    const QDateTime stop = QDateTime::currentDateTime().addSecs(-3600);
    Measurement march(nullptr, kMarchId);
    march.setMeasurementType(VelkorHelper::KEVRO);
    march.setSamplingRate(64);
    march.setLabel(kMarchLabel);
    march.setStartTime(stop.addSecs(-kMarchMinutes * 60));
    march.setStopTime(stop);
    Kit* copy = march.copyKitToMeasurement(&kit);
    QVERIFY(copy);
    copy->setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_UPLOADED));
    if (!restingUser.isEmpty())
        copy->setKitAttribute(KevroKit::ATTR_RESTING_HR_USER, restingUser);
    QVERIFY(copy->saveToDiskImmediate());
    march.addUploadedDevice(kHip);
    march.addUploadedDevice(kBackpack);
    march.updateMeasurementStatus();
    QVERIFY(march.saveToDiskImmediate());
}

// What the units stored of the march: their own counts (and the hip unit its steps) every two
// seconds, walking.
void storeMarchTracks(Measurement* march)
{
    march->loadMeasurementDataFromDisk();
    march->addDeviceToMeasurement(kHip);
    march->addDeviceToMeasurement(kBackpack);
    std::vector<quint32> numbers;
    std::vector<double> counts;
    std::vector<double> steps;
    for (quint32 n = 0; n < quint32(kMarchMinutes) * 60 * 64; n += 128) {
        numbers.push_back(n);
        counts.push_back(350.0 + (n / 128) % 40);
        steps.push_back(4.0);
    }
    const struct
    {
        quint64 serial;
        Track::TrackIDs id;
        const std::vector<double>* values;
    } tracks[] = { { kHip, Track::DSP_KEVRO_COUNTS_X_TARGET, &counts },
                   { kHip, Track::DSP_KEVRO_STEPS_TARGET, &steps },
                   { kBackpack, Track::DSP_KEVRO_COUNTS_X_TARGET, &counts } };
    for (const auto& track : tracks) {
        Track* stored = march->AddTrackFromID(track.serial, track.id, 0);
        QVERIFY(stored);
        stored->addScalarSamples(numbers.data(), track.values->data(), numbers.size());
        stored->saveAndReleaseData();
    }
    march->saveToDisk();
}

int kitState(Measurement* measurement)
{
    Kit* kit = measurement ? measurement->getKit(kKitId) : nullptr;
    return kit ? kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() : -1;
}

} // namespace

class TestKevroWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void automaticModeSwitchTakesEffectAtTheNextStart();
    void activeTasksCloseWhenTheirRowsEnd();
    void personalValueOutOfRangeIsRefused();
    void beltReportTimesCountUp();
    void visualisationShowsEveryHourAndFollowsReprocessing();
    void unreachableUpdateServerIsSaid();
    void settingsOfferOnlyEnglish();
    void exportWithoutFilesKeepsItsDialog();
    void dashboardShowsTheWalkAtItsFirstOpening();
    void clearedValueComesBackOnCancel();
    void newShortcutOfTheShownTab();
    void measurementNameKeepsWhatIsTyped();
    void restingRateIsCheckedAgainstTheTypedAge();
    void tickedKitIsCountedAndMemorySaid();
    void detailedDataAxisLabelsDiffer();

private:
    // The window shown, the march's tracks stored and its page opened from the list.
    QObject* openMarch(EditionWindowRig& rig, Measurement** march);
    // The kit processed from the page's step, until the kit is processed and no dialog is open.
    bool processFromPage(EditionWindowRig& rig, QObject* page, Measurement* march);
    // The kit processed from the page's step, then its visualisation window opened by the kit's
    // view icon; the window's dashboard, once its wearer's values are in.
    QObject* processAndOpenDashboard(EditionWindowRig& rig, QObject* page, Measurement* march,
                                     QQuickWindow** visualisation);
    // The page of a listed measurement, opened by a click on its row, once its data are loaded.
    QObject* openMeasurement(EditionWindowRig& rig, const QString& label);
    // The personal values dialog of the kit, opened from the page's kit row.
    QObject* openPersonalValues(EditionWindowRig& rig, QObject* page);
    // The window shown and the march's personal values dialog opened from its page.
    QObject* openMarchValues(EditionWindowRig& rig);
    void typeInto(EditionWindowRig& rig, QQuickItem* field, const QString& text);
    // The march with its units' tracks, its page opened and its kit processed from there.
    QObject* openProcessedMarch(EditionWindowRig& rig, Measurement*& march);

    std::unique_ptr<QmlWarnings> m_warnings;
};

void TestKevroWindow::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
}

void TestKevroWindow::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestKevroWindow::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

QObject* TestKevroWindow::openMeasurement(EditionWindowRig& rig, const QString& label)
{
    return openKevroMeasurement(rig, label);
}

QObject* TestKevroWindow::openPersonalValues(EditionWindowRig& rig, QObject* page)
{
    QQuickItem* row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = rig.item("kitRow_" + QString::number(kKitId, 16), page)) != nullptr; },
                         10000))
        return nullptr;
    rig.click(rig.item("personalValuesIcon", row));
    QObject* form = rig.find("soldierDetailsForm");
    if (!form || !QTest::qWaitFor([&] { return form->property("opened").toBool(); }, 10000))
        return nullptr;
    return form;
}

QObject* TestKevroWindow::openMarchValues(EditionWindowRig& rig)
{
    if (!rig.window || !QTest::qWaitForWindowExposed(rig.window))
        return nullptr;
    QObject* page = openMeasurement(rig, kMarchLabel);
    return page ? openPersonalValues(rig, page) : nullptr;
}

void TestKevroWindow::typeInto(EditionWindowRig& rig, QQuickItem* field, const QString& text)
{
    QVERIFY(field);
    rig.click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    rig.type(text);
    QCOMPARE(field->property("text").toString(), text);
}

QObject* TestKevroWindow::openProcessedMarch(EditionWindowRig& rig, Measurement*& march)
{
    QObject* page = openMarch(rig, &march);
    return page && processFromPage(rig, page, march) ? page : nullptr;
}

// The switch is written at once but, as it says, applied at the next start: the page keeps the
// manual steps of the program that runs without automatic collection.
void TestKevroWindow::automaticModeSwitchTakesEffectAtTheNextStart()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.find("kevroAppSettings")) != nullptr, 10000);
    auto* toggle = qobject_cast<QQuickItem*>(rig.find("automaticModeSwitch", row));
    QVERIFY(toggle);
    rig.eval(rig.window, "dialogSettings.show()");
    QTRY_VERIFY(rig.shown(toggle));
    QVERIFY(!toggle->property("checked").toBool());
    rig.click(toggle);
    QTRY_COMPARE(Helper::getInstance()->getSetting("KEVRO/AutomaticMode").toString(), QString("true"));
    rig.eval(rig.window, "dialogSettings.close()");
    QTRY_VERIFY(!rig.modalDialogOpen());

    QObject* page = openMeasurement(rig, kMarchLabel);
    QVERIFY(page);
    QVERIFY(!page->property("useAutomaticMode").toBool());
    QVERIFY(rig.shown(rig.item("uploadedStep", page)));
    QVERIFY(rig.shown(rig.item("processedStep", page)));
    QTest::qWait(500);
    QVERIFY(!rig.find("tasksSheet")->property("visible").toBool());
}

// In automatic mode the bottom sheet opens with the collection's progress and closes once its
// row's time is up.
void TestKevroWindow::activeTasksCloseWhenTheirRowsEnd()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "true" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openMeasurement(rig, QString::fromLatin1(StoredRecords::kKevroPlans[2].label));
    QVERIFY(page);
    QVERIFY(page->property("useAutomaticMode").toBool());
    QObject* sheet = rig.find("tasksSheet");
    QQuickItem* collecting = rig.item("collectingRow");
    QVERIFY(sheet && collecting);

    NotificationHub::instance()->sendProgressUpload(QStringLiteral("Collecting"), 0.5, 2048.0);
    QTRY_VERIFY(sheet->property("opened").toBool());
    QVERIFY(rig.shown(collecting));
    NotificationHub::instance()->sendProgressUpload(QStringLiteral("Collecting"), 1.0, 2048.0);
    QTRY_VERIFY_WITH_TIMEOUT(!sheet->property("visible").toBool(), 10000);
    QVERIFY(!collecting->isVisible());
}

// A weight below its range is refused where it is typed, with the range, and "Ok" waits; so is a
// resting heart rate at or above the maximum, with the reason. Values within their ranges are
// stored.
void TestKevroWindow::personalValueOutOfRangeIsRefused()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    QObject* form = openMarchValues(rig);
    QVERIFY(form);
    QObject* weightRow = rig.find("weightRow", form);
    QVERIFY(weightRow);
    auto* field = rig.item("valueField", weightRow);
    QQuickItem* ok = rig.item("positiveButton", form);
    QVERIFY(field && ok);

    typeInto(rig, field, "9");
    QCOMPARE(field->property("helperText").toString(), QString("Range: 10 to 200"));
    QVERIFY(field->property("hasError").toBool());
    QVERIFY(!ok->isEnabled());
    rig.click(ok);
    QTest::qWait(300);
    QVERIFY(form->property("opened").toBool());

    rig.type("0");
    QCOMPARE(field->property("helperText").toString(), QString("user value"));
    QVERIFY(ok->isEnabled());

    QQuickItem* resting = rig.item("valueField", rig.find("restingRow", form));
    typeInto(rig, rig.item("valueField", rig.find("maximumRow", form)), "100");
    typeInto(rig, resting, "200");
    QVERIFY(!ok->isEnabled());
    QQuickItem* conflict = rig.item("heartRateConflict", form);
    QVERIFY(conflict && rig.shown(conflict));
    QCOMPARE(conflict->property("text").toString(),
             QString("The resting heart rate must lie below the maximum heart rate (100 bpm)."));
    rig.click(ok);
    QTest::qWait(300);
    QVERIFY(form->property("opened").toBool());
    resting->setProperty("text", QString());
    typeInto(rig, resting, "60");
    QVERIFY(!rig.shown(conflict));
    QVERIFY(ok->isEnabled());

    rig.click(ok);
    QTRY_VERIFY(!form->property("visible").toBool());
    Measurement* march = rig.velkor->getMeasurementController()->getMeasurementOnHostById(kMarchId);
    QVERIFY(march && march->getKit(kKitId));
    Kit* kit = march->getKit(kKitId);
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_WEIGHT).toString(), QString("90"));
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_RESTING_HR_USER).toString(), QString("60"));
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_MAX_HEART_RATE_USER).toString(), QString("100"));
}

// A belt that reported a moment ago: its row counts the seconds since, as they pass.
void TestKevroWindow::beltReportTimesCountUp()
{
    EditionWindowRig rig("KEVRO", {}, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QQuickItem* beltsTabButton = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((beltsTabButton = rig.item("tabButton2")) && rig.shown(beltsTabButton), 20000);
    rig.click(beltsTabButton);
    QObject* tab = rig.loadedScreen("kevroBeltsTab");
    QVERIFY(tab);
    // A unit's scan finds the belt.
    rig.velkor->getHrBeltModel()->HeartBeltFound("C0FFEE123456", "t3", "-58", "Belt-7");
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("beltRow_C0FFEE123456", tab)) != nullptr, 10000);
    QQuickItem* status = rig.item("beltStatus", row);
    QVERIFY(status);
    const QRegularExpression seconds(QStringLiteral("^Last update: (\\d+) seconds ago\\. Signal: -58$"));
    const auto shownSeconds = [&] {
        const QRegularExpressionMatch match = seconds.match(status->property("text").toString());
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    QVERIFY2(shownSeconds() >= 0 && shownSeconds() <= 1, qPrintable(status->property("text").toString()));
    QTRY_VERIFY2_WITH_TIMEOUT(shownSeconds() >= 3, qPrintable(status->property("text").toString()), 10000);
}

// The kit processed from the page: its dashboard's hourly chart runs to the end of the day; a
// new weight, processed again, shows in the window left open.
void TestKevroWindow::visualisationShowsEveryHourAndFollowsReprocessing()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    Measurement* march = nullptr;
    QObject* page = openMarch(rig, &march);
    QVERIFY(page);
    QQuickItem* processStep = rig.item("processedStep", page);
    QQuickWindow* visualisation = nullptr;
    QObject* dashboard = processAndOpenDashboard(rig, page, march, &visualisation);
    QVERIFY(dashboard);
    QObject* weight = rig.find("soldierWeight", dashboard);
    QVERIFY(weight);
    // Every hour of the day has its point on the chart, 23:00 included.
    QObject* hourly = rig.find("hourlyChart", dashboard);
    QVERIFY(hourly);
    QCOMPARE(rig.eval(hourly, "distanceHourLine.count").toInt(), 24);
    QCOMPARE(rig.eval(hourly, "distanceHourLine.at(23).x").toDouble(), 23.0);
    QVERIFY(rig.eval(hourly, "hourAxis.min").toDouble() <= 0.0);
    QVERIFY2(rig.eval(hourly, "hourAxis.max").toDouble() >= 23.0, qPrintable(rig.eval(hourly, "hourAxis.max").toString()));
    QTRY_COMPARE(weight->property("text").toString(), QString("75 kg"));

    // The weight of the person corrected, the kit processed again: the open window follows.
    rig.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(rig.window));
    QObject* form = openPersonalValues(rig, page);
    QVERIFY(form);
    typeInto(rig, rig.item("valueField", rig.find("weightRow", form)), "82");
    rig.click(rig.item("positiveButton", form));
    QTRY_COMPARE(kitState(march), int(KevroKit::STATE_UPLOADED));
    QTRY_VERIFY(rig.shown(processStep) && processStep->property("active").toBool());
    rig.click(processStep);
    QTRY_COMPARE_WITH_TIMEOUT(kitState(march), int(KevroKit::STATE_PROCESSED), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(weight->property("text").toString(), QString("82 kg"), 10000);
    visualisation->close();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.modalDialogOpen(), 20000);
}

// "Updates" with the update server out of reach (the session points at a closed loopback
// port): the firmware part says that the server could not be reached, not that there is no
// update.
void TestKevroWindow::unreachableUpdateServerIsSaid()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    rig.triggerAction("Updates");
    QObject* dialog = rig.find("softwareUpdater");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QQuickItem* status = rig.item("fwStatus", dialog);
    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QString("The update server could not be reached"),
                              30000);
    QVERIFY(rig.shown(status));
    QVERIFY(!rig.item("fwUpdateButton", dialog)->isEnabled());
    // The polls that follow keep saying it.
    QTest::qWait(1500);
    QCOMPARE(status->property("text").toString(), QString("The update server could not be reached"));
    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// The program has no translations: the settings' language menu offers English alone, also when
// a German choice was stored before, and choosing it stores English.
void TestKevroWindow::settingsOfferOnlyEnglish()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" }, { "Gui/GuiLanguage", "ge" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    rig.triggerAction("Settings");
    QObject* settings = rig.find("dialogSettings");
    QTRY_VERIFY(settings->property("opened").toBool());
    QQuickItem* menu = rig.item("languageMenu", settings);
    QVERIFY(menu && rig.shown(menu));
    QCOMPARE(menu->property("displayText").toString(), QString("English"));
    rig.click(menu);
    auto* list = menu->property("popup").value<QObject*>();
    QTRY_VERIFY(list && list->property("opened").toBool());
    QQuickItem* english = nullptr;
    QTRY_VERIFY((english = rig.itemWithText("English", list)) != nullptr);
    QVERIFY(!rig.itemWithText("Deutsch", list));
    QCOMPARE(menu->property("count").toInt(), 1);
    rig.click(english);
    QTRY_VERIFY(!list->property("visible").toBool());
    QCOMPARE(Helper::getInstance()->getSetting("Gui/GuiLanguage").toString(), QString("en"));
}

// The activity export with no file ticked is not started: the dialog stays open saying why.
void TestKevroWindow::exportWithoutFilesKeepsItsDialog()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" }, { "ExpertMode", "true" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openMeasurement(rig, kMarchLabel);
    QVERIFY(page);
    QQuickItem* exportButton = nullptr;
    for (int i = 0; i < 8 && !exportButton; ++i) {
        QQuickItem* button = rig.item("actionBarButton" + QString::number(i), page);
        QObject* action = button ? button->property("action").value<QObject*>() : nullptr;
        if (action && action->property("name").toString() == "Export" && rig.shown(button))
            exportButton = button;
    }
    if (!exportButton) {
        rig.click(rig.item("actionBarOverflow", page));
        QTRY_VERIFY((exportButton = rig.itemWithText("Export")) != nullptr);
    }
    rig.click(exportButton);
    QObject* dialog = rig.find("kevroExportDialog", page);
    QTRY_VERIFY(dialog->property("opened").toBool());
    for (const char* name : { "export64HzCheck", "export2sCheck", "export60sCheck", "exportDailyCheck" }) {
        QQuickItem* box = rig.item(name, dialog);
        if (box->property("checked").toBool())
            rig.click(box);
        QVERIFY(!box->property("checked").toBool());
    }
    verifyExportRefused(rig, dialog, "Please select at least one file to export!");
    if (QTest::currentTestFailed())
        return;
    rig.click(rig.item("export2sCheck", dialog));
    QTRY_VERIFY(!rig.shown(rig.item("exportRefusal", dialog)));
    QVERIFY(dialog->property("positiveButton").value<QQuickItem*>()->isEnabled());
    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

QObject* TestKevroWindow::openMarch(EditionWindowRig& rig, Measurement** march)
{
    if (!rig.window || !QTest::qWaitForWindowExposed(rig.window))
        return nullptr;
    *march = rig.velkor->getMeasurementController()->getMeasurementOnHostById(kMarchId);
    if (!*march)
        return nullptr;
    storeMarchTracks(*march);
    if (QTest::currentTestFailed())
        return nullptr;
    return openMeasurement(rig, kMarchLabel);
}

bool TestKevroWindow::processFromPage(EditionWindowRig& rig, QObject* page, Measurement* march)
{
    QQuickItem* processStep = rig.item("processedStep", page);
    if (!processStep || !rig.shown(processStep))
        return false;
    rig.click(processStep);
    return QTest::qWaitFor([&] { return kitState(march) == int(KevroKit::STATE_PROCESSED); }, 60000)
        && QTest::qWaitFor([&] { return !rig.modalDialogOpen(); }, 20000);
}

QObject* TestKevroWindow::processAndOpenDashboard(EditionWindowRig& rig, QObject* page, Measurement* march,
                                                 QQuickWindow** visualisation)
{
    if (!processFromPage(rig, page, march))
        return nullptr;
    QQuickItem* view = nullptr;
    if (!QTest::qWaitFor([&] { return (view = rig.item("viewKitIcon", page)) && view->isEnabled() && rig.shown(view); },
                         10000))
        return nullptr;
    rig.click(view);
    *visualisation = nullptr;
    const bool opened = QTest::qWaitFor(
        [&] {
            for (QWindow* w : QGuiApplication::topLevelWindows()) {
                if (w->objectName() == QLatin1String("kevroPlotterWindow") && w->isVisible())
                    *visualisation = qobject_cast<QQuickWindow*>(w);
            }
            return *visualisation != nullptr;
        },
        20000);
    QObject* dashboard = nullptr;
    if (!opened
        || !QTest::qWaitFor([&] { return (dashboard = rig.find("kevroDashboard", (*visualisation)->contentItem()))
                                         && rig.find("soldierWeight", dashboard); },
                            20000))
        return nullptr;
    return dashboard;
}

// The march's dashboard as it first opens, nothing clicked in it: the hourly chart shows the
// march's distance, and the total energy is that of every minute the processing stored, the
// march's last (partial) minute included.
void TestKevroWindow::dashboardShowsTheWalkAtItsFirstOpening()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    Measurement* march = nullptr;
    QObject* page = openMarch(rig, &march);
    QVERIFY(page);
    QQuickWindow* visualisation = nullptr;
    QObject* dashboard = processAndOpenDashboard(rig, page, march, &visualisation);
    QVERIFY(dashboard);

    QObject* hourly = rig.find("hourlyChart", dashboard);
    QVERIFY(hourly);
    QTRY_COMPARE(rig.eval(hourly, "distanceHourLine.count").toInt(), 24);
    double walked = 0.0;
    for (int h = 0; h < 24; ++h)
        walked += rig.eval(hourly, QString("distanceHourLine.at(%1).y").arg(h)).toDouble();
    // Twenty-four empty hours would read 24 (the log axis starts at 1).
    QVERIFY2(walked > 100.0, qPrintable(QString::number(walked)));

    double energy = 0.0;
    Track* total = march->getDeviceTrack(kHip, Track::DSP_KEVRO_TOTAL_EE);
    QVERIFY(total);
    total->requestData(0, 0xFFFFFFFFu);
    for (double value : total->getScalarSamplePairs(0, 0xFFFFFFFFu).second)
        energy += value;
    total->releaseData(0, 0xFFFFFFFFu);
    QVERIFY(energy > 0.0);
    const int rows = dashboard->property("summaryRows").toList().size();
    QQuickItem* totals = rig.item("summaryRow_" + QString::number(rows - 1), dashboard);
    QVERIFY(totals);
    QCOMPARE(rig.item("summaryCell_0", totals)->property("text").toString(), QString("Total"));
    QCOMPARE(rig.item("summaryCell_1", totals)->property("text").toString(),
             QString::number(qRound(energy)) + " kJ");
    visualisation->close();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.modalDialogOpen(), 20000);
}

// The user's resting heart rate cleared with its x shows the value that takes its place;
// "Cancel" gives the user value back and leaves the processed kit as it was; "Ok" keeps it
// cleared and sends the kit back to be processed.
void TestKevroWindow::clearedValueComesBackOnCancel()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords("55"); });
    Measurement* march = nullptr;
    QObject* page = openProcessedMarch(rig, march);
    QVERIFY(page);
    QQuickItem* processStep = rig.item("processedStep", page);

    for (const bool confirm : { false, true }) {
        QObject* form = openPersonalValues(rig, page);
        QVERIFY(form);
        QObject* row = rig.find("restingRow", form);
        QQuickItem* field = rig.item("valueField", row);
        QQuickItem* clear = rig.item("clearValueIcon", row);
        QCOMPARE(field->property("placeholderText").toString(), QString("55"));
        QVERIFY(rig.shown(clear));
        rig.click(clear);
        QTRY_VERIFY(field->property("placeholderText").toString() != "55");
        QVERIFY(!rig.shown(clear));
        rig.click(rig.item(confirm ? "positiveButton" : "negativeButton", form));
        QTRY_VERIFY(!form->property("visible").toBool());
        Kit* kit = march->getKit(kKitId);
        if (!confirm) {
            QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_RESTING_HR_USER).toString(), QString("55"));
            QCOMPARE(kitState(march), int(KevroKit::STATE_PROCESSED));
        } else {
            QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_RESTING_HR_USER).toString(), QString());
            QTRY_COMPARE(kitState(march), int(KevroKit::STATE_UPLOADED));
        }
    }
}

// Ctrl+N makes what the shown tab makes, every time: a new measurement on the measurements tab,
// a new kit on the kits tab.
void TestKevroWindow::newShortcutOfTheShownTab()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QVERIFY(rig.loadedScreen("kevroMeasurementsTab"));
    QObject* kits = rig.loadedScreen("kevroKitsTab");
    QVERIFY(kits);
    QObject* configuration = rig.find("kitConfigurationDialog", kits);
    QVERIFY(configuration);
    rig.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(rig.window));
    // Shortcuts wait while a popup (the start's splash) is shown.
    const auto popupShown = [&] {
        for (QQuickItem* top : rig.window->contentItem()->childItems()) {
            for (QQuickItem* popup : top->inherits("QQuickOverlay") ? top->childItems() : QList<QQuickItem*>()) {
                if (popup->isVisible())
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!popupShown(), 20000);
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(rig.window, Qt::Key_N, Qt::ControlModifier);
        QObject* page = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((page = rig.find("kevroMeasurementDetails")) && rig.pagesSettled(), 10000);
        QVERIFY(!configuration->property("visible").toBool());
        rig.eval(rig.window, "pageStack.pop()");
        QTRY_VERIFY_WITH_TIMEOUT(rig.pagesSettled() && !rig.find("kevroMeasurementDetails"), 10000);
    }
    rig.openTab("Kits");
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(rig.window, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(configuration->property("opened").toBool());
        QVERIFY(!rig.find("kevroMeasurementDetails"));
        rig.click(configuration->property("negativeButton").value<QQuickItem*>());
        QTRY_VERIFY(!configuration->property("visible").toBool());
    }
}

// The name of a new measurement keeps every character typed (export file names are made safe
// where they are written).
void TestKevroWindow::measurementNameKeepsWhatIsTyped()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* tab = rig.loadedScreen("kevroMeasurementsTab");
    QVERIFY(tab);
    QQuickItem* add = rig.item("newMeasurementButton", tab);
    QVERIFY(add);
    rig.click(add);
    QObject* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = rig.find("kevroMeasurementDetails")) && rig.pagesSettled(), 10000);
    QQuickItem* field = rig.item("measurementLabelField", page);
    field->forceActiveFocus();
    rig.type("Run 2/3 #7 ");
    for (const QString& text : { QStringLiteral("\u00fc") }) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
        QGuiApplication::sendEvent(rig.window, &press);
        QGuiApplication::sendEvent(rig.window, &release);
    }
    QCOMPARE(field->property("text").toString(), QString::fromUtf8("Run 2/3 #7 \u00fc"));
}

// The maximum heart rate of a wearer without one of the user's own follows the age: a resting
// rate below the maximum of the stored age, with an age typed whose maximum lies below it, is
// refused with the maximum of that age; a younger age takes the refusal back.
void TestKevroWindow::restingRateIsCheckedAgainstTheTypedAge()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    QObject* form = openMarchValues(rig);
    QVERIFY(form);
    QQuickItem* ok = rig.item("positiveButton", form);
    QQuickItem* conflict = rig.item("heartRateConflict", form);
    QQuickItem* age = rig.item("valueField", rig.find("ageRow", form));
    QVERIFY(ok && conflict && age);

    typeInto(rig, rig.item("valueField", rig.find("restingRow", form)), "150");
    QVERIFY(ok->isEnabled());
    QVERIFY(!rig.shown(conflict));
    typeInto(rig, age, "100");
    QTRY_VERIFY(rig.shown(conflict));
    QCOMPARE(conflict->property("text").toString(),
             QString("The resting heart rate must lie below the maximum heart rate (120 bpm)."));
    QVERIFY(!ok->isEnabled());
    rig.click(ok);
    QTest::qWait(300);
    QVERIFY(form->property("opened").toBool());

    age->setProperty("text", QString());
    typeInto(rig, age, "40");
    QTRY_VERIFY(!rig.shown(conflict));
    QVERIFY(ok->isEnabled());
    rig.click(ok);
    QTRY_VERIFY(!form->property("visible").toBool());
    Kit* kit = rig.velkor->getMeasurementController()->getMeasurementOnHostById(kMarchId)->getKit(kKitId);
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_AGE).toString(), QString("40"));
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_RESTING_HR_USER).toString(), QString("150"));
}

// A new measurement: each kit ticked in its list is counted in the list's heading, a kit whose
// units are offline and a kit without units alike, and the initialisation's dialog says how much
// memory the kits have available.
void TestKevroWindow::tickedKitIsCountedAndMemorySaid()
{
    constexpr quint64 kBareKit = 0x6b18;
    const auto store = [] {
        storeRecords();
        KevroKit bare(kBareKit);
        bare.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Echo"));
        bare.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_CONFIGURED));
        QVERIFY(bare.saveToDiskImmediate());
    };
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, store);
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* tab = rig.loadedScreen("kevroMeasurementsTab");
    QVERIFY(tab);
    rig.click(rig.item("newMeasurementButton", tab));
    QObject* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = rig.find("kevroMeasurementDetails")) && rig.pagesSettled(), 10000);
    QQuickItem* heading = rig.item("kitsHeaderText", page);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("kitRow_" + QString::number(kKitId, 16), page)) && rig.shown(row), 20000);
    QQuickItem* tick = rig.item("kitSelectedCheck", row);
    QVERIFY(tick && !tick->property("checked").toBool());
    QTRY_COMPARE(heading->property("text").toString(), QString("Kits selection (0 selected)"));
    QQuickItem* bareRow = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((bareRow = rig.item("kitRow_" + QString::number(kBareKit, 16), page)) && rig.shown(bareRow),
                             20000);
    QQuickItem* bareTick = rig.item("kitSelectedCheck", bareRow);
    QVERIFY(bareTick && !bareTick->property("checked").toBool());
    rig.click(bareTick);
    QTRY_VERIFY(bareTick->property("checked").toBool());
    QTRY_COMPARE(heading->property("text").toString(), QString("Kits selection (1 selected)"));
    rig.click(tick);
    QTRY_VERIFY(tick->property("checked").toBool());
    QTRY_COMPARE(heading->property("text").toString(), QString("Kits selection (2 selected)"));
    rig.click(bareTick);
    QTRY_COMPARE(heading->property("text").toString(), QString("Kits selection (1 selected)"));
    rig.click(bareTick);
    QTRY_COMPARE(heading->property("text").toString(), QString("Kits selection (2 selected)"));

    QQuickItem* label = rig.item("measurementLabelField", page);
    rig.click(label);
    QTRY_VERIFY(label->hasActiveFocus());
    rig.type("Drill");
    QQuickItem* save = rig.item("saveButton", page);
    QTRY_VERIFY(rig.shown(save) && save->isEnabled());
    rig.click(save);
    QQuickItem* initialize = rig.item("initializeButton", page);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(initialize) && initialize->isEnabled(), 20000);
    rig.click(initialize);
    QObject* dialog = rig.find("initializeDialog", page);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QQuickItem* memory = rig.item("memoryText", dialog);
    QVERIFY(memory && rig.shown(memory));
    QCOMPARE(memory->property("text").toString(), QString("100% available"));
    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// The processed march's detailed data, its tab chosen in the visualisation window: the axis of
// total energy and heart rate, scaled to the march's energy, labels every tick with a value of
// its own (whole numbers would read "5 5 5 4 4 ..." over a few kJ/min).
void TestKevroWindow::detailedDataAxisLabelsDiffer()
{
    EditionWindowRig rig("KEVRO", { { "KEVRO/AutomaticMode", "false" } }, [] { storeRecords(); });
    Measurement* march = nullptr;
    QObject* page = openMarch(rig, &march);
    QVERIFY(page);
    QQuickWindow* visualisation = nullptr;
    QVERIFY(processAndOpenDashboard(rig, page, march, &visualisation));
    QQuickItem* tab = rig.item("tabButton1", visualisation->contentItem());
    QVERIFY(tab && rig.shown(tab));
    QCOMPARE(tab->property("text").toString().toLower(), QString("detailed data"));
    QTest::mouseClick(visualisation, Qt::LeftButton, Qt::NoModifier,
                      tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
    // The axis, read in the plot's own file, where its ids are.
    QObject* plot = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((plot = rig.find("detailChart", visualisation->contentItem())) != nullptr, 10000);
    QVERIFY(rig.eval(plot, "valueAxis.tickCount").toInt() > 1);
    const auto axis = [&](const char* property) { return rig.eval(plot, QString("valueAxis.") + property); };
    // Scaled to the energy (the march has no heart rate): a span of a few kJ/min.
    QTRY_VERIFY_WITH_TIMEOUT(axis("max").toDouble() - axis("min").toDouble() < 20.0, 20000);

    // The labels as the axis draws them: its format applied to each tick's value (a whole-number
    // format takes the value's whole part).
    const double min = axis("min").toDouble();
    const double max = axis("max").toDouble();
    const int ticks = axis("tickCount").toInt();
    const QByteArray format = axis("labelFormat").toString().toLatin1();
    const bool whole = format.endsWith('i') || format.endsWith('d');
    QStringList labels;
    for (int i = 0; i < ticks; ++i) {
        const double value = min + i * (max - min) / (ticks - 1);
        labels << (whole ? QString::asprintf(format.constData(), qlonglong(value))
                         : QString::asprintf(format.constData(), value));
    }
    const QString shown = format + ": " + labels.join(' ');
    QVERIFY2(labels.removeDuplicates() == 0, qPrintable(shown));
    visualisation->close();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.modalDialogOpen(), 20000);
}

VELKOR_TEST_WIDGETS_MAIN(TestKevroWindow)
#include "tst_kevrowindow.moc"
