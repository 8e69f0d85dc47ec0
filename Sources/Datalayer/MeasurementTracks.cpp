// The per-unit track lists of a measurement and the sample reads that screens, processors and
// exporters make through it.
//
// DeviceTrackMap is guarded by trackMapMutex, which is held only while the map itself is read or
// changed: lists are called outside it, from a snapshot, so a pool job that saves or unloads
// never walks a map that another thread is changing. Only the writers (getTrackList,
// AddTrackFromID, setDeviceTrackList) enter lists; every read looks up without creating.

#include "Datalayer/Measurement.h"

#include "Datalayer/Tracks/TrackList.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorFactory.h"

#include <QDebug>
#include <QDir>
#include <QThread>

namespace {

constexpr quint32 kLastSample = 0xFFFFFFFF;
constexpr quint32 kNoDistanceLimit = 0xFFFFFFFF;

QString hex(quint64 value)
{
    return QString::number(value, 16);
}

} // namespace

// ---- finding and entering lists ----

TrackList* Measurement::lookUpTrackList(quint64 serial) const
{
    if (serial == 0)
        return nullptr;
    AnnotatedLocker<QMutex> l(&trackMapMutex);
    return DeviceTrackMap.value(serial, nullptr);
}

void Measurement::connectTrackList(TrackList* list) const
{
    // A track filed in the list changes the measurement's track ids; one connection per list.
    connect(list, &TrackList::trackListChanged, const_cast<Measurement*>(this), &Measurement::trackIDsChanged,
            Qt::UniqueConnection);
}

QList<TrackList*> Measurement::trackListsInKeyOrder() const
{
    AnnotatedLocker<QMutex> l(&trackMapMutex);
    return DeviceTrackMap.values();
}

QList<QPair<quint64, TrackList*>> Measurement::getTrackLists() const
{
    QList<QPair<quint64, TrackList*>> entries;
    AnnotatedLocker<QMutex> l(&trackMapMutex);
    for (auto it = DeviceTrackMap.cbegin(); it != DeviceTrackMap.cend(); ++it)
        entries.append(qMakePair(it.key(), it.value()));
    return entries;
}

TrackList* Measurement::getTrackList(quint64 serial)
{
    if (serial == 0)
        return nullptr;
    TrackList* list = nullptr;
    bool created = false;
    {
        // Looking up and entering under one hold: two threads asking at once get one list.
        AnnotatedLocker<QMutex> l(&trackMapMutex);
        list = DeviceTrackMap.value(serial, nullptr);
        if (!list) {
            list = VelkorFactory::constructTrackList(serial, StorableId);
            DeviceTrackMap.insert(serial, list);
            created = true;
        }
    }
    if (created) {
        qDebug().noquote() << " Tracklist was not found in trackmap, created new tracklist ";
        forgetStoredTrackIds(serial);
        emit trackIDsChanged();
    }
    connectTrackList(list);
    return list;
}

TrackList* Measurement::getTrackListConst(quint64 serial) const
{
    TrackList* list = lookUpTrackList(serial);
    if (list)
        connectTrackList(list);
    return list;
}

void Measurement::setDeviceTrackList(TrackList* list)
{
    if (!list)
        return;
    const quint64 serial = list->getDeviceSerial();
    // A list that already holds tracks is the one in use (an upload, live data or a processing
    // filled it, and its tracks may hold samples not yet written): it stays, and the copy read
    // from disk goes with its tracks. A list deleted without unloading would keep its tracks.
    TrackList* present = lookUpTrackList(serial);
    if (present && present != list && present->numberOfTracks() > 0) {
        qCDebug(vkData).noquote() << " Tracklist of device " + hex(serial) + " is in memory, loaded copy dropped";
        list->unloadData();
        list->deleteLater();
        return;
    }
    TrackList* replaced = nullptr;
    {
        AnnotatedLocker<QMutex> l(&trackMapMutex);
        replaced = DeviceTrackMap.value(serial, nullptr);
        DeviceTrackMap.insert(serial, list);
    }
    if (replaced && replaced != list)
        replaced->deleteLater();
    forgetStoredTrackIds(serial);
    connectTrackList(list);
    list->emitComplete();
    // Entered by a load on another thread: screens hear of it in this object's thread.
    if (QThread::currentThread() == thread())
        emit trackIDsChanged();
    else
        QMetaObject::invokeMethod(this, &Measurement::trackIDsChanged, Qt::QueuedConnection);
}

