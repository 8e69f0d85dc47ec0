// The magnetometer calibration of the set-up controller against simulated units on
// pseudo-terminals: what the unit is told and when, the steps as the unit runs, is unplugged
// (the simulator closes its terminal), is plugged in again (a new terminal on the same port name)
// and goes idle; the upload into the calibration measurement; the processing step through a test
// double of the processing requests and through the processor controller with the real
// calibration; the clean-up at the end; a fit that fails; that the dialog's Cancel or a
// second start stops the unit that still records for the calibration and leaves nothing of it
// connected; and that the calibration measurement's stored times are when the unit took its
// record switch on and off.
//
// A simulated unit holds its whole recording as soon as it starts: the program's clock (a fake
// one) moves on by the recording's length while the unit is unplugged and turned, so that the
// stored stop covers every sample, as it does for a unit that records as the time passes.

#include "SetupRig.h"

#include "Controller/ProcessorController.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/MeasurementsModel.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtConcurrent>
#include <QtTest/QtTest>

#include <memory>

using namespace SetupTest;
using Step = SetupController::MagnetoCalibration;

namespace {

constexpr quint64 kFirst = 0x51;
constexpr quint64 kSecond = 0xA2;
constexpr quint32 kSamples = 1500;
// Half a minute and a little more: what the real calibration needs at the least.
constexpr quint32 kCalibrationSamples = 3100;
constexpr int kProcessor = 2305;

// The processing road as the calibration sees it: records each request and, like the
// calibration processing, stores a calibration of the unit for the measurement it was given.
// The request's run ends when the test says so (finish()).
class ProcessingDouble : public ProcessingRequests
{
public:
    ~ProcessingDouble() override { finish(); }
    struct Call
    {
        quint64 measurementId;
        int processorId;
        bool liveMode;
        bool forceProcess;
        QString kitString;
    };
    quint64 serial = 0;
    QList<Call> calls;
    // What the measurement held when processing was asked for.
    std::function<void(quint64)> onRequest;

    QFuture<void> processMeasurement(quint64 measurementId, quint16 processorId, bool liveMode, bool forceProcess,
                                     QString kitString) override
    {
        calls.append({ measurementId, processorId, liveMode, forceProcess, kitString });
        if (onRequest)
            onRequest(measurementId);
        CalibrationDataMatrix::calibrationMatrixElipsoid fit;
        fit.e_radii[0] = fit.e_radii[1] = fit.e_radii[2] = 48.0;
        CalibrationDataMatrix(measurementId, serial, fit).saveToDisk();
        finish();
        run = QFutureInterface<void>();
        run.reportStarted();
        return run.future();
    }
    void finish()
    {
        if (run.isRunning())
            run.reportFinished();
    }
    QFutureInterface<void> run { QFutureInterfaceBase::NoState };
};

// The calibration's raw magnetometer track as the unit is told to add it.
QString magTrack(quint64 serial, int track)
{
    return QStringLiteral("<AddTrack> ") + hexBytes(serial, 8) + ' ' + hexBytes(track, 2) + " 00 00 01 01";
}

QList<Step> stepsOf(const QSignalSpy& spy)
{
    QList<Step> out;
    for (const QList<QVariant>& call : spy)
        out << call.at(0).value<Step>();
    return out;
}

// A unit whose recordings hold its raw magnetometer, kSamples samples as soon as they start,
// turned in every direction as the calibration asks.
ThreadedUnit* addMagnetometerUnit(SetupRig& rig, quint64 serial, quint32 samples = kSamples)
{
    ThreadedUnit* unit = rig.road.addUnit(serial, samples);
    unit->call([unit] {
        auto& recorder = unit->unit->sim.state().recorder;
        recorder.turnedInEveryDirection = true;
        recorder.tracks.clear();
        for (quint16 id : { 0x130, 0x131, 0x132 })
            recorder.tracks.append({ { id, 2, 1, 1 }, { 2 }, true });
    });
    return unit;
}

// The calibration measurement: the only host measurement that holds the unit.
Measurement* calibrationMeasurement(SetupRig& rig, quint64 serial)
{
    Measurement* found = nullptr;
    for (Measurement* m : rig.measurements.getMeasurementsOnHost()) {
        if (m->getDeviceSerialsInMeasurement().contains(serial)) {
            if (found)
                return nullptr;
            found = m;
        }
    }
    return found;
}

// The raw magnetometer values as the host stores them (the catalogue's 0.15 per count).
UploadTest::Stored expectedMagnetometer(const QMap<quint16, QMap<quint32, QVector<qint64>>>& recorded)
{
    UploadTest::Stored out;
    for (auto track = recorded.cbegin(); track != recorded.cend(); ++track) {
        auto& entry = out[track.key()];
        for (auto sample = track.value().cbegin(); sample != track.value().cend(); ++sample) {
            entry.first.append(sample.key());
            entry.second.append(QList<double> { double(sample.value().at(0)) * 0.15 });
        }
    }
    return out;
}

// The user turns the unplugged unit for as long as its recording of `samples` lasts (100 Hz).
void turnFor(VelkorTest::FakeClock& clock, quint32 samples)
{
    clock.advanceMs(qint64(samples) * 10);
}

// Records, unplugs, turns for the recording's length and plugs the unit in again: the sequence
// runs up to its upload step.
bool runToUpload(SetupRig& rig, ThreadedUnit* unit, QSignalSpy& steps, VelkorTest::FakeClock& clock, quint32 samples)
{
    if (!QTest::qWaitFor([&] { return steps.size() == 2; }, 10000) || !rig.waitIdle())
        return false;
    unit->unplug();
    if (!QTest::qWaitFor([&] { return steps.size() == 3; }, 10000))
        return false;
    turnFor(clock, samples);
    if (!unit->plugAgain() || !rig.road.connectUnits())
        return false;
    return QTest::qWaitFor([&] { return steps.size() == 5; }, 30000)
            && stepsOf(steps).last() == SetupController::MagCalUpload;
}

// The identify light of the unit (feature 15) as the simulator holds it.
bool identifyLightOn(ThreadedUnit* unit)
{
    bool on = false;
    unit->call([&] { on = unit->unit->sim.state().features & (quint64(1) << 15); });
    return on;
}

bool recording(ThreadedUnit* unit)
{
    bool on = false;
    unit->call([&] { on = unit->unit->sim.isRecording(); });
    return on;
}

} // namespace

