// Screenshots of the raw-data window (two stored measurements; the "Devices" tab with one unit
// online and one offline), of the bench edition's test page, and of the activity, running and
// football windows over records stored before the start (the three measurement lists, the runs,
// a location with its anchors and players), under Xvfb on a screen of the devices' size
// (1280 x 800): at the edition's window size (1000 x 700) and, for the first two, at a 480 dp
// wide window, where a drawer replaces the tabs. No control may reach past the window's sides, and
// a page longer than the window scrolls. A list with an add button leaves room for it below its
// last row: at the list's end no button covers another. A demonstration run's "DEMO" mark covers
// no button of any edition's window. The images are kept in the build tree
// (screenshots/unitscreens).

#include "EditionWindowRig.h"
#include "StoredRecords.h"
#include "support/LogCapture.h"
#include "support/QuickItems.h"
#include "support/UpdateServer.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"
#include "upload/UploadRig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

class TestUnitWindowShots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mirvoMeasurementList();
    void mirvoDevicesTab();
    void peltoTestsPage();
    void kevroMeasurementLists();
    void daltRuns();
    void telbaneLocation();
    void listsEndAboveTheirAddButton_data();
    void listsEndAboveTheirAddButton();
    void demoMarkCoversNoButton_data();
    void demoMarkCoversNoButton();
    void updatesShowFirmwareStatusAboveCount();

private:
    // Checks that the window has the edition's size on this screen: dp(1000) wide (the
    // screen's density decides the pixels), 800 - 100 high.
    void atEditionSize(EditionWindowRig& rig);
    using Places = QList<QPair<QQuickItem*, QRectF>>;
    // Whether no loader is loading and the shown buttons (and `also`, last) keep their places
    // over a drawn frame: loaders and layouts settle over some frames, which a starved machine
    // takes its time over. The places of the settled frame go to `settled`. A window can move
    // again later (a page reloaded), so callers wait with qWaitFor and use what it settled on,
    // instead of evaluating the check again as the QTRY macros do.
    static bool placesHold(EditionWindowRig& rig, Places* settled = nullptr, QQuickItem* also = nullptr);
    // Saves the window as <name>.png after checking that every control shown lies within the
    // window's width.
    void shoot(EditionWindowRig& rig, const QString& name);
    // Narrows the window to 480 dp; the drawer then shows the screen at `index`.
    void narrow(EditionWindowRig& rig, int index);
    void outsideControls(QQuickItem* item, qreal width, QStringList& found) const;

    std::unique_ptr<QmlWarnings> m_warnings;
    QString m_shots;
    QString m_ports;
};

void TestUnitWindowShots::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
    m_shots = qEnvironmentVariable("VELKOR_BINARY_DIR", QDir::currentPath()) + "/screenshots/unitscreens";
    QVERIFY(QDir().mkpath(m_shots));
}

void TestUnitWindowShots::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestUnitWindowShots::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestUnitWindowShots::outsideControls(QQuickItem* item, qreal width, QStringList& found) const
{
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    // Controls only (decoration such as shadows may reach a pixel or two past the edge), and
    // not those parked wholly outside (a closed drawer).
    if (item->width() > 0 && item->height() > 0 && item->inherits("QQuickControl")) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const bool parked = r.right() <= 0 || r.left() >= width;
        if (!parked && (r.left() < -2 || r.right() > width + 2))
            found << QString("%1 (%2) at %3..%4")
                             .arg(item->objectName(), QString::fromLatin1(item->metaObject()->className()))
                             .arg(r.left())
                             .arg(r.right());
    }
    // What a clipping area holds is scrolled into view inside it.
    if (item->clip())
        return;
    for (QQuickItem* child : item->childItems())
        outsideControls(child, width, found);
}

