/*
 * Drives the running application through a list of scripted steps and prints one result line for
 * each step it runs, then a closing line. nextStep() opens a step, and its begin function starts
 * the work and leaves behind signal connections, a poll function or both. Whichever of these first
 * sees the outcome calls finishStep(), which cleans up and queues the next step; a timer runs the
 * poll function and enforces the time limit. The first failed step ends the run. Steps share
 * state: recording sets the measurement and the units that upload, process and export then work
 * on, so it has to come before them.
 */
#include "EndToEndRun.h"

#include "Communication/Network/cloudsync/CloudSync.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/SetupController.h"
#include "Controller/SetupControllerMirvo.h"
#include "Controller/UploadController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Kit.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MirvoKit.h"
#include "Datalayer/VereravuZuvoro.h"
#include "EditionIdentity.h"
#include "Gui/GuiManager.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "Update/Firmware/FirmwareUpdater.h"
#include "Velkor.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace {
// A condition found by polling is noticed up to about this long after it becomes true.
constexpr int kEndToEndPollMs = 200;
// Room for the set-up before a recording and for the units to stop after it.
constexpr qint64 kEndToEndRecordMarginMs = 90000;
// How often the units' states are asked while waiting for them to be idle.
constexpr qint64 kEndToEndStateRequestMs = 2000;
// The label of the measurements the script records.
const char* const kEndToEndLabel = "E2E";

// Lower-case hexadecimal without prefix or leading zeros, so 26 gives "1a". Serials use this form
// both in the output and as keys for kits and tracks.
QString endToEndHex(quint64 value)
{
    return QString::number(value, 16);
}
} // namespace

// The timer is only prepared here; nextStep() starts it for each step and finishStep() stops it.
EndToEndRun::EndToEndRun(Velkor* velkor, const QList<EndToEndStep>& steps, const QString& shotDir, QObject* parent)
    : QObject(parent)
    , velkor(velkor)
    , steps(steps)
    , shotDir(shotDir)
{
    pollTimer.setInterval(kEndToEndPollMs);
    connect(&pollTimer, &QTimer::timeout, this, &EndToEndRun::poll);
}

// Returns nullptr when no script is named, so a normal start of the program creates no run.
// Otherwise velkor is the parent and owns the run.
EndToEndRun* EndToEndRun::startFromEnvironment(Velkor* velkor)
{
    const QString script = qEnvironmentVariable("VELKOR_E2E_SCRIPT");
    if (script.isEmpty())
        return nullptr;
    auto* run = new EndToEndRun(velkor, EndToEndScript::load(script), qEnvironmentVariable("VELKOR_E2E_SHOT_DIR"),
                                velkor);
    // After the main screen's first frame has been queued.
    QTimer::singleShot(0, run, &EndToEndRun::start);
    return run;
}

void EndToEndRun::start()
{
    // Saving an image does not create missing folders, so the folder has to exist before the first
    // step ends.
    if (!shotDir.isEmpty())
        QDir().mkpath(shotDir);
    nextStep();
}

void EndToEndRun::writeLine(const QString& line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Standard output is usually block-buffered when it goes to a pipe or file; the flush lets a
    // reader follow the steps as they end.
    std::fflush(stdout);
}

bool EndToEndRun::kevroEdition() const
{
    return EditionIdentity::codeName(EditionIdentity::selectedApp()) == QLatin1String("KEVRO");
}

