// The bedside window as the nurse and the technician meet it on the bedside computer's 800 × 480
// screen: the program's window (loaded by the GUI manager) over the real hospital controller and
// helper, driven by clicks, the mouse wheel and keys at the items' places. Every control of each
// dialog comes into reach by scrolling; "Clear Alarms" clears on the first tap whatever dialog is
// open; the lock closes the dialogs behind the settings code; refused access codes and the
// lock-out after five of them are shown, with the seconds left; the delete button of a Wi-Fi row
// removes that row alone and an empty network name is refused (judged in the stored setting too);
// the plotter opens on the newest data. Any QML warning fails the test.

#include "hospital/HospitalFixture.h"
#include "support/LogCapture.h"
#include "support/QuickItems.h"

#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Lintra/Controller/WifiConfigurations.h"
#include "Security/AccessCodes.h"
#include "VelkorHelper.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QtWebView/QtWebView>

#include <functional>
#include <memory>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

const QString kUnlockCode = QStringLiteral("2580");
const QString kSettingsCode = QStringLiteral("ward-2468");
constexpr int kWaitMs = 30000;

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// A name for messages: the object name, else the shown text, else the type.
QString describe(const QQuickItem* item)
{
    if (!item->objectName().isEmpty())
        return item->objectName();
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        return QStringLiteral("\"%1\"").arg(text);
    const QString placeholder = item->property("placeholderText").toString();
    if (!placeholder.isEmpty())
        return QStringLiteral("field \"%1\"").arg(placeholder);
    return QString::fromLatin1(item->metaObject()->className());
}

// Things a user taps or types into: buttons, text fields, drop-downs, and the mouse areas of the
// screens' own buttons, tiles and list rows (not those inside a button, which the button stands
// for, nor the touch areas of charts).
bool isControl(QQuickItem* item)
{
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") || item->inherits("QQuickComboBox"))
        return true;
    if (!item->inherits("QQuickMouseArea"))
        return false;
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickAbstractButton") || p->inherits("QQuickComboBox") || p->inherits("DeclarativeChart"))
            return false;
    }
    return true;
}

// Shown: the item and every item above it visible and not transparent.
bool shown(const QQuickItem* item)
{
    for (const QQuickItem* p = item; p; p = p->parentItem()) {
        if (!p->isVisible() || p->opacity() <= 0.0)
            return false;
    }
    return true;
}

} // namespace

class TestBedsideWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void everyDialogControlInReach_data();
    void everyDialogControlInReach();
    void clearAlarmsThroughAnOpenDialog_data();
    void clearAlarmsThroughAnOpenDialog();
    void lockClosesTheDialogsBehindTheSettingsCode_data();
    void lockClosesTheDialogsBehindTheSettingsCode();
    void refusedCodesAndTheLockoutAreShown();
    void wifiRowDeletedAloneAndEmptyNameRefused();
    void plotterOpensOnTheNewestData();

private:
    // ---- finding ----
    QList<QObject*> objects(QObject* root = nullptr) const;
    QObject* find(const QString& name, QObject* root = nullptr) const;
    QQuickItem* item(const QString& name, QObject* root = nullptr) const;
    QObject* windowDialog(const char* property) const { return window->property(property).value<QObject*>(); }
    QQuickItem* actionButton(const QString& actionName) const;

    // ---- acting as the user ----
    void wheel(QQuickItem* area, int notches);
    // Scrolls every area that holds the item with the mouse wheel until the item lies in it (or
    // the area goes no further); returns why the item is still out of reach, empty when it is in
    // reach: seen whole in the window, its middle clear of the areas' scroll bars.
    QString scrollIntoReach(QQuickItem* target);
    // Waits for the next frame of the window.
    void settle();
    void click(QQuickItem* target);
    void typeText(const QString& text);
    void clearField();
    void pressKeys(const QStringList& keys);
    void unlock();
    QObject* openByAction(const QString& actionName, const char* dialogProperty);
    QObject* openSettings(bool logIn);
    QObject* openFromPage(const char* buttonName, QObject* dialog);
    QObject* openDialog(const QString& row);
    bool opened(QObject* popup) const { return popup && popup->property("opened").toBool(); }
    QString helperText(const char* fieldName) const;

    BedSurroundings around;
    std::unique_ptr<ShiftedClock> clock;
    std::unique_ptr<Bed> bed;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<GuiManager> gui;
    QQuickWindow* window = nullptr;
};

