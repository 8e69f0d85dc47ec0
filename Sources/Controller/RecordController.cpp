/*
 * Runs a free recording on the connected units: it refuses if one is already running, creates a
 * measurement, then queues a record switch and a state query for each unit. The measurement's
 * start is settled later, by the first switch that reports messageDone. Results come back through
 * the state queries: stateAnswersWanted is raised just around requestDeviceState, so
 * stateQueryHook connects only the queries asked for here. A stop clears a unit's queue in favour
 * of the off switch and asks for the states after a delay.
 */
#include "RecordController.h"

#include "Clock.h"
#include "Communication/Messages/GetState.h"
#include "Communication/Messages/SetFeature.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/RecordingTimes.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"

#include <QDebug>
#include <QTimer>

RecordController::RecordController(DeviceManager* manager, MeasurementController* measurements)
    : AppController(manager, measurements)
{
}

void RecordController::startRecording()
{
    NotificationHub* hub = NotificationHub::instance();
    const QList<quint64> serials = devManager ? devManager->getConnectedDeviceSerials() : QList<quint64>();
    // Checked before anything is created, so a refusal leaves no empty measurement behind. The
    // test reads the state held in the unit record; no unit is asked afresh.
    for (quint64 serial : serials) {
        VereravuZuvoro* unit = devManager->getDeviceBySerial(serial);
        if (unit && unit->getState() == VereravuZuvoro::STATE_RUNNING) {
            hub->sendProgressRecord(tr("A connected sensor is already recording, please stop it first."), -1.0);
            return;
        }
    }

    const quint64 id = generateNewMeasurement();
    lastMeasurementId = id;
    Measurement* measurement = measurementController ? measurementController->getMeasurementOnHostById(id) : nullptr;
    // Both must be set before a switch is queued, because recordSwitchTaken reads them: a
    // startStored left true by the last recording would keep this one's start from being stored. A
    // null measurement still lets the units record, but then no start is stored.
    recording = measurement;
    startStored = false;
    emit generatedNewMeasurement(id);

    for (quint64 serial : serials) {
        if (measurement) {
            measurement->addDeviceToMeasurement(serial);
            if (VereravuZuvoro* unit = devManager->getDeviceBySerial(serial))
                measurement->addBtIdentificationToMeasurement(unit->getBtIdentificationString());
        }
        hub->sendProgressRecord(tr("Start recording "), 0.1);
        qDebug().noquote() << "Start recording on sensor: " + hex(serial);
        auto* recordOn = new SetFeature(serial, INDEX_FEATURE_RECORD, true, 0);
        // Connected before scheduling, since the message belongs to the engine afterwards and may
        // end at once.
        connect(recordOn, &Message::messageDone, this, &RecordController::recordSwitchTaken);
        scheduleMessage(recordOn, false);
        requestRecordingState(serial);
    }
    if (measurement)
        measurement->saveToDisk();
}

void RecordController::stopRecording()
{
    NotificationHub* hub = NotificationHub::instance();
    const QList<quint64> serials = devManager ? devManager->getConnectedDeviceSerials() : QList<quint64>();
    for (quint64 serial : serials) {
        hub->sendProgressRecord(tr("Stop recording "), 0.1);
        // Whatever is still queued or in flight for the unit goes: only the stop switch is sent.
        // What this engine had there is dropped by the stop itself: no failure of the unit.
        droppingForStop = true;
        scheduleMessage(new SetFeature(serial, INDEX_FEATURE_RECORD, false, 0), true);
        droppingForStop = false;
    }
    // The connected units are read again when the timer fires, so a unit that left in the meantime
    // is not queried.
    QTimer::singleShot(stateQueryAfterStopMs, this, &RecordController::updateDevicesState);
}

void RecordController::recordSwitchTaken()
{
    if (!recording || startStored)
        return;
    startStored = true;
    // With start and stop both at 10:00:00 and the first switch taken at 10:00:03, both become
    // 10:00:03. A second unit's switch at 10:00:04 returns above and changes nothing.
    RecordingTimes::startTaken(recording, Clock::instance()->now(), false);
}

void RecordController::updateDevicesState()
{
    if (!devManager)
        return;
    for (quint64 serial : devManager->getConnectedDeviceSerials())
        requestRecordingState(serial);
}

void RecordController::requestRecordingState(quint64 serial)
{
    stateAnswersWanted = true;
    requestDeviceState(serial);
    stateAnswersWanted = false;
}

void RecordController::stateQueryHook(GetState* query)
{
    // After the device manager's update, so the unit record already holds the reported state.
    if (stateAnswersWanted)
        connect(query, &GetState::gotDeviceState, this, &RecordController::gotDeviceState);
}

void RecordController::gotDeviceState(quint64 devserial, VereravuZuvoro::DeviceState state)
{
    NotificationHub* hub = NotificationHub::instance();
    if (state == VereravuZuvoro::STATE_RUNNING) {
        hub->sendProgressRecord("Device: " + hex(devserial) + " is sampling.", 1.0);
        emit recordingStarted(devserial);
    } else if (state == VereravuZuvoro::STATE_IDLE) {
        hub->sendProgressRecord("Device: " + hex(devserial) + " is stopped.", 1.0);
        emit recordingStopped(devserial);
    }
}

void RecordController::messageFailed(quint64 DeviceSerial)
{
    AppController::messageFailed(DeviceSerial);
    emit recordingActionFailed(DeviceSerial);
}

void RecordController::messageAborted(quint64 DeviceSerial)
{
    AppController::messageAborted(DeviceSerial);
    // A failed message reports its abort as it is disposed of: its failure was reported already.
    const auto* message = qobject_cast<const Message*>(sender());
    // Without a message as sender the second test cannot apply, and the abort is reported as a
    // failed action.
    if (droppingForStop || (message && message->failed()))
        return;
    emit recordingActionFailed(DeviceSerial);
}