void EndToEndRun::nextStep()
{
    // The index moves on before it is used, so during a step it names the open step and
    // finishStep() can still read its name. An empty script goes straight to the "ok" end line.
    ++index;
    if (anyFailed || index >= steps.size()) {
        writeLine(QStringLiteral("E2E end ") + (anyFailed ? "failed" : "ok"));
        return;
    }
    const EndToEndStep& step = steps.at(index);
    // Must be set before a begin function runs, because finishStep() ignores calls while no step
    // is open and several begin functions fail at once.
    stepOpen = true;
    stepPoll = nullptr;
    stepWaitsFor = nullptr;
    stepClock.start();
    // This is the limit for the whole step, counted from its start. A recording replaces it once
    // the set-up is done, as the step's seconds are then the recording length.
    armTimeout(qint64(step.seconds) * 1000);
    pollTimer.start();
    // A script line that could not be read becomes a step with an error text. It fails when its
    // turn comes, after the steps before it have run.
    if (!step.error.isEmpty()) {
        finishStep(false, step.error);
        return;
    }
    // The names listed here work without a recording; any other name is refused until a
    // measurement exists. A new step that needs none has to be added to this list as well as to
    // the branches below.
    const bool needsMeasurement = step.name != QLatin1String("wait-units") && step.name != QLatin1String("kit")
                                  && step.name != QLatin1String("record") && step.name != QLatin1String("sync")
                                  && step.name != QLatin1String("firmware-update");
    if (needsMeasurement && !measurement) {
        finishStep(false, QStringLiteral("no measurement recorded"));
        return;
    }
    if (step.name == QLatin1String("wait-units"))
        beginWaitUnits(step);
    else if (step.name == QLatin1String("kit"))
        beginKit(step);
    else if (step.name == QLatin1String("record"))
        beginRecord(step);
    else if (step.name == QLatin1String("upload"))
        beginUpload();
    else if (step.name == QLatin1String("process"))
        beginProcess(step);
    else if (step.name == QLatin1String("export"))
        beginExport();
    else if (step.name == QLatin1String("sync"))
        beginSync();
    else
        beginFirmwareUpdate();
}

// The new limit counts from now and replaces the old one; it is not added to the time that was
// left.
void EndToEndRun::armTimeout(qint64 ms)
{
    stepLimitMs = stepClock.elapsed() + ms;
}

// The step's own check runs before the time limit, so a step whose condition is met in the last
// poll still passes. That check may close the step, which is why stepOpen is tested a second time.
void EndToEndRun::poll()
{
    if (!stepOpen)
        return;
    if (stepPoll)
        stepPoll();
    if (stepOpen && stepClock.elapsed() > stepLimitMs)
        finishStep(false, stepWaitsFor ? QStringLiteral("timeout: ") + stepWaitsFor() : QStringLiteral("timeout"));
}

// The first result wins. A signal, the poll function and the time limit can each try to end the
// same step, and later calls return here without printing anything.
void EndToEndRun::finishStep(bool ok, const QString& text)
{
    if (!stepOpen)
        return;
    stepOpen = false;
    pollTimer.stop();
    // A poll function that ends its step arrives here from inside itself and loses its captures,
    // so it must not use them after calling finishStep().
    stepPoll = nullptr;
    stepWaitsFor = nullptr;
    // Without this, a late signal from this step's work could close the following step, which is
    // open again by the time the signal arrives.
    for (const QMetaObject::Connection& c : qAsConst(stepConnections))
        disconnect(c);
    stepConnections.clear();
    const QString name = steps.at(index).name;
    anyFailed = anyFailed || !ok;
    writeLine(QStringLiteral("E2E ") + name + (ok ? " ok " : " failed ") + text);
    takeScreenshot(name);
    // Queued rather than called directly, so that the begin function or signal handler that ended
    // this step can return before the next one starts. After a failure the queued call only writes
    // the end line.
    QTimer::singleShot(0, this, &EndToEndRun::nextStep);
}

// Pictures are an extra: without a folder, an engine or a window the step simply has none, and a
// picture that cannot be saved is reported without failing the step.
void EndToEndRun::takeScreenshot(const QString& stepName)
{
    if (shotDir.isEmpty() || !velkor->getGuiManager() || !velkor->getGuiManager()->getEngine())
        return;
    const QList<QObject*> roots = velkor->getGuiManager()->getEngine()->rootObjects();
    auto* window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
    if (!window)
        return;
    const QImage image = window->grabWindow();
    // Numbered from 1 with two digits so that the files sort in script order: a first step "kit"
    // gives "01-kit.png".
    const QString file = shotDir + QStringLiteral("/%1-%2.png").arg(index + 1, 2, 10, QLatin1Char('0')).arg(stepName);
    if (image.isNull() || !image.save(file))
        writeLine(QStringLiteral("E2E screenshot of ") + stepName + " not saved");
}

// ---- steps ----