bool TestUnitWindowShots::placesHold(EditionWindowRig& rig, Places* settled, QQuickItem* also)
{
    const auto places = [&] {
        Places shown = VelkorTest::shownButtons(rig.window->contentItem());
        if (also)
            shown.append({ also, VelkorTest::shownSceneRect(also) });
        return shown;
    };
    const auto loading = [&] {
        QList<QQuickItem*> pending { rig.window->contentItem() };
        while (!pending.isEmpty()) {
            QQuickItem* next = pending.takeFirst();
            if (next->inherits("QQuickLoader") && next->property("status").toInt() == 2) // Loader.Loading
                return true;
            pending.append(next->childItems());
        }
        return false;
    };
    if (loading())
        return false;
    const Places before = places();
    QSignalSpy frame(rig.window, &QQuickWindow::frameSwapped);
    rig.window->update();
    if (!frame.wait(5000) || loading())
        return false;
    const Places after = places();
    if (after != before)
        return false;
    if (settled)
        *settled = after;
    return true;
}

void TestUnitWindowShots::shoot(EditionWindowRig& rig, const QString& name)
{
    // Loaders and layouts settle first, and the progress dialog of the start's loading closes.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.modalDialogOpen(), 20000);
    QVERIFY2(QTest::qWaitFor([&rig] { return placesHold(rig); }, 30000), qPrintable(name + ": the buttons keep moving"));
    QStringList outside;
    for (QQuickItem* child : rig.window->contentItem()->childItems())
        outsideControls(child, rig.window->width(), outside);
    QVERIFY2(outside.isEmpty(), qPrintable(name + ": " + outside.join("; ")));
    const QImage image = rig.window->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(m_shots + "/" + name + ".png"));
}

void TestUnitWindowShots::atEditionSize(EditionWindowRig& rig)
{
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE(rig.window->height(), 700);
    QVERIFY(rig.window->width() >= 1000 && rig.window->width() <= 1180);
}

void TestUnitWindowShots::narrow(EditionWindowRig& rig, int index)
{
    // Evaluated in the window file's own context, which imports the Material units.
    QObject* tabbed = rig.find("mainTabbedPage") ? rig.find("mainTabbedPage") : rig.find("peltoTabbedPage");
    QVERIFY(tabbed);
    const int width = rig.eval(tabbed, "Units.dp(480)").toInt();
    QVERIFY(width > 0);
    rig.window->setMinimumWidth(width);
    rig.window->resize(width, rig.window->height());
    QTRY_COMPARE(rig.window->width(), width);
    QObject* drawer = rig.find("navigationDrawer");
    QVERIFY(drawer);
    QTRY_VERIFY(drawer->property("enabled").toBool());
    rig.eval(tabbed, QString("window.selectedComponent = window.basicComponents[%1]").arg(index));
}

void TestUnitWindowShots::mirvoMeasurementList()
{
    EditionWindowRig rig("MIRVO");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    // The edition's window size on this screen: dp(1000) wide (the screen's density decides the
    // pixels), 800 - 100 high.
    QTRY_COMPARE(rig.window->height(), 700);
    QVERIFY(rig.window->width() >= 1000 && rig.window->width() <= 1180);
    MeasurementController* measurements = rig.velkor->getMeasurementController();
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 15));
    const QStringList labels { "Morning walk with a long name that wraps inside its row", "Stairs" };
    for (int i = 0; i < labels.size(); ++i) {
        Measurement* measurement = measurements->generateMeasurementOnHost();
        measurement->setLabel(labels.at(i));
        measurement->setMeasurementType(0);
        measurement->setStartTime(start.addDays(i));
        measurement->setStopTime(start.addDays(i).addSecs(3725));
        QVERIFY(measurement->saveToDisk());
        measurements->addMeasurementOnHostToList(measurement);
    }
    QQuickItem* list = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((list = rig.item("measurementList")) && rig.itemWithText("Stairs"), 20000);
    shoot(rig, "mirvo_measurements_1000x700");
    narrow(rig, 0);
    QObject* drawerScreen = rig.find("drawerScreen");
    QVERIFY(drawerScreen);
    QTRY_VERIFY_WITH_TIMEOUT(rig.itemWithText("Stairs", drawerScreen), 20000);
    shoot(rig, "mirvo_measurements_480dp");
}

