// The bedside window as the nurse and the technician meet it on the bedside computer's 800 × 480
// screen: the program's window (loaded by the GUI manager) over the real hospital controller and
// helper, driven by clicks, the mouse wheel and keys at the items' places. Every control of each
// dialog comes into reach by scrolling; "Clear Alarms" clears on the first tap whatever dialog is
// open; the lock closes the dialogs behind the settings code; refused access codes and the
// lock-out after five of them are shown, with the seconds left; the delete button of a Wi-Fi row
// removes that row alone and an empty network name is refused (judged in the stored setting too);
// the plotter opens on the newest data. Every panel laid over other controls (the room and patient
// selector, the red alarm bars, the dialogs) takes the taps on its whole area; while an alarm
// shows, every dialog control stays clear of the red bars and a visit is logged with nurse logging
// on; the absence dialog says what the bed reads and acts once per tap; the updates dialog says
// why an update failed, and with the update server hung it opens at once saying it checks, closes,
// and ends its check saying the server could not be reached; reprocessing and export say how they ended. The room and patient bar
// reports nothing before "Save" and gives a new room none of the old room's patient; a locked
// screen shows the alarm's kind and asks for the code at "Clear Alarms"; "Not sent yet" stays
// readable during an alarm; a refused registration says what the service answered and the code
// typed does not stay readable; expert mode keeps the ward bar on the screen. Any QML warning
// fails the test.

#include "hospital/HospitalFixture.h"
#include "support/BedBoardSimulator.h"
#include "support/LogCapture.h"
#include "support/QuickItems.h"
#include "support/UpdateServer.h"

#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Lintra/Controller/WifiConfigurations.h"
#include "Proximity/ProximityDetector.h"
#include "Proximity/ProximityMapper.h"
#include "Security/AccessCodes.h"
#include "StartUp.h"
#include "Communication/Network/FileDownloader.h"
#include "Update/HostSoftware/HostSoftwareUpdater.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QValueAxis>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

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

// The settings as stored, key by key.
QMap<QString, QVariant> storedSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velkor"), QStringLiteral("Velkor"));
    QMap<QString, QVariant> stored;
    for (const QString& key : settings.allKeys())
        stored.insert(key, settings.value(key));
    return stored;
}

// The keys whose stored value differs, with both values.
QStringList changedSettings(const QMap<QString, QVariant>& before, const QMap<QString, QVariant>& after)
{
    QStringList changed;
    QSet<QString> keys;
    for (const QString& key : before.keys() + after.keys())
        keys.insert(key);
    for (const QString& key : qAsConst(keys)) {
        if (before.value(key) != after.value(key))
            changed.append(QStringLiteral("%1: %2 -> %3")
                               .arg(key, before.value(key).toString(), after.value(key).toString()));
    }
    return changed;
}

// The item that holds a popup's content (the popup's own area).
QQuickItem* popupArea(QObject* popup)
{
    QQuickItem* p = popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    while (p && !p->inherits("QQuickPopupItem"))
        p = p->parentItem();
    return p;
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
    void plotterKeepsTheMicroactivityScale();
    void tapsOnAnOpenPanelReachNothingBelow_data();
    void tapsOnAnOpenPanelReachNothingBelow();
    void visitLoggedWhileAnAlarmShows();
    void absenceDialogSaysTheBedStateAndActsOncePerTap();
    void updatesDialogSaysWhyTheUpdateFailed();
    void updatesDialogStaysFreeWhileTheServerHangs();
    void reprocessAndExportSayHowTheyEnded_data();
    void reprocessAndExportSayHowTheyEnded();
    void roomChoiceReportedOnSaveOnly_data();
    void roomChoiceReportedOnSaveOnly();
    void lockedScreenShowsTheAlarmAndAsksForTheCode();
    void notSentYetReadableDuringAnAlarm();
    void registrationSaysWhyAndHidesTheCode();
    void expertModeKeepsTheWardBarOnScreen();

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
    // Scrolls the shown item into reach and gives its middle; a failed check when it is not.
    void reach(QQuickItem* target, QPoint* middle);
    void click(QQuickItem* target);
    // A double tap on the item's middle: two taps at one place, a frame apart.
    void doubleTap(QQuickItem* target);
    // Raises the bed exit alarm and waits until both red bars show.
    void raiseAlarm();
    // The window (again), after the settings or the objects behind it changed; `extra` adds
    // context properties (the program's updater, the proximity objects of expert mode).
    void openWindow(const GuiManager::ContextProperties& extra = {});
    // The bed on the bed-board simulator (an empty bed, the sensor online), in a new window.
    void reopenOnSimulatedBed();
    void typeText(const QString& text);
    void clearField();
    void pressKeys(const QStringList& keys);
    void unlock();
    QObject* openByAction(const QString& actionName, const char* dialogProperty);
    QObject* openSettings(bool logIn);
    QObject* openFromPage(const char* buttonName, QObject* dialog);
    QObject* openDialog(const QString& row);
    // The program's updater (published as "hostUpdater") against the update server, whose list
    // names one newer build in `archive`, after its first check, in a new window; returns the
    // update folder below the server's address.
    QString startHostUpdater(UpdateServer& server, const QString& archive);
    // The room and patient bar opened with its edit button and grown to its full height, as the
    // user sees it before the next tap; null when it did not open.
    QQuickItem* openSelectorBar();
    bool opened(QObject* popup) const { return popup && popup->property("opened").toBool(); }
    QString helperText(const char* fieldName) const;
    // The shown rows of that name (list delegates), by their text in list order.
    QList<QQuickItem*> rows(const QString& name) const;
    QStringList rowTexts(const QString& name) const;
    QQuickItem* row(const QString& name, const QString& text) const;
    // The expert mode window, with the objects of its proximity page.
    void openExpertWindow();
    // A shown label reading `text` whole, in the window and clear of the red bars (or on one).
    bool readable(const QString& text) const;

    BedSurroundings around;
    bool peerStopped = false;
    std::unique_ptr<ShiftedClock> clock;
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<Bed> bed;
    // Expert mode's proximity page and the updates dialog's updater, for the tests that show them.
    std::unique_ptr<ProximityDetector> detector;
    std::unique_ptr<ProximityMapper> mapper;
    std::unique_ptr<HostSoftwareUpdater> hostUpdater;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<GuiManager> gui;
    QQuickWindow* window = nullptr;
};