void EndToEndRun::beginWaitUnits(const EndToEndStep& step)
{
    const int wanted = step.count;
    // More units than wanted may be online, and all that have reported firmware are taken. With
    // three wanted, two ready units and a third still at "0" keep the step waiting.
    stepPoll = [this, wanted] {
        DeviceManager* manager = velkor->getDeviceManager();
        QList<quint64> online;
        // Online and asked for its state and firmware by the set-up controller: a new unit's
        // record holds "0" until the unit has reported its firmware text.
        for (quint64 serial : manager->getConnectedDeviceSerials()) {
            VereravuZuvoro* unit = manager->getDeviceBySerial(serial);
            const QString firmware = unit ? unit->getFirmware() : QString();
            if (!firmware.isEmpty() && firmware != QLatin1String("0"))
                online.append(serial);
        }
        if (online.size() < wanted)
            return;
        // Sorted so that the printed line does not depend on the order in which the units
        // connected.
        std::sort(online.begin(), online.end());
        units = online;
        QStringList serials;
        for (quint64 serial : online)
            serials.append(endToEndHex(serial));
        finishStep(true, serials.join(QLatin1Char(' ')));
    };
}

void EndToEndRun::beginKit(const EndToEndStep& step)
{
    if (daltEdition()) {
        beginDaltKit(step);
        return;
    }
    if (!kevroEdition()) {
        finishStep(false, QStringLiteral("kits are made in the activity edition only"));
        return;
    }
    // The kit screen's new kit with its name and both units.
    QString id;
    QObject* kits = velkor->getKitModel();
    // The method is found by name at run time, so renaming it or changing its parameters still
    // compiles but makes the call return false. The step must carry two serials by the time it
    // gets here.
    const bool called = QMetaObject::invokeMethod(
        kits, "createKitQML", Q_RETURN_ARG(QString, id), Q_ARG(QString, step.text),
        Q_ARG(QString, endToEndHex(step.serials.at(0))), Q_ARG(QString, endToEndHex(step.serials.at(1))),
        Q_ARG(QString, QString()), Q_ARG(QString, QString()), Q_ARG(QString, QString()));
    if (!called || id.isEmpty()) {
        finishStep(false, QStringLiteral("kit not created"));
        return;
    }
    kitId = id;
    finishStep(true, id);
}

void EndToEndRun::beginRecord(const EndToEndStep& step)
{
    if (velkor->getDeviceManager()->getConnectedDeviceSerials().isEmpty()) {
        finishStep(false, QStringLiteral("no unit online"));
        return;
    }
    // -1 marks that the set-up is not done yet; 0 could not, since it is a valid reading of the
    // step's clock.
    recordingStartedMs = -1;
    lastStateRequestMs = 0;
    units = velkor->getDeviceManager()->getConnectedDeviceSerials();
    std::sort(units.begin(), units.end());
    stopSent = false;
    // Connected before the edition's start function runs, because the set-up can fail while it is
    // still being called. The start functions therefore test stepOpen right after their set-up
    // call.
    stepConnections.append(connect(velkor->getSetupController(), &SetupController::setupFailed, this,
                                   [this] { finishStep(false, QStringLiteral("set-up failed")); }));
    if (kevroEdition())
        startKevroRecording(step);
    else if (daltEdition())
        startDaltRecording(step);
    else
        startMirvoRecording(step);
}

