#include "Datalayer/Tracks/TrackChunkRegistry.h"
#include "Gui/GuiManager.h"
#include "Gui/InputDetector.h"
#include "Gui/NotificationHub.h"
#include "Gui/PlotterBackend.h"
#include "VelkorFactory.h"
#include "Velkor.h"

#include "Communication/HostAnnouncer.h"
#include "Communication/InterfaceManagerPC.h"
#include "Controller/AppController.h"
#include "Controller/LiveController.h"
#include "Controller/ProcessorController.h"
#include "DSP/KevroProcessor.h"
#include "Controller/RecordController.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"
#include "Controller/UploadController.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriNetworkStatsModel.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/HrBeltModel.h"
#include "Datalayer/Kit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/KitModel.h"
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MirvoKit.h"
#include "Proximity/BeaconReceiver.h"
#include "Proximity/BeaconScanner.h"
#include "Proximity/ProximityDetector.h"
#include "Proximity/ProximityMapper.h"
#include "Update/Firmware/FirmwareUpdater.h"
#include "Update/HostSoftware/HostSoftwareUpdater.h"

#include "Communication/Network/cloudsync/CloudSync.h"
#include "Communication/Network/cloudsync/CloudSyncOnce.h"
#include "Communication/Network/cloudsync/CloudSyncWorker.h"
#include "Datalayer/Store.h"
#include "Helper.h"
#include "Lintra/Hal/Hal.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <QQmlEngine>
#include <QSerialPort>
#include <QThreadPool>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <cstdlib>

const char* const Velkor::TrackThreadName = "TrackThread";
const char* const Velkor::UpdaterThreadName = "UpdaterThread";
const char* const Velkor::PlotterBackendThreadName = "plotterBackendThread";
const char* const Velkor::BeaconReceiverThreadName = "beaconReceiverWorkerThread";
// The name ends in one blank.
const char* const Velkor::CloudSyncThreadName = "cloudSyncThread ";
const char* const Velkor::TrackChunkRegistryThreadName = "TrackChunkRegistry";

namespace {
std::atomic<unsigned long> s_threadStopTimeoutMs { 30000 };
}

unsigned long Velkor::threadStopTimeoutMs() { return s_threadStopTimeoutMs.load(); }
void Velkor::setThreadStopTimeoutMs(unsigned long ms) { s_threadStopTimeoutMs.store(ms); }

