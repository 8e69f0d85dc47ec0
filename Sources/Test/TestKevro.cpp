/*
 * Records with the online KEVRO kits for a programmed time, checks that their units are idle
 * afterwards, uploads the recordings and counts the acceleration samples, repeated as the settings
 * ask. Timers and signals drive the steps: Part1() sets up a measurement and arms the timers, the
 * idle check leads to Part2(), and upload reports reach checkResult(), which starts the next
 * iteration after the last awaited unit. The steps share activeMeasurement and two sets of
 * expected serials. Timer callbacks can fire after a failure, so they first ask whether the test
 * has failed or ended.
 */
#include "TestKevro.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

#include "Clock.h"
#include "Communication/Messages/GetState.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/RecordController.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"
#include "Controller/UploadController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VereravuZuvoro.h"
#include "FirmwareCommon/common.h"
#include "VelkorHelper.h"

namespace {

TestKevro::Delays testKevroDelays;
const QString kTestKevroRule = QStringLiteral("==============================");

} // namespace

// The delays are shared by all tests of this kind and copied in the constructor, so a call affects
// tests created later and not a running one.
void TestKevro::setDelays(const Delays& delays)
{
    testKevroDelays = delays;
}

TestKevro::Delays TestKevro::delays()
{
    return testKevroDelays;
}

TestKevro::TestKevro(QObject* parent, TestController* testController)
    : TestCase(parent, testController)
{
    testParts.append(QStringLiteral("Part 1: Setup and start recording"));
    testParts.append(QStringLiteral("Part 2: Upload and check results"));
    const Delays waits = delays();
    sStartDelay = waits.startDelay;
    sCheckStateDelay = waits.checkStateDelay;
    sStateUpdateDelay = waits.stateUpdateDelay;

    // Reading has to wait until this constructor: Name() picks the file, and during the base
    // constructor it would still answer for TestCase.
    bool ok = false;
    const QJsonObject settings = readTestSettings(&ok);
    // Without a file the members keep their initial values. With one, all three are overwritten:
    // {"Iterations": 2} alone also sets the record time to 0 and switches the early stop off.
    if (ok) {
        // Numbers only: a key that is absent or not a number reads as 0.
        sRecordTime = quint16(settings.value(QStringLiteral("RecordTime")).toInt());
        sStopWhileRecording = settings.value(QStringLiteral("StopWhileRecording")).toInt() != 0;
        sIterations = settings.value(QStringLiteral("Iterations")).toInt();
    }
}

// Asks for one connected unit, then for one fully online KevroKit. The set-up, upload and
// measurement controllers are required here because later steps use them unchecked; the kit model
// and the record controller are tested again where they are used.
bool TestKevro::checkPreconditions()
{
    startLogPreconditions();
    DeviceManager* devices = testController ? testController->getDeviceManager() : nullptr;
    if (!devices || devices->getConnectedDeviceSerials().isEmpty()) {
        logPreconFailed(QStringLiteral(" needs at least one connected device"));
        endLogPreconditions();
        return false;
    }
    // Without a fully online kit nothing would be recorded, and the upload awaited for ever.
    KitModel* kits = testController->getKitsModel();
    bool kitOnline = false;
    for (int row = 0; kits && row < kits->rowCount() && !kitOnline; ++row) {
        auto* kit = qobject_cast<KevroKit*>(kits->getKitByIndex(row));
        kitOnline = kit && kits->isKitOnline(kit) == KitModel::KIT_FULLY;
    }
    if (!kitOnline || !testController->getSetupController() || !testController->getUploadController()
        || !testController->getMeasurementController()) {
        logPreconFailed(QStringLiteral(" needs at least one fully online KEVRO kit"));
        endLogPreconditions();
        return false;
    }
    logPreconSuccess();
    endLogPreconditions();
    return true;
}

