// Construction and wiring of the hospital controller, its QML interface and the per-second tick.

#include "HospitalController.h"
#include "Gui/QmlRegistration.h"

#include "Controller/MeasurementController.h"
#include "Helper.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Lintra/Datalayer/HospitalCalibrationData.h"
#include "Lintra/Datalayer/Restinterfaces/AllRoomData.h"
#include "Lintra/Datalayer/Restinterfaces/DepartmentData.h"
#include "Lintra/Datalayer/Restinterfaces/EventAction.h"
#include "Lintra/Datalayer/Restinterfaces/MedicationData.h"
#include "Lintra/Datalayer/Restinterfaces/NurseAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/Nurses.h"
#include "Lintra/Datalayer/Restinterfaces/Pairing.h"
#include "Lintra/Datalayer/Restinterfaces/PatientData.h"
#include "Lintra/Datalayer/Restinterfaces/RoomAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/RoomData.h"
#include "Lintra/Datalayer/Restinterfaces/RoomSections.h"
#include "Lintra/Datalayer/Restinterfaces/Ping.h"
#include "Lintra/Datalayer/Restinterfaces/TestAuth.h"
#include "Lintra/Datalayer/Restinterfaces/Token.h"
#include "Lintra/Dsp/AlgoV2Library.h"
#include "Proximity/BeaconScanner.h"

#include <QDebug>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>

namespace {

QTimer* makeTimer(QObject* owner, const char* name, int intervalMs)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(intervalMs);
    return timer;
}

} // namespace

HospitalController::Timing HospitalController::Timing::fromEnvironment()
{
    Timing t;
    const QString given = qEnvironmentVariable("VELKOR_HOSPITAL_TIMING");
    for (const QString& item : given.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = false;
        const int value = item.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
        if (!ok || value < 0) {
            qWarning().noquote() << "VELKOR_HOSPITAL_TIMING: ignoring" << item;
            continue;
        }
        if (key == QLatin1String("halSettleMs"))
            t.halSettleMs = value;
        else if (key == QLatin1String("firstAttemptMs"))
            t.sensor.firstAttemptDelayMsec = value;
        else if (key == QLatin1String("powerOnMs"))
            t.sensor.powerOnWaitMsec = value;
        else if (key == QLatin1String("startPollMs") && value > 0)
            t.startPollMs = value;
        else
            qWarning().noquote() << "VELKOR_HOSPITAL_TIMING: ignoring" << item;
    }
    return t;
}

HospitalController::HospitalController()
    : QObject(nullptr)
    , sensorRawData(kChannels, 0)
    , sensorDataCalibrated(kChannels, 0)
    , calibrationValues(kChannels, 0.0)
{
    stopped = true;
}

HospitalController::HospitalController(QObject* parent, MeasurementController* measurementManager,
                                       HospitalBedParameters* bedParameters, BeaconScanner* beaconScanner)
    : HospitalController(parent, measurementManager, bedParameters, beaconScanner, Timing())
{
}

