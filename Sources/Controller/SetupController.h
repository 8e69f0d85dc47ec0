#pragma once
// The message engine that prepares units for recordings and keeps the host's picture of every
// unit's state fresh: the periodic state refresh (with a one-time early refresh; a unit whose
// last refresh is still queued or unanswered is left out of the periodic one), the queries of
// a unit that comes online, identification, colour, Bluetooth switch, kit links, deleting and
// stopping, the generic per-unit set-up operations and the edition set-ups built on them
// (SetupControllerMirvo, SetupControllerDalt, SetupControllerDori).
//
// Set-up messages (those of a set-up operation or an edition set-up) are told apart from the
// controller's other messages. A set-up message that fails or is aborted ends its set-up: the
// user is warned naming the unit, the command and the unit's error text, the set-up progress
// shows the failure marker, this controller's own queued and sent messages are disposed of (the
// messages of uploads, live streams, recordings and other engines stay), a pending recording
// start is withdrawn and setupFailed() is emitted once. A unit shown as not answering is not set
// up (the set-up fails at once naming it), and a unit that stops answering while set-up messages
// wait for it fails the set-up as soon as the device manager shows it so, not after its messages'
// retries. Any other failed message (a state query of the refresh, for example) is only logged
// and counted.
//
// setupDone() is emitted when the controller becomes idle (right after its idle hook) having
// carried out every set-up message scheduled since the last set-up request without a failure.
//
// Everything runs in the GUI thread.

#include "Controller/AppController.h"
#include "Controller/ProcessingRequests.h"
#include "Datalayer/KevroKit.h"

#include <QFutureWatcher>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class AddTrack;
class KevroKitModel;
class Kit;
class KitModel;
class Measurement;
class ProcessorController;
class QTimer;
class UploadController;
class VereravuZuvoro;

class SetupController : public AppController
{
    Q_OBJECT

public:
    enum MagnetoCalibration {
        MagCalIdle = 0,
        MagCalWaitUnplug = 1,
        MagCalSample = 2,
        MagCalStop = 3,
        MagCalUpload = 4,
        MagCalProcess = 5,
        MagCalFinished = 6,
        // The sequence ended without a calibration (the fit failed); the recording is kept.
        MagCalFailed = 7
    };
    Q_ENUM(MagnetoCalibration)

    // The running magnetometer calibration.
    struct DeviceCalibration
    {
        VereravuZuvoro* device = nullptr;
        MagnetoCalibration calibrationStep = MagCalIdle;
        Measurement* measurement = nullptr;
    };

    // Of a unit's feature word only the idle shut-down (bit 1) and Bluetooth (bit 19) bits are
    // kept across a set-up.
    static constexpr quint64 kImmutableFeatureMask = 0x80002;
    static constexpr int kDefaultStateRefreshIntervalMs = 10000;

    SetupController(DeviceManager* devManager, MeasurementController* measurementController);
    ~SetupController() override;

    // The QML type through which the screens name the calibration steps
    // ("MagnetoCalibrationEnum" 1.0, type "MagnetoCalibration").
    static void registerQmlTypes();

    void setUploadController(UploadController* controller) { uploadController = controller; }
    void setProcessorController(ProcessorController* controller) { processorController = controller; }
    void setAbortOnMessageFailed(bool abort) { abortOnMessageFailed = abort; }
    // Where the calibration's processing step is requested (SetupControllerMagCal.cpp); without
    // it the calibration waits at that step.
    void setProcessingRequests(ProcessingRequests* requests) { processingRequests = requests; }
    // The calibration step that the sequence handles next (MagCalIdle: none runs).
    MagnetoCalibration getCalibrationStep() const { return devCal.calibrationStep; }

    static quint64 ExtractImmutableFeatureFlags(quint64 flagsIn) { return flagsIn & kImmutableFeatureMask; }
    // The 16-bit short address of an anchor place (1..6: 0x100..0x600, 7: 0xFF, others 0).
    static quint16 doriAnchorPositionToEUI(int position);

    // Creates the host track of a visible track first, then schedules the message as a set-up
    // message; an invisible track is configured on the unit only.
    void addDeviceTrack(Measurement* measurement, AddTrack* addTrack);
    // The common unit preparation: low power off, charge animation, LEDs and idle shut-down on,
    // sync on start off, stream time-out on, then a track reset.
    void commonDeviceInitialization(quint64 serial);

    int getStateRefreshInterval() const { return stateRefreshInterval; }