void TestBedsideWindow::initTestCase()
{
    // As the program's start does: the web view's engine is loaded in the GUI thread before a
    // screen (the web front-end page) imports it from the QML loader thread, also when the tests
    // run as root (expert mode shows that page).
    StartUp::initializeWebView();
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
    openWindow();
}

void TestBedsideWindow::openWindow(const GuiManager::ContextProperties& extra)
{
    window = nullptr;
    gui.reset();
    gui = std::make_unique<GuiManager>();
    gui->addContextProperties(bed->controller->contextProperties());
    gui->addContextProperties(extra);
    gui->InitGui();
    QVERIFY2(gui->loadFailure().isEmpty(), qPrintable(gui->loadFailure()));
    window = qobject_cast<QQuickWindow*>(gui->getEngine()->rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(800, 480));
    QTRY_VERIFY_WITH_TIMEOUT(item("mobilityMonitor"), kWaitMs);
}

void TestBedsideWindow::reopenOnSimulatedBed()
{
    window = nullptr;
    gui.reset();
    bed.reset();
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim = std::make_unique<BedBoardSimulator>(link);
    QVERIFY(sim->isRunning());
    QVERIFY(sim->command("patient empty"));
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
    bed = std::make_unique<Bed>();
    bed->build(fastTiming());
    QVERIFY(bed->waitStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bed->controller->getIsSensorConnected(), kWaitMs);
    openWindow();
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
    hostUpdater.reset();
    mapper.reset();
    detector.reset();
    bed.reset();
    sim.reset();
    clock.reset();
    around.peer->setWard(QString());
    if (peerStopped) {
        peerStopped = false;
        QVERIFY(around.peer->start());
    }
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

QList<QQuickItem*> TestBedsideWindow::rows(const QString& name) const
{
    QList<QQuickItem*> found;
    for (QObject* object : objects()) {
        auto* row = qobject_cast<QQuickItem*>(object);
        if (row && row->objectName() == name && shown(row))
            found.append(row);
    }
    std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return sceneRect(a).top() < sceneRect(b).top(); });
    return found;
}

QStringList TestBedsideWindow::rowTexts(const QString& name) const
{
    QStringList texts;
    for (QQuickItem* row : rows(name))
        texts.append(row->property("text").toString());
    return texts;
}

QQuickItem* TestBedsideWindow::row(const QString& name, const QString& text) const
{
    for (QQuickItem* row : rows(name)) {
        if (row->property("text").toString() == text)
            return row;
    }
    return nullptr;
}

bool TestBedsideWindow::readable(const QString& text) const
{
    const QRectF screen(0, 0, window->width(), window->height());
    for (QObject* object : objects()) {
        auto* label = qobject_cast<QQuickItem*>(object);
        if (!label || !label->inherits("QQuickText") || !shown(label) || label->property("text").toString() != text
            || label->property("truncated").toBool())
            continue;
        const QRectF r = sceneRect(label);
        bool covered = !screen.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r);
        for (QQuickItem* p = label->parentItem(); p && !covered; p = p->parentItem())
            covered = p->clip() && !sceneRect(p).adjusted(-0.5, -0.5, 0.5, 0.5).contains(r);
        for (const char* barName : { "alarmBarTop", "alarmBarBottom" }) {
            QQuickItem* bar = item(QString::fromLatin1(barName));
            if (bar && shown(bar) && !bar->isAncestorOf(label) && sceneRect(bar).intersects(r))
                covered = true;
        }
        if (!covered)
            return true;
    }
    return false;
}