Track* Measurement::AddTrackFromID(quint64 serial, Track::TrackIDs id, quint8 configIndex)
{
    // Serial 0 has no list: nothing is made that nobody would own.
    TrackList* list = getTrackList(serial);
    if (!list)
        return nullptr;
    Track* track = VelkorFactory::constructTrackFromID(id);
    track->setConfigIndex(configIndex);
    list->AddTrack(track, true);
    emit trackIDsChanged();
    return track;
}

// ---- looking up tracks ----

Track* Measurement::getDeviceTrack(quint64 serial, Track::TrackIDs id) const
{
    TrackList* list = getTrackListConst(serial);
    Track* track = list ? list->getTrackById(quint16(id), false) : nullptr;
    if (!track && vkData().isDebugEnabled()) {
        qCDebug(vkData).noquote() << " Warning, Track: " + hex(quint16(id)) + " " + Track::LabelFromId(id)
                + "  not found, returning NULL.";
    }
    return track;
}

Track* Measurement::lookUpTrack(const QString& serial, int trackID) const
{
    if (serial.isEmpty() || trackID < 0 || trackID > 0xFFFF)
        return nullptr;
    TrackList* list = lookUpTrackList(Helper::quint64FromHexString(serial));
    return list ? list->getTrackById(quint16(trackID), false) : nullptr;
}

bool Measurement::hasDeviceTrack(QString serial, int trackID) const
{
    if (serial.isEmpty())
        return false;
    TrackList* list = lookUpTrackList(Helper::quint64FromHexString(serial));
    return list && list->containsTrack(trackID);
}

bool Measurement::hasDeviceTracks(QString serial, QList<int> trackIDs) const
{
    for (int id : qAsConst(trackIDs)) {
        if (!hasDeviceTrack(serial, id))
            return false;
    }
    return true;
}

void Measurement::forgetStoredTrackIds(quint64 serial)
{
    AnnotatedLocker<QMutex> l(&trackMapMutex);
    storedTrackIdsRead.remove(serial);
}

QStringList Measurement::getTrackIDsForDevice(QString serial) const
{
    QStringList ids;
    const quint64 unit = Helper::quint64FromHexString(serial);
    TrackList* list = lookUpTrackList(unit);
    if (!list) {
        // Not loaded (the measurement was listed, not opened): the ids its stored list names.
        if (unit == 0 || !hasStorage())
            return ids;
        {
            AnnotatedLocker<QMutex> l(&trackMapMutex);
            const auto known = storedTrackIdsRead.constFind(unit);
            if (known != storedTrackIdsRead.cend())
                return known.value();
        }
        for (quint16 id : TrackList::storedTrackIds(unit, StorableId))
            ids << QString::number(id, 10);
        AnnotatedLocker<QMutex> l(&trackMapMutex);
        storedTrackIdsRead.insert(unit, ids);
        return ids;
    }
    for (Track* track : list->getAllTracks()) {
        if (track)
            ids << QString::number(track->getTrackId(), 10);
    }
    return ids;
}

QStringList Measurement::getTrackIDsForMeasurement() const
{
    QStringList ids;
    for (const QString& serial : getDeviceSerialsStringInMeasurement()) {
        for (const QString& id : getTrackIDsForDevice(serial)) {
            if (!ids.contains(id))
                ids << id;
        }
    }
    return ids;
}

// ---- counts and bounds ----

quint32 Measurement::getNumberOfSamples(quint64 serial, Track::TrackIDs id) const
{
    Track* track = getDeviceTrack(serial, id);
    return track ? track->getNumberOfSamples() : 0;
}

quint32 Measurement::getNumberOfSamplesQML(QString serial, uint trackID) const
{
    if (trackID > 0xFFFF)
        return 0;
    return getNumberOfSamples(Helper::quint64FromHexString(serial), Track::TrackIDs(trackID));
}

double Measurement::getLastSampleNumberQML(QString serial, int trackID) const
{
    Track* track = lookUpTrack(serial, trackID);
    if (!track || track->getNumberOfSamples() == 0)
        return -1;
    return double(track->getMaxSampleNumber());
}

quint32 Measurement::sampleNumberBound(quint16 trackID, bool highest) const
{
    // From the value that any track's bound replaces: an empty map leaves it as it is.
    quint32 result = highest ? 0 : 0xFFFFFFFF;
    auto take = [&](Track* track) {
        result = highest ? qMax(result, track->getMaxSampleNumber()) : qMin(result, track->getMinSampleNumber());
    };
    for (TrackList* list : trackListsInKeyOrder()) {
        if (trackID == 0) {
            for (Track* track : list->getAllTracks()) {
                if (track)
                    take(track);
            }
            continue;
        }
        if (Track* track = list->getTrackById(trackID, false))
            take(track);
        else
            qDebug().noquote() << (highest ? "Track for maxSample not found!" : "Track for minSample not found!");
    }
    return result;
}

