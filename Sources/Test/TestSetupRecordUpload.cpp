#include "TestSetupRecordUpload.h"

#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/RecordController.h"
#include "Controller/SetupController.h"
#include "Controller/UploadController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "FirmwareCommon/common.h"

#include <QDebug>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>

TestSetupRecordUpload::TestSetupRecordUpload(QObject* parent, TestController* testController)
    : UnitTestCase(parent, testController)
{
    testParts << QStringLiteral("Part 1: Setup") << QStringLiteral("Part 2: Enable Recording, Wait 5 Minutes")
              << QStringLiteral("Part 3: Stop Recording") << QStringLiteral("Part 4: Upload")
              << QStringLiteral("Part 5: Check uploaded Samples");
    bool ok = false;
    const QJsonObject settings = readTestSettings(&ok);
    if (ok) {
        // A present file: integers only, 0 for a key that is absent or not a number.
        sRecordTime = quint16(settings.value(QStringLiteral("RecordTime")).toInt(0));
        sSecondsTolerance = quint16(settings.value(QStringLiteral("SecondsTolerance")).toInt(0));
        sSamplingFreq = quint16(settings.value(QStringLiteral("SamplingFrequency")).toInt(0));
        sDownSampleMagneto = quint16(settings.value(QStringLiteral("DownSampleMagneto")).toInt(0));
        sDownSamplePressure = quint16(settings.value(QStringLiteral("DownSamplePressure")).toInt(0));
        // How long the units may take to report their recording stopped; absent: the default.
        const int stopTimeout = settings.value(QStringLiteral("StopTimeout")).toInt(0);
        if (stopTimeout > 0)
            stopTimeoutSeconds = stopTimeout;
    }
    stopDeadline.setSingleShot(true);
    connect(&stopDeadline, &QTimer::timeout, this, &TestSetupRecordUpload::stopOverdue);
    cleanupDeadline.setSingleShot(true);
    connect(&cleanupDeadline, &QTimer::timeout, this, &TestSetupRecordUpload::finishCleanup);
}

quint16 TestSetupRecordUpload::checkFactor(quint16 trackId, quint16 magnetoFactor, quint16 pressureFactor)
{
    quint16 factor = 1;
    if (trackId >= Track::MPU9250_MAG_X_RAW && trackId <= Track::MPU9250_MAG_Z_RAW)
        factor = magnetoFactor;
    else if (trackId >= Track::MS5637_PRESS && trackId <= Track::MS5637_ASL)
        factor = pressureFactor;
    return factor == 0 ? 1 : factor;
}

bool TestSetupRecordUpload::isComplete(quint32 actual, quint32 expected, quint32 tolerance)
{
    const quint32 difference = actual > expected ? actual - expected : expected - actual;
    return difference < tolerance;
}

bool TestSetupRecordUpload::checkPreconditions()
{
    return checkConnectedUnits(false);
}

void TestSetupRecordUpload::run()
{
    beginPart1(true, true);
    SetupController* setup = setupController();
    connect(setup, &SetupController::setupFailed, this, qOverload<>(&TestCase::PartFailed));
    setup->prepareForSetup();
    setup->setFeature(INDEX_FEATURE_POWER_MANAGER, false);
    setup->setBaseFrequency(sSamplingFreq);
    setup->addRawAccelTracks(0);
    setup->addRawGyroTracks(0);
    setup->addRawMagnetoTracks(sDownSampleMagneto);
    setup->addPressureTracks(sDownSamplePressure);
    setup->finishSetup();
    connect(setup, &SetupController::setupDone, this, &TestSetupRecordUpload::Part2);
}

void TestSetupRecordUpload::Part2()
{
    disconnect(setupController(), &SetupController::setupDone, this, &TestSetupRecordUpload::Part2);
    if (hasEnded())
        return;
    qDebug().noquote() << " TestSetupRecordUpload Part 2 starts.";
    logPartSuccess();
    currentTestStep = 2;
    logPartStarted();
    RecordController* record = recordController();
    connect(record, &RecordController::generatedNewMeasurement, this, &TestSetupRecordUpload::rememberLastMeasurement);
    connect(record, &RecordController::recordingActionFailed, this, qOverload<quint64>(&TestCase::PartFailed),
            Qt::UniqueConnection);
    record->startRecording();
    QTimer::singleShot(int(sRecordTime) * 1000, this, &TestSetupRecordUpload::Part3);
}