void TestBedsideWindow::openExpertWindow()
{
    Helper::getInstance()->setSetting("ExpertMode", QString("true"));
    detector = std::make_unique<ProximityDetector>();
    mapper = std::make_unique<ProximityMapper>(nullptr, bed->params.get(), detector.get(), bed->controller.get());
    openWindow({ { QStringLiteral("proximityDetector"), detector.get() },
                 { QStringLiteral("proximityMapper"), mapper.get() } });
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
    // While an alarm shows, the red bars lie above the page and the dialogs.
    for (const char* barName : { "alarmBarTop", "alarmBarBottom" }) {
        QQuickItem* bar = item(QString::fromLatin1(barName));
        if (bar && shown(bar) && !bar->isAncestorOf(target) && sceneRect(bar).contains(r.center()))
            return QStringLiteral("under the red alarm bar");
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

void TestBedsideWindow::reach(QQuickItem* target, QPoint* middle)
{
    QVERIFY(target);
    settle();
    QVERIFY2(shown(target), qPrintable(describe(target) + " not shown"));
    const QString outOfReach = scrollIntoReach(target);
    QVERIFY2(outOfReach.isEmpty(), qPrintable(describe(target) + ": " + outOfReach));
    *middle = sceneRect(target).center().toPoint();
}

void TestBedsideWindow::click(QQuickItem* target)
{
    QPoint middle;
    reach(target, &middle);
    if (!QTest::currentTestFailed())
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle);
}

void TestBedsideWindow::doubleTap(QQuickItem* target)
{
    QPoint middle;
    reach(target, &middle);
    if (QTest::currentTestFailed())
        return;
    // The screen shows the first tap's outcome before the second tap lands where the first did.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle);
    settle();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, middle);
}

void TestBedsideWindow::raiseAlarm()
{
    bed->controller->bedExit();
    QVERIFY(bed->controller->getBedExitAlarmStatus());
    for (const char* barName : { "alarmBarTop", "alarmBarBottom" })
        QTRY_COMPARE_WITH_TIMEOUT(item(QString::fromLatin1(barName))->opacity(), 1.0, kWaitMs);
    settle();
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

QQuickItem* TestBedsideWindow::openSelectorBar()
{
    QQuickItem* bar = item("selectorBar");
    if (!bar)
        return nullptr;
    click(item("editButton"));
    // Grown: the same height a poll later, past half the window.
    qreal height = -1;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        QTest::qWait(50);
        if (bar->property("expanded").toBool() && std::exchange(height, bar->height()) == bar->height()
            && height > window->height() / 2)
            return bar;
    }
    return nullptr;
}

// ---- the tests ----

void TestBedsideWindow::everyDialogControlInReach_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("alarm");
    for (bool alarm : { false, true }) {
        for (const char* row : { "settings code", "settings", "reset confirmation", "wifi", "version info", "updates",
                                 "plotter", "visit", "visit with nurses", "absence", "medication" })
            QTest::newRow(qPrintable(QString::fromLatin1(row) + (alarm ? " while an alarm shows" : "")))
                << QString::fromLatin1(row) << alarm;
    }
}

void TestBedsideWindow::everyDialogControlInReach()
{
    QFETCH(QString, row);
    QFETCH(bool, alarm);
    unlock();
    QObject* dialog = openDialog(row);
    QVERIFY2(dialog, "the dialog did not open");
    // An alarm that comes while the dialog is open: the red bars lie above it.
    if (alarm)
        raiseAlarm();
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
    // The refused code leaves no dots behind: the next code starts on an empty field.
    QCOMPARE(item("pinField")->property("displayText").toString(), QString());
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

// The bed's microactivity so far was 0 and 1: the plotter opened from the action bar shows it on
// its scale of 0 to 9 (labels 0, 3, 6, 9), not on an axis fitted to those values, whose integer
// labels read "1 0 0 0".
void TestBedsideWindow::plotterKeepsTheMicroactivityScale()
{
    QVERIFY(bed->waitStarted());
    Track* microactivity = bed->track(Track::K77_MICROACTIVITY_15min);
    QVERIFY(microactivity);
    const std::vector<quint32> numbers { 0, 20, 40, 60 };
    const std::vector<double> values { 0, 1, 1, 0 };
    microactivity->addScalarSamples(numbers.data(), values.data(), numbers.size());
    unlock();
    QTRY_VERIFY_WITH_TIMEOUT(actionButton("Plotter"), kWaitMs);
    QVERIFY(openByAction("Plotter", "plotter"));
    QQuickItem* plot = item("microactivityPlot");
    QVERIFY(plot);
    QObject* chart = plot->property("plotter").value<QObject*>();
    QtCharts::QAbstractSeries* series = nullptr;
    QVERIFY(QMetaObject::invokeMethod(chart, "series", Q_RETURN_ARG(QtCharts::QAbstractSeries*, series),
                                      Q_ARG(QString, QStringLiteral("Microactivity 15min"))));
    QVERIFY(series);
    QtCharts::QValueAxis* axis = nullptr;
    for (QtCharts::QAbstractAxis* attached : series->attachedAxes()) {
        if (attached->orientation() == Qt::Vertical)
            axis = qobject_cast<QtCharts::QValueAxis*>(attached);
    }
    QVERIFY(axis);
    QCOMPARE(axis->min(), 0.0);
    QCOMPARE(axis->max(), 9.0);
    QCOMPARE(axis->tickCount(), 4);
    QCOMPARE(axis->labelFormat(), QString("%d"));
}

// Each panel laid over other controls, opened as the user opens it, and tapped on a grid of points
// where none of its own controls lies: the panel takes every tap (no control below it, nor the
// page's scrolling, gets the press), the panel stays open, no setting changes and nothing opens or
// closes.
void TestBedsideWindow::tapsOnAnOpenPanelReachNothingBelow_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : { "room and patient selector", "top alarm bar", "bottom alarm bar", "settings code",
                             "settings", "reset confirmation", "wifi", "version info", "updates", "plotter", "visit",
                             "visit with nurses", "absence", "medication" })
        QTest::newRow(row) << QString::fromLatin1(row);
}

