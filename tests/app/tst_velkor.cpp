#include "support/FakeCommandRunner.h"
#include "support/TestEnvironment.h"

#include "Communication/HostAnnouncer.h"
#include "Communication/InterfaceManagerPC.h"
#include "Communication/WifiReceiver.h"
#include "Controller/DeviceManager.h"
#include "Controller/LiveController.h"
#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"
#include "Controller/UploadController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/HrBeltModel.h"
#include "Gui/GuiManager.h"
#include "Gui/PlotterBackend.h"
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/Tracks/TrackChunkRegistry.h"
#include "Datalayer/VereravuZuvoro.h"
#include "DefaultSettings.h"
#include "Helper.h"
#include "Proximity/BeaconReceiver.h"
#include "Proximity/BeaconScanner.h"
#include "StartUp.h"
#include "Test/TestLoadingTimes.h"
#include "Velkor.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QMutex>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QThreadPool>
#include <QTranslator>
#include <QUdpSocket>
#include <QtWebView/QtWebView>

#include <memory>

using VelkorTest::TestEnvironment;

namespace {

// Collects the text of every message while it is installed.
class MessageCapture
{
public:
    MessageCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (MessageCapture* c = s_current) {
            QMutexLocker lock(&c->m_mutex);
            c->m_messages.append(msg);
        }
    }
    static MessageCapture* s_current;
    mutable QMutex m_mutex;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};
MessageCapture* MessageCapture::s_current = nullptr;

// The names of this process's threads as the kernel knows them, pool threads left out: they
// linger idle for a while after their last task by design.
QStringList threadCensus()
{
    QStringList names;
    const QDir tasks("/proc/self/task");
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        if (!comm.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (name != QLatin1String("Thread (pooled)"))
            names.append(name);
    }
    names.sort();
    return names;
}

QThread* threadNamed(const Velkor& velkor, const QString& name)
{
    for (QThread* t : velkor.threads()) {
        if (t->objectName() == name)
            return t;
    }
    return nullptr;
}

const QStringList kThreadNames = { "TrackThread", "UpdaterThread", "plotterBackendThread",
                                   "beaconReceiverWorkerThread", "cloudSyncThread ", "TrackChunkRegistry" };

} // namespace

class TestVelkor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void threadsNamedAndStartedBySettings_data();
    void threadsNamedAndStartedBySettings();
    void storageFoldersCreated();
    void queuedTypesRegisteredByName();
    void measurementRegistryLivesWithTheApplication();
    void unitListAndItsViews_data();
    void unitListAndItsViews();
    void beltListForTheScreens();
    void kitRequestsInAutomaticMode_data();
    void kitRequestsInAutomaticMode();
    void processingForTheScreens();
    void bedsideMonitorInTheHospitalEditionOnly();
    void linkLayerInEveryEdition_data();
    void linkLayerInEveryEdition();
    void wifiBridgesBySettings_data();
    void wifiBridgesBySettings();
    void backlightSwitchedOff();
    void shutDownOrderAndLogLines();
    void shutDownRunsQueuedAndPoolWork();
    void nothingLeftRunning();
    void busyThreadIsNotCutOff();

    void threadPoolLimit_data();
    void threadPoolLimit();

    void scheduleTests_data();
    void scheduleTests();
    void exitAfterTestsEndsEventLoop_data();
    void exitAfterTestsEndsEventLoop();
    void testRunnerExitCodeReachesEventLoop_data();
    void testRunnerExitCodeReachesEventLoop();

    void translatorInstalledUnlessEnglish_data();
    void translatorInstalledUnlessEnglish();
    void virtualKeyboardBySetting();

private:
    // The beacon scanner's adapter reset runs no real command here.
    VelkorTest::FakeCommandRunner m_runner;
    int m_poolLimit = 0;
    QString m_backlight;
};

void TestVelkor::initTestCase()
{
    // As the program's start does: the web view's engine is loaded in the GUI thread before the
    // bedside screens (their web front-end page) import it from the QML loader thread.
    QtWebView::initialize();
    // The display backlight files of a test, in place of the device's sysfs folder.
    m_backlight = TestEnvironment::instance()->makeTempDir("backlight");
    qputenv("VELKOR_BACKLIGHT_ROOT", m_backlight.toLocal8Bit());
    // The bedside monitor's hardware layer without its settle waits, on pins of a plain folder.
    qputenv("VELKOR_HOSPITAL_TIMING", "halSettleMs=0");
    qputenv("VELKOR_GPIO_ROOT", TestEnvironment::instance()->makeTempDir("gpio").toLocal8Bit());
}

