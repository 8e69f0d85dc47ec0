// A unit that stops answering while its edition records, seen where the user watches it: the
// running edition's foot badge on the run page, the activity edition's kit row of a running
// kit, the football edition's anchor on the match page. Every unit is a simulator program of its
// own on a pseudo-terminal (so that it can be frozen as a hung unit is, SIGSTOP); the program
// asks the units' state every second and takes an answer as overdue after 1.5 s. The frozen unit
// is shown as not answering, the units beside it are not, and once it goes on (SIGCONT) it is
// shown as before. An anchor whose unit has ended says that it is not connected. In every edition
// that asks its units' state periodically, a unit frozen for many refreshes gets no pile of state
// queries: its queue holds one refresh's queries at most, so that it is shown answering again,
// once let go, without a burst of stale queries first.

#include "EditionWindowRig.h"
#include "StoredRecords.h"
#include "UnitProcess.h"

#include "Controller/DeviceManager.h"
#include "Controller/SetupController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace UnitScreens;

namespace {

// What the user sees of the frozen unit: whether the place shows it as not answering, and
// whether it shows it as the edition does for a unit that answers while recording.
struct Watched
{
    std::function<bool()> notAnswering;
    std::function<bool()> answering;
    // The shown words, for messages of failed checks.
    std::function<QString()> describe;
};

// The first athlete of the stored records and her foot units.
constexpr quint64 kAthlete = 0xd1;
constexpr quint64 kLeftFoot = 0xd0000001ull;
constexpr quint64 kRightFoot = 0xd0000002ull;

// An activity kit of a hip and a backpack unit, without a belt.
constexpr quint64 kKit = 0x6b31ull;
constexpr quint64 kHip = 0xf1000031ull;
constexpr quint64 kBackpack = 0xf1000032ull;

// The player "Dan" with both shins and the location whose top left anchor is a unit of its own.
constexpr quint64 kLeftShin = 0xe1000041ull;
constexpr quint64 kRightShin = 0xe1000042ull;
constexpr quint64 kAnchor = 0xe1000043ull;

// The edition's stored athletes (the first one wears kLeftFoot and kRightFoot) and runs.
void storeAthletes()
{
    StoredRecords::write(QStringLiteral("DALT"));
}

void storeActivityKit()
{
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    Velkor::RegisterCustomTypes();
    KevroKit kit(kKit);
    kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Echo"));
    kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(kHip, 16));
    kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QString::number(kBackpack, 16));
    kit.setKitAttribute(KevroKit::ATTR_HR_ADDRESS, QString());
    kit.setKitAttribute(KevroKit::ATTR_HR_NAME, QString());
    kit.setKitAttribute(KevroKit::ATTR_HR_TYPE, QString());
    kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_CONFIGURED));
    QVERIFY(kit.saveToDiskImmediate());
}

void storeMatchSetUp()
{
    StoredRecords::match(kLeftShin, kRightShin, kAnchor);
}

} // namespace

class TestSilentUnitScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frozenUnitIsShownWhereTheUserLooks_data();
    void frozenUnitIsShownWhereTheUserLooks();
    void endedAnchorIsShownNotConnected();
    void frozenUnitGetsNoPileOfStateQueries_data();
    void frozenUnitGetsNoPileOfStateQueries();

private:
    // Each reaches the edition's recording through its window and sets what shows the frozen
    // unit (left empty when the recording was not reached).
    void runningFoot(EditionWindowRig& rig, Watched& watched);
    void runningKit(EditionWindowRig& rig, Watched& watched);
    void matchAnchor(EditionWindowRig& rig, Watched& watched);
    // The units of the edition as programs of their own and the window over the stored records,
    // every unit online; the program asks their state every second and takes an answer as
    // overdue after 1.5 s.
    void startUnitsAndWindow(const QString& edition, const QByteArray& firmware, const QList<quint64>& serials,
                             void (*store)());
    // The page of a new recording, opened with the add button of the tab's screen.
    void openNewPage(EditionWindowRig& rig, const char* screen, const char* button, const char* name, QObject*& page);

    std::unique_ptr<QmlWarnings> m_warnings;
    std::vector<std::unique_ptr<UnitProcess>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QString m_ports;
};