void TestUnitWindowShots::mirvoDevicesTab()
{
    ThreadedUnit online(m_ports + "/online", 0x00a1000000000031ull);
    ThreadedUnit pulled(m_ports + "/pulled", 0x00a1000000000032ull);
    QVERIFY(online.plugged && pulled.plugged);
    for (ThreadedUnit* unit : { &online, &pulled })
        unit->call([unit] { unit->unit->sim.state().firmware = QByteArrayLiteral("170704000001B4MT"); });
    EditionWindowRig rig("MIRVO", { { "Interfaces/ExtraSerialPorts", QStringList { online.port(), pulled.port() } } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 2, 30000);
    pulled.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOfflineDevicesModel()->rowCount(), 1, 30000);
    QTRY_COMPARE(rig.velkor->getOnlineDevicesModel()->rowCount(), 1);

    rig.find("mainTabbedPage")->setProperty("selectedTabIndex", 1);
    QObject* devices = rig.loadedScreen("devicesListModifyable");
    QVERIFY(devices);
    QTRY_VERIFY(rig.itemWithText("Rivedore 0031", devices) && rig.itemWithText("Rivedore 0032", devices));
    shoot(rig, "mirvo_devices_1000x700");
    narrow(rig, 1);
    QObject* drawerScreen = rig.find("drawerScreen");
    QTRY_VERIFY_WITH_TIMEOUT(rig.itemWithText("Rivedore 0032", drawerScreen), 20000);
    shoot(rig, "mirvo_devices_480dp");
}

void TestUnitWindowShots::peltoTestsPage()
{
    EditionWindowRig rig("Pelto");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE(rig.window->height(), 700);
    QVERIFY(rig.window->width() >= 1000 && rig.window->width() <= 1180);
    rig.find("peltoTabbedPage")->setProperty("selectedTabIndex", 1);
    QObject* tests = rig.loadedScreen("peltoTests");
    QVERIFY(tests);
    QTRY_VERIFY(rig.shown(qobject_cast<QQuickItem*>(tests)));
    // The page is longer than the window: its area scrolls.
    QQuickItem* page = qobject_cast<QQuickItem*>(tests);
    QTRY_VERIFY(page->height() > rig.window->height());
    shoot(rig, "pelto_tests_1000x700");
    narrow(rig, 1);
    QObject* drawerScreen = rig.find("drawerScreen");
    QTRY_VERIFY_WITH_TIMEOUT(rig.find("peltoTests", drawerScreen), 20000);
    shoot(rig, "pelto_tests_480dp");
}

// A pending, an active and a finished measurement, each in its own list.
void TestUnitWindowShots::kevroMeasurementLists()
{
    EditionWindowRig rig("KEVRO", {}, [] { StoredRecords::write("KEVRO"); });
    atEditionSize(rig);
    QObject* tab = rig.loadedScreen("kevroMeasurementsTab");
    QVERIFY(tab);
    const QStringList lists { "pendingMeasurementsList", "activeMeasurementsList", "finishedMeasurementsList" };
    for (int i = 0; i < lists.size(); ++i) {
        QObject* list = rig.find(lists.at(i), tab);
        QVERIFY(list);
        const QString label = QString::fromLatin1(StoredRecords::kKevroPlans[i].label);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.itemWithText(label, list), qPrintable(lists.at(i) + ": " + rig.shownTexts(list).join(" | ")),
                                  20000);
    }
    shoot(rig, "kevro_measurements_1000x700");
}

// Two stored runs with athlete, number, description and run time.
void TestUnitWindowShots::daltRuns()
{
    EditionWindowRig rig("DALT", {}, [] { StoredRecords::write("DALT"); });
    atEditionSize(rig);
    QObject* runs = rig.loadedScreen("runsTab");
    QVERIFY(runs);
    for (const char* text : { "Warm-up lap", "Hill sprint", "01:35.25", "00:42.50" })
        QTRY_VERIFY2_WITH_TIMEOUT(rig.itemWithText(text, runs), qPrintable(rig.shownTexts(runs).join(" | ")), 20000);
    shoot(rig, "dalt_runs_1000x700");
}