class TestMagCalibration : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Step>();
        trackThread.start();
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void calibrationAgainstTheSimulator_data();
    void calibrationAgainstTheSimulator();
    void failedCalibrationKeepsTheRecording_data();
    void failedCalibrationKeepsTheRecording();
    void cancelStopsTheCalibratingUnit();
    void unitLeftWhileUnpluggedIsStoppedOnceBack_data();
    void unitLeftWhileUnpluggedIsStoppedOnceBack();
    void secondStartLeavesNothingOfTheFirstConnected();
    void unknownUnitStartsNothing_data();
    void unknownUnitStartsNothing();
    void recordingTimesAreWhenTheUnitTookTheSwitches();
};

void TestMagCalibration::calibrationAgainstTheSimulator_data()
{
    QTest::addColumn<QString>("processingBy");
    QTest::newRow("processing") << "double";
    QTest::newRow("no processing wired") << "none";
    QTest::newRow("processor controller") << "controller";
}

void TestMagCalibration::calibrationAgainstTheSimulator()
{
    QFETCH(QString, processingBy);
    const bool withProcessing = processingBy != "none";
    const bool realProcessing = processingBy == "controller";
    const quint32 samples = realProcessing ? kCalibrationSamples : kSamples;
    // Not the raw-data edition: the calibration measurement must still be found by its id.
    freshSession(VelkorHelper::KEVRO, 600000);
    VelkorTest::LogCapture log;
    VelkorTest::FakeClock clock(QDateTime::currentDateTime());
    SetupRig rig;
    ThreadedUnit* unit = addMagnetometerUnit(rig, kFirst, samples);
    QVERIFY(rig.connectUnits());
    SetupController* setup = rig.setup.get();
    setup->setUploadController(rig.road.upload.get());
    ProcessingDouble processing;
    processing.serial = kFirst;
    ProcessorController processorController(&rig.measurements);
    if (realProcessing)
        setup->setProcessingRequests(&processorController);
    else if (withProcessing)
        setup->setProcessingRequests(&processing);
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(kFirst);
    QVERIFY(record);
    QVERIFY(!record->getLastCalibration().isValid());

    QSignalSpy steps(setup, &SetupController::calibrationStep);
    const int from = unit->requests().size();
    setup->startMagCalibration(QStringLiteral("51"));
    Measurement* measurement = calibrationMeasurement(rig, kFirst);
    QVERIFY(measurement);
    const quint64 id = measurement->getMeasurementID();
    QCOMPARE(measurement->getMeasurementType(), int(VelkorHelper::KEVRO));
    QCOMPARE(rig.measurements.getMeasurementOnHostById(id), measurement);
    const QString recordFile = measurement->getAbsoluteFileName();
    QVERIFY(QFileInfo::exists(recordFile));
    // The measurement's data folder beside its record.
    const QString dataFolder = QFileInfo(recordFile).absolutePath() + '/' + QString::number(id, 16);

    // Set up and recording: the unit reports running.
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 2; }, 10000));
    QCOMPARE(stepsOf(steps), QList<Step>({ SetupController::MagCalIdle, SetupController::MagCalWaitUnplug }));
    QVERIFY(rig.waitIdle());
    QCOMPARE(SetupRig::toldSince(unit, from),
             QStringList({ "<SetDeviceColor> 00 1F 8F FF", "<SetFeature> 0F 01", "<ResetTracks>",
                           "<SetBaseFreq> 00 64", magTrack(kFirst, 0x130), magTrack(kFirst, 0x131),
                           magTrack(kFirst, 0x132), "<SetMeasID> " + hexBytes(id, 8), "<SetFeature> 06 01",
                           "<StoreSettings>" })
                     + stateQueries());
    // The host tracks of the three visible tracks.
    for (quint16 track : { 0x130, 0x131, 0x132 })
        QVERIFY2(measurement->getTrackList(kFirst) && measurement->getTrackList(kFirst)->getTrackById(track, false),
                 qPrintable(QString::number(track, 16)));

    // A second running report changes nothing.
    emit record->deviceRunning();
    QCOMPARE(steps.size(), 2);

    unit->unplug();
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 3; }, 10000));
    QCOMPARE(stepsOf(steps).last(), SetupController::MagCalSample);
    QVERIFY(!rig.devices.getDeviceOnline(kFirst));
    turnFor(clock, samples);

    // Back on the same port, answering slowly: nothing of the upload can end within one turn of
    // the event loop.
    QVERIFY(unit->plugAgain());
    unit->call([unit] { unit->unit->sim.faults().answerDelayMs = 150; });
    const int replugFrom = unit->requests().size();
    QVERIFY(rig.road.connectUnits());
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 5; }, 20000));
    QCOMPARE(stepsOf(steps).mid(3), QList<Step>({ SetupController::MagCalStop, SetupController::MagCalUpload }));
    QVERIFY(SetupRig::toldSince(unit, replugFrom).contains("<SetFeature> 06 00"));
    // Only the upload of the calibration measurement ends the upload step.
    emit rig.road.upload->uploadDone(kFirst, id + 1);
    emit rig.road.upload->uploadDone(kSecond, id ^ 0xFF00);
    QCOMPARE(steps.size(), 5);
    unit->call([unit] { unit->unit->sim.faults().answerDelayMs = 0; });

    // With the real processing, the pool is held full from the processing step on (its step
    // signal comes before the request), so that the calibration's run waits.
    QSemaphore poolGate;
    const int poolThreads = QThreadPool::globalInstance()->maxThreadCount();
    const auto freePool = qScopeGuard([&] {
        poolGate.release(poolThreads);
        QThreadPool::globalInstance()->waitForDone();
    });
    QObject holdPool;
    if (realProcessing) {
        connect(setup, &SetupController::calibrationStep, &holdPool, [&](Step step) {
            if (step != SetupController::MagCalProcess)
                return;
            for (int i = 0; i < poolThreads; ++i)
                QtConcurrent::run([&poolGate] { poolGate.acquire(); });
        });
    }
    bool uploadedAtRequest = false;
    UploadTest::Stored storedAtRequest;
    processing.onRequest = [&](quint64 measurementId) {
        Measurement* m = rig.measurements.getMeasurementOnHostById(measurementId);
        uploadedAtRequest = m && m->isDeviceUploaded(kFirst);
        storedAtRequest = UploadTest::storedTracks(measurementId, kFirst);
    };
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 6; }, 60000));
    QCOMPARE(stepsOf(steps).last(), SetupController::MagCalProcess);
    const UploadTest::Stored expected = expectedMagnetometer(unit->recorded().value(id));
    QCOMPARE(expected.value(0x130).first.size(), int(samples));
    const int ledOffBefore = unit->requests().size();

    if (!withProcessing) {
        // Waits at the processing step: nothing deleted, the identify light stays on.
        QVERIFY(processing.calls.isEmpty());
        QVERIFY(log.contains("processing is not available"));
        QTest::qWait(200);
        QCOMPARE(steps.size(), 6);
        QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalFinished);
        QCOMPARE(rig.measurements.getMeasurementOnHostById(id), measurement);
        QVERIFY(measurement->isDeviceUploaded(kFirst));
        QCOMPARE(UploadTest::storedTracks(id, kFirst), expected);
        QVERIFY(!SetupRig::toldSince(unit, ledOffBefore).contains("<SetFeature> 0F 00"));
        QVERIFY(!record->getLastCalibration().isValid());
        return;
    }

    QPointer<Measurement> watched(measurement);
    if (realProcessing) {
        // Another processing ends while the calibration's waits for a pool thread: the sequence
        // goes on waiting for its own.
        QCOMPARE(steps.size(), 6);
        emit processorController.allProcessingsFinished();
        QCOMPARE(steps.size(), 6);
        QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalFinished);
        poolGate.release(poolThreads);
        QThreadPool::globalInstance()->waitForDone();
        // The calibration processor fits the uploaded recording and stores the unit's
        // calibration; its end finishes the sequence.
        QVERIFY(QTest::qWaitFor([&] { return steps.size() == 7; }, 60000));
        QCOMPARE(stepsOf(steps).last(), SetupController::MagCalFinished);
        QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalIdle);
        std::unique_ptr<CalibrationDataMatrix> stored(VelkorHelper::getLatestCalibration(kFirst, nullptr));
        QVERIFY(stored);
        QVERIFY(record->getLastCalibration().isValid());
        QVERIFY(rig.waitIdle());
        QCOMPARE(SetupRig::toldSince(unit, ledOffBefore).filter("<SetFeature>"),
                 QStringList({ "<SetFeature> 0F 00" }));
        QVERIFY(rig.measurements.getMeasurementOnHostById(id) == nullptr);
        QTRY_VERIFY(watched.isNull());
        QThreadPool::globalInstance()->waitForDone();
        return;
    }

    QCOMPARE(processing.calls.size(), 1);
    QCOMPARE(processing.calls.at(0).measurementId, id);
    QCOMPARE(processing.calls.at(0).processorId, kProcessor);
    QVERIFY(!processing.calls.at(0).liveMode);
    QVERIFY(!processing.calls.at(0).forceProcess);
    QVERIFY(processing.calls.at(0).kitString.isEmpty());
    QVERIFY(uploadedAtRequest);
    QCOMPARE(storedAtRequest, expected);
    QVERIFY(QFileInfo(dataFolder).isDir());

    // Another processing that ends first does not end the calibration's processing step.
    emit processing.allProcessingsFinished();
    QTest::qWait(50);
    QCOMPARE(steps.size(), 6);
    processing.finish();
    QTRY_COMPARE(steps.size(), 7);
    QCOMPARE(stepsOf(steps).last(), SetupController::MagCalFinished);
    QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalIdle);
    QVERIFY(rig.waitIdle());
    QCOMPARE(SetupRig::toldSince(unit, ledOffBefore).filter("<SetFeature>"), QStringList({ "<SetFeature> 0F 00" }));
    QVERIFY(record->getLastCalibration().isValid());
    // The calibration measurement is gone: off the host list, its files erased, released.
    QVERIFY(rig.measurements.getMeasurementOnHostById(id) == nullptr);
    QVERIFY(!QFileInfo::exists(recordFile));
    QVERIFY(!QFileInfo::exists(dataFolder));
    QTRY_VERIFY(watched.isNull());

    // No connection is left: none of the awaited events steps the sequence any more.
    emit record->deviceRunning();
    emit record->disconnected(record);
    emit record->connected(record);
    emit record->deviceIdle();
    emit rig.road.upload->uploadDone(kFirst, id);
    emit processing.allProcessingsFinished();
    QCOMPARE(steps.size(), 7);
}

