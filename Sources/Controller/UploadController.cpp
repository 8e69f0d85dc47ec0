#include "UploadController.h"

#include "Communication/Messages/DeleteFlashBlock.h"
#include "Communication/Messages/GetLastAddress.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/UploadDataPages.h"
#include "Communication/Messages/UploadHeader.h"
#include "Communication/Messages/UploadMAT.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Kit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/Tracks/TrackChunkRegistry.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "VelkorHelper.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QCoreApplication>
#include <QPointer>
#include <QDebug>
#include <QThread>

#include <limits>

namespace {

// A table read whose unit sent nothing through this many answer times in a row (a minute with
// the read's own 10 s) fails: one lost answer is asked again, a unit gone is not waited for.
constexpr int kTableSilentTimeOuts = 6;

// The Kevro kit's attributes that an upload reads.
constexpr int kKevroKitStateAttribute = 0;
// Kit states from which an upload starts only when forced: uploading (6) and processing (7).
constexpr int kKevroKitLastUploadableState = 5;

// The hip or backpack unit of a Kevro kit. Another kit class serves when it offers the Kevro
// kit's getters as invokable methods; 0 when it offers none.
quint64 kevroUnitSerial(Kit* kit, bool hip)
{
    if (const auto* kevro = qobject_cast<const KevroKit*>(kit))
        return hip ? kevro->getHipSerial() : kevro->getBpSerial();
    quint64 serial = 0;
    if (!QMetaObject::invokeMethod(kit, hip ? "getHipSerial" : "getBpSerial", Qt::DirectConnection,
                                   Q_RETURN_ARG(quint64, serial)))
        return 0;
    return serial;
}

// Sets the data upload's last sample to the measurement's stop (the unit numbers its samples from
// the start at the base rate of its header, which may differ from the rate the measurement
// shows its samples at); a measurement still open (stop not after start) sets none.
void limitToStop(ParseDataStream* data, const Measurement* measurement, quint16 unitRate)
{
    if (!data || !measurement)
        return;
    const QDateTime start = measurement->getStartTime();
    const QDateTime stop = measurement->getStopTime();
    if (!start.isValid() || !stop.isValid() || stop <= start)
        return;
    const qint64 rate = unitRate != 0 ? qint64(unitRate) : qint64(measurement->getSamplingRate());
    data->setLastSampleNumber(UploadController::lastSampleAtStop(start.msecsTo(stop), rate));
}

} // namespace

quint32 UploadController::lastSampleAtStop(qint64 lengthMs, qint64 rate)
{
    const qint64 last = lengthMs * rate / 1000;
    return quint32(qBound<qint64>(0, last, std::numeric_limits<quint32>::max()));
}

UploadController::UploadController(DeviceManager* manager, MeasurementController* measurements,
                                   RecordController* record, ProcessorController* processor)
    : AppController(manager, measurements)
    , recordController(record)
    , processorController(processor)
{
    progressReportTimer.setInterval(progressReportIntervalMs);
    connect(&progressReportTimer, &QTimer::timeout, this, &UploadController::reportProgressToGUI);
    chunkReleaseTimer.setInterval(uploadChunkReleaseIntervalMs);
    // By name and queued, in the registry's own thread: nothing of ours crosses with the call.
    connect(&chunkReleaseTimer, &QTimer::timeout, this, [] {
        QMetaObject::invokeMethod(TrackChunkRegistry::getInstance(), "checkLoadedChunks", Qt::QueuedConnection);
    });
    connect(&silenceWatch, &QTimer::timeout, this, &UploadController::watchSilence);
    setTiming(Timing());
}

void UploadController::setTiming(const Timing& t)
{
    requestTiming = t;
    // Often enough that a unit is named about when its notice time has passed.
    silenceWatch.setInterval(qBound(50, t.silenceNoticeMs / 4, 1000));
}

UploadController::~UploadController()
{
    progressReportTimer.stop();
    chunkReleaseTimer.stop();
    // The engine's destructor releases the messages silently: no upload reports from here on.
}

// ---- upload entries ----

bool UploadController::queueUnitUpload(quint64 serial, quint64 measurementID, const QString& name,
                                       bool holdsNothingAllowed)
{
    if (serial == 0 || !devManager || !devManager->getDeviceOnline(serial))
        return false;
    if (name.isEmpty())
        unitNames.remove(serial);
    else
        unitNames.insert(serial, name);
    if (holdsNothingAllowed)
        mayHoldNothing.insert(serial);
    else
        mayHoldNothing.remove(serial);
    uploadMatFromDevice(serial);
    scheduleUpload(serial, measurementID);
    return true;
}