void TestVelkor::init()
{
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    TestEnvironment::pointUpdatesAtLoopback();
    // The default rules hide debug messages; the shut-down lines are debug messages.
    Helper::getInstance()->setSetting("Logging/LoggingFilter", "default.debug=true");
    m_poolLimit = QThreadPool::globalInstance()->maxThreadCount();
}

void TestVelkor::cleanup()
{
    QThreadPool::globalInstance()->setMaxThreadCount(m_poolLimit);
}

void TestVelkor::threadsNamedAndStartedBySettings_data()
{
    QTest::addColumn<bool>("updaterActive");
    QTest::addColumn<bool>("beaconEnabled");
    QTest::newRow("hospital defaults") << true << true;
    QTest::newRow("updater off") << false << true;
    QTest::newRow("beacons off") << true << false;
    QTest::newRow("both off") << false << false;
}

void TestVelkor::threadsNamedAndStartedBySettings()
{
    QFETCH(bool, updaterActive);
    QFETCH(bool, beaconEnabled);
    // The hospital edition forces the updater on; a later write stands until the next start.
    Helper::getInstance()->setSetting("Updater/UpdaterActive", updaterActive);
    Helper::getInstance()->setSetting("Proximity/BeaconReceiverEnabled", beaconEnabled);

    auto velkor = std::make_unique<Velkor>();
    QStringList names;
    for (QThread* t : velkor->threads())
        names.append(t->objectName());
    QCOMPARE(names, kThreadNames);

    QTRY_VERIFY(threadNamed(*velkor, "TrackThread")->isRunning());
    QCOMPARE(threadNamed(*velkor, "UpdaterThread")->isRunning(), updaterActive);
    QVERIFY(threadNamed(*velkor, "plotterBackendThread")->isRunning());
    QVERIFY(velkor->getPlotterBackend());
    QCOMPARE(velkor->getPlotterBackend()->thread(), threadNamed(*velkor, "plotterBackendThread"));
    QCOMPARE(threadNamed(*velkor, "beaconReceiverWorkerThread")->isRunning(), beaconEnabled);
    QVERIFY(threadNamed(*velkor, "cloudSyncThread ")->isRunning());
    QVERIFY(threadNamed(*velkor, "TrackChunkRegistry")->isRunning());
    // The beacon thread belongs to the application object; the others have no parent.
    QCOMPARE(threadNamed(*velkor, "beaconReceiverWorkerThread")->parent(), velkor.get());
    QCOMPARE(threadNamed(*velkor, "TrackThread")->parent(), nullptr);
    // The beacon receiver and scanner share that thread; the receiver listens once it runs.
    QCOMPARE(velkor->getBeaconReceiver()->thread(), threadNamed(*velkor, "beaconReceiverWorkerThread"));
    QCOMPARE(velkor->getBeaconScanner()->thread(), threadNamed(*velkor, "beaconReceiverWorkerThread"));
    if (beaconEnabled)
        QTRY_VERIFY_WITH_TIMEOUT(velkor->getBeaconReceiver()->boundPort() != 0, 10000);

    // Threads that never started are passed at shut-down without blocking it.
    velkor.reset();
}

