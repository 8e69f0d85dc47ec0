/*
 * Keeps one list of the measurements stored on the host, with views filtered by state, and one
 * list per unit of the recordings found on it. Records created for these lists pass through keep,
 * so the destructor can delete them; those the host list refuses go through discard. A folder scan
 * delivers its records with the reload generation it was started under, so a superseded scan lists
 * nothing. Stream and upload reports name their measurement by id and are looked up in the host
 * list, so a measurement must be listed before its data arrives.
 */
#include "MeasurementController.h"

#include "Datalayer/FilteredMeasurementsModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/StorableScanInbox.h"
#include "Gui/NotificationHub.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QFile>
#include <QQmlEngine>

namespace {

// Lower-case hexadecimal without prefix or leading zeros, so 255 becomes "ff" and 0 becomes "0".
QString hex(quint64 value)
{
    return QString::number(value, 16);
}

} // namespace

// The models are created without a parent, so the destructor deletes them by hand and can choose
// the order.
MeasurementController::MeasurementController()
    : QObject(nullptr)
    , scanInbox(new StorableScanInbox(this))
{
    measurementsOnHostModel = new MeasurementsModel();
    // Passed on as measurementsChanged, so listeners need only this object's signal for both a
    // deletion and a finished reload.
    connect(measurementsOnHostModel, &MeasurementsModel::measurementDeleted, this,
            &MeasurementController::measurementsChanged);
    filteredMeasurementsModel =
            new FilteredMeasurementsModel(measurementsOnHostModel, FilteredMeasurementsModel::FILTER_ANYSTATE);
    filteredMeasurementsPendingModel =
            new FilteredMeasurementsModel(measurementsOnHostModel, FilteredMeasurementsModel::FILTER_PENDING);
    filteredMeasurementsActiveModel =
            new FilteredMeasurementsModel(measurementsOnHostModel, FilteredMeasurementsModel::FILTER_ACTIVE);
    filteredMeasurementsFinishedModel =
            new FilteredMeasurementsModel(measurementsOnHostModel, FilteredMeasurementsModel::FILTER_FINISHED);
    // Has to follow the creation of the models: contextProperties copies the pointers as they
    // stand at the call. Without C++ ownership the QML engine may delete an object without a
    // parent that it was handed from an invokable call.
    for (const auto& property : contextProperties())
        QQmlEngine::setObjectOwnership(property.second, QQmlEngine::CppOwnership);
    notificationHub = NotificationHub::instance();
    // New measurement ids come from Helper::generateId64Bit (QRandomGenerator); nothing to seed.
}

MeasurementController::~MeasurementController()
{
    // A sample-data import announces its end to this object.
    sampleDataImport.waitForFinished();
    // Measurements of a folder scan still running or still queued here are freed, not lost.
    scanInbox->close();
    // Views before the list they show, the lists before the measurements they list.
    delete filteredMeasurementsModel;
    delete filteredMeasurementsPendingModel;
    delete filteredMeasurementsActiveModel;
    delete filteredMeasurementsFinishedModel;
    qDeleteAll(measurementsOnDeviceModels);
    measurementsOnDeviceModels.clear();
    delete measurementsOnHostModel;
    // The entries are guarded pointers: a measurement already deleted elsewhere reads as null
    // here, and deleting null does nothing.
    for (const QPointer<Measurement>& measurement : qAsConst(ownMeasurements))
        delete measurement.data();
    ownMeasurements.clear();
}

// The names are what QML code refers to, so renaming one breaks the screens that use it. The
// objects stay owned by the program and must outlive their use by the engine.
QList<QPair<QString, QObject*>> MeasurementController::contextProperties()
{
    return {
        { QStringLiteral("measurementController"), this },
        { QStringLiteral("measurementsModel"), measurementsOnHostModel },
        { QStringLiteral("filteredMeasurementsModel"), filteredMeasurementsModel },
        { QStringLiteral("filteredMeasurementsPendingModel"), filteredMeasurementsPendingModel },
        { QStringLiteral("filteredMeasurementsActiveModel"), filteredMeasurementsActiveModel },
        { QStringLiteral("filteredMeasurementsFinishedModel"), filteredMeasurementsFinishedModel },
    };
}