void UploadController::uploadMeasurement(Measurement* measurement)
{
    if (!measurement)
        return;
    qCDebug(vkUpload).noquote() << " Uploading measurement: " + measurement->getMeasurementIDString();
    int queued = 0;
    QStringList offline;
    for (quint64 serial : measurement->getDeviceSerialsInMeasurement()) {
        if (queueUnitUpload(serial, measurement->getMeasurementID()))
            ++queued;
        else if (serial != 0)
            offline.append(tr("%1 is not connected").arg(unitName(serial)));
    }
    reportUnasked(queued, offline);
}

void UploadController::reportUnasked(int queued, const QStringList& offline)
{
    if (queued == 0) {
        // Nothing could be asked: a failure that names the units, not a finished upload.
        if (offline.isEmpty())
            NotificationHub::instance()->sendProgressMeasurementNotFound();
        else
            NotificationHub::instance()->sendProgressUpload(offline.join(QStringLiteral("\n")), -2.0, 0);
        return;
    }
    // The units that could not be asked are not uploaded: the round's end names them.
    for (const QString& name : offline) {
        if (!roundFailures.contains(name))
            roundFailures.append(name);
    }
}

void UploadController::uploadKevroMeasurement(Measurement* measurement, bool forceUpload)
{
    if (!measurement)
        return;
    int queued = 0;
    QList<QPair<QString, QString>> unavailable;
    QStringList offline;
    for (quint64 kitId : measurement->getKitIDsInMeasurement()) {
        Kit* kit = measurement->getKit(kitId);
        if (!kit) {
            qCCritical(vkUpload).noquote() << " Kit assigned to measurement was returned as NULL";
            continue;
        }
        if (!forceUpload && kit->getKitAttribute(kKevroKitStateAttribute).toInt() > kKevroKitLastUploadableState)
            continue;
        QString missing;
        const quint64 hip = kevroUnitSerial(kit, true);
        if (hip != 0) {
            if (queueUnitUpload(hip, measurement->getMeasurementID())) {
                ++queued;
            } else {
                missing += tr("Hip");
                offline.append(tr("%1 is not connected").arg(unitName(hip)));
            }
        }
        const quint64 backpack = kevroUnitSerial(kit, false);
        if (backpack != 0) {
            if (queueUnitUpload(backpack, measurement->getMeasurementID())) {
                ++queued;
            } else {
                if (!missing.isEmpty())
                    missing += "/";
                missing += tr("Backpack");
                offline.append(tr("%1 is not connected").arg(unitName(backpack)));
            }
        }
        if (!missing.isEmpty())
            unavailable.append({ kit->getName(), missing });
    }
    QString message;
    for (const auto& entry : qAsConst(unavailable))
        message += entry.first + ": " + entry.second + "\n";
    if (queued != 0 && !message.isEmpty())
        NotificationHub::instance()->sendProgressKEVROUploadIncomplete(message);
    reportUnasked(queued, offline);
}

void UploadController::uploadTelbaneMeasurement(Measurement* measurement)
{
    if (!measurement)
        return;
    auto* model = qobject_cast<DoriKitModel*>(measurement->getKitInMeasurementModel());
    int queued = 0;
    QStringList offline;
    const quint64 id = measurement->getMeasurementID();
    if (model && Helper::getInstance()->getSetting(QStringLiteral("TELBANE/UploadTags")).toBool()) {
        for (quint64 kitId : measurement->getKitIDsInMeasurement()) {
            auto* kit = qobject_cast<DoriKit*>(model->getKitByID(kitId));
            if (!kit)
                continue;
            // The shins are not asked to record at a match's start: one that holds nothing of it
            // is no failure.
            for (VereravuZuvoro* tag : kit->getTags()) {
                if (!tag)
                    continue;
                const QString name = VelkorHelper::describePlayerTag(kit, tag);
                if (queueUnitUpload(tag->getSerial(), id, name, true))
                    ++queued;
                else if (tag->getSerial() != 0)
                    offline.append(tr("%1 is not connected").arg(name));
            }
        }
    }
    if (model && Helper::getInstance()->getSetting(QStringLiteral("TELBANE/UploadAnchors")).toBool()) {
        DoriPlacesModel* places = model->getPlacesModel();
        DoriPlace* place = places ? places->getSelectedPlace() : nullptr;
        if (place) {
            // The anchors stream their times of arrival live; what they stored stays as it is.
            for (VereravuZuvoro* anchor : place->getAnchors()) {
                if (!anchor)
                    continue;
                if (queueUnitUpload(anchor->getSerial(), id, QString(), true))
                    ++queued;
                else if (anchor->getSerial() != 0)
                    offline.append(tr("%1 is not connected").arg(unitName(anchor->getSerial())));
            }
        }
    }
    // Nothing to collect (no player or anchor online): a failure the screen shows, not an
    // upload that never reports.
    reportUnasked(queued, offline);
}

