/*
 * Builds the models and the plot backend that KEVRO screens bind to, and fills them with made-up
 * measurements and belts. start() has to succeed first: it starts the unit session, picks up the
 * controllers and models published in the engine's root context, connects its own objects to them
 * and publishes those as well. processedMeasurement() then writes synthetic tracks to disk and
 * lets the processor controller work on them until the kit is marked processed. The belt list is
 * the sign of a started session, for start() itself, for addBelt() and for the destructor.
 */
#include "KevroScreenSession.h"

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/SetupController.h"
#include "Controller/UploadController.h"
#include "DSP/KevroProcessor.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/FilteredHrBeltModel.h"
#include "Datalayer/FilteredKitsModel.h"
#include "Datalayer/HrBeltDevice.h"
#include "Datalayer/HrBeltModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/PlotterBackend.h"
#include "Helper.h"
#include "QmlWarningGuard.h"
#include "StartUp.h"
#include "UnitScreenSession.h"
#include "VelkorHelper.h"
#include "support/FakeBluetooth.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSet>
#include <QThreadPool>
#include <QtTest/QtTest>

#include <cmath>
#include <vector>

namespace {

// Samples per second. It is also the time base of the tracks: a sample number divided by 64 is the
// second since the start.
constexpr quint16 kKevroScreenRate = 64;
// The longest wait for one kit, 240 seconds.
constexpr int kKevroScreenProcessingMs = 240000;

// Keeps the QML engine from collecting an object that C++ code still holds. Null is let through,
// so callers need not check.
void kevroScreenKeep(QObject* object)
{
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
}

} // namespace

KevroScreenSession::KevroScreenSession(QQmlEngine* engine)
    : QObject(engine)
    , engine(engine)
{
}

KevroScreenSession::~KevroScreenSession()
{
    // start() makes the belt list after its last check that can fail, so without it none of the
    // other objects exists either. The engine is not used in here: as its child, the session may
    // be deleted when the engine's own part is already gone.
    if (!belts)
        return;
    // Workers finish first, then the events they posted are delivered while the receivers are
    // still alive. After that the plotter and the filtered views go, and the belt list last,
    // because the view of unassigned belts is built on it.
    QThreadPool::globalInstance()->waitForDone();
    KevroProcessor::kitPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    plotter.reset();
    delete unassignedBelts;
    delete onlineKits;
    delete availableKits;
    delete chosenKits;
    belts.reset();
}

QObject* KevroScreenSession::published(const char* name) const
{
    // An unknown name gives an empty variant and so a null pointer, as does a property that holds
    // no object. Callers have to check the result.
    return engine->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>();
}

bool KevroScreenSession::start(bool automaticMode)
{
    // A second call changes nothing, not even the automatic mode when it is given another value.
    if (belts)
        return true;
    // The link layer's Bluetooth side runs on the test stack: an adapter that is present and finds
    // nothing (the host's own stack would warn that it has no adapter). It stays for the process.
    static VelkorTest::FakeBluetoothStack* bluetooth = nullptr;
    if (!bluetooth)
        bluetooth = new VelkorTest::FakeBluetoothStack;
    // Kits are copied into measurements with the edition's kit class, as the application registers it.
    KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    // The program's start registers the types its queued signals carry (the processors' state map).
    StartUp::earlyRegiserMetaTypes();
    auto* units = qobject_cast<UnitScreenSession*>(published("unitSession"));
    // Stored before the unit session starts, so that whatever it builds can already read the mode.
    // The value is kept as text, not as a bool.
    Helper::getInstance()->setSetting(QStringLiteral("KEVRO/AutomaticMode"), automaticMode ? "true" : "false");
    if (!units || !units->start(int(VelkorHelper::KEVRO)))
        return false;

    // Looked up only after the unit session has started. If one is missing, the start fails with
    // the belt list still unset, so a later call goes through all the steps again.
    auto* measurements = qobject_cast<MeasurementController*>(published("measurementController"));
    auto* kits = qobject_cast<KitModel*>(published("kitModel"));
    auto* kitsInMeasurement = qobject_cast<KitModel*>(published("kitInMeasurementModel"));
    auto* unitList = qobject_cast<DevicesModel*>(published("devModel"));
    auto* setup = qobject_cast<SetupController*>(published("setupController"));
    auto* upload = qobject_cast<UploadController*>(published("uploadController"));
    auto* processors = qobject_cast<ProcessorController*>(published("processorController"));
    if (!measurements || !kits || !kitsInMeasurement || !unitList || !setup || !upload || !processors)
        return false;

    // As the application builds them: the belt list and the device manager's kit and belt views.
    belts = std::make_unique<HrBeltModel>(nullptr);
    // The filtered views get no parent, so the destructor has to delete them.
    unassignedBelts = new FilteredHrBeltModel(belts.get(), FilteredHrBeltModel::SHOW_UNASSIGNED, kits, nullptr);
    onlineKits = new FilteredKitsModel(kits, FilteredKitsModel::SHOW_ONLINE, measurements, unitList, nullptr);
    availableKits = new FilteredKitsModel(kits, FilteredKitsModel::SHOW_AVAILABLE, measurements, unitList, nullptr);
    chosenKits = new FilteredKitsModel(kits, FilteredKitsModel::SHOW_WITH_IDS, measurements, unitList, nullptr);
    connect(setup, &AppController::HeartBeltFound, belts.get(), &HrBeltModel::HeartBeltFound);
    // Only in automatic mode do the kits themselves ask for upload, processing and stop. Otherwise
    // these signals stay unconnected and a screen has to start each step.
    if (automaticMode) {
        connect(kitsInMeasurement, &KitModel::startUploadKit, upload, &UploadController::uploadKit);
        connect(kitsInMeasurement, &KitModel::startProcessKit, processors, &ProcessorController::processKit);
        connect(kitsInMeasurement, &KitModel::stopKit, setup, &SetupController::stopKEVROKit);
    }
    // The plot pages read the session's measurements; the backend stays in this thread.
    plotter = std::make_unique<PlotterBackend>(measurements);

    QQmlContext* root = engine->rootContext();
    QList<QPair<QString, QObject*>> objects = {
        { QStringLiteral("hrBeltModel"), belts.get() },
        { QStringLiteral("hrUnassignedModel"), unassignedBelts },
        { QStringLiteral("kitsOnlineModel"), onlineKits },
        { QStringLiteral("kitsAvailableModel"), availableKits },
        { QStringLiteral("kitsFilteredModel"), chosenKits },
        { QStringLiteral("plotterBackend"), plotter.get() },
    };
    objects += measurements->contextProperties();
    for (const auto& object : qAsConst(objects)) {
        kevroScreenKeep(object.second);
        root->setContextProperty(object.first, object.second);
    }
    return true;
}