void TestBedsideWindow::initTestCase()
{
    // As the program's start does: the web view's engine is loaded in the GUI thread before a
    // screen (the web front-end page) imports it from the QML loader thread.
    QtWebView::initialize();
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestBedsideWindow::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestBedsideWindow::init()
{
    around.startTest();
    answerTime(*around.peer);
    Helper* helper = Helper::getInstance();
    DefaultSettings::setupDefaultSettings();
    helper->setSetting("Hospital/UnlockPin", kUnlockCode, true);
    helper->setSetting("Hospital/SettingsAccessCode", kSettingsCode, true);
    helper->setSetting("Hospital/BedExitAlarmEnabled", QString("true"));
    helper->setSetting("Hospital/AlarmOutPulseLength", 0);
    helper->setSetting("Hospital/DisplayTimeoutSeconds", 0);
    helper->setSetting("Hospital/LogNurses", QString("false"));
    helper->setSetting("Gui/GuiShowSplashScreen", QString("false"));
    helper->setSetting("Gui/GuiVirtualKeyboard", QString("false"));
    helper->setSetting("Gui/GuiScalingFactor", 1);
    helper->setSetting("Gui/GuiShowWelcomeScreen", false);
    helper->setSetting("ExpertMode", QString("false"));
    helper->setSetting(QString::fromLatin1(WifiConfigurations::kSettingName), QByteArray(), true);

    // The program clock runs with real time; the lock-out test moves it on.
    clock = std::make_unique<ShiftedClock>();
    bed = std::make_unique<Bed>();
    bed->build(fastTiming());
    log = std::make_unique<LogCapture>();
    gui = std::make_unique<GuiManager>();
    gui->addContextProperties(bed->controller->contextProperties());
    gui->InitGui();
    QVERIFY2(gui->loadFailure().isEmpty(), qPrintable(gui->loadFailure()));
    window = qobject_cast<QQuickWindow*>(gui->getEngine()->rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(800, 480));
    QTRY_VERIFY_WITH_TIMEOUT(item("mobilityMonitor"), kWaitMs);
}

void TestBedsideWindow::cleanup()
{
    QStringList qmlWarnings;
    if (log) {
        for (const QString& line : log->all()) {
            if (line.contains(QLatin1String("qrc:/qml/")))
                qmlWarnings.append(line);
        }
    }
    // A test that ended within a lock-out of the access codes leaves the codes taken again.
    if (clock && VelkorHelper::getInstance()->accessCodeLockoutSeconds() > 0) {
        clock->shift(AccessCodes::kLockoutMs + 1000);
        VelkorHelper::getInstance()->checkSecret(QString::fromLatin1(AccessCodes::UnlockPinKey), kUnlockCode);
    }
    window = nullptr;
    gui.reset();
    log.reset();
    bed.reset();
    clock.reset();
    around.endTest();
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join('\n')));
}

// ---- finding ----

QList<QObject*> TestBedsideWindow::objects(QObject* root) const
{
    QList<QObject*> found;
    QList<QObject*> pending;
    QSet<QObject*> seen;
    if (root) {
        pending.append(root);
        if (auto* content = root->property("contentItem").value<QObject*>())
            pending.append(content);
    } else {
        pending << window << window->contentItem() << window->property("overlay").value<QObject*>();
    }
    while (!pending.isEmpty()) {
        QObject* next = pending.takeFirst();
        if (!next || seen.contains(next))
            continue;
        seen.insert(next);
        found.append(next);
        pending.append(next->children());
        if (auto* quick = qobject_cast<QQuickItem*>(next))
            for (QQuickItem* child : quick->childItems())
                pending.append(child);
    }
    return found;
}

QObject* TestBedsideWindow::find(const QString& name, QObject* root) const
{
    for (QObject* object : objects(root)) {
        if (object->objectName() == name)
            return object;
    }
    return nullptr;
}

QQuickItem* TestBedsideWindow::item(const QString& name, QObject* root) const
{
    return qobject_cast<QQuickItem*>(find(name, root));
}

QQuickItem* TestBedsideWindow::actionButton(const QString& actionName) const
{
    for (int i = 0; i < 5; ++i) {
        QQuickItem* button = item(QStringLiteral("actionBarButton%1").arg(i));
        QObject* action = button ? button->property("action").value<QObject*>() : nullptr;
        if (action && action->property("name").toString() == actionName && shown(button))
            return button;
    }
    return nullptr;
}