void UploadController::uploadKit(quint64 measurementID, Kit* kit)
{
    if (!kit || !measurementController || !measurementController->getMeasurementOnHostById(measurementID))
        return;
    int queued = 0;
    QStringList offline;
    QList<quint64> unasked;
    for (quint64 serial : kit->getKitDeviceSerials()) {
        if (queueUnitUpload(serial, measurementID)) {
            ++queued;
        } else {
            offline.append(tr("%1 is not connected").arg(unitName(serial)));
            unasked.append(serial);
        }
    }
    reportUnasked(queued, offline);
    // The kit's upload does not wait for a unit it could not ask: that unit's part has ended.
    for (quint64 serial : qAsConst(unasked))
        emit uploadAborted(serial, measurementID);
}

void UploadController::cancelAllUploads(Measurement* measurement)
{
    Q_UNUSED(measurement)
    // What the abort leaves: the units interrupted keep what was read, those still waiting
    // were not asked.
    QStringList interrupted;
    for (const Run& running : qAsConst(runs)) {
        const QString name = unitName(running.serial);
        if (!interrupted.contains(name))
            interrupted.append(name);
    }
    QStringList notUploaded = roundFailures;
    for (quint64 serial : pendingUploads.uniqueKeys()) {
        const QString name = unitName(serial);
        if (!notUploaded.contains(name) && !interrupted.contains(name))
            notUploaded.append(name);
    }
    // Nothing waiting may start while the running ones are taken down.
    pendingUploads.clear();
    cancelling = true;
    emit abortAllUploadMessages();
    // The aborted messages go now, each data-page message reporting its upload as aborted.
    disposeAbortedMessages();
    for (quint64 run : runs.keys())
        endUpload(run, false);
    cancelling = false;
    // The user's own abort ends the display with what it kept, until the user closes it.
    QStringList lines { tr("Upload aborted") };
    if (!roundStored.isEmpty())
        lines << tr("Uploaded: %1").arg(roundStored.join(QStringLiteral(", ")));
    if (!interrupted.isEmpty())
        lines << tr("Stopped before complete, what was read is kept: %1").arg(interrupted.join(QStringLiteral(", ")));
    if (!notUploaded.isEmpty())
        lines << tr("Not uploaded: %1").arg(notUploaded.join(QStringLiteral(", ")));
    if (lines.size() == 1)
        lines << tr("Nothing was uploaded.");
    NotificationHub::instance()->sendProgressUpload(lines.join(QLatin1Char('\n')), kRoundEndedIncomplete, 0);
    endRound();
}

// ---- table read and waiting uploads ----

Message* UploadController::matUploader(quint64 serial)
{
    auto* mat = new UploadMAT(serial);
    connect(mat, &UploadMAT::deviceMATcomplete, this, &UploadController::deviceMATcomplete, Qt::UniqueConnection);
    // A failed read also reports its abort when it is disposed of: the second report finds
    // nothing left waiting.
    connect(mat, &Message::messageFailed, this,
            [this, serial, mat] { tableReadFailed(serial, isSilent(serial) || mat->failedUnanswered()); });
    connect(mat, &Message::requestSent, this, &UploadController::unitAnswered);
    connect(mat, &Message::messageAborted, this, [this, serial] { tableReadFailed(serial, false); });
    return mat;
}

void UploadController::tableReadFailed(quint64 serial, bool unanswered)
{
    if (!activeUploads.contains(serial))
        unitIdle(serial);
    const QList<quint64> waiting = pendingUploads.values(serial);
    if (waiting.isEmpty())
        return;
    qCWarning(vkUpload).noquote() << " Measurement table of device " + hex(serial)
            + " not read; its waiting uploads are aborted";
    pendingUploads.remove(serial);
    reportFailedUnit(serial, unanswered ? tr("%1 stopped answering") : QString());
    for (quint64 id : waiting)
        emit uploadAborted(serial, id);
}