// The stored location opened from the locations tab: its pitch with three anchors in their
// slots and its size where no slot covers it, above the three players.
void TestUnitWindowShots::telbaneLocation()
{
    EditionWindowRig rig("TELBANE", {}, [] { StoredRecords::write("TELBANE"); });
    atEditionSize(rig);
    QObject* tabbed = rig.find("mainTabbedPage");
    QVERIFY(tabbed);
    const int index = rig.eval(tabbed, "window.sectionTitles.indexOf(\"Locations\")").toInt();
    QVERIFY(index > 0);
    tabbed->setProperty("selectedTabIndex", index);
    QObject* locations = rig.loadedScreen("locationsTab");
    QVERIFY(locations);
    QQuickItem* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = rig.item("locationCard_Main pitch", locations)) && rig.shown(card), 20000);
    rig.click(card);
    QObject* screen = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((screen = rig.find("doriKitScreen")) && rig.pagesSettled(), 20000);
    for (const char* slot : { "doriAnchor1Set", "doriAnchor3Set", "doriAnchor7Set" })
        QTRY_VERIFY2_WITH_TIMEOUT(rig.find(slot, screen), slot, 20000);
    for (const char* player : { "Ana Ruiz", "Ben Carter", "Chloe Dubois" })
        QTRY_VERIFY2_WITH_TIMEOUT(rig.itemWithText(player, screen), qPrintable(rig.shownTexts(screen).join(" | ")), 20000);
    // The place's size is shown apart from the time master's slot (and from every other slot).
    QQuickItem* size = rig.item("placeSizeText", screen);
    QVERIFY(size && rig.shown(size));
    QCOMPARE(size->property("text").toString(), QString("40 x 20m"));
    const auto sceneRect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    const QRectF box = sceneRect(rig.item("placeSizeBox", screen));
    for (const char* slot : { "doriAnchor7Set", "doriAnchor1Set", "doriAnchor3Set", "doriAnchor2", "doriAnchor5" }) {
        QQuickItem* anchor = rig.item(slot, screen);
        QVERIFY2(anchor && rig.shown(anchor), slot);
        QVERIFY2(!sceneRect(anchor).intersects(box), slot);
    }
    shoot(rig, "telbane_location_1000x700");
}

namespace {

// Raw-data measurements enough to fill the list past the window.
void storeMirvoMeasurements()
{
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    const QDateTime start(QDate(2026, 3, 2), QTime(9, 15));
    for (int i = 0; i < 8; ++i) {
        StoredRecords::saveMeasurement(0x3e01 + quint64(i), QStringLiteral("Walk %1").arg(i + 1), start.addDays(i),
                                       start.addDays(i).addSecs(3725), nullptr, 0);
    }
}

} // namespace

// Each list with an add button, as long as its stored records make it, scrolled to its end: the
// add button is in view there and covers no button of the list's last row (nor any other).
void TestUnitWindowShots::listsEndAboveTheirAddButton_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("add");
    // A text of a stored row: shown once the list holds its rows.
    QTest::addColumn<QString>("row");
    QTest::newRow("raw-data measurements") << "MIRVO" << "Measurements" << "measurementsScreen" << "addMeasurementButton"
                                           << "Walk 8";
    QTest::newRow("activity measurements") << "KEVRO" << "Measurements" << "kevroMeasurementsTab" << "newMeasurementButton"
                                           << "Drill 4";
    QTest::newRow("running runs") << "DALT" << "Runs" << "runsTab" << "newRunButton" << "Hill sprint";
    QTest::newRow("running athletes") << "DALT" << "Athletes" << "athletesTab" << "newAthleteButton" << "Sam Okafor";
    QTest::newRow("football measurements") << "TELBANE" << "Measurements" << "measurementsScreen" << "addMeasurementButton"
                                           << "League match";
    QTest::newRow("football players") << "TELBANE" << "Players" << "playersTab" << "newPlayerButton" << "Chloe Dubois";
    QTest::newRow("football locations") << "TELBANE" << "Locations" << "locationsTab" << "newLocationButton"
                                        << "Main pitch";
}