void TestMagCalibration::failedCalibrationKeepsTheRecording_data()
{
    QTest::addColumn<bool>("uploadRefused");
    QTest::addColumn<quint32>("samples");
    QTest::addColumn<bool>("turned");
    // Ten seconds of recording are too few for a fit: processing stores nothing.
    QTest::newRow("fit fails") << false << 1000u << true;
    QTest::newRow("upload aborted") << true << 1000u << true;
    // A whole recording whose field is no field the earth could give (the unit's raw counts
    // spread over the sensor's range): no calibration comes of it.
    QTest::newRow("no plausible field") << false << kCalibrationSamples << false;
}

// A calibration that stores nothing ends with its failure step, never "Finished!", keeps its
// recording (uploaded, with every sample, when the upload got through), leaves the unit's stored
// calibration as it was and puts the identify light out.
void TestMagCalibration::failedCalibrationKeepsTheRecording()
{
    QFETCH(bool, uploadRefused);
    QFETCH(quint32, samples);
    QFETCH(bool, turned);
    freshSession(VelkorHelper::KEVRO, 600000);
    VelkorTest::FakeClock clock(QDateTime::currentDateTime());
    SetupRig rig;
    ThreadedUnit* unit = addMagnetometerUnit(rig, kFirst, samples);
    unit->call([unit, turned] { unit->unit->sim.state().recorder.turnedInEveryDirection = turned; });
    QVERIFY(rig.connectUnits());
    SetupController* setup = rig.setup.get();
    setup->setUploadController(rig.road.upload.get());
    ProcessorController processorController(&rig.measurements);
    setup->setProcessingRequests(&processorController);
    QSignalSpy processed(&processorController, &ProcessorController::allProcessingsFinished);
    // An earlier calibration of the unit.
    constexpr quint64 kEarlier = 0xCA11;
    CalibrationDataMatrix::calibrationMatrixElipsoid fit;
    fit.e_radii[0] = fit.e_radii[1] = fit.e_radii[2] = 48.0;
    QVERIFY(CalibrationDataMatrix(kEarlier, kFirst, fit).saveToDiskImmediate());
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(kFirst);
    record->updateLastCalibration();
    const QDateTime calibrated = record->getLastCalibration();
    QVERIFY(calibrated.isValid());

    QSignalSpy steps(setup, &SetupController::calibrationStep);
    setup->startMagCalibration(QStringLiteral("51"));
    Measurement* measurement = calibrationMeasurement(rig, kFirst);
    QVERIFY(measurement);
    const quint64 id = measurement->getMeasurementID();
    if (uploadRefused)
        unit->call([unit] { unit->unit->sim.faults().refuseRangeReadsWith = qint8(-3); });
    QVERIFY(runToUpload(rig, unit, steps, clock, samples));
    const int lightFrom = unit->requests().size();

    const QList<Step> expectedEnd = uploadRefused ? QList<Step> { SetupController::MagCalFailed }
                                                  : QList<Step> { SetupController::MagCalProcess,
                                                                  SetupController::MagCalFailed };
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 5 + expectedEnd.size(); }, 60000));
    QCOMPARE(stepsOf(steps).mid(5), expectedEnd);
    QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalIdle);
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(processed.size(), uploadRefused ? 0 : 1);
    // The recording stays; an upload that got through holds every sample.
    QCOMPARE(rig.measurements.getMeasurementOnHostById(id), measurement);
    QCOMPARE(measurement->isDeviceUploaded(kFirst), !uploadRefused);
    if (!uploadRefused) {
        const UploadTest::Stored expected = expectedMagnetometer(unit->recorded().value(id));
        QCOMPARE(expected.value(0x130).first.size(), int(samples));
        QCOMPARE(UploadTest::storedTracks(id, kFirst).value(0x130), expected.value(0x130));
    }
    // The unit's calibration is the earlier one.
    std::unique_ptr<CalibrationDataMatrix> newest(VelkorHelper::getLatestCalibration(kFirst, nullptr));
    QCOMPARE(newest->getMeasurementId(), kEarlier);
    QCOMPARE(record->getLastCalibration(), calibrated);
    QVERIFY(rig.waitIdle());
    QCOMPARE(SetupRig::toldSince(unit, lightFrom).filter("<SetFeature> 0F"), QStringList({ "<SetFeature> 0F 00" }));
    QVERIFY(!identifyLightOn(unit));

    // Nothing is connected any more.
    emit rig.road.upload->uploadDone(kFirst, id);
    emit rig.road.upload->uploadAborted(kFirst, id);
    emit processorController.allProcessingsFinished();
    QCOMPARE(steps.size(), 5 + expectedEnd.size());
}

