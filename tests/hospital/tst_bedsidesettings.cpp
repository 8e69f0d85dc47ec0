// The bedside settings dialog over the real hospital controller, the real helper and the HTTPS
// peer's registration service: access only with the stored settings code, asked again at every
// opening; every field shows its setting and "Save" writes them in order; fields holding what
// their readers would not accept keep "Save" disabled; the language menu; "Reset Data" asks
// first; "WiFi Config" hands over to the Wi-Fi dialog listing the stored networks; the
// registration status box through progress, success and failure.
#include "HospitalFixture.h"
#include "support/QuickItems.h"

#include "Gui/MaterialModule.h"
#include "Lintra/Controller/WifiConfigurations.h"
#include "Security/AccessCodes.h"
#include "VelkorHelper.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

// Upper limit for the registration exchange with the peer. The wait that uses it ends as soon as
// the progress box disappears, so the full 20 seconds pass only when no outcome arrives.
constexpr int kOutcomeMs = 20000;
const QString kSettingsCodeKey = QString::fromLatin1(AccessCodes::SettingsAccessCodeKey);
const QString kCode = QStringLiteral("ward-2468");

// The main window's part: expertMode, language and the Wi-Fi dialog beside the settings.
const QByteArray kWindow = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import "qml/Screens/BRIXO"
Window {
    id: win
    width: 1000; height: 900; visible: true
    property bool expertMode: false
    property string language: "en"
    property alias dialog: settings
    property alias dialogWiFi: wifi
    BrixoSettings { id: settings; mainWindow: win }
    DialogWiFi { id: wifi }
}
)";

// The edited settings in the order "Save" writes them, with a value each that its reader takes.
const QList<QPair<QString, QString>> kSaved = {
    { "Hospital/LogNurses", "false" },
    { "Hospital/RestBaseAdress", "" }, // the peer's address, filled in at run time
    { "ExpertMode", "true" },
    { "Hospital/SensorInitPollTimeOut", "1500" },
    { "Hospital/AutoSaveTimeoutMs", "20000" },
    { "Hospital/AlarmOutPulseLength", "0" },
    { "Hospital/DisplayTimeoutSeconds", "45" },
    { "Screen/BRIGHT_DAYTIME", "250" },
    { "Screen/DARK_DAYTIME", "120" },
    { "Screen/BRIGHT_NIGHTTIME", "90" },
    { "Screen/DARK_NIGHTTIME", "7" },
    { "Screen/NightTimeBegins", "21" },
    { "Screen/NightTimeEnds", "6" },
    { "Proximity/mSecsToAverage", "2500" },
    { "Proximity/thresholdNextProximity", "-65" },
    { "Proximity/thresholdRoomLevelProximity", "-85" },
};

} // namespace

// Qt Quick keeps its image cache and scene-graph textures until the process ends (the QML test
// runner turns leak reports off for the same reason): in a sanitizer build only those
// allocations go unreported here.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer's runtime looks this function up by its unmangled name, hence extern "C"; in
    // other builds nothing calls it. Each newline-ended entry is matched against the module,
    // function and file names in a leak's allocation stack, and one match hides that leak.
    return "leak:libQt5Quick.so\n"
           "leak:QImageData::create\n"
           "leak:QPlatformIntegration::createPlatformPixmap\n";
}

// Records what the dialog writes, then writes it through the helper.
class SettingsRecorder : public QObject
{
    Q_OBJECT
public:
    // One "name=value" entry for each call, in call order, so comparing the whole list catches a
    // missing, an extra and a misplaced write alike.
    QStringList writes;
    // Must stay invokable with this name, because the dialog reaches it from QML through its
    // settingsStore property. Values may arrive as bool, number or text; toString() brings them to
    // the form used in kSaved, a bool becoming "true" or "false".
    Q_INVOKABLE void setSetting(const QString& name, const QVariant& value)
    {
        writes.append(name + "=" + value.toString());
        // Passing the value on lets a test also read the saved setting back through the helper.
        Helper::getInstance()->setSetting(name, value);
    }
};

