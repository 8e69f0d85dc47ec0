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
//   HospitalControllerRegistration.cpp pairing, token and authentication test, token renewal
//   HospitalControllerShutdown.cpp     final save, power-off and reboot
//   HospitalControllerAlarms.cpp       alarms and their outputs, silence, enables, the reaction to
//                                      mobility-state changes, inactivity, planned absence and the
//                                      monitoring report
//   HospitalControllerScreen.cpp       screen lock and brightness (the state machine is ScreenLock)
//   HospitalControllerReprocessing.cpp reprocessing of the stored data and the export
//   HospitalControllerDataReset.cpp    removal of all data and the restart
//   HospitalControllerCalibration.cpp  bed calibration: offsets, their scheduling and records
//   HospitalControllerWard.cpp         nurse at the bed, visits, medication, ward position and
//                                      lists, tag assignment and the beacon tag list
//   HospitalControllerWifi.cpp         the Wi-Fi networks of the settings screen (WifiConfigurations)
//   HospitalControllerReports.cpp      the queue of reports to the service and what the screens
//                                      learn from it (ReportOutbox)
// Proximity adds its own file; where it hooks in is marked in these files.

#include "Datalayer/Measurement.h"
#include "Lintra/Communication/BedSensor.h"
#include "Lintra/Controller/BedReprocessor.h"
#include "Lintra/Controller/BedSampleEvaluator.h"
#include "Lintra/Controller/BedSampleNumbering.h"
#include "Datalayer/Tracks/TrackAppendBatch.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"
#include "Lintra/Hal/Hal.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <memory>