void TestVelkor::storageFoldersCreated()
{
    const QString base = Helper::getInstance()->getBasePath();
    QVERIFY(!base.isEmpty());
    QVERIFY(QDir(base).removeRecursively());
    Velkor velkor;
    for (const char* folder : { "Data", "Devices", "Users", "TestLog", "Firmware", "HostSoftware", "JsObject",
                                "CloudSync/Outgoing", "CloudSync/Incoming", "JsonStorage", "ApplicationLog" })
        QVERIFY2(QDir(base + folder).exists(), folder);
    // Nothing is created relative to the working folder.
    QVERIFY(QDir::current().entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The registry exists from the start with its host list, and the measurements it made go
// with the application object.
void TestVelkor::unitListAndItsViews_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("unassignedKind");
    QTest::newRow("hospital") << 5 << int(FilteredDevicesModel::SHOW_UNASSIGNED);
    QTest::newRow("running: units not in the kit") << 3 << int(FilteredDevicesModel::SHOW_UNASSIGNED_IN_KIT);
}

// The unit list comes right after the measurement registry, with the five views the screens
// reach by name; the helper's unit lookups go through it.
void TestVelkor::unitListAndItsViews()
{
    QFETCH(int, edition);
    QFETCH(int, unassignedKind);
    Helper::getInstance()->setSetting("selectedApp", edition);
    Velkor velkor;
    DevicesModel* units = velkor.getDevicesModel();
    QVERIFY(units);

    const QList<QPair<QString, QObject*>> properties = velkor.unitListContextProperties();
    QStringList names;
    for (const auto& property : properties) {
        names << property.first;
        QVERIFY(property.second);
        QCOMPARE(QQmlEngine::objectOwnership(property.second), QQmlEngine::CppOwnership);
    }
    QCOMPARE(names, (QStringList { "devModel", "devOnlineModel", "devOfflineModel", "devUnassignedModel",
                                   "devDoriUnassignedAnchorsModel", "devDoriTagsModel" }));
    QCOMPARE(properties.at(0).second, units);
    const QList<FilteredDevicesModel*> views { velkor.getOnlineDevicesModel(), velkor.getOfflineDevicesModel(),
                                               velkor.getUnassignedDevicesModel(),
                                               velkor.getDoriUnassignedAnchorsDeviceModel(),
                                               velkor.getDoriTagsDeviceModel() };
    const QList<int> kinds { FilteredDevicesModel::SHOW_ONLINE, FilteredDevicesModel::SHOW_OFFLINE, unassignedKind,
                             FilteredDevicesModel::SHOW_DORI_UNASSIGNED_ANCHORS, FilteredDevicesModel::SHOW_DORI_TAGS };
    for (int i = 0; i < views.size(); ++i) {
        QCOMPARE(properties.at(i + 1).second, views.at(i));
        QCOMPARE(views.at(i)->sourceModel(), units);
        QCOMPARE(int(views.at(i)->getFilter()), kinds.at(i));
    }

    // The two kit lists come from the factory after the unit list, one for the kits folder and
    // one for the measurement on screen.
    const QList<QPair<QString, QObject*>> kitLists = velkor.kitListContextProperties();
    QCOMPARE(kitLists.size(), 2);
    QCOMPARE(kitLists.at(0).first, QString("kitModel"));
    QCOMPARE(kitLists.at(0).second, velkor.getKitModel());
    QCOMPARE(kitLists.at(1).first, QString("kitInMeasurementModel"));
    QCOMPARE(kitLists.at(1).second, velkor.getKitInMeasurementModel());
    QVERIFY(!velkor.getKitModel()->getIsKitsInMeasurement());
    QVERIFY(velkor.getKitInMeasurementModel()->getIsKitsInMeasurement());
    for (const auto& property : kitLists)
        QCOMPARE(QQmlEngine::objectOwnership(property.second), QQmlEngine::CppOwnership);

    VereravuZuvoro unit(0x1a2c, "AB");
    units->prependItem(&unit);
    QCOMPARE(VelkorHelper::getInstance()->getDeviceLabel(0x1a2c), QString("Rivedore 1a2c"));
    QCOMPARE(velkor.getOfflineDevicesModel()->rowCount(), 0); // no firmware yet: no unit type
    units->clear();
}

// The belt list exists from the start, empty, under the name the screens use, and keeps the
// program's ownership; belts that the set-up controller's scans report land in it.
void TestVelkor::beltListForTheScreens()
{
    Velkor velkor;
    HrBeltModel* belts = velkor.getHrBeltModel();
    QVERIFY(belts);
    QCOMPARE(belts->rowCount(), 0);
    emit velkor.getSetupController()->HeartBeltFound("00:11:22:33:44:55", "BLE", "-60", "Belt 7");
    QCOMPARE(belts->rowCount(), 1);
    QCOMPARE(belts->getDataByIndex(0, HrBeltModel::NameRole).toString(), QString("Belt 7"));
    belts->deleteHrBelt("Belt 7");
    const QList<QPair<QString, QObject*>> properties = velkor.beltListContextProperties();
    QCOMPARE(properties.size(), 1);
    QCOMPARE(properties.at(0).first, QString("hrBeltModel"));
    QCOMPARE(properties.at(0).second, belts);
    QCOMPARE(QQmlEngine::objectOwnership(belts), QQmlEngine::CppOwnership);
}

void TestVelkor::linkLayerInEveryEdition_data()
{
    QTest::addColumn<int>("edition");
    QTest::addColumn<QString>("setupClass");
    QTest::newRow("hospital edition") << 5 << "SetupController";
    QTest::newRow("unit edition") << 0 << "SetupControllerMirvo";
    QTest::newRow("running edition") << 3 << "SetupControllerDalt";
}

// Every edition builds the unit registry over the unit list and the link layer, each knowing the
// other; the screens reach the link layer as "interfaceManager", which stays the program's, and
// the edition's set-up controller as "setupController", the live controller as "liveController".
void TestVelkor::linkLayerInEveryEdition()
{
    QFETCH(int, edition);
    Helper::getInstance()->setSetting("selectedApp", edition);
    Velkor velkor;
    InterfaceManagerPC* links = velkor.getInterfaceManager();
    DeviceManager* units = velkor.getDeviceManager();
    QVERIFY(links);
    QVERIFY(units);
    QCOMPARE(units->getInterfaceManager(), static_cast<InterfaceManager*>(links));
    QCOMPARE(units->getDevicesModel(), velkor.getDevicesModel());
    QCOMPARE(links->numberOfConnectedInterfaces(), 0);
    QCOMPARE(QQmlEngine::objectOwnership(links), QQmlEngine::CppOwnership);
    QQmlApplicationEngine* engine = velkor.getGuiManager()->getEngine();
    QVERIFY(engine);
    QCOMPARE(engine->rootContext()->contextProperty("interfaceManager").value<QObject*>(),
             static_cast<QObject*>(links));
    // The edition's set-up controller, as the screens reach it.
    QFETCH(QString, setupClass);
    SetupController* setup = velkor.getSetupController();
    QVERIFY(setup);
    QCOMPARE(QString(setup->metaObject()->className()), setupClass);
    QCOMPARE(engine->rootContext()->contextProperty("setupController").value<QObject*>(),
             static_cast<QObject*>(setup));
    // Live streaming, as the plotter and the unit screens reach it.
    QVERIFY(velkor.getLiveController());
    QCOMPARE(engine->rootContext()->contextProperty("liveController").value<QObject*>(),
             static_cast<QObject*>(velkor.getLiveController()));
    QCOMPARE(QQmlEngine::objectOwnership(velkor.getLiveController()), QQmlEngine::CppOwnership);
    // The test runner with the edition's controllers, as the test screen reaches it.
    TestController* runner = velkor.getTestController();
    QVERIFY(runner);
    QCOMPARE(runner->getSetupController(), setup);
    QCOMPARE(runner->getRecordController(), velkor.getRecordController());
    QCOMPARE(runner->getUploadController(), velkor.getUploadController());
    QCOMPARE(runner->getProcessorController(), velkor.getProcessorController());
    QCOMPARE(runner->getKitsModel(), velkor.getKitModel());
    QCOMPARE(runner->getDeviceManager(), units);
    QCOMPARE(engine->rootContext()->contextProperty("testController").value<QObject*>(),
             static_cast<QObject*>(runner));
    QQmlComponent component(engine);
    component.setData("import QtQml 2.2\nimport TestCaseEnum 1.0\nimport ResultCodeEnum 1.0\n"
                      "QtObject { property int bigData: TestType.TcBigDataKevro; "
                      "property int running: ResultCode.RESULT_RUNNING }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("bigData").toInt(), 11);
    QCOMPARE(object->property("running").toInt(), -2);
}

void TestVelkor::wifiBridgesBySettings_data()
{
    QTest::addColumn<bool>("active");
    QTest::newRow("receiver and announcer on") << true;
    QTest::newRow("both off") << false;
}

// The bridge receiver comes with the link layer and the announcer with the application, each by
// its setting; the announcer's first datagram leaves at once (here to 127.0.0.1 only).
void TestVelkor::wifiBridgesBySettings()
{
    QFETCH(bool, active);
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress(QHostAddress::LocalHost), 0));
    Helper* settings = Helper::getInstance();
    settings->setSetting("selectedApp", 0);
    settings->setSetting("Network/WifiReceiverActive", active);
    settings->setSetting("Network/HostAnnouncerActive", active);
    settings->setSetting("Network/HostAnnouncerTargets", "127.0.0.1");
    settings->setSetting("Network/WifiBridgeUdpPort", listener.localPort());
    // Ports of the system's choice: other tests may run the program at the same time.
    settings->setSetting("Network/WifiBridgeTcpPortData", 0);
    settings->setSetting("Network/WifiBridgeTcpPortHeartBeat", 0);
    Velkor velkor;
    QCOMPARE(velkor.getHostAnnouncer() != nullptr, active);
    QCOMPARE(velkor.getInterfaceManager()->getWifiReceiver() != nullptr, active);
    if (active) {
        QTRY_VERIFY(listener.hasPendingDatagrams());
        QByteArray datagram(int(listener.pendingDatagramSize()), Qt::Uninitialized);
        listener.readDatagram(datagram.data(), datagram.size());
        QCOMPARE(datagram, QByteArray("Announcing Host"));
        QVERIFY(velkor.getInterfaceManager()->getWifiReceiver()->pingThread()->isRunning());
    } else {
        QTest::qWait(100);
        QVERIFY(!listener.hasPendingDatagrams());
    }
}