// The recording is started by the set-up and ended by an explicit stop. The flow is: create and
// list the measurement, program the units, wait for setupDone, let the seconds pass, send the stop
// and wait until the units are idle.
void EndToEndRun::startMirvoRecording(const EndToEndStep& step)
{
    SetupController* setup = velkor->getSetupController();
    MeasurementController* measurements = velkor->getMeasurementController();
    // As the measurement form's "Start" with its default channels and high sensitivity.
    Measurement* m = measurements->generateMeasurementOnHost();
    m->setLabel(QString::fromLatin1(kEndToEndLabel));
    m->setMeasurementType(EditionIdentity::selectedApp());
    m->saveToDisk();
    measurements->addMeasurementOnHostToList(m);
    const QDateTime now = QDateTime::currentDateTime();
    // Both times are placeholders at this point; stopRecording() later writes the real stop time.
    m->setStartTime(now);
    m->setStopTime(now);
    measurement = m;

    const qint64 recordMs = qint64(step.seconds) * 1000;
    // Connected before the set-up call so that an early report is not missed. The test for a
    // negative start time keeps a repeated setupDone from restarting the recording clock. With the
    // set-up done at 8000 ms and a 30 s step, the time limit moves to 8000 + 30000 + 90000 =
    // 128000 ms.
    stepConnections.append(connect(setup, &SetupController::setupDone, this, [this, recordMs] {
        if (recordingStartedMs < 0) {
            recordingStartedMs = stepClock.elapsed();
            armTimeout(recordMs + kEndToEndRecordMarginMs);
        }
    }));
    auto* mirvoSetup = qobject_cast<SetupControllerMirvo*>(setup);
    if (!mirvoSetup) {
        finishStep(false, QStringLiteral("not the raw-data edition's set-up"));
        return;
    }
    // Accelerometer, gyroscope and magnetometer in high sensitivity; no wipe, sync pattern or
    // dark LEDs.
    const QString newKitId = mirvoSetup->setupMirvo(m, true, true, true, false, false, false, false, true, false,
                                                    false, false, quint16(step.count));
    // A failed set-up may already have closed the step during the call; going on would load kits
    // and ask for states on behalf of a step that is over.
    if (!stepOpen)
        return;
    if (newKitId.isEmpty()) {
        finishStep(false, QStringLiteral("set-up refused"));
        return;
    }
    // The set-up programs only the units of the edition's model.
    if (m->getDeviceSerialsInMeasurement().isEmpty()) {
        QStringList firmware;
        // Lists each connected unit with its firmware text, so the failure line shows what was
        // online instead of the expected model.
        for (quint64 serial : qAsConst(units)) {
            VereravuZuvoro* unit = velkor->getDeviceManager()->getDeviceBySerial(serial);
            firmware.append(endToEndHex(serial) + QLatin1Char(':') + (unit ? unit->getFirmware() : QString()));
        }
        finishStep(false, QStringLiteral("no unit of the edition's model online: ") + firmware.join(QLatin1Char(' ')));
        return;
    }
    KitModel* inMeasurement = velkor->getKitInMeasurementModel();
    // The kit made by the set-up has to be loaded into this model before it can be found by its id
    // below.
    inMeasurement->loadKitsForMeasurement(m);
    if (Kit* kit = inMeasurement->getKitByIdString(newKitId))
        kit->setKitAttributeQML(MirvoKit::ATTR_KIT_SENSOR_CONFIG, QStringLiteral("true"));
    QMetaObject::invokeMethod(inMeasurement, "updateAllDevices");
    setup->requestAllDeviceState();
    m->saveToDisk();

    // Each poll falls through the phases in order: wait for the set-up, wait for the recording
    // time, send the stop once, wait for idle units. The measurement is tested first because it
    // can disappear while the step waits.
    stepPoll = [this, recordMs] {
        if (!measurement) {
            finishStep(false, QStringLiteral("measurement gone"));
            return;
        }
        if (recordingStartedMs < 0)
            return;
        // With the start at 8000 ms and a 30 s step, the first poll at or after 38000 ms sends the
        // stop, so a recording runs slightly longer than asked.
        if (!stopSent && stepClock.elapsed() - recordingStartedMs >= recordMs)
            stopRecording();
        if (!stopSent)
            return;
        // Done once every unit that was set up answers idle again; asked every few seconds as
        // the screen's state refresh does.
        if (unitsIdle()) {
            finishStep(true, measurement->getMeasurementIDString());
            return;
        }
        if (stepClock.elapsed() - lastStateRequestMs >= kEndToEndStateRequestMs) {
            lastStateRequestMs = stepClock.elapsed();
            velkor->getSetupController()->requestAllDeviceState();
        }
    };
}