Velkor::Velkor()
    : QObject(nullptr)
{
    // Display backlight off (brightness 0 also switches it off) until the screens set it.
    Hal::setDisplayBrightness(0);

    startupTimer.start();
    setMaxThreadCount();

    // Seeds the per-thread generator of qrand() in the GUI thread; ids do not use it.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QTime::currentTime().msec()));
    QT_WARNING_POP

    VelkorHelper::assureAllDirectoriesExist();
    RegisterCustomTypes();

    store = Store::instance();

    // New tracks and track lists are moved to this thread by the factory.
    trackThread = createThread(TrackThreadName);
    VelkorFactory::instance()->registerWorkerThread(trackThread, TrackThreadName);
    startThread(trackThread);

    // Controllers and models, in this order, with their links to each other:
    // MeasurementController (first), DevicesModel, the edition's two kit models (factory), HrBeltModel,
    // DeviceManager (then KitModel::registerDevManager), InterfaceManagerPC, NotificationHub,
    // ProcessorController (then MeasurementController::setProcessorController), the device
    // manager's interface manager and measurement controller links, RecordController,
    // UploadController, the edition's SetupController (factory) with its upload and processor
    // controllers, LiveController, TestController.
    measurementController = new MeasurementController();
    devicesModel = new DevicesModel(nullptr);
    devicesModel->setMesurementController(measurementController);
    kitModel = VelkorFactory::getKitModel(false, devicesModel, measurementController);
    kitInMeasurementModel = VelkorFactory::getKitModel(true, devicesModel, measurementController);
    for (const auto& property : kitListContextProperties())
        QQmlEngine::setObjectOwnership(property.second, QQmlEngine::CppOwnership);
    // The belt list follows the kit models.
    hrBeltModel = new HrBeltModel(nullptr);
    for (const auto& property : beltListContextProperties())
        QQmlEngine::setObjectOwnership(property.second, QQmlEngine::CppOwnership);
    // The unit registry over the unit list with its views, then the link layer, which starts
    // its port scan once the event loop runs; each knows the other before any link can report.
    deviceManager = new DeviceManager(measurementController, devicesModel, kitModel, hrBeltModel);
    kitModel->registerDevManager(deviceManager);
    for (const auto& property : unitListContextProperties() + deviceManager->kitViewContextProperties())
        QQmlEngine::setObjectOwnership(property.second, QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(deviceManager, QQmlEngine::CppOwnership);
    interfaceManager = new InterfaceManagerPC();
    QQmlEngine::setObjectOwnership(interfaceManager, QQmlEngine::CppOwnership);
    interfaceManager->setDeviceManager(deviceManager);
    deviceManager->setInterfaceManager(interfaceManager);
    // The hub exists before any reporter; it also starts the failed-save reports of stored objects.
    NotificationHub::instance();
    // The one entry to processing, known to the measurement registry.
    processorController = new ProcessorController(measurementController);
    QQmlEngine::setObjectOwnership(processorController, QQmlEngine::CppOwnership);
    measurementController->setProcessorController(processorController);

    // The message engines, first of all the recording controller, which receives the units'
    // traffic and disconnections; then the upload controller (the processor controller's
    // queue joins with processing, the set-up controller with the edition set-ups).
    recordController = new RecordController(deviceManager, measurementController);
    QQmlEngine::setObjectOwnership(recordController, QQmlEngine::CppOwnership);
    uploadController = new UploadController(deviceManager, measurementController, recordController,
                                          processorController);
    QQmlEngine::setObjectOwnership(uploadController, QQmlEngine::CppOwnership);
    // The edition's set-up controller, with the upload controller it uses; a unit that comes
    // online gets its state and firmware queries from it.
    setupController = VelkorFactory::getSetupController(deviceManager, measurementController);
    QQmlEngine::setObjectOwnership(setupController, QQmlEngine::CppOwnership);
    setupController->setUploadController(uploadController);
    setupController->setProcessorController(processorController);
    // The magnetometer calibration has its recording processed here.
    setupController->setProcessingRequests(processorController);
    uploadController->setSetupController(setupController);
    connect(deviceManager, &DeviceManager::deviceConnected, setupController, &SetupController::queryInitialState);
    // Live streaming of units into a measurement, for the raw-data, football and plotter screens.
    liveController = new LiveController(deviceManager, measurementController, processorController);
    QQmlEngine::setObjectOwnership(liveController, QQmlEngine::CppOwnership);
    // The built-in test runner drives the controllers above; its end of a run with
    // "exit-after-test" reaches testingFinished().
    testController = new TestController(deviceManager, measurementController, setupController, recordController,
                                        uploadController, processorController, kitModel);
    QQmlEngine::setObjectOwnership(testController, QQmlEngine::CppOwnership);
    testController->setExitHandler([this](int exitCode) { testingFinished(exitCode); });

    VelkorHelper::getInstance()->initObjectCounters();
    VelkorHelper::getInstance()->setMeasurementController(measurementController);
    VelkorHelper::getInstance()->setDevicesModel(devicesModel);
    // Belts that a unit's radio scan finds fill the belt list.
    connect(setupController, &AppController::HeartBeltFound, hrBeltModel, &HrBeltModel::HeartBeltFound);

    // The host-software updater: its worker twin stays in this thread; the thread's start only
    // delivers the twin's Init(), and only with "Updater/UpdaterActive".
    hostSoftwareUpdater = new HostSoftwareUpdater(this, true);
    QThread* updaterThread = createThread(UpdaterThreadName);
    hostSoftwareUpdater->registerWorkerThread(updaterThread, UpdaterThreadName);
    if (Helper::getInstance()->getSetting("Updater/UpdaterActive").toBool())
        startThread(updaterThread);

    // With "KEVRO/AutomaticMode": the kit-in-measurement model's startUploadKit, startProcessKit
    // and stopKit go to the upload, processor and set-up controllers.
    if (Helper::getInstance()->getSetting("KEVRO/AutomaticMode").toBool()) {
        connect(kitInMeasurementModel, &KitModel::startUploadKit, uploadController, &UploadController::uploadKit);
        connect(kitInMeasurementModel, &KitModel::startProcessKit, processorController,
                &ProcessorController::processKit);
        connect(kitInMeasurementModel, &KitModel::stopKit, setupController, &SetupController::stopKEVROKit);
        // A kit whose unit's upload ended without its data leaves "Uploading".
        if (auto* kevroKits = qobject_cast<KevroKitModel*>(kitInMeasurementModel))
            connect(uploadController, &UploadController::uploadAborted, kevroKits, &KevroKitModel::unitUploadAborted);
    }
    // The unit firmware updater, driven by the software-update dialog as "fwUpdater".
    firmwareUpdater = new FirmwareUpdater(deviceManager, measurementController);
    QQmlEngine::setObjectOwnership(firmwareUpdater, QQmlEngine::CppOwnership);

    // The plotter backend reads the measurement registry's measurements.
    QThread* plotterThread = createThread(PlotterBackendThreadName);
    plotterBackend = new PlotterBackend(measurementController);
    QQmlEngine::setObjectOwnership(plotterBackend, QQmlEngine::CppOwnership);
    plotterBackend->registerWorkerThread(plotterThread, PlotterBackendThreadName);
    startThread(plotterThread);

    // The cloud synchronisation; its worker gets its thread after the GUI manager exists.
    cloudSync = new CloudSync(measurementController, deviceManager, kitModel);
    QQmlEngine::setObjectOwnership(cloudSync, QQmlEngine::CppOwnership);
    // The live radio statistics table, started and stopped by the football measurement screen.
    doriNetworkStatsModel = new DoriNetworkStatsModel();
    QQmlEngine::setObjectOwnership(doriNetworkStatsModel, QQmlEngine::CppOwnership);

    // BeaconReceiver and BeaconScanner share this thread, the receiver registered first so its
    // socket is bound before the scan starts; the thread's Qt parent is this object. The scanner
    // resets the adapter in the background at every start, also when the thread stays off.
    beaconThread = createThread(BeaconReceiverThreadName, this);
    beaconReceiver = new BeaconReceiver(nullptr);
    beaconScanner = new BeaconScanner(nullptr);
    // The proximity screen reaches the scanner as "beaconScanner"; it stays the program's.
    QQmlEngine::setObjectOwnership(beaconScanner, QQmlEngine::CppOwnership);
    beaconReceiver->registerWorkerThread(beaconThread, BeaconReceiverThreadName);
    beaconScanner->registerWorkerThread(beaconThread, BeaconReceiverThreadName);
    if (Helper::getInstance()->getSetting("Proximity/BeaconReceiverEnabled").toBool())
        startThread(beaconThread);

    // Every user input of the application passes this filter from here on.
    inputDetector = new InputDetector(nullptr);

    // The bedside monitor belongs to the hospital edition: its bed parameters, then the hospital
    // controller, which starts waiting for the clock.
    if (VelkorHelper::getSelectedApp() == VelkorHelper::BRIXO) {
        hospitalBedParameters = new HospitalBedParameters(nullptr);
        hospitalController = new HospitalController(this, measurementController, hospitalBedParameters,
                                                    beaconScanner, HospitalController::Timing::fromEnvironment());
    }
    // The proximity detector averages the beacon samples; the mapper turns them into the nurse at
    // the bed and the room of the bed. Both stay the program's toward the screens.
    proximityDetector = new ProximityDetector(this);
    QQmlEngine::setObjectOwnership(proximityDetector, QQmlEngine::CppOwnership);
    if (hospitalController) {
        proximityMapper = new ProximityMapper(this, hospitalBedParameters, proximityDetector, hospitalController);
        QQmlEngine::setObjectOwnership(proximityMapper, QQmlEngine::CppOwnership);
    }
    // The beacon samples arrive as queued calls from the beacon thread. (The controller hands the
    // scanner the ward's nurse and room tags itself, whenever its lists change.)
    connect(beaconReceiver, SIGNAL(newRSSI(QString, QString, qulonglong, signed char)), proximityDetector,
            SLOT(newRSSI(QString, QString, qulonglong, signed char)));
    connect(beaconScanner, SIGNAL(newRSSI(QString, qulonglong, signed char)), proximityDetector,
            SLOT(newRSSI(QString, qulonglong, signed char)));
    connect(beaconScanner, SIGNAL(unknownRSSI(QString, QString, qulonglong, signed char)), proximityDetector,
            SLOT(unknownRSSI(QString, QString, qulonglong, signed char)));
    // User input keeps the bedside screen unlocked and lit.
    if (hospitalController)
        connect(inputDetector, SIGNAL(userEventOccurred()), hospitalController, SLOT(handleLockScreenTouch()));

    // The bridge to the screens, with the objects they reach by name.
    guiManager = new GuiManager();
    guiManager->addContextProperties(unitListContextProperties());
    guiManager->addContextProperties(deviceManager->kitViewContextProperties());
    guiManager->addContextProperties(beltListContextProperties());
    guiManager->addContextProperties(kitListContextProperties());
    guiManager->addContextProperties(measurementController->contextProperties());
    guiManager->addContextProperties({ { QStringLiteral("devManager"), deviceManager },
                                       { QStringLiteral("interfaceManager"), interfaceManager },
                                       { QStringLiteral("recordController"), recordController },
                                       { QStringLiteral("uploadController"), uploadController },
                                       { QStringLiteral("setupController"), setupController },
                                       { QStringLiteral("liveController"), liveController },
                                       { QStringLiteral("testController"), testController },
                                       { QStringLiteral("processorController"), processorController },
                                       { QStringLiteral("plotterBackend"), plotterBackend },
                                       { QStringLiteral("beaconScanner"), beaconScanner },
                                       { QStringLiteral("proximityDetector"), proximityDetector } });
    guiManager->addContextProperties({ { QStringLiteral("fwUpdater"), firmwareUpdater },
                                       { QStringLiteral("hostUpdater"), hostSoftwareUpdater } });
    if (proximityMapper)
        guiManager->addContextProperties({ { QStringLiteral("proximityMapper"), proximityMapper } });
    if (hospitalController)
        guiManager->addContextProperties(hospitalController->contextProperties());

    // The cloud worker of CloudSync runs here (registerWorkerThread); then the cloud
    // synchronisation and the beacon scanner join the GUI manager's context properties.
    QThread* cloudSyncThread = createThread(CloudSyncThreadName);
    cloudSync->registerWorkerThread(cloudSyncThread, CloudSyncThreadName);
    startThread(cloudSyncThread);
    guiManager->addContextProperties({ { QStringLiteral("cloudSync"), cloudSync } });
    guiManager->addContextProperties({ { QStringLiteral("doriNetworkStatsModel"), doriNetworkStatsModel } });

    QThread* registryThread = createThread(TrackChunkRegistryThreadName);
    qDebug().nospace().noquote() << " TCR WORKER IS: " << registryThread << " GUI THREAD IS: " << QThread::currentThread();
    TrackChunkRegistry::getInstance()->registerWorkerThread(registryThread, TrackChunkRegistryThreadName);
    startThread(registryThread);

    if (Helper::getInstance()->getSetting("Logging/LogRamUsage").toBool())
        VelkorHelper::getInstance()->startRamLog();
    if (vkThreading().isDebugEnabled())
        qDebug().nospace().noquote() << "main Thread is: " << QThread::currentThread();

    // Without a storage session the log folder would resolve against the working folder.
    if (!Helper::getInstance()->getBasePath().isEmpty()) {
        const QString appLogPath = Helper::getInstance()->getAppLogPath();
        if (Helper::AssureDirectoryExists(appLogPath))
            qDebug().noquote() << " Created directory: " + appLogPath;
        else
            qWarning().noquote() << " Could not create directory: " + appLogPath;
    }

    // The Wi-Fi bridges learn the host's address from its announcement.
    if (Helper::getInstance()->getSetting("Network/HostAnnouncerActive").toBool())
        hostAnnouncer = new HostAnnouncer(nullptr);

    if (vkTiming().isDebugEnabled())
        qCDebug(vkTiming).noquote() << " Time to init Gui:" << startupTimer.elapsed();
    guiManager->InitGui();
    if (vkTiming().isDebugEnabled())
        qCDebug(vkTiming).noquote() << " Time after init Gui:" << startupTimer.elapsed();

    // The screens may have changed the rules.
    VelkorHelper::getInstance()->setLoggingFilter();

    // The end-to-end tests' seam: a registration with the pass code named by
    // VELKOR_E2E_REGISTRATION_CODE, started the way the settings screen starts it, once the event
    // loop runs. The code itself is not logged.
    const QString registrationCode = qEnvironmentVariable("VELKOR_E2E_REGISTRATION_CODE");
    if (hospitalController && !registrationCode.isEmpty()) {
        qWarning().noquote() << "Registration with the web service started from the environment.";
        QTimer::singleShot(0, hospitalController, [controller = hospitalController, registrationCode] {
            controller->registerWebTobra(registrationCode);
        });
    }
}

Velkor::~Velkor()
{
    qDebug() << "In Velkor destructor.";

    // The screens go first: nothing they show is deleted under them.
    delete guiManager;
    guiManager = nullptr;

    qDebug() << "Shutting down Threads.";

    // The beacon scanner closes the adapter on its "shutdown" slot, queued into its thread
    // ahead of that thread's stop.
    if (beaconScanner)
        QMetaObject::invokeMethod(beaconScanner, "shutdown", Qt::AutoConnection);
    // Open measurements get their final save here, through MeasurementController. The bed
    // measurement is saved after its sensor thread has stopped, while every worker still runs.
    if (hospitalController)
        hospitalController->saveAndStop();

    // The live plotters' timer stops in its own thread, before that thread is stopped.
    if (plotterBackend)
        plotterBackend->stopUpdateExternalPlotters();

    // The cloud worker ends any run and releases its client in its own thread, ahead of that
    // thread's stop.
    if (cloudSync)
        QMetaObject::invokeMethod(cloudSync->getWorker(), "shutdown", Qt::QueuedConnection);

    // Saves, loads, exports and processing runs on the pools finish while every worker thread
    // still runs.
    QThreadPool::globalInstance()->waitForDone();
    KevroProcessor::kitPool()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();

    // "TrackThread" stops last: the saves queued to tracks and track lists by the other
    // threads' last work still run there.
    bool allStopped = true;
    for (QThread* thread : qAsConst(applicationThreads)) {
        if (thread != trackThread)
            allStopped = stopThread(thread) && allStopped;
    }
    QThreadPool::globalInstance()->waitForDone();
    if (trackThread)
        allStopped = stopThread(trackThread) && allStopped;

    if (allStopped)
        qDebug() << "Threads shut down ok.";
    else
        qWarning() << "Threads shut down with threads still running.";

    delete cloudSync;
    cloudSync = nullptr;
    delete doriNetworkStatsModel;
    doriNetworkStatsModel = nullptr;
    delete inputDetector;
    inputDetector = nullptr;
    delete hostAnnouncer;
    hostAnnouncer = nullptr;

    // The engines release their messages and end their live-parse threads first (the upload
    // controller before the recording controller that feeds it; the firmware updater, which only
    // queues reboots, before both); then the link
    // layer ends its links and worker thread and takes its units offline while the unit
    // registry and the unit list still exist. The views of the unit list go with the registry.
    delete firmwareUpdater;
    firmwareUpdater = nullptr;
    delete testController;
    testController = nullptr;
    delete liveController;
    liveController = nullptr;
    delete setupController;
    setupController = nullptr;
    delete uploadController;
    uploadController = nullptr;
    delete recordController;
    recordController = nullptr;
    delete interfaceManager;
    interfaceManager = nullptr;
    delete deviceManager;
    deviceManager = nullptr;

    // Built after the kit lists, the belt list goes before them.
    delete hrBeltModel;
    hrBeltModel = nullptr;

    // The unit list, its views and the kit lists go before the registry they refer to; views
    // before the kit lists they ask, kit lists before the unit list they follow.
    VelkorHelper::getInstance()->setDevicesModel(nullptr);
    delete kitInMeasurementModel;
    kitInMeasurementModel = nullptr;
    delete kitModel;
    kitModel = nullptr;
    delete devicesModel;
    devicesModel = nullptr;

    // Its thread has ended; it reads the registry's measurements, so it goes first.
    delete plotterBackend;
    plotterBackend = nullptr;

    // The processors write into the registry's measurements: they go first.
    delete processorController;
    processorController = nullptr;

    // The registry goes once no thread or pool job can reach its measurements any more.
    VelkorHelper::getInstance()->setMeasurementController(nullptr);
    delete measurementController;
    measurementController = nullptr;
    // The mapper reads the controller's lists and writes the bed parameters: it goes first.
    delete proximityMapper;
    proximityMapper = nullptr;
    // After the registry, whose host list shows the bed measurement.
    delete hospitalController;
    hospitalController = nullptr;
    delete hospitalBedParameters;
    hospitalBedParameters = nullptr;
    // After the controller that watches the scanner. Both released their socket and adapter in
    // their thread as it ended; one still running keeps them (it may still use them).
    if (beaconThread && !beaconThread->isRunning()) {
        delete beaconScanner;
        delete beaconReceiver;
    }
    beaconScanner = nullptr;
    beaconReceiver = nullptr;

    Store::drop();
    store = nullptr;

    qDebug() << "Velkor destructor done.";

    // Finished threads go with this object; a thread still running must outlive it (deleting a
    // running QThread aborts the process) and deletes itself once it has ended. Connected
    // before the check, so a thread that ends in between is deleted either way.
    for (QThread* thread : qAsConst(applicationThreads)) {
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->isRunning())
            thread->setParent(nullptr);
        else if (thread->parent() != this)
            delete thread;
    }
    applicationThreads.clear();
    trackThread = nullptr;
    beaconThread = nullptr;
}