void TestBedsideWindow::tapsOnAnOpenPanelReachNothingBelow()
{
    QFETCH(QString, row);
    unlock();
    QQuickItem* panel = nullptr;
    std::function<bool()> stillOpen;
    if (row == "room and patient selector") {
        QQuickItem* bar = openSelectorBar();
        QVERIFY(bar);
        panel = bar;
        stillOpen = [bar] { return bar->property("expanded").toBool(); };
    } else if (row.endsWith("alarm bar")) {
        raiseAlarm();
        panel = item(row.startsWith("top") ? "alarmBarTop" : "alarmBarBottom");
        HospitalController* controller = bed->controller.get();
        stillOpen = [controller] { return controller->getBedExitAlarmStatus(); };
    } else {
        QObject* dialog = openDialog(row);
        QVERIFY2(dialog, "the dialog did not open");
        panel = popupArea(dialog);
        stillOpen = [this, dialog] { return opened(dialog); };
    }
    QVERIFY(panel);
    settle();

    // What may open or close: every popup of the window, and the snackbar.
    QList<QObject*> popups;
    for (QObject* object : objects()) {
        if (object->inherits("QQuickPopup") || object->objectName() == "snackbar")
            popups.append(object);
    }
    const auto openedNow = [&] {
        QStringList names;
        for (QObject* popup : qAsConst(popups)) {
            if (popup->property("opened").toBool())
                names.append(popup->objectName().isEmpty() ? QString::fromLatin1(popup->metaObject()->className())
                                                           : popup->objectName());
        }
        return names;
    };
    const QStringList openedBefore = openedNow();
    const QMap<QString, QVariant> settingsBefore = storedSettings();

    const QRectF area = sceneRect(panel).intersected(QRectF(0, 0, window->width(), window->height()));
    // The panel's own controls, each with a margin; a mouse area over the whole panel is the
    // panel's own catch of the taps.
    QList<QRectF> controls;
    for (QObject* object : objects(panel)) {
        auto* control = qobject_cast<QQuickItem*>(object);
        if (!control || control == panel || !isControl(control) || !shown(control))
            continue;
        const QRectF r = sceneRect(control);
        if (control->inherits("QQuickMouseArea") && r.adjusted(-1, -1, 1, 1).contains(area))
            continue;
        controls.append(r.adjusted(-4, -4, 4, 4));
    }

    constexpr qreal kStep = 30;
    int taps = 0;
    for (qreal y = area.top() + kStep / 2; y < area.bottom(); y += kStep) {
        for (qreal x = area.left() + kStep / 2; x < area.right(); x += kStep) {
            const QPoint point = QPointF(x, y).toPoint();
            if (std::any_of(controls.cbegin(), controls.cend(), [&](const QRectF& r) { return r.contains(point); }))
                continue;
            ++taps;
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, point);
            QPointer<QQuickItem> grabber = window->mouseGrabberItem();
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, point);
            const QString where = QStringLiteral("tap at %1,%2: ").arg(point.x()).arg(point.y());
            const bool taken = grabber
                && (grabber == panel || panel->isAncestorOf(grabber)
                    || (grabber->inherits("QQuickPopupItem") && grabber->isAncestorOf(panel)));
            QVERIFY2(taken, qPrintable(where + "reached " + (grabber ? describe(grabber) : QStringLiteral("nothing"))));
            QVERIFY2(stillOpen(), qPrintable(where + "the panel closed"));
            QCOMPARE(openedNow(), openedBefore);
            const QStringList changed = changedSettings(settingsBefore, storedSettings());
            QVERIFY2(changed.isEmpty(), qPrintable(where + changed.join(", ")));
        }
    }
    QVERIFY(taps > 0);
}

