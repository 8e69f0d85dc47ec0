/*
 * Runs a recording from set-up to sample check as five chained parts, each entered from a
 * controller's signal or a timer started by the part before. The measurement id caught when the
 * recording is created ties them together: later parts look the measurement up by it again. Two
 * sets of serials act as gates: the awaited stops must be empty before the upload begins, the
 * awaited uploads before the tracks are checked. An unsuccessful end goes through the testEnd()
 * override, which cleans up, if need be waiting for cancelled uploads, before the base class ends
 * the test.
 */
#include "TestSetupRecordUpload.h"

#include "Clock.h"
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
    bool ok = false;
    const QJsonObject settings = readTestSettings(&ok);
    // Otherwise the defaults from the header stand, among them 120 s of recording at 1000 Hz.
    if (ok) {
        // A present file: integers only, 0 for a key that is absent or not a number.
        sRecordTime = quint16(settings.value(QStringLiteral("RecordTime")).toInt(0));
        sSecondsTolerance = quint16(settings.value(QStringLiteral("SecondsTolerance")).toInt(0));
        sSamplingFreq = quint16(settings.value(QStringLiteral("SamplingFrequency")).toInt(0));
        sDownSampleMagneto = quint16(settings.value(QStringLiteral("DownSampleMagneto")).toInt(0));
        sDownSamplePressure = quint16(settings.value(QStringLiteral("DownSamplePressure")).toInt(0));
        // How long the units may take to report their recording stopped; absent: the default.
        const int stopTimeout = settings.value(QStringLiteral("StopTimeout")).toInt(0);
        // Zero or a negative number keeps the default; a zero interval would make the stop
        // deadline fire at once.
        if (stopTimeout > 0)
            stopTimeoutSeconds = stopTimeout;
    }
    // Part 2 names the recording time it waits.
    testParts << QStringLiteral("Part 1: Setup")
              << QStringLiteral("Part 2: Enable Recording, Wait %1 Seconds").arg(sRecordTime)
              << QStringLiteral("Part 3: Stop Recording") << QStringLiteral("Part 4: Upload")
              << QStringLiteral("Part 5: Check uploaded Samples");
    stopDeadline.setSingleShot(true);
    connect(&stopDeadline, &QTimer::timeout, this, &TestSetupRecordUpload::stopOverdue);
    cleanupDeadline.setSingleShot(true);
    connect(&cleanupDeadline, &QTimer::timeout, this, &TestSetupRecordUpload::finishCleanup);
}

quint16 TestSetupRecordUpload::checkFactor(quint16 trackId, quint16 magnetoFactor, quint16 pressureFactor)
{
    // The range tests rely on the three magnetometer ids, and likewise the three pressure sensor
    // ids, being consecutive in Track.
    quint16 factor = 1;
    if (trackId >= Track::MPU9250_MAG_X_RAW && trackId <= Track::MPU9250_MAG_Z_RAW)
        factor = magnetoFactor;
    else if (trackId >= Track::MS5637_PRESS && trackId <= Track::MS5637_ASL)
        factor = pressureFactor;
    // checkTracks() divides by this result, so it must not be 0.
    return factor == 0 ? 1 : factor;
}

QList<quint16> TestSetupRecordUpload::tracksSetUp()
{
    // This list has to match the add calls in run(). A track listed here but not set up makes
    // every uploaded unit fail as incomplete; one set up but not listed is never reported as
    // missing.
    return { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW,
             Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW,
             Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW,
             Track::MS5637_PRESS,      Track::MS5637_TEMP,      Track::MS5637_ASL };
}

bool TestSetupRecordUpload::isComplete(quint32 actual, quint32 expected, quint32 tolerance)
{
    // The values are unsigned, so the smaller is taken from the larger: 119000 against 120000
    // gives 1000, where a plain subtraction would wrap to 4294966296.
    const quint32 difference = actual > expected ? actual - expected : expected - actual;
    // The bound itself is outside: with 120000 expected and a tolerance of 6000, 114001 samples
    // are complete and 114000 are not. A tolerance of 0 rejects even an exact count.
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
    connect(setup, &SetupController::setupFailed, this, &TestCase::setupFailed);
    setup->prepareForSetup();
    setup->setFeature(INDEX_FEATURE_POWER_MANAGER, false);
    setup->setBaseFrequency(sSamplingFreq);
    setup->addRawAccelTracks(0);
    setup->addRawGyroTracks(0);
    // The two factors used here are also passed to checkFactor() in checkTracks(). Set-up and
    // check have to use the same values, or good tracks would be judged by the wrong count.
    setup->addRawMagnetoTracks(sDownSampleMagneto);
    setup->addPressureTracks(sDownSamplePressure);
    setup->finishSetup();
    connect(setup, &SetupController::setupDone, this, &TestSetupRecordUpload::Part2);
}