AppController* Velkor::getAppController() const
{
    return recordController;
}

FilteredDevicesModel* Velkor::getOnlineDevicesModel() const
{
    return deviceManager ? deviceManager->getOnlineDevicesModel() : nullptr;
}

FilteredDevicesModel* Velkor::getOfflineDevicesModel() const
{
    return deviceManager ? deviceManager->getOfflineDevicesModel() : nullptr;
}

FilteredDevicesModel* Velkor::getUnassignedDevicesModel() const
{
    return deviceManager ? deviceManager->getUnassignedDevicesModel() : nullptr;
}

FilteredDevicesModel* Velkor::getDoriUnassignedAnchorsDeviceModel() const
{
    return deviceManager ? deviceManager->getDoriUnassignedAnchorsDeviceModel() : nullptr;
}

FilteredDevicesModel* Velkor::getDoriTagsDeviceModel() const
{
    return deviceManager ? deviceManager->getDoriTagsDeviceModel() : nullptr;
}

QList<QPair<QString, QObject*>> Velkor::unitListContextProperties() const
{
    return {
        { QStringLiteral("devModel"), devicesModel },
        { QStringLiteral("devOnlineModel"), getOnlineDevicesModel() },
        { QStringLiteral("devOfflineModel"), getOfflineDevicesModel() },
        { QStringLiteral("devUnassignedModel"), getUnassignedDevicesModel() },
        { QStringLiteral("devDoriUnassignedAnchorsModel"), getDoriUnassignedAnchorsDeviceModel() },
        { QStringLiteral("devDoriTagsModel"), getDoriTagsDeviceModel() },
    };
}

