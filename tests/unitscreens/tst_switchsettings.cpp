// Switch settings as the screens show them, each stored both ways a running program's settings
// hold it: as the text the screens write ("true", "false") and as the boolean the editions'
// forced values and the defaults are written with. Every dialog is opened by its action in the
// edition's own window: the settings dialog's edition rows (the cardio edition's expert mode,
// the football edition's host announcer, the raw-data edition's Bluetooth auto-connect, the
// activity edition's automatic mode) and its welcome-screen switch, and the Updates dialog,
// whose host-software part shows only with "Updater/UpdaterActive" (in a unit edition and on the
// bedside, unlocked first). The football edition's unit settings, opened by the settings button at
// the end of the unit's row, show a unit's Bluetooth feature bit, a number, in their switch. The
// splash window comes with "Gui/GuiShowSplashScreen" in either form, in the editions that have a
// splash image. A unit that does not answer changes nothing through its Bluetooth switch, in
// every edition that shows the switch, and says so.

#include "EditionWindowRig.h"

#include "Controller/DeviceManager.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "upload/UploadRig.h"

#include <QtTest/QtTest>
#include <QtWebView/QtWebView>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

class TestSwitchSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogShowsStoredSwitch_data();
    void dialogShowsStoredSwitch();
    void unitBluetoothSwitchShowsFeatureBit_data();
    void unitBluetoothSwitchShowsFeatureBit();
    void bluetoothSwitchOfAUnitNotAnswering_data();
    void bluetoothSwitchOfAUnitNotAnswering();
    void splashWindowBySetting_data();
    void splashWindowBySetting();

private:
    // Types the bedside's unlock code on its lock screen.
    void unlockBedside(EditionWindowRig& rig);

    std::unique_ptr<QmlWarnings> m_warnings;
    QString m_ports;
};

namespace {

const char kUnlockCode[] = "2580";

// The four ways a switch setting can be held, text or boolean, on or off, for the dialog that
// `action` opens in the edition's window and the item there that shows the setting: a switch
// (checked when on) or the Updates dialog's host-software part (shown when on).
void addStoredForms(const QString& tag, const QString& edition, const QString& key, const QString& action,
                    const QString& control)
{
    const struct
    {
        const char* form;
        QVariant stored;
        bool on;
    } forms[] = { { "text true", QString("true"), true },
                  { "boolean true", true, true },
                  { "text false", QString("false"), false },
                  { "boolean false", false, false } };
    for (const auto& form : forms) {
        QTest::newRow(qPrintable(tag + ", " + form.form)) << edition << key << form.stored << action << control << form.on;
    }
}

} // namespace