    // ---- activity kits (SetupControllerKevro.cpp) ----
    // Feature words of a kit unit, with and without the status LEDs, as units have always
    // received them (units read only the low 32 bits).
    static constexpr quint64 kKevroFeaturesStatusLeds = 0xFFFFFFFFC0807C02ull;
    static constexpr quint64 kKevroFeaturesNoStatusLeds = 0xFFFFFFFFC0802402ull;
    static constexpr quint32 kKevroHipColor = 0x1F8FFF;
    static constexpr quint32 kKevroBackpackColor = 0xFFA600;
    static constexpr quint32 kKevroInactivityValue = 0x000400B4;
    static constexpr quint32 kKevroMotionIrq = 0x00308003;
    // Units with a firmware number above this also record the RR intervals of the belt.
    static constexpr quint64 kKevroRrIntervalFirmware = 180926000000ull;
    static constexpr int kKevroStateRefreshAfterSetupMs = 3000;

    // Programs the unit of that role of the kit: colour, features, tracks, belt, recording times.
    // A role without a unit sends nothing.
    void SetupKevroDevice(Measurement* measurement, KevroKit* kit, KevroKit::KitRole role, bool wipeDevice,
                          bool btleLongRun, bool useStatusLEDs, bool recordRawData, bool recordPressure);
    // Stops the unit's timed recording (stopUnitRecording: an offline unit once it is back);
    // false (and nothing sent) for serial 0, an unknown unit or an online idle one.
    bool stopKEVRODevice(quint64 serial);
    // The firmware number of a firmware text: its first 12 characters as a decimal number; 0
    // when they are not all digits.
    static quint64 kevroFirmwareNumber(const QString& firmware);

public slots:
    // ---- state refresh ----
    // With a positive delay: one early refresh after that many ms (nothing is queried now);
    // otherwise the state queries for every online unit of the edition.
    void requestAllDeviceState(int delayedValue = 0);
    void setStateRefreshEnabled(bool enable);
    void queryInitialState(quint64 DeviceSerial);
    void requestDevicesState(Measurement* measurement);

    // ---- identification, colour, Bluetooth, kits ----
    void setIdentifyDevice(QString serialString, bool enabled);
    void setTimedIdentifyDevice(QString serialString);
    void setDeviceColor(QString serialString, uint color);
    // Asks the unit to switch its Bluetooth module and store its settings, then its state (the
    // switch shows the unit's answer). False when nothing was sent: the unit is offline, or
    // online without answering.
    bool setBluetoothEnabled(QString serialString, bool enabled);
    void identifyKit(Kit* kit, bool enabled);
    void identifyAllUnassignedDevices(KitModel* kitModel);
    void connectKit(Kit* kit);
    void disconnectKit(Kit* kit);

    // ---- deleting and stopping ----
    // Erases every recording on the unit, then asks its state. The end is reported once by
    // memoryEraseEnded: erased at the unit's answer, or not (its refusal, no answer within
    // the erase wait from this call however long its queue, not connected); a failure is also
    // a warning of the hub. A second erase of the unit replaces the one waited for.
    void deleteMeasurementsOnDevice(QString deviceSerial);
    // The erase of every online unit's recordings as one round; returns the round's number.
    int deleteAllMeasurements();
    // Stops every online unit that records or waits to record (stopUnitRecording: a unit that
    // does not take it is named and stopped once it answers again).
    void stopAllRecordingDevices();
    // Stops every unit of the measurement (stopUnitRecording).
    void stopRecording(Measurement* measurement);

    // ---- generic set-up operations (every online unit) ----
    void prepareForSetup();
    void addRawAccelTracks(quint16 dsf);
    void addRawGyroTracks(quint16 dsf);
    void addRawGyroTrack(quint16 dsf, uint axis);
    void addRawMagnetoTracks(quint16 dsf);
    void addPressureTracks(quint16 dsf);
    void addFrequencyTracks(quint16 dsf);
    void setBaseFrequency(quint16 bf);
    // The feature switch to every online unit, as part of a set-up.
    void setFeature(int featureIndex, bool value);
    void finishSetup();

    // ---- magnetometer calibration (SetupControllerMagCal.cpp) ----
    // Calibrates the unit with that hexadecimal serial: record while the user turns it, upload,
    // process. A calibration still running is left behind first.
    void startMagCalibration(QString deviceToCalibrate);
    // The dialog's Cancel: the running calibration ends; its unit stops recording for it and
    // puts its identify light out.
    void cancelMagCalibration();

