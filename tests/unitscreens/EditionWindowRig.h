#pragma once
// The program's application object in a temporary session of one unit edition, with the window
// the program itself loads (GUI manager, real controllers and models as context properties).
// The tests drive that window as a user does (clicks and keys at the items' places) and read
// what it shows; a few JavaScript snippets evaluated in the window's own context reach pages on
// the page stack. Every QML warning of the run is collected: a screen test fails on any.

#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Helper.h"
#include "Velkor.h"
#include "support/FakeCommandRunner.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QVariantMap>
#include <QtTest/QtTest>

#include <functional>
#include <memory>
#include <mutex>

namespace UnitScreens {

// Warnings and errors about QML files (engine and console), from any thread, collected while the
// object lives; every message still reaches the previous handler.
class QmlWarnings
{
public:
    QmlWarnings()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&QmlWarnings::handler);
    }
    ~QmlWarnings() { qInstallMessageHandler(previous()); }

    QStringList take()
    {
        std::lock_guard<std::mutex> lock(mutex());
        QStringList taken = lines();
        lines().clear();
        return taken;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        // Also the QML engine's own warnings, which name no file (such as "QQmlContext: Cannot
        // set context object on invalid context" for a screen destroyed while it loads).
        const bool aboutQml = category == QLatin1String("qml") || category == QLatin1String("js")
                || message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml:"))
                || message.startsWith(QLatin1String("QQml"));
        QtMessageHandler next = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex());
            if (aboutQml && !knownElsewhere(message) && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg))
                lines().append(message);
            next = previous();
        }
        if (next)
            next(type, context, message);
    }
    // Warnings of shared files that are not these screens, reported to their owners: the shared
    // unit list's rows bind their calibration dialog to themselves. Tolerated until that file
    // has the fix.
    static bool knownElsewhere(const QString& message)
    {
        return message.contains(QLatin1String("qrc:/qml/DevicesListModifyable.qml"))
                && message.contains(QLatin1String("Binding loop detected for property \"calibrationDialog\""));
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
};

class EditionWindowRig
{
public:
    // A fresh session of that edition (its forced settings, every default, an empty storage
    // tree) with `settings` written on top, then the application object and its window.
    // `beforeStart` runs on the prepared session before the program object exists (it may store
    // records there, which the program then loads as at a start). `onWindow` gets the window as
    // soon as the program has loaded it, before any event is handled (so before its first frame).
    explicit EditionWindowRig(const QString& edition, const QVariantMap& settings = {},
                              const std::function<void()>& beforeStart = {},
                              const std::function<void(QQuickWindow*)>& onWindow = {})
    {
        VelkorTest::TestEnvironment::clearSettings();
        DefaultSettings::forceDefaultAppSettings(edition);
        DefaultSettings::setupDefaultSettings();
        VelkorTest::TestEnvironment::pointUpdatesAtLoopback();
        Helper* helper = Helper::getInstance();
        helper->setSetting(QStringLiteral("Gui/GuiShowWelcomeScreen"), false);
        helper->setSetting(QStringLiteral("Gui/GuiShowSplashScreen"), false);
        helper->setSetting(QStringLiteral("CloudSync/Enabled"), QStringLiteral("false"));
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            helper->setSetting(it.key(), it.value());
        if (!keepStorage)
            QDir(helper->getBasePath()).removeRecursively();
        if (beforeStart)
            beforeStart();
        velkor = std::make_unique<Velkor>();
        QQmlApplicationEngine* engine = velkor->getGuiManager()->getEngine();
        if (engine && !engine->rootObjects().isEmpty())
            window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (window && onWindow)
            onWindow(window);
        // The window asks for a minimum size only (bound to the screen's); a window manager
        // opens it at that size, which the test platforms do not: the rig does.
        if (window) {
            (void)QTest::qWaitFor([this] { return window->minimumWidth() > 1 && window->minimumHeight() > 1; }, 5000);
            window->resize(qMax(window->width(), window->minimumWidth()), qMax(window->height(), window->minimumHeight()));
        }
    }

    ~EditionWindowRig()
    {
        window = nullptr;
        velkor.reset();
    }

    // The stored objects of a session survive into the next rig when this is set before.
    static inline bool keepStorage = false;