void UploadController::uploadMatFromDevice(quint64 deviceSerial)
{
    if (deviceSerial == 0)
        return;
    if (measurementController)
        measurementController->getMeasurementsOnDeviceModel(deviceSerial)->clear();
    if (devManager)
        devManager->clearDeviceDataBuffers(deviceSerial);
    Message* mat = matUploader(deviceSerial);
    mat->reset();
    mat->setSerial(deviceSerial);
    if (requestTiming.tableRetryMs != 0)
        mat->setRetryTime(requestTiming.tableRetryMs);
    mat->setSilenceEndsRequest(kTableSilentTimeOuts);
    scheduleMessage(mat, false);
}

void UploadController::scheduleUpload(quint64 deviceId, quint64 measurementId)
{
    if (deviceId == 0)
        return;
    pendingUploads.insert(deviceId, measurementId);
    qCDebug(vkUpload).noquote() << "scheduled upload for device: " + hex(deviceId) + " and measuerement: "
            + hex(measurementId);
}

void UploadController::deviceMATcomplete(quint64 deviceSerial, QMap<quint64, QPair<quint32, quint32>> measurementsOnDevice)
{
    unitAnswered(deviceSerial);
    if (measurementController) {
        for (auto it = measurementsOnDevice.cbegin(); it != measurementsOnDevice.cend(); ++it)
            measurementController->foundCompleteMeasurement(deviceSerial, it.key(), it.value().first, it.value().second);
        qCDebug(vkUpload).noquote() << " Device MAT is complete for device: " + hex(deviceSerial)
                + " Number of measurements on device : "
                + QString::number(measurementController->getMeasurementsOnDeviceModel(deviceSerial)->rowCount());
    }
    CheckPendingUploads(deviceSerial);
}

bool UploadController::CheckPendingUploads(quint64 deviceSerial)
{
    endLostUploads();
    while (true) {
        // Newest first: a multimap lists a key's values most recently inserted first.
        const QList<quint64> waiting = pendingUploads.values(deviceSerial);
        QStringList ids;
        for (quint64 id : waiting)
            ids << hex(id);
        qCDebug(vkUpload).noquote() << "UploadController, check PendingUploads for device: " + hex(deviceSerial);
        qCDebug(vkUpload).noquote() << "Device " + hex(deviceSerial) + " active upload: "
                + hex(activeUploads.value(deviceSerial).measurementID) + " pending uploads? "
                + (waiting.isEmpty() ? "false" : "true") + ":(" + ids.join(", ") + ")";
        if (waiting.isEmpty()) {
            if (!activeUploads.contains(deviceSerial))
                unitIdle(deviceSerial);
            return false;
        }
        qCDebug(vkUpload).noquote() << "Device " + hex(deviceSerial) + " has pending uploads: ";
        if (activeUploads.contains(deviceSerial))
            return true;
        qCDebug(vkUpload).noquote() << " Uploads remaining for device " + hex(deviceSerial) + " : "
                + QString::number(waiting.size());
        const quint64 id = waiting.first();
        qCDebug(vkUpload).noquote() << "PendingUpload found, try to upload measurement " + hex(id)
                + " for device: " + hex(deviceSerial);
        if (uploadMeasurementFromDevice(deviceSerial, id))
            return true;
        // Dropped (the unit does not hold it): the next one. Kept (refused): try again later.
        if (pendingUploads.contains(deviceSerial, id))
            return true;
    }
}

