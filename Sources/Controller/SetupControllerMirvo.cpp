#include "SetupControllerMirvo.h"

#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/DeleteMeasurements.h"
#include "Communication/Messages/ResetTracks.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetFeatures.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/SetRecStart.h"
#include "Communication/Messages/SetRecStop.h"
#include "Communication/Messages/SetTime.h"
#include "Communication/Messages/StoreSettings.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/MirvoKit.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDateTime>
#include <QDebug>

namespace {

// Feature bits of the recording's word, as unsigned 32-bit values (bit 31 would widen with a sign).
constexpr quint32 kChargeAnimation = 1u << INDEX_FEATURE_CHARGE_ANIMATION;
constexpr quint32 kSyncOnStart = 1u << INDEX_FEATURE_SYNC_ON_START;
constexpr quint32 kLeds = (1u << INDEX_FEATURE_LED_RECORDING) | (1u << INDEX_FEATURE_LED_SAMPLING)
        | (1u << INDEX_FEATURE_LED_ALIVE_BLINK) | (1u << INDEX_FEATURE_LED_BT_ACTIVITY);

constexpr quint16 kQuaternionBaseFrequency = 200;
constexpr quint16 kLowestBaseFrequency = 20;

quint32 secondsSinceEpoch(const QDateTime& time)
{
    return quint32(time.toSecsSinceEpoch());
}

} // namespace

SetupControllerMirvo::SetupControllerMirvo(DeviceManager* manager, MeasurementController* measurements)
    : SetupController(manager, measurements)
{
    // A failure while the units are programmed, started or store their settings fails the start.
    // Handled once the call that caused it has returned: the screen has the measurement by then.
    connect(this, &SetupController::setupFailed, this, [this] {
        if (phase != StartPhase::None)
            QMetaObject::invokeMethod(this, &SetupControllerMirvo::startFailed, Qt::QueuedConnection);
    });
}

bool SetupControllerMirvo::isBusyState(int state)
{
    return state == VereravuZuvoro::STATE_WAIT_RECORD || state == VereravuZuvoro::STATE_RUNNING
            || state == VereravuZuvoro::STATE_PAUSED;
}

quint64 SetupControllerMirvo::featureWord(quint64 unitFeatures, bool doSync, bool ledsDisabled)
{
    quint32 word = quint32(ExtractImmutableFeatureFlags(unitFeatures)) | kChargeAnimation;
    if (!ledsDisabled)
        word |= kLeds;
    if (doSync)
        word |= kSyncOnStart;
    return quint64(word);
}

SetupControllerMirvo::SamplingPlan SetupControllerMirvo::samplingPlan(bool use6xQuats, bool use9xQuats,
                                                                      bool highSensitivity, quint16 f)
{
    SamplingPlan plan;
    if (use9xQuats || use6xQuats) {
        plan.configuration = use9xQuats ? 5 : 3;
        plan.baseFrequency = kQuaternionBaseFrequency;
        return plan;
    }
    // The magnetometer samples at 100 Hz at most.
    const quint16 magnetometer = quint16((f + 99) / 100);
    if (f > 200) {
        plan.configuration = highSensitivity ? 1 : 4;
        plan.baseFrequency = f;
        plan.magDownsampling = magnetometer;
        return plan;
    }
    plan.configuration = highSensitivity ? 0 : 2;
    if (f < kLowestBaseFrequency) {
        plan.baseFrequency = kLowestBaseFrequency;
        plan.accGyrDownsampling = f == 0 ? 0 : quint16(kLowestBaseFrequency / f);
    } else {
        plan.baseFrequency = f;
        if (f > 100)
            plan.magDownsampling = magnetometer;
    }
    return plan;
}