// All tests share one window, one dialog and one bed, and stored settings carry over from test to
// test. A test therefore stores the settings it depends on before it opens the dialog, while
// init() restores the code, the language and the settings store.
class TestBedsideSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void accessCode_data();
    void accessCode();
    void fieldsShowAndSaveInOrder();
    void invalidValueDisablesSave_data();
    void invalidValueDisablesSave();
    void languageMenu_data();
    void languageMenu();
    void resetDataAsksFirst();
    void wifiConfigOpensWifiDialog();
    void registrationStatus_data();
    void registrationStatus();

private:
    // Looks only inside the given popup, which matters for names that occur in more than one, such
    // as "negativeButton".
    QQuickItem* item(QObject* in, const QString& name) const;
    QQuickItem* item(const QString& name) const { return item(dialog, name); }
    // "Save" and "Cancel" of the settings dialog itself (the confirmation has buttons of that name too).
    QQuickItem* dialogButton(const char* name) const { return dialog->property(name).value<QQuickItem*>(); }
    void open();
    void close();
    void logIn();
    void click(QQuickItem* button);

    BedSurroundings around;
    Bed bed;
    // Declared before the window so that destruction in reverse order would also remove the QML
    // objects ahead of their engine.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> window;
    // Not owned: it belongs to the window's object tree and is invalid once window is reset.
    QObject* dialog = nullptr;
};

void TestBedsideSettings::initTestCase()
{
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded; later
    // calls have no effect.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    around.startTest();
    // registrationStatus() depends on these values: it sends this pass code in its success row and
    // expects this device id among the settings afterwards.
    PeerRegistration service;
    service.passCode = QStringLiteral("ward-7-code");
    service.deviceId = QStringLiteral("6f1c2a90-bed-0012");
    service.deviceName = QStringLiteral("Bed 12");
    service.devicePassword = QStringLiteral("device-pw");
    around.peer->setRegistration(service);
    around.peer->setRoutes({});

    // Starts from the fixture's fast timing and replaces two delays; this has to happen before
    // build(), which receives the result.
    HospitalController::Timing timing = fastTiming();
    timing.startPollMs = 1000;
    timing.tokenRequestDelayMs = 100;
    bed.build(timing);

    engine = std::make_unique<QQmlEngine>();
    MaterialModule::addToEngine(engine.get());
    // Context properties go in before the component is created, so that bindings find these names
    // when they are first evaluated.
    engine->rootContext()->setContextProperty("helper", VelkorHelper::getInstance());
    for (const auto& property : bed.controller->contextProperties())
        engine->rootContext()->setContextProperty(property.first, property.second);
    QQmlComponent component(engine.get());
    // The QML text comes from kWindow; the URL serves as its base address, against which the
    // relative import "qml/Screens/BRIXO" is resolved.
    component.setData(kWindow, QUrl::fromLocalFile(TestEnvironment::sourcePath("window.qml")));
    window.reset(component.create());
    // create() returns null when the QML fails to load or compile, and errorString() then carries
    // the reason into the test log.
    QVERIFY2(window, qPrintable(component.errorString()));
    dialog = window->property("dialog").value<QObject*>();
    QVERIFY(dialog);
}

void TestBedsideSettings::cleanupTestCase()
{
    // Teardown reverses the set-up: QML objects go before their engine, and the engine goes before
    // the bed whose controller supplied its context properties.
    window.reset();
    engine.reset();
    bed.end();
    around.endTest();
    QVERIFY(around.endCase());
}

// Runs before each test function and again before each data row. accessCode() stores other codes
// and languageMenu() changes the language. fieldsShowAndSaveInOrder() points the store at a local
// recorder, and if that test stops early the dialog would otherwise keep a pointer to a destroyed
// object.
void TestBedsideSettings::init()
{
    Helper::getInstance()->setSetting(kSettingsCodeKey, kCode, true);
    window->setProperty("language", "en");
    dialog->setProperty("settingsStore", QVariant::fromValue<QObject*>(VelkorHelper::getInstance()));
}