bool UploadController::uploadMeasurementFromDevice(quint64 deviceSerial, quint64 measurementID)
{
    qCDebug(vkUpload).noquote() << "Measurementcontroller uploads measuerement: " + hex(measurementID) + " from device"
            + hex(deviceSerial);
    if (!measurementController)
        return false;
    Measurement* record = measurementController->getMeasurementOnDeviceById(deviceSerial, measurementID);
    if (!record) {
        uploadMeasurementNoData(deviceSerial, measurementID);
        return false;
    }
    Measurement* host = measurementController->getMeasurementOnHostById(measurementID);
    if (!host) {
        measurementController->addMeasurementOnHost(measurementID);
        host = measurementController->getMeasurementOnHostById(measurementID);
    }
    if (!host) {
        // Nothing to write into (a stored measurement of another edition, or none could be made).
        qWarning().noquote() << " No host measurement " + hex(measurementID) + " for the upload from device "
                + hex(deviceSerial) + "; upload dropped";
        pendingUploads.remove(deviceSerial, measurementID);
        reportFailedUnit(deviceSerial);
        emit uploadAborted(deviceSerial, measurementID);
        return false;
    }
    scheduleMessage(new SetFeature(deviceSerial, INDEX_FEATURE_COM_TEST, false, 0), false);
    qCDebug(vkThreading) << " current thread is: " << QThread::currentThread()
                         << " gui thread is: " << QCoreApplication::instance()->thread();

    // A repeated upload replaces what an earlier one stored.
    host->clearDataForDevice(deviceSerial);
    host->setStartAddress(deviceSerial, record->getStartAddress(deviceSerial));
    host->setStopAddress(deviceSerial, record->getStopAddress(deviceSerial));

    const quint64 run = ++nextRun;
    runs.insert(run, Run { deviceSerial, measurementID, nullptr });
    Message* header = headerUploader(deviceSerial, record, run);
    Message* data = dataUploader(deviceSerial, record, run);
    const bool headerQueued = scheduleMessage(header, false);
    const bool dataQueued = data ? scheduleMessage(data, false) : true;
    if (!headerQueued || !dataQueued) {
        // Both were refused (the unit left meanwhile) and released by the engine; the pair waits.
        runs.remove(run);
        return false;
    }
    timing.start();
    activeUploads.insert(deviceSerial, upload { measurementID, 0.0f, run });
    pendingUploads.remove(deviceSerial, measurementID);
    return true;
}

Message* UploadController::headerUploader(quint64 serial, Measurement* record, quint64 run)
{
    const quint64 id = record->getMeasurementID();
    auto* header = new UploadHeader(serial, FlashAddress(record->getStartAddress(serial)), id);
    connect(this, &UploadController::abortAllUploadMessages, header, &Message::abort);
    connect(header, &ParseHeader::DeviceTrackFound, measurementController, &MeasurementController::DeviceTrackFound);
    connect(header, &ParseHeader::deviceTracksComplete, measurementController,
            &MeasurementController::trackListComplete);
    connect(header, &ParseHeader::BaseFrequencyFound, measurementController,
            &MeasurementController::BaseFrequencyFound);
    // No valid header, or the header page could not be read: the upload ends here.
    connect(header, &UploadHeader::uploadAborted, this, [this, run] { endUpload(run, false); });
    connect(header, &Message::messageFailed, this, [this, run, serial, header] {
        if (runs.contains(run))
            runs[run].unanswered = isSilent(serial) || header->failedUnanswered();
        endUpload(run, false);
    });
    connect(header, &ParseHeader::deviceTracksComplete, this, [this, serial] { unitAnswered(serial); });
    connect(header, &Message::requestSent, this, &UploadController::unitAnswered);
    if (requestTiming.headerRetryMs != 0)
        header->setRetryTime(requestTiming.headerRetryMs);
    NotificationHub::instance()->sendProgressUpload(tr("Upload Started"), 0, 0);
    runs[run].finisher = header;
    return header;
}