void TestVelkor::measurementRegistryLivesWithTheApplication()
{
    QPointer<Measurement> made;
    {
        Velkor velkor;
        MeasurementController* registry = velkor.getMeasurementController();
        QVERIFY(registry);
        QVERIFY(registry->getMeasurementsOnHostModel());
        QCOMPARE(registry->contextProperties().first().second, registry);
        made = registry->generateMeasurementOnHost();
        made->setMeasurementType(VelkorHelper::getSelectedApp());
        registry->addMeasurementOnHostToList(made);
        QCOMPARE(registry->getMeasurementsOnHost(), QList<Measurement*> { made.data() });
    }
    QVERIFY(!made);
}

// The hospital edition builds the bed parameters and the hospital controller (a child of the
// application object) and names both for the screens; the other editions build neither.
void TestVelkor::kitRequestsInAutomaticMode_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("automatic mode") << true;
    QTest::newRow("manual mode") << false;
}

// The measurement's kit list asks the set-up controller to stop and the upload controller to
// upload its kits only in automatic mode.
void TestVelkor::kitRequestsInAutomaticMode()
{
    QFETCH(bool, automatic);
    Helper::getInstance()->setSetting("selectedApp", 1);
    Helper::getInstance()->setSetting("KEVRO/AutomaticMode", automatic);
    Velkor velkor;
    KitModel* kits = velkor.getKitInMeasurementModel();
    QVERIFY(kits);
    // An existing connection comes apart (true) exactly once.
    QCOMPARE(QObject::disconnect(kits, &KitModel::stopKit, velkor.getSetupController(), &SetupController::stopKEVROKit),
             automatic);
    QCOMPARE(QObject::disconnect(kits, &KitModel::startUploadKit, velkor.getUploadController(),
                                 &UploadController::uploadKit),
             automatic);
    QCOMPARE(QObject::disconnect(kits, &KitModel::startProcessKit, velkor.getProcessorController(),
                                 &ProcessorController::processKit),
             automatic);
}