// Blocks until the kit is processed or the time is up, with the event loop running meanwhile. Each
// null result leaves its reason in lastFailure. The start comes as a double, the number type of
// QML, which holds milliseconds since 1970 exactly.
QObject* KevroScreenSession::processedMeasurement(const QString& kitName, const QString& hipSerial, double startMs,
                                                  int minutes, const QVariantList& noHeartRate)
{
    lastFailure.clear();
    auto* measurements = qobject_cast<MeasurementController*>(published("measurementController"));
    auto* processors = qobject_cast<ProcessorController*>(published("processorController"));
    if (!measurements || !processors) {
        lastFailure = QStringLiteral("the session has not started");
        return nullptr;
    }
    // Counted up even if the call fails later, so no id is used twice in a session.
    const quint64 id = nextId++;
    const quint64 hip = Helper::quint64FromHexString(hipSerial);
    measurements->addMeasurementOnHost(id);
    Measurement* m = measurements->getMeasurementOnHostById(id);
    // A serial that reads as 0 is refused, as the unit and its tracks are filed under this number.
    if (!m || hip == 0) {
        lastFailure = QStringLiteral("no measurement made");
        return nullptr;
    }
    kevroScreenKeep(m);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(qint64(startMs));
    m->setMeasurementType(int(VelkorHelper::KEVRO));
    m->setSamplingRate(kKevroScreenRate);
    m->setLabel(kitName + QStringLiteral(" activity"));
    m->setStartTime(start);
    m->setStopTime(start.addSecs(qint64(minutes) * 60));
    m->loadMeasurementDataFromDisk();
    m->addDeviceToMeasurement(hip);

    // Raw acceleration in g/2048 steps: walking (a 2 Hz swing) in the even quarter hours, still
    // in the odd ones.
    const quint32 samples = quint32(minutes) * 60 * kKevroScreenRate;
    std::vector<quint32> numbers(samples);
    std::vector<double> x(samples), y(samples), z(samples);
    for (quint32 n = 0; n < samples; ++n) {
        numbers[n] = n;
        const double t = double(n) / kKevroScreenRate;
        // At 1000 s the quotient is 1, odd, so the wearer is still; at 1800 s it is 2 and walking
        // begins again.
        const bool walking = (int(t / 900.0) % 2) == 0;
        // The swing peaks at 0.6 g, which is about 1229 steps on x and 369 on y, while z moves
        // between about 1434 and 2662. At rest x and y are 0 and z stays at 2048, the 1 g of
        // gravity.
        const double swing = walking ? 0.6 * std::sin(2.0 * M_PI * 2.0 * t) : 0.0;
        x[n] = 2048.0 * swing;
        y[n] = 2048.0 * 0.3 * swing;
        z[n] = 2048.0 * (1.0 + 0.5 * swing);
    }
    const std::pair<Track::TrackIDs, const std::vector<double>*> axes[] = {
        { Track::MPU9250_ACC_X_RAW, &x }, { Track::MPU9250_ACC_Y_RAW, &y }, { Track::MPU9250_ACC_Z_RAW, &z } };
    for (const auto& axis : axes) {
        Track* track = m->AddTrackFromID(hip, axis.first, 0);
        track->addScalarSamples(numbers.data(), axis.second->data(), samples);
        track->saveAndReleaseData();
    }
    // One belt report a second, 150 bpm walking (inside the training zones of the default wearer)
    // and 60 bpm at rest, none in the listed minutes.
    QSet<int> silent;
    // Minutes count from the start of the measurement: 5 leaves out the seconds 300 to 359.
    for (const QVariant& minute : noHeartRate)
        silent.insert(minute.toInt());
    std::vector<quint32> beats;
    std::vector<double> rates;
    for (quint32 second = 0; second < quint32(minutes) * 60; ++second) {
        if (silent.contains(int(second / 60)))
            continue;
        // Beats are placed by sample number like the acceleration, so second 10 lies at 640. The
        // rate changes at the same 900 second borders as the walking.
        beats.push_back(second * kKevroScreenRate);
        rates.push_back((int(second / 900) % 2) == 0 ? 150.0 : 60.0);
    }
    Track* heart = m->AddTrackFromID(hip, Track::BLE_HEARTRATE, 0);
    // With all minutes silent there is nothing to add, but the track is still made and saved,
    // empty.
    if (!beats.empty())
        heart->addScalarSamples(beats.data(), rates.data(), beats.size());
    heart->saveAndReleaseData();

    // This kit is only a pattern on the stack. The copy inside the measurement is the one that
    // gets processed, so its id is passed on and its state is watched below.
    KevroKit kit(Helper::generateId64Bit());
    kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, kitName);
    kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, hipSerial);
    kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QString());
    kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_UPLOADED));
    auto* copy = qobject_cast<KevroKit*>(m->copyKitToMeasurement(&kit));
    if (!copy) {
        lastFailure = QStringLiteral("the kit was not copied into the measurement");
        return nullptr;
    }
    m->saveToDisk();
    // The measurement was added before it had its start time, so the list is put in order again.
    measurements->getMeasurementsOnHostModel()->reorder();

    // The kit's unit recorded raw acceleration, not counts and steps of its own: it is processed
    // from the raw values.
    Helper::getInstance()->setSetting(QStringLiteral("KEVRO/PreferTargetValues"), false);
    processors->processMeasurementQml(m, quint16(ProcessorController::KKevroProcessor), false, true,
                                      QString::number(copy->getId(), 16));
    // The wait keeps handling events, which lets queued results reach this thread; a plain sleep
    // here would hold them back until the time is up.
    const bool done = QTest::qWaitFor([&] {
        return copy->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() == KevroKit::STATE_PROCESSED;
    }, kKevroScreenProcessingMs);
    // Done after a timeout as well, so that no worker is still busy with the measurement when the
    // caller gets control back.
    QThreadPool::globalInstance()->waitForDone();
    KevroProcessor::kitPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    if (!done) {
        lastFailure = QStringLiteral("the kit was not processed within %1 s").arg(kKevroScreenProcessingMs / 1000);
        return nullptr;
    }
    return m;
}

