/*
 * Builds the program's controllers, models and link layer for one QML engine, publishes them as
 * root context properties and lets tests fill them with measurements and units. start() comes
 * first: before it, addMeasurement() and addUnit() return null, plugUnit() returns false and
 * clear() does nothing. The objects are handed raw pointers to one another, so the order in which
 * they are built and torn down matters. A unit record goes straight into the device manager, while
 * a simulated unit is found by a port scan. Holding the incubation works on the engine alone and
 * needs no started session.
 */
#include "UnitScreenSession.h"

#include "Communication/InterfaceManagerPC.h"
#include "Controller/DeviceManager.h"
#include "Controller/LiveController.h"
#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/RecordController.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"
#include "Controller/UploadController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriNetworkStatsModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/FilteredMeasurementsModel.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "QmlWarningGuard.h"
#include "Velkor.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/FakeBluetooth.h"
#include "support/TestEnvironment.h"
#include "upload/UploadRig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QThreadPool>
#include <QUrl>

#include <vector>

namespace {

// A parentless object that an invokable method returns to QML would otherwise belong to the
// JavaScript engine, which may delete it at garbage collection while C++ still points to it.
void keepOwnership(QObject* object)
{
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}

// Sets just the values whose key is present, so setUnit() can change one and leave the rest. The
// order is that of this code, not of the map: links, role and state are in place before "online"
// is applied last. An unknown key is ignored without a message.
void applyUnitValues(VereravuZuvoro* unit, const QVariantMap& values)
{
    if (values.contains(QStringLiteral("label")))
        unit->setDeviceLabel(values.value(QStringLiteral("label")).toString());
    if (values.contains(QStringLiteral("firmware")))
        unit->setFirmware(values.value(QStringLiteral("firmware")).toString());
    // The narrowing casts wrap instead of clamping: 70000 millivolts would become 70000 - 65536 =
    // 4464, and a memory level of 300 would become 44.
    if (values.contains(QStringLiteral("millivolts")))
        unit->setBatVoltage(quint16(values.value(QStringLiteral("millivolts")).toUInt()));
    if (values.contains(QStringLiteral("memory")))
        unit->setMemoryLevel(quint8(values.value(QStringLiteral("memory")).toUInt()));
    if (values.contains(QStringLiteral("charging")))
        unit->setIsCharging(values.value(QStringLiteral("charging")).toBool());
    if (values.contains(QStringLiteral("current")))
        unit->setChargingCurrent(quint8(values.value(QStringLiteral("current")).toUInt()));
    if (values.contains(QStringLiteral("features")))
        unit->setFeatures(values.value(QStringLiteral("features")).toULongLong());
    // QML numbers are doubles, which hold present-day epoch milliseconds exactly; the cast drops a
    // fraction.
    if (values.contains(QStringLiteral("calibratedMs")))
        unit->setLastCalibration(
                QDateTime::fromMSecsSinceEpoch(qint64(values.value(QStringLiteral("calibratedMs")).toDouble())));
    if (values.contains(QStringLiteral("usb")))
        unit->setUsbConnected(values.value(QStringLiteral("usb")).toBool());
    if (values.contains(QStringLiteral("bt")))
        unit->setBtConnected(values.value(QStringLiteral("bt")).toBool());
    if (values.contains(QStringLiteral("wifi")))
        unit->setWifiConnected(values.value(QStringLiteral("wifi")).toBool());
    if (values.contains(QStringLiteral("role")))
        unit->setDeviceRole(quint8(values.value(QStringLiteral("role")).toUInt()));
    if (values.contains(QStringLiteral("state")))
        unit->setState(VereravuZuvoro::DeviceState(values.value(QStringLiteral("state")).toInt()));
    if (values.contains(QStringLiteral("online")))
        unit->setOnline(values.value(QStringLiteral("online")).toBool());
}

} // namespace

// As a child of the engine, the session is deleted at the latest by the engine's QObject
// destructor. The QQmlEngine part is gone by then, so the destructor below must not use `engine`.
UnitScreenSession::UnitScreenSession(QQmlEngine* engine)
    : QObject(engine)
    , engine(engine)
{
}