// The processor controller, known to the measurement registry, reaches the screens as
// "processorController" with its processor ids as the type "Processors" of "ProcessorEnum" 1.0.
void TestVelkor::processingForTheScreens()
{
    Velkor velkor;
    ProcessorController* processing = velkor.getProcessorController();
    QVERIFY(processing);
    QCOMPARE(QQmlEngine::objectOwnership(processing), QQmlEngine::CppOwnership);
    QQmlApplicationEngine* engine = velkor.getGuiManager()->getEngine();
    QVERIFY(engine);
    QCOMPARE(engine->rootContext()->contextProperty("processorController").value<QObject*>(),
             static_cast<QObject*>(processing));
    QQmlComponent component(engine);
    component.setData("import QtQml 2.2\nimport ProcessorEnum 1.0\n"
                      "QtObject { property int kevro: Processors.KKevroProcessor; "
                      "property int gyro: Processors.KGyroCompensatedProcessor }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("kevro").toInt(), 1536);
    QCOMPARE(object->property("gyro").toInt(), 2330);
}

void TestVelkor::bedsideMonitorInTheHospitalEditionOnly()
{
    {
        Velkor velkor;
        HospitalController* controller = velkor.getHospitalController();
        QVERIFY(controller);
        QVERIFY(velkor.getHospitalBedParameters());
        QCOMPARE(controller->parent(), &velkor);
        const auto properties = controller->contextProperties();
        QCOMPARE(properties.size(), 2);
        QCOMPARE(properties.at(0), (QPair<QString, QObject*>("hospitalController", controller)));
        QCOMPARE(properties.at(1), (QPair<QString, QObject*>("hospitalBedParams", velkor.getHospitalBedParameters())));
        QCOMPARE(QQmlEngine::objectOwnership(controller), QQmlEngine::CppOwnership);
        // Waiting for the web service's time: nothing is measured yet.
        QVERIFY(!controller->getIsTimeSynchronized());
        QVERIFY(!controller->getMeasurement());
    }
    Helper::getInstance()->setSetting("selectedApp", 1);
    Velkor velkor;
    QVERIFY(!velkor.getHospitalController());
    QVERIFY(!velkor.getHospitalBedParameters());
}

// Queued connections and QML find these types by their registered names.
void TestVelkor::queuedTypesRegisteredByName()
{
    StartUp::earlyRegiserMetaTypes();
    Velkor velkor;
    for (const char* name : { "Measurement", "MeasurementPointer", "TrackChunk*", "Track*", "QHostAddress",
                              "HospitalBedParameters",
                              "QSerialPort::SerialPortError" })
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
}

void TestVelkor::backlightSwitchedOff()
{
    auto read = [this](const char* name) {
        QFile f(m_backlight + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
    };
    for (const char* name : { "bl_power", "brightness" }) {
        QFile f(m_backlight + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(name == QByteArray("bl_power") ? "0" : "200");
    }
    Velkor velkor;
    QCOMPARE(read("brightness"), QByteArray("0"));
    QCOMPARE(read("bl_power"), QByteArray("1"));
}

void TestVelkor::shutDownOrderAndLogLines()
{
    auto velkor = std::make_unique<Velkor>();
    QMutex mutex;
    QStringList finished;
    QObject context; // the connections end with this test
    for (QThread* t : velkor->threads()) {
        // finished() is emitted in the ending thread itself.
        connect(t, &QThread::finished, &context, [t, &mutex, &finished] {
            QMutexLocker lock(&mutex);
            finished.append(t->objectName());
        }, Qt::DirectConnection);
    }

    MessageCapture capture;
    velkor.reset();

    // Creation order, "TrackThread" last.
    QCOMPARE(finished, (QStringList { "UpdaterThread", "plotterBackendThread", "beaconReceiverWorkerThread",
                                      "cloudSyncThread ", "TrackChunkRegistry", "TrackThread" }));
    QStringList expected = { "In Velkor destructor.", "Shutting down Threads.", "Threads shut down ok.",
                             "Velkor destructor done." };
    QStringList seen;
    for (const QString& m : capture.messages()) {
        if (expected.contains(m))
            seen.append(m);
    }
    QCOMPARE(seen, expected);
}

void TestVelkor::shutDownRunsQueuedAndPoolWork()
{
    auto velkor = std::make_unique<Velkor>();
    QThread* trackThread = threadNamed(*velkor, "TrackThread");
    QVERIFY(trackThread);

    // Stands for a track that saves itself in "TrackThread" when asked by a queued call.
    QObject track;
    track.moveToThread(trackThread);
    QAtomicInt queuedSaves = 0;
    QAtomicInt saveFromPool = 0;

    // A long save is running in "TrackThread" when shut-down starts, and more saves wait
    // behind it in the thread's queue.
    QAtomicInt running = 0;
    QMetaObject::invokeMethod(&track, [&running, &queuedSaves] {
        running.storeRelease(1);
        QThread::msleep(500);
        queuedSaves.fetchAndAddOrdered(1);
    }, Qt::QueuedConnection);
    QTRY_VERIFY(running.loadAcquire());
    for (int i = 0; i < 2; ++i)
        QMetaObject::invokeMethod(&track, [&queuedSaves] { queuedSaves.fetchAndAddOrdered(1); }, Qt::QueuedConnection);
    // A pool task that is still busy and then hands its result to "TrackThread".
    QThreadPool::globalInstance()->start([&track, &saveFromPool] {
        QThread::msleep(100);
        QMetaObject::invokeMethod(&track, [&saveFromPool] { saveFromPool.storeRelease(1); }, Qt::QueuedConnection);
    });

    velkor.reset();
    QCOMPARE(queuedSaves.loadAcquire(), 3);
    QCOMPARE(saveFromPool.loadAcquire(), 1);
}

void TestVelkor::nothingLeftRunning()
{
    const QStringList before = threadCensus();
    for (const QString& name : kThreadNames)
        QVERIFY(!before.contains(name.left(15)));

    // Two rounds: a second application object in the same process starts from a clean state.
    for (int round = 0; round < 2; ++round) {
        auto velkor = std::make_unique<Velkor>();
        // A thread takes its name a moment after it starts.
        QTRY_VERIFY(threadCensus().contains("TrackThread") && threadCensus().contains("cloudSyncThread")
                    && threadCensus().contains("TrackChunkRegis"));
        // The chunk registry serves from this round's thread, also after the first round's ended.
        QCOMPARE(TrackChunkRegistry::getInstance()->thread(), threadNamed(*velkor, "TrackChunkRegistry"));
        velkor.reset();
        // Qt's threads are detached: the last instructions of an ended thread may still run.
        QTRY_COMPARE(threadCensus(), before);
    }
}

void TestVelkor::busyThreadIsNotCutOff()
{
    const QStringList before = threadCensus();
    auto velkor = std::make_unique<Velkor>();
    QThread* trackThread = threadNamed(*velkor, "TrackThread");
    QObject track;
    track.moveToThread(trackThread);
    QAtomicInt running = 0;
    QAtomicInt done = 0;
    QMetaObject::invokeMethod(&track, [&running, &done] {
        running.storeRelease(1);
        QThread::msleep(1500);
        done.storeRelease(1);
    }, Qt::QueuedConnection);
    QTRY_VERIFY(running.loadAcquire());

    Velkor::setThreadStopTimeoutMs(200);
    MessageCapture capture;
    velkor.reset(); // deleting a running thread would end the process
    Velkor::setThreadStopTimeoutMs(30000);

    QVERIFY(!done.loadAcquire());
    QVERIFY(capture.messages().contains(" Thread did not stop in time: \"TrackThread\""));
    QVERIFY(!capture.messages().contains("Threads shut down ok."));
    QVERIFY(capture.messages().contains("Velkor destructor done."));
    // The work is finished, not cut off, and the thread then ends on its own.
    QTRY_VERIFY(done.loadAcquire());
    QTRY_COMPARE(threadCensus(), before);
}

void TestVelkor::threadPoolLimit_data()
{
    QTest::addColumn<int>("ideal");
    QTest::addColumn<int>("limit");
    QTest::newRow("single core") << 1 << 1;
    QTest::newRow("two cores") << 2 << 1;
    QTest::newRow("target, four cores") << 4 << 3;
    QTest::newRow("sixteen") << 16 << 15;
}

void TestVelkor::threadPoolLimit()
{
    QFETCH(int, ideal);
    QFETCH(int, limit);
    MessageCapture capture;
    QCOMPARE(Velkor::setMaxThreadCount(ideal), limit);
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), limit);
    QVERIFY(capture.messages().contains(" ideal thread count for system: " + QString::number(limit)));
}

void TestVelkor::scheduleTests_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("exitFlag");
    QTest::addColumn<QList<quint64>>("numbers");
    QTest::addColumn<bool>("exitsAfterTests");
    QTest::newRow("two cases") << "3,7" << true << QList<quint64> { 3, 7 } << true;
    QTest::newRow("empty and non-number parts") << "5,,x" << false << QList<quint64> { 5, 0, 0 } << false;
    QTest::newRow("negative") << "-1" << true << QList<quint64> { 0 } << true;
    QTest::newRow("largest") << "18446744073709551615" << false << QList<quint64> { 18446744073709551615ull }
                             << false;
    // An empty list is ignored, the exit flag with it.
    QTest::newRow("empty list") << "" << true << QList<quint64> {} << false;
}