void TestSetupRecordUpload::Part2()
{
    // A further setupDone would enter this part again and start a second recording, so the
    // connection goes before anything else, even when the test has ended.
    disconnect(setupController(), &SetupController::setupDone, this, &TestSetupRecordUpload::Part2);
    if (hasEnded())
        return;
    qDebug().noquote() << " TestSetupRecordUpload Part 2 starts.";
    logPartSuccess();
    currentTestStep = 2;
    logPartStarted();
    RecordController* record = recordController();
    // Connected ahead of startRecording(), so the id is caught even if it is announced inside that
    // call. Without it the later parts could not find the measurement.
    connect(record, &RecordController::generatedNewMeasurement, this, &TestSetupRecordUpload::rememberLastMeasurement);
    connect(record, &RecordController::recordingActionFailed, this, qOverload<quint64>(&TestCase::PartFailed),
            Qt::UniqueConnection);
    connect(record, &RecordController::recordingStarted, this, &TestSetupRecordUpload::recordingReported,
            Qt::UniqueConnection);
    // Kept as a fallback: Part3() takes it as the measurement's start when no unit's report has
    // set one.
    recordingRequested = Clock::instance()->now();
    record->startRecording();
    // The wait counts from the request and not from the first unit's report. Whatever a unit needs
    // to get going is missing from its samples, and the tolerance has to cover it.
    QTimer::singleShot(int(sRecordTime) * 1000, this, &TestSetupRecordUpload::Part3);
}

void TestSetupRecordUpload::recordingReported(quint64 deviceSerial)
{
    Q_UNUSED(deviceSerial)
    // The recording starts when the first unit reports it records (unless the measurement has
    // its start already): the samples' times count from there.
    Measurement* measurement = measurementController()->getMeasurementOnHostById(lastMeasurementId);
    // Once the start is valid, reports from further units change nothing, so the earliest one
    // handled here decides.
    if (hasEnded() || !measurement || measurement->getStartTime().isValid())
        return;
    measurement->setStartTime(Clock::instance()->now());
    measurement->saveToDisk();
}

void TestSetupRecordUpload::Part3()
{
    // The single-shot timer from part 2 is not cancelled when the test fails or ends during the
    // wait, so this check keeps such a test from moving on.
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
        // The measurement ends at its stop: what a unit records after it (it took the stop
        // late) stays out of the upload.
        if (!measurement->getStartTime().isValid())
            measurement->setStartTime(recordingRequested);
        measurement->setStopTime(Clock::instance()->now());
        measurement->saveToDisk();
        for (quint64 serial : measurement->getDeviceSerialsInMeasurement()) {
            // An offline unit is left out, since waiting for its report would hold the part until
            // the deadline fails it.
            if (deviceManager()->getDeviceOnline(serial))
                awaitedStops.insert(serial);
        }
    }
    RecordController* record = recordController();
    // The awaited set is filled and this connection made before the stop is sent, so a unit that
    // answers at once is still counted.
    connect(record, &RecordController::recordingStopped, this, &TestSetupRecordUpload::stopReported,
            Qt::UniqueConnection);
    stopDeadline.start(stopTimeoutSeconds * 1000);
    // A refused or unanswered stop fails the part.
    record->stopRecording();
}

void TestSetupRecordUpload::stopReported(quint64 deviceSerial)
{
    // The step check drops reports that come outside part 3, so the upload cannot be started a
    // second time.
    if (hasEnded() || hasFailed() || currentTestStep != 3)
        return;
    // Removal by serial makes repeated reports harmless: with units A and B awaited, two reports
    // from A still leave B in the set.
    awaitedStops.remove(deviceSerial);
    if (awaitedStops.isEmpty())
        Part4(deviceSerial);
}

void TestSetupRecordUpload::stopOverdue()
{
    if (hasEnded() || hasFailed() || currentTestStep != 3)
        return;
    // A QSet has no defined order, so the serials are sorted to keep the log and the failure text
    // the same from run to run.
    QList<quint64> silent = awaitedStops.values();
    std::sort(silent.begin(), silent.end());
    QStringList names;
    for (quint64 serial : qAsConst(silent)) {
        names << hex(serial);
        log() << "Device: << " << hex(serial) << " did not report its recording stopped within "
              << stopTimeoutSeconds << " s" << endLine();
    }
    failPart((names.size() == 1 ? tr("unit %1 did not report its recording stopped within %2 s")
                                : tr("units %1 did not report their recording stopped within %2 s"))
                     .arg(names.join(QStringLiteral(", ")))
                     .arg(stopTimeoutSeconds));
}

