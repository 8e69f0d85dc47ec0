// The magnetometer calibration sequence of the set-up controller: the unit records its raw
// magnetometer on its own while the user unplugs it and turns it in every direction; once it is
// back its recording is stopped, uploaded into a temporary host measurement and handed to the
// magnetometer calibration processing, which stores the unit's calibration. The temporary
// measurement is deleted at the end. Its stored start is when the unit took the record switch,
// its stop when the unit took the switch off: the times of the samples it holds.
//
// Each step connects only the one event that ends it (the unit running, unplugged, plugged in
// again, idle; the upload of the calibration measurement done; processing finished) and drops
// that connection when it is handled. There is no time-out. The end is "finished" only when the
// processing stored a calibration for the recording; when it stored none, or the recording's
// upload was aborted, the sequence ends with its failure step and the recording stays for a look
// at it. The dialog's Cancel, or a new start, leaves the running sequence behind and stops its
// unit where it still records for it: at once, or, when the unit is unplugged (which is when the
// user turns it, and so when Cancel is pressed), once it is back online. A calibration left
// before its upload removes its measurement, which holds nothing.

#include "SetupController.h"

#include "Clock.h"
#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/ResetTracks.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/SetDeviceColor.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/StoreSettings.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/RecordingTimes.h"
#include "Controller/UploadController.h"
#include "DSP/CommonProcessor.h"
#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QFileInfo>

namespace {

// The identification colour of a unit under calibration.
constexpr uint kMagCalColour = 0x1F8FFF;
constexpr int kMagCalBaseFrequency = 100;

// Whether the calibration processing stored a calibration of the unit for this recording.
bool calibrationStored(quint64 measurementId, quint64 serial)
{
    const CalibrationDataMatrix expected(measurementId, serial, CalibrationDataMatrix::calibrationMatrixElipsoid());
    return QFileInfo::exists(expected.getAbsoluteFileName());
}

} // namespace

void SetupController::startMagCalibration(QString deviceToCalibrate)
{
    // Whatever an earlier calibration still waits for must not step this one, and its unit must
    // not go on recording for it.
    abandonMagCalibration();

    const quint64 serial = Helper::quint64FromHexString(deviceToCalibrate);
    VereravuZuvoro* device = (serial != 0 && devManager) ? devManager->getDeviceBySerial(serial) : nullptr;
    if (!device) {
        qCWarning(vkSetup).noquote() << "Magnetometer calibration not started: unknown device" << deviceToCalibrate;
        return;
    }
    // The new calibration programs the unit anew: a stop still waiting for it is void.
    forgetMagCalStop(serial);
    // A fresh id that no stored measurement has: the recording must not land in an old one.
    const quint64 id = Measurement::generateNewMeasurementId();
    Measurement* measurement = nullptr;
    if (measurementController) {
        measurementController->addMeasurementOnHost(id);
        measurement = measurementController->getMeasurementOnHostById(id);
    }
    if (!measurement) {
        qCWarning(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial)
                                     << "not started: no calibration measurement";
        return;
    }
    measurement->addDeviceToMeasurement(serial);
    measurement->saveToDisk();
    qCInfo(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial) << "into measurement"
                              << measurement->getMeasurementIDString();

    devCal.device = device;
    devCal.measurement = measurement;
    devCal.calibrationStep = MagCalIdle;
    stepMagCalibrationFSM();
}

Message* SetupController::magCalRecordSwitch(quint64 serial, bool on)
{
    auto* message = new SetFeature(serial, INDEX_FEATURE_RECORD, on);
    const QPointer<Measurement> measurement = devCal.measurement;
    connect(message, &Message::messageDone, this, [this, measurement, on] {
        // Only while the calibration still holds the measurement: one left behind is removed.
        if (!measurement || devCal.measurement != measurement)
            return;
        const QDateTime now = Clock::instance()->now();
        if (on)
            RecordingTimes::startTaken(measurement, now, false);
        else
            RecordingTimes::stopTaken(measurement, now);
    });
    return message;
}

void SetupController::cancelMagCalibration()
{
    abandonMagCalibration();
}