void TestVelkor::scheduleTests()
{
    QFETCH(QString, list);
    QFETCH(bool, exitFlag);
    QFETCH(QList<quint64>, numbers);
    QFETCH(bool, exitsAfterTests);
    Velkor velkor;
    velkor.scheduleTests(list, exitFlag);
    QCOMPARE(velkor.scheduledTestNumbers(), numbers);
    QCOMPARE(velkor.exitsAfterTests(), exitsAfterTests);
}

void TestVelkor::exitAfterTestsEndsEventLoop_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("loopResult");
    QTest::newRow("test passed") << "7" << 0;
    // No measurement on the host: a failed precondition.
    QTest::newRow("test failed") << "7,9" << 1;
    // Nothing queued: the program stays up.
    QTest::newRow("no test case") << "8" << 99;
}

void TestVelkor::exitAfterTestsEndsEventLoop()
{
    QFETCH(QString, list);
    QFETCH(int, loopResult);
    TestLoadingTimes::setSampleCount(1000);
    Velkor velkor;
    QVERIFY(velkor.getTestController());
    QCOMPARE(velkor.getTestController()->getExitAfterTest(), false);
    QElapsedTimer timer;
    timer.start();
    velkor.scheduleTests(list, true);
    QCOMPARE(velkor.getTestController()->getExitAfterTest(), true);
    QList<int> finished;
    QObject context; // the connection ends with this test
    connect(velkor.getTestController(), &TestController::testCaseSignal, &context, [&finished](int test, int result) {
        if (result != TestCase::RESULT_RUNNING)
            finished.append(test);
    });
    // The application's event loop, as main() runs it.
    QTimer fallback; // ends with this function, so it cannot stop a later loop
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    fallback.start(loopResult == 99 ? Velkor::TestStartDelayMs + 1500 : 20000);
    QCOMPARE(QCoreApplication::exec(), loopResult);
    QVERIFY2(timer.elapsed() >= Velkor::TestStartDelayMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(finished.size(), list == "8" ? 0 : list.split(',').size());
}

void TestVelkor::testRunnerExitCodeReachesEventLoop_data()
{
    QTest::addColumn<bool>("exitAfterTests");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("loopResult");
    QTest::newRow("failed test quits with its code") << true << 2 << 2;
    QTest::newRow("all passed") << true << 0 << 0;
    QTest::newRow("without exit-after-test the program stays") << false << 2 << 99;
}

void TestVelkor::testRunnerExitCodeReachesEventLoop()
{
    QFETCH(bool, exitAfterTests);
    QFETCH(int, reported);
    QFETCH(int, loopResult);
    Velkor velkor;
    velkor.scheduleTests("1", exitAfterTests);
    // The test runner reports before the scheduled start; the event loop ends on the report.
    QTimer::singleShot(0, &velkor, [&velkor, reported] { velkor.testingFinished(reported); });
    QTimer fallback;
    fallback.setSingleShot(true);
    connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    fallback.start(500);
    QCOMPARE(QCoreApplication::exec(), loopResult);
}

void TestVelkor::translatorInstalledUnlessEnglish_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("en") << "en";
    // The program has no translation files: any other language (German stored by an older
    // settings dialog too) installs nothing and says so.
    QTest::newRow("ge") << "ge";
    QTest::newRow("upper-case EN") << "EN";
    QTest::newRow("unknown") << "xx";
}

void TestVelkor::translatorInstalledUnlessEnglish()
{
    QFETCH(QString, language);
    QTranslator translator;
    if (language != "en")
        QTest::ignoreMessage(QtWarningMsg, qPrintable("No translation for the language \"" + language
                                                      + "\" (://Translations/velkor_" + language
                                                      + ".qm): the screens stay English"));
    QVERIFY(!StartUp::installTranslation(translator, language));
    QVERIFY(translator.isEmpty());
}

void TestVelkor::virtualKeyboardBySetting()
{
    qunsetenv("QT_IM_MODULE");
    // First start: the key does not exist yet and counts as false.
    TestEnvironment::clearSettings();
    QVERIFY(!StartUp::selectInputMethod());
    QVERIFY(!qEnvironmentVariableIsSet("QT_IM_MODULE"));

    Helper::getInstance()->setSetting("Gui/GuiVirtualKeyboard", true);
    QVERIFY(StartUp::selectInputMethod());
    QCOMPARE(qgetenv("QT_IM_MODULE"), QByteArray("qtvirtualkeyboard"));
    qunsetenv("QT_IM_MODULE");
}

VELKOR_TEST_WIDGETS_MAIN(TestVelkor)
#include "tst_velkor.moc"
