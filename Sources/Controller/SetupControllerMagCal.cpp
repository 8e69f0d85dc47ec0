// The magnetometer calibration sequence of the set-up controller: the unit records its raw
// magnetometer on its own while the user unplugs it and turns it in every direction; once it is
// back its recording is stopped, uploaded into a temporary host measurement and handed to the
// magnetometer calibration processing, which stores the unit's calibration. The temporary
// measurement is deleted at the end.
//
// Each step connects only the one event that ends it (the unit running, unplugged, plugged in
// again, idle; the upload of the calibration measurement done; processing finished) and drops
// that connection when it is handled. There is no time-out: the user may close the dialog at any
// step, and a new start leaves the old sequence behind.

#include "SetupController.h"

#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/ResetTracks.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/SetDeviceColor.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/StoreSettings.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/UploadController.h"
#include "DSP/CommonProcessor.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

namespace {

// The identification colour of a unit under calibration.
constexpr uint kMagCalColour = 0x1F8FFF;
constexpr int kMagCalBaseFrequency = 100;

} // namespace

void SetupController::startMagCalibration(QString deviceToCalibrate)
{
    // Whatever an earlier calibration still waits for must not step this one.
    dropMagCalConnection();
    devCal = DeviceCalibration();

    const quint64 serial = Helper::quint64FromHexString(deviceToCalibrate);
    VereravuZuvoro* device = (serial != 0 && devManager) ? devManager->getDeviceBySerial(serial) : nullptr;
    if (!device) {
        qCWarning(vkSetup).noquote() << "Magnetometer calibration not started: unknown device" << deviceToCalibrate;
        return;
    }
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

void SetupController::dropMagCalConnection()
{
    if (magCalConnection) {
        disconnect(magCalConnection);
        magCalConnection = QMetaObject::Connection();
    }
}

void SetupController::stepMagCalibrationFSM()
{
    const MagnetoCalibration step = devCal.calibrationStep;
    emit calibrationStep(step);
    dropMagCalConnection();

    VereravuZuvoro* device = devCal.device;
    Measurement* measurement = devCal.measurement;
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
        scheduleSetupFeature(serial, INDEX_FEATURE_RECORD, true);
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
        scheduleSetupFeature(serial, INDEX_FEATURE_RECORD, false);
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
        magCalConnection = connect(processingRequests.data(), &ProcessingRequests::allProcessingsFinished, this,
                                   &SetupController::stepMagCalibrationFSM);
        processingRequests->processMeasurement(measurement->getMeasurementID(),
                                               quint16(CommonProcessor::KMagnetoCalibrationProcessor), false, false,
                                               QString());
        break;
    case MagCalFinished:
        setAbortOnMessageFailed(true);
        beginSetup();
        scheduleSetupFeature(serial, INDEX_FEATURE_LED_IDENTIFY, false);
        device->updateLastCalibration();
        devCal.calibrationStep = MagCalIdle;
        devCal.measurement = nullptr;
        // The recording served its purpose: off the host list, its files erased.
        if (measurementController)
            measurementController->getMeasurementsOnHostModel()->deleteMeasurement(
                    measurement->getMeasurementIDString());
        measurement->deleteLater();
        qCInfo(vkSetup).noquote() << "Magnetometer calibration of" << hex(serial) << "finished";
        break;
    }
}