void TestSilentUnitScreens::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestSilentUnitScreens::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestSilentUnitScreens::cleanup()
{
    m_rig.reset();
    m_units.clear();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestSilentUnitScreens::frozenUnitIsShownWhereTheUserLooks_data()
{
    QTest::addColumn<QString>("edition");
    // The unit model letters stand at character 12 of the firmware text; the first serial is
    // the unit that freezes.
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QList<quint64>>("serials");

    QTest::newRow("running: foot badge during a run")
            << "DALT" << QByteArray("170704000001L4MY") << QList<quint64> { kLeftFoot, kRightFoot };
    QTest::newRow("activity: kit row of a running kit")
            << "KEVRO" << QByteArray("170704000001F4MV") << QList<quint64> { kHip, kBackpack };
    QTest::newRow("football: anchor during a match")
            << "TELBANE" << QByteArray("170704000001H4MW") << QList<quint64> { kAnchor, kLeftShin, kRightShin };
}

void TestSilentUnitScreens::frozenUnitIsShownWhereTheUserLooks()
{
    QFETCH(QString, edition);
    QFETCH(QByteArray, firmware);
    QFETCH(QList<quint64>, serials);
    void (*store)() = edition == "DALT" ? storeAthletes : edition == "KEVRO" ? storeActivityKit : storeMatchSetUp;

    startUnitsAndWindow(edition, firmware, serials, store);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;

    Watched watched;
    if (edition == "DALT")
        runningFoot(rig, watched);
    else if (edition == "KEVRO")
        runningKit(rig, watched);
    else
        matchAnchor(rig, watched);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(watched.answering, qPrintable(rig.shownTexts().join(" | ")));
    QTRY_VERIFY2_WITH_TIMEOUT(watched.answering(), qPrintable(watched.describe()), 20000);

    // Frozen: shown as not answering once its answers are overdue.
    UnitProcess& frozen = *m_units.front();
    frozen.freeze();
    QTRY_VERIFY2_WITH_TIMEOUT(watched.notAnswering(), qPrintable(watched.describe()), 20000);

    // Going on: shown as before.
    frozen.resume();
    QTRY_VERIFY2_WITH_TIMEOUT(watched.answering() && !watched.notAnswering(), qPrintable(watched.describe()), 20000);
}

// The anchor's unit ends during the match (its link goes): the anchor on the pitch drawing says
// in words that it is not connected, beside its crossed link icon, as a frozen one says that it
// does not answer.
void TestSilentUnitScreens::endedAnchorIsShownNotConnected()
{
    startUnitsAndWindow("TELBANE", QByteArray("170704000001H4MW"), { kAnchor, kLeftShin, kRightShin }, storeMatchSetUp);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    Watched watched;
    matchAnchor(rig, watched);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(watched.answering(), qPrintable(watched.describe()), 20000);
    QObject* page = rig.find("telbaneMeasurementDetails");
    const QString anchorName = "doriAnchor" + QString::number(VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT) + "Set";
    const auto shownText = [&rig, page, anchorName](const char* name) {
        QQuickItem* anchor = rig.item(anchorName, page);
        QQuickItem* text = anchor ? rig.item(name, anchor) : nullptr;
        return text && rig.shown(text) ? text->property("text").toString() : QString();
    };
    QCOMPARE(shownText("anchorNotConnected"), QString());

    m_units.front()->end();
    QTRY_VERIFY2_WITH_TIMEOUT(shownText("anchorNotConnected") == "not connected", qPrintable(watched.describe()), 30000);
    QCOMPARE(rig.item("anchorLinkIcon", rig.item(anchorName, page))->property("name").toString(),
             QString("device/usb_unconnected"));
    QCOMPARE(shownText("anchorNotAnswering"), QString());
}

void TestSilentUnitScreens::frozenUnitGetsNoPileOfStateQueries_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QByteArray>("firmware");
    // One edition of each set-up controller, and the bench, which shows units of every type.
    QTest::newRow("raw data") << "MIRVO" << QByteArray("170704000001B4MT");
    QTest::newRow("running") << "DALT" << QByteArray("170704000001L4MY");
    QTest::newRow("activity") << "KEVRO" << QByteArray("170704000001F4MV");
    QTest::newRow("football") << "TELBANE" << QByteArray("170704000001H4MW");
    QTest::newRow("bench") << "Pelto" << QByteArray("170704000001B4MT");
}