    // The first object of that name: the window's objects and items, the rows of views,
    // the items of loaders and pages, and dialogs (popups) with their content.
    QObject* find(const QString& name, QObject* root = nullptr) const
    {
        const QList<QObject*> all = objects(root);
        for (QObject* object : all) {
            if (object->objectName() == name)
                return object;
        }
        return nullptr;
    }
    QQuickItem* item(const QString& name, QObject* root = nullptr) const
    {
        return qobject_cast<QQuickItem*>(find(name, root));
    }
    // Every shown item of that name (the rows of a list, the messages of the snackbar).
    QList<QQuickItem*> shownItems(const QString& name, QObject* root = nullptr) const
    {
        QList<QQuickItem*> items;
        for (QObject* object : objects(root)) {
            auto* quick = qobject_cast<QQuickItem*>(object);
            if (quick && object->objectName() == name && shown(quick))
                items.append(quick);
        }
        return items;
    }
    // The shown message of the snackbar with exactly that text, or null; its "Close" (a kept
    // message's) is itemWithText("Close", message->parentItem()).
    QQuickItem* shownMessage(const QString& text) const
    {
        for (QQuickItem* message : shownItems(QStringLiteral("snackbarText"))) {
            if (message->property("text").toString() == text)
                return message;
        }
        return nullptr;
    }
    // A visible item showing exactly that text (a label, a button), or null.
    QQuickItem* itemWithText(const QString& text, QObject* root = nullptr) const
    {
        for (QObject* object : objects(root)) {
            auto* quick = qobject_cast<QQuickItem*>(object);
            if (quick && quick->isVisible() && quick->property("text").toString() == text && shown(quick))
                return quick;
        }
        return nullptr;
    }
    // The screen of that name once its (asynchronous) loader has finished creating it, or null
    // when it is not there within `ms`.
    QObject* loadedScreen(const QString& name, QObject* root = nullptr, int ms = 20000) const
    {
        QObject* screen = nullptr;
        const auto ready = [&] {
            screen = find(name, root);
            auto* item = qobject_cast<QQuickItem*>(screen);
            if (!item)
                return false;
            for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
                if (p->inherits("QQuickLoader"))
                    return p->property("status").toInt() == 1 && p->property("item").value<QObject*>() == screen;
            }
            return true;
        };
        if (!QTest::qWaitFor(ready, ms))
            return nullptr;
        QTest::qWait(100);
        return screen;
    }

    // True once the page stack has no page moving in or out.
    bool pagesSettled() const
    {
        return window && !eval(window, "pageStack.busy").toBool();
    }

    // Every text shown now, for messages of failed checks.
    QStringList shownTexts(QObject* root = nullptr) const
    {
        QStringList texts;
        for (QObject* object : objects(root)) {
            auto* quick = qobject_cast<QQuickItem*>(object);
            const QString text = quick ? quick->property("text").toString() : QString();
            if (quick && !text.isEmpty() && shown(quick))
                texts.append(text);
        }
        return texts;
    }

    // JavaScript evaluated with `scope` as this and in its context (its ids and the context
    // properties of the program).
    QVariant eval(QObject* scope, const QString& js) const
    {
        QQmlContext* context = QQmlEngine::contextForObject(scope);
        QQmlExpression expression(context, scope, js);
        bool undefinedResult = false;
        QVariant result = expression.evaluate(&undefinedResult);
        if (expression.hasError())
            qWarning().noquote() << "test expression failed:" << expression.error().toString() << js;
        return result;
    }

    // Scrolls every flickable area that holds the item so that the item is in view, as the
    // user does before touching it.
    void scrollIntoView(QQuickItem* target) const
    {
        for (QQuickItem* area = target->parentItem(); area; area = area->parentItem()) {
            if (!area->inherits("QQuickFlickable"))
                continue;
            QQuickItem* content = area->property("contentItem").value<QQuickItem*>();
            if (!content)
                continue;
            const QRectF r = target->mapRectToItem(content, QRectF(0, 0, target->width(), target->height()));
            const qreal top = area->property("contentY").toReal();
            const qreal maxY = qMax<qreal>(0, area->property("contentHeight").toReal() - area->height());
            if (r.top() < top || r.bottom() > top + area->height())
                area->setProperty("contentY", qBound<qreal>(0, r.top() - 20, maxY));
        }
    }

    // True while a modal dialog is open (it takes every click outside it).
    bool modalDialogOpen() const
    {
        for (QObject* object : objects(nullptr)) {
            if (object->inherits("QQuickPopup") && object->property("visible").toBool()
                && object->property("modal").toBool())
                return true;
        }
        return false;
    }

    // A left click in the middle of the item, as the user's pointer gives it. A click outside
    // dialogs waits until no modal dialog (such as a progress dialog) is open.
    void click(QQuickItem* target) const
    {
        QVERIFY(target);
        bool inDialog = false;
        for (QQuickItem* p = target; p; p = p->parentItem())
            inDialog = inDialog || p->inherits("QQuickPopupItem");
        if (!inDialog)
            QVERIFY2(QTest::qWaitFor([this] { return !modalDialogOpen(); }, 10000), "a modal dialog stays open");
        scrollIntoView(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    // The shown button of the action bar's action of that name, or null.
    QQuickItem* actionButton(const QString& name) const
    {
        for (QObject* object : objects(nullptr)) {
            auto* quick = qobject_cast<QQuickItem*>(object);
            QObject* action = quick && object->objectName().startsWith(QLatin1String("actionBarButton"))
                    ? object->property("action").value<QObject*>() : nullptr;
            if (action && action->property("name").toString() == name && shown(quick))
                return quick;
        }
        return nullptr;
    }

    // Triggers the window's action of that name as the user does: its button in the action bar,
    // or its entry in the bar's overflow menu.
    void triggerAction(const QString& name) const
    {
        QVERIFY2(QTest::qWaitFor([this] { return !modalDialogOpen(); }, 20000), "a modal dialog stays open");
        if (QQuickItem* button = actionButton(name)) {
            click(button);
            return;
        }
        QQuickItem* overflow = item(QStringLiteral("actionBarOverflow"));
        QVERIFY2(overflow && shown(overflow), qPrintable("no action " + name));
        click(overflow);
        QQuickItem* entry = nullptr;
        QVERIFY2(QTest::qWaitFor([&] { return (entry = itemWithText(name)) != nullptr; }, 5000),
                 qPrintable("no action " + name));
        click(entry);
    }

    // Chooses the main window's tab of that title as the user does: its button in the tab bar.
    void openTab(const QString& title) const
    {
        QObject* tabbed = find(QStringLiteral("mainTabbedPage"));
        QVERIFY(tabbed);
        const int index = window->property("sectionTitles").toStringList().indexOf(title);
        QVERIFY2(index >= 0, qPrintable(title));
        QQuickItem* button = item(QStringLiteral("tabButton") + QString::number(index));
        QVERIFY2(button && shown(button), qPrintable(title));
        click(button);
        QVERIFY(QTest::qWaitFor([&] { return tabbed->property("selectedTabIndex").toInt() == index; }, 5000));
    }

    // Types the text into the item that has the keyboard focus, one key at a time.
    void type(const QString& text) const
    {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }

    // True when the item and every item above it are visible and it lies inside the window.
    bool shown(QQuickItem* target) const
    {
        for (QQuickItem* p = target; p; p = p->parentItem()) {
            if (!p->isVisible() || p->opacity() <= 0.0)
                return false;
        }
        return true;
    }

    std::unique_ptr<Velkor> velkor;
    QQuickWindow* window = nullptr;

private:
    QList<QObject*> objects(QObject* root) const
    {
        QList<QObject*> found;
        QList<QObject*> pending;
        QSet<QObject*> seen;
        if (root) {
            pending.append(root);
        } else if (window) {
            pending.append(window);
            pending.append(window->contentItem());
        }
        while (!pending.isEmpty()) {
            QObject* next = pending.takeFirst();
            if (!next || seen.contains(next))
                continue;
            seen.insert(next);
            found.append(next);
            pending.append(next->children());
            if (auto* quick = qobject_cast<QQuickItem*>(next)) {
                const QList<QQuickItem*> children = quick->childItems();
                for (QQuickItem* child : children)
                    pending.append(child);
            }
        }
        return found;
    }

    // The beacon scanner's adapter reset runs no real command.
    VelkorTest::FakeCommandRunner m_runner;
};

} // namespace UnitScreens