// Returns its argument so that a new measurement can be registered in the expression that creates
// it. It neither lists nor saves the measurement.
Measurement* MeasurementController::keep(Measurement* measurement)
{
    // Whatever reaches the screens from this registry is the program's, never the engine's.
    QQmlEngine::setObjectOwnership(measurement, QQmlEngine::CppOwnership);
    ownMeasurements.append(measurement);
    return measurement;
}

// Deletes at once, so the measurement must not be in a list any more; the callers here use it only
// for records the host list does not hold. The entry is taken out first, while the pointer still
// compares equal.
void MeasurementController::discard(Measurement* measurement)
{
    ownMeasurements.removeAll(measurement);
    delete measurement;
}

// ---- host list ----

Measurement* MeasurementController::findOnHost(quint64 measurementId) const
{
    return measurementsOnHostModel->findById(measurementId);
}

Measurement* MeasurementController::getMeasurementOnHostByIndex(int index) const
{
    return measurementsOnHostModel->measurementAt(index);
}

// Same lookup as findOnHost, with a log line for an unknown id. Methods here that expect misses
// call findOnHost instead and decide themselves what to log.
Measurement* MeasurementController::getMeasurementOnHostById(quint64 measurementId) const
{
    Measurement* m = findOnHost(measurementId);
    if (!m)
        qDebug().noquote() << " MeasurementController was asked for non-existing measurement: " + hex(measurementId);
    return m;
}

// A copy of the pointers in row order. Later changes to the list do not show in it, and the
// measurements stay owned by the registry.
QList<Measurement*> MeasurementController::getMeasurementsOnHost() const
{
    QList<Measurement*> measurements;
    const int rows = measurementsOnHostModel->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (Measurement* m = measurementsOnHostModel->measurementAt(row))
            measurements.append(m);
    }
    return measurements;
}

QList<quint64> MeasurementController::getDeviceSerialsInMeasurement(quint64 MeasurementId) const
{
    const Measurement* m = findOnHost(MeasurementId);
    return m ? m->getDeviceSerialsInMeasurement() : QList<quint64>();
}

// Null both when the measurement is not on the host list and when it gives no track list for the
// unit; the log line does not tell the two apart.
TrackList* MeasurementController::getTrackList(quint64 MeasurementId, quint64 DeviceSerial)
{
    Measurement* m = findOnHost(MeasurementId);
    TrackList* list = m ? m->getTrackList(DeviceSerial) : nullptr;
    if (!list)
        qDebug().noquote() << "Warning, get Tracklist returns null for dev " + hex(DeviceSerial) + " MeasurementId "
                        + hex(MeasurementId);
    return list;
}

// An unknown measurement yields DefaultValue as text in the QVariant, not an invalid QVariant.
QVariant MeasurementController::getMeasurementAttribute(quint64 MeasurementId, QString Key, QString DefaultValue) const
{
    const Measurement* m = findOnHost(MeasurementId);
    return m ? m->getAttribute(Key, DefaultValue) : QVariant(DefaultValue);
}

void MeasurementController::setAttribute(QString MeasurementIdString, QString Key, QVariant Value)
{
    // An id of 0 counts as no measurement, so the list is not searched for it.
    const quint64 id = Helper::quint64FromHexString(MeasurementIdString);
    Measurement* m = id ? findOnHost(id) : nullptr;
    if (!m)
        return;
    // The measurement saves itself on the change.
    m->setAttribute(Key, Value);
}

// The new measurement is registered for deletion but neither listed nor saved. The caller sets its
// type before addMeasurementOnHostToList, which compares that type with the selected edition.
Measurement* MeasurementController::generateMeasurementOnHost()
{
    return keep(new Measurement(nullptr, Measurement::generateNewMeasurementId()));
}

// Refuses null, a measurement of another edition and an id already listed. Refusal is not reported
// to the caller, so callers that own the record look it up afterwards. A measurement passed in
// from outside is not entered in ownMeasurements here.
void MeasurementController::addMeasurementOnHostToList(Measurement* measurement)
{
    if (!measurement || measurement->getMeasurementType() != VelkorHelper::getSelectedApp())
        return;
    if (findOnHost(measurement->getMeasurementID())) {
        qDebug().noquote() << " Measurement already listed on host: " + measurement->getMeasurementIDString();
        return;
    }
    QQmlEngine::setObjectOwnership(measurement, QQmlEngine::CppOwnership);
    measurementsOnHostModel->addMeasurement(measurement);
}