void TestSilentUnitScreens::frozenUnitGetsNoPileOfStateQueries()
{
    QFETCH(QString, edition);
    QFETCH(QByteArray, firmware);
    constexpr quint64 kSerial = 0xe1000051ull;
    constexpr int kRefreshMs = 300;
    // The queries of one refresh: last address, charging, state, battery, charging current and
    // features, and a football unit's radio address and network.
    constexpr int kOneRefresh = 8;

    const QString link = m_ports + "/refresh" + edition;
    m_units.push_back(std::make_unique<UnitProcess>(link, kSerial, firmware));
    QVERIFY(m_units.back()->ok());
    UnitProcess& unit = *m_units.back();
    m_rig = std::make_unique<EditionWindowRig>(edition, QVariantMap { { "Interfaces/ExtraSerialPorts", QStringList { link } },
                                                                      { "Interfaces/DeviceStateRefreshInterval", kRefreshMs },
                                                                      { "ShowAllDeviceTypes", "true" } });
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    rig.velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    FilteredDevicesModel* online = rig.velkor->getOnlineDevicesModel();
    QTRY_COMPARE_WITH_TIMEOUT(online->rowCount(), 1, 30000);
    // What the unit lists show of the unit.
    const auto shownAnswering = [online] { return online->data(online->index(0, 0), DevicesModel::AnsweringRole).toBool(); };
    AppController* engine = rig.velkor->getSetupController();
    const auto queued = [engine] { return engine->scheduledMessages(kSerial)->size(); };
    const auto pending = [engine, queued] { return queued() + engine->activeMessages(kSerial)->size(); };
    // The unit's first queries answered.
    QTRY_VERIFY_WITH_TIMEOUT(pending() == 0 && shownAnswering(), 30000);

    // The refresh timer of the set-up controller (the one running at the refresh period): after
    // each refresh the unit's queue is read.
    QTimer* refresh = nullptr;
    for (QTimer* timer : rig.velkor->getSetupController()->findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() == kRefreshMs)
            refresh = timer;
    }
    QVERIFY(refresh);
    QSignalSpy refreshes(refresh, &QTimer::timeout);
    QObject sampler;
    int mostQueued = 0;
    connect(refresh, &QTimer::timeout, &sampler, [&] { mostQueued = qMax(mostQueued, queued()); });

    unit.freeze();
    QTRY_VERIFY_WITH_TIMEOUT(!shownAnswering(), 20000);
    const int before = refreshes.size();
    QTRY_VERIFY_WITH_TIMEOUT(refreshes.size() >= before + 15, 30000);
    // Read while the unit is still frozen: what waits for it is what it gets once let go.
    QVERIFY(unit.frozen());
    mostQueued = qMax(mostQueued, queued());
    QVERIFY2(mostQueued <= kOneRefresh, qPrintable(QStringLiteral("%1 queued for the frozen unit after %2 refreshes")
                                                           .arg(mostQueued)
                                                           .arg(refreshes.size())));

    unit.resume();
    QTRY_VERIFY_WITH_TIMEOUT(shownAnswering(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pending() == 0, 20000);
    QVERIFY2(mostQueued <= kOneRefresh, qPrintable(QString::number(mostQueued)));
}