UnitScreenSession::~UnitScreenSession()
{
    // `measurements` doubles as the mark of a started session; without it there is nothing to take
    // down.
    if (!measurements)
        return;
    // Running pool jobs end first and the calls they queued for this thread are delivered, while
    // the objects concerned still exist. The same pair follows the unloading, for work that the
    // unloading may have started.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    for (Measurement* measurement : measurements->getMeasurementsOnHost())
        measurement->unloadAllData();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    // In the application's order: the engines first, then the link layer (its units go offline
    // while the registry still exists), the registry, the lists, processing, measurements.
    tests.reset();
    live.reset();
    setup.reset();
    upload.reset();
    record.reset();
    // The link layer lets go of its interfaces before the simulated units at their other end are
    // deleted. The list owns those units, hence qDeleteAll.
    links->removeAllInterfaces();
    qDeleteAll(simulatedUnits);
    simulatedUnits.clear();
    links.reset();
    bluetooth.reset();
    devices.reset();
    // VelkorHelper is shared by the whole process and was given raw pointers in start(). Each is
    // cleared before its object goes: the unit list here, the measurement registry further down.
    VelkorHelper::getInstance()->setDevicesModel(nullptr);
    kitsInMeasurement.reset();
    kits.reset();
    units.reset();
    processors.reset();
    VelkorHelper::getInstance()->setMeasurementController(nullptr);
    // A last wait, so that no pool job is still running when the measurement registry is deleted.
    QThreadPool::globalInstance()->waitForDone();
    measurements.reset();
    bluetooth.reset();
}

bool UnitScreenSession::start(int app)
{
    // With edition 2 running, start(2) gives true and start(3) gives false; neither rebuilds
    // anything.
    if (measurements)
        return app == edition;
    edition = app;

    // A storage session of its own, the edition, every unit type shown and no periodic state
    // queries (records without a link must not be asked anything).
    const QString dir = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("unitsession"));
    Helper* settings = Helper::getInstance();
    settings->setSetting(QStringLiteral("sessions"), QStringList { QUrl::fromLocalFile(dir).toString() });
    settings->setSetting(QStringLiteral("selectedSession"), 0);
    settings->setSetting(QStringLiteral("selectedApp"), app);
    settings->setSetting(QStringLiteral("ShowAllDeviceTypes"), true);
    settings->setSetting(QStringLiteral("Interfaces/DeviceStateRefreshInterval"), 0);
    // The destructor leaves this setting as it is, so ports listed by an earlier session are
    // dropped here before a scan could try them.
    settings->setSetting(QStringLiteral("Interfaces/ExtraSerialPorts"), QStringList());
    VelkorHelper::getInstance()->assureAllDirectoriesExist();

    // In place before the device manager and the link layer are built, so that these meet the fake
    // stack from the start.
    bluetooth = std::make_unique<VelkorTest::FakeBluetoothStack>();
    // The program's meta types (kit classes, slot parameters), as its start registers them.
    Velkor::RegisterCustomTypes();
    // Built from the bottom up, as each constructor takes objects made above it. Where two objects
    // need each other, setters close the loop afterwards: kits and devices through
    // registerDevManager(), devices and links through setInterfaceManager(), upload and setup
    // through setSetupController(). Moving a line up can hand a null pointer to a constructor.
    measurements = std::make_unique<MeasurementController>();
    units = std::make_unique<DevicesModel>(nullptr);
    units->setMesurementController(measurements.get());
    // The flag tells the two models apart: false gives the one published as kitModel, true the one
    // published as kitInMeasurementModel. The session owns both.
    kits.reset(VelkorFactory::getKitModel(false, units.get(), measurements.get()));
    kitsInMeasurement.reset(VelkorFactory::getKitModel(true, units.get(), measurements.get()));
    devices = std::make_unique<DeviceManager>(measurements.get(), units.get(), kits.get(), nullptr);
    kits->registerDevManager(devices.get());
    links = std::make_unique<InterfaceManagerPC>();
    links->setDeviceManager(devices.get());
    devices->setInterfaceManager(links.get());
    NotificationHub::instance();
    processors = std::make_unique<ProcessorController>(measurements.get());
    measurements->setProcessorController(processors.get());
    record = std::make_unique<RecordController>(devices.get(), measurements.get());
    upload = std::make_unique<UploadController>(devices.get(), measurements.get(), record.get(), processors.get());
    setup.reset(VelkorFactory::getSetupController(devices.get(), measurements.get()));
    setup->setUploadController(upload.get());
    setup->setProcessorController(processors.get());
    setup->setProcessingRequests(processors.get());
    upload->setSetupController(setup.get());
    // Each unit that the device manager reports as connected is asked for its initial state by the
    // set-up controller. The connection ends by itself when either object is deleted.
    connect(devices.get(), &DeviceManager::deviceConnected, setup.get(), &SetupController::queryInitialState);
    live = std::make_unique<LiveController>(devices.get(), measurements.get(), processors.get());
    tests = std::make_unique<TestController>(devices.get(), measurements.get(), setup.get(), record.get(),
                                             upload.get(), processors.get(), kits.get());
    VelkorHelper::getInstance()->setMeasurementController(measurements.get());
    VelkorHelper::getInstance()->setDevicesModel(units.get());
    // Comes last because it reads the pointers of everything built above; an object made later
    // would be published as null.
    publish();
    return true;
}