void MeasurementController::addMeasurementOnHost(quint64 measurementID)
{
    if (findOnHost(measurementID))
        return;
    auto* m = keep(new Measurement(nullptr, measurementID));
    // An existing record of this id holds a recording: read it rather than write an empty
    // record over it.
    if (m->hasStorage() && QFile::exists(m->getAbsoluteFileName())) {
        // A failed read returns before any save, so the file on disk stays as it was.
        if (!m->loadSelfFromDisk()) {
            qWarning().noquote() << " Stored measurement could not be read, not listed: " + hex(measurementID);
            discard(m);
            return;
        }
    } else {
        // Set before the listing below, which would otherwise refuse a record whose type is not
        // that of the selected edition.
        m->setMeasurementType(VelkorHelper::getSelectedApp());
        m->saveToDisk();
    }
    addMeasurementOnHostToList(m);
    // The id was not listed on entry, so finding it now means that this record was accepted. It is
    // missing when the stored record belongs to another edition.
    if (!findOnHost(measurementID))
        discard(m);
}

// Lists a single measurement already in storage. Unlike addMeasurementOnHost it never creates a
// record: if nothing can be read, nothing is listed or written. Id 0 is refused.
void MeasurementController::scanMeasurement(quint64 MeasurementId)
{
    if (MeasurementId == 0 || findOnHost(MeasurementId))
        return;
    auto* m = keep(new Measurement(nullptr, MeasurementId));
    if (!m->loadSelfFromDisk()) {
        qDebug().noquote() << " Stored measurement could not be read, not listed: " + hex(MeasurementId);
        discard(m);
        return;
    }
    addMeasurementOnHostToList(m);
    if (!findOnHost(MeasurementId)) {
        discard(m);
        return;
    }
    // The record was added outside a full reload, which sorts at its end, so the list is sorted
    // here.
    measurementsOnHostModel->reorder();
}

// ---- reload from storage ----

void MeasurementController::reloadStorables()
{
    measurementsOnHostModel->clear();
    // A load under way is progress 0; -1 on this channel is a failure, which the screens show as such.
    notificationHub->sendProgressIO(tr("Initializing..."), 0);

    // Each reload takes the next number, and both handlers below capture it. If reload 5 starts
    // while scan 4 still runs, records of scan 4 arrive with 4, differ from 5 and are discarded,
    // and the end of scan 4 is ignored; only scan 5 reports "Ready".
    const quint64 generation = ++reloadGeneration;
    auto* prototype = new Measurement(nullptr, 0);
    // Both arrive queued in this thread, the end after the last record.
    scanInbox->follow(prototype);
    connect(prototype, &Measurement::loadedMeasurementFromDisk, scanInbox,
            [this, generation](Measurement* measurement) { addScannedMeasurement(measurement, generation); });
    connect(prototype, &Storable::scanFinished, scanInbox, [this, generation]() {
        if (generation == reloadGeneration && !scanInbox->closing())
            reloadStorablesFinished();
    });
    // Started last, when both connections exist, so that no record or end signal is emitted
    // without a receiver.
    prototype->scanForFilesAndLoadParallel(true);
}

// Takes over the measurement in every case: it ends up in the host list or is deleted. It must not
// be used by the sender after the call unless it is found in the list.
void MeasurementController::addScannedMeasurement(Measurement* measurement, quint64 generation)
{
    if (!measurement)
        return;
    // The registry is going: nothing else holds a scanned measurement.
    if (scanInbox->closing()) {
        // Deleted directly because it has not been through keep yet, so ownMeasurements has no
        // entry to remove.
        delete measurement;
        return;
    }
    keep(measurement);
    // A superseded scan's records would list measurements twice; another edition's stay out.
    if (generation == reloadGeneration)
        addMeasurementOnHostToList(measurement);
    // Compares the pointer, not the id: with a duplicate, a lookup by id would find the record
    // listed earlier and this one would stay registered without being in the list.
    if (measurementsOnHostModel->getDataList()->indexOf(measurement) < 0)
        discard(measurement);
}