void SetupController::abandonMagCalibration()
{
    dropMagCalConnection();
    const MagnetoCalibration step = devCal.calibrationStep;
    VereravuZuvoro* device = devCal.device;
    Measurement* measurement = devCal.measurement;
    devCal = DeviceCalibration();
    // Idle: none runs, or it has ended (and put the identify light out itself).
    if (step == MagCalIdle || !device)
        return;
    const quint64 serial = device->getSerial();
    // Before its upload the calibration measurement holds nothing: it goes with the calibration.
    // From the upload on it stays (an upload may still fill it).
    const bool beforeUpload = step == MagCalWaitUnplug || step == MagCalSample || step == MagCalStop;
    if (beforeUpload && measurement)
        removeMagCalMeasurement(measurement);
    // From the record switch on up to its switch off the unit records for the calibration.
    const bool recordOff = beforeUpload;
    if (!devManager || !devManager->getDeviceOnline(serial)) {
        qCInfo(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial)
                                  << "left behind; the unit is offline and is told to stop once it is back";
        rememberMagCalStop(device, recordOff);
        return;
    }
    qCInfo(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial) << "left behind";
    stopMagCalUnit(serial, recordOff);
}

void SetupController::stopMagCalUnit(quint64 serial, bool recordOff)
{
    if (recordOff)
        scheduleMessage(new SetFeature(serial, INDEX_FEATURE_RECORD, false, 0), false);
    scheduleMessage(new SetFeature(serial, INDEX_FEATURE_LED_IDENTIFY, false, 0), false);
    // The unit's state as it is now: a new calibration of it waits for it to run again.
    requestDeviceState(serial);
}

void SetupController::rememberMagCalStop(VereravuZuvoro* device, bool recordOff)
{
    const quint64 serial = device->getSerial();
    PendingMagCalStop& pending = pendingMagCalStops[serial];
    pending.recordOff = pending.recordOff || recordOff;
    if (pending.backOnline)
        return;
    pending.backOnline = connect(device, &VereravuZuvoro::connected, this, [this, serial] {
        const bool off = pendingMagCalStops.value(serial).recordOff;
        forgetMagCalStop(serial);
        qCInfo(vkSetup).noquote() << "Unit" << hex(serial)
                                  << "is back: stopping what a calibration left behind";
        stopMagCalUnit(serial, off);
    });
}

void SetupController::forgetMagCalStop(quint64 serial)
{
    const auto it = pendingMagCalStops.find(serial);
    if (it == pendingMagCalStops.end())
        return;
    disconnect(it->backOnline);
    pendingMagCalStops.erase(it);
}

void SetupController::removeMagCalMeasurement(Measurement* measurement)
{
    // Off the host list, its files erased.
    if (measurementController)
        measurementController->getMeasurementsOnHostModel()->deleteMeasurement(measurement->getMeasurementIDString());
    measurement->deleteLater();
}

void SetupController::dropMagCalConnection()
{
    for (QMetaObject::Connection* connection : { &magCalConnection, &magCalUploadAborted }) {
        if (*connection) {
            disconnect(*connection);
            *connection = QMetaObject::Connection();
        }
    }
}

void SetupController::failMagCalibration(const QString& reason)
{
    VereravuZuvoro* device = devCal.device;
    Measurement* measurement = devCal.measurement;
    dropMagCalConnection();
    devCal = DeviceCalibration();
    emit calibrationStep(MagCalFailed);
    if (!device)
        return;
    const quint64 serial = device->getSerial();
    // Nothing was stored: the unit keeps its earlier calibration, and the recording stays on the
    // host list for a look at what was recorded.
    qCWarning(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial) << "failed:" << reason
                                 << (measurement ? measurement->getMeasurementIDString() : QString());
    setAbortOnMessageFailed(true);
    beginSetup();
    scheduleSetupFeature(serial, INDEX_FEATURE_LED_IDENTIFY, false);
}