void TestSetupRecordUpload::Part3()
{
    if (hasEnded() || hasFailed())
        return;
    logPartSuccess();
    currentTestStep = 3;
    logPartStarted();
    // Every online unit of the measurement has to report its recording stopped before the
    // upload starts: an upload of the first one would otherwise run while another one still
    // records, and that one's failure would be blamed on the upload.
    awaitedStops.clear();
    if (Measurement* measurement = measurementController()->getMeasurementOnHostById(lastMeasurementId)) {
        for (quint64 serial : measurement->getDeviceSerialsInMeasurement()) {
            if (deviceManager()->getDeviceOnline(serial))
                awaitedStops.insert(serial);
        }
    }
    RecordController* record = recordController();
    connect(record, &RecordController::recordingStopped, this, &TestSetupRecordUpload::stopReported,
            Qt::UniqueConnection);
    stopDeadline.start(stopTimeoutSeconds * 1000);
    record->stopRecording();
}

void TestSetupRecordUpload::stopReported(quint64 deviceSerial)
{
    if (hasEnded() || hasFailed() || currentTestStep != 3)
        return;
    awaitedStops.remove(deviceSerial);
    if (awaitedStops.isEmpty())
        Part4(deviceSerial);
}

void TestSetupRecordUpload::stopOverdue()
{
    if (hasEnded() || hasFailed() || currentTestStep != 3)
        return;
    QList<quint64> silent = awaitedStops.values();
    std::sort(silent.begin(), silent.end());
    for (quint64 serial : qAsConst(silent))
        log() << "Device: << " << QString::number(serial, 16) << " did not report its recording stopped within "
              << stopTimeoutSeconds << " s" << endLine();
    PartFailed();
}

void TestSetupRecordUpload::Part4(quint64 deviceSerial)
{
    Q_UNUSED(deviceSerial)
    RecordController* record = recordController();
    disconnect(record, &RecordController::recordingStopped, this, &TestSetupRecordUpload::stopReported);
    stopDeadline.stop();
    if (hasEnded() || hasFailed())
        return;
    // The recording part is over: the recording engine's later failures (state queries of a
    // unit that went silent) are no upload failures; the upload reports its own.
    disconnect(record, &RecordController::recordingActionFailed, this, qOverload<quint64>(&TestCase::PartFailed));
    logPartSuccess();
    currentTestStep = 4;
    logPartStarted();
    Measurement* measurement = measurementController()->getMeasurementOnHostById(lastMeasurementId);
    if (!measurement) {
        PartFailed();
        return;
    }
    // The upload controller uploads from the online units of the measurement: their reports
    // are awaited.
    for (quint64 serial : measurement->getDeviceSerialsInMeasurement()) {
        if (deviceManager()->getDeviceOnline(serial))
            awaitedUploads.insert(serial);
    }
    if (awaitedUploads.isEmpty()) {
        PartFailed();
        return;
    }
    UploadController* upload = uploadController();
    connect(upload, &UploadController::uploadDone, this, &TestSetupRecordUpload::uploadReported);
    connect(upload, &UploadController::uploadAborted, this, &TestSetupRecordUpload::uploadAbortReported);
    upload->uploadMeasurement(measurement);
}

void TestSetupRecordUpload::uploadReported(quint64 deviceSerial, quint64 measurementId)
{
    unitReported(deviceSerial, measurementId, true);
}

void TestSetupRecordUpload::uploadAbortReported(quint64 deviceSerial, quint64 measurementId)
{
    unitReported(deviceSerial, measurementId, false);
}

void TestSetupRecordUpload::unitReported(quint64 deviceSerial, quint64 measurementId, bool done)
{
    if (hasEnded() || measurementId != lastMeasurementId || !awaitedUploads.remove(deviceSerial))
        return;
    // A failed test that cancelled the uploads removes the measurement once they have ended.
    if (cleaning) {
        if (awaitedUploads.isEmpty())
            finishCleanup();
        return;
    }
    (done ? uploadedUnits : abortedUnits).append(deviceSerial);
    if (awaitedUploads.isEmpty()) {
        UploadController* upload = uploadController();
        disconnect(upload, &UploadController::uploadDone, this, &TestSetupRecordUpload::uploadReported);
        disconnect(upload, &UploadController::uploadAborted, this, &TestSetupRecordUpload::uploadAbortReported);
        Part5(deviceSerial, measurementId);
    }
}