void MeasurementController::reloadStorablesFinished()
{
    // Closes the progress that reloadStorables opened with 0.
    notificationHub->sendProgressIO(tr("Ready"), 1);
    // Sorted before the announcement, so a listener reads the list newest first.
    measurementsOnHostModel->reorder();
    emit measurementsChanged();
}

// ---- unit lists ----

MeasurementsModel* MeasurementController::getMeasurementsOnDeviceModel(quint64 DeviceSerial)
{
    // A unit's model is created on the first request and then reused, so the result is not null
    // and a screen may hold it before any recording is found. The model lives until the
    // destructor.
    MeasurementsModel* model = measurementsOnDeviceModels.value(DeviceSerial, nullptr);
    if (!model) {
        model = new MeasurementsModel();
        // A unit-side record shares its id, and so its file name, with the host measurement.
        model->setEraseFileOnRemove(false);
        model->setUpdateFileOnChange(false);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        measurementsOnDeviceModels.insert(DeviceSerial, model);
        qDebug().noquote() << "Created Measurements Model for device: " + hex(DeviceSerial);
    }
    return model;
}

Measurement* MeasurementController::getMeasurementOnDeviceByIndex(quint64 DeviceSerial, int index) const
{
    const QString opening = "Measurement Controller was asked for measurement on device  " + hex(DeviceSerial) + " "
            + QString::number(index);
    // Looks up without creating, so asking about an unknown unit leaves no empty model behind.
    const MeasurementsModel* model = measurementsOnDeviceModels.value(DeviceSerial, nullptr);
    if (!model) {
        qDebug().noquote() << opening + " Device does not exist. ";
        return nullptr;
    }
    if (index < 0 || index >= model->rowCount()) {
        qDebug().noquote() << opening + " Index does not exist. ";
        return nullptr;
    }
    return model->measurementAt(index);
}

Measurement* MeasurementController::getMeasurementOnDeviceById(quint64 DeviceSerial, quint64 MeasurementId) const
{
    const MeasurementsModel* model = measurementsOnDeviceModels.value(DeviceSerial, nullptr);
    return model ? model->findById(MeasurementId) : nullptr;
}

void MeasurementController::foundCompleteMeasurement(quint64 DeviceSerial, quint64 MeasurementId, quint32 StartAddress,
                                                     quint32 StopAddress)
{
    MeasurementsModel* model = getMeasurementsOnDeviceModel(DeviceSerial);
    // A unit can report the same recording again. The first record then stays with its addresses,
    // and no second signal is sent.
    if (getMeasurementOnDeviceById(DeviceSerial, MeasurementId))
        return;
    // This record describes the copy on the unit and goes only into that unit's list, so
    // findOnHost does not see it even though the host measurement may have the same id.
    auto* record = keep(new Measurement(nullptr, MeasurementId));
    record->setStartAddress(DeviceSerial, StartAddress);
    record->setStopAddress(DeviceSerial, StopAddress);
    model->prependItem(record);
    // Emitted after the insertion, so a listener can fetch the record by the serial and id it
    // receives.
    emit newMeasurementFound(DeviceSerial, MeasurementId);
}

// ---- upload sinks ----

void MeasurementController::BaseFrequencyFound(quint64 DeviceSerial, quint64 MeasurementId, quint16 baseFrequency)
{
    // The rate is set on the measurement as a whole, whichever unit reported it. LiveController
    // falls back on this rate when a stream header gives none.
    Q_UNUSED(DeviceSerial)
    Measurement* m = findOnHost(MeasurementId);
    if (!m) {
        qDebug().noquote() << " BaseFrequencyFound complete was emitted for unknown meausrement: " + hex(MeasurementId);
        return;
    }
    m->setSamplingRate(baseFrequency);
}

