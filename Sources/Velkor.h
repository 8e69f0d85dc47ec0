#pragma once
// The application's root object. main() creates exactly one after settings and logging are
// ready and deletes it when the event loop has ended. The constructor builds every long-lived
// object and worker thread in a fixed order; the destructor stops them again in order.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QThread>

class AppController;
class CloudSync;
class BeaconReceiver;
class BeaconScanner;
class ProximityDetector;
class ProximityMapper;
class DeviceManager;
class DoriNetworkStatsModel;
class FirmwareUpdater;
class HostSoftwareUpdater;
class DevicesModel;
class FilteredDevicesModel;
class GuiManager;
class HostAnnouncer;
class HrBeltModel;
class KitModel;
class HospitalBedParameters;
class HospitalController;
class LiveController;
class InputDetector;
class InterfaceManagerPC;
class MeasurementController;
class PlotterBackend;
class ProcessorController;
class RecordController;
class SetupController;
class TestController;
class Store;
class UploadController;

class Velkor : public QObject
{
    Q_OBJECT
public:
    // Names of the worker threads, in creation order.
    static const char* const TrackThreadName;
    static const char* const UpdaterThreadName;
    static const char* const PlotterBackendThreadName;
    static const char* const BeaconReceiverThreadName;
    static const char* const CloudSyncThreadName;
    static const char* const TrackChunkRegistryThreadName;

    // How long shut-down waits for one worker thread to finish its queued work and stop
    // (30000 ms unless set otherwise). A thread is never cut off: one that does not stop in
    // time is reported and left running.
    static unsigned long threadStopTimeoutMs();
    static void setThreadStopTimeoutMs(unsigned long ms);

    // Delay between scheduling command-line test cases and starting them.
    static constexpr int TestStartDelayMs = 3000;

    Velkor();
    ~Velkor() override;

    // Hands the test cases named on the command line ("3,7") to the test runner. An empty
    // list does nothing; a part that is not a decimal number counts as test number 0.
    void scheduleTests(const QString& testList, bool exitAfterTest);

    // Registers the types that travel through queued connections.
    static void RegisterCustomTypes();

    // Sizes the global thread pool: one less than the ideal thread count, but at least what a
    // single-core machine reports. Returns the limit set.
    static int setMaxThreadCount(int idealThreadCount = QThread::idealThreadCount());

    // Every worker thread this object created, in creation order.
    const QList<QThread*>& threads() const { return applicationThreads; }
    // The test numbers handed to the test runner by scheduleTests(), in order.
    const QList<quint64>& scheduledTestNumbers() const { return scheduledTests; }
    bool exitsAfterTests() const { return exitAfterTests; }

    // The registry of host and unit measurements, the first controller built.
    MeasurementController* getMeasurementController() const { return measurementController; }
    // The one entry to processing ("processorController" to the screens).
    ProcessorController* getProcessorController() const { return processorController; }
    // The plotter backend, living in "plotterBackendThread" (published to QML as "plotterBackend").
    PlotterBackend* getPlotterBackend() const { return plotterBackend; }
    // The bedside monitor; both null outside the hospital edition.
    HospitalBedParameters* getHospitalBedParameters() const { return hospitalBedParameters; }
    HospitalController* getHospitalController() const { return hospitalController; }

    // The beacon report receiver and the advertisement scanner on "beaconReceiverWorkerThread".
    BeaconReceiver* getBeaconReceiver() const { return beaconReceiver; }
    BeaconScanner* getBeaconScanner() const { return beaconScanner; }
    ProximityDetector* getProximityDetector() const { return proximityDetector; }
    // Only in the hospital edition, like the controller it reads the ward lists from.
    ProximityMapper* getProximityMapper() const { return proximityMapper; }

    // The list of all known units, built right after the measurement registry.
    DevicesModel* getDevicesModel() const { return devicesModel; }
    // The five views of the unit list, made by the device manager (null before it).
    FilteredDevicesModel* getOnlineDevicesModel() const;
    FilteredDevicesModel* getOfflineDevicesModel() const;
    FilteredDevicesModel* getUnassignedDevicesModel() const;
    FilteredDevicesModel* getDoriUnassignedAnchorsDeviceModel() const;
    FilteredDevicesModel* getDoriTagsDeviceModel() const;
    // The unit list and its views as the screens reach them: "devModel", "devOnlineModel",
    // "devOfflineModel", "devUnassignedModel", "devDoriUnassignedAnchorsModel" and
    // "devDoriTagsModel". The GUI manager publishes them as context properties; every one stays
    // owned by the program.
    QList<QPair<QString, QObject*>> unitListContextProperties() const;

    // The edition's kit list over the kits folder and the one for the measurement on screen,
    // built by the factory right after the unit list.
    KitModel* getKitModel() const { return kitModel; }
    KitModel* getKitInMeasurementModel() const { return kitInMeasurementModel; }
    // The two kit lists as the screens reach them: "kitModel" and "kitInMeasurementModel"; both
    // stay owned by the program.
    QList<QPair<QString, QObject*>> kitListContextProperties() const;