QList<QPair<QString, QObject*>> Velkor::beltListContextProperties() const
{
    return { { QStringLiteral("hrBeltModel"), hrBeltModel } };
}

QList<QPair<QString, QObject*>> Velkor::kitListContextProperties() const
{
    return {
        { QStringLiteral("kitModel"), kitModel },
        { QStringLiteral("kitInMeasurementModel"), kitInMeasurementModel },
    };
}

void Velkor::RegisterCustomTypes()
{
    // Each edition's kit class registers itself here with KitClasses::registerKitClass as it
    // joins the program.
    qRegisterMetaType<Kit>("Kit");
    qRegisterMetaType<Kit*>("Kit*");
    KitClasses::registerKitClass<MirvoKit>(VelkorHelper::MIRVO);
    qRegisterMetaType<MirvoKit*>("MirvoKit*");
    KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE);
    KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
    KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    KitClasses::registerKitClass<KevroKit>(VelkorHelper::QUENTOR);
    qRegisterMetaType<KevroKit*>("KevroKit*");
    qRegisterMetaType<DaltKit*>("DaltKit*");
    qRegisterMetaType<DoriKit*>("DoriKit*");
    qRegisterMetaType<DoriPlace*>("DoriPlace*");
    // Parameters of slots the screens call (identify all units, set up a place's anchors).
    qRegisterMetaType<KitModel*>("KitModel*");
    qRegisterMetaType<DoriKitModel*>("DoriKitModel*");
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");
    qRegisterMetaType<Measurement*>("MeasurementPointer");
}

