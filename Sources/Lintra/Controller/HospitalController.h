#pragma once
// The central object of the bedside monitor. One instance lives for the whole run in the GUI
// thread: it owns the bed sensor and its worker thread, the hardware layer, the mobility
// algorithm, the web-service objects and the long-running bed measurement with all hospital
// timers; the screens reach the bed through it alone ("hospitalController").
//
// Its life has two phases: waiting for the clock (until a time answer of the web service has set
// or confirmed the system clock; nothing is measured) and running (the bed sensor polls, every
// sample is stored, evaluated and saved periodically). There is no stop: the measurement runs
// until the program ends, which saves it first.
//
// One class, one job per source file:
//   HospitalController.cpp             construction and wiring, QML interface, the per-second tick
//   HospitalControllerMeasurement.cpp  the start, set-up of the bed measurement, annotations, saving
//   HospitalControllerSamplePath.cpp   sample numbers, the samples of the boards, the algorithm steps,
//                                      sensor on- and offline
//   HospitalControllerStateTracks.cpp  the single-state tracks of the traffic-light state
//   HospitalControllerClock.cpp        service time and clock, keep-alive, connectivity
//   HospitalControllerShutdown.cpp     final save, power-off and reboot
// Alarms, screen lock, calibration, web registration, visits and lists, and proximity add their
// own files; where they hook in is marked in these files.

#include "Datalayer/Measurement.h"
#include "Lintra/Communication/BedSensor.h"
#include "Lintra/Controller/BedSampleNumbering.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"
#include "Lintra/Hal/Hal.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>
#include <QVector>

class AlgoV2Library;
class BeaconScanner;
class HospitalBedParameters;
class MeasurementController;
class Ping;
class QThread;
class QTimer;
class Track;

class HospitalController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int mobilityState READ getMobilityStateInt NOTIFY mobilityStateChanged)
    Q_PROPERTY(double weightFactor READ getWeightFactor NOTIFY weightFactorChanged)
    Q_PROPERTY(bool isOnline READ getIsOnline NOTIFY onlineStateChanged)
    Q_PROPERTY(bool isSensorConnected READ getIsSensorConnected NOTIFY sensorConnectedChanged)
    Q_PROPERTY(QString sensorID READ getSensorIDString NOTIFY sensorConnectedChanged)
    Q_PROPERTY(Measurement* measurement READ getMeasurement NOTIFY measurementChanged)
    // False while the bed waits for the web service's time: nothing is measured until then.
    Q_PROPERTY(bool isTimeSynchronized READ getIsTimeSynchronized NOTIFY timeSynchronizedChanged)
    // The beacon scanner's scanning flag (false without a scanner).
    Q_PROPERTY(bool beaconScannerActive READ getBeaconScannerActive NOTIFY beaconScannerActiveChanged)
    // The alarm, screen-lock, ward, list, absence and inactivity properties are added with those
    // parts of the bedside monitor.