    // ---- activity kits (SetupControllerKevro.cpp) ----
    // Programs every kit of the measurement that is still STATE_CONFIGURED and whose units are
    // online and answer; a programmed kit becomes STATE_INITIALIZED. A kit that cannot start (no
    // units, a unit offline or not answering) stays as it is and is named, with the unit, in one
    // warning. A kit whose units had not taken their whole set-up when the set-up fails goes back
    // to STATE_CONFIGURED.
    void setupKEVRO(Measurement* measurement, bool wipeDevices, bool btleLongRun, bool useStatusLEDs,
                    bool recordRawData, bool recordPressure);
    void stopKEVROKit(Kit* kit);
    // Stops the measurement's running kits; kit states follow from the units' answers.
    void stopKEVRORecording(Measurement* measurement);
    void deleteSelectedKevroKitsMemory(KitModel* model);
    // Stops the units of the measurement's kits that are still STATE_CONFIGURED in the given
    // model (they record for another measurement).
    void stopRunningKevroKitsOtherMeasurement(Measurement* measurement, KevroKitModel* kitInMeasurementModel);

    void messageFailed(quint64 DeviceSerial) override;
    void messageAborted(quint64 DeviceSerial) override;

public:
    // ---- stopping a unit (SetupControllerUnitStop.cpp) ----
    // Switches these features of the unit off, in this order, to end its recording. A unit that
    // cannot take the stop now (offline or not answering) or does not take it (the last switch
    // fails or is dropped unanswered) is named to the user as not stopped (unitNotStopped), and
    // is sent the switches again once it answers or is back online, unless a recording of it
    // has been set up since. A unit named so is reported again once it has taken the stop.
    void stopUnitRecording(quint64 serial, const QList<int>& featuresOff);
    // Whether a stop still waits for the unit.
    bool unitStopPending(quint64 serial) const { return pendingUnitStops.contains(serial); }
    // The unit, command and reason of the last failed set-up.
    quint64 failedSetupSerial() const { return lastFailedSerial; }
    QString failedSetupCommand() const { return lastFailedCommand; }
    QString failedSetupReason() const { return lastFailedReason; }
    // The stops still waiting for their units are kept in the settings under this key (one
    // "serial:feature,feature" entry per unit), so that a stop missed before a restart still
    // reaches its unit once it connects.
    static constexpr const char* kPendingStopsKey = "Interfaces/PendingUnitStops";
    // The signed code of a unit's failure answer, set on the message when the answer was parsed.
    static constexpr const char* kFailureCodeProperty = "unitErrorCode";
    // "Label (serial)" as the unit lists show a unit.
    QString unitName(quint64 serial) const;

protected:
    // A unit that takes part in the set-up is watched: once it does not answer, the set-up fails
    // naming it. The watches end when the engine is idle or the set-up has failed.
    void watchSetupUnit(quint64 serial);
    // Counts a message of the set-up until it is answered, fails or is dropped (set-up messages
    // are counted when they are scheduled or sent); setupMessagesEnded() follows the last one.
    void trackSetupMessage(Message* message);

public:

    // How long an erase is waited for (kEraseWaitMs; tests shorten it).
    static constexpr int kEraseWaitMs = 60000;
    void setEraseWaitMs(int ms) { eraseWaitMs = ms; }

signals:
    // The erase of a unit's memory has ended; `text` says how, naming the unit.
    void memoryEraseEnded(QString serial, bool erased, QString text);
    void unitNotStopped(quint64 serial);
    void setupDone();
    void setupFailed();
    void calibrationStep(SetupController::MagnetoCalibration step);

protected:
    void updateNumberOfTasks() override;
    void idleHook() override;

    // A set-up request: a new set-up starts (its earlier failure is forgotten).
    void beginSetup();
    // Schedules the message as a set-up message. A unit that cannot take it (unknown or offline)
    // fails the set-up.
    bool scheduleSetupMessage(Message* message);
    // Sends the message at once, outside its unit's queue, as a set-up message.
    void sendSetupMessageNow(Message* message);
    // SetFeature(index, value) as a set-up message.
    bool scheduleSetupFeature(quint64 serial, int featureIndex, bool value);
    // Ends the set-up as failed: warning, failure marker, own messages disposed of, pending start
    // withdrawn, setupFailed().
    void failSetup(quint64 serial, const QString& command, const QString& reason);
    bool setupHasFailed() const { return setupFailedFlag; }
    // Why a unit did not carry out the message: its error text when it answered with one, "no
    // answer" otherwise.
    static QString failureReason(const QObject* message);
    // The command tag of a message without its angle brackets.
    static QString commandName(const Message* message);
    // Disposes of this controller's queued and sent messages on every unit; the messages of
    // uploads, live streams, recordings and other engines stay.
    void flushOwnMessages();