void TestUnitWindowShots::listsEndAboveTheirAddButton()
{
    QFETCH(QString, edition);
    QFETCH(QString, tab);
    QFETCH(QString, screen);
    QFETCH(QString, add);
    QFETCH(QString, row);
    EditionWindowRig rig(edition, {}, [edition] {
        if (edition == "MIRVO") {
            storeMirvoMeasurements();
            return;
        }
        StoredRecords::write(edition);
        // The finished list, in the right column, ends lowest: at the add button's corner.
        if (edition == "KEVRO")
            StoredRecords::kevroFinished(4);
    });
    atEditionSize(rig);
    rig.openTab(tab);
    QVERIFY(!QTest::currentTestFailed());
    QQuickItem* page = qobject_cast<QQuickItem*>(rig.loadedScreen(screen));
    QVERIFY(page);
    QQuickItem* button = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((button = rig.item(add, page)) && rig.shown(button), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(rig.itemWithText(row, page), qPrintable(rig.shownTexts(page).join(" | ")), 20000);
    // Scrolled to the end of the page, as the user does to reach the last row.
    QQuickItem* area = page->parentItem();
    while (area && !area->inherits("QQuickFlickable"))
        area = area->parentItem();
    QVERIFY(area);
    QTRY_VERIFY(!rig.modalDialogOpen());
    area->setProperty("contentY", qMax<qreal>(0, area->property("contentHeight").toReal() - area->height()));
    const QRectF whole = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    QTRY_COMPARE(VelkorTest::shownSceneRect(button), whole);
    const QStringList covered = VelkorTest::coveredButtons(rig.window->contentItem());
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join("; ")));
    shoot(rig, QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + "_end");
}

// The mark of a demonstration run over each edition's window (in expert mode, with the most
// actions and tabs) and over the activity edition's measurement page: no button lies under it,
// and the program says what the demo simulates.
void TestUnitWindowShots::demoMarkCoversNoButton_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<bool>("expert");
    QTest::addColumn<bool>("measurementPage");
    QTest::newRow("MIRVO") << "MIRVO" << false << false;
    QTest::newRow("MIRVO expert") << "MIRVO" << true << false;
    QTest::newRow("KEVRO expert") << "KEVRO" << true << false;
    QTest::newRow("KEVRO expert, measurement page") << "KEVRO" << true << true;
    QTest::newRow("DALT expert") << "DALT" << true << false;
    QTest::newRow("TELBANE") << "TELBANE" << false << false;
    QTest::newRow("Pelto") << "Pelto" << false << false;
    QTest::newRow("QUENTOR expert") << "QUENTOR" << true << false;
}