quint32 Measurement::getMaxSample(quint16 trackID) const
{
    return sampleNumberBound(trackID, true);
}

quint32 Measurement::getMinSample(quint16 trackID) const
{
    return sampleNumberBound(trackID, false);
}

QDateTime Measurement::getMaxTime() const
{
    const quint32 maxSample = getMaxSample(0);
    qDebug().noquote() << "globalMaxSampleNumber: " + QString::number(maxSample);
    const QDateTime time = getStartTime().addSecs(qint64(maxSample / getSamplingRate()));
    qDebug().noquote() << " Max time in measurement: " + time.toString(Qt::ISODate);
    return time;
}

// ---- single samples and range extremes ----

double Measurement::getScalarSampleQML(QString serial, quint16 trackID, quint32 sampleNumber) const
{
    Track* track = lookUpTrack(serial, trackID);
    if (!track)
        return 0.0;
    const quint32 n = sampleNumber == kLastSample ? track->getMaxSampleNumber() : sampleNumber;
    // The chunk that holds the sample stays loaded while it is read.
    const Track::DataRequest pin = track->pinData(n, n);
    return track->getScalarSample(n, nullptr, nullptr, kNoDistanceLimit, Track::Left, nullptr);
}

QList<double> Measurement::getVectorSampleQML(QString serial, quint16 trackID, quint32 sampleNumber) const
{
    Track* track = lookUpTrack(serial, trackID);
    if (!track)
        return {};
    const Track::DataRequest pin = track->pinData(sampleNumber, sampleNumber);
    return track->getVectorSample(sampleNumber, nullptr, nullptr, kNoDistanceLimit, QList<double>());
}

QVariantMap Measurement::sampleValueExtreme(const QString& serial, int trackID, quint32 from, quint32 to,
                                            bool maximum, int component) const
{
    if (Track* track = lookUpTrack(serial, trackID)) {
        bool found = false;
        double value = 0.0;
        if (component < 0) {
            value = maximum ? track->getMaxSampleValue(from, to, &found) : track->getMinSampleValue(from, to, &found);
        } else if (track->getType() == Vector && to >= from) {
            // One component of a vector track (the axes a live stream stores as one track).
            const auto pairs = track->getVectorSamplePairs(from, to);
            for (const QList<double>& sample : pairs.second) {
                if (component >= sample.size())
                    continue;
                const double v = sample.at(component);
                value = !found ? v : (maximum ? qMax(value, v) : qMin(value, v));
                found = true;
            }
        }
        // "found" is the track's own answer: any stored value, however extreme, counts.
        if (found)
            return { { QStringLiteral("value"), value }, { QStringLiteral("found"), true } };
    }
    return { { QStringLiteral("value"), 0 }, { QStringLiteral("found"), false } };
}

QVariantMap Measurement::getMaxSampleValue(QString serial, int trackID, quint32 from, quint32 to, int component) const
{
    return sampleValueExtreme(serial, trackID, from, to, true, component);
}

QVariantMap Measurement::getMinSampleValue(QString serial, int trackID, quint32 from, quint32 to, int component) const
{
    return sampleValueExtreme(serial, trackID, from, to, false, component);
}

// ---- saving, releasing, sanitising ----

bool Measurement::saveSingleTrackList(quint64 serial)
{
    // Saving never creates a list: an unknown unit would otherwise leave an empty list file.
    TrackList* list = lookUpTrackList(serial);
    if (!list) {
        qDebug().noquote() << " Failed to save tracklist for measurement " + hex(StorableId) + " device: " + hex(serial);
        return false;
    }
    list->lock();
    bool saved = list->saveToDisk();
    for (Track* track : list->getAllTracks())
        saved = track->saveToDisk() && saved;
    list->unlock();
    return saved;
}

void Measurement::saveAllTrackLists()
{
    for (const auto& entry : getTrackLists())
        saveSingleTrackList(entry.first);
}

void Measurement::parallelSaveMeasurementData()
{
    saveToDisk();
    runOnPool([this]() { saveAllTrackLists(); });
}