void UnitScreenSession::publish()
{
    QQmlContext* root = engine->rootContext();
    const QList<QPair<QString, QObject*>> objects = {
        { QStringLiteral("measurementController"), measurements.get() },
        { QStringLiteral("measurementsModel"), measurements->getMeasurementsOnHostModel() },
        { QStringLiteral("filteredMeasurementsModel"), measurements->getFilteredMeasurementsModel() },
        { QStringLiteral("devModel"), units.get() },
        { QStringLiteral("kitModel"), kits.get() },
        { QStringLiteral("kitInMeasurementModel"), kitsInMeasurement.get() },
        { QStringLiteral("interfaceManager"), links.get() },
        { QStringLiteral("notificationHub"), NotificationHub::instance() },
        { QStringLiteral("processorController"), processors.get() },
        { QStringLiteral("recordController"), record.get() },
        { QStringLiteral("uploadController"), upload.get() },
        { QStringLiteral("setupController"), setup.get() },
        { QStringLiteral("liveController"), live.get() },
        { QStringLiteral("testController"), tests.get() },
    };
    // The device manager adds names that the list above lacks, such as devManager. If a name came
    // twice, the later entry would replace the earlier one.
    for (const auto& object : objects + devices->contextProperties()) {
        keepOwnership(object.second);
        root->setContextProperty(object.first, object.second);
    }
    root->setContextProperty(QStringLiteral("selectedApp"), edition);
    // The kit views and the football edition's radio statistics table.
    for (const auto& object : devices->kitViewContextProperties()) {
        keepOwnership(object.second);
        root->setContextProperty(object.first, object.second);
    }
    // Not held by a unique_ptr like the others: the session is its QObject parent and deletes it.
    auto* networkStats = new DoriNetworkStatsModel();
    networkStats->setParent(this);
    keepOwnership(networkStats);
    root->setContextProperty(QStringLiteral("doriNetworkStatsModel"), networkStats);
}

// Every unit in `serials` gets the same tracks. Null comes back before start() or when the
// registry does not hold the new id afterwards.
QObject* UnitScreenSession::addMeasurement(const QString& label, double startMs, double stopMs,
                                           const QStringList& serials, const QVariantList& trackIds, int samples)
{
    if (!measurements)
        return nullptr;
    // The number goes up with each call and clear() does not reset it, so an id is not used twice
    // within a session.
    const quint64 id = nextMeasurementId++;
    measurements->addMeasurementOnHost(id);
    Measurement* measurement = measurements->getMeasurementOnHostById(id);
    if (!measurement)
        return nullptr;
    keepOwnership(measurement);
    measurement->setLabel(label);
    measurement->setSamplingRate(100);
    measurement->setStartTime(QDateTime::fromMSecsSinceEpoch(qint64(startMs)));
    measurement->setStopTime(QDateTime::fromMSecsSinceEpoch(qint64(stopMs)));
    for (const QString& serialText : serials) {
        const quint64 serial = Helper::quint64FromHexString(serialText);
        measurement->addDeviceToMeasurement(serial);
        for (const QVariant& trackId : trackIds) {
            Track* track = measurement->AddTrackFromID(serial, Track::TrackIDs(trackId.toUInt()), 0);
            // With `samples` at its default of 0 the track is still added, but stays empty.
            if (!track || samples <= 0)
                continue;
            std::vector<quint32> numbers;
            std::vector<double> values;
            // For 3 samples the numbers are 0, 1, 2 and the values 0, 0.5, 1.0. At 100 Hz the last
            // one lies 20 ms after the first, whatever start and stop time were given.
            for (int n = 0; n < samples; ++n) {
                numbers.push_back(quint32(n));
                values.push_back(n * 0.5);
            }
            track->addScalarSamples(numbers.data(), values.data(), numbers.size());
            track->saveAndReleaseData();
        }
    }
    // Saved once label, times, units and tracks are all set, so that what is stored is the
    // complete measurement.
    measurement->saveToDisk();
    // The list shows the values as they are now (start time orders the rows).
    measurements->getMeasurementsOnHostModel()->reorder();
    return measurement;
}