void TestSetupRecordUpload::Part5(quint64 deviceSerial, quint64 measurementId)
{
    Q_UNUSED(deviceSerial)
    if (hasEnded() || hasFailed())
        return;
    logPartSuccess();
    currentTestStep = 5;
    logPartStarted();
    Measurement* measurement = measurementController()->getMeasurementOnHostById(measurementId);
    if (!measurement) {
        PartFailed();
        return;
    }
    log() << "Measurement uploaded: " << measurementId << endLine();
    for (quint64 serial : qAsConst(abortedUnits)) {
        log() << "Device: << " << QString::number(serial, 16) << " upload aborted" << endLine();
        anyUnitFailed = true;
    }
    for (quint64 serial : qAsConst(uploadedUnits)) {
        if (!checkTracks(serial, measurement)) {
            PartFailed();
            return;
        }
        checkResult(serial);
    }
    overallResult = anyUnitFailed ? RESULT_FAIL : RESULT_PASS;
    // Every unit has reported: nothing writes into the measurement any more.
    measurement->eraseFromDisk();
    cleanedUp = true;
    testEnd();
}

void TestSetupRecordUpload::testEnd()
{
    if (hasEnded() || cleaning)
        return;
    // A test that failed after its recording started leaves no unit recording and nothing
    // recorded behind, as a passing test does; it ends once that is done.
    if (overallResult == RESULT_PASS || lastMeasurementId == 0 || cleanedUp) {
        TestCase::testEnd();
        return;
    }
    cleaning = true;
    stopDeadline.stop();
    RecordController* record = recordController();
    disconnect(record, nullptr, this, nullptr);
    log() << "Stopping the recording units and removing measurement " << lastMeasurementId << endLine();
    Measurement* measurement = measurementController()->getMeasurementOnHostById(lastMeasurementId);
    if (currentTestStep <= 3)
        record->stopRecording();
    if (currentTestStep >= 4 && measurement && !awaitedUploads.isEmpty()) {
        // The uploads still running end first: nothing may write into the measurement after
        // it is removed. A unit whose upload does not end in time holds it no longer.
        uploadController()->cancelAllUploads(measurement);
        cleanupDeadline.start(stopTimeoutSeconds * 1000);
        return;
    }
    finishCleanup();
}

void TestSetupRecordUpload::finishCleanup()
{
    if (cleanedUp || hasEnded())
        return;
    cleanedUp = true;
    cleanupDeadline.stop();
    UploadController* upload = uploadController();
    disconnect(upload, nullptr, this, nullptr);
    if (Measurement* measurement = measurementController()->getMeasurementOnHostById(lastMeasurementId)) {
        if (!measurement->eraseFromDisk())
            log() << "The measurement could not be removed completely." << endLine();
    }
    cleaning = false;
    TestCase::testEnd();
}

bool TestSetupRecordUpload::checkTracks(quint64 deviceSerial, Measurement* measurement)
{
    nrOfCompleteTracks = 0;
    nrOfIncompleteTracks = 0;
    TrackList* list = measurement->getTrackListConst(deviceSerial);
    if (!list)
        return false;
    const quint32 expectedFullRate = quint32(sSamplingFreq) * quint32(sRecordTime);
    const quint16 tracks = list->numberOfTracks();
    log() << "Tracks: " << tracks << endLine();
    // A unit that recorded nothing has checked nothing.
    if (tracks == 0)
        anyUnitFailed = true;
    const QString serialText = QString::number(deviceSerial, 16);
    for (quint16 i = 0; i < tracks; ++i) {
        Track* track = list->getTrackByIndex(quint8(i));
        if (!track) {
            ++nrOfIncompleteTracks;
            log() << " Track with index " << i << " not found? " << endLine();
            continue;
        }
        const quint16 factor = checkFactor(track->getTrackId(), sDownSampleMagneto, sDownSamplePressure);
        const quint32 expected = expectedFullRate / factor;
        const quint32 tolerance = quint32(sSecondsTolerance) * quint32(sSamplingFreq) / factor;
        const quint32 actual = track->getNumberOfSamples();
        const bool complete = isComplete(actual, expected, tolerance);
        if (complete)
            ++nrOfCompleteTracks;
        else
            ++nrOfIncompleteTracks;
        log() << " Track with index " << i << " for device " << serialText
              << (complete ? " correct. Actual number of samples:  " : " incorrect. Actual number of samples:  ")
              << actual << " expected: " << expected << "Tolerance: " << tolerance << endLine();
    }
    if (nrOfIncompleteTracks > 0)
        anyUnitFailed = true;
    return true;
}

void TestSetupRecordUpload::checkResult(quint64 deviceSerial)
{
    log() << endLine();
    log() << "==============================" << endLine();
    log() << "Device: << " << QString::number(deviceSerial, 16) << endLine();
    log() << "==============================" << endLine();
    log() << "complete tracks  = " << nrOfCompleteTracks << endLine();
    log() << "incomplete tracks = " << nrOfIncompleteTracks << endLine();
    log() << "=Messages:====================" << endLine();
    logStatistics(true);
}

void TestSetupRecordUpload::rememberLastMeasurement(quint64 measurementId)
{
    lastMeasurementId = measurementId;
}