public:
    enum ScreenStates { Unlocked = 0, Locked = 1, LockedDark = 3, LockedAlarm = 4 };
    Q_ENUM(ScreenStates)
    enum screenStateEvents { SecondPassed = 0, Activity = 1, NursePresent = 2, Lock = 3, Unlock = 4, Alarm = 5 };
    Q_ENUM(screenStateEvents)
    enum NurseVisitCause {
        CAUSE_ALARM = 0,
        CAUSE_REPOSITIONING = 1,
        CAUSE_MEDICATION = 2,
        CAUSE_ABSENCE = 3,
        CAUSE_ALARM_SUPPRESSION = 4
    };
    Q_ENUM(NurseVisitCause)

    static constexpr quint64 kHospitalMeasurementNumber = 0x75BCD15;
    static constexpr quint16 kSamplingRate = 20;
    static constexpr int kChannels = 8;
    // One-second and one-minute windows of the sample path, in processed samples.
    static constexpr quint32 kSecondWindow = 20;
    static constexpr quint32 kMinuteWindow = 1200;
    static constexpr int kMinimumAutoSaveMs = 10000;
    static constexpr int kDefaultAutoSaveMs = 600000;
    // Time allowed to the command that sets the clock.
    static constexpr int kSetTimeCommandTimeoutMs = 10000;
    // The service time counts as the local time when both lie within this distance.
    static constexpr qint64 kClockAgreementMs = 2000;
    // A service time later than the build date by this many years is refused.
    static constexpr int kMaxYearsAfterBuild = 20;

    // Wait times of the hardware and the start; the defaults are the production values, tests
    // shorten them.
    struct Timing
    {
        int halSettleMs = Hal::kSettleMs;
        BedSensor::Timing sensor;
        int startPollMs = 1000;      // between two start attempts while the clock is not set
        int sampleNumberMs = 50;     // refresh of the wall-clock sample number
        int secondMs = 1000;         // the per-second tick
        // Production timing, with the values named in the environment variable
        // VELKOR_HOSPITAL_TIMING ("halSettleMs=0,firstAttemptMs=100,powerOnMs=20,startPollMs=200")
        // in place of the defaults: the end-to-end tests' seam.
        static Timing fromEnvironment();
    };

    // For the QML type registration only: plain members, no owned object.
    HospitalController();
    // Builds the owned objects and starts waiting for the clock. `measurementManager`,
    // `bedParameters` and `beaconScanner` stay owned by the caller.
    HospitalController(QObject* parent, MeasurementController* measurementManager,
                       HospitalBedParameters* bedParameters, BeaconScanner* beaconScanner);
    HospitalController(QObject* parent, MeasurementController* measurementManager,
                       HospitalBedParameters* bedParameters, BeaconScanner* beaconScanner, const Timing& timing);
    // Stops the bed sensor and saves the measurement (see saveAndStop()), then releases what it owns.
    ~HospitalController() override;

    // The QML types "NurseVisitCause" ("NurseVisitCauseEnum" 1.0) and "HospitalController"
    // ("HospitalController" 1.0), both exporting NurseVisitCause.
    static void registerQmlTypes();
    // The objects the screens reach by name: this controller as "hospitalController" and the
    // bed parameters as "hospitalBedParams". Both stay owned by the program.
    QList<QPair<QString, QObject*>> contextProperties();

    // Ends the bed measurement in order: the bed sensor thread stops (no more samples), a
    // running periodic save ends, every track list and the measurement record are saved and the
    // file system is synced. Runs once; the application's shut-down and power-off call it.
    void saveAndStop();

    // The calibration offsets of the eight channels (8 zeros while no calibration exists); the
    // bed calibration sets them.
    void setCalibrationValues(const QVector<double>& offsets);
    QVector<double> getCalibrationValues() const { return calibrationValues; }

    // The wall-clock sample number (refreshed every 50 ms).
    quint32 getCurrentSampleNumber() const { return currentSampleNumber; }
    // Poll cycles refused for lying too far ahead of the wall clock.
    quint64 getRefusedCycles() const { return numbering.refusedCycles(); }

    bool getIsOnline() const { return isOnline; }
    void setIsOnline(bool online);
    bool getIsSensorConnected() const { return isSensorConnected; }
    bool getIsTimeSynchronized() const { return isTimeSynchronized; }
    bool getBeaconScannerActive() const;

public slots:
    // ---- the sample path and the measurement ----
    void newData(quint16 dataId, qint32 dataSensor1, qint32 dataSensor2, qint32 dataSensor3, qint32 dataSensor4,
                 quint8 sensorNumber);
    void saveToDisk();
    // saveToDisk() once on the global thread pool; returns at once (skipped while one runs).
    void saveToDiskParallel();
    void handleSensorOnline(bool online);
    void startMeasurement();
    Measurement* getMeasurement() const;
    QString getSensorIDString() const;
    int getMobilityStateInt() const;
    double getWeightFactor() const;
    // The algorithm's last judged movement (owned by the program).
    QObject* getLastRelevantMovement() const;
    // Reprocessing (processAllData), the export (exportMeasurement) and the data reset
    // (deleteAllData) are added here with their own source file.

    // ---- the per-second tick, power ----
    void secondPassed();
    // Saves and syncs everything, then asks the power supply to switch off.
    void shutdown();
    // Saves and syncs everything, then reboots the computer.
    void restart();

signals:
    void mobilityStateChanged();
    void weightFactorChanged();
    void onlineStateChanged();
    void sensorConnectedChanged();
    void measurementChanged();
    void timeSynchronizedChanged();
    void beaconScannerActiveChanged();
    void newRelevantMovement();
    // The 8 calibrated channel values of each processed poll cycle.
    void liveSensorData(int dataSensor1, int dataSensor2, int dataSensor3, int dataSensor4, int dataSensor5,
                        int dataSensor6, int dataSensor7, int dataSensor8);

private slots:
    void updateSampleNumber();
    void handleMobilityStateChange();
    void restPing();
    void setTime(QDateTime dateTime);
    void pollStart();

