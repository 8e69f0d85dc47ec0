// GUI manager: the edition's main screen loaded with the application's real objects and no QML
// warning, the registered types (enumerators read by the screens, controllers that cannot be
// created), the context properties, objects handed to QML that outlive the garbage collector,
// the checked load of an edition without screens, and user input reaching the bedside lock.

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/DoriNetworkStatsModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Gui/NotificationHub.h"
#include "Gui/PlotterBackend.h"
#include "Proximity/BeaconScanner.h"
#include "Proximity/ProximityDetector.h"
#include "Proximity/ProximityMapper.h"
#include "Helper.h"
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Velkor.h"
#include "VelkorHelper.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtWebView/QtWebView>

#include <memory>

using VelkorTest::TestEnvironment;

namespace {

// Messages about screens: the engine's (they name the QML file) and the screens' own.
QStringList qmlWarnings(const VelkorTest::LogCapture& capture)
{
    QStringList found;
    for (const QString& m : capture.all()) {
        if (m.contains(QLatin1String(".qml")) || m.startsWith(QLatin1String("qml ")) || m.startsWith(QLatin1String("js ")))
            found << m;
    }
    return found;
}

QObject* rootObject(GuiManager* gui)
{
    if (!gui || !gui->getEngine() || gui->getEngine()->rootObjects().size() != 1)
        return nullptr;
    return gui->getEngine()->rootObjects().first();
}

QString labelText(QObject* root, const char* name)
{
    QObject* label = root ? root->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
    return label ? label->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

class TestGuiManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void bedsideScreenWithTheRealObjects();
    void contextProperties_data();
    void contextProperties();
    void invokableResultsSurviveGarbageCollection();
    void userInputKeepsTheBedsideScreenAwake();
    void screensReadEnumerators_data();
    void screensReadEnumerators();
    void screensCannotCreateProgramObjects_data();
    void screensCannotCreateProgramObjects();
    void editionWithoutScreens_data();
    void editionWithoutScreens();
};

void TestGuiManager::initTestCase()
{
    // As the program's start does: the web view's engine is loaded in the GUI thread before the
    // bedside screens (their web front-end page) import it from the QML loader thread.
    QtWebView::initialize();
    // The bedside monitor's hardware layer without its settle waits, on the pins and backlight
    // files of plain folders.
    qputenv("VELKOR_HOSPITAL_TIMING", "halSettleMs=0");
    qputenv("VELKOR_GPIO_ROOT", TestEnvironment::instance()->makeTempDir("gpio").toLocal8Bit());
    qputenv("VELKOR_BACKLIGHT_ROOT", TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    GuiManager::registerCustomTypes();
}

void TestGuiManager::init()
{
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    TestEnvironment::pointUpdatesAtLoopback();
    Helper::getInstance()->setSetting("selectedApp", 5);
    Helper::getInstance()->setSetting("Gui/GuiShowWelcomeScreen", false);
    // No splash window: it holds every input to the window for its two seconds (modal).
    Helper::getInstance()->setSetting("Gui/GuiShowSplashScreen", false);
}

// The application object loads the bedside window last, with its real controller, and no QML
// warning comes up, neither while loading nor while the page follows the controller.
void TestGuiManager::bedsideScreenWithTheRealObjects()
{
    VelkorTest::LogCapture capture;
    Velkor velkor;
    GuiManager* gui = velkor.getGuiManager();
    QVERIFY(gui);
    QObject* root = rootObject(gui);
    QVERIFY2(root, qPrintable(capture.all().join('\n')));
    QCOMPARE(root->objectName(), QString("bedsideWindow"));
    QVERIFY(gui->loadFailure().isEmpty());
    QVERIFY(qobject_cast<QQuickWindow*>(root));

    // Locked after start, whatever the controller's screen state; the mobility monitor is the
    // page and shows the offline sensor.
    HospitalController* controller = velkor.getHospitalController();
    QVERIFY(root->property("locked").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(root->findChild<QObject*>("mobilityMonitor"), 10000);
    QObject* light = root->findChild<QObject*>("trafficLight");
    QVERIFY(light);
    // The light follows the controller's state through a binding that may settle after the page.
    QTRY_VERIFY_WITH_TIMEOUT(light->property("source").toUrl().toString().endsWith("/images/signal_warning.jpg"), 10000);
    QCOMPARE(labelText(root, "silenceLine"), QString("Alarms not silenced"));
    controller->lockScreen();
    QCOMPARE(controller->property("screenState").toInt(), int(HospitalController::Locked));
    controller->handleUnlock();
    QCOMPARE(controller->property("screenState").toInt(), int(HospitalController::Unlocked));
    QVERIFY(root->property("locked").toBool());
    controller->addSecsToSilenceAlarms(120);
    QCOMPARE(labelText(root, "silenceLine"), QString("Silenced for 2m "));
    QTest::qWait(200);
    QVERIFY2(qmlWarnings(capture).isEmpty(), qPrintable(qmlWarnings(capture).join('\n')));
}

void TestGuiManager::contextProperties_data()
{
    QTest::addColumn<bool>("welcome");
    QTest::newRow("welcome screen off") << false;
    QTest::newRow("welcome screen on") << true;
}

// The manager's own values and the application's objects, all owned by the program.
void TestGuiManager::contextProperties()
{
    QFETCH(bool, welcome);
    Helper::getInstance()->setSetting("Gui/GuiShowWelcomeScreen", welcome);
    Velkor velkor;
    GuiManager* gui = velkor.getGuiManager();
    QVERIFY(gui && gui->getEngine());
    QCOMPARE(gui->isFirstStart(), welcome);
    QQmlContext* ctx = gui->getEngine()->rootContext();
    QCOMPARE(ctx->contextProperty("isFirstStart").toBool(), welcome);
    QCOMPARE(ctx->contextProperty("runningPlatform"), QVariant(1));
    QCOMPARE(ctx->contextProperty("selectedApp"), QVariant(5));
    QCOMPARE(qvariant_cast<QObject*>(ctx->contextProperty("notificationHub")),
             static_cast<QObject*>(NotificationHub::instance()));
    QCOMPARE(qvariant_cast<QObject*>(ctx->contextProperty("helper")),
             static_cast<QObject*>(VelkorHelper::getInstance()));

    const QList<QPair<QString, QObject*>> expected = QList<QPair<QString, QObject*>>()
            << velkor.unitListContextProperties() << velkor.beltListContextProperties()
            << velkor.kitListContextProperties() << velkor.getMeasurementController()->contextProperties()
            << velkor.getHospitalController()->contextProperties()
            << qMakePair(QStringLiteral("plotterBackend"), static_cast<QObject*>(velkor.getPlotterBackend()))
            << qMakePair(QStringLiteral("beaconScanner"), static_cast<QObject*>(velkor.getBeaconScanner()))
            << qMakePair(QStringLiteral("proximityDetector"), static_cast<QObject*>(velkor.getProximityDetector()))
            << qMakePair(QStringLiteral("proximityMapper"), static_cast<QObject*>(velkor.getProximityMapper()))
            << velkor.getDeviceManager()->kitViewContextProperties()
            << qMakePair(QStringLiteral("doriNetworkStatsModel"),
                         static_cast<QObject*>(velkor.getDoriNetworkStatsModel()));
    QCOMPARE(expected.size(), 26);
    for (const auto& property : expected) {
        QObject* published = qvariant_cast<QObject*>(ctx->contextProperty(property.first));
        QVERIFY2(published && published == property.second, qPrintable(property.first));
        QCOMPARE(QQmlEngine::objectOwnership(published), QQmlEngine::CppOwnership);
    }
}

// Objects that invokable methods hand to the screens stay the program's: the garbage collector
// does not delete them once the screen lets go.
void TestGuiManager::invokableResultsSurviveGarbageCollection()
{
    Velkor velkor;
    GuiManager* gui = velkor.getGuiManager();
    QVERIFY(gui && gui->getEngine());
    MeasurementController* registry = velkor.getMeasurementController();
    QPointer<Measurement> measurement = registry->generateMeasurementOnHost();
    measurement->setMeasurementType(VelkorHelper::getSelectedApp());
    registry->addMeasurementOnHostToList(measurement);

    QQmlComponent component(gui->getEngine());
    component.setData("import QtQml 2.0\n"
                      "QtObject {\n"
                      "  property string measurementId\n"
                      "  function fetch() {\n"
                      "    var m = measurementsModel.getByIdString(measurementId)\n"
                      "    var v = hospitalController.getLastRelevantMovement()\n"
                      "    return m !== null && v !== null\n"
                      "  }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> screen(component.create(gui->getEngine()->rootContext()));
    QVERIFY2(screen, qPrintable(component.errorString()));
    screen->setProperty("measurementId", measurement->getMeasurementIDString());
    QPointer<QObject> movement = velkor.getHospitalController()->getLastRelevantMovement();
    QVERIFY(movement);

    QVariant fetched;
    QVERIFY(QMetaObject::invokeMethod(screen.get(), "fetch", Q_RETURN_ARG(QVariant, fetched)));
    QVERIFY(fetched.toBool());
    screen.reset();
    for (int i = 0; i < 3; ++i) {
        gui->getEngine()->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QVERIFY(measurement);
    QVERIFY(movement);
    QCOMPARE(QQmlEngine::objectOwnership(measurement), QQmlEngine::CppOwnership);
}

// Input anywhere in the application reaches the controller's lock handling; its tick drives the
// lock.
void TestGuiManager::userInputKeepsTheBedsideScreenAwake()
{
    Velkor velkor;
    auto* window = qobject_cast<QQuickWindow*>(rootObject(velkor.getGuiManager()));
    QVERIFY(window);
    HospitalController* controller = velkor.getHospitalController();
    QSignalSpy activity(controller, &HospitalController::userActivity);
    controller->lockScreen();
    QTest::keyClick(window, Qt::Key_A);
    QTRY_VERIFY_WITH_TIMEOUT(activity.count() >= 2, 10000);
    // Still locked: input only keeps it lit.
    QCOMPARE(controller->getScreenState(), int(HospitalController::Locked));

    // Unlocked, the controller's tick locks it again after the time-out and asks the screens
    // for the lock screen.
    Helper::getInstance()->setSetting("Hospital/DisplayTimeoutSeconds", 3);
    QSignalSpy forceLock(controller, &HospitalController::forceLock);
    controller->handleUnlock();
    controller->handleLockScreenTouch();
    for (int tick = 1; tick <= 3; ++tick) {
        QCOMPARE(controller->getScreenState(), int(HospitalController::Unlocked));
        controller->secondPassed();
    }
    QCOMPARE(controller->getScreenState(), int(HospitalController::Locked));
    QCOMPARE(forceLock.count(), 1);
}

void TestGuiManager::screensReadEnumerators_data()
{
    QTest::addColumn<QString>("import");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<int>("value");
    QTest::newRow("unit state") << "DeviceStateEnum" << "DeviceState.STATE_NOT_CONNECTED" << 7;
    QTest::newRow("unit list role") << "DeviceRoleEnum" << "DeviceRoles.OnlineRole" << 264;
    QTest::newRow("measurement status") << "MeasurementStatusEnum" << "MeasurementStatus.MEASUREMENT_FINISHED" << 2;
    QTest::newRow("belt role") << "HrEnum" << "HrRole.BtAddressRole" << 257;
    QTest::newRow("track id") << "TrackEnum" << "TrackIDs.MPU9250_ACC_X_RAW" << 272;
    QTest::newRow("edition") << "AppEnum" << "VelkorApp.BRIXO" << 5;
    QTest::newRow("kit state status") << "KitStateStatusEnum" << "KitStateStatus.KIT_FULLY" << 2;
    QTest::newRow("visit cause") << "NurseVisitCauseEnum" << "NurseVisitCause.CAUSE_ABSENCE" << 3;
    QTest::newRow("screen state") << "HospitalController" << "HospitalController.LockedDark" << 3;
    QTest::newRow("player kit role") << "DoriKitEnum" << "DoriKitRole.KitHeatmap" << 270;
    QTest::newRow("place role") << "DoriPlaceRoleEnum" << "DoriPlaceRole.PlaceRoundTimeRole" << 261;
    QTest::newRow("activity kit role") << "KevroKitEnum" << "KevroKitRole.KitStatsRole" << 273;
    QTest::newRow("activity kit state") << "KevroKitStateEnum" << "KitState.STATE_PROCESSING" << 7;
    QTest::newRow("activity kit attribute") << "KevroKitAttributeEnum"
                                            << "KevroKitAttribute.ATTR_MAX_HEART_RATE_USER" << 15;
    QTest::newRow("personal value source") << "SoldierValueSourceEnum" << "SoldierValueSource.VALUE_DEFAULT" << 2;
    QTest::newRow("sports period tag") << "KEVROUserTagsEnum" << "KEVROUserTags.TAG_SPORTS_END" << 1;
    QTest::newRow("plotter type") << "PlotterTypes" << "PlotterTypes.KBarSet" << 6;
}

void TestGuiManager::screensReadEnumerators()
{
    QFETCH(QString, import);
    QFETCH(QString, expression);
    QFETCH(int, value);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QString("import QtQml 2.0\nimport %1 1.0\nQtObject { property int value: %2 }\n")
                          .arg(import, expression)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("value").toInt(), value);
}

void TestGuiManager::screensCannotCreateProgramObjects_data()
{
    QTest::addColumn<QString>("import");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("creatable");
    QTest::newRow("hospital controller") << "HospitalController" << "HospitalController" << false;
    QTest::newRow("bed parameters") << "HospitalBedParameters" << "HospitalBedParams" << false;
    QTest::newRow("unit list") << "DeviceRoleEnum" << "DeviceRoles" << false;
    QTest::newRow("kit list") << "KitStateStatusEnum" << "KitStateStatus" << false;
    QTest::newRow("helper") << "AppEnum" << "VelkorApp" << false;
    QTest::newRow("measurement") << "MeasurementStatusEnum" << "MeasurementStatus" << false;
    QTest::newRow("image item") << "ImageItemType" << "ImageItem" << true;
}

void TestGuiManager::screensCannotCreateProgramObjects()
{
    QFETCH(QString, import);
    QFETCH(QString, type);
    QFETCH(bool, creatable);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QString("import QtQuick 2.15\nimport %1 1.0\nItem { %2 {} }\n").arg(import, type).toUtf8(), QUrl());
    if (!creatable) {
        QVERIFY(component.isError());
        QVERIFY2(component.errorString().contains("screens only read it"), qPrintable(component.errorString()));
        return;
    }
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
}

void TestGuiManager::editionWithoutScreens_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("url");
    QTest::newRow("unknown edition") << 7 << "qrc:/qml/Screens//main.qml";
}

// The edition's window stays up, empty but for the logged line; the program runs on.
void TestGuiManager::editionWithoutScreens()
{
    QFETCH(int, edition);
    QFETCH(QString, url);
    Helper::getInstance()->setSetting("selectedApp", edition);
    VelkorTest::LogCapture capture;
    GuiManager gui;
    gui.InitGui();
    const QString line = "main screen failed to load: " + url;
    QVERIFY2(capture.all().contains("default " + line), qPrintable(capture.all().join('\n')));
    QCOMPARE(gui.loadFailure(), line);
    QObject* root = rootObject(&gui);
    QVERIFY(root);
    QCOMPARE(root->objectName(), QString("editionWindow"));
    QCOMPARE(labelText(root, "loadFailure"), line);
    // A second call builds nothing more.
    gui.InitGui();
    QCOMPARE(gui.getEngine()->rootObjects().size(), 1);
}

VELKOR_TEST_WIDGETS_MAIN(TestGuiManager)
#include "tst_guimanager.moc"