    // The list of known heart-rate belts, built after the kit models and before the device
    // manager; the set-up controller's belt reports go to it.
    HrBeltModel* getHrBeltModel() const { return hrBeltModel; }
    // The belt list as the screens reach it: "hrBeltModel", published by the GUI manager as a
    // context property and owned by the program.
    QList<QPair<QString, QObject*>> beltListContextProperties() const;

    // The registry of known units and the link layer behind it, built after the belt list in
    // every edition; the screens reach the link layer as "interfaceManager".
    DeviceManager* getDeviceManager() const { return deviceManager; }
    InterfaceManagerPC* getInterfaceManager() const { return interfaceManager; }
    // The first message engine, the recording controller, built right after the notification
    // hub: it alone receives the units' frames and disconnections. Published to the screens as
    // "recordController".
    AppController* getAppController() const;
    RecordController* getRecordController() const { return recordController; }
    // The upload controller, built after the recording controller; "uploadController".
    UploadController* getUploadController() const { return uploadController; }
    // The edition's set-up controller (factory), built after the upload controller; it asks a
    // unit that comes online for its state and firmware. Published as "setupController".
    SetupController* getSetupController() const { return setupController; }
    // Live streaming into a measurement; "liveController".
    LiveController* getLiveController() const { return liveController; }
    // The built-in test runner, built after the live controller; "testController".
    TestController* getTestController() const { return testController; }
    // The unit firmware updater ("fwUpdater"), built after the message engines.
    FirmwareUpdater* getFirmwareUpdater() const { return firmwareUpdater; }
    // The host-software updater's proxy ("hostUpdater"), a child of this object.
    HostSoftwareUpdater* getHostSoftwareUpdater() const { return hostSoftwareUpdater; }

    // Every user input of the application, built before the bedside monitor; in the hospital
    // edition it keeps the bedside screen unlocked and lit.
    InputDetector* getInputDetector() const { return inputDetector; }
    // The bridge to the screens, built last; its InitGui() is the constructor's last step.
    GuiManager* getGuiManager() const { return guiManager; }
    // The cloud synchronisation facade ("cloudSync"); its worker runs on "cloudSyncThread ".
    CloudSync* getCloudSync() const { return cloudSync; }
    // The live radio statistics table of the football edition ("doriNetworkStatsModel").
    DoriNetworkStatsModel* getDoriNetworkStatsModel() const { return doriNetworkStatsModel; }
    // "--cloud-sync-once": one run once the worker is ready, then the event loop ends with 0
    // (every item in step), 1 (an item or the run failed) or 2 (never ready).
    void runCloudSyncOnce();

    // The Wi-Fi bridges' host announcer; null unless "Network/HostAnnouncerActive" is on.
    HostAnnouncer* getHostAnnouncer() const { return hostAnnouncer; }

public slots:
    // The test runner reports the end of the scheduled tests here with the process's exit
    // code (0 when every test passed). With "exit-after-test" the event loop ends with it.
    void testingFinished(int exitCode);

private:
    // A new worker thread with its name, appended to applicationThreads; not started.
    QThread* createThread(const QString& name, QObject* parent = nullptr);
    void startThread(QThread* thread);
    // Lets the thread finish the work already queued to it, then ends its event loop and
    // joins it within threadStopTimeoutMs(). False when it did not stop in time.
    static bool stopThread(QThread* thread);

    QList<QThread*> applicationThreads;
    Store* store = nullptr;
    MeasurementController* measurementController = nullptr;
    ProcessorController* processorController = nullptr;
    DevicesModel* devicesModel = nullptr;
    KitModel* kitModel = nullptr;
    KitModel* kitInMeasurementModel = nullptr;
    HrBeltModel* hrBeltModel = nullptr;
    DeviceManager* deviceManager = nullptr;
    InterfaceManagerPC* interfaceManager = nullptr;
    HostAnnouncer* hostAnnouncer = nullptr;
    RecordController* recordController = nullptr;
    UploadController* uploadController = nullptr;
    SetupController* setupController = nullptr;
    LiveController* liveController = nullptr;
    TestController* testController = nullptr;
    FirmwareUpdater* firmwareUpdater = nullptr;
    HostSoftwareUpdater* hostSoftwareUpdater = nullptr;
    PlotterBackend* plotterBackend = nullptr;
    BeaconReceiver* beaconReceiver = nullptr;
    BeaconScanner* beaconScanner = nullptr;
    QThread* beaconThread = nullptr;
    HospitalBedParameters* hospitalBedParameters = nullptr;
    HospitalController* hospitalController = nullptr;
    ProximityDetector* proximityDetector = nullptr;
    ProximityMapper* proximityMapper = nullptr;
    InputDetector* inputDetector = nullptr;
    GuiManager* guiManager = nullptr;
    CloudSync* cloudSync = nullptr;
    DoriNetworkStatsModel* doriNetworkStatsModel = nullptr;
    // Later parts of the object graph add their members here, in the order they are built.

    QStringList testList;
    QList<quint64> scheduledTests;
    bool exitAfterTests = false;

    QThread* trackThread = nullptr;
    QElapsedTimer startupTimer;
};