// The values are applied before the unit is added, so the lists meet a finished record. Until
// addDevice() accepts it the unit belongs to this method, which deletes it on refusal and returns
// null.
QObject* UnitScreenSession::addUnit(const QString& serialText, const QVariantMap& values)
{
    if (!devices)
        return nullptr;
    const quint64 serial = Helper::quint64FromHexString(serialText);
    auto* unit = new VereravuZuvoro(serial, QString());
    applyUnitValues(unit, values);
    if (!devices->addDevice(unit)) {
        delete unit;
        return nullptr;
    }
    keepOwnership(unit);
    return unit;
}

// A serial the device manager does not know changes nothing, and the caller is not told.
void UnitScreenSession::setUnit(const QString& serialText, const QVariantMap& values)
{
    if (!devices)
        return;
    if (VereravuZuvoro* unit = devices->getDeviceBySerial(Helper::quint64FromHexString(serialText)))
        applyUnitValues(unit, values);
}

// Serials are compared as numbers, not as text, so leading zeros make no difference. If a serial
// was plugged twice, the unit plugged first is found.
UploadTest::ThreadedUnit* UnitScreenSession::simulated(const QString& serialText) const
{
    const quint64 serial = Helper::quint64FromHexString(serialText);
    for (UploadTest::ThreadedUnit* unit : simulatedUnits) {
        if (unit->serial() == serial)
            return unit;
    }
    return nullptr;
}

bool UnitScreenSession::plugUnit(const QString& serialText)
{
    if (!links)
        return false;
    // Counts across all sessions of the process, so each unit gets a folder name of its own:
    // unitport1, unitport2 and so on.
    static int port = 0;
    const QString dir = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("unitport")
                                                                             + QString::number(++port));
    auto* unit = new UploadTest::ThreadedUnit(dir + QStringLiteral("/unit"), Helper::quint64FromHexString(serialText));
    // Listed before the check below, so a unit that could not be plugged in is still deleted by
    // clear() or the destructor.
    simulatedUnits.append(unit);
    if (!unit->plugged)
        return false;
    Helper* settings = Helper::getInstance();
    // The new port is added to those already listed; replacing the list would take earlier units
    // out of the coming scan.
    QStringList ports = settings->getSetting(QStringLiteral("Interfaces/ExtraSerialPorts")).toStringList();
    ports << unit->port();
    settings->setSetting(QStringLiteral("Interfaces/ExtraSerialPorts"), ports);
    links->scanUSB();
    // True says that the scan was requested, not that the unit is online; a test has to wait for
    // that.
    return true;
}

// The port stays in "Interfaces/ExtraSerialPorts", which is why plugAgain() needs no more than a
// new scan.
void UnitScreenSession::unplugUnit(const QString& serial)
{
    if (UploadTest::ThreadedUnit* unit = simulated(serial))
        unit->unplug();
}

bool UnitScreenSession::plugAgain(const QString& serial)
{
    UploadTest::ThreadedUnit* unit = simulated(serial);
    if (!unit || !unit->plugAgain())
        return false;
    // `links` exists here without a check: a simulated unit can be found only if plugUnit() got
    // past its own check for it.
    links->scanUSB();
    return true;
}

int UnitScreenSession::requestsOf(const QString& serial, const QString& tag)
{
    UploadTest::ThreadedUnit* unit = simulated(serial);
    // -1 stands for an unknown serial and so differs from 0, a unit that was not asked this
    // request.
    return unit ? unit->requestsOf(tag.toLatin1()) : -1;
}