void TestKevro::run()
{
    TestCase::run();
    currentTestStep = 1;
    overallResult = RESULT_RUNNING;
    // sIterations counts the iterations still to come after the current one: 2 gives 3 in all,
    // while 0 and negative numbers give 1. Both values are set before logPartStarted(), because a
    // part's start reports progressText(), which shows them.
    iterationCount = sIterations >= 0 ? sIterations + 1 : 1;
    iteration = 1;
    testStart();
    logPartStarted();

    // Each of these ends the test, whatever iteration runs.
    connect(testController->getSetupController(), &SetupController::setupFailed, this, &TestCase::setupFailed);
    // An empty list watches every unit, kit member or not. Connecting here and not in Part1(),
    // which runs again for each iteration, keeps one failure from being delivered several times.
    failOnDisconnect();
    if (RecordController* record = testController->getRecordController())
        connect(record, &RecordController::recordingActionFailed, this, qOverload<quint64>(&TestCase::PartFailed));
    Part1();
}

QString TestKevro::progressText() const
{
    return tr("Iteration %1 of %2: %3").arg(iteration).arg(iterationCount).arg(PartName().trimmed());
}

QString TestKevro::timeText(const QDateTime& time) const
{
    return time.toString(Qt::TextDate);
}

void TestKevro::Part1()
{
    MeasurementController* measurements = testController->getMeasurementController();
    activeMeasurement = measurements->generateMeasurementOnHost();
    if (!activeMeasurement) {
        failPart(tr("no measurement could be made"));
        return;
    }
    activeMeasurement->setLabel(QStringLiteral("TestKevro Testcase"));
    activeMeasurement->setMeasurementType(VelkorHelper::KEVRO);
    activeMeasurement->saveToDisk();
    measurements->addMeasurementOnHostToList(activeMeasurement);
    if (KitModel* kits = testController->getKitsModel())
        kits->addAllOnlineKitsToMeasurement(activeMeasurement->getMeasurementID());

    const QDateTime start = Clock::instance()->now().addSecs(sStartDelay);
    const QDateTime stop = start.addSecs(sRecordTime);
    activeMeasurement->setStartTime(start);
    activeMeasurement->setStopTime(stop);

    log() << kTestKevroRule << endLine();
    log() << "Iteration: " << sIterations << endLine();
    log() << kTestKevroRule << endLine();
    log() << "Test KEVRO, measurement start: " << timeText(start) << ",stop: " << timeText(stop) << endLine();
    log() << kTestKevroRule << endLine();

    // The wipe flag goes out with its initial value once; it is cleared right after, so every
    // later iteration passes false.
    testController->getSetupController()->setupKEVRO(activeMeasurement, sWipeDevices, true, true, false, false);
    sWipeDevices = false;
    activeMeasurement->saveToDisk();

    for (quint64 kitId : activeMeasurement->getKitIDsInMeasurement()) {
        auto* kit = qobject_cast<KevroKit*>(activeMeasurement->getKit(kitId));
        if (!kit)
            continue;
        // Each kit adds at most two serials, zero being left out. Both sets are empty when an
        // iteration begins: the idle check has emptied one before Part2(), and checkResult() moves
        // on only when the other is empty.
        for (quint64 serial : { kit->getHipSerial(), kit->getBpSerial() }) {
            if (serial == 0)
                continue;
            ExpectedUploadSerials.insert(serial);
            ExpectedIdleDevices.insert(serial);
        }
    }
    // A kit that went offline since the last iteration leaves nothing to record or await.
    if (ExpectedUploadSerials.isEmpty()) {
        log() << " No fully online KEVRO kit in measurement." << endLine();
        failPart(tr("no fully online KEVRO kit"));
        return;
    }
    // A kit unit that stops answering is gone for the test.
    failOnSilence(ExpectedUploadSerials.values());
    reportProgress(tr("%1, recording from %2 to %3")
                           .arg(progressText(), start.time().toString(QStringLiteral("hh:mm:ss")),
                                stop.time().toString(QStringLiteral("hh:mm:ss"))));

    // The timers count from now, as the programmed start does. With a start delay of 10, a record
    // time of 60 and further delays of 5 and 3, states are asked for after 75 s and judged after
    // 78 s; the units have those 3 s to answer.
    const int recordEnd = sStartDelay + sRecordTime;
    QTimer::singleShot((recordEnd + sCheckStateDelay) * 1000, this, [this] {
        if (!hasEnded() && !hasFailed())
            askDeviceStates();
    });
    QTimer::singleShot((recordEnd + sCheckStateDelay + sStateUpdateDelay) * 1000, this, [this] {
        if (!hasEnded() && !hasFailed())
            checkAllDevicesAreIdle();
    });
    // With the same numbers the stop comes after 10 + 60 / 2 = 40 s. The timers above are not
    // moved, so the idle check still waits for the full record time.
    if (sStopWhileRecording) {
        QTimer::singleShot((sStartDelay + sRecordTime / 2) * 1000, this, [this] {
            if (!hasEnded() && !hasFailed())
                StopRecording();
        });
    }
}