HospitalController::HospitalController(QObject* parent, MeasurementController* measurementManager,
                                       HospitalBedParameters* bedParameters, BeaconScanner* beaconScanner,
                                       const Timing& t)
    : QObject(parent)
    , timing(t)
    , sensorRawData(kChannels, 0)
    , sensorDataCalibrated(kChannels, 0)
    , calibrationValues(kChannels, 0.0)
    , measurementManager(measurementManager)
    , bedParameters(bedParameters)
    , beaconScanner(beaconScanner)
{
    // 1. Plain members start at their initial values above.

    // 2. The web-service objects. Right after the keep-alive exists, its time answers go to
    // setTime() and the first time request leaves at once: the measurement waits for it.
    ping = new Ping(this, &tokenRenewalMutex);
    connect(ping, &Ping::gotTime, this, &HospitalController::setTime);
    ping->updateTime();
    // Each list object sends its first request as it is made.
    medicationData = new MedicationData(this, &tokenRenewalMutex);
    departmentData = new DepartmentData(this, &tokenRenewalMutex);
    patientData = new PatientData(this, &tokenRenewalMutex);
    roomData = new RoomData(this, &tokenRenewalMutex);
    allRoomData = new AllRoomData(this, &tokenRenewalMutex);
    roomSections = new RoomSections(this, &tokenRenewalMutex);
    pairing = new Pairing(this, &tokenRenewalMutex);
    roomAssignTag = new RoomAssignTag(this, &tokenRenewalMutex);
    nurseAssignTag = new NurseAssignTag(this, &tokenRenewalMutex);
    token = new Token(this, &tokenRenewalMutex);
    token->setRequestDelay(timing.tokenRequestDelayMs);
    nurses = new Nurses(this, &tokenRenewalMutex);
    eventAction = new EventAction(this, &tokenRenewalMutex);
    // Every object's needToAuthorize() but Token's and TestAuth's goes to renewToken()
    // (connectTokenRenewal).

    // 3. The hardware layer, then the bed sensor on it with its worker thread; the thread starts
    // with the measurement.
    hal = new Hal(nullptr, timing.halSettleMs);
    bedSensor = new BedSensor(hal);
    bedSensor->setTiming(timing.sensor);
    bedSensorThread = new QThread();
    bedSensor->registerWorkerThread(bedSensorThread, QStringLiteral("BedSensorWorkerThread"));

    testAuth = new TestAuth(this, &tokenRenewalMutex);
    monitoring = new Monitoring(this, &tokenRenewalMutex);
    // Every report (monitoring item, event, medication) goes out through one queue.
    setupReports();

    // 4. The mobility algorithm. The alarms start cleared through their clear operations, so the
    // monitoring report starts without alarms; evaluateAlarms() is not connected yet, so the
    // outputs are not switched.
    algoV2 = new AlgoV2Library(nullptr);
    evaluation = std::make_unique<BedSampleEvaluator>(
        algoV2, [this](quint32 n, const QVariantMap& annotation) { insertAnnotation(n, annotation); });
    bedExitAlarmStatus = false;
    mobilityAlarmStatus = false;
    bedEdgeAlarmStatus = false;
    clearBedExit();
    clearMobilityAlert();
    setBedEdgeAlarmStatus(false);

    // 5. The registration chain and the ward lists. The scanner reports from its own thread:
    // queued.
    connectRegistrationChain();
    connectWardLists();
    if (beaconScanner)
        connect(beaconScanner, &BeaconScanner::scanningChanged, this, &HospitalController::beaconScannerActiveChanged);

    // 6. One unique queued connection carries every sample of the worker thread.
    connect(bedSensor, &BedSensor::newData, this, &HospitalController::newData,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));

    // 7. Periodic save; the sensor's state reaches the bed parameters and the sample path.
    saveTimer = makeTimer(this, "saveTimer",
                          Helper::intervalSetting(QStringLiteral("Hospital/AutoSaveTimeoutMs"), kDefaultAutoSaveMs,
                                                  kMinimumAutoSaveMs));
    connect(saveTimer, &QTimer::timeout, this, &HospitalController::saveToDiskParallel);
    if (bedParameters)
        connect(bedSensor, &BedSensor::stateChanged, bedParameters, &HospitalBedParameters::setBedOnline);
    connect(bedSensor, &BedSensor::stateChanged, this, &HospitalController::handleSensorOnline);

    // 8. The tick, the sample numbers, the alarm pulse, the delayed post of changed alarm
    // settings and the keep-alive.
    secondTimer = makeTimer(this, "secondTimer", timing.secondMs);
    connect(secondTimer, &QTimer::timeout, this, &HospitalController::secondPassed);
    sampleNumberTimer = makeTimer(this, "sampleNumberTimer", timing.sampleNumberMs);
    sampleNumberTimer->setTimerType(Qt::PreciseTimer);
    connect(sampleNumberTimer, &QTimer::timeout, this, &HospitalController::updateSampleNumber);
    alarmTimer = makeTimer(this, "alarmTimer", 1000);
    alarmTimer->setSingleShot(true);
    alarmTimer->setTimerType(Qt::PreciseTimer); // the pulse on the alarm line has its set length
    settingUpdateTimer = makeTimer(this, "settingUpdateTimer", 1000);
    settingUpdateTimer->setSingleShot(true);
    connect(settingUpdateTimer, &QTimer::timeout, monitoring, &Monitoring::post);
    pingTimer = makeTimer(this, "pingTimer", Ping::pingInterval());
    qDebug().noquote() << " ping interval set to: " + QString::number(pingTimer->interval());
    connect(pingTimer, &QTimer::timeout, this, &HospitalController::restPing);
    connect(pingTimer, &QTimer::timeout, ping, &Ping::updateTime);
    connect(alarmTimer, &QTimer::timeout, this, &HospitalController::resetAlarmOutput);

    // 9. The algorithm's occupancy, centre of mass, force and movement status go to the bed
    // parameters, its state changes and movements to this controller; the bed parameters' nurse
    // presence to handleNurseAtBed().
    if (bedParameters) {
        connect(bedParameters, &HospitalBedParameters::nurseAtBedChanged, this,
                &HospitalController::handleNurseAtBed);
        connect(algoV2, &AlgoV2Library::occupiedChanged, bedParameters, &HospitalBedParameters::setBedOccupied);
        connect(algoV2, &AlgoV2Library::centerOfMassChanged, bedParameters, &HospitalBedParameters::setCenterOfMass);
        connect(algoV2, &AlgoV2Library::totalForceChanged, bedParameters, &HospitalBedParameters::setTotalForce);
        connect(algoV2, &AlgoV2Library::movementStatusChanged, bedParameters,
                &HospitalBedParameters::setMovementStatus);
    }
    connect(algoV2, &AlgoV2Library::mobilityStateChanged, this, &HospitalController::mobilityStateChanged);
    connect(algoV2, &AlgoV2Library::mobilityStateChanged, this, &HospitalController::handleMobilityStateChange);
    connect(algoV2, &AlgoV2Library::newRelevantMovement, this, [this]() { evaluation->noteJudgedMovement(); });
    connect(algoV2, &AlgoV2Library::newRelevantMovement, this, &HospitalController::newRelevantMovement);

    // 10. The lists are requested.
    loadNurseData();
    loadMedicationData();
    loadDepartmentData();
    loadRoomData();
    loadPatientData();

    // 11. The planned absence survives restarts.
    alarmSilenceSeconds = 0;
    absenceUntil = Helper::getInstance()->getSetting(QStringLiteral("Hospital/AbsenceUntil")).toULongLong();
    // 12. The screen lock with its brightness timer (1000 ms).
    setupScreenLock();
    // 13. The calibration timer and settings; until a calibration exists the offsets are 8 zeros.
    setupCalibration();
    // 14. Every status change re-evaluates the combined alarm.
    connect(this, &HospitalController::mobilityAlarmStatusChanged, this, &HospitalController::evaluateAlarms);
    connect(this, &HospitalController::bedExitAlarmStatusChanged, this, &HospitalController::evaluateAlarms);
    connect(this, &HospitalController::bedEdgeAlarmStatusChanged, this, &HospitalController::evaluateAlarms);

    // 15. Wait for the clock, then start.
    inactiveHours = 0;
    pollStart();
    bedWasOccupiedOnce = false;
}