// With "Log Nurse" on and an alarm showing, the nurse at the bed logs the visit by clicks: a nurse,
// a cause and "Ok", which lies clear of the red bars; the alarm stays until "Clear Alarms".
void TestBedsideWindow::visitLoggedWhileAnAlarmShows()
{
    QVERIFY(around.peer->setWard(TestEnvironment::sourcePath("scripts/demo-ward.json")));
    Helper::getInstance()->setSetting("Hospital/LogNurses", QString("true"));
    HospitalController* controller = bed->controller.get();
    // The bed renews its nurse list every minute; the ward is new to it: at once.
    controller->loadNurseData();
    QTRY_COMPARE_WITH_TIMEOUT(controller->getNurseData().size(), 3, kWaitMs);
    unlock();
    raiseAlarm();

    QObject* dialog = openFromPage("visitButton", windowDialog("confirmVisit"));
    QVERIFY(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(item("nurseList", dialog)->property("count").toInt(), 3, kWaitMs);
    click(item("nurseRow", dialog));
    click(item("causeTile", dialog));
    QQuickItem* ok = item("visitOkButton", dialog);
    QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), kWaitMs);
    click(ok);
    QTRY_VERIFY_WITH_TIMEOUT(!opened(dialog), kWaitMs);
    QCOMPARE(Helper::getInstance()->getSetting("Hospital/LastVisitedNurseId").toString(), QString("nurse-01"));

    QVERIFY(controller->getBedExitAlarmStatus());
    click(item("clearAlarmsButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!controller->getBedExitAlarmStatus(), kWaitMs);
}

// The absence dialog over an empty bed on the simulator: it says the bed is empty, not that the
// patient is in bed. A double tap on "1h" plans one absence of an hour (the second tap does not
// finish it), a double tap on "Finish" ends it (the second tap plans none), as stored.
void TestBedsideWindow::absenceDialogSaysTheBedStateAndActsOncePerTap()
{
    reopenOnSimulatedBed();
    if (QTest::currentTestFailed())
        return;
    HospitalController* controller = bed->controller.get();
    QTRY_COMPARE_WITH_TIMEOUT(controller->getMobilityStateInt(), int(Monitoring::NOT_OCCUPIED), kWaitMs);
    unlock();
    QObject* dialog = openDialog("absence");
    QVERIFY(dialog);
    QQuickItem* state = item("absenceState", dialog);
    QCOMPARE(state->property("text").toString(), QString("Bed is empty"));
    const auto storedUntil = [] { return Helper::getInstance()->getSetting("Hospital/AbsenceUntil").toLongLong(); };

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    doubleTap(item("absence1h", dialog));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    settle();
    QVERIFY2(storedUntil() >= before + 3600 && storedUntil() <= after + 3600, qPrintable(QString::number(storedUntil())));
    QVERIFY(controller->getAbsenceRemainingSeconds() > 3500);
    QVERIFY2(state->property("text").toString().startsWith("Planned return in: "),
             qPrintable(state->property("text").toString()));

    doubleTap(item("finishAbsence", dialog));
    settle();
    QCOMPARE(storedUntil(), 0);
    QCOMPARE(controller->getAbsenceRemainingSeconds(), 0);
    QCOMPARE(state->property("text").toString(), QString("Bed is empty"));
    QVERIFY(opened(dialog));
}

QString TestBedsideWindow::startHostUpdater(UpdateServer& server, const QString& archive)
{
    if (!server.start()) {
        QTest::qFail(qPrintable(server.errorString()), __FILE__, __LINE__);
        return QString();
    }
    Helper* helper = Helper::getInstance();
    helper->setSetting("Updater/UpdaterActive", QString("true"));
    helper->setSetting("Updater/HostSoftwareUrl", server.baseAddress());
    hostUpdater = std::make_unique<HostSoftwareUpdater>(nullptr, true);
    const QString folder = hostUpdater->getIndexFileUrl().mid(server.baseAddress().size()).chopped(int(strlen("index.json")));
    const QString index = QStringLiteral(R"([{ "BuildDate": "2999.01.01.00.00.00", "FileName": "%1" }])").arg(archive);
    if (!server.put(folder + "index.json", index.toUtf8())) {
        QTest::qFail("the update list was not stored", __FILE__, __LINE__);
        return QString();
    }
    hostUpdater->worker()->Init();
    if (!QTest::qWaitFor([&] { return hostUpdater->getUpdaterState() == HostSoftwareUpdater::WaitingToDownload; }, kWaitMs)) {
        QTest::qFail(qPrintable("the first check ended in state " + QString::number(hostUpdater->getUpdaterState())),
                     __FILE__, __LINE__);
        return QString();
    }
    openWindow({ { QStringLiteral("hostUpdater"), hostUpdater.get() } });
    return folder;
}

// The program's updater against the update server on loopback, whose update list names an
// archive that is not there: the updates dialog shows the failure with its reason, which the log
// holds under the program's own log filter too.
void TestBedsideWindow::updatesDialogSaysWhyTheUpdateFailed()
{
    UpdateServer server;
    const QString folder = startHostUpdater(server, "gone.zip");
    if (QTest::currentTestFailed())
        return;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));

    unlock();
    QObject* updates = openDialog("updates");
    QVERIFY(updates);
    QQuickItem* button = item("hostButton", updates);
    QTRY_COMPARE_WITH_TIMEOUT(button->property("text").toString(), QString("Download"), kWaitMs);
    click(button);
    QQuickItem* status = item("hostStatus", updates);
    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QString("Update failed"), kWaitMs);
    const QString reason = "The update could not be downloaded from " + server.baseAddress() + folder
        + "gone.zip: HTTP status 404";
    QQuickItem* shownReason = item("hostFailureReason", updates);
    QVERIFY(shownReason);
    settle();
    QVERIFY(shown(shownReason));
    QCOMPARE(shownReason->property("text").toString(), reason);
    QCOMPARE(scrollIntoReach(shownReason), QString());
    // Wrapped across the dialog: neither squeezed into the column of the status words nor
    // widening the dialog to its one-line length.
    QVERIFY2(shownReason->width() > popupArea(updates)->width() * 0.6,
             qPrintable(QStringLiteral("%1 of %2").arg(shownReason->width()).arg(popupArea(updates)->width())));
    QVERIFY2(log->contains("HostSoftwareUpdater: Update failed: " + reason), qPrintable(log->joined().right(2000)));
}