// Every test leaves both dialogs closed.
void TestBedsideSettings::cleanup()
{
    // The settings dialog is closed first because its closing can open the Wi-Fi dialog, which the
    // second pass then closes.
    for (QObject* popup : { dialog, window->property("dialogWiFi").value<QObject*>() }) {
        QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(!popup->property("visible").toBool());
    }
}

QQuickItem* TestBedsideSettings::item(QObject* in, const QString& name) const
{
    return findQuickItem(in, name);
}

void TestBedsideSettings::open()
{
    // Opening may run a transition, so the helper waits for "opened" before a test touches the
    // fields.
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(dialog->property("opened").toBool());
}

void TestBedsideSettings::close()
{
    QMetaObject::invokeMethod(dialog, "close");
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// Leaves the dialog open with its settings showing, and needs kCode as the stored code, which
// init() provides. The loop sets nine texts, from "w" to "ward-2468", and the last one alone must
// log in.
void TestBedsideSettings::logIn()
{
    open();
    QQuickItem* field = item("accessCodeField");
    QVERIFY(field);
    // Typed key by key, as on the screen.
    for (int i = 1; i <= kCode.size(); ++i)
        field->setProperty("text", kCode.left(i));
    QVERIFY(dialog->property("loggedIn").toBool());
}

// Emits the button's signal directly instead of sending a mouse event. A hidden or disabled button
// would emit it too, so the checks come first, and a failed one returns before the signal is sent.
// The handlers run within this call, so their direct effects can be checked right after it.
void TestBedsideSettings::click(QQuickItem* button)
{
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QVERIFY(button->isEnabled());
    QMetaObject::invokeMethod(button, "clicked");
}

void TestBedsideSettings::accessCode_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("stored code typed") << kCode << kCode << true;
    QTest::newRow("wrong code") << kCode << "ward-2469" << false;
    // kCode.left(4) is "ward": a comparison that accepted a mere beginning of the code would fail
    // here.
    QTest::newRow("beginning of the stored code") << kCode << kCode.left(4) << false;
    // Both texts are empty and therefore equal, yet access must stay closed. The typing loop runs
    // zero times, so this row checks the state right after opening.
    QTest::newRow("no code stored, nothing typed") << "" << "" << false;
    QTest::newRow("no code stored, text typed") << "" << "ward" << false;
}

void TestBedsideSettings::accessCode()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, loggedIn);
    // Replaces the code set by init() and has to come before open().
    Helper::getInstance()->setSetting(kSettingsCodeKey, stored, true);

    open();
    QQuickItem* field = item("accessCodeField");
    QQuickItem* settings = item("settingsColumn");
    QVERIFY(field && settings);
    QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
    QVERIFY(field->isVisible());
    QVERIFY(!settings->isVisible());
    QCOMPARE(dialog->property("positiveButtonText").toString(), QString());

    // The settings appear the moment the text equals the code, without a button.
    for (int i = 1; i <= typed.size(); ++i) {
        // Checked before each key, so every proper beginning of the text must leave the dialog
        // locked. For "ward-2468" the last check sees eight characters typed, and the ninth then
        // unlocks it.
        QVERIFY(!dialog->property("loggedIn").toBool());
        field->setProperty("text", typed.left(i));
    }
    QCOMPARE(dialog->property("loggedIn").toBool(), loggedIn);
    QCOMPARE(settings->isVisible(), loggedIn);
    QCOMPARE(field->isVisible(), !loggedIn);
    if (loggedIn) {
        QCOMPARE(dialog->property("positiveButtonText").toString(), QString("Save"));
        // The typed code is wiped as soon as it is accepted.
        QCOMPARE(field->property("text").toString(), QString());
    }

    // Reopening asks again.
    close();
    open();
    // The same field and column items are still used after reopening, so these checks show that
    // the dialog resets its state.
    QVERIFY(!dialog->property("loggedIn").toBool());
    QCOMPARE(field->property("text").toString(), QString());
    QVERIFY(!settings->isVisible());
}