// Unlike the raw-data recording, the start and stop times are given to the measurement before the
// set-up and no stop command is sent; this code only waits for the planned end and then for idle
// units.
void EndToEndRun::startKevroRecording(const EndToEndStep& step)
{
    SetupController* setup = velkor->getSetupController();
    MeasurementController* measurements = velkor->getMeasurementController();
    KitModel* kits = velkor->getKitModel();
    KitModel* inMeasurement = velkor->getKitInMeasurementModel();
    // A timed recording a few seconds after the set-up, for the step's seconds.
    const qint64 leadMs = 5000;
    const QDateTime start = QDateTime::currentDateTime().addMSecs(leadMs);
    Measurement* m = measurements->generateMeasurementOnHost();
    m->setStartTime(start);
    m->setStopTime(start.addSecs(step.seconds));
    measurement = m;
    inMeasurement->loadKitsForMeasurement(m);
    m->setLabel(QString::fromLatin1(kEndToEndLabel));
    m->setMeasurementType(EditionIdentity::selectedApp());
    measurements->addMeasurementOnHostToList(m);
    // The measurement form's kit choice: every fully online kit.
    kits->setAvailableKitsSelected(m);
    // The selection is made in the model of available kits and becomes part of the measurement
    // only with this call. The measurement's own kit model was loaded before that, so it is loaded
    // again below.
    kits->addSelectedKitsToMeasurement(m->getMeasurementIDString());
    inMeasurement->loadKitsForMeasurement(m);
    setup->requestDevicesState(m);
    // Tested before the units are programmed, so that a measurement without kits never reaches the
    // set-up.
    if (m->getNumberOfKitsInMeasurement() == 0) {
        finishStep(false, QStringLiteral("no kit fully online"));
        return;
    }
    // The measurement screen's option defaults: Bluetooth power save on, status LEDs in expert
    // mode only, no raw motion or air pressure; the units are never wiped.
    const bool expert = Helper::getInstance()->getSetting(QStringLiteral("ExpertMode")).toBool();
    setup->setupKEVRO(m, false, true, expert, false, false);
    if (!stepOpen)
        return;
    // The recording's units are the kits' units the set-up programmed; a unit in no kit (or in a
    // kit that stayed out) neither records nor is waited for, here or in the upload.
    units = m->getDeviceSerialsInMeasurement();
    std::sort(units.begin(), units.end());
    if (units.isEmpty()) {
        finishStep(false, QStringLiteral("no kit set up"));
        return;
    }
    recordingStartedMs = stepClock.elapsed();
    // A 60 s step ends 5000 + 60000 = 65000 ms after this point and times out 90000 ms later, at
    // 155000 ms. The planned times were computed before the set-up ran, so counting from here puts
    // the first check after the planned stop.
    armTimeout(leadMs + qint64(step.seconds) * 1000 + kEndToEndRecordMarginMs);
    const qint64 endMs = leadMs + qint64(step.seconds) * 1000;
    stepPoll = [this, endMs] {
        if (!measurement) {
            finishStep(false, QStringLiteral("measurement gone"));
            return;
        }
        if (stepClock.elapsed() - recordingStartedMs < endMs)
            return;
        // The units end a timed recording themselves; their state answers tell when.
        if (!stopSent) {
            // Here the flag means only that the planned end has passed. It makes the first check
            // after the end ask for fresh states, since the stored ones may date from the
            // recording.
            stopSent = true;
            velkor->getSetupController()->requestDevicesState(measurement);
        }
        if (unitsIdle()) {
            finishStep(true, measurement->getMeasurementIDString());
        } else if (stepClock.elapsed() - lastStateRequestMs >= kEndToEndStateRequestMs) {
            lastStateRequestMs = stepClock.elapsed();
            velkor->getSetupController()->requestDevicesState(measurement);
        }
    };
}

// A unit that is offline counts as not idle, so a recording step waits for it to come back until
// the time limit. An empty list is not idle either, which keeps a step from passing without a
// unit.
bool EndToEndRun::unitsIdle() const
{
    DeviceManager* manager = velkor->getDeviceManager();
    const QList<quint64> online = manager->getConnectedDeviceSerials();
    for (quint64 serial : units) {
        VereravuZuvoro* unit = online.contains(serial) ? manager->getDeviceBySerial(serial) : nullptr;
        if (!unit || unit->getState() != VereravuZuvoro::STATE_IDLE)
            return false;
    }
    return !units.isEmpty();
}

// The stop time is set before saving so that the copy on disk holds it. The state request follows
// the stop command because the poll function waits for the answers.
void EndToEndRun::stopRecording()
{
    // As the measurement page's stop step.
    stopSent = true;
    SetupController* setup = velkor->getSetupController();
    setup->stopRecording(measurement);
    measurement->setStopTime(QDateTime::currentDateTime());
    setup->requestAllDeviceState();
    measurement->saveToDisk();
}

QString EndToEndRun::uploadDetail() const
{
    QStringList parts;
    for (quint64 serial : units) {
        quint32 samples = 0;
        // Tracks of one unit can differ in length, so the longest stands for the unit: tracks of
        // 1200 and 300 samples on serial 26 give "1a:1200". A unit without tracks shows 0.
        for (const QString& track : measurement->getTrackIDsForDevice(endToEndHex(serial)))
            samples = std::max(samples, measurement->getNumberOfSamples(serial, Track::TrackIDs(track.toInt())));
        parts.append(endToEndHex(serial) + QLatin1Char(':') + QString::number(samples));
    }
    return parts.join(QLatin1Char(' '));
}