void TestKevro::StopRecording()
{
    // Every unit of the measurement's kits is told to stop. The set-up controller's
    // stopKEVRORecording stops only kits whose measurement copy is marked running, which only a
    // screen showing the measurement would do: during the test it would stop nothing.
    if (!activeMeasurement)
        return;
    SetupController* setup = testController->getSetupController();
    for (quint64 kitId : activeMeasurement->getKitIDsInMeasurement()) {
        if (Kit* kit = activeMeasurement->getKit(kitId))
            setup->stopKEVROKit(kit);
    }
}

void TestKevro::askDeviceStates()
{
    // The units are asked: a stored state may be older than the recording, and a unit that does
    // not answer must not pass as idle.
    reportProgress(tr("%1, asking the units for their state").arg(progressText()));
    // Without this, a unit that is mute now would be judged by its answer from the previous
    // iteration.
    answeredStates.clear();
    DeviceManager* devices = testController->getDeviceManager();
    for (quint64 serial : qAsConst(ExpectedIdleDevices)) {
        auto* query = new GetState(serial);
        connect(query, &GetState::gotDeviceState, devices, &DeviceManager::updateDeviceState);
        connect(query, &GetState::gotDeviceState, this, &TestKevro::stateAnswered);
        testController->scheduleMessage(query, false);
    }
}

void TestKevro::stateAnswered(quint64 deviceSerial, VereravuZuvoro::DeviceState state)
{
    if (!hasEnded())
        answeredStates.insert(deviceSerial, int(state));
}

// Idle units leave ExpectedIdleDevices, so what remains is mute or busy. With a1 idle, b2 mute and
// c3 busy the log mentions all three, but the failure names only b2, because missing answers are
// judged first.
void TestKevro::checkAllDevicesAreIdle()
{
    log() << " current time is: " << timeText(Clock::instance()->now()) << endLine();
    log() << " checking whether all devices are idle after measurement time." << endLine();
    // A set has no fixed order, so sorting keeps the log and the failure text comparable between
    // runs. The list is a copy, which lets the loop below remove from the set.
    QList<quint64> expected = ExpectedIdleDevices.values();
    std::sort(expected.begin(), expected.end());
    QStringList unanswered;
    for (quint64 serial : qAsConst(expected)) {
        if (!answeredStates.contains(serial)) {
            log() << "Device: << " << hex(serial) << " did not tell its state" << endLine();
            unanswered << hex(serial);
            continue;
        }
        const int state = answeredStates.value(serial);
        log() << "State of device " << hex(serial) << " after record period: " << state << endLine();
        if (state == VereravuZuvoro::STATE_IDLE)
            ExpectedIdleDevices.remove(serial);
    }
    if (!unanswered.isEmpty()) {
        failPart((unanswered.size() == 1 ? tr("unit %1 did not tell its state") : tr("units %1 did not tell their state"))
                         .arg(unanswered.join(QStringLiteral(", "))));
        return;
    }
    if (ExpectedIdleDevices.isEmpty()) {
        log() << "Start Upload in: " << sUploadDelay << " ms " << endLine();
        QTimer::singleShot(sUploadDelay, this, [this] {
            if (!hasEnded() && !hasFailed())
                Part2();
        });
        return;
    }
    QList<quint64> busy = ExpectedIdleDevices.values();
    std::sort(busy.begin(), busy.end());
    QStringList names;
    for (quint64 serial : qAsConst(busy))
        names << hex(serial);
    log() << "Devices not idle after recording period: " << ExpectedIdleDevices.size() << endLine();
    failPart((names.size() == 1 ? tr("unit %1 not idle after the recording period")
                                : tr("units %1 not idle after the recording period"))
                     .arg(names.join(QStringLiteral(", "))));
}