// The dialog's Cancel while the unit records for the calibration: the unit stops recording, its
// identify light goes out and nothing steps the sequence any more.
void TestMagCalibration::cancelStopsTheCalibratingUnit()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* unit = addMagnetometerUnit(rig, kFirst);
    QVERIFY(rig.connectUnits());
    SetupController* setup = rig.setup.get();
    setup->setUploadController(rig.road.upload.get());
    ProcessingDouble processing;
    setup->setProcessingRequests(&processing);
    QSignalSpy steps(setup, &SetupController::calibrationStep);
    const int listed = rig.measurements.getMeasurementsOnHostModel()->rowCount();
    setup->startMagCalibration(QStringLiteral("51"));
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 2; }, 10000));
    QVERIFY(rig.waitIdle());
    QVERIFY(recording(unit));
    QVERIFY(identifyLightOn(unit));
    const int from = unit->requests().size();
    QPointer<Measurement> measurement = calibrationMeasurement(rig, kFirst);
    QVERIFY(measurement);
    const QString recordFile = measurement->getAbsoluteFileName();

    setup->cancelMagCalibration();
    QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalIdle);
    // Nothing was recorded into the calibration measurement: the host's list is as before.
    QCOMPARE(rig.measurements.getMeasurementsOnHostModel()->rowCount(), listed);
    QVERIFY(!calibrationMeasurement(rig, kFirst));
    QVERIFY(!QFileInfo::exists(recordFile));
    QTRY_VERIFY(measurement.isNull());
    QVERIFY(QTest::qWaitFor([&] { return !recording(unit); }, 10000));
    QVERIFY(rig.waitIdle());
    QCOMPARE(SetupRig::toldSince(unit, from).filter("<SetFeature>"),
             QStringList({ "<SetFeature> 06 00", "<SetFeature> 0F 00" }));
    QVERIFY(!identifyLightOn(unit));

    unit->unplug();
    QVERIFY(QTest::qWaitFor([&] { return !rig.devices.getDeviceOnline(kFirst); }, 10000));
    QTest::qWait(100);
    QCOMPARE(steps.size(), 2);
    // A second cancel has nothing left to stop.
    setup->cancelMagCalibration();
    QCOMPARE(steps.size(), 2);
}