bool KevroScreenSession::addBelt(const QString& address, const QString& name, const QString& type, int rssi)
{
    bool ok = false;
    const quint64 value = address.toULongLong(&ok, 16);
    // The address has to be plain hexadecimal digits: C0FFEE001122 is taken, the form with colons
    // does not convert. Zero is refused too, and so is any belt before start() has made the list.
    if (!belts || !ok || value == 0)
        return false;
    // The signal strength is narrowed to eight bits, so it has to lie between -128 and 127 to
    // arrive unchanged.
    auto* belt = new HrBeltDevice(QDateTime::currentDateTime(), value, qint8(rssi), type, name);
    belt->saveToDisk();
    belts->addHrBelt(belt);
    return true;
}

void KevroScreenSession::setLogRules(const QString& rules)
{
    // Holds for the whole process and replaces the rules set by an earlier call instead of adding
    // to them. Several rules go into one string, one per line.
    QLoggingCategory::setFilterRules(rules);
}

void KevroScreenSession::tolerateLogLine(const QString& category, const QString& message)
{
    QmlWarningGuard::tolerate(category, message);
}

QString KevroScreenSession::kitOf(QObject* measurement) const
{
    // A null pointer or an object of another type fails the cast and gives an empty string.
    auto* m = qobject_cast<Measurement*>(measurement);
    return m ? m->getFirstKitIdInMeasurementString() : QString();
}