void TestSetupRecordUpload::Part4(quint64 deviceSerial)
{
    Q_UNUSED(deviceSerial)
    RecordController* record = recordController();
    // The stop reports and their deadline belong to part 3. Both are shut off before the check
    // below, so this happens for a failed test too.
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
        failPart(tr("measurement %1 is not on the host").arg(hex(lastMeasurementId)));
        return;
    }
    // The upload controller uploads from the online units of the measurement: their reports
    // are awaited.
    for (quint64 serial : measurement->getDeviceSerialsInMeasurement()) {
        // The online state is read afresh, so a unit that dropped out since the stop is not
        // awaited here.
        if (deviceManager()->getDeviceOnline(serial))
            awaitedUploads.insert(serial);
    }
    // With nothing awaited, unitReported() would discard every report and the test would never
    // leave this part.
    if (awaitedUploads.isEmpty()) {
        failPart(tr("no unit of the measurement is online"));
        return;
    }
    UploadController* upload = uploadController();
    // Both signals are connected, and the awaited set is filled, before the upload starts, so an
    // abort raised inside uploadMeasurement() is counted as well.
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
    // remove() returns false for a serial that is not awaited, which drops a unit's second report
    // as well as units that were never part of this upload. The id check drops reports about other
    // measurements.
    if (hasEnded() || measurementId != lastMeasurementId || !awaitedUploads.remove(deviceSerial))
        return;
    // A failed test that cancelled the uploads removes the measurement once they have ended.
    if (cleaning) {
        // During clean-up the reports just count down; done or aborted no longer matters, as the
        // result is already settled.
        if (awaitedUploads.isEmpty())
            finishCleanup();
        return;
    }
    (done ? uploadedUnits : abortedUnits).append(deviceSerial);
    // Aborted units count as having reported, so one abort does not hold up the check of the
    // others: done, aborted, done ends with two units to check and one noted as failed.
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
        failPart(tr("measurement %1 is not on the host").arg(hex(measurementId)));
        return;
    }
    log() << "Measurement uploaded: " << measurementId << endLine();
    QStringList failures;
    for (quint64 serial : qAsConst(abortedUnits)) {
        log() << "Device: << " << hex(serial) << " upload aborted" << endLine();
        failures << tr("unit %1 did not upload its recording").arg(hex(serial));
        anyUnitFailed = true;
    }
    for (quint64 serial : qAsConst(uploadedUnits)) {
        // checkTracks() must run before checkResult() for each unit: it resets and fills the track
        // counters that checkResult() prints.
        const QString failure = checkTracks(serial, measurement);
        if (!failure.isEmpty())
            failures << failure;
        checkResult(serial);
    }
    overallResult = anyUnitFailed ? RESULT_FAIL : RESULT_PASS;
    // Every unit has reported: nothing writes into the measurement any more.
    removeHostMeasurement(lastMeasurementId);
    // Set before either way out below, so that testEnd() goes straight to the base class instead
    // of stopping units and removing the measurement again.
    cleanedUp = true;
    if (anyUnitFailed) {
        // The reasons of all failed units are joined into one message, so the first failure does
        // not hide the rest.
        failPart(failures.join(QStringLiteral("; ")));
        return;
    }
    testEnd();
}

void TestSetupRecordUpload::testEnd()
{
    // While the clean-up waits for cancelled uploads the test has not ended yet, and a second call
    // in that time must not start another clean-up.
    if (hasEnded() || cleaning)
        return;
    // A test that failed after its recording started leaves no unit recording and nothing
    // recorded behind, as a passing test does; it ends once that is done.
    if (overallResult == RESULT_PASS || lastMeasurementId == 0 || cleanedUp) {
        // Three cases need no clean-up: a passed test, a failure before any recording was created
        // (the id is still 0), and a measurement that has already been removed.
        TestCase::testEnd();
        return;
    }
    // Set before the calls below, because unitReported() picks its branch by this flag and an
    // abort may arrive while the uploads are being cancelled.
    cleaning = true;
    stopDeadline.stop();
    RecordController* record = recordController();
    // Drops every connection from the record controller to this test, so the stop sent below
    // cannot come back as a failed part or lead into the upload.
    disconnect(record, nullptr, this, nullptr);
    log() << "Stopping the recording units and removing measurement " << lastMeasurementId << endLine();
    Measurement* measurement = measurementController()->getMeasurementOnHostById(lastMeasurementId);
    // Up to part 3 units may still be recording. Part 4 is entered after each awaited unit has
    // reported its stop, so from there no stop is sent.
    if (currentTestStep <= 3)
        record->stopRecording();
    if (currentTestStep >= 4 && measurement && !awaitedUploads.isEmpty()) {
        // The uploads still running end first: nothing may write into the measurement after
        // it is removed. A unit whose upload does not end in time holds it no longer.
        uploadController()->cancelAllUploads(measurement);
        // Whichever comes first finishes the clean-up: the last awaited report through
        // unitReported(), or this timer.
        cleanupDeadline.start(stopTimeoutSeconds * 1000);
        return;
    }
    finishCleanup();
}

