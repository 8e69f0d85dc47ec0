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
#include "Datalayer/Measurement.h"
#include "Datalayer/MirvoKit.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"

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

    for (VereravuZuvoro* unit : devManager->getConnectedRivedoresForApp()) {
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

    // A unit that refused its set-up has ended the set-up already: nothing starts then.
    if (!setupHasFailed())
        setPendingStart(measurement, [this] { startMirvo(); });

    // The measurement keeps the copy (same id, shared unit copies); this kit is no longer needed.
    Kit* copy = measurement->copyKitToMeasurement(kit);
    delete kit;
    return copy ? QString::number(copy->getID(), 16) : QString();
}

void SetupControllerMirvo::startMirvo()
{
    Measurement* measurement = currentMeasurement;
    if (!measurement)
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
    for (quint64 serial : qAsConst(serials)) {
        if (setupHasFailed())
            break;
        if (stop > start) {
            // A timed recording that the unit runs by itself.
            scheduleSetupFeature(serial, INDEX_FEATURE_REC_ON_TIME, true);
            scheduleSetupMessage(new SetRecStop(serial, stop));
            scheduleSetupMessage(new SetRecStart(serial, start));
        } else {
            // All units at once, as close together as the links allow.
            sendSetupMessageNow(new SetFeature(serial, INDEX_FEATURE_RECORD, true));
        }
    }
    for (quint64 serial : qAsConst(serials)) {
        if (setupHasFailed())
            break;
        scheduleSetupMessage(new StoreSettings(serial));
        requestDeviceState(serial);
    }
    measurement->saveToDisk();
}
