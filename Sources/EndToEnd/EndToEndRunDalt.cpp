// The running edition's steps of an end-to-end script, each with the calls the run page makes:
// the athlete with its two foot units ("kit NAME LEFTSERIAL RIGHTSERIAL"), a run of it
// ("record SECONDS FREQUENCY": the units programmed at the set-up's own 1000 Hz, the start, one
// split halfway and the end taken as the stopwatch takes them, then the units stopped) and its
// processing by the run processor, which ends with the processor's end or its failure.

#include "EndToEndRun.h"

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/SetupControllerDalt.h"
#include "Datalayer/Kit.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "EditionIdentity.h"
#include "Velkor.h"

#include <QDateTime>

namespace {
// Room for the set-up before a run and for the units to stop after it.
constexpr qint64 kEndToEndDaltMarginMs = 90000;
// The units record this long before the run starts, as an athlete waits for the start.
constexpr qint64 kEndToEndDaltLeadMs = 1000;
} // namespace

bool EndToEndRun::daltEdition() const
{
    return EditionIdentity::codeName(EditionIdentity::selectedApp()) == QLatin1String("DALT");
}

void EndToEndRun::beginDaltKit(const EndToEndStep& step)
{
    // The athletes tab's new athlete with its name and both foot units.
    QString id;
    const bool called = QMetaObject::invokeMethod(velkor->getKitModel(), "createKitQML", Q_RETURN_ARG(QString, id),
                                                  Q_ARG(QString, step.text),
                                                  Q_ARG(QString, QString::number(step.serials.at(0), 16)),
                                                  Q_ARG(QString, QString::number(step.serials.at(1), 16)));
    if (!called || id.isEmpty()) {
        finishStep(false, QStringLiteral("athlete not created"));
        return;
    }
    kitId = id;
    finishStep(true, id);
}

void EndToEndRun::startDaltRecording(const EndToEndStep& step)
{
    if (kitId.isEmpty()) {
        finishStep(false, QStringLiteral("no athlete: the kit step makes one"));
        return;
    }
    auto* setup = qobject_cast<SetupControllerDalt*>(velkor->getSetupController());
    if (!setup) {
        finishStep(false, QStringLiteral("not the running edition's set-up"));
        return;
    }
    // The run page's "Initialize": the run's measurement with a copy of the athlete, both feet
    // programmed and started together, raw data recorded.
    MeasurementController* measurements = velkor->getMeasurementController();
    KitModel* kits = velkor->getKitModel();
    Measurement* m = measurements->generateMeasurementOnHost();
    m->setMeasurementType(EditionIdentity::selectedApp());
    m->saveToDisk();
    measurements->addMeasurementOnHostToList(m);
    // The run is named after its athlete.
    Kit* athlete = kits->getKitByIdString(kitId);
    m->setLabel(athlete ? athlete->displayName() : QString());
    const QDateTime now = QDateTime::currentDateTime();
    m->setStartTime(now);
    m->setStopTime(now);
    QString copyId;
    QMetaObject::invokeMethod(kits, "addKitToMeasurement", Q_RETURN_ARG(QString, copyId), Q_ARG(Measurement*, m),
                              Q_ARG(QString, kitId));
    if (copyId.isEmpty()) {
        finishStep(false, QStringLiteral("athlete not added to the run"));
        return;
    }
    velkor->getKitInMeasurementModel()->loadKitsForMeasurement(m);
    measurement = m;
    const qint64 runMs = qint64(step.seconds) * 1000;
    stepConnections.append(connect(setup, &SetupController::setupDone, this, [this, runMs] {
        if (recordingStartedMs < 0) {
            recordingStartedMs = stepClock.elapsed();
            armTimeout(kEndToEndDaltLeadMs + runMs + kEndToEndDaltMarginMs);
        }
    }));
    setup->setupDalt(m, QStringLiteral("1"), QStringLiteral("E2E"), true);
    if (!stepOpen)
        return;
    units = m->getDeviceSerialsInMeasurement();
    std::sort(units.begin(), units.end());
    setup->requestAllDeviceState();
    m->saveToDisk();

    // The stopwatch: the start after the lead, a split halfway, the end; then the units stop.
    int splits = 0;
    stepPoll = [this, runMs, copyId, splits]() mutable {
        if (!measurement) {
            finishStep(false, QStringLiteral("measurement gone"));
            return;
        }
        if (recordingStartedMs < 0)
            return;
        const qint64 since = stepClock.elapsed() - recordingStartedMs - kEndToEndDaltLeadMs;
        const qint64 due[] = { 0, runMs / 2, runMs };
        if (splits < 3 && since >= due[splits]) {
            takeDaltSplit(copyId, splits == 0 ? QStringLiteral("Start") : splits == 1 ? QStringLiteral("1") : QStringLiteral("End"));
            ++splits;
        }
        if (splits < 3)
            return;
        if (!stopSent)
            stopRecording();
        if (unitsIdle()) {
            finishStep(true, measurement->getMeasurementIDString());
        } else if (stepClock.elapsed() - lastStateRequestMs >= 2000) {
            lastStateRequestMs = stepClock.elapsed();
            velkor->getSetupController()->requestAllDeviceState();
        }
    };
}

void EndToEndRun::takeDaltSplit(const QString& copyId, const QString& text)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 ms = measurement->getStartTime().msecsTo(now);
    const quint32 sampleNumber = quint32(qMax<qint64>(0, ms * measurement->getSamplingRate() / 1000));
    if (text == QLatin1String("Start"))
        measurement->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_START_TIME), now);
    else if (text == QLatin1String("End"))
        measurement->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_STOP_TIME), now);
    measurement->insertUserAnnotationQml(copyId, quint16(Track::USER_TAG_ONE), sampleNumber,
                                         { { QStringLiteral("text"), text }, { QStringLiteral("time"), QString() } });
}

void EndToEndRun::beginDaltProcess(int processor)
{
    // The run page processes the collected run and shows its results once the processing ends,
    // or says why it failed.
    ProcessorController* processing = velkor->getProcessorController();
    const QString id = measurement->getMeasurementIDString();
    stepConnections.append(connect(processing, &ProcessorController::processingFailed, this,
                                   [this, id](const QString& measurementId, const QString& reason) {
                                       if (measurementId == id)
                                           finishStep(false, reason);
                                   }));
    stepConnections.append(connect(processing, &ProcessingRequests::allProcessingsFinished, this,
                                   [this, processor] { finishStep(true, QString::number(processor)); }));
    processing->processMeasurementQml(id, QString::number(processor), false);
}
