#include "TestKevro.h"

#include <QDateTime>
#include <QTimer>

#include "Clock.h"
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
#include "VelkorHelper.h"

namespace {

TestKevro::Delays testKevroDelays;
const QString kTestKevroRule = QStringLiteral("==============================");

} // namespace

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

    bool ok = false;
    const QJsonObject settings = readTestSettings(&ok);
    if (ok) {
        // Numbers only: a key that is absent or not a number reads as 0.
        sRecordTime = quint16(settings.value(QStringLiteral("RecordTime")).toInt());
        sStopWhileRecording = settings.value(QStringLiteral("StopWhileRecording")).toInt() != 0;
        sIterations = settings.value(QStringLiteral("Iterations")).toInt();
    }
}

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
    testStart();
    logPartStarted();

    // Each of these ends the test, whatever iteration runs.
    connect(testController->getSetupController(), &SetupController::setupFailed, this,
            qOverload<>(&TestCase::PartFailed));
    failOnDisconnect();
    if (RecordController* record = testController->getRecordController())
        connect(record, &RecordController::recordingActionFailed, this, qOverload<quint64>(&TestCase::PartFailed));
    Part1();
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
        PartFailed();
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

    testController->getSetupController()->setupKEVRO(activeMeasurement, sWipeDevices, true, true, false, false);
    sWipeDevices = false;
    activeMeasurement->saveToDisk();

    for (quint64 kitId : activeMeasurement->getKitIDsInMeasurement()) {
        auto* kit = qobject_cast<KevroKit*>(activeMeasurement->getKit(kitId));
        if (!kit)
            continue;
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
        PartFailed();
        return;
    }

    const int recordEnd = sStartDelay + sRecordTime;
    QTimer::singleShot((recordEnd + sCheckStateDelay) * 1000, this, [this] {
        if (!hasEnded())
            testController->getSetupController()->requestAllDeviceState();
    });
    QTimer::singleShot((recordEnd + sCheckStateDelay + sStateUpdateDelay) * 1000, this, [this] {
        if (!hasEnded())
            checkAllDevicesAreIdle();
    });
    if (sStopWhileRecording) {
        QTimer::singleShot((sStartDelay + sRecordTime / 2) * 1000, this, [this] {
            if (!hasEnded())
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

void TestKevro::checkAllDevicesAreIdle()
{
    log() << " current time is: " << timeText(Clock::instance()->now()) << endLine();
    log() << " checking whether all devices are idle after measurement time." << endLine();
    DeviceManager* devices = testController->getDeviceManager();
    const QSet<quint64> expected = ExpectedIdleDevices;
    for (quint64 serial : expected) {
        VereravuZuvoro* unit = devices->getDeviceBySerial(serial);
        if (!unit)
            continue;
        log() << "State of device " << QString::number(serial, 16) << " after record period: "
              << int(unit->getState()) << endLine();
        if (unit->getState() == VereravuZuvoro::STATE_IDLE)
            ExpectedIdleDevices.remove(serial);
    }
    if (ExpectedIdleDevices.isEmpty()) {
        log() << "Start Upload in: " << sUploadDelay << " ms " << endLine();
        QTimer::singleShot(sUploadDelay, this, [this] {
            if (!hasEnded())
                Part2();
        });
        return;
    }
    overallResult = RESULT_FAIL;
    log() << "Devices not idle after recording period: " << ExpectedIdleDevices.size() << endLine();
    testEnd();
}

void TestKevro::Part2()
{
    logPartSuccess();
    currentTestStep = 2;
    logPartStarted();
    UploadController* upload = testController->getUploadController();
    connect(upload, &UploadController::uploadAborted, this, qOverload<>(&TestCase::PartFailed), Qt::UniqueConnection);
    connect(upload, &UploadController::uploadDone, this, &TestKevro::checkResult, Qt::UniqueConnection);
    measureUploadTime.start();
    upload->uploadKevroMeasurement(activeMeasurement, true);
    log() << "updload started. " << endLine();
    if (sIterations == 0) {
        // The last iteration: its upload is started, not awaited.
        overallResult = RESULT_PASS;
        testEnd();
    }
}

void TestKevro::checkResult(quint64 DeviceSerial, quint64 MeasurementId)
{
    // Reports of other measurements' uploads are not this test's.
    if (hasEnded() || !activeMeasurement || MeasurementId != activeMeasurement->getMeasurementID())
        return;
    ExpectedUploadSerials.remove(DeviceSerial);
    Measurement* uploaded = testController->getMeasurementController()->getMeasurementOnHostById(MeasurementId);
    log() << "Measurement uploaded: " << QString::number(MeasurementId) << endLine();
    TrackList* list = uploaded ? uploaded->getTrackListConst(DeviceSerial) : nullptr;
    if (!list) {
        log() << "No track list of device " << QString::number(DeviceSerial, 16) << " in measurement." << endLine();
        PartFailed();
        return;
    }
    nrOfTracks = list->numberOfTracks();
    log() << endLine();
    log() << kTestKevroRule << endLine();
    log() << "Device: << " << QString::number(DeviceSerial, 16) << endLine();
    log() << kTestKevroRule << endLine();
    log() << "tracks:   " << nrOfTracks << endLine();
    log() << kTestKevroRule << endLine();

    bool good = true;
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
        overallResult = RESULT_FAIL;
        testEnd();
        return;
    }
    overallResult = RESULT_PASS;
    if (ExpectedUploadSerials.isEmpty())
        nexIteration();
}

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

void TestKevro::nexIteration()
{
    const qint32 remaining = sIterations;
    sIterations = remaining - 1;
    if (remaining <= 0) {
        testEnd();
        return;
    }
    log() << endLine();
    log() << kTestKevroRule << endLine();
    log() << "Upload took " << measureUploadTime.elapsed() << " ms ." << endLine();
    log() << kTestKevroRule << endLine();
    log() << endLine();
    Part1();
}