void TestBedsideSettings::fieldsShowAndSaveInOrder()
{
    Helper* helper = Helper::getInstance();
    const QString baseAddress = around.peer->baseAddress();
    // The switches start opposite to what is saved later: LogNurses goes from true to false and
    // ExpertMode from false to true.
    helper->setSetting("Hospital/LogNurses", "true");
    helper->setSetting("ExpertMode", "false");
    helper->setSetting("Hospital/RestBaseAdress", baseAddress);
    // Distinct stored values, so that a field showing its neighbour's setting shows.
    const QStringList shown = { "1000", "600000", "1000", "10", "255", "200", "254", "199", "22", "7", "2000", "-70", "-80" };
    // The first three entries of kSaved, two switches and the address, are handled separately. The
    // other thirteen pair with shown at i - 3: i = 3 stores "1000" for the sensor poll, i = 15
    // stores "-80" for the room level threshold. Adding an entry to kSaved needs one at the same
    // place in shown.
    for (int i = 3; i < kSaved.size(); ++i)
        helper->setSetting(kSaved.at(i).first, shown.at(i - 3));

    SettingsRecorder recorder;
    dialog->setProperty("settingsStore", QVariant::fromValue<QObject*>(&recorder));
    logIn();
    QCOMPARE(item("Hospital/RestBaseAdress")->property("text").toString(), baseAddress);
    for (int i = 3; i < kSaved.size(); ++i)
        QCOMPARE(item(kSaved.at(i).first)->property("text").toString(), shown.at(i - 3));
    QVERIFY(item("logNurseSwitch")->property("checked").toBool());
    QVERIFY(!item("expertModeSwitch")->property("checked").toBool());

    // The address field is left untouched; the expected list below still contains it, because
    // "Save" writes unchanged settings too.
    item("logNurseSwitch")->setProperty("checked", false);
    item("expertModeSwitch")->setProperty("checked", true);
    for (int i = 3; i < kSaved.size(); ++i)
        item(kSaved.at(i).first)->setProperty("text", kSaved.at(i).second);
    click(dialogButton("positiveButton"));

    QStringList expected;
    for (const auto& saved : kSaved)
        expected << saved.first + "=" + (saved.first == "Hospital/RestBaseAdress" ? baseAddress : saved.second);
    QCOMPARE(recorder.writes, expected);
    // Saving must also update the running window's property, which was declared false, besides the
    // stored setting.
    QVERIFY(window->property("expertMode").toBool());
    QCOMPARE(helper->getSetting("Screen/DARK_NIGHTTIME").toString(), QString("7"));
    QCOMPARE(helper->getSetting("Screen/BRIGHT_NIGHTTIME").toString(), QString("90"));
    QTRY_VERIFY(!dialog->property("visible").toBool());

    // "Cancel" writes nothing.
    recorder.writes.clear();
    logIn();
    // "8" is a valid hour-independent brightness, so it is "Cancel" and not a refused value that
    // keeps it from being written.
    item("Screen/DARK_NIGHTTIME")->setProperty("text", "8");
    click(dialogButton("negativeButton"));
    QCOMPARE(recorder.writes, QStringList());
    QCOMPARE(helper->getSetting("Screen/DARK_NIGHTTIME").toString(), QString("7"));
    dialog->setProperty("settingsStore", QVariant::fromValue<QObject*>(VelkorHelper::getInstance()));
}