    // A recording start that runs once, for that measurement, as soon as every set-up message
    // has been answered (or at the engine's next isIdle(), when that comes first): messages of
    // other units or engines do not hold it up.
    void setPendingStart(Measurement* measurement, std::function<void()> start);
    void withdrawPendingStart();
    bool hasPendingStart() const { return static_cast<bool>(pendingStartConnection); }

    // The online units in the device manager's order.
    QList<quint64> onlineSerials() const;
    // False for an online unit shown as not answering (its answers are overdue).
    bool unitAnswers(quint64 serial) const;

    // ---- the start of a recording (SetupControllerStart.cpp) ----
    // A measurement starts when its units take the record switch, not when it was asked for:
    // from beginRecordStart on, the first unit that takes its start watched by watchRecordStart
    // sets the measurement's stored start to that moment (an open recording's stop with it). A
    // timed start (`timed`) is the planned start unless the units took it only after that, when
    // they began at once. `movable`: the stored start may move (false for a measurement whose
    // other units record already).
    void beginRecordStart(Measurement* measurement, bool timed, bool movable = true);
    void watchRecordStart(quint64 serial, Message* starting);
    // The units that took their start since beginRecordStart.
    QSet<quint64> recordStartTakenBy() const { return recordStart.taken; }
    // A start that failed leaves no open recording: the units that took it, and those sent it
    // that did not answer (a unit that hangs takes it when it goes on), are stopped again; the
    // measurement is closed now (true), or, when no unit recorded for it, taken off the host list
    // with its files (false). A unit that refused its start is left alone. The start's
    // bookkeeping ends.
    bool abandonRecordStart();
    void endRecordStart();
    // The unit by its label (or by `name` when one is given), and why it did not take its set-up
    // or start.
    QString refusalText(quint64 serial, const QString& command, const QString& reason,
                        const QString& name = QString()) const;
    // Why the unit cannot take a set-up now: "offline" or "does not answer" (as failSetup and
    // refusalText name them); empty when it is online and answers.
    QString unitUnreachable(quint64 serial) const;

    Measurement* currentMeasurement = nullptr;
    int peakSetupTasks = 0;
    bool abortOnMessageFailed = true;
    DeviceCalibration devCal;
    ProcessorController* processorController = nullptr;
    UploadController* uploadController = nullptr;

protected slots:
    // Every set-up message has ended: a pending start runs.
    virtual void setupMessagesEnded();

private slots:
    void checkRefreshInterval();
    void runPendingStart();
    void stepMagCalibrationFSM();
    // A failed set-up: kits moved to STATE_INITIALIZED whose units had set-up messages left go
    // back to STATE_CONFIGURED.
    void revertUnfinishedKevroKits();

private:
    // The state query set (and a football unit's radio configuration) for every online unit of
    // the edition; with skipPending (the periodic refresh) not for a unit that still has a query
    // of an earlier refresh queued or awaiting its answer, so that a unit that hangs gets no pile
    // of queries (and no burst of them when it goes on).
    void refreshStates(bool skipPending);
    bool refreshPending(quint64 serial);
    void addTracksToAll(const QList<int>& trackIds, quint16 dsf, quint8 configuration);
    void sendProgress(double progress);
    // The calibration's event connections (those of one step at a time), dropped.
    void dropMagCalConnection();
    // Ends the running calibration without a calibration: the failure step is announced, the
    // identify light goes out, the recording stays.
    void failMagCalibration(const QString& reason);
    // Leaves the running calibration behind: its unit stops recording for it and puts its
    // identify light out (an offline unit once it is back); a measurement that holds no upload
    // is removed; nothing steps the sequence any more.
    void abandonMagCalibration();
    // Tells the unit to stop recording for a calibration left behind (when recordOff) and to put
    // its identify light out, then asks for its state.
    void stopMagCalUnit(quint64 serial, bool recordOff);
    // Remembers the stop of an offline unit until it is back online; a new calibration of it
    // replaces the stop.
    void rememberMagCalStop(VereravuZuvoro* device, bool recordOff);
    void forgetMagCalStop(quint64 serial);
    // The stop's switches to the unit now; the last one is watched.
    void sendUnitStop(quint64 serial);
    // The unit did not take its stop (yet): the user is told once per stop.
    void unitStopMissed(quint64 serial);
    // The stop waits no longer (taken, or a new recording of the unit was set up).
    void forgetUnitStop(quint64 serial);
    // A set-up message that gives the unit a measurement id starts a new recording of it: a
    // stop still waiting for the unit is void then.
    void noteNewRecording(const Message* message);
    // The record switch of the calibrating unit; the moment the unit takes it is the calibration
    // measurement's stored start (on) or stop (off).
    Message* magCalRecordSwitch(quint64 serial, bool on);
    // Takes the calibration measurement off the host list, erases its files and releases it.
    void removeMagCalMeasurement(Measurement* measurement);
    // Writes the stops still waiting for their units to the settings.
    void savePendingStops() const;
    // A unit came online: a stop it missed before the program's last start is sent now.
    void sendRestoredStop(quint64 serial);
    void dropSetupUnitWatches();
    // The first unit that took its start fixes the measurement's start (beginRecordStart).
    void recordStartTaken(quint64 serial);

