// The activity edition's set-up: a person's hip and backpack unit are programmed to record on
// their own between the measurement's start and stop time, with the heart-rate belt paired to
// the hip unit; stopping and wiping the kits' units.
#include "SetupController.h"

#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/DeleteMeasurements.h"
#include "Communication/Messages/ResetTracks.h"
#include "Communication/Messages/SetBtleAddress.h"
#include "Communication/Messages/SetDeviceColor.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetFeatures.h"
#include "Communication/Messages/SetHrTimes.h"
#include "Communication/Messages/SetInactVal.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/SetMotionIRQ.h"
#include "Communication/Messages/SetPowerMan.h"
#include "Communication/Messages/SetRecStart.h"
#include "Communication/Messages/SetRecStop.h"
#include "Communication/Messages/SetTime.h"
#include "Communication/Messages/StoreSettings.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/NotificationHub.h"
#include "Log/LoggingCategories.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>

namespace {

// Belt timing outside long-run mode: delay between single attempts, single attempts, delay
// between bursts (10 s), time-out without heart rate.
constexpr quint8 kKevroHrTimesFixed[4] = { 10, 5, 3, 20 };
constexpr quint16 kKevroPressureDownsampling = 128;

// The kit state as a number; false when the attribute holds none.
bool kevroKitState(const Kit* kit, int* state)
{
    bool ok = false;
    *state = kit ? kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(&ok) : 0;
    return ok;
}

bool kevroKitConfigured(const Kit* kit)
{
    int state = 0;
    return kevroKitState(kit, &state) && state == KevroKit::STATE_CONFIGURED;
}

quint32 kevroSeconds(const QDateTime& time)
{
    return quint32(time.toSecsSinceEpoch());
}

} // namespace

quint64 SetupController::kevroFirmwareNumber(const QString& firmware)
{
    const QString digits = firmware.left(12);
    if (digits.isEmpty())
        return 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return digits.toULongLong();
}

void SetupController::countKevroMessage(KevroKit* kit, Message* message)
{
    if (!kit || !message || setupHasFailed())
        return;
    const quint64 kitId = kit->getID();
    KevroKitSetup& entry = kevroKitsInSetup[kitId];
    entry.kit = kit;
    ++entry.unanswered;
    // A message disposed of unanswered (failure, flush, lost unit) never reports done: its kit
    // keeps a count above 0 until the message's failure or abort has failed the set-up, which
    // puts the kit back.
    connect(message, &Message::messageDone, this, [this, kitId] {
        auto it = kevroKitsInSetup.find(kitId);
        if (it != kevroKitsInSetup.end() && --it->unanswered <= 0)
            kevroKitsInSetup.erase(it);
    });
}

void SetupController::setupKEVRO(Measurement* measurement, bool wipeDevices, bool btleLongRun, bool useStatusLEDs,
                                 bool recordRawData, bool recordPressure)
{
    qDebug() << " Run setup for KEVRO Measurement " << measurement;
    if (!measurement)
        return;
    setAbortOnMessageFailed(true);
    beginSetup();
    connect(this, &SetupController::setupFailed, this, &SetupController::revertUnfinishedKevroKits,
            Qt::UniqueConnection);

    const QList<quint64> kitIds = measurement->getKitIDsInMeasurement();
    // The units start by themselves at the planned start, or at once when they take it later:
    // the measurement then starts when they took it. Only while none of its kits was set up
    // before, whose units keep the planned start.
    bool firstKits = true;
    for (quint64 kitId : kitIds)
        firstKits = firstKits && kevroKitConfigured(measurement->getKit(kitId));
    beginRecordStart(measurement, true, firstKits);
    setStateRefreshEnabled(false);
    // Kits that cannot start, each with the reason: said to the user in one warning.
    QStringList notStarted;
    for (quint64 kitId : kitIds) {
        auto* kit = qobject_cast<KevroKit*>(measurement->getKit(kitId));
        if (!kit || !kevroKitConfigured(kit))
            continue;
        const QString name = kit->getKitAttribute(KevroKit::ATTR_KIT_NAME).toString();
        // A kit without units records nothing: it is not started, and the user is told.
        if (kit->getKitDeviceSerials().isEmpty()) {
            notStarted << tr("Kit %1 has no units: it is not started.").arg(name);
            continue;
        }
        // A kit whose unit is offline or does not answer cannot take its set-up: it is named with
        // that unit and left as it is, the other kits start.
        const QString unreachable = kevroUnitUnreachable(kit);
        if (!unreachable.isEmpty()) {
            qDebug().noquote() << " Kit Offline, could not initialize! " + name + " (" + unreachable + ")";
            notStarted << tr("Kit %1 is not started: %2.").arg(name, unreachable);
            continue;
        }
        SetupKevroDevice(measurement, kit, KevroKit::ROLE_BACKPACK, wipeDevices, btleLongRun, useStatusLEDs,
                         recordRawData, recordPressure);
        SetupKevroDevice(measurement, kit, KevroKit::ROLE_HIP, wipeDevices, btleLongRun, useStatusLEDs,
                         recordRawData, recordPressure);
        // A unit that refused its set-up has ended the set-up: this kit and the rest stay as
        // they are, ready for the next attempt.
        if (setupHasFailed()) {
            kevroKitsInSetup.remove(kitId);
            break;
        }
        auto entry = kevroKitsInSetup.find(kitId);
        if (entry != kevroKitsInSetup.end())
            entry->initialized = true;
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_INITIALIZED);
    }
    requestAllDeviceState(kKevroStateRefreshAfterSetupMs);
    setStateRefreshEnabled(true);
    // After a failure the progress shows the failure marker already, and its warning says what
    // did not start.
    if (!setupHasFailed()) {
        peakSetupTasks = numberOfScheduledMessages();
        sendProgress(0.0);
        if (!notStarted.isEmpty()) {
            const QString text = notStarted.join(QLatin1Char(' '));
            qWarning().noquote() << text;
            emit NotificationHub::instance()->warning(text);
        }
    }
    measurement->saveToDisk();
}