void TestSetupRecordUpload::finishCleanup()
{
    // The last upload report, the deadline and testEnd() all lead here, and the first to arrive
    // does the work. If the cancelled uploads all end inside cancelAllUploads(), the deadline is
    // started afterwards and its later call stops at this check.
    if (cleanedUp || hasEnded())
        return;
    cleanedUp = true;
    cleanupDeadline.stop();
    UploadController* upload = uploadController();
    // Cut before the measurement is removed, so a late upload report no longer reaches this test.
    disconnect(upload, nullptr, this, nullptr);
    removeHostMeasurement(lastMeasurementId);
    cleaning = false;
    // The base version is called directly, since the work of the override is done at this point.
    TestCase::testEnd();
}

QString TestSetupRecordUpload::checkTracks(quint64 deviceSerial, Measurement* measurement)
{
    // The counters describe one unit at a time; without the reset, one unit's incomplete tracks
    // would also fail the units checked after it.
    nrOfCompleteTracks = 0;
    nrOfIncompleteTracks = 0;
    const QString serialText = hex(deviceSerial);
    const QList<quint16> asked = tracksSetUp();
    TrackList* list = measurement->getTrackListConst(deviceSerial);
    // A unit without a track list counts as having no tracks: the loop is skipped, and all 12
    // tracks asked for end up as missing.
    const quint16 tracks = list ? list->numberOfTracks() : 0;
    log() << "Tracks: " << tracks << endLine();
    // The product is formed in 32 unsigned bits, which hold even the largest pair of settings:
    // 65535 times 65535 is 4294836225.
    const quint32 expectedFullRate = quint32(sSamplingFreq) * quint32(sRecordTime);
    for (quint16 i = 0; i < tracks; ++i) {
        Track* track = list->getTrackByIndex(quint8(i));
        if (!track) {
            ++nrOfIncompleteTracks;
            log() << " Track with index " << i << " not found? " << endLine();
            continue;
        }
        const quint16 factor = checkFactor(track->getTrackId(), sDownSampleMagneto, sDownSamplePressure);
        // Expectation and tolerance shrink by the same factor. At 1000 Hz, 120 s, 6 s of tolerance
        // and a factor of 100, a pressure track should have 1200 samples with a tolerance of 60,
        // so 1141 to 1259 are accepted.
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
    // Every track the set-up asked for has to be there: a unit that stored fewer did not record
    // what the test set up, however complete the others are.
    QStringList missing;
    for (quint16 id : asked) {
        if (list && list->getTrackById(id, false))
            continue;
        missing << QString::number(id, 16);
        // Missing tracks add to the same counter as stored ones with a wrong count: two of those
        // and one missing make 3 incomplete tracks.
        ++nrOfIncompleteTracks;
        log() << " Track " << QString::number(id, 16) << " for device " << serialText << " not stored" << endLine();
    }
    if (nrOfIncompleteTracks == 0)
        return QString();
    // Part5() takes the verdict of the whole test from this flag, so one bad unit fails the test
    // even if the units after it are complete.
    anyUnitFailed = true;
    // Missing tracks take precedence in the returned text; tracks with a wrong count are then
    // found in the log alone.
    if (!missing.isEmpty())
        return tr("unit %1 did not store %2 of %3 tracks (%4)")
                .arg(serialText)
                .arg(missing.size())
                .arg(asked.size())
                .arg(missing.join(QStringLiteral(", ")));
    return tr("unit %1 has %2 incomplete tracks").arg(serialText).arg(nrOfIncompleteTracks);
}

void TestSetupRecordUpload::checkResult(quint64 deviceSerial)
{
    log() << endLine();
    log() << "==============================" << endLine();
    log() << "Device: << " << QString::number(deviceSerial, 16) << endLine();
    log() << "==============================" << endLine();
    // These are the figures of the latest checkTracks() call, so they belong to this unit as long
    // as the two calls stay paired.
    log() << "complete tracks  = " << nrOfCompleteTracks << endLine();
    log() << "incomplete tracks = " << nrOfIncompleteTracks << endLine();
    log() << "=Messages:====================" << endLine();
    logStatistics(true);
}

void TestSetupRecordUpload::rememberLastMeasurement(quint64 measurementId)
{
    // A value other than 0 also tells testEnd() that a recording was created and may have to be
    // stopped and removed.
    lastMeasurementId = measurementId;
}