void TestMagCalibration::unitLeftWhileUnpluggedIsStoppedOnceBack_data()
{
    QTest::addColumn<bool>("bySecondStart");
    QTest::newRow("cancel") << false;
    QTest::newRow("second start") << true;
}

// The user turns the unit while it is unplugged, so that is when Cancel (or a start for another
// unit) comes: the unit cannot be told then. Once it is plugged in again it stops recording for
// the calibration and puts its light out; its empty calibration measurement is gone at once.
void TestMagCalibration::unitLeftWhileUnpluggedIsStoppedOnceBack()
{
    QFETCH(bool, bySecondStart);
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* first = addMagnetometerUnit(rig, kFirst);
    ThreadedUnit* second = addMagnetometerUnit(rig, kSecond);
    QVERIFY(rig.connectUnits());
    SetupController* setup = rig.setup.get();
    setup->setUploadController(rig.road.upload.get());
    ProcessingDouble processing;
    setup->setProcessingRequests(&processing);
    QSignalSpy steps(setup, &SetupController::calibrationStep);
    const int listed = rig.measurements.getMeasurementsOnHostModel()->rowCount();

    setup->startMagCalibration(QStringLiteral("51"));
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 2; }, 10000));
    QVERIFY(rig.waitIdle());
    QVERIFY(recording(first));
    first->unplug();
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 3; }, 10000));
    QVERIFY(!rig.devices.getDeviceOnline(kFirst));

    steps.clear();
    if (bySecondStart) {
        setup->startMagCalibration(QStringLiteral("a2"));
        QVERIFY(QTest::qWaitFor([&] { return steps.size() == 2; }, 10000));
        QVERIFY(rig.waitIdle());
        QVERIFY(recording(second));
    } else {
        setup->cancelMagCalibration();
        QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalIdle);
    }
    // The first calibration's measurement went with it.
    QVERIFY(!calibrationMeasurement(rig, kFirst));
    QCOMPARE(rig.measurements.getMeasurementsOnHostModel()->rowCount(), listed + (bySecondStart ? 1 : 0));

    // Back again: told to stop recording and to put its light out, once.
    QVERIFY(recording(first));
    const int backFrom = first->requests().size();
    QVERIFY(first->plugAgain());
    QVERIFY(rig.road.connectUnits());
    QVERIFY(QTest::qWaitFor([&] { return !recording(first) && !identifyLightOn(first); }, 15000));
    QVERIFY(rig.waitIdle());
    QCOMPARE(SetupRig::toldSince(first, backFrom).filter("<SetFeature>"),
             QStringList({ "<SetFeature> 06 00", "<SetFeature> 0F 00" }));
    // Once only: out and back again tells it nothing more.
    first->unplug();
    QVERIFY(QTest::qWaitFor([&] { return !rig.devices.getDeviceOnline(kFirst); }, 10000));
    const int againFrom = first->requests().size();
    QVERIFY(first->plugAgain());
    QVERIFY(rig.road.connectUnits());
    QVERIFY(rig.waitIdle());
    QVERIFY(SetupRig::toldSince(first, againFrom).filter("<SetFeature>").isEmpty());

    if (bySecondStart) {
        // The second calibration goes on with its own unit.
        QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalSample);
        QVERIFY(recording(second));
        QVERIFY(identifyLightOn(second));
    } else {
        QVERIFY(steps.isEmpty());
    }
}