int Velkor::setMaxThreadCount(int idealThreadCount)
{
    int n = idealThreadCount;
    if (n > 1)
        n = n - 1;
    qDebug().noquote() << " ideal thread count for system: " + QString::number(n);
    QThreadPool::globalInstance()->setMaxThreadCount(n);
    return n;
}

QThread* Velkor::createThread(const QString& name, QObject* parent)
{
    auto* thread = new QThread(parent);
    thread->setObjectName(name);
    applicationThreads.append(thread);
    return thread;
}

void Velkor::startThread(QThread* thread)
{
    thread->start(QThread::InheritPriority);
}

bool Velkor::stopThread(QThread* thread)
{
    if (!thread->isRunning()) {
        // Never started (its setting was off) or already ended: nothing to stop.
        return true;
    }
    // A quit request queued behind the work already posted to the thread, so that work still
    // runs first; it is carried by an object that lives in the thread it stops.
    auto* stopper = new QObject;
    stopper->moveToThread(thread);
    QMetaObject::invokeMethod(stopper, [thread] { thread->quit(); }, Qt::QueuedConnection);
    if (thread->wait(threadStopTimeoutMs())) {
        delete stopper;
        return true;
    }
    qWarning().noquote() << " Thread did not stop in time: \"" + thread->objectName() + "\"";
    // Still busy: ask its event loop directly as well; the stopper goes when the thread
    // gets to it (deleting it here could race with the queued call).
    thread->quit();
    stopper->deleteLater();
    return false;
}