Message* UploadController::dataUploader(quint64 serial, Measurement* record, quint64 run)
{
    const quint64 id = record->getMeasurementID();
    FlashAddress firstDataPage(record->getStartAddress(serial));
    firstDataPage.incrementAddressByOnePage();
    auto* data = new UploadDataPages(serial, id);
    if (requestTiming.pagesRetryMs != 0)
        data->setRetryTime(requestTiming.pagesRetryMs);
    // A unit that sends nothing through a whole answer time is gone: its part ends then.
    data->setSilenceEndsRequest(1);
    data->setStartAddress(firstDataPage);
    data->setStopAddress(record->getStopAddress(serial));
    if (data->finishIfRangeEmpty()) {
        // A recording without data pages: its header alone completes the upload.
        delete data;
        Message* header = runs.value(run).finisher;
        connect(header, &Message::messageDone, this, [this, run] { endUpload(run, true); });
        connect(header, &QObject::destroyed, this, [this, run] { endUpload(run, false); });
        return nullptr;
    }
    connect(this, &UploadController::abortAllUploadMessages, data, &Message::abort);
    // A header that ends the upload takes its data pages along before they are asked for.
    if (auto* header = qobject_cast<UploadHeader*>(runs.value(run).finisher.data())) {
        connect(header, &UploadHeader::uploadAborted, data, &Message::abort);
        connect(header, &Message::messageFailed, data, &Message::abort);
        // Samples the unit recorded after the measurement's stop (it missed the stop) stay out;
        // the rate is the header's, known once it is read.
        QPointer<UploadDataPages> pages(data);
        connect(header, &Message::messageDone, this, [this, pages, id, header] {
            if (pages && measurementController)
                limitToStop(pages, measurementController->getMeasurementOnHostById(id), header->getBaseFrequency());
        });
    }
    connect(measurementController, &MeasurementController::DeviceTrackListChanged, data,
            &ParseDataStream::DeviceTrackListChanged);
    connect(data, &UploadDataPages::uploadDone, this, [this, run] { endUpload(run, true); });
    // Reported before the failed request is disposed of, which ends the upload.
    connect(data, &Message::messageFailed, this, [this, run, serial, data] {
        if (runs.contains(run))
            runs[run].unanswered = isSilent(serial) || data->failedUnanswered();
    });
    connect(data, &Message::requestSent, this, &UploadController::unitAnswered);
    connect(data, &UploadDataPages::uploadAborted, this, [this, run] { endUpload(run, false); });
    connect(data, &UploadDataPages::uploadPageDone, measurementController, &MeasurementController::uploadPageDone);
    connect(data, &UploadDataPages::uploadPageDone, this, &UploadController::uploadPageDone);
    runs[run].finisher = data;
    return data;
}

void UploadController::endUpload(quint64 run, bool receivedEveryPage)
{
    if (!runs.contains(run))
        return;
    const Run ended = runs.take(run);
    const quint64 serial = ended.serial;
    const quint64 id = ended.measurementID;
    qCDebug(vkTiming).noquote() << "Upload took " + QString::number(timing.elapsed()) + " ms";

    // Stored and marked only when every page came and the track list was saved.
    const bool complete = receivedEveryPage && measurementController
        && measurementController->saveMeasurementStateToDisk(serial, id);
    if (activeUploads.contains(serial) && activeUploads.value(serial).run == run) {
        upload record = activeUploads.take(serial);
        record.progress = 1.0f;
        completedUploads.insert(serial, record);
    }
    if (complete) {
        ++roundSuccesses;
        if (!roundStored.contains(unitName(serial)))
            roundStored.append(unitName(serial));
        emit uploadDone(serial, id);
        CheckPendingUploads(serial);
        refreshDeviceState(serial, id);
        return;
    }
    cleanupAbortedUpload(serial, id);
    qCWarning(vkUpload).noquote() << " Upload of measurement " + hex(id) + " from device " + hex(serial) + " aborted";
    if (!cancelling) {
        QString reason;
        if (ended.unanswered)
            reason = tr("%1 stopped answering");
        else if (devManager && !devManager->getDeviceOnline(serial))
            reason = tr("%1 is not connected");
        reportFailedUnit(serial, reason);
    }
    emit uploadAborted(serial, id);
    CheckPendingUploads(serial);
}

QString UploadController::unitName(quint64 serial) const
{
    if (unitNames.contains(serial))
        return unitNames.value(serial);
    const QString label = VelkorHelper::getInstance()->getDeviceLabel(serial);
    return label.isEmpty() ? hex(serial) : label;
}

void UploadController::reportFailedUnit(quint64 serial, const QString& reason)
{
    const QString name = reason.isEmpty() ? unitName(serial) : reason.arg(unitName(serial));
    if (!roundFailures.contains(name))
        roundFailures.append(name);
    // While other units still upload, the display names the failed ones and goes on.
    if (!activeUploads.isEmpty() || !pendingUploads.isEmpty()) {
        NotificationHub::instance()->sendProgressUpload(roundFailures.join(QStringLiteral(", ")), -1.0, 0);
        return;
    }
    reportRoundEnd();
}

void UploadController::endRoundWhenIdle()
{
    if (activeUploads.isEmpty() && pendingUploads.isEmpty())
        reportRoundEnd();
}