// The key column is both the setting's name and the field's object name. Each row pairs a refused
// value with an accepted one, mostly right at the limit: brightness ends at 255, hours at 23, and
// thresholds run from -127 to 0.
void TestBedsideSettings::invalidValueDisablesSave_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QString>("taken");
    QTest::newRow("brightness above 255") << "Screen/DARK_DAYTIME" << "256" << "255";
    QTest::newRow("brightness negative") << "Screen/BRIGHT_NIGHTTIME" << "-1" << "0";
    QTest::newRow("hour 24") << "Screen/NightTimeBegins" << "24" << "23";
    QTest::newRow("hour not a number") << "Screen/NightTimeEnds" << "7am" << "0";
    QTest::newRow("threshold above 0 dBm") << "Proximity/thresholdNextProximity" << "1" << "0";
    QTest::newRow("threshold below -127 dBm") << "Proximity/thresholdRoomLevelProximity" << "-128" << "-127";
    QTest::newRow("sensor poll below 1000 ms") << "Hospital/SensorInitPollTimeOut" << "999" << "1000";
    QTest::newRow("save interval below 10000 ms") << "Hospital/AutoSaveTimeoutMs" << "9999" << "10000";
    QTest::newRow("alarm pulse negative") << "Hospital/AlarmOutPulseLength" << "-1" << "1";
    QTest::newRow("display timeout negative") << "Hospital/DisplayTimeoutSeconds" << "-5" << "0";
    // Shows that whole numbers are required: 2.5 is refused although 3 and 0 are both accepted.
    QTest::newRow("display timeout fraction") << "Hospital/DisplayTimeoutSeconds" << "2.5" << "3";
    QTest::newRow("average window empty") << "Proximity/mSecsToAverage" << "" << "300";
    // The address rows need both the https scheme and a host; a port and a numeric host are
    // accepted, as the last row shows.
    QTest::newRow("base address over http") << "Hospital/RestBaseAdress" << "http://ward.example/wsDev/"
                                           << "https://ward.example/wsDev/";
    QTest::newRow("base address without host") << "Hospital/RestBaseAdress" << "https:///wsDev/"
                                              << "https://10.0.0.5:8443/";
}

void TestBedsideSettings::invalidValueDisablesSave()
{
    QFETCH(QString, key);
    QFETCH(QString, refused);
    QFETCH(QString, taken);
    // "Save" depends on all fields together, so the address must be valid before another field is
    // tested.
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", around.peer->baseAddress());
    logIn();
    QQuickItem* save = dialogButton("positiveButton");
    QQuickItem* field = item(key);
    QVERIFY(save && field);
    // Establishes that everything is valid at the start, so the disabling below can come only from
    // the field under test.
    QVERIFY(save->isEnabled());

    field->setProperty("text", refused);
    QVERIFY(!save->isEnabled());
    QVERIFY(field->property("hasError").toBool());
    // Correcting the text must clear the error and enable "Save" at once, without reopening the
    // dialog.
    field->setProperty("text", taken);
    QVERIFY(save->isEnabled());
    QVERIFY(!field->property("hasError").toBool());
    close();
}

void TestBedsideSettings::languageMenu_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    QTest::newRow("ge stored before") << "ge";
    QTest::newRow("another language") << "fr";
}

// The program has no translations: the menu offers English alone and shows it whatever was
// stored; the choice is written at once (English) and stays after "Cancel".
void TestBedsideSettings::languageMenu()
{
    QFETCH(QString, language);
    // The language is set both on the window and in the stored settings, so neither source can
    // make the menu show something other than English.
    window->setProperty("language", language);
    Helper::getInstance()->setSetting("Gui/GuiLanguage", language);
    logIn();
    QQuickItem* menu = item("languageMenu");
    QVERIFY(menu);
    QCOMPARE(menu->property("count").toInt(), 1);
    QCOMPARE(menu->property("selectedIndex").toInt(), 0);
    QCOMPARE(menu->property("displayText").toString(), QString("English"));

    // Stands for picking the first entry. In the "ge" row the stored value must change from "ge"
    // to "en" here, since the "Cancel" that follows does not write or undo it.
    QMetaObject::invokeMethod(menu, "itemSelected", Q_ARG(int, 0));
    click(dialogButton("negativeButton"));
    QCOMPARE(Helper::getInstance()->getSetting("Gui/GuiLanguage").toString(), QString("en"));
}

void TestBedsideSettings::resetDataAsksFirst()
{
    const QString dataFolder = VelkorHelper::getInstance()->getDataPath();
    // The folder has to exist beforehand, otherwise its presence after "Cancel" could not be
    // checked.
    QVERIFY(QDir().mkpath(dataFolder));
    logIn();
    click(item("resetDataButton"));
    QObject* confirmation = dialog->findChild<QObject*>("resetConfirmation");
    QVERIFY(confirmation);
    QTRY_VERIFY(confirmation->property("opened").toBool());
    // Searched inside the confirmation, because the settings dialog has a "Cancel" of its own that
    // would close the wrong popup.
    QQuickItem* cancel = item(confirmation, "negativeButton");
    click(cancel);
    QTRY_VERIFY(!confirmation->property("visible").toBool());
    QVERIFY(QDir(dataFolder).exists());
    QVERIFY(dialog->property("visible").toBool());
}