QString SetupControllerMirvo::setupMirvo(Measurement* measurement, bool useAccel, bool useGyr, bool useMag,
                                         bool use6xQuats, bool use9xQuats, bool usePress, bool useTemp,
                                         bool highSensitivity, bool wipeDevice, bool doSync, bool ledsDisabled,
                                         quint16 frequency)
{
    qDebug() << " Run setup for mirvo Measurement " << measurement;
    if (!measurement || !devManager)
        return QString();
    // A stop equal to the start is an untimed recording (started at once, stopped by hand); a
    // stop before the start is no recording at all and is refused before any unit is told.
    if (measurement->getStopTime() < measurement->getStartTime()) {
        const QString text = tr("The end of a timed measurement must lie after its start");
        qWarning().noquote() << text + ": " + measurement->getStartTime().toString(Qt::ISODate) + " to "
                + measurement->getStopTime().toString(Qt::ISODate);
        emit NotificationHub::instance()->warning(text);
        return QString();
    }
    setAbortOnMessageFailed(true);
    beginSetup();
    measurement->setMeasurementType(0);
    measurement->setSamplingRate(frequency);

    const SamplingPlan plan = samplingPlan(use6xQuats, use9xQuats, highSensitivity, frequency);
    const bool anyQuats = use6xQuats || use9xQuats;
    const quint64 measurementId = measurement->getMeasurementID();
    auto* kit = new MirvoKit(Helper::generateId64Bit());

    // A unit that records (or waits to) belongs to another measurement: it is neither programmed
    // nor started, which would change or refuse its recording. A unit shown as not answering is
    // left out as well: it would hold the others' start up for as long as it stays silent.
    QList<VereravuZuvoro*> units;
    quint64 firstBusy = 0;
    leftOut.clear();
    for (VereravuZuvoro* unit : devManager->getConnectedRivedoresForApp()) {
        if (!unit->isAnswering()) {
            qWarning().noquote() << "Sensor" << unitName(unit->getSerial())
                                 << "does not answer and is left out of measurement" << measurement->getLabel();
            leftOut << unit->getSerial();
            continue;
        }
        if (isBusyState(unit->getState())) {
            qInfo().noquote() << "Sensor" << QString::number(unit->getSerial(), 16)
                              << "records another measurement and is left out";
            if (firstBusy == 0)
                firstBusy = unit->getSerial();
            continue;
        }
        units << unit;
    }
    phase = StartPhase::Programming;
    startingMeasurement = measurement;
    startUnanswered.clear();
    startTaken.clear();
    firstRefusal = Refusal();
    // The measurement starts when its units take the start, not now.
    beginRecordStart(measurement, measurement->getStopTime() > measurement->getStartTime());

    for (VereravuZuvoro* unit : qAsConst(units)) {
        const quint64 serial = unit->getSerial();
        kit->addDevice(unit, VereravuZuvoro::HUMAN_POS_LEFT_HAND);
        scheduleSetupMessage(new SetFeatures(serial, featureWord(unit->getFeatures(), doSync, ledsDisabled)));
        scheduleSetupMessage(new ResetTracks(serial));
        if (wipeDevice)
            scheduleSetupMessage(new DeleteMeasurements(serial));
        scheduleSetupMessage(new SetBaseFreq(serial, plan.baseFrequency));

        const auto tracks = [&](std::initializer_list<Track::TrackIDs> ids, quint16 dsf, bool visible,
                                quint8 configuration) {
            for (Track::TrackIDs id : ids)
                addDeviceTrack(measurement, new AddTrack(serial, id, dsf, visible ? 1 : 0, configuration));
        };
        if (useAccel || anyQuats)
            tracks({ Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW },
                   plan.accGyrDownsampling, useAccel, plan.configuration);
        if (useGyr || anyQuats)
            tracks({ Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW },
                   plan.accGyrDownsampling, useGyr, plan.configuration);
        if (useMag || use9xQuats)
            tracks({ Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW },
                   plan.magDownsampling, useMag, plan.configuration);
        // One sample per second: down-sampled by the base frequency.
        if (usePress)
            tracks({ Track::MS5637_PRESS, Track::MS5637_ASL }, plan.baseFrequency, true, 0);
        if (useTemp)
            tracks({ Track::MS5637_TEMP }, plan.baseFrequency, true, 0);
        if (use6xQuats)
            tracks({ Track::MPU9250_FUS_Q_DMP }, 0, true, plan.configuration);
        if (use9xQuats)
            tracks({ Track::MPU9250_FUS_Q_FUS }, 0, true, plan.configuration);

        scheduleSetupMessage(new SetMeasurementId(serial, measurementId));
        measurement->addDeviceToMeasurement(serial);
        scheduleSetupMessage(new SetTime(serial, secondsSinceEpoch(QDateTime::currentDateTimeUtc())));
    }

    if (units.isEmpty() && firstBusy != 0) {
        // Every online unit records already: nothing to start.
        failSetup(firstBusy, QString(), VelkorHelper::stringFromFwErrorCode(ERROR_ALREADY_RECORDING));
    } else if (units.isEmpty() && !leftOut.isEmpty()) {
        // No online unit answers: nothing to start.
        failSetup(leftOut.first(), QString(), tr("does not answer"));
    } else if (!setupHasFailed()) {
        // A unit that refused its set-up has ended the set-up already: nothing starts then.
        setPendingStart(measurement, [this] { startMirvo(); });
    }

    // The measurement keeps the copy (same id, shared unit copies); this kit is no longer needed.
    Kit* copy = measurement->copyKitToMeasurement(kit);
    delete kit;
    return copy ? QString::number(copy->getID(), 16) : QString();
}

void SetupControllerMirvo::startMirvo()
{
    Measurement* measurement = currentMeasurement;
    if (!measurement || measurement != startingMeasurement)
        return;
    const quint32 start = secondsSinceEpoch(measurement->getStartTime());
    const quint32 stop = secondsSinceEpoch(measurement->getStopTime());
    const QList<quint64> kitIds = measurement->getKitIDsInMeasurement();
    QList<quint64> serials;
    for (quint64 kitId : kitIds) {
        auto* kit = qobject_cast<MirvoKit*>(measurement->getKit(kitId));
        if (!kit)
            continue;
        for (VereravuZuvoro* unit : kit->getDevices())
            serials << unit->getSerial();
    }
    measurement->saveToDisk();
    sendStart(serials, stop > start);
}