void TestKevro::Part2()
{
    logPartSuccess();
    currentTestStep = 2;
    logPartStarted();
    UploadController* upload = testController->getUploadController();
    // Part2() runs once per iteration. With plain connections the second iteration would get each
    // report twice, the third three times.
    connect(upload, &UploadController::uploadAborted, this, &TestKevro::uploadAbortReported, Qt::UniqueConnection);
    connect(upload, &UploadController::uploadDone, this, &TestKevro::checkResult, Qt::UniqueConnection);
    measureUploadTime.start();
    upload->uploadKevroMeasurement(activeMeasurement, true);
    log() << "upload started. " << endLine();
    // The pass must be set before testEnd(), which would otherwise cancel the upload just started
    // and remove the measurement.
    if (sIterations == 0) {
        // The last iteration: its upload is started, not awaited.
        overallResult = RESULT_PASS;
        testEnd();
    }
}

void TestKevro::uploadAbortReported(quint64 DeviceSerial, quint64 MeasurementId)
{
    if (hasEnded() || !activeMeasurement || MeasurementId != activeMeasurement->getMeasurementID())
        return;
    ExpectedUploadSerials.remove(DeviceSerial);
    // testEnd() cancels uploads itself; an abort reported during that clean-up is its own doing
    // and no new failure.
    if (cleaning)
        return;
    failPart(tr("unit %1 did not upload its recording").arg(hex(DeviceSerial)),
             QStringLiteral("Device: << ") + hex(DeviceSerial) + QStringLiteral(" upload aborted"));
}

// Handles one unit's finished upload. With two units awaited, the first good report only books its
// result; the second empties the set and calls nexIteration(). A missing track list or too few
// samples fails the test without waiting for the other unit.
void TestKevro::checkResult(quint64 DeviceSerial, quint64 MeasurementId)
{
    // Reports of other measurements' uploads are not this test's.
    if (hasEnded() || cleaning || !activeMeasurement || MeasurementId != activeMeasurement->getMeasurementID())
        return;
    ExpectedUploadSerials.remove(DeviceSerial);
    Measurement* uploaded = testController->getMeasurementController()->getMeasurementOnHostById(MeasurementId);
    log() << "Measurement uploaded: " << QString::number(MeasurementId) << endLine();
    TrackList* list = uploaded ? uploaded->getTrackListConst(DeviceSerial) : nullptr;
    if (!list) {
        log() << "No track list of device " << hex(DeviceSerial) << " in measurement." << endLine();
        failPart(tr("unit %1 uploaded no track list").arg(hex(DeviceSerial)));
        return;
    }
    nrOfTracks = list->numberOfTracks();
    log() << endLine();
    log() << kTestKevroRule << endLine();
    log() << "Device: << " << hex(DeviceSerial) << endLine();
    log() << kTestKevroRule << endLine();
    log() << "tracks:   " << nrOfTracks << endLine();
    log() << kTestKevroRule << endLine();

    bool good = true;
    // checkTrack() stands left of &&, so each axis is checked and logged even after an earlier one
    // fell short; the other way round, the first failure would skip the rest.
    for (Track::TrackIDs axis : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW })
        good = checkTrack(DeviceSerial, axis, kMinimumAccelerationSamples) && good;

    log() << kTestKevroRule << endLine();
    log() << endLine();
    log() << "=Messages:====================" << endLine();
    log() << "success  = " << testController->getSuccess() << endLine();
    log() << "fail     = " << testController->getFail() << endLine();
    log() << "tAverage = " << testController->getTAverage() << endLine();
    log() << "kB/s Average = " << testController->getKbpsAverage() << endLine();

    if (!good) {
        failPart(tr("unit %1 holds fewer than %2 samples of an acceleration axis")
                         .arg(hex(DeviceSerial))
                         .arg(kMinimumAccelerationSamples));
        return;
    }
    overallResult = RESULT_PASS;
    if (ExpectedUploadSerials.isEmpty())
        nexIteration();
}