// The update server hangs (SIGSTOP) when the updates dialog opens: the dialog is there at once
// saying it checks, while the window takes the taps; its Close closes it. Opened again it ends
// the check when the server's silence has lasted the transfer time (a minute in the program),
// saying that the server could not be reached, and a new check can be asked for.
void TestBedsideWindow::updatesDialogStaysFreeWhileTheServerHangs()
{
    UpdateServer server;
    // The program's check at its start, with the server still answering.
    startHostUpdater(server, "new.zip");
    if (QTest::currentTestFailed())
        return;
    struct TransferTimeout
    {
        const int before = FileDownloader::transferTimeoutMs();
        TransferTimeout() { FileDownloader::setTransferTimeoutMs(15000); }
        ~TransferTimeout() { FileDownloader::setTransferTimeoutMs(before); }
    } transferTimeout;
    server.freeze();
    const auto checking = [&] { return hostUpdater->getUpdaterState() == int(HostSoftwareUpdater::CheckingForUpdate); };

    unlock();
    QObject* updates = openDialog("updates");
    QVERIFY(updates);
    QQuickItem* status = item("hostStatus", updates);
    QVERIFY(status);
    settle();
    // Shown while the check still waits for the server.
    QVERIFY2(checking(), qPrintable(QString::number(hostUpdater->getUpdaterState())));
    QVERIFY(shown(status));
    QCOMPARE(status->property("text").toString(), QString("Checking for updates..."));
    QVERIFY(!shown(item("hostUpToDate", updates)));
    click(item("negativeButton", updates));
    QTRY_VERIFY_WITH_TIMEOUT(!updates->property("visible").toBool(), kWaitMs);
    QVERIFY(checking());

    // Opened again: it says it checks until the check ends, then why it failed.
    updates = openDialog("updates");
    QVERIFY(updates);
    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QString("Update failed"), 60000);
    QQuickItem* reason = item("hostFailureReason", updates);
    QVERIFY(reason);
    settle();
    QVERIFY(shown(reason));
    const QString said = reason->property("text").toString();
    QVERIFY2(said.startsWith("The update list could not be fetched from " + hostUpdater->getIndexFileUrl()
                             + ": the update server could not be reached"),
             qPrintable(said));
    QQuickItem* again = item("hostButton", updates);
    QCOMPARE(again->property("text").toString(), QString("Try again"));
    server.resume();
    click(again);
    QTRY_COMPARE_WITH_TIMEOUT(again->property("text").toString(), QString("Download"), kWaitMs);
    click(item("negativeButton", updates));
    QTRY_VERIFY_WITH_TIMEOUT(!updates->property("visible").toBool(), kWaitMs);
}

// Expert mode's "Simulation" page: "Reprocess all data" and "Export data" say when they are done;
// an export into a folder that cannot be made says why it failed, in a dialog that stays.
void TestBedsideWindow::reprocessAndExportSayHowTheyEnded_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("exportFolderBlocked");
    QTest::addColumn<QString>("status");
    QTest::newRow("reprocess") << "reprocessButton" << false << "Done processing all data";
    QTest::newRow("export") << "exportButton" << false << "Done Exporting measurement";
    QTest::newRow("export failed") << "exportButton" << true << "Export failed: Could not create export directory: ";
}

void TestBedsideWindow::reprocessAndExportSayHowTheyEnded()
{
    QFETCH(QString, button);
    QFETCH(bool, exportFolderBlocked);
    QFETCH(QString, status);
    QVERIFY(bed->waitStarted());
    const QString exports = VelkorHelper::getExportPath();
    QDir(exports).removeRecursively();
    if (exportFolderBlocked) {
        // A file where the folder belongs.
        QFile blocker(QDir::cleanPath(exports));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    openExpertWindow();
    unlock();
    QTRY_VERIFY_WITH_TIMEOUT(item("tabButton2") && item("tabButton2")->property("text").toString() == "Simulation",
                             kWaitMs);
    click(item("tabButton2"));
    QQuickItem* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = item("simulationPage")) && shown(page), kWaitMs);

    click(item(button, page));
    QQuickItem* statusLine = item("taskStatus", page);
    QVERIFY(statusLine);
    QTRY_VERIFY2_WITH_TIMEOUT(statusLine->property("text").toString().startsWith(status),
                              qPrintable(statusLine->property("text").toString()), kWaitMs);
    settle();
    QVERIFY(shown(statusLine));
    QObject* failed = find("taskFailedDialog", page);
    QVERIFY(failed);
    QTRY_COMPARE_WITH_TIMEOUT(opened(failed), exportFolderBlocked, kWaitMs);
    if (exportFolderBlocked) {
        QCOMPARE(item("dialogText", failed)->property("text").toString(), statusLine->property("text").toString());
        click(failed->property("positiveButton").value<QQuickItem*>());
        QTRY_VERIFY_WITH_TIMEOUT(!opened(failed), kWaitMs);
    } else if (button == "exportButton") {
        QVERIFY(!QDir(exports).entryList(QDir::Files).isEmpty());
    }
}