void MeasurementController::DeviceTrackFound(quint64 DeviceSerial, quint64 MeasurementId, quint16 trackID,
                                             quint8 dataWidth, quint16 downSampling, quint8 configIndex)
{
    qDebug().noquote() << " DeviceTrack Track: " + hex(trackID);
    Measurement* m = findOnHost(MeasurementId);
    if (!m) {
        qDebug().noquote() << " DeviceTrackFound was emitted for unknown measurement: " + hex(MeasurementId);
        return;
    }
    // Returns before a track is added or a change announced. For a header with widths 2, 0 and 4,
    // two tracks are added and DeviceTrackListChanged is emitted twice.
    if (dataWidth == 0) {
        qCDebug(vkUpload).noquote() << "found invisible track. not creating host track";
        return;
    }
    TrackList* list = m->getTrackList(DeviceSerial);
    if (!list)
        return;
    // The track must be in the list before the signal: LiveController passes the list straight to
    // the unit's packet parser, which maps its tracks from it. LiveController's own AddLiveTrack
    // is connected after this slot and looks for the track here too.
    list->AddTrack(trackID, downSampling, dataWidth, configIndex);
    emit DeviceTrackListChanged(DeviceSerial, MeasurementId, list);
}

void MeasurementController::trackListComplete(quint64 DeviceSerial, quint64 MeasurementId)
{
    Measurement* m = findOnHost(MeasurementId);
    if (!m) {
        qDebug().noquote() << " Tracklist complete was emitted for unknown measurement: " + hex(MeasurementId);
        return;
    }
    TrackList* list = m->getTrackListConst(DeviceSerial);
    if (!list)
        return;
    qDebug().noquote() << " TrackList complete: ";
    for (Track* track : list->getAllTracks())
        qDebug().noquote() << " Track " + track->getLabel();
    // The unit's list announces completion before the measurement does.
    list->emitComplete();
    m->emitComplete();
}

// Records how far the unit's upload has come, per unit. The last argument is unnamed because it is
// not used here.
void MeasurementController::uploadPageDone(quint64 DeviceSerial, quint64 MeasurementId, quint32 Address, float)
{
    if (Measurement* m = findOnHost(MeasurementId))
        m->setLastUploadAddress(DeviceSerial, Address);
}

// Runs in a fixed order: samples, uploaded mark, then the measurement record, so that the mark is
// set when the record is written. False means the measurement is not listed or its samples could
// not be saved; the unit is then not marked.
bool MeasurementController::saveMeasurementStateToDisk(quint64 DeviceSerial, quint64 MeasurementId)
{
    Measurement* m = findOnHost(MeasurementId);
    if (!m) {
        qDebug().noquote() << " saveMeasurementStateToDisk was called for unknown meausrement: " + hex(MeasurementId);
        return false;
    }
    qCDebug(vkData).noquote() << " saveMeasurementStateToDisk for measurement: " + hex(MeasurementId)
            + " and device: " + hex(DeviceSerial);
    // A unit counts as uploaded only once its samples are safely stored.
    if (!m->saveSingleTrackList(DeviceSerial)) {
        qWarning().noquote() << " Track list of device " + hex(DeviceSerial) + " in measurement " + hex(MeasurementId)
                + " could not be saved; the device is not marked uploaded";
        return false;
    }
    m->addUploadedDevice(DeviceSerial);
    m->saveToDisk();
    return true;
}

// Saves the samples and the record as a finished upload does, but never calls addUploadedDevice,
// so the unit is not marked as uploaded by this partial data.
void MeasurementController::saveAbortedUploadToDisk(quint64 DeviceSerial, quint64 MeasurementId)
{
    Measurement* m = findOnHost(MeasurementId);
    if (!m)
        return;
    qCDebug(vkData).noquote() << " upload of measurement " + hex(MeasurementId) + " from device " + hex(DeviceSerial)
            + " ended early; keeping what was read";
    m->saveSingleTrackList(DeviceSerial);
    m->saveToDisk();
}

// Saves nothing itself: samples that are to be kept must be stored by one of the two save methods
// above before this call. An unlisted measurement is ignored.
void MeasurementController::releaseMeasurementData(quint64 DeviceSerial, quint64 MeasurementId)
{
    qCDebug(vkData).noquote() << " release  data for measurement: " + hex(MeasurementId) + " and device: "
            + hex(DeviceSerial);
    if (Measurement* m = findOnHost(MeasurementId))
        m->releaseSingleTrackList(DeviceSerial);
}