QString SetupController::kevroUnitUnreachable(const KevroKit* kit) const
{
    const struct
    {
        quint64 serial;
        QString role;
    } units[] = { { kit->getHipSerial(), tr("hip unit") }, { kit->getBpSerial(), tr("backpack unit") } };
    for (const auto& unit : units) {
        const QString reason = unit.serial != 0 ? unitUnreachable(unit.serial) : QString();
        if (!reason.isEmpty())
            return unit.role + QLatin1Char(' ') + refusalText(unit.serial, QString(), reason);
    }
    return QString();
}

void SetupController::SetupKevroDevice(Measurement* measurement, KevroKit* kit, KevroKit::KitRole role,
                                       bool wipeDevice, bool btleLongRun, bool useStatusLEDs, bool recordRawData,
                                       bool recordPressure)
{
    if (!measurement || !kit)
        return;
    const bool hip = role == KevroKit::ROLE_HIP;
    const quint64 serial = hip ? kit->getHipSerial() : kit->getBpSerial();
    if (serial == 0)
        return;
    const auto schedule = [&](Message* message) {
        countKevroMessage(kit, message);
        scheduleSetupMessage(message);
    };
    const auto addTrack = [&](Track::TrackIDs id, quint16 dsf, bool visible, quint8 configuration) {
        auto* message = new AddTrack(serial, id, dsf, visible ? 1 : 0, configuration);
        countKevroMessage(kit, message);
        addDeviceTrack(measurement, message);
    };
    const auto track = [&](Track::TrackIDs id, quint16 dsf) { addTrack(id, dsf, true, 0); };

    schedule(new SetDeviceColor(serial, hip ? kKevroHipColor : kKevroBackpackColor));
    measurement->addDeviceToMeasurement(serial);
    schedule(new SetFeatures(serial, useStatusLEDs ? kKevroFeaturesStatusLeds : kKevroFeaturesNoStatusLeds));
    if (wipeDevice)
        schedule(new DeleteMeasurements(serial));
    schedule(new ResetTracks(serial));
    schedule(new SetMeasurementId(serial, measurement->getMeasurementID()));
    schedule(new SetPowerMan(serial, SetPowerMan::DEFAULT_POWER_MANAGER));
    // Raw acceleration is always recorded on the unit; the host keeps it only when asked.
    for (Track::TrackIDs id : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW })
        addTrack(id, 1, recordRawData, 2);
    track(Track::DSP_KEVRO_COUNTS_X_TARGET, 1);
    track(Track::DSP_KEVRO_STEPS_TARGET, 1);

    if (hip) {
        const QString address = kit->getKitAttribute(KevroKit::ATTR_HR_ADDRESS).toString();
        const QString type = kit->getKitAttribute(KevroKit::ATTR_HR_TYPE).toString();
        if (!address.isEmpty()) {
            // The unit takes the belt's 48-bit address and its connection type digit in one
            // word; anything else would pair the unit with a wrong belt or none.
            static const QRegularExpression beltAddress(QStringLiteral("^[0-9A-Fa-f]{12}$"));
            const bool validType = type == QLatin1String("t2") || type == QLatin1String("t3");
            if (!beltAddress.match(address).hasMatch() || !validType) {
                const QString text = tr("Heart-rate belt of kit %1 not set up: address \"%2\" or type \"%3\" not valid")
                                             .arg(kit->getKitAttribute(KevroKit::ATTR_KIT_NAME).toString(), address,
                                                  type);
                qWarning().noquote() << text;
                emit NotificationHub::instance()->warning(text);
            } else {
                const quint64 word = (address + QStringLiteral("000") + type.right(1)).toULongLong(nullptr, 16);
                schedule(new SetBtleAddress(serial, word));
                if (btleLongRun)
                    schedule(new SetHrTimes(serial, btleWaitInBurst, btleBurstTries, btleWaitBetweenBursts,
                                            btleTimeoutAfter));
                else
                    schedule(new SetHrTimes(serial, kKevroHrTimesFixed[0], kKevroHrTimesFixed[1],
                                            kKevroHrTimesFixed[2], kKevroHrTimesFixed[3]));
                track(Track::BLE_HEARTRATE, 0);
                VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
                if (unit && kevroFirmwareNumber(unit->getFirmware()) > kKevroRrIntervalFirmware)
                    track(Track::BLE_RR_INTERVAL, 0);
            }
        }
        if (recordPressure) {
            track(Track::MS5637_PRESS, kKevroPressureDownsampling);
            track(Track::MS5637_TEMP, kKevroPressureDownsampling);
        }
    }

    schedule(new SetInactVal(serial, kKevroInactivityValue));
    schedule(new SetMotionIRQ(serial, kKevroMotionIrq));
    schedule(new SetTime(serial, kevroSeconds(QDateTime::currentDateTimeUtc())));
    schedule(new SetFeature(serial, INDEX_FEATURE_REC_ON_TIME, true));
    schedule(new SetRecStop(serial, kevroSeconds(measurement->getStopTime())));
    auto* start = new SetRecStart(serial, kevroSeconds(measurement->getStartTime()));
    watchRecordStart(serial, start);
    schedule(start);
    schedule(new StoreSettings(serial));
}