void Measurement::releaseSingleTrackList(quint64 serial)
{
    TrackList* list = lookUpTrackList(serial);
    if (!list) {
        qDebug().noquote() << " Failed to release tracklist for measurement " + hex(StorableId) + " device: "
                + hex(serial);
        return;
    }
    const bool trace = vkData().isDebugEnabled();
    if (trace)
        qCDebug(vkData).noquote() << " measurement " + hex(StorableId) + " releases tracklist for device: " + hex(serial);
    for (Track* track : list->getAllTracks()) {
        if (trace) {
            qCDebug(vkData).noquote() << " measurement " + hex(StorableId) + " releases track for device: " + hex(serial)
                    + "track  :" + hex(track->getTrackId());
        }
        // Drops this thread's whole-track request, the one that pins every chunk of the track.
        track->releaseData(0, 0xFFFFFFFF);
    }
}

void Measurement::releaseAllTrackLists()
{
    for (const auto& entry : getTrackLists())
        releaseSingleTrackList(entry.first);
}

void Measurement::sanitizeSingleTrackList(quint64 serial)
{
    TrackList* list = lookUpTrackList(serial);
    if (!list) {
        qDebug().noquote() << " Failed to sanitizes tracklist for measurement " + hex(StorableId) + " device: "
                + hex(serial);
        return;
    }
    const bool trace = vkData().isDebugEnabled();
    list->lock();
    if (trace)
        qCDebug(vkData).noquote() << " measurement " + hex(StorableId) + " sanitizes tracklist for device: " + hex(serial);
    list->saveToDisk();
    for (Track* track : list->getAllTracks()) {
        if (trace) {
            qCDebug(vkData).noquote() << " measurement " + hex(StorableId) + " sanitizes for device: " + hex(serial)
                    + "track  :" + hex(track->getTrackId());
        }
        track->sanitizeSamples();
    }
    list->unlock();
}

// ---- unloading and clearing ----

void Measurement::unloadAllDataForDevice(quint64 serial)
{
    TrackList* list = nullptr;
    {
        AnnotatedLocker<QMutex> l(&trackMapMutex);
        if (!DeviceTrackMap.contains(serial))
            return;
        list = DeviceTrackMap.take(serial);
    }
    forgetStoredTrackIds(serial);
    if (!list)
        return;
    list->unloadData();
    list->deleteLater();
}

void Measurement::unloadAllData()
{
    for (const auto& entry : getTrackLists())
        unloadAllDataForDevice(entry.first);
    dataIsLoaded = false;
    NotificationHub::instance()->sendProgressIO(QStringLiteral("Finished"), 1.0);
}

void Measurement::parallelUnloadAllData()
{
    runOnPool([this]() { unloadAllData(); });
}

void Measurement::clearDataForDevice(quint64 serial)
{
    setDeviceNotUploaded(serial);
    unloadAllDataForDevice(serial);
    // Without a storage folder the unit's folder would be a relative path: nothing is removed.
    if (!hasStorage())
        return;
    const QString folder = dataPath() + hex(StorableId) + "/" + hex(serial) + "/";
    const bool trace = vkData().isDebugEnabled();
    if (trace)
        qCDebug(vkData).noquote() << "clearDataForDevice, about to delete: " + folder;
    if (!QDir(folder).removeRecursively() && trace)
        qCDebug(vkData).noquote() << " could not delete device dir: " + folder;
}

// ---- loading ----

void Measurement::loadMeasurementDataFromDisk()
{
    if (dataIsLoaded) {
        emit loadedMeasurementDataFromDisk(this);
        return;
    }
    // The prototype reads every track-list file of the measurement's folder; each list it makes
    // is entered through setDeviceTrackList in the loading thread, so that every list is entered
    // when this returns: a processor on the pool goes on to read them at once.
    TrackList* prototype = VelkorFactory::constructTrackList(0, StorableId);
    prototype->setLoadMode(MetaDataOnly);
    connect(prototype, &TrackList::loadedTrackListFromDisk, this, &Measurement::setDeviceTrackList,
            Qt::DirectConnection);
    prototype->scanForFilesAndLoad();
    prototype->deleteLater();
    NotificationHub::instance()->sendProgressIO(tr("Finished"), 1.0);
    emit loadedMeasurementDataFromDisk(this);
    dataIsLoaded = true;
}

void Measurement::parallelLoadMeasurementDataFromDisk()
{
    mainThread = QThread::currentThread();
    runOnPool([this]() { loadMeasurementDataFromDisk(); });
}