QString TestBedsideWindow::helperText(const char* fieldName) const
{
    QQuickItem* field = item(QString::fromLatin1(fieldName));
    QQuickItem* label = field ? item(QStringLiteral("helperText"), field) : nullptr;
    if (!label || !shown(label))
        return QString();
    // A message cut off at the field's width is not what it says.
    const QString text = label->property("text").toString().trimmed();
    return label->property("truncated").toBool() ? text + " (cut off)" : text;
}

// ---- acting as the user ----

void TestBedsideWindow::wheel(QQuickItem* area, int notches)
{
    // Near the area's left edge, where no list inside it takes the wheel first.
    const QRectF r = sceneRect(area);
    const QPointF at(r.left() + qMin<qreal>(8, r.width() / 2), r.center().y());
    QWheelEvent event(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // A flickable takes a wheel turn only after time has passed since the last event it saw; the
    // test's mouse events count their time from 0.
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    event.setTimestamp(ulong(1000000000 + since.elapsed()));
    QCoreApplication::sendEvent(window, &event);
}

QString TestBedsideWindow::scrollIntoReach(QQuickItem* target)
{
    QList<QQuickItem*> areas;
    for (QQuickItem* p = target->parentItem(); p; p = p->parentItem()) {
        if (p->inherits("QQuickFlickable"))
            areas.append(p);
    }
    for (QQuickItem* area : areas) {
        for (int turn = 0; turn < 100; ++turn) {
            const QRectF view = sceneRect(area);
            const QRectF r = sceneRect(target);
            if (r.top() >= view.top() - 0.5 && r.bottom() <= view.bottom() + 0.5)
                break;
            const qreal before = area->property("contentY").toReal();
            // A notch up brings the content above into view.
            wheel(area, r.top() < view.top() ? 1 : -1);
            QTest::qWaitFor([area] { return !area->property("moving").toBool(); }, 5000);
            if (qAbs(area->property("contentY").toReal() - before) < 0.5)
                break;
        }
    }
    const QRectF r = sceneRect(target);
    const QRectF screen(0, 0, window->width(), window->height());
    if (!screen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
        return QStringLiteral("outside the window");
    // Seen only inside every item that clips what it holds, and inside its dialog's card.
    for (QQuickItem* p = target->parentItem(); p; p = p->parentItem()) {
        if ((p->clip() || p->inherits("QQuickPopupItem")) && !sceneRect(p).adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
            return QStringLiteral("cut off by ") + describe(p);
    }
    for (QQuickItem* area : areas) {
        for (QQuickItem* sibling : area->parentItem()->childItems()) {
            if (sibling->inherits("QQuickScrollBar") && shown(sibling) && sceneRect(sibling).contains(r.center()))
                return QStringLiteral("under a scroll bar");
        }
    }
    return QString();
}

void TestBedsideWindow::settle()
{
    // Positioners lay out their items when the next frame is made: a user sees that frame.
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    window->update();
    QVERIFY(frame.wait(kWaitMs));
}

void TestBedsideWindow::click(QQuickItem* target)
{
    QVERIFY(target);
    settle();
    QVERIFY2(shown(target), qPrintable(describe(target) + " not shown"));
    const QString outOfReach = scrollIntoReach(target);
    QVERIFY2(outOfReach.isEmpty(), qPrintable(describe(target) + ": " + outOfReach));
    const QPointF centre = sceneRect(target).center();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void TestBedsideWindow::typeText(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

void TestBedsideWindow::clearField()
{
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
}

void TestBedsideWindow::pressKeys(const QStringList& keys)
{
    for (const QString& key : keys)
        click(item("key" + key));
}

void TestBedsideWindow::unlock()
{
    QTRY_VERIFY_WITH_TIMEOUT(opened(find("lockScreen")), kWaitMs);
    pressKeys(QStringList { "Clear" } + kUnlockCode.split(QString(), Qt::SkipEmptyParts) + QStringList { "OK" });
    QTRY_VERIFY_WITH_TIMEOUT(!window->property("locked").toBool(), kWaitMs);
}

QObject* TestBedsideWindow::openByAction(const QString& actionName, const char* dialogProperty)
{
    QQuickItem* button = nullptr;
    if (!QTest::qWaitFor([&] { return (button = actionButton(actionName)) != nullptr; }, kWaitMs))
        return nullptr;
    click(button);
    QObject* dialog = windowDialog(dialogProperty);
    return QTest::qWaitFor([&] { return opened(dialog); }, kWaitMs) ? dialog : nullptr;
}

QObject* TestBedsideWindow::openSettings(bool logIn)
{
    QObject* settings = openByAction("Settings", "dialogSettings");
    if (!settings || !logIn)
        return settings;
    click(item("accessCodeField", settings));
    typeText(kSettingsCode);
    return settings->property("loggedIn").toBool() ? settings : nullptr;
}

QObject* TestBedsideWindow::openFromPage(const char* buttonName, QObject* dialog)
{
    click(item(QString::fromLatin1(buttonName)));
    return QTest::qWaitFor([&] { return opened(dialog); }, kWaitMs) ? dialog : nullptr;
}

// The dialog of the row, opened from the unlocked window as the user opens it.
QObject* TestBedsideWindow::openDialog(const QString& row)
{
    if (row == "settings code")
        return openSettings(false);
    if (row == "settings")
        return openSettings(true);
    if (row == "reset confirmation") {
        QObject* settings = openSettings(true);
        if (!settings)
            return nullptr;
        click(item("resetDataButton", settings));
        QObject* confirmation = find("resetConfirmation", settings);
        return QTest::qWaitFor([&] { return opened(confirmation); }, kWaitMs) ? confirmation : nullptr;
    }
    if (row == "wifi") {
        QObject* settings = openSettings(true);
        if (!settings)
            return nullptr;
        click(item("wifiConfigButton", settings));
        QObject* wifi = windowDialog("dialogWiFi");
        return QTest::qWaitFor([&] { return opened(wifi); }, kWaitMs) ? wifi : nullptr;
    }
    if (row == "version info")
        return openByAction("Version Info", "versionInfo");
    if (row == "updates")
        return openByAction("Updates", "softwareUpdater");
    if (row == "plotter")
        return openByAction("Plotter", "plotter");
    if (row == "visit")
        return openFromPage("visitButton", windowDialog("confirmVisit"));
    if (row == "visit with nurses") {
        Helper::getInstance()->setSetting("Hospital/LogNurses", QString("true"));
        return openFromPage("visitButton", windowDialog("confirmVisit"));
    }
    if (row == "medication")
        return openFromPage("medicationButton", windowDialog("medicationDialog"));
    if (row == "absence")
        return openFromPage("absenceButton", find("absenceDialog"));
    return nullptr;
}

// ---- the tests ----

void TestBedsideWindow::everyDialogControlInReach_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : { "settings code", "settings", "reset confirmation", "wifi", "version info", "updates",
                             "plotter", "visit", "visit with nurses", "absence", "medication" })
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestBedsideWindow::everyDialogControlInReach()
{
    QFETCH(QString, row);
    unlock();
    QObject* dialog = openDialog(row);
    QVERIFY2(dialog, "the dialog did not open");
    settle();
    // The dialog's fields and buttons, each scrolled to as the user does.
    QStringList outOfReach;
    int controls = 0;
    for (QObject* object : objects(dialog->property("contentItem").value<QObject*>())) {
        auto* candidate = qobject_cast<QQuickItem*>(object);
        if (!candidate || !isControl(candidate) || !shown(candidate))
            continue;
        ++controls;
        const QString why = scrollIntoReach(candidate);
        if (!why.isEmpty())
            outOfReach.append(describe(candidate) + ": " + why);
    }
    QVERIFY(controls > 0);
    QVERIFY2(outOfReach.isEmpty(), qPrintable(outOfReach.join('\n')));
}

void TestBedsideWindow::clearAlarmsThroughAnOpenDialog_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : { "settings code", "settings", "wifi", "version info", "visit" })
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestBedsideWindow::clearAlarmsThroughAnOpenDialog()
{
    QFETCH(QString, row);
    HospitalController* controller = bed->controller.get();
    unlock();
    QObject* dialog = openDialog(row);
    QVERIFY2(dialog, "the dialog did not open");

    controller->bedExit();
    QVERIFY(controller->getBedExitAlarmStatus());
    QTRY_COMPARE_WITH_TIMEOUT(item("alarmBarBottom")->opacity(), 1.0, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(alarmPins(*around.sysfs), QString("11"), kWaitMs);

    // One tap: the alarm is cleared, and the dialog stays as the nurse left it.
    click(item("clearAlarmsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!controller->getBedExitAlarmStatus(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(alarmPins(*around.sysfs), QString("00"), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!item("alarmBars")->isVisible(), kWaitMs);
    QVERIFY(opened(dialog));
}

void TestBedsideWindow::lockClosesTheDialogsBehindTheSettingsCode_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : { "settings", "reset confirmation", "wifi" })
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestBedsideWindow::lockClosesTheDialogsBehindTheSettingsCode()
{
    QFETCH(QString, row);
    unlock();
    QObject* dialog = openDialog(row);
    QVERIFY2(dialog, "the dialog did not open");
    QObject* settings = windowDialog("dialogSettings");
    QObject* wifi = windowDialog("dialogWiFi");
    QObject* confirmation = find("resetConfirmation", settings);

    // The display times out while the technician is away.
    Helper::getInstance()->setSetting("Hospital/DisplayTimeoutSeconds", 1);
    QTRY_VERIFY_WITH_TIMEOUT(window->property("locked").toBool(), kWaitMs);
    Helper::getInstance()->setSetting("Hospital/DisplayTimeoutSeconds", 0);
    for (QObject* popup : { settings, wifi, confirmation })
        QTRY_VERIFY2_WITH_TIMEOUT(!popup->property("visible").toBool(), qPrintable(popup->objectName()), kWaitMs);

    // The unlock code alone reaches none of them: the settings ask for their code again.
    unlock();
    for (QObject* popup : { settings, wifi, confirmation })
        QVERIFY2(!popup->property("visible").toBool(), qPrintable(popup->objectName()));
    QVERIFY(openSettings(false));
    QVERIFY(!settings->property("loggedIn").toBool());
    QVERIFY(shown(item("accessCodeField", settings)));
    QVERIFY(!shown(item("settingsColumn", settings)));
}

void TestBedsideWindow::refusedCodesAndTheLockoutAreShown()
{
    // The lock screen: a wrong code says so.
    QTRY_VERIFY_WITH_TIMEOUT(opened(find("lockScreen")), kWaitMs);
    pressKeys({ "9", "9", "OK" });
    QCOMPARE(helperText("pinField"), QString("Wrong code"));
    unlock();
    QCOMPARE(helperText("pinField"), QString());

    // The settings: a submitted wrong code says so; typing anew takes the message away.
    QObject* settings = openSettings(false);
    QVERIFY(settings);
    QCOMPARE(helperText("accessCodeField"), QString());
    click(item("accessCodeField", settings));
    typeText("a1");
    QCOMPARE(helperText("accessCodeField"), QString());
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(helperText("accessCodeField"), QString("Wrong code"));
    for (const QString& wrong : { "b2", "c3", "d4" }) {
        clearField();
        typeText(wrong);
        QCOMPARE(helperText("accessCodeField"), QString());
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(helperText("accessCodeField"), QString("Wrong code"));
    }
    // The fifth wrong code starts the lock-out, shown at once; the right code is refused with it.
    clearField();
    typeText("e5");
    const QRegularExpression lockout(QStringLiteral("^Too many wrong codes\\. Wait (\\d+) s$"));
    QRegularExpressionMatch match = lockout.match(helperText("accessCodeField"));
    QVERIFY2(match.hasMatch(), qPrintable(helperText("accessCodeField")));
    clearField();
    typeText(kSettingsCode);
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(!settings->property("loggedIn").toBool());
    match = lockout.match(helperText("accessCodeField"));
    QVERIFY2(match.hasMatch(), qPrintable(helperText("accessCodeField")));
    QVERIFY2(match.captured(1).toInt() >= 1 && match.captured(1).toInt() <= 60, qPrintable(match.captured(0)));

    // The lock screen shows the lock-out too, and refuses the right code with it.
    click(settings->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY_WITH_TIMEOUT(!settings->property("visible").toBool(), kWaitMs);
    click(actionButton("Lock device"));
    QVERIFY(window->property("locked").toBool());
    QTRY_VERIFY2_WITH_TIMEOUT(lockout.match(helperText("pinField")).hasMatch(), qPrintable(helperText("pinField")), kWaitMs);
    pressKeys(kUnlockCode.split(QString(), Qt::SkipEmptyParts) + QStringList { "OK" });
    QVERIFY(window->property("locked").toBool());
    QVERIFY2(lockout.match(helperText("pinField")).hasMatch(), qPrintable(helperText("pinField")));

    // The seconds left count down with the program clock; at the end codes are taken again.
    clock->shift(30000);
    QTRY_VERIFY_WITH_TIMEOUT(lockout.match(helperText("pinField")).hasMatch()
                                 && lockout.match(helperText("pinField")).captured(1).toInt() <= 30, kWaitMs);
    clock->shift(31000);
    QTRY_COMPARE_WITH_TIMEOUT(helperText("pinField"), QString(), kWaitMs);
    unlock();
    settings = openSettings(true);
    QVERIFY(settings);
}

void TestBedsideWindow::wifiRowDeletedAloneAndEmptyNameRefused()
{
    unlock();
    QObject* wifi = openDialog("wifi");
    QVERIFY(wifi);
    const auto add = [&](const QString& ssid, const QString& password, const QString& priority) {
        for (const auto& field : { qMakePair(QString("ssidField"), ssid), qMakePair(QString("passwordField"), password),
                                   qMakePair(QString("priorityField"), priority) }) {
            click(item(field.first, wifi));
            clearField();
            typeText(field.second);
        }
        click(item("addNetworkButton", wifi));
    };
    const auto rows = [&] {
        QStringList shown;
        for (QObject* object : objects(wifi->property("contentItem").value<QObject*>())) {
            if (object->objectName() == "networkRow")
                shown.append(object->property("priority").toString() + " " + object->property("ssid").toString());
        }
        std::sort(shown.begin(), shown.end());
        return shown;
    };

    // Two networks of one name: the delete of the second row removes that row alone.
    add("Ward-3", "pw-one", "1");
    add("Ward-3", "pw-two", "2");
    QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList { "1 Ward-3", "2 Ward-3" }), kWaitMs);
    QQuickItem* second = nullptr;
    for (QObject* object : objects(wifi->property("contentItem").value<QObject*>())) {
        if (object->objectName() == "networkRow" && object->property("priority").toString() == "2")
            second = qobject_cast<QQuickItem*>(object);
    }
    QVERIFY(second);
    click(item("deleteNetworkButton", second));
    QTRY_COMPARE_WITH_TIMEOUT(rows(), QStringList { "1 Ward-3" }, kWaitMs);
    QCOMPARE(WifiConfigurations::storedText(), QString("Ward-3\tpw-one\t1"));

    // No name: refused with the reason, nothing stored.
    add("", "pw-three", "3");
    QQuickItem* refusal = item("wifiRefusal", wifi);
    QTRY_VERIFY_WITH_TIMEOUT(shown(refusal), kWaitMs);
    QCOMPARE(refusal->property("text").toString(), QString("Enter the network name (SSID)."));
    QCOMPARE(rows(), QStringList { "1 Ward-3" });
    QCOMPARE(WifiConfigurations::storedText(), QString("Ward-3\tpw-one\t1"));

    // The stored setting stays encrypted: neither name nor password in the settings file.
    QFile ini(TestEnvironment::instance()->settingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray raw = ini.readAll();
    QVERIFY(!raw.contains("pw-one") && !raw.contains("Ward-3"));
}

void TestBedsideWindow::plotterOpensOnTheNewestData()
{
    QVERIFY(bed->waitStarted());
    Measurement* measurement = bed->controller->getMeasurement();
    const auto newestSample = [&] {
        return qint64(measurement->getStartTime().msecsTo(QDateTime::currentDateTime())) * 20 / 1000;
    };
    unlock();
    // The plotter page is built a while after start; the bed goes on recording after that.
    QTRY_VERIFY_WITH_TIMEOUT(actionButton("Plotter"), kWaitMs);
    QQuickItem* page = item("brixoPlotter");
    QVERIFY(page);
    QObject* plotter = page->property("plotterController").value<QObject*>();
    QVERIFY(plotter);
    QTRY_VERIFY_WITH_TIMEOUT(newestSample() > plotter->property("detailRangeRight").toReal() + 5 * 20, kWaitMs);

    QVERIFY(openByAction("Plotter", "plotter"));
    // The window ends at the present: the newest data is in it.
    const qreal right = plotter->property("detailRangeRight").toReal();
    const qint64 newest = newestSample();
    QVERIFY2(right >= newest - 2 * 20 && right <= newest + 2 * 20,
             qPrintable(QStringLiteral("window ends at sample %1, the newest is %2").arg(right).arg(newest)));
}

VELKOR_TEST_WIDGETS_MAIN(TestBedsideWindow)
#include "tst_bedsidewindow.moc"