// The bed lies in room 101 with its patient and bed, the demo's ward at the service. The nurse
// opens the bar and chooses Orthopaedics, room 201 and (or not) a patient listed there: the
// service hears nothing of it before "Save"; "Save" reports the new room with the patient chosen
// in it (none: no patient) and no bed of the old room; "Cancel" leaves what the service is told
// as it was. The reports are judged from what the service received.
void TestBedsideWindow::roomChoiceReportedOnSaveOnly_data()
{
    QTest::addColumn<QString>("patientRow");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("reported");     // room | patient | bed
    QTest::addColumn<QStringList>("head");     // department, room, patient
    QTest::newRow("save a new room") << QString() << true << "room-201 |  | "
                                     << QStringList { "Orthopaedics", "201", "" };
    QTest::newRow("save a new room and its patient")
        << "Moreau Paul" << true << "room-201 | pat-0004 | "
        << QStringList { "Orthopaedics", "201", "Paul Moreau" };
    QTest::newRow("cancel") << "Moreau Paul" << false << "room-101 | pat-0001 | bed-101-1"
                            << QStringList { "Geriatrics", "101", "Anna Berger" };
}

void TestBedsideWindow::roomChoiceReportedOnSaveOnly()
{
    QFETCH(QString, patientRow);
    QFETCH(bool, save);
    QFETCH(QString, reported);
    QFETCH(QStringList, head);
    QVERIFY(around.peer->setWard(TestEnvironment::sourcePath("scripts/demo-ward.json")));
    HospitalController* controller = bed->controller.get();
    controller->setDepartment("dep-geriatrics", "Geriatrics");
    controller->setRoom("room-101", "101");
    controller->setBedNumber("1");
    controller->setBedId("bed-101-1");
    controller->setPatient("pat-0001", "Anna Berger");
    // What a report made now carries: every monitoring report the service got since the last
    // look, each as "room | patient | bed".
    const auto reportsNow = [&] {
        around.peer->clearRequests();
        controller->logToRestInterface();
        QStringList items;
        // None at all when no report came.
        const bool arrived = QTest::qWaitFor([&] {
            items.clear();
            for (const PeerRequest& r : around.peer->requests()) {
                if (r.method != "POST" || r.path != "/wsDev/api/MonitoringItem")
                    continue;
                const QJsonObject body = QJsonDocument::fromJson(r.body).object();
                const QJsonObject location = body.value("Location").toObject();
                items.append(QStringList { location.value("RoomId").toString(), body.value("PatientId").toString(),
                                           location.value("RoomSectionId").toString() }
                                 .join(" | "));
            }
            return !items.isEmpty();
        }, kWaitMs);
        Q_UNUSED(arrived)
        return items;
    };
    const QStringList before { "room-101 | pat-0001 | bed-101-1" };
    QCOMPARE(reportsNow(), before);

    unlock();
    QQuickItem* bar = openSelectorBar();
    QVERIFY(bar);
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts("departmentRow"), (QStringList { "Geriatrics", "Orthopaedics" }), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts("patientRow"), (QStringList { "Berger Anna", "Okafor Daniel" }), kWaitMs);
    click(row("departmentRow", "Orthopaedics"));
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts("roomRow"), QStringList { "201" }, kWaitMs);
    click(row("roomRow", "201"));
    // The lists show room 201's patients; none of room 101 stays chosen.
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts("patientRow"), (QStringList { "Moreau Paul", "Yilmaz Elif" }), kWaitMs);
    for (QQuickItem* patient : rows("patientRow"))
        QVERIFY(!shown(item("patientCheck", patient)));
    if (!patientRow.isEmpty())
        click(row("patientRow", patientRow));
    QCOMPARE(reportsNow(), before);

    click(item(save ? "selectorSaveButton" : "selectorCancelButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->property("expanded").toBool(), kWaitMs);
    QCOMPARE(reportsNow(), QStringList { reported });
    QStringList shownHead;
    for (const char* name : { "headDepartment", "headRoom", "headPatient" })
        shownHead.append(item(QString::fromLatin1(name))->property("text").toString());
    QCOMPARE(shownHead, head);

    // Opened again, the lists show the stored choice.
    QVERIFY(openSelectorBar());
    const QStringList storedRooms = save ? QStringList { "201" } : QStringList { "101", "102" };
    QTRY_COMPARE_WITH_TIMEOUT(rowTexts("roomRow"), storedRooms, kWaitMs);
}

// An alarm while the screen is locked: the kind of alarm stays in sight (its icon clear of the
// lock's panel and shade), the keypad clear of the red bars, and "Clear Alarms" takes a tap: it
// asks for the unlock code, which then unlocks and clears the alarm.
void TestBedsideWindow::lockedScreenShowsTheAlarmAndAsksForTheCode()
{
    HospitalController* controller = bed->controller.get();
    QTRY_VERIFY_WITH_TIMEOUT(opened(find("lockScreen")), kWaitMs);
    raiseAlarm();
    QQuickItem* icon = item("alarmIconBedExit");
    QVERIFY(icon && shown(icon));
    for (const char* cover : { "lockPanel", "lockShade" }) {
        const QRectF covered = sceneRect(item(QString::fromLatin1(cover))).intersected(sceneRect(icon));
        QVERIFY2(covered.isEmpty(), qPrintable(QStringLiteral("the alarm icon lies under the %1").arg(cover)));
    }
    QVERIFY(!shown(item("lockAlarmPrompt")));
    // The keys lie on the panel, inside its frame.
    QQuickItem* lockPanel = item("lockPanel");
    const qreal frame = lockPanel->property("border").value<QObject*>()->property("width").toReal();
    const QRectF panel = sceneRect(lockPanel).adjusted(frame, frame, -frame, -frame);
    for (const char* key : { "key1", "key3", "keyClear", "keyOK" }) {
        const QRectF r = sceneRect(item(QString::fromLatin1(key)));
        QVERIFY2(panel.contains(r), qPrintable(QStringLiteral("%1 ends at %2, the panel at %3")
                                                   .arg(key).arg(r.bottom()).arg(panel.bottom())));
    }

    click(item("clearAlarmsButton"));
    QQuickItem* prompt = item("lockAlarmPrompt");
    QTRY_VERIFY_WITH_TIMEOUT(prompt && shown(prompt), kWaitMs);
    QCOMPARE(prompt->property("text").toString(), QString("Enter the unlock code to clear the alarms"));
    QVERIFY(controller->getBedExitAlarmStatus());
    QVERIFY(window->property("locked").toBool());

    // A wrong code clears nothing; the right one unlocks and clears.
    pressKeys({ "9", "9", "OK" });
    QCOMPARE(helperText("pinField"), QString("Wrong code"));
    QVERIFY(controller->getBedExitAlarmStatus());
    pressKeys(kUnlockCode.split(QString(), Qt::SkipEmptyParts) + QStringList { "OK" });
    QTRY_VERIFY_WITH_TIMEOUT(!window->property("locked").toBool(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!controller->getBedExitAlarmStatus(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(alarmPins(*around.sysfs), QString("00"), kWaitMs);
}

// The service is away when the nurse logs a visit, then the patient leaves: what was not sent
// stays readable, whole and clear of the red bars, while the alarm shows.
void TestBedsideWindow::notSentYetReadableDuringAnAlarm()
{
    unlock();
    around.peer->stop();
    peerStopped = true;
    QObject* visit = openDialog("visit");
    QVERIFY(visit);
    click(item("causeTile", visit));
    QTRY_VERIFY_WITH_TIMEOUT(!opened(visit), kWaitMs);
    HospitalController* controller = bed->controller.get();
    QTRY_VERIFY_WITH_TIMEOUT(controller->getUnsentReports().startsWith("Not sent yet: 1 visit"), kWaitMs);
    raiseAlarm();
    QTRY_VERIFY2_WITH_TIMEOUT(readable(controller->getUnsentReports()), qPrintable(controller->getUnsentReports()),
                              kWaitMs);
}

// Registration in the settings: a code the service refuses says what the service answered; the
// right code registers. The code typed does not stay readable in the field after either.
void TestBedsideWindow::registrationSaysWhyAndHidesTheCode()
{
    PeerRegistration registration;
    registration.passCode = QStringLiteral("48151623");
    registration.deviceId = QStringLiteral("dev-17");
    registration.deviceName = QStringLiteral("bed-17");
    registration.devicePassword = QStringLiteral("pw-17");
    around.peer->setRegistration(registration);
    unlock();
    QObject* settings = openSettings(true);
    QVERIFY(settings);
    QQuickItem* field = item("registrationCodeField", settings);
    QQuickItem* failure = item("registrationFailure", settings);
    QVERIFY(field && failure);
    QVERIFY(!shown(failure));

    for (const QString& code : { QStringLiteral("11112222"), registration.passCode }) {
        click(field);
        clearField();
        typeText(code);
        click(item("registerButton", settings));
        QTRY_VERIFY_WITH_TIMEOUT(!settings->property("registering").toBool(), kWaitMs);
        settle();
        QVERIFY2(!field->property("displayText").toString().contains(code),
                 qPrintable(field->property("displayText").toString()));
        if (code != registration.passCode) {
            QVERIFY(shown(item("registrationFailed", settings)));
            QVERIFY(shown(failure));
            QCOMPARE(failure->property("text").toString(), QString("Registration failed: Bad Request"));
            QCOMPARE(scrollIntoReach(failure), QString());
        }
    }
    QVERIFY(shown(item("registrationComplete", settings)));
    QVERIFY(!shown(failure));
    QCOMPARE(Helper::getInstance()->getSetting("Hospital/DeviceId").toString(), registration.deviceId);
}

// Expert mode on the 800 × 480 screen: the monitor's bar of department, room and patient lies in
// the window as it opens, and its edit button takes a tap there.
void TestBedsideWindow::expertModeKeepsTheWardBarOnScreen()
{
    openExpertWindow();
    unlock();
    QQuickItem* bar = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((bar = item("selectorBar")) && shown(bar), kWaitMs);
    settle();
    const QRectF r = sceneRect(bar);
    QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(r),
             qPrintable(QStringLiteral("the bar lies at %1..%2").arg(r.top()).arg(r.bottom())));
    QQuickItem* edit = item("editButton");
    QVERIFY(edit && shown(edit));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, sceneRect(edit).center().toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(bar->property("expanded").toBool(), kWaitMs);
}

VELKOR_TEST_WIDGETS_MAIN(TestBedsideWindow)
#include "tst_bedsidewindow.moc"