// Unlike requestsOf(), this gives the same empty list for an unknown serial and for a unit that
// was asked nothing.
QStringList UnitScreenSession::requestTags(const QString& serial)
{
    QStringList tags;
    if (UploadTest::ThreadedUnit* unit = simulated(serial)) {
        for (const UnitSimulator::Request& request : unit->requests())
            tags << QString::fromLatin1(request.tag);
    }
    return tags;
}

// Also true before start(), when there is no set-up controller that could be busy.
bool UnitScreenSession::setupIdle() const
{
    return !setup || (setup->numberOfScheduledMessages() == 0 && setup->numberOfActiveMessages() == 0);
}

QStringList UnitScreenSession::storedFiles(const QString& folder) const
{
    // Any name other than "exports" and "kits" selects the data folder, a misspelt one included.
    const QString base = folder == QLatin1String("exports") ? VelkorHelper::getExportPath()
                         : folder == QLatin1String("kits")  ? VelkorHelper::getKitPath()
                                                            : VelkorHelper::getDataPath();
    QStringList files;
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(base).relativeFilePath(it.next());
    // QDirIterator promises no order, so sorting is what lets a test compare the list with a fixed
    // one.
    files.sort();
    return files;
}

// Empties the session but keeps it started: controllers, models and published names stay, and new
// measurements and units can be added at once.
void UnitScreenSession::clear()
{
    if (!measurements)
        return;
    MeasurementsModel* list = measurements->getMeasurementsOnHostModel();
    // Track data is written out before the files go, so no late save finds its folder gone.
    const QList<Measurement*> listed = measurements->getMeasurementsOnHost();
    for (Measurement* measurement : listed)
        measurement->unloadAllData();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    // `listed` is a separate copy, so a registry that shrinks with each deletion does not disturb
    // this loop.
    for (Measurement* measurement : listed)
        list->deleteMeasurement(measurement->getMeasurementIDString());
    for (UploadTest::ThreadedUnit* unit : qAsConst(simulatedUnits))
        unit->unplug();
    for (VereravuZuvoro* unit : devices->getAllDevices())
        devices->removeDevice(unit->getSerial());
    // The simulators go after the device manager has dropped its units, and their ports then leave
    // the setting so that the next scan does not try terminals that no longer exist.
    qDeleteAll(simulatedUnits);
    simulatedUnits.clear();
    Helper::getInstance()->setSetting(QStringLiteral("Interfaces/ExtraSerialPorts"), QStringList());
}

namespace {
// The controller of held building. It outlives every engine: an engine that goes while it is
// installed only detaches it.
QQmlIncubationController& steppedIncubation()
{
    static QQmlIncubationController controller;
    return controller;
}
} // namespace

// Holding swaps the engine's incubation controller for the stepped one and releasing swaps it
// back. Releasing without a hold does nothing.
void UnitScreenSession::holdIncubation(bool hold)
{
    QQmlIncubationController* stepped = &steppedIncubation();
    if (hold) {
        // A second hold must not store the stepped controller as the window's own, or the release
        // would put it back and the building would stay held.
        if (engine->incubationController() != stepped) {
            windowIncubation = engine->incubationController();
            engine->setIncubationController(stepped);
        }
    } else if (engine->incubationController() == stepped) {
        // The window's controller hears of building only when the amount waiting changes: what
        // waits now is finished here.
        while (stepped->incubatingObjectCount() > 0)
            stepped->incubateFor(10);
        // The engine does not own its controller, so the window's must still exist at this point.
        engine->setIncubationController(windowIncubation);
    }
}

// False means either that nothing waits or that the building is not held, so a loop that runs
// while this is true ends in both cases.
bool UnitScreenSession::incubateStep()
{
    QQmlIncubationController* stepped = &steppedIncubation();
    if (engine->incubationController() != stepped)
        return false;
    // No time at all: each step ends at the first point where the building may pause.
    stepped->incubateFor(0);
    return stepped->incubatingObjectCount() > 0;
}

// The pattern goes into the guard's process-wide list; neither clear() nor the end of the session
// takes it back, so it also holds for test files that run later.
void UnitScreenSession::tolerateLogPattern(const QString& category, const QString& pattern)
{
    QmlWarningGuard::toleratePattern(category, pattern);
}