void TestSilentUnitScreens::startUnitsAndWindow(const QString& edition, const QByteArray& firmware,
                                                const QList<quint64>& serials, void (*store)())
{
    QStringList ports;
    for (quint64 serial : serials) {
        const QString link = m_ports + "/unit" + QString::number(serial, 16);
        m_units.push_back(std::make_unique<UnitProcess>(link, serial, firmware, QStringList { "--edition", edition }));
        QVERIFY(m_units.back()->ok());
        ports << link;
    }
    m_rig = std::make_unique<EditionWindowRig>(edition,
                                               QVariantMap { { "Interfaces/ExtraSerialPorts", ports },
                                                             { "Interfaces/DeviceStateRefreshInterval", 1000 },
                                                             { "dalt/lastAthleteID", QString::number(kAthlete, 16) } },
                                               store);
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    rig.velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), serials.size(), 30000);
}

void TestSilentUnitScreens::openNewPage(EditionWindowRig& rig, const char* screen, const char* button, const char* name,
                                        QObject*& page)
{
    QObject* shown = rig.loadedScreen(screen);
    QQuickItem* add = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(shown && (add = rig.item(button, shown)) && rig.shown(add), 20000);
    rig.click(add);
    QTRY_VERIFY_WITH_TIMEOUT((page = rig.find(name)) && rig.pagesSettled(), 20000);
}

// A new run of the athlete, started from the run page once both feet are ready: the left foot's
// badge.
void TestSilentUnitScreens::runningFoot(EditionWindowRig& rig, Watched& watched)
{
    QObject* page = nullptr;
    openNewPage(rig, "runsTab", "newRunButton", "daltRunScreen", page);
    QVERIFY(page);
    QQuickItem* sensors = rig.item("athleteSensors", page);
    QVERIFY(sensors);
    const auto badgeOf = [&rig, sensors](const char* foot) {
        QQuickItem* item = rig.item(foot, sensors);
        QQuickItem* badge = item ? rig.item("badge", item) : nullptr;
        return badge && rig.shown(badge) ? badge->property("badgeState").toString() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(badgeOf("leftFoot"), QString("ready"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(badgeOf("rightFoot"), QString("ready"), 30000);

    QQuickItem* start = rig.item("runningStep", page);
    QTRY_VERIFY(start->property("actionDisable").toBool() == false);
    rig.click(start);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("isMeasurementRunning").toBool(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.modalDialogOpen(), 20000);

    const auto notAnsweringText = [&rig, sensors] {
        QQuickItem* foot = rig.item("leftFoot", sensors);
        QQuickItem* text = foot ? rig.item("notAnsweringText", foot) : nullptr;
        return text && rig.shown(text) ? text->property("text").toString() : QString();
    };
    watched = { [=] { return badgeOf("leftFoot") == "notAnswering" && notAnsweringText() == "Not answering"
                             && badgeOf("rightFoot") == "ready"; },
                [=] { return badgeOf("leftFoot") == "ready" && badgeOf("rightFoot") == "ready"; },
                [=] { return "left " + badgeOf("leftFoot") + " '" + notAnsweringText() + "', right " + badgeOf("rightFoot"); } };
}

// A new measurement of the kit, saved and initialized from its page: the kit's row and its hip
// block.
void TestSilentUnitScreens::runningKit(EditionWindowRig& rig, Watched& watched)
{
    QObject* page = nullptr;
    openNewPage(rig, "kevroMeasurementsTab", "newMeasurementButton", "kevroMeasurementDetails", page);
    QVERIFY(page);
    QQuickItem* label = rig.item("measurementLabelField", page);
    QTRY_VERIFY(label->hasActiveFocus());
    rig.type("Silent");

    // The kit is offered and chosen, the measurement saved and its kits initialized.
    const QString rowName = "kitRow_" + QString::number(kKit, 16);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item(rowName, page)) && rig.shown(row)
                                     && rig.item("kitSelectedCheck", row)->property("checked").toBool(),
                             30000);
    QQuickItem* save = rig.item("saveButton", page);
    QTRY_VERIFY(rig.shown(save) && save->isEnabled());
    rig.click(save);
    QQuickItem* initialize = rig.item("initializeButton", page);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(initialize) && initialize->isEnabled(), 20000);
    rig.click(initialize);
    QObject* dialog = rig.find("initializeDialog", page);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    auto* ok = dialog->property("positiveButton").value<QQuickItem*>();
    QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), 20000);
    rig.click(ok);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);

    const auto kitState = [&rig, page, rowName] {
        QQuickItem* shownRow = rig.item(rowName, page);
        QQuickItem* state = shownRow ? rig.item("kitState", shownRow) : nullptr;
        return state && rig.shown(state) ? state->property("text").toString() : QString();
    };
    const auto linkIcon = [&rig, page, rowName](const char* block) {
        QQuickItem* shownRow = rig.item(rowName, page);
        QQuickItem* unit = shownRow ? rig.item(block, shownRow) : nullptr;
        QQuickItem* icon = unit ? rig.item("usbIcon", unit) : nullptr;
        return icon ? icon->property("name").toString() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(kitState(), QString("Running"), 30000);
    watched = { [=] { return kitState() == "Not answering" && linkIcon("hipBlock") == "alert/warning"
                             && linkIcon("backpackBlock") == "device/usb"; },
                [=] { return kitState() == "Running" && linkIcon("hipBlock") == "device/usb"
                             && linkIcon("backpackBlock") == "device/usb"; },
                [=] { return "kit '" + kitState() + "', hip " + linkIcon("hipBlock") + ", backpack "
                             + linkIcon("backpackBlock"); } };
}