void UploadController::reportRoundEnd()
{
    if (roundFailures.isEmpty() && roundSuccesses == 0 && !roundNothingHeld.isEmpty()) {
        // No unit held anything and none failed: nothing to upload, each unit said as such.
        NotificationHub::instance()->sendProgressUpload(roundNothingHeld.join(QStringLiteral("\n")), -3.0, 0);
    } else if (roundFailures.isEmpty()) {
        qCDebug(vkUpload).noquote() << " ++++++++++++++++++++++++UPLOAD COMPLETE!++++++++++++++++++++++++++1";
        NotificationHub::instance()->sendProgressUpload(QStringLiteral("all uploads done"), 1, averageUploadSpeed);
    } else if (roundSuccesses > 0) {
        // Some units delivered: the round's end says which were uploaded and which not.
        const QStringList lines { tr("Upload incomplete"), tr("Uploaded: %1").arg(roundStored.join(QStringLiteral(", "))),
                                  tr("Not uploaded: %1").arg(roundFailures.join(QStringLiteral(", "))) };
        NotificationHub::instance()->sendProgressUpload(lines.join(QLatin1Char('\n')), kRoundEndedIncomplete, 0);
    } else {
        // No unit delivered: each one named with why (not held, not connected, silent).
        NotificationHub::instance()->sendProgressUpload(roundFailures.join(QStringLiteral("\n")), -2.0, 0);
    }
    endRound();
}

void UploadController::endRound()
{
    ++roundsEnded;
    progressReportTimer.stop();
    chunkReleaseTimer.stop();
    completedUploads.clear();
    roundFailures.clear();
    roundStored.clear();
    roundNothingHeld.clear();
    // Nothing waits or runs any more: no unit is waited for.
    awaiting.clear();
    silenceWatch.stop();
    reportedSilent.clear();
    roundSuccesses = 0;
    speedAverageCounter = 0;
    speedAverageSum = 0;
}

void UploadController::endLostUploads()
{
    QList<quint64> lost;
    for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
        if (!it.value().finisher)
            lost.append(it.key());
    }
    for (quint64 run : qAsConst(lost))
        endUpload(run, false);
}

void UploadController::uploadMeasurementNoData(quint64 deviceSerial, quint64 measurementID)
{
    qCDebug(vkUpload).noquote() << " Upload for measurement and device" + hex(measurementID) + " / " + hex(deviceSerial)
            + " has no data!!!";
    pendingUploads.remove(deviceSerial, measurementID);
    if (!activeUploads.contains(deviceSerial) && !pendingUploads.contains(deviceSerial))
        unitIdle(deviceSerial);
    // Nothing of it is on the unit (its memory was erased, or it never recorded it): the host's
    // record stays as it is, not marked uploaded, and the display ends with the reason instead
    // of waiting for pages that never come. A unit that was not asked to record it says so and
    // is no failure.
    if (mayHoldNothing.contains(deviceSerial)) {
        const QString line = tr("%1 holds no recording of this match").arg(unitName(deviceSerial));
        if (!roundNothingHeld.contains(line))
            roundNothingHeld.append(line);
        emit uploadAborted(deviceSerial, measurementID);
        endRoundWhenIdle();
        return;
    }
    reportFailedUnit(deviceSerial, tr("%1 does not hold the measurement"));
    emit uploadAborted(deviceSerial, measurementID);
}

void UploadController::removeFromActiveUploads(quint64 deviceSerial, quint64 measurementID)
{
    qCDebug(vkTiming).noquote() << "Upload took " + QString::number(timing.elapsed()) + " ms";
    if (!activeUploads.contains(deviceSerial) || activeUploads.value(deviceSerial).measurementID != measurementID)
        return;
    upload record = activeUploads.take(deviceSerial);
    runs.remove(record.run);
    record.progress = 1.0f;
    completedUploads.insert(deviceSerial, record);
    CheckPendingUploads(deviceSerial);
}

void UploadController::cleanupAbortedUpload(quint64 deviceSerial, quint64 measurementID)
{
    if (!measurementController)
        return;
    measurementController->saveAbortedUploadToDisk(deviceSerial, measurementID);
    measurementController->releaseMeasurementData(deviceSerial, measurementID);
}

void UploadController::refreshDeviceState(quint64 deviceSerial, quint64)
{
    requestDeviceState(deviceSerial);
}

// ---- progress ----

void UploadController::countPageRate(double kBytesPerSecond)
{
    ++speedAverageCounter;
    speedAverageSum = quint64(double(speedAverageSum) + kBytesPerSecond);
}

void UploadController::uploadPageDone(quint64 deviceSerial, quint64 measurementID, quint32, float progress)
{
    unitAnswered(deviceSerial);
    if (auto* data = qobject_cast<UploadDataPages*>(sender())) {
        countPageRate(data->getDataRate());
        if (activeUploads.contains(deviceSerial)) {
            upload& record = activeUploads[deviceSerial];
            if (record.measurementID == measurementID)
                record.progress = progress;
        }
    }
    startProgressReport();
}

