#pragma once
// The bridge between the program's long-lived objects and the QML screens. The application
// object creates it after every controller, model and worker exists, hands it the objects the
// screens reach by name, and as its very last construction step calls InitGui(), which creates
// the program's one QML engine, registers the types through which the screens read the
// program's enumerations, publishes the objects as context properties and loads the main screen
// of the edition chosen by "selectedApp". The screens never create controllers or models.
//
// Every object published stays owned by the program; the manager owns only the engine.

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

class QQmlApplicationEngine;
class QQmlContext;

class GuiManager : public QObject
{
    Q_OBJECT
public:
    // Not exported to the meta-object system: the screens read runningPlatform as a number.
    enum RunningPlatform { PLATFORM_UNDEFINED = 0, PLATFORM_PC_LINUX = 1, PLATFORM_PC_WINDOWS = 2, PLATFORM_ANDROID = 3 };

    using ContextProperties = QList<QPair<QString, QObject*>>;

    GuiManager();
    // Deletes the engine, and with it the screens, before the objects they show go.
    ~GuiManager() override;

    // Objects the screens reach by name, published by InitGui() after the manager's own values
    // in the order added. Each is marked as owned by the program.
    void addContextProperties(const ContextProperties& properties);

    // Builds the user interface (once): the welcome-screen flag, the "Material" style, the
    // engine, the types, the context properties and the edition's main screen. A main screen that
    // does not load is logged as critical ("main screen failed to load: " + URL) and replaced by
    // the empty edition window showing that line; the program runs on either way. Without a
    // graphical application (no display) nothing is loaded.
    void InitGui();

    // Every QML type of the program: one row per class (its registerQmlTypes()).
    static void registerCustomTypes();
    // The manager's own values and every added object, set on `ctxt`.
    void registerContextProperties(QQmlContext* ctxt);

    // The platform the program runs on: PLATFORM_PC_LINUX.
    static quint8 getRunningPlatform();
    // The edition's main screen: "qrc:/qml/Screens/" + edition code + "/main.qml".
    static QUrl mainScreenUrl(const QString& editionCode);
    // The type "RunningPlatform" of "PlatFormEnum" 1.0 (exports no enumeration).
    static void registerQmlTypes();

    bool isFirstStart() const { return firstStart; }
    // Null until InitGui() created it (and without a display).
    QQmlApplicationEngine* getEngine() const { return engine; }
    // The line shown and logged when the main screen failed; empty when it loaded.
    QString loadFailure() const { return failure; }

    // A demonstration run (environment variable VELKOR_DEMO set and not "0", as run.sh --demo
    // starts the program): InitGui() lays the "DEMO" mark (qml/Components/DemoMark.qml) over the
    // content of the root window, whatever the main screen is.
    static bool isDemo();
    // The mark once laid; null outside a demonstration or without a window.
    QObject* demoMark() const { return mark; }

private:
    void addDemoMark();

    ContextProperties published;
    bool firstStart = false;
    QQmlApplicationEngine* engine = nullptr;
    QString failure;
    QObject* mark = nullptr;
};
