#include "Update/HostSoftware/HostSoftwareUpdater.h"
#include "GuiManager.h"

#include "Communication/Messages/SetPowerMan.h"
#include "Controller/SetupController.h"
#include "Controller/ProcessorController.h"
#include "DSP/Processor.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/DaltKitModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/HrBeltModel.h"
#include "Datalayer/ImageItem.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MirvoKit.h"
#include "Datalayer/MirvoKitModel.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/MaterialModule.h"
#include "Gui/NotificationHub.h"
#include "Gui/PlotterBackend.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "VelkorHelper.h"
#include "Test/TestCase.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

static void initScreenResourcesOnce()
{
    Q_INIT_RESOURCE(GuiScreens);
    // The shared measurement list, unit list and dialog screens.
    Q_INIT_RESOURCE(GuiScreensm59shared);
    // The plot items, their 3-D building blocks and meshes.
    Q_INIT_RESOURCE(GuiScreensM60plots);
    // The raw-data, bench and cardio editions' screens.
    Q_INIT_RESOURCE(GuiScreensM59screens);
    // The activity edition's screens.
    Q_INIT_RESOURCE(GuiScreensm60kevro);
    // The running and football editions' screens.
    Q_INIT_RESOURCE(GuiScreensm60dalt);
}

namespace {

const char* const kEditionWindow = "qrc:/qml/EditionWindow.qml";
const char* const kDemoMark = "qrc:/qml/Components/DemoMark.qml";

// One row per class that shows itself to the screens, each registering its own import URIs.
// A class that joins the program adds its row here.
using QmlTypeRow = void (*)();
const QmlTypeRow kQmlTypeRows[] = {
    &VereravuZuvoro::registerQmlTypes,        // DeviceStateEnum, DoriRoleEnum, DoriAnchorPositionEnum
    &DevicesModel::registerQmlTypes,          // DeviceRoleEnum
    &Measurement::registerQmlTypes,           // DALT_/TIRK_MeasurementAttributesEnum, MeasurementStateEnum,
                                              // StateStatusEnum, MeasurementStatusEnum
    &HrBeltModel::registerQmlTypes,           // HrEnum
    &Track::registerQmlTypes,                 // KEVROvectorColumnDailyStatEnum, GonioVectorColumnEnum,
                                              // TrackEnum, SamplingModeEnum
    &VelkorHelper::registerQmlTypes,          // SoldierDefaultsEnum, AppEnum
    &ImageItem::registerQmlTypes,             // ImageItemType (the one type the screens create)
    &KitModel::registerQmlTypes,              // KitStateStatusEnum
    &DoriKit::registerQmlTypes,               // DoriKitAttributeEnum, DoriKitStateEnum
    &DoriKitModel::registerQmlTypes,          // DoriKitEnum
    &DoriPlacesModel::registerQmlTypes,       // DoriPlaceRoleEnum
    &MirvoKit::registerQmlTypes,              // MirvoKitStateEnum, MirvoKitAttributeEnum
    &MirvoKitModel::registerQmlTypes,         // MirvoKitEnum
    &DaltKit::registerQmlTypes,               // DaltKitStateEnum, DaltKitAttributeEnum
    &DaltKitModel::registerQmlTypes,          // DaltKitEnum
    &KevroKit::registerQmlTypes,              // KevroKitAttributeEnum, KevroKitStateEnum,
                                              // SoldierValueSourceEnum, KEVROUserTagsEnum
    &KevroKitModel::registerQmlTypes,         // KevroKitEnum
    &GuiManager::registerQmlTypes,            // PlatFormEnum
    &PlotterBackend::registerQmlTypes,        // PlottersEnum, PlotterTypes, PlotterBackendParameters
    &HospitalController::registerQmlTypes,    // NurseVisitCauseEnum, HospitalController
    &HospitalBedParameters::registerQmlType,  // HospitalBedParameters
    &SetupController::registerQmlTypes,       // MagnetoCalibrationEnum
    &SetPowerMan::registerQmlTypes,           // PowerManagersEnum
    &Processor::registerQmlTypes,             // QuaternionAlgoEnum
    &ProcessorController::registerQmlTypes,   // ProcessorEnum
    &HostSoftwareUpdater::registerQmlTypes,   // UpdaterStatesEnum
    &TestCase::registerQmlTypes,              // TestCaseEnum, ResultCodeEnum
};

} // namespace

GuiManager::GuiManager()
    : QObject(nullptr)
{
}

GuiManager::~GuiManager()
{
    delete engine;
    engine = nullptr;
}