void TestUnitWindowShots::demoMarkCoversNoButton()
{
    QFETCH(QString, edition);
    QFETCH(bool, expert);
    QFETCH(bool, measurementPage);
    VelkorTest::LogCapture log;
    qputenv("VELKOR_DEMO", "1");
    EditionWindowRig rig(edition, { { "ExpertMode", expert ? "true" : "false" } }, [edition] {
        if (edition == "KEVRO" || edition == "DALT" || edition == "TELBANE")
            StoredRecords::write(edition);
    });
    qunsetenv("VELKOR_DEMO");
    atEditionSize(rig);
    if (measurementPage) {
        QQuickItem* row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("measurementRow_6e03")) && rig.shown(row), 20000);
        rig.click(row);
        QTRY_VERIFY_WITH_TIMEOUT(rig.find("kevroMeasurementDetails") && rig.pagesSettled(), 20000);
    }
    QQuickItem* band = rig.item("demoMarkBand");
    QVERIFY(band && rig.shown(band));
    // Loaders and layouts settle (the tabs, the page's actions) before the buttons are taken:
    // the mark and the buttons keep their places over a drawn frame.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.modalDialogOpen(), 20000);
    Places buttons;
    const bool settled = QTest::qWaitFor([&] { return placesHold(rig, &buttons, band) && buttons.size() > 4; }, 30000);
    QVERIFY2(settled, qPrintable(QStringLiteral("still moving or loading, or only %1 buttons shown")
                                          .arg(VelkorTest::shownButtons(rig.window->contentItem()).size())));
    const QRectF mark = buttons.takeLast().second;
    QVERIFY(!mark.isEmpty());
    QStringList covered;
    for (const auto& button : buttons) {
        if (button.second.intersects(mark))
            covered << VelkorTest::describeItem(button.first);
    }
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join("; ")));
    shoot(rig, QString::fromLatin1(QTest::currentDataTag()).replace(", ", "_").replace(' ', '_') + "_demo");
    QVERIFY2(log.contains("Demo mode: simulated units, the screen carries the DEMO mark."), qPrintable(log.joined().right(2000)));
    QVERIFY(!log.contains("hospital service"));
}

// The Updates dialog of the raw-data window with a newer firmware on the update server for the
// online unit: the status line says so with the image's revision, and "Updatable Sensors: " with
// the count forms a line of its own below it.
void TestUnitWindowShots::updatesShowFirmwareStatusAboveCount()
{
    const QString image = "ZazuvoreVedidevu_190404160238B4MT.bin";
    const QByteArray content(2000, '\x5a');
    QVERIFY2(VelkorTest::TestCertificates::trustTestCa(), qPrintable(VelkorTest::TestCertificates::instance().error()));
    VelkorTest::UpdateServer server;
    QVERIFY(server.put("release_MIRVO/B4MT/index.txt", "ZazuvoreVedidevu_170101000000B4MT.bin\n" + image.toUtf8()));
    QVERIFY(server.put("release_MIRVO/B4MT/" + image, content));
    QVERIFY(server.put("release_MIRVO/B4MT/" + image + ".sha256",
                       QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + image.toUtf8()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    ThreadedUnit unit(m_ports + "/outdated", 0x00a1000000000041ull);
    QVERIFY(unit.plugged);
    unit.call([&] { unit.unit->sim.state().firmware = QByteArrayLiteral("170101000000B4MT"); });
    EditionWindowRig rig("MIRVO", { { "Updater/FirmwareUrl", server.baseAddress() },
                                    { "Interfaces/ExtraSerialPorts", QStringList { unit.port() } } });
    atEditionSize(rig);
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);

    rig.triggerAction("Updates");
    QVERIFY(!QTest::currentTestFailed());
    QObject* dialog = rig.find("softwareUpdater");
    QVERIFY(dialog);
    QQuickItem* status = rig.item("fwStatus", dialog);
    QQuickItem* count = rig.item("fwCount", dialog);
    QVERIFY(status && count);
    QQuickItem* caption = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((caption = rig.itemWithText("Updatable Sensors: ", dialog)) != nullptr, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QString("1"), 30000);
    QCOMPARE(status->property("text").toString(), QString("Update available (190404160238B4MT)"));
    QTRY_VERIFY(rig.shown(status) && rig.shown(count) && rig.shown(caption));
    const auto rect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    // The caption and its count on one line, the count to the right; the status wholly above.
    QVERIFY(qAbs(rect(caption).center().y() - rect(count).center().y()) < 2);
    QVERIFY(rect(count).left() >= rect(caption).right());
    QVERIFY2(rect(status).bottom() <= rect(caption).top(),
             qPrintable(QString("status %1..%2, caption at %3").arg(rect(status).top()).arg(rect(status).bottom()).arg(rect(caption).top())));
    QVERIFY(rig.window->grabWindow().save(m_shots + "/mirvo_updates_1000x700.png"));
}

VELKOR_TEST_WIDGETS_MAIN(TestUnitWindowShots)
#include "tst_unitwindowshots.moc"
