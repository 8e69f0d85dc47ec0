// The start of a recording as the units take it: the stored start of a measurement is the moment
// its first unit took the record switch (or its timed start), not the moment the start was asked
// for, since every sample's time is counted from the stored start. A start that fails stops the
// units that took it. A unit that stops answering while it takes part in a set-up ends the set-up
// naming it, instead of holding it up for as long as its messages' retries last.

#include "SetupController.h"

#include "Clock.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/RecordingTimes.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "FirmwareCommon/common.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDateTime>

QString SetupController::unitName(quint64 serial) const
{
    VereravuZuvoro* unit = (serial != 0 && devManager) ? devManager->getDeviceBySerial(serial) : nullptr;
    const QString number = QString::number(serial, 16);
    return unit ? QStringLiteral("%1 (%2)").arg(unit->getDeviceLabel(), number) : number;
}

QString SetupController::unitUnreachable(quint64 serial) const
{
    if (!devManager || !devManager->getDeviceOnline(serial))
        return tr("offline");
    return unitAnswers(serial) ? QString() : tr("does not answer");
}

QString SetupController::refusalText(quint64 serial, const QString& command, const QString& reason,
                                     const QString& name) const
{
    const QString label = name.isEmpty() ? VelkorHelper::getInstance()->getDeviceLabel(serial) : name;
    if (reason == VelkorHelper::stringFromFwErrorCode(ERROR_ALREADY_RECORDING))
        return tr("%1 is already recording another measurement").arg(label);
    if (reason == tr("does not answer"))
        return tr("%1 does not answer").arg(label);
    if (reason == tr("offline"))
        return tr("%1 is not connected").arg(label);
    if (command.isEmpty())
        return tr("%1: %2").arg(label, reason);
    return tr("%1 refused %2: %3").arg(label, command, reason);
}

void SetupController::beginRecordStart(Measurement* measurement, bool timed, bool movable)
{
    recordStart = RecordStart();
    recordStart.measurement = measurement;
    recordStart.timed = timed;
    recordStart.movable = movable;
}

void SetupController::endRecordStart()
{
    recordStart = RecordStart();
}

void SetupController::watchRecordStart(quint64 serial, Message* starting)
{
    if (!starting || !recordStart.measurement)
        return;
    recordStart.sent.insert(serial);
    // Connected before the edition's own result handling, which may report the start as begun.
    connect(starting, &Message::messageDone, this, [this, serial] { recordStartTaken(serial); });
    // A refusal is an answer: that unit did not start. A failure without one leaves it open.
    connect(starting, &Message::messageFailed, this, [this, serial, starting] {
        if (starting->property(kFailureCodeProperty).isValid())
            recordStart.refused.insert(serial);
    });
}

void SetupController::recordStartTaken(quint64 serial)
{
    Measurement* measurement = recordStart.measurement;
    if (!measurement)
        return;
    recordStart.taken.insert(serial);
    if (recordStart.fixed || !recordStart.movable)
        return;
    recordStart.fixed = true;
    const QDateTime asked = measurement->getStartTime();
    if (!RecordingTimes::startTaken(measurement, Clock::instance()->now(), recordStart.timed))
        return;
    qCInfo(vkSetup).noquote() << "Unit" << hex(serial) << "took the start of measurement"
                              << measurement->getMeasurementIDString() << "at"
                              << measurement->getStartTime().toString(Qt::ISODateWithMs) << "(asked for"
                              << asked.toString(Qt::ISODateWithMs) + ")";
}

bool SetupController::abandonRecordStart()
{
    const QPointer<Measurement> measurement = recordStart.measurement;
    const QSet<quint64> taken = recordStart.taken;
    const QSet<quint64> stopped = (recordStart.sent | taken) - recordStart.refused;
    endRecordStart();
    // The units that took their start would record for a measurement that did not start.
    for (quint64 serial : stopped)
        stopUnitRecording(serial, { INDEX_FEATURE_REC_ON_TIME, INDEX_FEATURE_RECORD });
    if (!measurement)
        return false;
    // A planned start still ahead has recorded nothing yet.
    const QDateTime now = QDateTime::currentDateTime();
    const bool kept = !taken.isEmpty() && measurement->getStartTime() <= now;
    if (kept) {
        // What the units recorded stays collectable; the recording is closed now.
        measurement->setStopTime(now);
        measurement->saveToDisk();
    } else if (measurementController) {
        // Nothing recorded for it: off the host list, its files erased.
        measurementController->getMeasurementsOnHostModel()->deleteMeasurement(measurement->getMeasurementIDString());
    }
    return kept;
}

// ---- units of a set-up that stop answering ----

void SetupController::watchSetupUnit(quint64 serial)
{
    if (serial == 0 || !devManager || setupUnitWatches.contains(serial))
        return;
    VereravuZuvoro* unit = devManager->getDeviceBySerial(serial);
    if (!unit)
        return;
    setupUnitWatches.insert(serial, connect(unit, &VereravuZuvoro::answeringChanged, this, [this, serial](bool answering) {
        if (answering || setupFailedFlag || !setupUnitWatches.contains(serial) || openSetupMessages.isEmpty())
            return;
        qCWarning(vkSetup).noquote() << "Unit" << hex(serial) << "stopped answering during its set-up";
        failSetup(serial, QString(), tr("does not answer"));
    }));
}

void SetupController::dropSetupUnitWatches()
{
    for (const QMetaObject::Connection& watch : qAsConst(setupUnitWatches))
        disconnect(watch);
    setupUnitWatches.clear();
}