void TestMagCalibration::secondStartLeavesNothingOfTheFirstConnected()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* first = addMagnetometerUnit(rig, kFirst);
    ThreadedUnit* second = addMagnetometerUnit(rig, kSecond);
    QVERIFY(rig.connectUnits());
    SetupController* setup = rig.setup.get();
    setup->setUploadController(rig.road.upload.get());
    ProcessingDouble processing;
    setup->setProcessingRequests(&processing);
    VereravuZuvoro* firstRecord = rig.devices.getDeviceBySerial(kFirst);

    QSignalSpy steps(setup, &SetupController::calibrationStep);
    // The first waits for its unit to be unplugged.
    setup->startMagCalibration(QStringLiteral("51"));
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 2; }, 10000));
    const quint64 firstId = calibrationMeasurement(rig, kFirst)->getMeasurementID();

    QVERIFY(rig.waitIdle());
    QVERIFY(recording(first));
    const int firstFrom = first->requests().size();
    steps.clear();
    setup->startMagCalibration(QStringLiteral("a2"));
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 2; }, 10000));
    QCOMPARE(stepsOf(steps), QList<Step>({ SetupController::MagCalIdle, SetupController::MagCalWaitUnplug }));
    QVERIFY(rig.waitIdle());

    // The first unit unplugged and back, idle, uploaded, processed: nothing steps the second.
    first->unplug();
    QVERIFY(QTest::qWaitFor([&] { return !rig.devices.getDeviceOnline(kFirst); }, 10000));
    QVERIFY(first->plugAgain());
    QVERIFY(rig.road.connectUnits());
    QVERIFY(rig.waitIdle());
    emit firstRecord->deviceRunning();
    emit firstRecord->deviceIdle();
    emit rig.road.upload->uploadDone(kFirst, firstId);
    emit processing.allProcessingsFinished();
    QTest::qWait(100);
    QCOMPARE(steps.size(), 2);
    QCOMPARE(setup->getCalibrationStep(), SetupController::MagCalSample);
    // The first unit was told to stop recording for its calibration and to put its light out,
    // and nothing after it came back but the state queries.
    QCOMPARE(SetupRig::toldSince(first, firstFrom).filter("<SetFeature>"),
             QStringList({ "<SetFeature> 06 00", "<SetFeature> 0F 00" }));
    QVERIFY(!recording(first));

    // The second goes on with its own unit.
    second->unplug();
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 3; }, 10000));
    QCOMPARE(stepsOf(steps).last(), SetupController::MagCalSample);
}

