/*
 * Sets up a run in two stages: configuration messages are queued for each foot unit, then the
 * record switches go out directly. setupDalt checks the units and queues their messages through
 * SetupDaltDevice, which registers startDalt as the pending start. startDalt sends the switches,
 * and runStartAnswered ticks off the answers in runUnanswered until the last one completes the
 * start. startingRun marks a run whose outcome is still open; success and failure both clear it,
 * so a run gets only one of the two reports.
 */
#include "SetupControllerDalt.h"

#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/ResetTracks.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/SetDeviceColor.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetFeatures.h"
#include "Communication/Messages/SetIdleOffTime.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/StoreSettings.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "VelkorHelper.h"

#include <QDebug>

namespace {

// Delay of the one early state refresh after the start (ms).
constexpr int kStateRefreshAfterStartMs = 500;

// The run's athletes (other kits of the measurement are skipped).
QList<DaltKit*> runKits(Measurement* measurement)
{
    QList<DaltKit*> kits;
    for (quint64 kitId : measurement->getKitIDsInMeasurement()) {
        // The cast gives null for a missing kit as well as for one of another class, so both are
        // left out.
        if (auto* kit = qobject_cast<DaltKit*>(measurement->getKit(kitId)))
            kits << kit;
    }
    return kits;
}

} // namespace

SetupControllerDalt::SetupControllerDalt(DeviceManager* manager, MeasurementController* measurements)
    : SetupController(manager, measurements)
{
    // Handled once the call that caused the failure has returned: the screen has the run then.
    connect(this, &SetupController::setupFailed, this, [this] {
        // Failures outside a run start are ignored here. Two failures queued for the same run
        // still give one report, because runFailed checks startingRun again.
        if (startingRun)
            QMetaObject::invokeMethod(this, &SetupControllerDalt::runFailed, Qt::QueuedConnection);
    });
}

// The result is also empty when the kit is not a DaltKit or there is no device manager, so empty
// alone does not prove that both feet are online. A foot with serial 0 has no unit and is skipped.
QString SetupControllerDalt::unitsNotConnected(Kit* kit)
{
    auto* athlete = qobject_cast<DaltKit*>(kit);
    if (!athlete || !devManager)
        return QString();
    QStringList missing;
    const QPair<quint64, QString> feet[] = { { athlete->getLeftSerial(), tr("Left Foot Sensor") },
                                             { athlete->getRightSerial(), tr("Right Foot Sensor") } };
    for (const auto& foot : feet) {
        if (foot.first != 0 && !devManager->getDeviceOnline(foot.first))
            missing << QStringLiteral("%1 (%2)").arg(foot.second, VelkorHelper::getInstance()->getDeviceLabel(foot.first));
    }
    return missing.join(QStringLiteral(", "));
}

void SetupControllerDalt::setupDalt(Measurement* measurement, QString runNumber, QString runDescription,
                                    bool rawData)
{
    qDebug() << " Run setup for dalt Measurement " << measurement;
    if (!measurement)
        return;
    setAbortOnMessageFailed(true);
    beginSetup();
    measurement->setMeasurementType(3);
    // The same constant goes to the units in SetBaseFreq, so the measurement and its units agree
    // on the rate.
    measurement->setSamplingRate(kBaseFrequency);
    measurement->setAttribute(QStringLiteral("0"), runNumber);
    measurement->setAttribute(QStringLiteral("1"), runDescription);

    const QList<DaltKit*> kits = runKits(measurement);
    // Set before the unit checks, because the setupFailed handler ignores a failure while this is
    // null.
    startingRun = measurement;
    runUnanswered.clear();
    beginRecordStart(measurement, false);
    // Both feet or none: one foot alone would give a run that cannot be analysed. A unit shown as
    // not answering would hold the run's start up for as long as it stays silent.
    for (DaltKit* kit : kits) {
        for (quint64 serial : kit->getKitDeviceSerials()) {
            if (!devManager || !devManager->getDeviceOnline(serial)) {
                failSetup(serial, QString(), tr("offline"));
                return;
            }
            if (!unitAnswers(serial)) {
                failSetup(serial, QString(), tr("does not answer"));
                return;
            }
        }
    }
    // A second pass, so that no message is queued until every unit of every kit has passed the
    // checks.
    for (DaltKit* kit : kits) {
        for (quint64 serial : kit->getKitDeviceSerials())
            SetupDaltDevice(measurement, kit, serial, rawData);
    }
}