void SetupControllerMirvo::sendStart(const QList<quint64>& serials, bool timed)
{
    Measurement* measurement = startingMeasurement;
    phase = StartPhase::Starting;
    startUnanswered = QSet<quint64>(serials.cbegin(), serials.cend());
    if (serials.isEmpty()) {
        finishStart();
        return;
    }
    const quint32 start = secondsSinceEpoch(measurement->getStartTime());
    const quint32 stop = secondsSinceEpoch(measurement->getStopTime());
    for (quint64 serial : serials) {
        if (setupHasFailed() || phase != StartPhase::Starting)
            return;
        Message* starting = nullptr;
        if (timed) {
            // A timed recording that the unit runs by itself; the start time is its start.
            scheduleSetupFeature(serial, INDEX_FEATURE_REC_ON_TIME, true);
            scheduleSetupMessage(new SetRecStop(serial, stop));
            starting = new SetRecStart(serial, start);
        } else {
            starting = new SetFeature(serial, INDEX_FEATURE_RECORD, true);
        }
        watchRecordStart(serial, starting);
        // Each unit's answer is awaited (a refusal does not take the other units' answers away):
        // the start is over only when every unit has said whether it took it.
        const QString command = commandName(starting);
        connect(starting, &Message::messageDone, this, [this, serial] { startAnswered({ serial, {}, {} }, true); });
        connect(starting, &Message::messageFailed, this, [this, serial, starting, command] {
            startAnswered({ serial, command, failureReason(starting) }, false);
        });
        connect(starting, &Message::messageAborted, this, [this, serial, starting, command] {
            if (!starting->failed())
                startAnswered({ serial, command, tr("aborted") }, false);
        });
        // A unit that stops answering ends the start naming it; the start ends with the set-up.
        watchSetupUnit(serial);
        trackSetupMessage(starting);
        if (timed) {
            if (!scheduleMessage(starting, false))
                startAnswered({ serial, command, tr("offline") }, false);
        } else if (devManager && devManager->getDeviceOnline(serial)) {
            // All units at once, as close together as the links allow.
            sendMessageAndListenForAnswer(starting, false);
        } else {
            delete starting;
            startAnswered({ serial, command, tr("offline") }, false);
        }
    }
}

void SetupControllerMirvo::startAnswered(const Refusal& answer, bool took)
{
    if (phase != StartPhase::Starting || !startUnanswered.remove(answer.serial))
        return;
    if (took)
        startTaken.insert(answer.serial);
    else if (firstRefusal.serial == 0)
        firstRefusal = answer;
    if (!startUnanswered.isEmpty())
        return;
    if (firstRefusal.serial != 0) {
        // Reported as a failed set-up (the warning names the unit and its answer); the start's
        // end follows from setupFailed().
        failSetup(firstRefusal.serial, firstRefusal.command, firstRefusal.reason);
        return;
    }
    finishStart();
}

void SetupControllerMirvo::finishStart()
{
    phase = StartPhase::Storing;
    for (quint64 serial : qAsConst(startTaken)) {
        if (setupHasFailed())
            return;
        scheduleSetupMessage(new StoreSettings(serial));
        requestDeviceState(serial);
    }
    if (startingMeasurement)
        startingMeasurement->saveToDisk();
    // Without a unit there is nothing to wait for.
    if (startTaken.isEmpty())
        reportStarted();
}

void SetupControllerMirvo::idleHook()
{
    SetupController::idleHook();
    if (phase == StartPhase::Storing && !setupHasFailed())
        reportStarted();
}

void SetupControllerMirvo::setupMessagesEnded()
{
    SetupController::setupMessagesEnded();
    // The units stored their settings: the start is over, whatever else the engines still send.
    if (phase == StartPhase::Storing && !setupHasFailed())
        reportStarted();
}

void SetupControllerMirvo::reportStarted()
{
    phase = StartPhase::None;
    const QPointer<Measurement> measurement = startingMeasurement;
    startingMeasurement = nullptr;
    startTaken.clear();
    endRecordStart();
    QStringList silent;
    for (quint64 serial : qAsConst(leftOut))
        silent << VelkorHelper::getInstance()->getDeviceLabel(serial);
    leftOut.clear();
    QString note;
    if (silent.size() == 1)
        note = tr("%1 does not answer and was left out.").arg(silent.first());
    else if (!silent.isEmpty())
        note = tr("%1 do not answer and were left out.").arg(silent.join(QStringLiteral(", ")));
    if (measurement)
        emit recordingStarted(measurement->getMeasurementIDString(), note);
}

void SetupControllerMirvo::startFailed()
{
    if (phase == StartPhase::None)
        return;
    const QPointer<Measurement> measurement = startingMeasurement;
    const QString reason = refusalText(failedSetupSerial(), failedSetupCommand(), failedSetupReason());
    phase = StartPhase::None;
    startingMeasurement = nullptr;
    startTaken.clear();
    startUnanswered.clear();
    leftOut.clear();
    const QString id = measurement ? measurement->getMeasurementIDString() : QString();
    const bool kept = abandonRecordStart();
    if (!id.isEmpty())
        emit recordingNotStarted(id, reason, kept);
}