void TestMagCalibration::unknownUnitStartsNothing_data()
{
    QTest::addColumn<QString>("serial");
    QTest::newRow("unknown serial") << "99";
    QTest::newRow("not a number") << "zz51";
    QTest::newRow("empty") << "";
}

void TestMagCalibration::unknownUnitStartsNothing()
{
    QFETCH(QString, serial);
    freshSession(VelkorHelper::KEVRO, 600000);
    SetupRig rig;
    ThreadedUnit* unit = addMagnetometerUnit(rig, kFirst);
    QVERIFY(rig.connectUnits());
    const int from = unit->requests().size();
    QSignalSpy steps(rig.setup.get(), &SetupController::calibrationStep);
    rig.setup->startMagCalibration(serial);
    QTest::qWait(100);
    QVERIFY(steps.isEmpty());
    QVERIFY(rig.measurements.getMeasurementsOnHost().isEmpty());
    QCOMPARE(SetupRig::toldSince(unit, from), QStringList());
}

// The unit hangs (its thread stopped as a process is by SIGSTOP) as the calibration's set-up
// reaches it, a minute passes: the calibration measurement starts when the unit took the record
// switch once it went on, not when the calibration was started; it stops when the unit, back
// from being turned, took the switch off; the upload keeps every sample recorded in between.
void TestMagCalibration::recordingTimesAreWhenTheUnitTookTheSwitches()
{
    freshSession(VelkorHelper::KEVRO, 600000);
    VelkorTest::FakeClock clock(QDateTime::currentDateTime());
    SetupRig rig;
    ThreadedUnit* unit = addMagnetometerUnit(rig, kFirst);
    QVERIFY(rig.connectUnits());
    SetupController* setup = rig.setup.get();
    setup->setUploadController(rig.road.upload.get());
    QSignalSpy steps(setup, &SetupController::calibrationStep);

    unit->freeze();
    setup->startMagCalibration(QStringLiteral("51"));
    Measurement* measurement = calibrationMeasurement(rig, kFirst);
    QVERIFY(measurement);
    const quint64 id = measurement->getMeasurementID();
    const bool overdue = QTest::qWaitFor([&] { return setup->getMessagesTimedOut() > 0; }, 20000);
    clock.advanceMs(60000);
    const QDateTime wentOn = clock.now();
    unit->thaw();
    QVERIFY(overdue);
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 2; }, 20000));
    QCOMPARE(measurement->getStartTime(), wentOn);
    // Open while the unit records.
    QCOMPARE(measurement->getStopTime(), wentOn);

    QVERIFY(rig.waitIdle());
    unit->unplug();
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 3; }, 10000));
    turnFor(clock, kSamples);
    const QDateTime back = clock.now();
    QVERIFY(unit->plugAgain());
    QVERIFY(rig.road.connectUnits());
    // Without processing wired the sequence waits at its processing step, the upload done.
    QVERIFY(QTest::qWaitFor([&] { return steps.size() == 6; }, 60000));
    QCOMPARE(measurement->getStartTime(), wentOn);
    QCOMPARE(measurement->getStopTime(), back);
    Measurement stored(nullptr, id);
    QVERIFY(stored.loadSelfFromDisk());
    QCOMPARE(stored.getStartTime(), wentOn);
    QCOMPARE(stored.getStopTime(), back);
    const UploadTest::Stored expected = expectedMagnetometer(unit->recorded().value(id));
    QCOMPARE(expected.value(0x130).first.size(), int(kSamples));
    QCOMPARE(UploadTest::storedTracks(id, kFirst), expected);
}

VELKOR_TEST_GUILESS_MAIN(TestMagCalibration)
#include "tst_magcalibration.moc"