void TestSwitchSettings::initTestCase()
{
    // As the program's start does: the web view's engine is loaded in the GUI thread before the
    // bedside screens (their web front-end page) import it from the QML loader thread.
    QtWebView::initialize();
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    qputenv("VELKOR_GPIO_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("gpio").toLocal8Bit());
    qputenv("VELKOR_HOSPITAL_TIMING", "halSettleMs=0");
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestSwitchSettings::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestSwitchSettings::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestSwitchSettings::unlockBedside(EditionWindowRig& rig)
{
    QObject* lock = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((lock = rig.find("lockScreen")) && lock->property("opened").toBool(), 20000);
    QVERIFY(rig.window->property("locked").toBool());
    for (const QString& key : QStringList { "Clear" } + QString::fromLatin1(kUnlockCode).split("", Qt::SkipEmptyParts)
                 + QStringList { "OK" }) {
        QQuickItem* button = rig.item("key" + key);
        QVERIFY2(button && rig.shown(button), qPrintable(key));
        rig.click(button);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->property("locked").toBool(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!lock->property("visible").toBool(), 10000);
}

void TestSwitchSettings::dialogShowsStoredSwitch_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("on");
    addStoredForms("cardio expert mode", "QUENTOR", "ExpertMode", "Settings", "expertSwitch");
    addStoredForms("football host announcer", "TELBANE", "Network/HostAnnouncerActive", "Settings", "hostAnnouncerSwitch");
    addStoredForms("raw-data auto-connect", "MIRVO", "Interfaces/AutoConnectBluetooth", "Settings", "autoConnectSwitch");
    addStoredForms("activity automatic mode", "KEVRO", "KEVRO/AutomaticMode", "Settings", "automaticModeSwitch");
    addStoredForms("welcome screen", "MIRVO", "Gui/GuiShowWelcomeScreen", "Settings", "welcomeSwitch");
    addStoredForms("bedside updates", "BRIXO", "Updater/UpdaterActive", "Updates", "hostSection");
    addStoredForms("raw-data updates", "MIRVO", "Updater/UpdaterActive", "Updates", "hostSection");
}

void TestSwitchSettings::dialogShowsStoredSwitch()
{
    QFETCH(QString, edition);
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, action);
    QFETCH(QString, control);
    QFETCH(bool, on);
    const bool bedside = edition == "BRIXO";
    // The bedside reaches no hospital service here (a closed loopback port).
    QVariantMap settings { { key, stored } };
    if (bedside)
        settings.insert("Hospital/RestBaseAdress", "https://127.0.0.1:1/");
    EditionWindowRig rig(edition, settings, [] { Helper::getInstance()->setSetting("Hospital/UnlockPin", kUnlockCode, true); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    if (bedside)
        unlockBedside(rig);
    QVERIFY(!QTest::currentTestFailed());
    rig.triggerAction(action);
    QVERIFY(!QTest::currentTestFailed());
    if (control != "hostSection") {
        QQuickItem* toggle = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((toggle = rig.item(control)) && rig.shown(toggle), 10000);
        QCOMPARE(toggle->property("checked").toBool(), on);
        return;
    }
    QObject* dialog = rig.find("softwareUpdater");
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QQuickItem* section = rig.item(control, dialog);
    QVERIFY(section);
    QCOMPARE(rig.shown(section), on);
    // On, the part says something about the host software (its status or that it is up to date).
    if (on)
        QVERIFY(rig.shown(rig.item("hostUpToDate", dialog)) || rig.shown(rig.item("hostStatus", dialog)));
}

void TestSwitchSettings::unitBluetoothSwitchShowsFeatureBit_data()
{
    QTest::addColumn<bool>("bluetooth");
    QTest::newRow("Bluetooth on") << true;
    QTest::newRow("Bluetooth off") << false;
}

// The Bluetooth switch of a football unit's settings shows the unit's feature bit, also once
// the unit has gone offline, when a click changes nothing and says so.
void TestSwitchSettings::unitBluetoothSwitchShowsFeatureBit()
{
    QFETCH(bool, bluetooth);
    // A football unit on a pseudo-terminal, its Bluetooth module switched as the row says.
    ThreadedUnit unit(m_ports + "/unit", 0x00e1000000000021ull);
    QVERIFY(unit.plugged);
    unit.call([&] {
        auto& state = unit.unit->sim.state();
        state.firmware = QByteArrayLiteral("170704000001H4MW");
        if (bluetooth)
            state.features |= VereravuZuvoro::kFeatureBtEnabled;
        else
            state.features &= ~quint64(VereravuZuvoro::kFeatureBtEnabled);
    });
    EditionWindowRig rig("TELBANE", { { "Interfaces/ExtraSerialPorts", QStringList { unit.port() } } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);
    // Wider than the window's content column (the pages keep to its middle).
    rig.window->resize(1100, rig.window->height());
    QTRY_COMPARE(rig.window->width(), 1100);
    rig.openTab("Roles");
    QVERIFY(!QTest::currentTestFailed());
    QObject* roles = rig.loadedScreen("ferlo");
    QVERIFY(roles);
    QQuickItem* settingsButton = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((settingsButton = rig.item("unitSettingsButton", roles)) && rig.shown(settingsButton), 20000);
    // The row's settings button, at its right end, lies within the window.
    const QRectF button = settingsButton->mapRectToScene(QRectF(0, 0, settingsButton->width(), settingsButton->height()));
    QVERIFY2(button.left() >= 0 && button.right() <= rig.window->width(),
             qPrintable(QString("%1..%2 in %3").arg(button.left()).arg(button.right()).arg(rig.window->width())));
    // The unit's state (with its feature bits) has been read.
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->index(0, 0).data(DevicesModel::BluetoothEnabled).toULongLong(),
                              bluetooth ? quint64(VereravuZuvoro::kFeatureBtEnabled) : quint64(0), 30000);
    rig.click(settingsButton);
    QQuickItem* toggle = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((toggle = rig.item("bluetoothSwitch", roles)) && rig.shown(toggle), 10000);
    QCOMPARE(toggle->property("checked").toBool(), bluetooth);

    // The unit goes offline with the dialog open: a click sends nothing, says so, and the switch
    // keeps what the unit has.
    const int changes = unit.requestsOf("<SetFeature>");
    unit.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 0, 30000);
    QVERIFY(rig.shown(toggle));
    rig.click(toggle);
    QQuickItem* note = nullptr;
    QTRY_VERIFY((note = rig.item("bluetoothNote", roles)) && rig.shown(note));
    QCOMPARE(note->property("text").toString(), QString("Not changed: the unit is offline."));
    QCOMPARE(toggle->property("checked").toBool(), bluetooth);
    QCOMPARE(unit.requestsOf("<SetFeature>"), changes);
}

void TestSwitchSettings::bluetoothSwitchOfAUnitNotAnswering_data()
{
    QTest::addColumn<QString>("edition");
    // The unit model letter at character 12 of the firmware text.
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QString>("tab");
    QTest::newRow("raw-data, devices") << "MIRVO" << QByteArray("170704000001B4MT") << "Devices";
    QTest::newRow("running, devices") << "DALT" << QByteArray("170704000001L4MY") << "Devices";
    QTest::newRow("activity, devices") << "KEVRO" << QByteArray("170704000001F4MV") << "Devices";
    QTest::newRow("football, devices") << "TELBANE" << QByteArray("170704000001H4MW") << "Devices";
    QTest::newRow("football, roles") << "TELBANE" << QByteArray("170704000001H4MW") << "Roles";
}

// A unit that hangs (online, its answers overdue) with its settings open: a click on its
// Bluetooth switch changes nothing and says so, the switch keeps what the unit has, and nothing
// reaches the unit once it answers again. The Bluetooth card's text stands below its title.
void TestSwitchSettings::bluetoothSwitchOfAUnitNotAnswering()
{
    QFETCH(QString, edition);
    QFETCH(QByteArray, firmware);
    QFETCH(QString, tab);
    ThreadedUnit unit(m_ports + "/unit", 0x00e1000000000031ull);
    QVERIFY(unit.plugged);
    unit.call([&] {
        auto& state = unit.unit->sim.state();
        state.firmware = firmware;
        state.features |= VereravuZuvoro::kFeatureBtEnabled;
    });
    const QString serial = QString::number(unit.serial(), 16);
    EditionWindowRig rig(edition, { { "Interfaces/ExtraSerialPorts", QStringList { unit.port() } },
                                    { "Interfaces/DeviceStateRefreshInterval", 1000 },
                                    { "ExpertMode", "true" } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    rig.velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    FilteredDevicesModel* online = rig.velkor->getOnlineDevicesModel();
    QTRY_COMPARE_WITH_TIMEOUT(online->rowCount(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(online->index(0, 0).data(DevicesModel::BluetoothEnabled).toULongLong(),
                              quint64(VereravuZuvoro::kFeatureBtEnabled), 30000);
    rig.window->resize(1100, rig.window->height());
    QTRY_COMPARE(rig.window->width(), 1100);

    // The unit's settings, opened from its row.
    rig.openTab(tab);
    QVERIFY(!QTest::currentTestFailed());
    QObject* screen = rig.loadedScreen(tab == "Roles" ? "ferlo" : "devicesListModifyable");
    QVERIFY(screen);
    QQuickItem* settingsButton = nullptr;
    if (tab == "Roles") {
        QTRY_VERIFY_WITH_TIMEOUT((settingsButton = rig.item("unitSettingsButton", screen)) && rig.shown(settingsButton),
                                 20000);
    } else {
        QQuickItem* row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("deviceRow_" + serial, screen)) && rig.shown(row), 20000);
        settingsButton = rig.item("settingsButton", row);
    }
    rig.click(settingsButton);
    QQuickItem* toggle = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((toggle = rig.item("bluetoothSwitch", screen)) && rig.shown(toggle), 10000);
    QVERIFY(toggle->property("checked").toBool());
    if (tab == "Devices") {
        // The Bluetooth card's text stands below the card's title, inside the card.
        QQuickItem* card = rig.item("bluetoothCard", screen);
        QQuickItem* title = card ? rig.item("cardTitle", card) : nullptr;
        QQuickItem* text = card ? rig.item("bluetoothSwitchText", card) : nullptr;
        QVERIFY(title && text);
        const auto rect = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        QTRY_VERIFY2(rect(text).top() >= rect(title).bottom() && rect(text).left() >= rect(title).left(),
                     qPrintable(QString("title %1,%2 to %3; text from %4,%5").arg(rect(title).left()).arg(rect(title).top())
                                    .arg(rect(title).bottom()).arg(rect(text).left()).arg(rect(text).top())));
    }

    // It hangs: once its answers are overdue a click sends nothing and says why.
    const int changes = unit.requestsOf("<SetFeature>");
    const int states = unit.requestsOf("<GetState>");
    unit.freeze();
    QTRY_VERIFY_WITH_TIMEOUT(!online->index(0, 0).data(DevicesModel::AnsweringRole).toBool(), 20000);
    rig.click(toggle);
    QQuickItem* note = nullptr;
    QTRY_VERIFY((note = rig.item("bluetoothNote", screen)) && rig.shown(note));
    QCOMPARE(note->property("text").toString(), QString("Not changed: the unit does not answer"));
    QVERIFY(toggle->property("checked").toBool());

    // It goes on: it answers the state queries that follow, and the switch reached it never.
    unit.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(online->index(0, 0).data(DevicesModel::AnsweringRole).toBool(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(unit.requestsOf("<GetState>") >= states + 3, 20000);
    QCOMPARE(unit.requestsOf("<SetFeature>"), changes);
    QCOMPARE(online->index(0, 0).data(DevicesModel::BluetoothEnabled).toULongLong(),
             quint64(VereravuZuvoro::kFeatureBtEnabled));
    QVERIFY(toggle->property("checked").toBool());
}

void TestSwitchSettings::splashWindowBySetting_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");
    QTest::newRow("raw-data, text true") << "MIRVO" << QVariant(QString("true")) << true;
    QTest::newRow("raw-data, boolean true") << "MIRVO" << QVariant(true) << true;
    QTest::newRow("raw-data, text false") << "MIRVO" << QVariant(QString("false")) << false;
    QTest::newRow("raw-data, boolean false") << "MIRVO" << QVariant(false) << false;
    // The football edition has no splash image: its splash shows the notice alone.
    QTest::newRow("football, boolean true") << "TELBANE" << QVariant(true) << true;
}

void TestSwitchSettings::splashWindowBySetting()
{
    QFETCH(QString, edition);
    QFETCH(QVariant, stored);
    QFETCH(bool, shown);
    EditionWindowRig rig(edition, { { "Gui/GuiShowSplashScreen", stored } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QWindow* splash = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == "splashWindow")
            splash = window;
    }
    QCOMPARE(splash != nullptr, shown);
    // Its two seconds end, and the main window takes input again.
    if (splash)
        QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), 10000);
}

VELKOR_TEST_WIDGETS_MAIN(TestSwitchSettings)
#include "tst_switchsettings.moc"