void GuiManager::addContextProperties(const ContextProperties& properties)
{
    for (const auto& property : properties) {
        if (property.second)
            QQmlEngine::setObjectOwnership(property.second, QQmlEngine::CppOwnership);
        published.append(property);
    }
}

void GuiManager::registerQmlTypes()
{
    QmlRegistration::enumerations<GuiManager>("PlatFormEnum", "RunningPlatform");
}

void GuiManager::registerCustomTypes()
{
    for (QmlTypeRow row : kQmlTypeRows)
        row();
}

void GuiManager::registerContextProperties(QQmlContext* ctxt)
{
    ctxt->setContextProperty(QStringLiteral("isFirstStart"), firstStart);
    NotificationHub* hub = NotificationHub::instance();
    QQmlEngine::setObjectOwnership(hub, QQmlEngine::CppOwnership);
    ctxt->setContextProperty(QStringLiteral("notificationHub"), hub);
    VelkorHelper* helper = VelkorHelper::getInstance();
    QQmlEngine::setObjectOwnership(helper, QQmlEngine::CppOwnership);
    ctxt->setContextProperty(QStringLiteral("helper"), helper);
    ctxt->setContextProperty(QStringLiteral("selectedApp"), int(VelkorHelper::getSelectedApp()));
    ctxt->setContextProperty(QStringLiteral("runningPlatform"), int(getRunningPlatform()));
    for (const auto& property : qAsConst(published))
        ctxt->setContextProperty(property.first, property.second);
}

quint8 GuiManager::getRunningPlatform()
{
    return PLATFORM_PC_LINUX;
}

QUrl GuiManager::mainScreenUrl(const QString& editionCode)
{
    return QUrl(QStringLiteral("qrc:/qml/Screens/") + editionCode + QStringLiteral("/main.qml"));
}

void GuiManager::InitGui()
{
    if (engine)
        return;
    if (Helper::getInstance()->getSetting(QStringLiteral("Gui/GuiShowWelcomeScreen")).toBool())
        firstStart = true;

    // Windows need a graphical application; a program without one (no display) runs on without
    // screens, its alarms still reaching the outputs and the web service.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        qWarning().noquote() << "No graphical application: the screens are not loaded.";
        return;
    }

    // Once per process, before the first screen that imports the controls.
    if (QQuickStyle::name() != QLatin1String("Material"))
        QQuickStyle::setStyle(QStringLiteral("Material"));
    initScreenResourcesOnce();
    engine = new QQmlApplicationEngine();
    MaterialModule::addToEngine(engine);
    registerCustomTypes();
    registerContextProperties(engine->rootContext());

    const QUrl url = mainScreenUrl(VelkorHelper::getAppCodeName());
    engine->load(url);
    if (engine->rootObjects().isEmpty()) {
        failure = QStringLiteral("main screen failed to load: ") + url.toString();
        qCritical().noquote() << failure;
        // The empty edition window, so the display shows why nothing else is there.
        engine->rootContext()->setContextProperty(QStringLiteral("editionName"), QCoreApplication::applicationName());
        engine->rootContext()->setContextProperty(QStringLiteral("loadFailure"), failure);
        engine->load(QUrl(QString::fromLatin1(kEditionWindow)));
    }
    if (isDemo())
        addDemoMark();
    qDebug() << "Init Gui done.";
}

bool GuiManager::isDemo()
{
    const QByteArray value = qgetenv("VELKOR_DEMO");
    return !value.isEmpty() && value != "0";
}

void GuiManager::addDemoMark()
{
    QQuickWindow* window = nullptr;
    for (QObject* root : engine->rootObjects()) {
        if ((window = qobject_cast<QQuickWindow*>(root)))
            break;
    }
    if (!window) {
        qWarning().noquote() << "Demo mode: no window to carry the DEMO mark.";
        return;
    }
    // A child of the window's own content item with the highest z: above the screen's pages,
    // its popups and its lock screen, whatever the main screen builds.
    QQmlComponent component(engine, QUrl(QString::fromLatin1(kDemoMark)));
    QObject* object = component.beginCreate(engine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        qWarning().noquote() << "Demo mode: the DEMO mark failed to load: " + component.errorString();
        delete object;
        return;
    }
    item->setParentItem(window->contentItem());
    item->setParent(window->contentItem());
    component.completeCreate();
    mark = item;
    // What the demo simulates: the bed and the hospital service for the bedside, the sensor units
    // (on pseudo-terminals) for the unit editions.
    const bool bedside = VelkorHelper::getSelectedApp() == VelkorHelper::BRIXO;
    qWarning().noquote() << (bedside ? "Demo mode: simulated bed and hospital service, the screen carries the DEMO mark."
                                     : "Demo mode: simulated units, the screen carries the DEMO mark.");
}