class AlgoV2Library;
class AllRoomData;
class BeaconScanner;
class HospitalCalibrationData;
class DepartmentData;
class EventAction;
class MedicationData;
class NurseAssignTag;
class Nurses;
class PatientData;
class RoomAssignTag;
class RoomData;
class RoomSections;
class HospitalBedParameters;
class MeasurementController;
class Pairing;
class Ping;
class ReportOutbox;
class RestInterface;
class TestAuth;
class Token;
class QThread;
class QTimer;
class ScreenLock;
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
    // What the screen shows about the monitoring itself: empty while the bed is monitored or the
    // start still waits within its limit; a text saying the bed is not monitored once the wait
    // for the service's time is over and the local clock cannot be trusted.
    Q_PROPERTY(QString monitoringStatusText READ getMonitoringStatusText NOTIFY monitoringStatusTextChanged)
    // Alarms: the three statuses, their enables, the silence and the inactivity display.
    Q_PROPERTY(bool bedExitAlarmStatus READ getBedExitAlarmStatus NOTIFY bedExitAlarmStatusChanged)
    Q_PROPERTY(bool bedEdgeAlarmStatus READ getBedEdgeAlarmStatus NOTIFY bedEdgeAlarmStatusChanged)
    Q_PROPERTY(bool mobilityAlarmStatus READ getMobilityAlarmStatus NOTIFY mobilityAlarmStatusChanged)
    Q_PROPERTY(bool bedExitAlarmEnabled READ getBedExitAlarmEnabled WRITE setBedExitAlarmEnabled
                   NOTIFY bedExitAlarmEnabledChanged)
    Q_PROPERTY(bool bedEdgeAlarmEnabled READ getBedEdgeAlarmEnabled WRITE setBedEdgeAlarmEnabled
                   NOTIFY bedEdgeAlarmEnabledChanged)
    Q_PROPERTY(int mobilityAlarmTimeout READ getMobilityAlarmTimeout WRITE setMobilityAlarmTimeout
                   NOTIFY mobilityAlarmTimeoutChanged)
    Q_PROPERTY(int alarmSilenceSeconds READ getAlarmSilenceSeconds WRITE setAlarmSilenceSeconds
                   NOTIFY alarmSilenceSecondsChanged)
    // A calibration asked for on the screens runs. It holds from just before its start notice
    // ("Starting calibration...") until just before its final result, so a result without
    // success that comes while it does not hold is a failure (or a refusal), never a notice.
    Q_PROPERTY(bool calibrating READ isCalibrating NOTIFY calibratingChanged)
    // Reads the seconds left of a planned absence, takes its end in seconds since the epoch
    // (64 bits: the screens write times past 2038).
    Q_PROPERTY(qint64 absenceUntilSeconds READ getAbsenceRemainingSeconds WRITE setAbsenceUntilSeconds
                   NOTIFY absenceUntilSecondsChanged)
    Q_PROPERTY(int inactiveHours READ getInactiveHours NOTIFY inactiveHoursChanged)
    // What the service has not taken yet after a failed attempt ("Not sent yet: 1 visit"); empty
    // while every report went out.
    Q_PROPERTY(QString unsentReports READ getUnsentReports NOTIFY unsentReportsChanged)
    // Why the nurse call (the alarm outputs) could not be switched; empty while it works.
    Q_PROPERTY(QString nurseCallFailure READ getNurseCallFailure NOTIFY nurseCallFailureChanged)
    // The lock state of the bedside screen (ScreenStates).
    Q_PROPERTY(int screenState READ getScreenState NOTIFY screenStateChanged)
    // The beacon scanner's scanning flag (false without a scanner).
    Q_PROPERTY(bool beaconScannerActive READ getBeaconScannerActive NOTIFY beaconScannerActiveChanged)
    // The chosen ward position and patient (settings, read at each call).
    Q_PROPERTY(QString departmentID READ getDepartmentID NOTIFY departmentIDChanged)
    Q_PROPERTY(QString departmentName READ getDepartmentName NOTIFY departmentNameChanged)
    Q_PROPERTY(QString patientId READ getPatientId NOTIFY patientIdChanged)
    Q_PROPERTY(QString patientName READ getPatientName NOTIFY patientNameChanged)
    Q_PROPERTY(QString roomId READ getRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(QString roomNumber READ getRoomNumber NOTIFY roomNumberChanged)
    Q_PROPERTY(QString bedNumber READ getBedNumber NOTIFY bedNumberChanged)
    Q_PROPERTY(QString bedId READ getBedId NOTIFY bedNumberChanged)
    // The current items of the ward lists, re-read by the screens on the list signals.
    Q_PROPERTY(QList<QObject*> medicationData READ getMedicationData NOTIFY medicationListUpdateDone)
    Q_PROPERTY(QList<QObject*> nurseData READ getNurseData NOTIFY nurseListUpdateDone)
    Q_PROPERTY(QList<QObject*> patientData READ getPatientData NOTIFY patientListUpdateDone)
    Q_PROPERTY(QList<QObject*> departmentData READ getDepartmentData NOTIFY departmentListUpdateDone)
    Q_PROPERTY(QList<QObject*> roomData READ getRoomData NOTIFY roomListUpdateDone)
    Q_PROPERTY(QList<QObject*> roomSectionData READ getRoomSectionData NOTIFY roomSectionListUpdateDone)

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
    static constexpr quint32 kSecondWindow = BedSampleEvaluator::kSecondWindow;
    static constexpr quint32 kMinuteWindow = BedSampleEvaluator::kMinuteWindow;
    static constexpr int kMinimumAutoSaveMs = 10000;
    static constexpr int kDefaultAutoSaveMs = 600000;
    // Time allowed to the command that sets the clock.
    static constexpr int kSetTimeCommandTimeoutMs = 10000;
    // The service time counts as the local time when both lie within this distance.
    static constexpr qint64 kClockAgreementMs = 2000;
    // A service time later than the build date by this many years is refused.
    static constexpr int kMaxYearsAfterBuild = 20;
    // Longest wait for the service's time before monitoring starts on a plausible local clock
    // ("Hospital/ServiceTimeWaitMs").
    static constexpr int kDefaultServiceTimeWaitMs = 60000;
    // Bed calibration: the wait before an attempt (and between attempts), the window of raw
    // samples averaged (5 s), the samples it must hold beyond this, the largest accepted spread
    // of a channel within it in raw units.
    static constexpr int kCalibrationDurationSecs = 5;
    static constexpr quint32 kCalibrationWindow = 100;
    static constexpr int kCalibrationMinSamples = 50;
    static constexpr double kCalibrationMaxSpread = 3000.0;

    // Wait times of the hardware and the start; the defaults are the production values, tests
    // shorten them.
    struct Timing
    {
        int halSettleMs = Hal::kSettleMs;
        BedSensor::Timing sensor;
        int startPollMs = 1000;      // between two start attempts while the clock is not set
        int sampleNumberMs = 50;     // refresh of the wall-clock sample number
        int secondMs = 1000;         // the per-second tick
        int tokenRequestDelayMs = 1000; // from a token renewal's start to its request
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

    // ---- bed calibration (HospitalControllerCalibration.cpp) ----
    // Starts a calibration sequence: attempt 1 after ms.
    void triggerNextCalibration(int ms);
    // Averages the last 5 s of raw samples; when every channel stayed within the spread limit the
    // averages are stored as the new offsets and the next periodic calibration is scheduled,
    // otherwise the attempt is repeated after 5 s.
    void processCalibrationData();
    // Takes the offsets of the newest stored calibration of the bed (8 zeros without one).
    void updateCalibration();
    // The calibration's part of a mobility-state change, called by handleMobilityStateChange():
    // the bed becoming empty schedules the next calibration from the date of the last one
    // (unless one is already scheduled); any other state ends a running sequence.
    void calibrationFollowsMobilityState(Monitoring::TrafficLightStates state);
    // The date of the offsets in use (invalid while there is none).
    QDateTime getCalibrationDate() const { return calibrationDate; }

    // The wall-clock sample number (refreshed every 50 ms).
    quint32 getCurrentSampleNumber() const { return currentSampleNumber; }
    // Poll cycles refused for lying too far ahead of the wall clock.
    quint64 getRefusedCycles() const { return numbering.refusedCycles(); }

    bool getIsOnline() const { return isOnline; }
    void setIsOnline(bool online);
    bool getIsSensorConnected() const { return isSensorConnected; }
    bool getIsTimeSynchronized() const { return isTimeSynchronized; }
    // True while the bed is monitored on the local clock that the service has not confirmed yet.
    bool getIsOnLocalClock() const { return onLocalClock; }
    QString getMonitoringStatusText() const { return monitoringStatusText; }
    int getScreenState() const;

    // ---- alarms (HospitalControllerAlarms.cpp) ----
    bool getBedExitAlarmStatus() const { return bedExitAlarmStatus; }
    bool getBedEdgeAlarmStatus() const { return bedEdgeAlarmStatus; }
    bool getMobilityAlarmStatus() const { return mobilityAlarmStatus; }
    // The combined status last applied to the alarm outputs.
    bool getHasAlarm() const { return hasAlarm; }
    QString getNurseCallFailure() const { return nurseCallFailure; }
    bool getBedExitAlarmEnabled() const;
    void setBedExitAlarmEnabled(bool enabled);
    bool getBedEdgeAlarmEnabled() const;
    void setBedEdgeAlarmEnabled(bool enabled);
    // "Hospital/MobilityAlarmTimeout" in hours, read as a number and truncated (2.5 reads 2).
    int getMobilityAlarmTimeout() const;
    void setMobilityAlarmTimeout(int hours);
    // The stored time-out is above 0 (2.5 and 0.5 count as enabled).
    bool getMobilityAlarmEnabled() const;
    bool areAlarmsSilenced() const { return alarmSilenceSeconds > 0; }
    int getAlarmSilenceSeconds() const { return alarmSilenceSeconds; }
    void setAlarmSilenceSeconds(int seconds);
    // Seconds until the planned end of the patient's absence; 0 when none is planned or it passed.
    qint64 getAbsenceRemainingSeconds() const;
    // The planned end in seconds since the epoch; 0 (or a negative value) ends the absence.
    void setAbsenceUntilSeconds(qint64 secondsSinceEpoch);
    int getInactiveHours() const { return inactiveHours; }
    // Whole hours since the last relevant movement (test mode: minutes count as hours), 0 while
    // the bed is empty; runs every second.
    void handleInactivityState();
    // Fills the monitoring report from the algorithm and, with sendToWeb, posts it.
    void reportMonitoringItem(bool sendToWeb);
    // Posts the monitoring report 1000 ms after the last of several quick setting changes.
    void updateSettingsToWeb();

    // Empties the device name, password and access token ("Hospital/DeviceId" stays).
    void clearAuthenticationSettings();
    // A 401 answer of `request` renews the token: every web-service object but the token
    // request and the authentication test is connected here.
    void connectTokenRenewal(RestInterface* request);
    // The beacon tags of the nurse list followed by those of the chosen department's rooms, in
    // list order, empty tags included. Safe from any thread: a copy kept under a lock.
    QStringList getTagsMacList() const;

    // True from processAllData() until its results are complete.
    bool isProcessingAllData() const { return reprocessor != nullptr; }
    bool getBeaconScannerActive() const;

public slots:
    // ---- the sample path and the measurement ----
    void newData(quint16 dataId, qint32 dataSensor1, qint32 dataSensor2, qint32 dataSensor3, qint32 dataSensor4,
                 quint8 sensorNumber);
    void saveToDisk();
    // Stores the samples collected since the last one-second step into their tracks; called in
    // the sample path's thread before the tracks are saved or read elsewhere.
    void storePendingSamples();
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
    // Recomputes the derived tracks and movement annotations from the stored calibrated samples
    // on the global thread pool, with an algorithm of its own; meanwhile live samples are stored
    // but not evaluated, and they are evaluated once it ends. A request while one runs is dropped.
    void processAllData();
    // Saves the bed measurement on the pool and exports it (one export at a time).
    void exportMeasurement();
    // Removes the data folder below the storage base (checked), starts the program anew and ends
    // this one; nothing is saved after the removal. When the program cannot be started again,
    // this one says so (powerCommandFailed) and monitors on with a new empty measurement. With
    // VELKOR_RESTART_EXIT_CODE set (a caller that starts the program again, as the demo does)
    // it ends with that exit code instead and starts nothing.
    void deleteAllData();

    // ---- alarms ----
    // Raise the bed-exit or mobility alarm unless disabled or silenced; clearing always acts.
    // The bed exit raises with either bed alarm enabled (the bed-edge choice includes it).
    void bedExit();
    void clearBedExit();
    void setBedEdgeAlarmStatus(bool value);
    void mobilityAlert();
    void clearMobilityAlert();
    // Drives both alarm outputs (level, or a pulse of "Hospital/AlarmOutPulseLength" ms) and
    // annotates the measurement (type 6 alarm on, 7 alarm off).
    void setAlarms(bool alarm);
    void addSecsToSilenceAlarms(int secondsAddToSilence);
    // Posts the monitoring report now, with its current contents.
    void logToRestInterface();

    // ---- screen lock and brightness (HospitalControllerScreen.cpp) ----
    // The main screen's lock action.
    void lockScreen();
    // The lock screen accepted the unlock code.
    void handleUnlock();
    // Any user input (the application's input detector): keeps the screen unlocked and lit.
    void handleLockScreenTouch();
    void handleScreenBrightness();
    void dimScreen(quint8 brightness);
    void checkBrightness();

    // ---- web registration (HospitalControllerRegistration.cpp) ----
    // Pairs with `text` as pass code, then gets a token and tests it; ends with
    // registeringSuccessful() or registeringFailed(reason). A failed pairing keeps the stored
    // identity.
    void registerWebTobra(QString text);
    // Renew the token (and test it). At most one renewal runs at a time; a 401 to a request that
    // carried an older token than the stored one starts none.
    void renewToken();
    void reAuthenticate();
    void testAuthentication();

    // ---- bed calibration (HospitalControllerCalibration.cpp) ----
    // A calibration asked for on the screens, in 5 s. It zeroes the load cells whatever lies on
    // them: while the bed reads occupied it runs only when the user confirmed that
    // (occupiedBedConfirmed), and is refused otherwise. Without the bed sensor it is refused at
    // once with the reason (newCalibrationResult). Returns whether it was started. Once started
    // it ends with a result, however it ends: success, attempts used up, the patient back in bed
    // (unless confirmed), or the sensor gone.
    bool userRequestCalibration(bool occupiedBedConfirmed = false);
    bool isCalibrating() const { return forceCalibration; }
    // A fresh silence of `seconds` for the calibration asked for on the screens that runs now, so
    // that it raises no false alarm; what is left of it goes when that calibration ends, however
    // it ends (silence added meanwhile stays). Nothing while none runs.
    Q_INVOKABLE void silenceAlarmsForCalibration(int seconds);
    // The bed reads occupied: the weight says so, or the mobility state is one of a patient in
    // bed.
    bool bedReadsOccupied() const;

    // ---- nurse visits, medication and ward lists (HospitalControllerWard.cpp) ----
    // The bed parameters' nurse presence changed: annotates it, posts the bluetooth event and,
    // when a nurse arrives, tells the screen lock.
    void handleNurseAtBed();
    // A visit logged on the screen (NurseVisitCause): annotation, last visited nurse, event.
    void logNurseVisit(QString NurseId, int cause);
    // A medication given: annotation and the application post. Refused (medicationLogFailed)
    // while no patient is chosen.
    void logMedication(QString medicationID);
    QString getUnsentReports() const;
    Q_INVOKABLE QString visitCauseToString(int visitCause) const;
    void setDepartment(QString ID, QString Name);
    void setRoom(QString Id, QString Name);
    void setPatient(QString id, QString Name);
    void setBedNumber(QString Name);
    void setBedId(QString Name);
    QString getDepartmentID() const;
    QString getDepartmentName() const;
    QString getPatientId() const;
    QString getPatientName() const;
    QString getRoomId() const;
    QString getRoomNumber() const;
    QString getBedNumber() const;
    QString getBedId() const;
    void loadNurseData();
    void loadPatientData();
    void loadMedicationData();
    void loadDepartmentData();
    // The rooms of the chosen department, then all rooms.
    void loadRoomData();
    // The lists of a choice on the screen that is not stored yet: the rooms of that department
    // (all rooms for an empty id), the patients of that room (the list empties at once). The
    // stored choice stays; loadRoomData() and loadPatientData() list its rooms and patients again.
    void loadRoomsOfDepartment(QString departmentId);
    void loadPatientsOfRoom(QString roomNumber);
    QList<QObject*> getNurseData() const;
    QList<QObject*> getPatientData() const;
    QList<QObject*> getMedicationData() const;
    QList<QObject*> getDepartmentData() const;
    QList<QObject*> getRoomData() const;
    QList<QObject*> getRoomSectionData() const;
    QList<QObject*> getAllRoomData() const;
    void assignTagToRoom(QString TagId, QString RoomId);
    void assignTagToNurse(QString TagId, QString NurseId);

    // ---- Wi-Fi networks (HospitalControllerWifi.cpp) ----
    // Appends a network; returns the refusal text (no name, tab or line break in a field,
    // priority not 0 to 5), empty when it was stored.
    QString addWiFiConfig(QString SSID, QString password, QString priority);
    // Removes every network of that name and every line that is not a network.
    void deleteWifiConfig(QString SSID);
    // Removes the one network of the row chosen on the screen: the listing key `line`, checked
    // against its name; false when the list no longer holds it there.
    bool deleteWifiConfigAt(int line, QString SSID);
    // The networks keyed by line index, each with "SSID" and "Priority" (no password).
    Q_INVOKABLE QJsonObject getWifiConfigurations() const;

    // ---- the per-second tick, power ----
    void secondPassed();
    // Saves and syncs everything, then asks the power supply to switch off.
    void shutdown();
    // Saves and syncs everything, then reboots the computer.
    void restart();
    // Both: a power-off or reboot that fails is reported (powerCommandFailed) and the monitoring
    // goes on as before.

signals:
    void mobilityStateChanged();
    void weightFactorChanged();
    void onlineStateChanged();
    void sensorConnectedChanged();
    void measurementChanged();
    void timeSynchronizedChanged();
    void monitoringStatusTextChanged();
    // The screens must show the lock screen.
    void forceLock();
    void userActivity();
    void screenStateChanged();
    void registeringSuccessful();
    // `reason`: what the service answered ("Bad Request") or what kept its answer away.
    void registeringFailed(QString reason);
    void beaconScannerActiveChanged();
    void newRelevantMovement();
    void bedExitAlarmStatusChanged();
    void bedEdgeAlarmStatusChanged();
    void mobilityAlarmStatusChanged();
    void bedExitAlarmEnabledChanged();
    void bedEdgeAlarmEnabledChanged();
    void mobilityAlarmTimeoutChanged();
    void alarmSilenceSecondsChanged();
    void calibratingChanged();
    void absenceUntilSecondsChanged();
    void inactiveHoursChanged();
    void nurseCallFailureChanged();
    // The outcome of a calibration attempt, and "Starting calibration..." when one is requested.
    void newCalibrationResult(bool sucess, int score, QString message);
    void departmentIDChanged();
    void departmentNameChanged();
    void patientIdChanged();
    void patientNameChanged();
    void roomIdChanged();
    void roomNumberChanged();
    void bedNumberChanged();
    void nurseListUpdateDone();
    void patientListUpdateDone();
    void medicationListUpdateDone();
    void departmentListUpdateDone();
    void roomListUpdateDone();
    void allRoomListUpdateDone();
    void roomSectionListUpdateDone();
    // The outcome of a medication logged by logMedication(): the service took it; it was not
    // recorded (the reason says why); it waits to be sent again (the service did not answer).
    void medicationLogged();
    void medicationLogFailed(QString reason);
    void medicationPending();
    // A report (visit, presence, monitoring item) the service refused for good: not recorded.
    void reportNotRecorded(QString message);
    void unsentReportsChanged();
    // A shutdown, restart or data reset did not happen as asked; the text says so and that the
    // monitoring goes on.
    void powerCommandFailed(QString message);
    // The 8 calibrated channel values of each processed poll cycle.
    void liveSensorData(int dataSensor1, int dataSensor2, int dataSensor3, int dataSensor4, int dataSensor5,
                        int dataSensor6, int dataSensor7, int dataSensor8);

private slots:
    void updateSampleNumber();
    void handleMobilityStateChange();
    void evaluateAlarms();
    void resetAlarmOutput();
    void restPing();
    void setTime(QDateTime dateTime);
    void pollStart();
    void pairingSuccessful();
    void tokenChanged();
    void connectionSuccessful();
    void tokenRenewalFailed();
    void checkDoCalibration();

private:
    // ---- screen lock (HospitalControllerScreen.cpp) ----
    // One step of the screen state machine. The sources of the events: SecondPassed the tick,
    // Activity handleLockScreenTouch(), NursePresent a nurse arriving at the bed, Lock
    // lockScreen(), Unlock handleUnlock(), Alarm a rise of the combined alarm status.
    void stepScreenStateMachine(screenStateEvents event);
    void setupScreenLock();

    // ---- measurement set-up (HospitalControllerMeasurement.cpp) ----
    void setupActiveMeasurement();
    // Starts the tick, the keep-alive, the sample numbers and the bed sensor (offline until it
    // reports): at the measurement's start and when the monitoring resumes.
    void startMonitoring();
    bool loadActiveMeasurement();
    void createActiveMeasurement();
    void bindTracks();
    // Forgets every track of the measurement (it is gone).
    void unbindTracks();
    void listMeasurementOnHost();
    // Inserts an annotation at n, or at the next number that holds none: the controller's
    // annotations never replace each other.
    void insertAnnotation(quint32 n, const QVariantMap& annotation);

    // ---- sample path (HospitalControllerSamplePath.cpp) ----
    void processSample(quint32 sampleNumber, bool sendToWeb);
    // The tracks the evaluation of samples writes.
    BedSampleEvaluator::Tracks evaluationTracks() const;

    // ---- single-state tracks (HospitalControllerStateTracks.cpp) ----
    void writeSingleStateTracks(Monitoring::TrafficLightStates state, quint32 n);
    void setSingleStateTrack(Track* track, quint32 n, double level);
    void addRightPointForTrack(Track* track, quint32 n);
    void sanitizeSingleStateTracks();
    Track* getSingleStateTrack(Monitoring::TrafficLightStates state) const;

    // ---- alarms (HospitalControllerAlarms.cpp) ----
    // Both alarm outputs to one level; a pin that cannot be written is reported to the log, as a
    // warning and in nurseCallFailure until both can be written again.
    void writeAlarmOutputs(bool level);
    // The alarm part of the per-second tick: silence count-down, inactivity, absence refresh.
    void alarmSecondPassed();
    // ---- reprocessing (HospitalControllerReprocessing.cpp) ----
    void finishProcessAllData(bool completed);
    // Makes a running reprocessing end and waits for it.
    void stopProcessAllData();

    // ---- data reset (HospitalControllerDataReset.cpp) ----
    // The data folder, canonical, when it is the folder "Data" right below the storage base;
    // empty otherwise.
    static QString checkedDataFolder();
    // Lets go of the measurement without saving: pending samples are forgotten, it leaves the
    // host list and is deleted.
    void dropMeasurement();

    // ---- clock and connectivity (HospitalControllerClock.cpp) ----
    void checkConnectivity();
    bool setSystemClock(const QDateTime& dateTime);
    void setTimeSynchronized();
    // After the wait for the service's time: true when the local clock may number the samples,
    // otherwise false with the reason.
    bool localClockPlausible(QString* reason);
    // The time of the last sample stored in the bed measurement (0: none stored); read once.
    qint64 lastStoredSampleMs();
    void setMonitoringStatusText(const QString& text);

    // ---- web registration (HospitalControllerRegistration.cpp) ----
    void connectRegistrationChain();
    void startTokenRenewal();
    void finishTokenRenewal(bool succeeded, const QString& failure = QString());
    // ---- bed calibration (HospitalControllerCalibration.cpp) ----
    void setupCalibration();
    // Ends a calibration sequence with a result message (also logged).
    void endCalibrationSequence(const QString& message);
    // A calibration asked for on the screens starts or ends (forceCalibration); its end takes
    // back what is left of its silence.
    void setCalibrating(bool running);
    // Why a calibration cannot run without the bed sensor.
    static QString noSensorCalibrationText();

    // ---- ward lists (HospitalControllerWard.cpp) ----
    void connectWardLists();
    // ---- reports (HospitalControllerReports.cpp) ----
    // The queue every report goes through, handed to its makers, and its signals.
    void setupReports();
    // The list part of the per-second tick: nurses and all rooms every 61st tick.
    void wardSecondPassed();
    // Renews the copy of the beacon tags that getTagsMacList() hands out.
    void refreshTagList();

    // ---- shut-down (HospitalControllerShutdown.cpp) ----
    void stopBedSensor();
    // After a shutdown or restart that did not happen: reports it and starts again what
    // saveAndStop() stopped.
    void resumeAfterFailedPowerCommand(const QString& message);
    void waitForPeriodicSave();
    // Deletes the measurement with its track lists (saved before).
    void releaseMeasurement();

    Timing timing;
    BedSampleNumbering numbering;

    // Sample path.
    QVector<int> sensorRawData;
    QVector<int> sensorDataCalibrated;
    QVector<double> calibrationValues;
    quint32 currentSampleNumber = 0;
    quint16 lastProcessedDataID = 0;
    qint64 lastRefusalLogMs = 0;

    // Measurement and tracks.
    quint64 hospitalMeasurementNumber = kHospitalMeasurementNumber;
    MeasurementController* measurementManager = nullptr;
    Measurement* activeMeasurement = nullptr;
    Track* rawDataTrack = nullptr;
    Track* calibratedDataTrack = nullptr;
    // Raw and calibrated values of the poll cycles, stored once a second (and before every save
    // or read of those tracks) in one batch per track.
    TrackAppendBatch rawBatch;
    TrackAppendBatch calibratedBatch;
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

    // Bed calibration.
    HospitalCalibrationData* calibration = nullptr;
    QDateTime calibrationDate;
    QTimer* calibrationTimer = nullptr;
    int calibrationAttempt = 0;
    int calibrationMaxAttempts = 3;
    int calibrationRefreshSecs = 300;
    int calibrationDuration = kCalibrationDurationSecs;
    bool forceCalibration = false;
    // The pending user request was confirmed for an occupied bed.
    bool forceOnOccupiedBed = false;
    // What is left of the silence given to the running user calibration (it counts down with
    // the silence and never exceeds it).
    int calibrationSilenceLeft = 0;

    // Alarms.
    bool bedExitAlarmStatus = false;
    bool bedEdgeAlarmStatus = false;
    bool mobilityAlarmStatus = false;
    bool hasAlarm = false;
    // The level last written to the alarm outputs, and the failure of that write ("" when none).
    bool alarmOutputLevel = false;
    QString nurseCallFailure;
    int alarmSilenceSeconds = 0;
    // The bed was occupied since the sensor last came online: a bed exit needs it.
    bool bedWasOccupiedOnce = false;
    // The mobility state when the sensor went away (NOT_OCCUPIED: no patient in bed). An occupied
    // state is resumed on its return: the bed counts as occupied until the sensor shows otherwise,
    // so a patient who left meanwhile raises the bed exit, and a patient still there keeps his
    // time without movement and his warning or alarm.
    Monitoring::TrafficLightStates stateBeforeGap = Monitoring::NOT_OCCUPIED;
    // True while that state is resumed: a resumed alarm state is the alarm raised (or cleared by
    // a nurse) before the gap, not a new one.
    bool resumingAfterGap = false;
    // bedExit() raised the alarm since the last evaluation of the combined status.
    bool bedExitRaised = false;
    // Monitoring reports filled and posted so far (tells whether a step posted one).
    quint64 monitoringReportsPosted = 0;
    int inactiveHours = 0;
    // Planned end of the patient's absence, seconds since the epoch; 0 = none.
    quint64 absenceUntil = 0;

    // Connectivity and time.
    bool isOnline = false;
    bool isSensorConnected = false;
    bool isTimeSynchronized = false;
    int startPolls = 0;
    // The wait for the service's time, measured on the monotonic clock (the wall clock is in doubt).
    QElapsedTimer clockWait;
    qint64 lastImplausibleLogMs = -1;
    bool onLocalClock = false;
    // The stored measurement's last sample time once read (-1: not read yet).
    qint64 lastStoredSampleTimeMs = -1;
    QString monitoringStatusText;

    // Owned objects.
    BedSensor* bedSensor = nullptr;
    QThread* bedSensorThread = nullptr;
    Hal* hal = nullptr;
    AlgoV2Library* algoV2 = nullptr;
    ScreenLock* screenLock = nullptr;
    // The live evaluation of each sample by algoV2 (its buffer, counters and movement recording).
    std::unique_ptr<BedSampleEvaluator> evaluation;
    Ping* ping = nullptr;
    Pairing* pairing = nullptr;
    Token* token = nullptr;
    TestAuth* testAuth = nullptr;
    // A token renewal (token request, then authentication test) is running; a pairing that
    // succeeded meanwhile wants another one with its new credentials.
    bool tokenRenewalRunning = false;
    bool tokenRenewalAgain = false;
    Monitoring* monitoring = nullptr;
    MedicationData* medicationData = nullptr;
    DepartmentData* departmentData = nullptr;
    PatientData* patientData = nullptr;
    RoomData* roomData = nullptr;
    AllRoomData* allRoomData = nullptr;
    RoomSections* roomSections = nullptr;
    RoomAssignTag* roomAssignTag = nullptr;
    NurseAssignTag* nurseAssignTag = nullptr;
    Nurses* nurses = nullptr;
    EventAction* eventAction = nullptr;
    ReportOutbox* reports = nullptr;
    // The medication applications logged here that the service has not answered yet.
    QSet<quint64> medicationReports;
    // Ticks since the last refresh of the nurse and all-rooms lists.
    int secondCounter = 0;
    // The nurse whose tag is at the bed: the absence is reported for that nurse.
    QString nurseAtBedId;
    // The beacon tags handed to the beacon scanner's thread.
    mutable QMutex tagListMutex;
    QStringList tagList;
    QTimer* pingTimer = nullptr;
    QTimer* saveTimer = nullptr;
    QTimer* secondTimer = nullptr;
    QTimer* sampleNumberTimer = nullptr;
    QTimer* alarmTimer = nullptr;
    QTimer* settingUpdateTimer = nullptr;

    // Not owned.
    HospitalBedParameters* bedParameters = nullptr;
    BeaconScanner* beaconScanner = nullptr;

    QMutex tokenRenewalMutex;
    QFuture<void> periodicSave;
    std::unique_ptr<BedReprocessor> reprocessor;
    QFuture<bool> reprocessRun;
    bool stopped = false;
};