void EndToEndRun::beginUpload()
{
    const quint64 id = measurement->getMeasurementID();
    // The units the recording step set up (the measurement lists a unit once its data arrives).
    pendingUnits = QSet<quint64>(units.cbegin(), units.cend());
    if (pendingUnits.isEmpty()) {
        finishStep(false, QStringLiteral("no unit in the measurement"));
        return;
    }
    UploadController* upload = velkor->getUploadController();
    // Both signals are connected before the upload starts. They carry the measurement's id, and
    // reports about other measurements are ignored.
    stepConnections.append(connect(upload, &UploadController::uploadDone, this, [this, id](quint64 serial, quint64 mId) {
        if (mId == id)
            pendingUnits.remove(serial);
    }));
    stepConnections.append(
        connect(upload, &UploadController::uploadAborted, this, [this, id](quint64 serial, quint64 mId) {
            if (mId == id)
                finishStep(false, QStringLiteral("upload aborted on ") + endToEndHex(serial));
        }));
    // The handler above only removes units; the step is closed from the next poll, once the last
    // one is gone, and the sample counts are read then.
    stepPoll = [this] {
        if (pendingUnits.isEmpty())
            finishStep(true, uploadDetail());
    };
    if (kevroEdition())
        upload->uploadKevroMeasurement(measurement, false);
    else
        upload->uploadMeasurement(measurement);
}

void EndToEndRun::beginProcess(const EndToEndStep& step)
{
    // A non-zero count in the step names the processor directly; 0 selects the edition's default.
    const int processor = step.count != 0 ? step.count
                          : kevroEdition() ? int(ProcessorController::KKevroProcessor)
                          : daltEdition()  ? int(ProcessorController::KDaltProcessor)
                                           : int(ProcessorController::KQuaternionProcessorMadgwick);
    if (daltEdition()) {
        beginDaltProcess(processor);
        return;
    }
    stepConnections.append(connect(measurement, &Measurement::signalProcessingComplete, this, [this, processor] {
        // The step row's judgement: the run has ended, but only processed kits have results.
        QStringList unprocessed;
        if (kevroEdition()) {
            for (quint64 id : measurement->getKitIDsInMeasurement()) {
                // The cast gives nullptr for a kit of another type, and such a kit is passed over
                // without counting as unprocessed.
                auto* kit = qobject_cast<KevroKit*>(measurement->getKit(id));
                if (kit && kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() != KevroKit::STATE_PROCESSED)
                    unprocessed.append(kit->getName());
            }
        }
        if (unprocessed.isEmpty())
            finishStep(true, QString::number(processor));
        else
            finishStep(false, QStringLiteral("kits not processed: ") + unprocessed.join(QLatin1Char(' ')));
    }));
    ProcessorController* processing = velkor->getProcessorController();
    if (kevroEdition()) {
        // The measurement page's processing of every kit.
        processing->processMeasurementQml(measurement, quint16(processor), false, false);
    } else {
        // The processor chooser: all units ("0"). Processors that end when their run returns
        // (the orientation and common ones) never report to the measurement; the job queue
        // reports the end of its last job with progress 1 ("All processings done"), -1 when
        // aborted.
        stepConnections.append(connect(NotificationHub::instance(), &NotificationHub::progressProcess, this,
                                       [this, processor](const QString& text, double progress) {
                                           // Values from 0 up to but not including 1 are ordinary
                                           // progress and leave the step open.
                                           if (progress >= 1.0)
                                               finishStep(true, QString::number(processor));
                                           else if (progress < 0.0)
                                               finishStep(false, text);
                                       }));
        processing->addProcessingToQueueQml(measurement->getMeasurementIDString(), QStringLiteral("0"),
                                            QString::number(processor), false);
    }
}