// A passed test, or one without a measurement, goes straight to the base class and keeps what it
// recorded; otherwise the clean-up comes first. During it, cleaning bars a second entry, since
// cancelling uploads or removing the measurement can raise signals that lead back here before the
// test counts as ended.
void TestKevro::testEnd()
{
    if (hasEnded() || cleaning)
        return;
    if (overallResult == RESULT_PASS || !activeMeasurement) {
        TestCase::testEnd();
        return;
    }
    // A failed or cancelled iteration leaves no unit recording for it and no measurement.
    cleaning = true;
    const quint64 id = activeMeasurement->getMeasurementID();
    log() << "Stopping the kits' units and removing measurement " << id << endLine();
    SetupController* setup = testController->getSetupController();
    if (currentTestStep < 2) {
        // Stopped whatever their stored state: a unit waiting for its programmed start shows
        // idle, and would record later.
        for (quint64 kitId : activeMeasurement->getKitIDsInMeasurement()) {
            if (Kit* kit = activeMeasurement->getKit(kitId)) {
                for (quint64 serial : kit->getKitDeviceSerials())
                    setup->stopUnitRecording(serial, { INDEX_FEATURE_REC_ON_TIME, INDEX_FEATURE_RECORD });
            }
        }
    } else {
        // The running uploads end (and save what they read) before the measurement goes.
        testController->getUploadController()->cancelAllUploads(activeMeasurement);
    }
    removeHostMeasurement(id);
    // The measurement is gone from the host by now, and other methods test this pointer for null
    // before they use it.
    activeMeasurement = nullptr;
    cleaning = false;
    TestCase::testEnd();
}

// Returns false when the list or the track is missing or holds too few samples. The limit itself
// is enough: with a minimum of 100, 100 samples pass and 99 fail.
bool TestKevro::checkTrack(quint64 DeviceSerial, Track::TrackIDs trackId, quint32 minSamples)
{
    TrackList* list = activeMeasurement ? activeMeasurement->getTrackListConst(DeviceSerial) : nullptr;
    const QString label = Track::LabelFromId(trackId) + QStringLiteral(",") + QString::number(int(trackId), 16);
    Track* track = list ? list->getTrackById(quint16(trackId), false) : nullptr;
    if (list)
        nrOfTracks = list->numberOfTracks();
    if (!track) {
        log() << "track Missing from Tracklist: " << label << endLine();
        return false;
    }
    const quint32 samples = track->getNumberOfSamples();
    const bool complete = samples >= minSamples;
    log() << (complete ? "track present and complete:" : "track has too little samples:") << label
          << " expected / got: " << minSamples << "/" << samples << endLine();
    return complete;
}

// The old count decides, not the lowered one. Starting from 2, the first call finds 2 and leaves
// 1, the second finds 1 and leaves 0, and the third iteration ends in Part2() without coming here.
// The end below is thus for a negative setting: -1 runs one iteration whose upload is awaited and
// checked.
void TestKevro::nexIteration()
{
    const qint32 remaining = sIterations;
    sIterations = remaining - 1;
    if (remaining <= 0) {
        testEnd();
        return;
    }
    ++iteration;
    log() << endLine();
    log() << kTestKevroRule << endLine();
    log() << "Upload took " << measureUploadTime.elapsed() << " ms ." << endLine();
    log() << kTestKevroRule << endLine();
    log() << endLine();
    reportProgress(progressText());
    // Part1() puts a new measurement into activeMeasurement; the one just checked stays on the
    // host, and a later failure removes only the new one.
    Part1();
}