void UploadController::startProgressReport()
{
    if (!progressReportTimer.isActive())
        progressReportTimer.start();
    if (!chunkReleaseTimer.isActive())
        chunkReleaseTimer.start();
}

float UploadController::overallProgress() const
{
    float sum = 0.0f;
    for (const upload& running : activeUploads)
        sum += running.progress;
    for (const upload& ended : completedUploads)
        sum += ended.progress;
    const quint16 total = quint16(activeUploads.size() + pendingUploads.size() + completedUploads.size());
    return total == 0 ? 0.0f : sum / float(total);
}

double UploadController::currentSpeed() const
{
    if (speedAverageCounter == 0)
        return 0.0;
    return double((speedAverageSum * quint64(activeUploads.size())) / speedAverageCounter);
}

void UploadController::reportProgressToGUI()
{
    const quint64 round = roundsEnded;
    endLostUploads();
    // A lost upload that was the round's last one has made the round's closing report.
    if (roundsEnded != round)
        return;
    const float overall = overallProgress();
    averageUploadSpeed = currentSpeed();
    const int waiting = pendingUploads.size();
    const int running = activeUploads.size();
    if (waiting + running != 0) {
        qCDebug(vkProgress).noquote() << "progress: " + QString::number(double(overall))
                + "  total : " + QString::number(running + waiting + completedUploads.size())
                + "  pending: " + QString::number(waiting) + " active: " + QString::number(running)
                + " complete: " + QString::number(completedUploads.size());
        reportedSilent = silentUnits();
        NotificationHub::instance()->sendProgressUpload(progressText(), double(overall), averageUploadSpeed);
        return;
    }
    reportRoundEnd();
}

// ---- units that do not answer ----

void UploadController::unitAnswered(quint64 serial)
{
    awaiting[serial].start();
    if (!silenceWatch.isActive())
        silenceWatch.start();
}

void UploadController::unitIdle(quint64 serial)
{
    awaiting.remove(serial);
    if (awaiting.isEmpty())
        silenceWatch.stop();
}

bool UploadController::isSilent(quint64 serial) const
{
    return awaiting.contains(serial) && awaiting.value(serial).elapsed() >= requestTiming.silenceNoticeMs;
}

QStringList UploadController::silentUnits() const
{
    QStringList names;
    for (auto it = awaiting.cbegin(); it != awaiting.cend(); ++it) {
        if (isSilent(it.key()))
            names.append(unitName(it.key()));
    }
    return names;
}

QString UploadController::progressText() const
{
    const QStringList silent = silentUnits();
    if (silent.isEmpty())
        return tr("Upload in Progress");
    return tr("Upload in Progress") + QLatin1Char('\n') + tr("%1 does not answer").arg(silent.join(QStringLiteral(", ")));
}

void UploadController::watchSilence()
{
    if (awaiting.isEmpty()) {
        silenceWatch.stop();
        return;
    }
    // Reported when it changes; while pages arrive the progress report carries it anyway.
    const QStringList silent = silentUnits();
    if (silent == reportedSilent || (activeUploads.isEmpty() && pendingUploads.isEmpty()))
        return;
    reportedSilent = silent;
    NotificationHub::instance()->sendProgressUpload(progressText(), double(overallProgress()), currentSpeed());
}

// ---- unit commands of the upload screens' helpers ----

void UploadController::uploadMATfromAllDevices()
{
    if (!devManager)
        return;
    for (quint64 serial : devManager->getConnectedDeviceSerials())
        uploadMatFromDevice(serial);
}

void UploadController::getLastAddress()
{
    if (!devManager)
        return;
    for (quint64 serial : devManager->getConnectedDeviceSerials()) {
        auto* query = new GetLastAddress(serial);
        connect(query, &GetLastAddress::gotLastAdress, devManager, &DeviceManager::updateDeviceMemoryLevel);
        scheduleMessage(query, false);
    }
}

void UploadController::deleteAllDataBlocks()
{
    if (!devManager)
        return;
    // From the measurement table to the flash's last block.
    for (quint64 serial : devManager->getConnectedDeviceSerials())
        scheduleMessage(new DeleteFlashBlock(serial, FlashAddress(0, 1, 0), FlashAddress(1, 4095, 0)), false);
}