// Queues one unit's whole configuration, in the order the unit is to receive it. The pending start
// registered at the end covers the whole run, not just this unit.
void SetupControllerDalt::SetupDaltDevice(Measurement* measurement, DaltKit* kit, quint64 deviceSerial,
                                          bool recordRawData)
{
    if (!measurement || !kit)
        return;
    // A serial that matches neither foot gets no colour but is otherwise programmed the same way.
    if (deviceSerial == kit->getLeftSerial())
        scheduleSetupMessage(new SetDeviceColor(deviceSerial, kLeftColor));
    else if (deviceSerial == kit->getRightSerial())
        scheduleSetupMessage(new SetDeviceColor(deviceSerial, kRightColor));
    qDebug().noquote() << "about to setup dalt device " + hex(deviceSerial);

    scheduleSetupMessage(new SetFeatures(deviceSerial, kFeatureWord));
    // Has to stay ahead of the AddTrack messages, which build up the unit's tracks again.
    scheduleSetupMessage(new ResetTracks(deviceSerial));
    scheduleSetupMessage(new SetMeasurementId(deviceSerial, measurement->getMeasurementID()));
    scheduleSetupMessage(new SetBaseFreq(deviceSerial, kBaseFrequency));
    scheduleSetupMessage(new SetIdleOffTime(deviceSerial, kIdleOffTime));
    measurement->addDeviceToMeasurement(deviceSerial);

    const auto tracks = [&](std::initializer_list<Track::TrackIDs> ids, quint16 dsf, bool visible,
                            quint8 configuration) {
        for (Track::TrackIDs id : ids)
            addDeviceTrack(measurement, new AddTrack(deviceSerial, id, dsf, visible ? 1 : 0, configuration));
    };
    // recordRawData changes only the visible flag: the raw tracks are configured on the unit
    // either way.
    tracks({ Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW }, 1, recordRawData, 4);
    tracks({ Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW }, 1, recordRawData, 4);
    // Downsampled by 5: a base frequency of 1000 gives 200 values per second, against 1000 for the
    // tracks above.
    tracks({ Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW }, 5, recordRawData, 4);
    tracks({ Track::DSP_GROUND_CONTACT_TIME, Track::DSP_GROUND_CONTACT_TIME_TIME, Track::DSP_GROUND_CONTACT_STATE },
           1, true, 0);
    // Queued last, so that the stored settings include everything above.
    scheduleSetupMessage(new StoreSettings(deviceSerial));

    // A unit that refused its set-up has ended the set-up already: nothing starts then.
    if (!setupHasFailed())
        setPendingStart(measurement, [this] { startDalt(); });
}

void SetupControllerDalt::startDalt()
{
    Measurement* measurement = currentMeasurement;
    if (!measurement)
        return;
    QList<quint64> serials;
    for (DaltKit* kit : runKits(measurement))
        serials << kit->getKitDeviceSerials();
    // Filled completely before the first switch is sent. If serials were added one by one, a quick
    // answer from the left foot could empty the set and report the run as started before the right
    // foot was switched on.
    runUnanswered = QSet<quint64>(serials.cbegin(), serials.cend());
    for (quint64 serial : qAsConst(serials)) {
        // A failure while sending to one unit keeps the remaining units from being switched on.
        if (setupHasFailed())
            break;
        auto* recordOn = new SetFeature(serial, INDEX_FEATURE_RECORD, true);
        // The watch and the messageDone connection are made before sending, so that no answer can
        // be missed.
        watchRecordStart(serial, recordOn);
        connect(recordOn, &Message::messageDone, this, [this, serial] { runStartAnswered(serial); });
        // At once, outside the queues: both feet start as close together as the links allow.
        sendSetupMessageNow(recordOn);
    }
    requestAllDeviceState(kStateRefreshAfterStartMs);
    measurement->saveToDisk();
}

void SetupControllerDalt::runStartAnswered(quint64 serial)
{
    // remove() both ticks the unit off and rejects a repeated answer. With units A and B, A's
    // answer leaves B and returns; B's answer empties the set and goes on, unless the set-up has
    // failed meanwhile.
    if (!startingRun || !runUnanswered.remove(serial) || !runUnanswered.isEmpty() || setupHasFailed())
        return;
    const QString id = startingRun->getMeasurementIDString();
    // Cleared before the signal, so that a slot which starts the next run does not have its
    // startingRun wiped afterwards.
    startingRun = nullptr;
    endRecordStart();
    emit runStarted(id);
}

void SetupControllerDalt::runFailed()
{
    // Null when the run has already been reported, or when the measurement was deleted before this
    // queued call arrived.
    if (!startingRun)
        return;
    // Copied as text before abandonRecordStart, which may take the run off the host list.
    const QString id = startingRun->getMeasurementIDString();
    const QString reason = refusalText(failedSetupSerial(), failedSetupCommand(), failedSetupReason());
    startingRun = nullptr;
    runUnanswered.clear();
    const bool kept = abandonRecordStart();
    qWarning().noquote() << "Run" << id << "not started:" << reason;
    emit runNotStarted(id, reason, kept);
}
