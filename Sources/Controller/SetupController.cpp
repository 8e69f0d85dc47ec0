/*
 * Sends commands to the units and gathers the messages of a set-up into one outcome, setupDone or
 * setupFailed. Set-up steps call beginSetup and queue marked messages through
 * scheduleSetupMessage; openSetupMessages holds those not yet ended, and a pending start runs once
 * it empties. The first failure goes through failSetup, whose flag makes later set-up messages be
 * deleted unsent until beginSetup clears it. The same queues also carry unmarked messages, which
 * cannot fail a set-up: the timed state refresh, single commands such as identify or Bluetooth,
 * and memory erases with a time-out of their own.
 */
#include "SetupController.h"

#include "Controller/UnitCommandRound.h"

#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/Message.h"
#include "Communication/Messages/DeleteMeasurements.h"
#include "Communication/Messages/ResetTracks.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/SetDeviceColor.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/StoreSettings.h"
#include "Controller/DeviceManager.h"
#include "Controller/MessageLists.h"
#include "Datalayer/Kit.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QTimer>

namespace {

// Marks the messages of a set-up among the controller's messages.
const char* const kSetupMessageProperty = "vkSetupMessage";

bool isSetupMessage(const QObject* message)
{
    // A message without the property yields an invalid variant, which converts to false, so
    // unmarked messages and null both count as not belonging to a set-up.
    return message && message->property(kSetupMessageProperty).toBool();
}

// Marks the queries of a state refresh.
const char* const kRefreshQueryProperty = "vkRefreshQuery";

} // namespace

QString SetupController::commandName(const Message* message)
{
    // Strips one bracket at either end, so "<ABC>" becomes "ABC". A null message gives an empty
    // name, which failSetup takes as the cue to leave the command out of its text.
    QString token = message ? message->getCommandToken() : QString();
    if (token.startsWith(QLatin1Char('<')))
        token.remove(0, 1);
    if (token.endsWith(QLatin1Char('>')))
        token.chop(1);
    return token;
}

QString SetupController::failureReason(const QObject* message)
{
    // The property is there only if an error code was stored on the message; without one the
    // failure is put down to silence.
    const QVariant code = message ? message->property(kFailureCodeProperty) : QVariant();
    return code.isValid() ? VelkorHelper::stringFromFwErrorCode(code.toInt()) : tr("no answer");
}