void TestBedsideSettings::wifiConfigOpensWifiDialog()
{
    // Empties the stored list first, so that add() reports a new network and the one name listed
    // later must be "Ward-WLAN".
    Helper::getInstance()->setSetting(QString::fromLatin1(WifiConfigurations::kSettingName), QByteArray(), true);
    QCOMPARE(WifiConfigurations::add("Ward-WLAN", "s3cret", "2"), WifiConfigurations::Added);
    auto* wifi = window->property("dialogWiFi").value<QObject*>();
    QVERIFY(wifi);
    logIn();
    click(item("wifiConfigButton"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QTRY_VERIFY(wifi->property("opened").toBool());
    QQuickItem* name = nullptr;
    // List entries may be created only after the dialog has opened, so the lookup is repeated
    // until it finds one, and name keeps the result for the check below.
    QTRY_VERIFY((name = item(wifi, "networkName")) != nullptr);
    QCOMPARE(name->property("text").toString(), QString("Ward-WLAN"));

    // The next closing of the settings dialog opens nothing.
    QMetaObject::invokeMethod(wifi, "close");
    QTRY_VERIFY(!wifi->property("visible").toBool());
    open();
    close();
    // That something does not open cannot be waited for as a condition, so a fixed pause gives a
    // delayed opening time to show itself.
    QTest::qWait(100);
    QVERIFY(!wifi->property("visible").toBool());
}

void TestBedsideSettings::registrationStatus_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("service knows the code") << "ward-7-code" << true;
    QTest::newRow("service refuses the code") << "wrong-code" << false;
}

void TestBedsideSettings::registrationStatus()
{
    QFETCH(QString, code);
    QFETCH(bool, succeeds);
    logIn();

    QQuickItem* field = item("registrationCodeField");
    QQuickItem* button = item("registerButton");
    QQuickItem* progress = item("registrationProgress");
    QQuickItem* complete = item("registrationComplete");
    QQuickItem* failed = item("registrationFailed");
    QVERIFY(field && button && progress && complete && failed);
    // With no code entered, registration cannot be started.
    QVERIFY(!button->isEnabled());
    QVERIFY(!progress->isVisible() && !complete->isVisible() && !failed->isVisible());

    field->setProperty("text", code);
    click(button);
    // The click handler has run, but the event loop has not been entered since, so the progress
    // box must be showing before any answer is handled.
    QVERIFY(progress->isVisible());
    QVERIFY(!complete->isVisible() && !failed->isVisible());

    // The wait processes events, which lets the peer's answer arrive; after it exactly one of the
    // two outcome boxes may be visible.
    QTRY_VERIFY_WITH_TIMEOUT(!progress->isVisible(), kOutcomeMs);
    QCOMPARE(complete->isVisible(), succeeds);
    QCOMPARE(failed->isVisible(), !succeeds);
    // Checked for the success row alone: the setting is not cleared between rows, so after a
    // refusal it may still hold the id from the row before.
    if (succeeds)
        QCOMPARE(Helper::getInstance()->getSetting("Hospital/DeviceId").toString(), QString("6f1c2a90-bed-0012"));

    // Reopening resets the status box and the code.
    close();
    open();
    // The flags are read from the dialog rather than from the boxes' visibility, because the
    // settings stay hidden after reopening until the code is typed again.
    QVERIFY(!dialog->property("registering").toBool());
    QVERIFY(!dialog->property("registerComplete").toBool());
    QVERIFY(!dialog->property("registerFailed").toBool());
    QCOMPARE(field->property("text").toString(), QString());
}

VELKOR_TEST_GUI_MAIN(TestBedsideSettings)
#include "tst_bedsidesettings.moc"