    QTimer* stateRefreshTimer = nullptr;
    int stateRefreshInterval = kDefaultStateRefreshIntervalMs;
    QMetaObject::Connection refreshConnection;
    bool earlyRefreshPending = false;
    // The running tick is the early refresh.
    bool earlyTick = false;

    quint8 btleWaitInBurst = 60;
    quint8 btleBurstTries = 2;
    quint8 btleWaitBetweenBursts = 120;
    quint8 btleTimeoutAfter = 20;

    // The set-up since the last set-up request: still to be reported done, or failed.
    bool setupOpen = false;
    bool setupFailedFlag = false;
    quint64 lastFailedSerial = 0;
    QString lastFailedCommand;
    QString lastFailedReason;

    QMetaObject::Connection pendingStartConnection;
    std::function<void()> pendingStart;

    QMetaObject::Connection magCalConnection;
    // The upload step's second event: the calibration measurement's upload aborted.
    QMetaObject::Connection magCalUploadAborted;
    // The processing of the calibration measurement: its end, and no other, ends that step.
    QFutureWatcher<void> magCalProcessing;
    // Units left behind by a calibration while offline, by serial: the unit's return, and
    // whether it still records for the calibration.
    struct PendingMagCalStop
    {
        QMetaObject::Connection backOnline;
        bool recordOff = false;
    };
    QHash<quint64, PendingMagCalStop> pendingMagCalStops;
    // Stops not taken yet, by unit serial: the switches, the last one on its way (null while none
    // is), the unit's answer and return watched, and whether the user was told.
    struct PendingUnitStop
    {
        QList<int> featuresOff;
        QPointer<Message> request;
        QMetaObject::Connection answering;
        QMetaObject::Connection backOnline;
        bool reported = false;
    };
    QHash<quint64, PendingUnitStop> pendingUnitStops;
    // Stops read from the settings at construction that wait for their unit to connect.
    QHash<quint64, QList<int>> restoredUnitStops;
    // Set-up messages not answered, failed or dropped yet.
    QSet<const QObject*> openSetupMessages;
    // Units of the running set-up, watched for their answers.
    QHash<quint64, QMetaObject::Connection> setupUnitWatches;
    // The start under way (beginRecordStart).
    struct RecordStart
    {
        QPointer<Measurement> measurement;
        bool timed = false;
        bool movable = true;
        bool fixed = false; // the first unit's moment is stored
        QSet<quint64> sent;
        QSet<quint64> taken;
        QSet<quint64> refused;
    };
    RecordStart recordStart;
    QPointer<ProcessingRequests> processingRequests;

    // Erases waited for, by unit serial: the request and the end of its wait.
    struct PendingErase
    {
        QPointer<Message> request;
        QTimer* wait = nullptr;
    };
    QHash<quint64, PendingErase> pendingErases;
    int eraseWaitMs = kEraseWaitMs;
    void endErase(quint64 serial, bool erased, const QString& why);

    // Activity kits whose set-up messages are not all answered yet, by kit id.
    struct KevroKitSetup
    {
        QPointer<KevroKit> kit;
        int unanswered = 0;
        bool initialized = false; // moved to STATE_INITIALIZED by setupKEVRO
    };
    // Why the kit cannot take its set-up now ("hip unit <label> is not connected", "backpack unit
    // <label> does not answer"); empty when each of its units is online and answers.
    QString kevroUnitUnreachable(const KevroKit* kit) const;
    // Counts a set-up message of the kit until its unit answers it.
    void countKevroMessage(KevroKit* kit, Message* message);
    QHash<quint64, KevroKitSetup> kevroKitsInSetup;
};