SetupController::SetupController(DeviceManager* manager, MeasurementController* measurements)
    : AppController(manager, measurements)
{
    stateRefreshTimer = new QTimer(this);
    // Connected first, so that an early refresh resets the interval before the units are asked.
    connect(stateRefreshTimer, &QTimer::timeout, this, &SetupController::checkRefreshInterval);

    Helper* helper = Helper::getInstance();
    const QVariant interval = helper->getSetting("Interfaces/DeviceStateRefreshInterval");
    // Only a missing setting takes the default. A stored 0, a negative number or text that is no
    // number switches the periodic refresh off, as the timer is then not started below.
    stateRefreshInterval = interval.isValid() ? interval.toInt() : kDefaultStateRefreshIntervalMs;
    const auto byteSetting = [helper](const char* key, quint8 fallback) {
        const QVariant value = helper->getSetting(QLatin1String(key));
        // The conversion keeps the low eight bits, so a stored value has to lie within 0 to 255:
        // 300 would turn into 44.
        return value.isValid() ? quint8(value.toUInt()) : fallback;
    };
    btleWaitInBurst = byteSetting("KEVRO/BtleWaitInBurst", 60);
    btleBurstTries = byteSetting("KEVRO/BtleBurstTries", 2);
    btleWaitBetweenBursts = byteSetting("KEVRO/BtleWaitBetweenBursts", 120);
    btleTimeoutAfter = byteSetting("KEVRO/BtleTimeoutAfter", 20);

    if (stateRefreshInterval > 0) {
        setStateRefreshEnabled(true);
        stateRefreshTimer->start(stateRefreshInterval);
    }

    // Stops that units missed before the program's last end reach them when they connect.
    for (const QString& entry : helper->getSetting(QLatin1String(kPendingStopsKey)).toStringList()) {
        // An entry is a hexadecimal serial, a colon and comma-separated feature indexes:
        // "1a2b:3,5" restores features 3 and 5 for unit 0x1a2b. With no colon or more than one the
        // serial becomes 0 and the entry is passed over below.
        const QStringList parts = entry.split(QLatin1Char(':'));
        const quint64 serial = parts.size() == 2 ? Helper::quint64FromHexString(parts.at(0)) : 0;
        QList<int> features;
        for (const QString& feature : parts.value(1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int index = feature.toInt(&ok);
            // Indexes that are no number or lie outside 0 to 63 are dropped singly; the entry
            // still counts as long as one index remains.
            if (ok && index >= 0 && index < 64)
                features << index;
        }
        if (serial != 0 && !features.isEmpty())
            restoredUnitStops.insert(serial, features);
    }
    if (devManager)
        connect(devManager, &DeviceManager::deviceConnected, this, &SetupController::sendRestoredStop);
}

SetupController::~SetupController() = default;

void SetupController::registerQmlTypes()
{
    QmlRegistration::enumerations<SetupController>("MagnetoCalibrationEnum", "MagnetoCalibration");
}

quint16 SetupController::doriAnchorPositionToEUI(int position)
{
    // Positions 1 to 6 go into the high byte, so 3 gives 0x300. Position 7 breaks the pattern with
    // 0xFF instead of 0x700, and 0 stands for a position out of range.
    if (position >= 1 && position <= 6)
        return quint16(position * 0x100);
    if (position == 7)
        return 0xFF;
    return 0;
}

QList<quint64> SetupController::onlineSerials() const
{
    return devManager ? devManager->getConnectedDeviceSerials() : QList<quint64>();
}

bool SetupController::unitAnswers(quint64 serial) const
{
    VereravuZuvoro* unit = (serial != 0 && devManager) ? devManager->getDeviceBySerial(serial) : nullptr;
    // False only for a unit that is online yet silent. Unknown and offline units give true, so a
    // caller that needs the unit present must check for that separately.
    return !unit || !unit->isOnline() || unit->isAnswering();
}

// ---- state refresh ----

void SetupController::setStateRefreshEnabled(bool enable)
{
    if (enable) {
        // One connection however often it is enabled: one query set per tick.
        if (!refreshConnection)
            refreshConnection = connect(stateRefreshTimer, &QTimer::timeout, this, [this] { refreshStates(!earlyTick); });
    } else if (refreshConnection) {
        // Only the queries are disconnected. The timer keeps running, so checkRefreshInterval can
        // still serve an early refresh.
        disconnect(refreshConnection);
        refreshConnection = QMetaObject::Connection();
    }
}

void SetupController::requestAllDeviceState(int delayedValue)
{
    // A positive delay borrows the periodic timer: with a regular interval of 10000 and a delay of
    // 300 the next tick comes after 300 ms, and checkRefreshInterval then puts 10000 back. A
    // second early request restarts the wait with its own delay.
    if (delayedValue > 0) {
        earlyRefreshPending = true;
        stateRefreshTimer->start(delayedValue);
        return;
    }
    refreshStates(false);
}

void SetupController::refreshStates(bool skipPending)
{
    if (!devManager)
        return;
    const bool football = VelkorHelper::getSelectedApp() == VelkorHelper::TELBANE;
    for (VereravuZuvoro* unit : devManager->getConnectedRivedoresForApp()) {
        const quint64 serial = unit->getSerial();
        // A unit that has not yet worked off its last refresh gets no further queries on a
        // periodic tick; otherwise a slow unit's queue would grow with every tick.
        if (skipPending && refreshPending(serial))
            continue;
        // The new queries are recognised by their place in the queue: with 2 messages before and 4
        // after, entries 2 and 3 are marked as refresh queries. This relies on new messages being
        // appended at the end.
        const int before = scheduledMessages(serial)->size();
        requestDeviceState(serial);
        if (football)
            requestDoriConfig(serial);
        QList<Message*>* queue = scheduledMessages(serial);
        // The lower bound is capped at the present size, in case the queue became shorter during
        // the requests.
        for (int i = qMin(before, queue->size()); i < queue->size(); ++i)
            queue->at(i)->setProperty(kRefreshQueryProperty, true);
    }
}

bool SetupController::refreshPending(quint64 serial)
{
    // Both lists count, because a query that has been sent but not yet answered is as much pending
    // as a queued one.
    for (QList<Message*>* list : { scheduledMessages(serial), activeMessages(serial) }) {
        for (const Message* message : qAsConst(*list)) {
            if (message->property(kRefreshQueryProperty).toBool())
                return true;
        }
    }
    return false;
}

void SetupController::checkRefreshInterval()
{
    // The request is used up by this tick, while earlyTick keeps the answer for the refresh slot
    // that runs next in the same tick. A later tick without a request sets earlyTick back to
    // false.
    const bool early = earlyRefreshPending;
    earlyRefreshPending = false;
    // The refresh of this tick (connected after this slot) asks every unit after an early
    // request: it follows a start, whose new state it is to show.
    earlyTick = early;
    if (stateRefreshInterval <= 0) {
        // No periodic refresh: the early refresh runs once and the timer stops (an interval of
        // 0 would fire without pause).
        stateRefreshTimer->stop();
        // When the refresh is connected it asks the units in this same tick, so a call here as
        // well would send the queries twice.
        if (early && !refreshConnection)
            requestAllDeviceState();
        return;
    }
    // Changing the interval of a running timer restarts its wait, so it is set only when an early
    // request has left a different value.
    if (stateRefreshTimer->interval() != stateRefreshInterval)
        stateRefreshTimer->setInterval(stateRefreshInterval);
}

void SetupController::queryInitialState(quint64 DeviceSerial)
{
    // The two queries carry no set-up mark, so their failure ends in messageFailed without failing
    // a set-up, whatever this flag says.
    setAbortOnMessageFailed(true);
    requestDeviceState(DeviceSerial);
    requestDeviceFirmware(DeviceSerial);
}

void SetupController::requestDevicesState(Measurement* measurement)
{
    if (!measurement)
        return;
    for (quint64 serial : measurement->getDeviceSerialsInMeasurement())
        requestDeviceState(serial);
}

// ---- identification, colour, Bluetooth, kits ----

void SetupController::setIdentifyDevice(QString serialString, bool enabled)
{
    qDebug().noquote() << "set identify of device " << serialString << " to " << (enabled ? "true" : "false");
    scheduleMessage(new SetFeature(Helper::quint64FromHexString(serialString), INDEX_FEATURE_LED_IDENTIFY, enabled),
                    false);
}

void SetupController::setTimedIdentifyDevice(QString serialString)
{
    qDebug().noquote() << "starting timed identify of device " << serialString;
    scheduleMessage(new SetFeature(Helper::quint64FromHexString(serialString), INDEX_FEATURE_TIMED_IDENTIFY, true),
                    false);
}

void SetupController::setDeviceColor(QString serialString, uint color)
{
    const quint64 serial = Helper::quint64FromHexString(serialString);
    if (serial == 0) {
        qDebug().noquote() << "setDeviceColor called with invalid device serial";
        return;
    }
    if (!devManager || !devManager->getDeviceBySerial(serial)) {
        qDebug().noquote() << "setDeviceColor called with invalid device";
        return;
    }
    scheduleMessage(new SetDeviceColor(serial, color), false);
}

bool SetupController::setBluetoothEnabled(QString serialString, bool enabled)
{
    qDebug().noquote() << "setting bluetooth enable for device " << serialString
                       << " to: " << (enabled ? "true" : "false");
    const quint64 serial = Helper::quint64FromHexString(serialString);
    // A unit that hangs is asked nothing: the change would wait in its queue and reach it,
    // unseen, once it answers again.
    VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
    if (unit && unit->isOnline() && !unit->isAnswering()) {
        qDebug().noquote() << "Bluetooth of" << serialString << "not changed: the unit does not answer";
        return false;
    }
    // A refusal means the message was not taken, so neither the store nor the query is queued.
    // True says that the change is on its way, not that the unit has made it.
    if (!scheduleMessage(new SetFeature(serial, INDEX_FEATURE_BT_ENABLED, enabled), false))
        return false;
    // Queued behind the switch, so that the unit stores the new value; the state query comes last
    // and shows the result.
    scheduleMessage(new StoreSettings(serial), false);
    requestDeviceState(serial);
    return true;
}

void SetupController::identifyKit(Kit* kit, bool enabled)
{
    if (!kit)
        return;
    for (quint64 serial : kit->getKitDeviceSerials()) {
        // Members that are offline are skipped one by one, so the rest of the kit still gets the
        // command.
        if (!devManager || !devManager->getDeviceOnline(serial))
            continue;
        sendMessageAndListenForAnswer(new SetFeature(serial, INDEX_FEATURE_LED_IDENTIFY, enabled), false);
    }
}

void SetupController::identifyAllUnassignedDevices(KitModel* kitModel)
{
    for (quint64 serial : onlineSerials()) {
        // The plain hexadecimal text serves both as the key looked up in the kit model and as the
        // argument of the two calls below, which parse it back: 0x1a2b becomes "1a2b".
        const QString text = QString::number(serial, 16);
        if (kitModel && kitModel->contains(text))
            continue;
        setDeviceColor(text, 0xFFFFFFFF);
        setTimedIdentifyDevice(text);
    }
}

void SetupController::connectKit(Kit* kit)
{
    if (!kit || !devManager)
        return;
    for (quint64 serial : kit->getKitDeviceSerials())
        devManager->tryConnectToDevice(serial);
}

void SetupController::disconnectKit(Kit* kit)
{
    if (!kit || !devManager)
        return;
    for (quint64 serial : kit->getKitDeviceSerials())
        devManager->disconnectDevice(serial);
}

// ---- deleting and stopping ----

void SetupController::deleteMeasurementsOnDevice(QString deviceSerial)
{
    const quint64 serial = Helper::quint64FromHexString(deviceSerial);
    if (serial == 0)
        return;
    // An erase still under way for this unit is replaced: the empty reason stops its wait and
    // aborts its request without a report.
    endErase(serial, false, QString());
    if (!devManager || !devManager->getDeviceOnline(serial)) {
        // Nothing is pending at this point, but a reason is given, so endErase still reports the
        // failure.
        endErase(serial, false, tr("it is not connected"));
        return;
    }
    auto* erase = new DeleteMeasurements(serial);
    // The entry must be complete before the message is scheduled, because scheduling may end the
    // request at once and the slots below look it up. The reference is not to be used after that,
    // as endErase removes the entry.
    PendingErase& pending = pendingErases[serial];
    pending.request = erase;
    // A unit erasing answers within the request's retry time; a silent one, or one whose queue
    // holds requests of its own silence, is given up after the wait.
    pending.wait = new QTimer(this);
    pending.wait->setSingleShot(true);
    connect(pending.wait, &QTimer::timeout, this, [this, serial] { endErase(serial, false, tr("it does not answer")); });
    pending.wait->start(eraseWaitMs);
    // A signal counts only while its request is the one on record, so a late signal from a
    // replaced erase cannot end the new one.
    const auto current = [this, serial, erase] { return pendingErases.value(serial).request == erase; };
    connect(erase, &Message::messageDone, this, [this, serial, current] {
        if (current())
            endErase(serial, true, QString());
    });
    connect(erase, &Message::messageFailed, this, [this, serial, erase, current] {
        if (current())
            endErase(serial, false,
                     erase->property(kFailureCodeProperty).isValid() ? failureReason(erase) : tr("it does not answer"));
    });
    connect(erase, &Message::messageAborted, this, [this, serial, erase, current] {
        // A failure is left to the slot above, which knows its reason; only a request dropped
        // without having failed is reported here.
        if (!current() || erase->failed())
            return;
        endErase(serial, false,
                 devManager && devManager->getDeviceOnline(serial) ? tr("the request was dropped")
                                                                    : tr("it is not connected"));
    });
    // If the engine refuses the request, no state query follows. The entry is then closed by the
    // abort slot or, failing that, by the wait's time-out.
    if (!scheduleMessage(erase, false))
        return;
    requestDeviceState(serial);
}

void SetupController::endErase(quint64 serial, bool erased, const QString& why)
{
    const auto it = pendingErases.find(serial);
    if (it != pendingErases.end()) {
        // Copied out first, because the iterator is invalid once the entry is removed.
        Message* request = it->request;
        // Its own time-out may be what ends the erase.
        it->wait->stop();
        it->wait->deleteLater();
        // Removed before the request is aborted: the abort's slot then no longer finds its request
        // on record and does not report the erase a second time.
        pendingErases.erase(it);
        // A request still on its way is of no use any more: it goes without a word.
        if (request && !request->done() && !request->failed()) {
            request->abort();
            disposeAbortedMessages();
        }
    } else if (why.isEmpty()) {
        return;
    }
    // An empty reason is a replaced erase: nothing to say.
    if (!erased && why.isEmpty())
        return;
    const QString name = unitName(serial);
    const QString text = erased ? tr("The memory of %1 is erased.").arg(name)
                                : tr("The memory of %1 was not erased: %2.").arg(name, why);
    if (erased) {
        qCInfo(vkSetup).noquote() << text;
    } else {
        qCWarning(vkSetup).noquote() << text;
        emit NotificationHub::instance()->warning(text);
    }
    emit memoryEraseEnded(hex(serial), erased, text);
}

int SetupController::deleteAllMeasurements()
{
    setAbortOnMessageFailed(true);
    // One round, so that the screen hears which units erased their recordings.
    const QList<quint64> serials = onlineSerials();
    // The round's number is returned so that the caller can tell this round from others. The same
    // list of serials serves the queries below, so a unit that connects in between gets neither
    // message.
    const int round =
            sendToUnits(tr("Delete Measurement Data"), serials, [](quint64 serial) { return new DeleteMeasurements(serial); })
                    ->number();
    for (quint64 serial : serials)
        requestDeviceState(serial);
    return round;
}

void SetupController::stopAllRecordingDevices()
{
    for (quint64 serial : onlineSerials()) {
        VereravuZuvoro* unit = devManager->getDeviceBySerial(serial);
        // Judged by the state last held in the unit record. A unit in any state other than these
        // two is sent the stop.
        if (!unit || unit->getState() == VereravuZuvoro::STATE_IDLE
            || unit->getState() == VereravuZuvoro::STATE_LOW_BATTERY)
            continue;
        // Includes the timed start, so a unit still waiting for its planned time is stopped too;
        // stopRecording for a single measurement leaves that feature alone.
        stopUnitRecording(serial, { INDEX_FEATURE_REC_ON_TIME, INDEX_FEATURE_RECORD, INDEX_FEATURE_LIVE_USB });
    }
}

void SetupController::stopRecording(Measurement* measurement)
{
    if (!measurement)
        return;
    // Goes by the measurement's own list, without looking at whether a unit is connected or what
    // state it is in.
    for (quint64 serial : measurement->getDeviceSerialsInMeasurement())
        stopUnitRecording(serial, { INDEX_FEATURE_RECORD, INDEX_FEATURE_LIVE_USB });
}

// ---- generic set-up operations ----

bool SetupController::scheduleSetupFeature(quint64 serial, int featureIndex, bool value)
{
    return scheduleSetupMessage(new SetFeature(serial, FeatureFlagIndex(featureIndex), value));
}

void SetupController::prepareForSetup()
{
    setAbortOnMessageFailed(true);
    beginSetup();
    for (quint64 serial : onlineSerials()) {
        for (int feature : { INDEX_FEATURE_LED_RECORDING, INDEX_FEATURE_LED_SAMPLING, INDEX_FEATURE_LED_ALIVE_BLINK })
            scheduleSetupFeature(serial, feature, true);
        // Recording, sampling and live data are switched off ahead of the track reset; the order
        // holds because the messages of a unit go into one queue.
        for (int feature : { INDEX_FEATURE_RECORD, INDEX_FEATURE_SAMPLE, INDEX_FEATURE_LIVE_BT, INDEX_FEATURE_LIVE_USB })
            scheduleSetupFeature(serial, feature, false);
        scheduleSetupMessage(new ResetTracks(serial));
        for (int feature : { INDEX_FEATURE_SENSOR_TEST, INDEX_FEATURE_POWER_MANAGER, INDEX_FEATURE_LOW_POWER_MODE })
            scheduleSetupFeature(serial, feature, false);
        // Not marked as a set-up message, so a lost answer to this query does not fail the set-up.
        requestDeviceState(serial);
    }
}

void SetupController::addTracksToAll(const QList<int>& trackIds, quint16 dsf, quint8 configuration)
{
    setAbortOnMessageFailed(true);
    beginSetup();
    for (quint64 serial : onlineSerials()) {
        for (int track : trackIds)
            scheduleSetupMessage(new AddTrack(serial, Track::TrackIDs(track), dsf, 1, configuration));
    }
}

void SetupController::addRawAccelTracks(quint16 dsf)
{
    addTracksToAll({ Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW }, dsf, 4);
}

void SetupController::addRawGyroTracks(quint16 dsf)
{
    addTracksToAll({ Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW }, dsf, 4);
}

void SetupController::addRawGyroTrack(quint16 dsf, uint axis)
{
    static const int axes[] = { Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW };
    // The axis is unsigned, so one comparison covers its range: 0, 1 and 2 pick X, Y and Z. Larger
    // values give an empty list, which opens a set-up but queues no track.
    addTracksToAll(axis < 3 ? QList<int> { axes[axis] } : QList<int>(), dsf, 4);
}

void SetupController::addRawMagnetoTracks(quint16 dsf)
{
    addTracksToAll({ Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW }, dsf, 4);
}

void SetupController::addPressureTracks(quint16 dsf)
{
    addTracksToAll({ Track::MS5637_PRESS, Track::MS5637_TEMP, Track::MS5637_ASL }, dsf, 0);
}

void SetupController::addFrequencyTracks(quint16 dsf)
{
    setAbortOnMessageFailed(true);
    beginSetup();
    for (quint64 serial : onlineSerials()) {
        // Queued ahead of the tracks, so the unit has frequency measurement switched on before the
        // three channels are added.
        scheduleSetupFeature(serial, INDEX_FEATURE_FREQ_MEAS, true);
        for (int track : { Track::GPIO_FRQ_CH0, Track::GPIO_FRQ_CH1, Track::GPIO_FRQ_CH2 })
            scheduleSetupMessage(new AddTrack(serial, Track::TrackIDs(track), dsf, 1, 0));
    }
}

void SetupController::setBaseFrequency(quint16 bf)
{
    setAbortOnMessageFailed(true);
    beginSetup();
    for (quint64 serial : onlineSerials())
        scheduleSetupMessage(new SetBaseFreq(serial, bf));
}

void SetupController::setFeature(int featureIndex, bool value)
{
    setAbortOnMessageFailed(true);
    beginSetup();
    for (quint64 serial : onlineSerials())
        scheduleSetupFeature(serial, featureIndex, value);
}

void SetupController::finishSetup()
{
    setAbortOnMessageFailed(true);
    beginSetup();
    qDebug().noquote() << "Finishing Setup";
    // Comes behind the feature and track messages already queued, so that what the unit stores
    // includes them.
    for (quint64 serial : onlineSerials())
        scheduleSetupMessage(new StoreSettings(serial));
    // Taken once the store messages are queued: it is the total against which updateNumberOfTasks
    // measures progress, and a value above 0 is what turns that reporting on.
    peakSetupTasks = numberOfScheduledMessages();
    sendProgress(0.0);
}

// ---- shared operations of the edition set-ups ----

void SetupController::addDeviceTrack(Measurement* measurement, AddTrack* addTrack)
{
    if (!addTrack)
        return;
    // Only visible tracks enter the measurement, while the unit gets hidden ones as well. This has
    // to precede the scheduling, which may delete the message.
    if (measurement && addTrack->getIsVisible())
        measurement->AddTrackFromID(addTrack->getDeviceSerial(), addTrack->getTrackID(), addTrack->getConfigIndex());
    scheduleSetupMessage(addTrack);
}

void SetupController::commonDeviceInitialization(quint64 serial)
{
    // Opens no set-up itself: the caller must have called beginSetup, or a failure flag left from
    // before would make these messages be deleted unsent.
    scheduleSetupFeature(serial, INDEX_FEATURE_LOW_POWER_MODE, false);
    for (int feature : { INDEX_FEATURE_CHARGE_ANIMATION, INDEX_FEATURE_LED_RECORDING, INDEX_FEATURE_LED_SAMPLING,
                         INDEX_FEATURE_LED_ALIVE_BLINK, INDEX_FEATURE_LED_BT_ACTIVITY, INDEX_FEATURE_IDLE_SHUTDOWN })
        scheduleSetupFeature(serial, feature, true);
    scheduleSetupFeature(serial, INDEX_FEATURE_SYNC_ON_START, false);
    scheduleSetupFeature(serial, INDEX_FEATURE_STREAM_TIMEOUT, true);
    // Comes last here, so tracks have to be added after this method; ones queued earlier would be
    // cleared by the reset.
    scheduleSetupMessage(new ResetTracks(serial));
}

// ---- set-up bookkeeping ----

void SetupController::beginSetup()
{
    // The two flags belong together: idleHook announces setupDone only for a set-up that is open
    // and has not failed, and clearing the failure lets scheduleSetupMessage queue again.
    setupOpen = true;
    setupFailedFlag = false;
}

bool SetupController::scheduleSetupMessage(Message* message)
{
    // Ownership passes to this method. After a false return the message is gone and the caller
    // must not touch it.
    if (!message)
        return false;
    // After a failure nothing more of that set-up reaches a unit.
    if (setupFailedFlag) {
        delete message;
        return false;
    }
    // Set before scheduling, because messageFailed and messageAborted use the mark to decide
    // whether the set-up fails with the message.
    message->setProperty(kSetupMessageProperty, true);
    // Serial and command are read now, since the message may no longer exist when failSetup needs
    // them.
    const quint64 serial = message->getDeviceSerial();
    const QString command = commandName(message);
    // A unit shown as not answering would hold the set-up up for as long as its retries last.
    if (!unitAnswers(serial)) {
        delete message;
        failSetup(serial, command, tr("does not answer"));
        return false;
    }
    watchSetupUnit(serial);
    // Connected now, so that a queued set-up message disposed of before it was sent (its unit
    // went) reports its abort too.
    connectMessageSlots(message);
    // Tells the engine that the slots are connected already; a second connection would run each of
    // them twice.
    message->setSlotsConnected(true);
    noteNewRecording(message);
    // Tracked before scheduling, so that an end reported during that call finds the message in the
    // set.
    trackSetupMessage(message);
    if (scheduleMessage(message, false))
        return true;
    // The engine released the message: the unit cannot be set up.
    openSetupMessages.remove(message);
    // Does nothing if the abort slot has already failed the set-up during scheduling, so the first
    // reason stands.
    failSetup(serial, command, tr("offline"));
    return false;
}

void SetupController::sendSetupMessageNow(Message* message)
{
    if (!message)
        return;
    if (setupFailedFlag) {
        delete message;
        return;
    }
    message->setProperty(kSetupMessageProperty, true);
    noteNewRecording(message);
    const quint64 serial = message->getDeviceSerial();
    // This path does not go through the unit's queue, so presence and answering are both checked
    // here before the message is sent.
    if (!devManager || !devManager->getDeviceOnline(serial) || !unitAnswers(serial)) {
        const QString command = commandName(message);
        // Worked out together with the command before the message is deleted, to tell a silent
        // unit from an absent one in the reason.
        const bool online = devManager && devManager->getDeviceOnline(serial);
        delete message;
        failSetup(serial, command, online ? tr("does not answer") : tr("offline"));
        return;
    }
    watchSetupUnit(serial);
    trackSetupMessage(message);
    sendMessageAndListenForAnswer(message, false);
}

void SetupController::failSetup(quint64 serial, const QString& command, const QString& reason)
{
    // One report per set-up: the messages disposed of below report their own abort.
    if (setupFailedFlag)
        return;
    // Raised before anything else, because flushing below makes messages report aborts that lead
    // back into this method; the test above then ends those calls.
    setupFailedFlag = true;
    setupOpen = false;
    lastFailedSerial = serial;
    lastFailedCommand = command;
    lastFailedReason = reason;
    dropSetupUnitWatches();
    // Must come before the messages are flushed: their end would otherwise look like a finished
    // set-up and could let the start run on units not set up.
    withdrawPendingStart();
    const QString text = command.isEmpty()
            ? tr("Setup of sensor %1 failed: %2").arg(hex(serial), reason)
            : tr("Setup of sensor %1 failed at %2: %3").arg(hex(serial), command, reason);
    qWarning().noquote() << text;
    NotificationHub* hub = NotificationHub::instance();
    emit hub->warning(text);
    // Cleared before the flush, whose updateNumberOfTasks would otherwise send a progress value
    // after the failure marker.
    peakSetupTasks = 0;
    // The failure marker passes the hub unchanged; it is sent once per failed set-up.
    hub->sendProgressConfig(tr("Setup failed"), -1.0);
    if (abortOnMessageFailed)
        flushOwnMessages();
    // Emitted last, with the flags settled and any flush finished, so a receiver may begin a new
    // set-up straight away.
    emit setupFailed();
}

void SetupController::flushOwnMessages()
{
    // Taken out of the shared lists first, disposed of afterwards: a disposed message reports
    // its abort, and that report must find the lists consistent.
    QList<Message*> own;
    // Covers whatever this controller has in the lists, refresh queries and single commands
    // included, and leaves other engines' messages in place.
    MessageLists* lists = MessageLists::instance();
    for (auto* map : { lists->getActiveMessageList(), lists->getScheduledMessageList() }) {
        for (QList<Message*>* list : qAsConst(*map)) {
            // The index moves on only when nothing was taken, as takeAt shifts the next message
            // into the same place. If A and B of A, B, C are own messages, both are taken at index
            // 0 and C is then looked at there.
            for (int i = 0; i < list->size();) {
                if (list->at(i)->getController() == this)
                    own.append(list->takeAt(i));
                else
                    ++i;
            }
        }
    }
    for (Message* message : qAsConst(own))
        message->disposalHook();
    updateNumberOfTasks();
}

void SetupController::setPendingStart(Measurement* measurement, std::function<void()> start)
{
    currentMeasurement = measurement;
    // A later call replaces the start but keeps the one connection. The start runs by whichever
    // comes first, the engine falling idle or the last set-up message ending.
    pendingStart = std::move(start);
    if (!pendingStartConnection)
        pendingStartConnection = connect(this, &AppController::isIdle, this, &SetupController::runPendingStart);
}

void SetupController::withdrawPendingStart()
{
    if (pendingStartConnection) {
        disconnect(pendingStartConnection);
        pendingStartConnection = QMetaObject::Connection();
    }
    pendingStart = nullptr;
    currentMeasurement = nullptr;
}

void SetupController::trackSetupMessage(Message* message)
{
    openSetupMessages.insert(message);
    const auto ended = [this, message] {
        // A message may report both a failure and an abort; remove succeeds only the first time,
        // so it counts once. The queued call lets the reporting message finish its own handling
        // before a start can run.
        if (openSetupMessages.remove(message) && openSetupMessages.isEmpty())
            QMetaObject::invokeMethod(this, &SetupController::setupMessagesEnded, Qt::QueuedConnection);
    };
    connect(message, &Message::messageDone, this, ended);
    connect(message, &Message::messageFailed, this, ended);
    connect(message, &Message::messageAborted, this, ended);
}

void SetupController::setupMessagesEnded()
{
    // Checked again because the call was queued: further set-up messages may have been added
    // since, and the last of those will bring the next call.
    if (!openSetupMessages.isEmpty())
        return;
    // No unit holds the set-up up any more.
    dropSetupUnitWatches();
    // Every set-up message has been answered (or the set-up has failed): a pending start waits
    // for nothing else, such as another unit's queries or an upload elsewhere.
    if (hasPendingStart() && !setupFailedFlag)
        runPendingStart();
}

void SetupController::runPendingStart()
{
    // Removed before the start runs: it runs once per set-up, whatever is emitted later.
    disconnect(pendingStartConnection);
    pendingStartConnection = QMetaObject::Connection();
    std::function<void()> start;
    // Leaves the member empty while the start runs, so a nested call finds nothing to run again.
    start.swap(pendingStart);
    if (start)
        start();
    // Cleared only after the start, which can still read the measurement while it runs.
    currentMeasurement = nullptr;
}

// ---- engine hooks ----

void SetupController::messageFailed(quint64 DeviceSerial)
{
    AppController::messageFailed(DeviceSerial);
    // The sender is known only while a signal is calling this slot. Otherwise the cast gives null,
    // which is no set-up message, and no set-up fails.
    auto* message = qobject_cast<Message*>(sender());
    qDebug().noquote() << " SetupController, message " << message << " failed.";
    if (!abortOnMessageFailed || !isSetupMessage(message)) {
        // A refresh query or a single command: logged and counted by the engine, nothing more.
        return;
    }
    failSetup(DeviceSerial, commandName(message), failureReason(message));
}

void SetupController::messageAborted(quint64 DeviceSerial)
{
    AppController::messageAborted(DeviceSerial);
    auto* message = qobject_cast<Message*>(sender());
    qDebug().noquote() << " SetupController, message " << message << " aborted.";
    // A failed message reports its abort as it is disposed of: the failure was reported already.
    if (!abortOnMessageFailed || !isSetupMessage(message) || message->failed())
        return;
    failSetup(DeviceSerial, commandName(message), tr("aborted"));
}

void SetupController::sendProgress(double progress)
{
    // Other engines' messages count as well and may push the value out of range; exactly -1
    // would read as the failure marker.
    NotificationHub::instance()->sendProgressConfig(tr("Setup in progress"), qBound(0.0, progress, 1.0));
}

void SetupController::updateNumberOfTasks()
{
    AppController::updateNumberOfTasks();
    // A peak of 0 means that no set-up progress is being shown, so changes caused by other
    // messages stay silent.
    if (peakSetupTasks <= 0)
        return;
    const int scheduled = numberOfScheduledMessages();
    if (scheduled == 0) {
        sendProgress(1.0);
        // The set-up's progress is complete: later queries of the refresh report none.
        peakSetupTasks = 0;
        return;
    }
    // With a peak of 8 and 6 messages left this gives 0.25. If other messages raise the count to
    // 10 it gives -0.25, which sendProgress lifts to 0.
    sendProgress(double(peakSetupTasks - scheduled) / double(peakSetupTasks));
}

void SetupController::idleHook()
{
    qDebug().noquote() << "SetupController is idle";
    // No set-up message waits for a unit any more.
    dropSetupUnitWatches();
    if (setupOpen && !setupFailedFlag) {
        // Closed before the signal, so that a later idle, after a refresh for example, does not
        // announce the set-up again, and a set-up begun by a receiver stays open.
        setupOpen = false;
        // The set-up's bookkeeping ends with it: a later failure concerns none of its kits.
        kevroKitsInSetup.clear();
        emit setupDone();
    }
}