void Velkor::scheduleTests(const QString& list, bool exitAfterTest)
{
    if (list.isEmpty())
        return;

    exitAfterTests = exitAfterTest;
    testController->setExitAfterTest(exitAfterTest);
    testList = list.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString& part : qAsConst(testList)) {
        bool ok = false;
        const quint64 number = part.toULongLong(&ok, 10);
        scheduledTests.append(ok ? number : 0);
        testController->scheduleNewTestCase(ok ? number : 0);
    }
    QTimer::singleShot(TestStartDelayMs, Qt::PreciseTimer, testController, &TestController::startTesting);
}

void Velkor::runCloudSyncOnce()
{
    // Without a screen nothing has listed the stored objects yet: the owners load them now, and
    // the run starts once the loads on the global pool have ended.
    measurementController->reloadStorables();
    deviceManager->reloadStorables();
    kitModel->reloadStorables();
    auto* once = new CloudSyncOnce(cloudSync, this);
    connect(once, &CloudSyncOnce::finished, this, [](int exitCode) { QCoreApplication::exit(exitCode); });
    QTimer::singleShot(0, once, &CloudSyncOnce::start);
}

void Velkor::testingFinished(int exitCode)
{
    if (!exitAfterTests)
        return;
    qDebug().noquote() << " tests done, exit code: " + QString::number(exitCode);
    QCoreApplication::exit(exitCode);
}