void SetupController::revertUnfinishedKevroKits()
{
    const QHash<quint64, KevroKitSetup> kits = kevroKitsInSetup;
    kevroKitsInSetup.clear();
    for (const KevroKitSetup& entry : kits) {
        if (!entry.initialized || entry.unanswered <= 0 || !entry.kit)
            continue;
        // Its units did not take the whole set-up: they will not record, so the kit can be set
        // up again.
        qDebug().noquote() << " Kit " + entry.kit->getKitAttribute(KevroKit::ATTR_KIT_NAME).toString()
                        + " not initialized, set-up failed.";
        entry.kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_CONFIGURED);
    }
}

bool SetupController::stopKEVRODevice(quint64 serial)
{
    if (serial == 0 || !devManager)
        return false;
    VereravuZuvoro* unit = devManager->getDeviceBySerial(serial);
    // An idle unit has nothing to stop; one away from the host is stopped once it is back.
    if (!unit || (unit->isOnline() && unit->getState() == VereravuZuvoro::STATE_IDLE))
        return false;
    stopUnitRecording(serial, { INDEX_FEATURE_REC_ON_TIME, INDEX_FEATURE_RECORD });
    return true;
}

void SetupController::stopKEVROKit(Kit* kit)
{
    if (!kit)
        return;
    for (quint64 serial : kit->getKitDeviceSerials())
        stopKEVRODevice(serial);
}

void SetupController::stopKEVRORecording(Measurement* measurement)
{
    if (!measurement)
        return;
    const QList<Storable*> kits = *measurement->getKitList();
    for (Storable* item : kits) {
        auto* kit = qobject_cast<KevroKit*>(item);
        if (!kit)
            continue;
        int state = 0;
        if (kevroKitState(kit, &state) && state == KevroKit::STATE_RUNNING)
            stopKEVROKit(kit);
        else
            qCDebug(vkSetup).noquote() << "Kit " + kit->getKitAttribute(KevroKit::ATTR_KIT_NAME).toString()
                            + " already stopped.";
    }
}

void SetupController::deleteSelectedKevroKitsMemory(KitModel* model)
{
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        auto* kit = qobject_cast<KevroKit*>(model->getKitByIndex(row));
        if (!kit || !kit->isSelected())
            continue;
        for (quint64 serial : kit->getKitDeviceSerials())
            deleteMeasurementsOnDevice(hex(serial));
    }
}

void SetupController::stopRunningKevroKitsOtherMeasurement(Measurement* measurement,
                                                           KevroKitModel* kitInMeasurementModel)
{
    if (!measurement || !kitInMeasurementModel)
        return;
    for (quint64 kitId : measurement->getKitIDsInMeasurement()) {
        Kit* kit = kitInMeasurementModel->getKitByID(kitId);
        if (!kit || !kevroKitConfigured(kit))
            continue;
        for (quint64 serial : kit->getKitDeviceSerials())
            stopKEVRODevice(serial);
    }
}