HospitalController::~HospitalController()
{
    saveAndStop();
    delete bedSensor;
    bedSensor = nullptr;
    delete bedSensorThread;
    bedSensorThread = nullptr;
    delete hal;
    hal = nullptr;
    delete algoV2;
    algoV2 = nullptr;
    delete monitoring;
    monitoring = nullptr;
    delete calibration;
    calibration = nullptr;
    delete roomAssignTag;
    roomAssignTag = nullptr;
    delete nurseAssignTag;
    nurseAssignTag = nullptr;
    releaseMeasurement();
}

void HospitalController::registerQmlTypes()
{
    QmlRegistration::enumerations<HospitalController>("NurseVisitCauseEnum", "NurseVisitCause");
    QmlRegistration::enumerations<HospitalController>("HospitalController", "HospitalController");
}

QList<QPair<QString, QObject*>> HospitalController::contextProperties()
{
    QList<QPair<QString, QObject*>> properties { { QStringLiteral("hospitalController"), this } };
    if (bedParameters)
        properties.append({ QStringLiteral("hospitalBedParams"), bedParameters });
    for (const auto& property : qAsConst(properties))
        QQmlEngine::setObjectOwnership(property.second, QQmlEngine::CppOwnership);
    return properties;
}

void HospitalController::setCalibrationValues(const QVector<double>& offsets)
{
    if (offsets.size() != kChannels) {
        qWarning().noquote() << " Calibration with " + QString::number(offsets.size())
                + " offsets ignored, the bed has " + QString::number(kChannels) + " channels.";
        return;
    }
    calibrationValues = offsets;
}

Measurement* HospitalController::getMeasurement() const
{
    if (activeMeasurement)
        QQmlEngine::setObjectOwnership(activeMeasurement, QQmlEngine::CppOwnership);
    return activeMeasurement;
}

QString HospitalController::getSensorIDString() const
{
    return bedSensor ? QString::number(bedSensor->getSerial(), 16) : QStringLiteral("0");
}

bool HospitalController::getBeaconScannerActive() const
{
    return beaconScanner && beaconScanner->getIsScanning();
}

int HospitalController::getMobilityStateInt() const
{
    return int(algoV2 ? algoV2->getMobilityState() : Monitoring::SENSOR_OFFLINE);
}

double HospitalController::getWeightFactor() const
{
    return AlgoV2Library::kWeightFactor;
}

QObject* HospitalController::getLastRelevantMovement() const
{
    if (!algoV2)
        return nullptr;
    Movement* movement = algoV2->getLastMovement();
    QQmlEngine::setObjectOwnership(movement, QQmlEngine::CppOwnership);
    return movement;
}

void HospitalController::secondPassed()
{
    // 1. Connectivity.
    checkConnectivity();
    // 2. The screen lock counts the second.
    stepScreenStateMachine(SecondPassed);
    // 3. The traffic-light state drawn into the single-state tracks.
    if (currentSampleNumber != 0) {
        const auto state = Monitoring::TrafficLightStates(getMobilityStateInt());
        writeSingleStateTracks(state, currentSampleNumber);
        addRightPointForTrack(getSingleStateTrack(state), currentSampleNumber);
        addRightPointForTrack(stateTrack, currentSampleNumber);
    }
    // 4.-6. The alarm silence count-down, the hours of inactivity and the absence refresh.
    alarmSecondPassed();
    // 7. Every 61st tick the nurse and all-rooms lists are requested anew.
    wardSecondPassed();
}