private:
    // ---- measurement set-up (HospitalControllerMeasurement.cpp) ----
    void setupActiveMeasurement();
    bool loadActiveMeasurement();
    void createActiveMeasurement();
    void bindTracks();
    void listMeasurementOnHost();
    // Inserts an annotation at n, or at the next number that holds none: the controller's
    // annotations never replace each other.
    void insertAnnotation(quint32 n, const QVariantMap& annotation);

    // ---- sample path (HospitalControllerSamplePath.cpp) ----
    void processSample(quint32 sampleNumber, bool sendToWeb);
    void recordMovement(quint32 sampleNumber);

    // ---- single-state tracks (HospitalControllerStateTracks.cpp) ----
    void writeSingleStateTracks(Monitoring::TrafficLightStates state, quint32 n);
    void setSingleStateTrack(Track* track, quint32 n, double level);
    void addRightPointForTrack(Track* track, quint32 n);
    void sanitizeSingleStateTracks();
    Track* getSingleStateTrack(Monitoring::TrafficLightStates state) const;

    // ---- clock and connectivity (HospitalControllerClock.cpp) ----
    void checkConnectivity();
    bool setSystemClock(const QDateTime& dateTime);
    void setTimeSynchronized();

    // ---- shut-down (HospitalControllerShutdown.cpp) ----
    void stopBedSensor();
    void waitForPeriodicSave();
    // Deletes the measurement with its track lists (saved before).
    void releaseMeasurement();

    Timing timing;
    BedSampleNumbering numbering;

    // Sample path.
    QVector<int> sensorRawData;
    QVector<int> sensorDataCalibrated;
    QVector<int> sensorDataQuantized;
    QVector<double> calibrationValues;
    QVector<qint32> sensorDataArray;
    quint32 sampleCounterDsp = 0;
    quint32 currentSampleNumber = 0;
    quint16 lastProcessedDataID = 0;
    quint32 lastRelevantMovementSample = 0;
    quint32 reason1 = 0;
    quint32 reason2 = 0;
    quint32 reason3 = 0;
    qint64 lastRefusalLogMs = 0;

    // Measurement and tracks.
    quint64 hospitalMeasurementNumber = kHospitalMeasurementNumber;
    MeasurementController* measurementManager = nullptr;
    Measurement* activeMeasurement = nullptr;
    Track* rawDataTrack = nullptr;
    Track* calibratedDataTrack = nullptr;
    Track* positionTrack = nullptr;
    Track* positionMeanTrack = nullptr;
    Track* positionVarianceTrack = nullptr;
    Track* forceTrack = nullptr;
    Track* forceMeanTrack = nullptr;
    Track* forceVarianceTrack = nullptr;
    Track* positionMeanTrack60s = nullptr;
    Track* positionVarianceTrack60s = nullptr;
    Track* forceMeanTrack60s = nullptr;
    Track* forceVarianceTrack60s = nullptr;
    Track* stateGreenTrack = nullptr;
    Track* stateOrangeTrack = nullptr;
    Track* stateRedTrack = nullptr;
    Track* stateTrack = nullptr;
    Track* stateEmptyTrack = nullptr;
    Track* stateSystemError = nullptr;
    Track* microactivityTrack60s = nullptr;
    Track* microactivityTrack15min = nullptr;
    Track* relevantMovementTrack = nullptr;
    Track* irrelevantMovementTrack = nullptr;
    Track* occupiedTrack = nullptr;
    Track* summary1sTrack = nullptr;
    Track* summary60sTrack = nullptr;
    Track* activitiesTrack = nullptr;
    QList<Track*> resultTracks;

    // Alarms: only what the sample path keeps of them.
    bool bedWasOccupiedOnce = false;

    // Connectivity and time.
    bool isOnline = false;
    bool isSensorConnected = false;
    bool isTimeSynchronized = false;
    int startPolls = 0;

    // Owned objects.
    BedSensor* bedSensor = nullptr;
    QThread* bedSensorThread = nullptr;
    Hal* hal = nullptr;
    AlgoV2Library* algoV2 = nullptr;
    // Set by every movement the algorithm judges; the movement recording takes it.
    bool movementJudged = false;
    Ping* ping = nullptr;
    Monitoring* monitoring = nullptr;
    QTimer* pingTimer = nullptr;
    QTimer* saveTimer = nullptr;
    QTimer* secondTimer = nullptr;
    QTimer* sampleNumberTimer = nullptr;

    // Not owned.
    HospitalBedParameters* bedParameters = nullptr;
    BeaconScanner* beaconScanner = nullptr;

    QMutex tokenRenewalMutex;
    QFuture<void> periodicSave;
    bool stopped = false;
};