// A match of the player started on a new measurement page at the location: the anchor on the
// pitch drawing.
void TestSilentUnitScreens::matchAnchor(EditionWindowRig& rig, Watched& watched)
{
    rig.openTab("Measurements");
    QObject* page = nullptr;
    openNewPage(rig, "measurementsScreen", "addMeasurementButton", "telbaneMeasurementDetails", page);
    QVERIFY(page);
    rig.click(rig.item("measurementNameField", page));
    rig.type("Silent");
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("playerRow_Dan", page)) && rig.shown(row), 20000);
    rig.click(rig.item("playerSelected", row));
    QQuickItem* start = rig.item("startButton", page);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(start) && !rig.shown(rig.item("startRefusal", page)), 10000);
    rig.click(start);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("liveMode").toBool(), 20000);

    const QString anchorName = "doriAnchor" + QString::number(VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT) + "Set";
    const auto notAnswering = [&rig, page, anchorName] {
        QQuickItem* anchor = rig.item(anchorName, page);
        QQuickItem* text = anchor ? rig.item("anchorNotAnswering", anchor) : nullptr;
        return text && rig.shown(text) ? text->property("text").toString() : QString();
    };
    const auto linkIcon = [&rig, page, anchorName] {
        QQuickItem* anchor = rig.item(anchorName, page);
        QQuickItem* icon = anchor && rig.shown(anchor) ? rig.item("anchorLinkIcon", anchor) : nullptr;
        return icon ? icon->property("name").toString() : QString();
    };
    watched = { [=] { return notAnswering() == "Not answering" && linkIcon() == "alert/warning"; },
                [=] { return linkIcon() == "device/usb"; },
                [=] { return "anchor '" + notAnswering() + "', link icon " + linkIcon(); } };
}

VELKOR_TEST_WIDGETS_MAIN(TestSilentUnitScreens)
#include "tst_silentunitscreens.moc"