void SetupController::stepMagCalibrationFSM()
{
    const MagnetoCalibration step = devCal.calibrationStep;
    VereravuZuvoro* device = devCal.device;
    Measurement* measurement = devCal.measurement;
    // The end is announced as what it is: "finished" only with a calibration stored.
    if (step == MagCalFinished && device && measurement
        && !calibrationStored(measurement->getMeasurementID(), device->getSerial())) {
        failMagCalibration(QStringLiteral("no calibration could be fitted to measurement"));
        return;
    }
    emit calibrationStep(step);
    dropMagCalConnection();

    if (!device || !measurement) {
        devCal = DeviceCalibration();
        return;
    }
    const quint64 serial = device->getSerial();

    switch (step) {
    case MagCalIdle: {
        // The unit records its raw magnetometer at 100 Hz into the calibration measurement.
        setAbortOnMessageFailed(true);
        beginSetup();
        scheduleSetupMessage(new SetDeviceColor(serial, kMagCalColour));
        scheduleSetupFeature(serial, INDEX_FEATURE_LED_IDENTIFY, true);
        scheduleSetupMessage(new ResetTracks(serial));
        scheduleSetupMessage(new SetBaseFreq(serial, kMagCalBaseFrequency));
        for (int track : { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW })
            addDeviceTrack(measurement, new AddTrack(serial, Track::TrackIDs(track), 0, 1, 1));
        scheduleSetupMessage(new SetMeasurementId(serial, measurement->getMeasurementID()));
        scheduleSetupMessage(magCalRecordSwitch(serial, true));
        scheduleSetupMessage(new StoreSettings(serial));
        devCal.calibrationStep = MagCalWaitUnplug;
        magCalConnection =
                connect(device, &VereravuZuvoro::deviceRunning, this, &SetupController::stepMagCalibrationFSM);
        requestDeviceState(serial);
        break;
    }
    case MagCalWaitUnplug:
        // Running: the user unplugs the unit and turns it while it records.
        devCal.calibrationStep = MagCalSample;
        magCalConnection =
                connect(device, &VereravuZuvoro::disconnected, this, &SetupController::stepMagCalibrationFSM);
        break;
    case MagCalSample:
        devCal.calibrationStep = MagCalStop;
        magCalConnection = connect(device, &VereravuZuvoro::connected, this, &SetupController::stepMagCalibrationFSM);
        break;
    case MagCalStop:
        // Back again: the recording ends; the state query tells when the unit is idle.
        setAbortOnMessageFailed(true);
        beginSetup();
        scheduleSetupMessage(magCalRecordSwitch(serial, false));
        devCal.calibrationStep = MagCalUpload;
        magCalConnection = connect(device, &VereravuZuvoro::deviceIdle, this, &SetupController::stepMagCalibrationFSM);
        requestDeviceState(serial);
        break;
    case MagCalUpload: {
        devCal.calibrationStep = MagCalProcess;
        if (!uploadController) {
            qCWarning(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial)
                                         << "waits: upload is not available";
            break;
        }
        // Only the upload of the calibration measurement ends this step.
        const quint64 id = measurement->getMeasurementID();
        magCalConnection = connect(uploadController, &UploadController::uploadDone, this,
                                   [this, id](quint64, quint64 measurementID) {
                                       if (measurementID == id)
                                           stepMagCalibrationFSM();
                                   });
        // An upload that ends aborted would leave nothing to process.
        magCalUploadAborted = connect(uploadController, &UploadController::uploadAborted, this,
                                      [this, id](quint64, quint64 measurementID) {
                                          if (measurementID == id)
                                              failMagCalibration(QStringLiteral("the upload of measurement was aborted"));
                                      });
        uploadController->uploadMeasurement(measurement);
        break;
    }
    case MagCalProcess:
        devCal.calibrationStep = MagCalFinished;
        if (!processingRequests) {
            qCWarning(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial)
                                         << "waits: processing is not available";
            break;
        }
        // Only the end of this measurement's processing ends the step: another processing that
        // ends meanwhile must not, or the fit written after it would be missed. A request that
        // started nothing ends it at once (and, with nothing stored, as a failure).
        magCalConnection = connect(&magCalProcessing, &QFutureWatcher<void>::finished, this,
                                   &SetupController::stepMagCalibrationFSM);
        magCalProcessing.setFuture(processingRequests->processMeasurement(
                measurement->getMeasurementID(), quint16(CommonProcessor::KMagnetoCalibrationProcessor), false, false,
                QString()));
        break;
    case MagCalFinished:
        setAbortOnMessageFailed(true);
        beginSetup();
        scheduleSetupFeature(serial, INDEX_FEATURE_LED_IDENTIFY, false);
        devCal.calibrationStep = MagCalIdle;
        devCal.measurement = nullptr;
        device->updateLastCalibration();
        // The recording served its purpose.
        removeMagCalMeasurement(measurement);
        qCInfo(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial) << "finished";
        break;
    case MagCalFailed:
        // Only announced, never a step the sequence waits at.
        devCal = DeviceCalibration();
        break;
    }
}