void EndToEndRun::beginExport()
{
    const QString base = Helper::getInstance()->getBasePath();
    // The snapshot has to be complete before the export starts, because afterwards old and new
    // files could not be told apart.
    filesBefore.clear();
    QDirIterator it(base, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        filesBefore.insert(info.filePath(), qMakePair(info.size(), info.lastModified()));
    }
    stepConnections.append(connect(measurement, &Measurement::allExportsDone, this, [this, base] {
        QStringList written;
        QDirIterator files(base, QStringList { QStringLiteral("*.csv") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo info(files.next());
            const auto before = filesBefore.constFind(info.filePath());
            // A file counts as written when it is new or when its size or time changed. An export
            // that overwrites a file with the same number of bytes is still found by its time.
            if (before == filesBefore.cend() || before->first != info.size() || before->second != info.lastModified())
                written.append(QDir(base).relativeFilePath(info.filePath()));
        }
        // A directory walk has no fixed order, so sorting keeps the result line the same between
        // runs.
        written.sort();
        if (written.isEmpty())
            finishStep(false, QStringLiteral("no file written"));
        else
            finishStep(true, written.join(QLatin1Char(' ')));
    }));
    // The export dialog with every unit and track chosen.
    if (!velkor->getMeasurementController()->exportMeasurement(measurement))
        finishStep(false, QStringLiteral("export refused"));
}

void EndToEndRun::beginSync()
{
    CloudSync* cloud = velkor->getCloudSync();
    bool started = false;
    stepConnections.append(connect(cloud, &CloudSync::syncComplete, this,
                                   [this, cloud] { finishStep(true, cloud->getStateString()); }));
    // A successful end is left to syncComplete; this handler only turns an unsuccessful run into a
    // failure.
    stepConnections.append(connect(cloud, &CloudSync::runFinished, this, [this, cloud](bool success) {
        if (!success)
            finishStep(false, cloud->getStateString());
    }));
    // The lambda is mutable because it keeps its own copy of started between polls; the local
    // variable above stays false.
    stepPoll = [this, cloud, started]() mutable {
        const QString state = cloud->getStateString();
        // An error text counts only after the synchronisation was started here, so one left over
        // from earlier does not fail the step.
        if (started && state.startsWith(QLatin1String("Error:"))) {
            finishStep(false, state);
            return;
        }
        // The synchronisation dialog's button, once the share has answered.
        if (!started && cloud->isReady() && QThreadPool::globalInstance()->activeThreadCount() == 0) {
            started = true;
            cloud->autoSync();
        }
    };
}

void EndToEndRun::beginFirmwareUpdate()
{
    FirmwareUpdater* updater = velkor->getFirmwareUpdater();
    DeviceManager* manager = velkor->getDeviceManager();
    // The list is fixed at the start, so a unit that drops out during its update is still waited
    // for and is shown as offline meanwhile.
    units = manager->getConnectedDeviceSerials();
    std::sort(units.begin(), units.end());
    if (units.isEmpty()) {
        finishStep(false, QStringLiteral("no unit online"));
        return;
    }
    // The software-update dialog: opened (updater on, newest image fetched), then its button.
    updater->setEnabled(true);
    if (!updater->downloadLatestFirmware()) {
        updater->setEnabled(false);
        finishStep(false, QStringLiteral("no firmware image"));
        return;
    }
    // Read after the image was fetched, because this revision is what each unit has to report at
    // the end.
    const QString target = updater->getUpdateRevision();
    updater->checkUpdatableDevices();
    updater->setAutomatic(true);
    updater->start();
    // Each unit as "serial:firmware", or "serial:offline".
    const auto firmwareOfUnits = [this, manager] {
        QStringList texts;
        const QList<quint64> online = manager->getConnectedDeviceSerials();
        for (quint64 serial : qAsConst(units)) {
            VereravuZuvoro* unit = online.contains(serial) ? manager->getDeviceBySerial(serial) : nullptr;
            texts.append(endToEndHex(serial) + QLatin1Char(':') + (unit ? unit->getFirmware() : QStringLiteral("offline")));
        }
        return texts;
    };
    // Used by poll() when time runs out, so the timeout line tells how far each unit and the
    // updater got.
    stepWaitsFor = [firmwareOfUnits, updater] {
        return firmwareOfUnits().join(QLatin1Char(' ')) + QStringLiteral("; ") + updater->describeRun();
    };
    stepPoll = [this, firmwareOfUnits, updater, target] {
        const QStringList texts = firmwareOfUnits();
        for (const QString& text : texts) {
            // A hexadecimal serial holds no colon, so the first colon ends it and the rest is the
            // firmware text. For "1a:offline" the part compared is "offline", which keeps the step
            // open.
            if (text.mid(text.indexOf(QLatin1Char(':')) + 1) != target)
                return;
        }
        // Matching firmware alone is not enough: the updater may still be busy, and it is switched
        // off just below.
        if (updater->getCurrentTask() != FirmwareUpdater::UPDATER_IDLE)
            return;
        updater->setEnabled(false);
        finishStep(true, texts.join(QLatin1Char(' ')));
    };
}
