#include "TrackList.h"

#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "SafeSaveFile.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

namespace {

// Record versions: tracks stored inline before this date ...
constexpr quint64 kInlineTracksBefore = 20170320;
// ... the map of track files exists after this one; lists at or before it are rewritten.
constexpr quint64 kTrackFileMapAfter = 20180530;

// A track id is 16 bits: no list holds more tracks than that.
constexpr quint32 kMaxTracks = 0x10000;
// Smallest stored size of an inline track (id, version and fixed fields of its record) and of
// an entry of the track-file map (id and an empty name).
constexpr qint64 kMinInlineTrackBytes = 2 + 8 + 1 + 4 + 2 + 1 + 1 + 1 + 8 + 3 * 4;
constexpr qint64 kMinFileMapEntryBytes = 8 + 4;

// Destroys a track in its own thread once the events queued for it are done; a track that
// lives in no thread has no such events and goes at once.
void disposeTrack(Track* track)
{
    if (!track)
        return;
    if (track->thread())
        track->deleteLater();
    else
        delete track;
}

// A stored track-file name is followed only when it is a plain file name of the unit's folder.
bool isPlainTrackFileName(const QString& name)
{
    return !name.isEmpty() && name.endsWith(QLatin1String(".zdst")) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && name != QLatin1String("..") && !name.startsWith(QLatin1String(".."));
}

} // namespace

TrackList::TrackList(quint64 deviceSerial, quint64 measurementId)
    : Storable(nullptr)
    , deviceSerial(deviceSerial)
    , measurementId(measurementId)
{
    VelkorHelper::getInstance()->countTrackListCreation();
}

TrackList::~TrackList()
{
    qDebug().noquote() << " In Tracklist destructor ";
    ModifyLocker l(&ModifyMutex);
    qDebug().noquote() << " In Tracklist destructor, tracklist locked. ";
    VelkorHelper::getInstance()->countTrackListDestruction();
    qDebug().noquote() << "Tracklist destructor done";
}

// ---- naming ----

QString TrackList::displayName() const
{
    return QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16);
}

QString TrackList::generateFileName() const
{
    return Helper::SanitizeFileName(displayName());
}

QString TrackList::storagePath() const
{
    return Track::dataPath() + QString::number(measurementId, 16);
}

QString TrackList::entityName() const
{
    return QStringLiteral("Tracklist");
}

QString TrackList::fileEnding() const
{
    return QStringLiteral("zdt");
}

QList<quint16> TrackList::storedTrackIds(quint64 serial, quint64 measurement)
{
    QList<quint16> ids;
    if (serial == 0 || measurement == 0)
        return ids;
    const QString name = QString::number(measurement, 16) + "_" + QString::number(serial, 16);
    QFile file(Track::dataPath() + QString::number(measurement, 16) + "/" + Helper::SanitizeFileName(name) + ".zdt");
    if (!file.open(QIODevice::ReadOnly))
        return ids;
    QDataStream stream(&file);
    StoredStream::prepare(stream);
    quint64 version = 0;
    quint64 storedSerial = 0;
    quint64 storedMeasurement = 0;
    if (!StoredStream::readVersion(stream, version))
        return ids;
    stream >> storedSerial >> storedMeasurement;
    quint32 count = 0;
    if (!StoredStream::ok(stream) || storedSerial != serial || storedMeasurement != measurement
        || version <= kTrackFileMapAfter || !StoredStream::readCount(stream, count, kMaxTracks, kMinFileMapEntryBytes))
        return ids;
    for (quint32 i = 0; i < count; ++i) {
        quint64 id = 0;
        QString fileName;
        stream >> id;
        if (!StoredStream::ok(stream) || !StoredStream::readString(stream, fileName))
            return QList<quint16>();
        if (id <= 0xFFFF)
            ids.prepend(quint16(id));
    }
    return ids;
}

// ---- lookups ----

quint16 TrackList::numberOfTracks()
{
    AnnotatedLocker<QMutex> l(&TrackAddMutex);
    return quint16(TrackMap.size());
}

quint16 TrackList::getTrackIdByIndex(quint8 index)
{
    AnnotatedLocker<QMutex> l(&TrackAddMutex);
    if (index < TrackOrder.size())
        return TrackOrder.at(index);
    l.unlock();
    qDebug().noquote() << "TrackList was asked for non existing index: " + QString::number(index);
    return 0;
}

Track* TrackList::getTrackByIndex(quint8 index)
{
    AnnotatedLocker<QMutex> l(&TrackAddMutex);
    if (index >= TrackOrder.size()) {
        l.unlock();
        qDebug().noquote() << "TrackList was asked for non existing index: " + QString::number(index);
        return nullptr;
    }
    return TrackMap.value(TrackOrder.at(index), nullptr);
}

bool TrackList::containsTrack(int trackID)
{
    AnnotatedLocker<QMutex> l(&TrackAddMutex);
    return TrackMap.contains(quint16(trackID));
}

QList<Track*> TrackList::getAllTracks()
{
    AnnotatedLocker<QMutex> l(&TrackAddMutex);
    return TrackMap.values();
}

QList<quint16> TrackList::getTrackOrder()
{
    AnnotatedLocker<QMutex> l(&TrackAddMutex);
    return TrackOrder;
}

Track* TrackList::getTrackById(quint16 TrackId, bool autoCreate)
{
    Track* created = nullptr;
    {
        // Looking up, creating and filing under one hold of the lock: two callers asking for
        // the same missing track get one track, and neither gets one that is replaced later.
        AnnotatedLocker<QMutex> l(&TrackAddMutex);
        if (Track* present = TrackMap.value(TrackId, nullptr))
            return present;
        if (autoCreate) {
            created = VelkorFactory::constructTrackFromID(Track::TrackIDs(TrackId));
            if (created) {
                // Named before it is filed: a save of the list running on another thread reads
                // the names of the filed tracks.
                created->setMeasurementId(measurementId);
                created->setDeviceSerial(deviceSerial);
                unloaded = false;
                // Filed under the asked id, whatever the catalogue made of it.
                TrackMap.insert(TrackId, created);
                TrackOrder.removeAll(TrackId);
                TrackOrder.append(TrackId);
            }
        }
    }
    if (created) {
        afterFiling(created, true);
        return created;
    }
    qCDebug(vkData).noquote() << " Warning, Track: " + QString::number(TrackId, 16) + " "
            + Track::LabelFromId(Track::TrackIDs(TrackId)) + "  not found, returning NULL.";
    return nullptr;
}

// ---- filing ----

Track* TrackList::fileTrackLocked(Track* track)
{
    const quint16 id = track->getTrackId();
    Track* replaced = nullptr;
    // Named before it is filed: a save of the list running on another thread reads the names of
    // the filed tracks.
    track->setMeasurementId(measurementId);
    track->setDeviceSerial(deviceSerial);
    unloaded = false;
    if (Track* present = TrackMap.value(id, nullptr)) {
        if (present == track)
            qDebug().noquote() << " adding a track that already exists in Tracklist";
        else
            replaced = present;
    }
    TrackMap.insert(id, track);
    TrackOrder.removeAll(id);
    TrackOrder.append(id);
    return replaced;
}

void TrackList::afterFiling(Track* track, bool autosave)
{
    if (autosave) {
        track->saveToDisk();
        // Saves the list (queued into its thread when filed from another one).
        emit persistentChanged(this);
    }
    emit trackListChanged(deviceSerial);
}

Track* TrackList::AddTrack(Track* trackToAdd, bool autosave)
{
    if (!trackToAdd)
        return nullptr;
    Track* replaced = nullptr;
    {
        AnnotatedLocker<QMutex> l(&TrackAddMutex);
        replaced = fileTrackLocked(trackToAdd);
    }
    disposeTrack(replaced);
    afterFiling(trackToAdd, autosave);
    return trackToAdd;
}

bool TrackList::removeTrack(quint16 trackId)
{
    Track* removed = nullptr;
    {
        AnnotatedLocker<QMutex> l(&TrackAddMutex);
        removed = TrackMap.take(trackId);
        TrackOrder.removeAll(trackId);
    }
    if (!removed)
        return false;
    removed->clearSamples();
    if (removed->hasStorage())
        removed->eraseFromDisk();
    disposeTrack(removed);
    // The stored list no longer names the track.
    emit persistentChanged(this);
    emit trackListChanged(deviceSerial);
    return true;
}

Track* TrackList::AddTrack(quint16 trackID, quint16 downSampling, quint8 trackWidth, quint8 configIndex)
{
    // Found, or created, filed and saved under one hold of the lock as getTrackById does.
    Track* track = getTrackById(trackID, true);
    if (!track)
        return nullptr;
    // The header lists the unit's stored tracks in the order its sample packets number them:
    // a track the list held already (from the set-up, or loaded in id order) moves to the end,
    // so that the header's tracks end up in header order.
    bool moved = false;
    {
        AnnotatedLocker<QMutex> l(&TrackAddMutex);
        if (!TrackOrder.isEmpty() && TrackOrder.last() != trackID && TrackOrder.contains(trackID)) {
            TrackOrder.removeAll(trackID);
            TrackOrder.append(trackID);
            moved = true;
        }
    }
    if (moved)
        emit persistentChanged(this);
    track->setTrackWidth(trackWidth);
    track->setConfigIndex(configIndex);
    track->setDownSamplingFactor(downSampling);
    return track;
}

bool TrackList::saveToDisk()
{
    // Checked under the modify lock that unloadData holds while it empties the list.
    ModifyLocker l(&ModifyMutex);
    if (unloaded) {
        qDebug().noquote() << " Tracklist unloaded, not saved: " + displayName();
        return false;
    }
    return Storable::saveToDisk();
}

void TrackList::saveAllTracksToDisk()
{
    for (Track* track : getAllTracks())
        track->saveAndReleaseData();
}

void TrackList::unloadData()
{
    ModifyLocker l(&ModifyMutex);
    unloadDataNoLock();
}

void TrackList::unloadDataNoLock()
{
    QMap<quint16, Track*> tracks;
    {
        AnnotatedLocker<QMutex> l(&TrackAddMutex);
        tracks.swap(TrackMap);
        TrackOrder.clear();
        unloaded = true;
    }
    for (Track* track : qAsConst(tracks)) {
        track->releaseData(0, 0xFFFFFFFF);
        {
            ChunkListLocker cl(track, "void TrackList::unloadDataNoLock()");
            track->unloadData();
        }
        disposeTrack(track);
    }
}

void TrackList::scanForMeasurementDataOnDisk()
{
    Track* scanner = VelkorFactory::constructTrackFromID(Track::Unknown);
    scanner->setMeasurementId(measurementId);
    scanner->setDeviceSerial(deviceSerial);
    scanner->setLoadMode(getLoadMode());
    connect(scanner, &Track::loadedTrackFromDisk, this, qOverload<Track*, bool>(&TrackList::AddTrack),
            Qt::DirectConnection);
    scanner->scanForFilesAndLoad();
    // Used here only and known to nobody else: it can go at once.
    delete scanner;
}

// ---- stored form ----

void TrackList::saveToStream(QDataStream& stream)
{
    stream << *this;
}

QDataStream& operator<<(QDataStream& stream, const TrackList& constList)
{
    TrackList& list = const_cast<TrackList&>(constList);
    QMap<quint64, QString> files;
    {
        AnnotatedLocker<QMutex> l(&list.TrackAddMutex);
        for (auto it = list.TrackMap.cbegin(); it != list.TrackMap.cend(); ++it)
            files.insert(it.key(), it.value()->generateFileName() + "." + it.value()->fileEnding());
    }
    stream << quint64(Helper::SerializationVersion()) << list.deviceSerial << list.measurementId;
    // The data stream's form of the map: count, then the entries from the highest id down.
    stream << quint32(files.size());
    for (auto it = files.cend(); it != files.cbegin();) {
        --it;
        stream << it.key() << it.value();
    }
    return stream;
}

QDataStream& operator<<(QDataStream& stream, TrackList* list)
{
    qDebug() << " write tracklist to stream " << list;
    if (list)
        stream << *list;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, TrackList& list)
{
    list.readRecord(stream);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, TrackList*& list)
{
    list = VelkorFactory::constructTrackList(0, 0);
    stream >> *list;
    return stream;
}

bool TrackList::readInlineTracks(QDataStream& stream)
{
    quint32 count = 0;
    if (!StoredStream::readCount(stream, count, kMaxTracks, kMinInlineTrackBytes))
        return false;
    QMap<quint16, Track*> tracks;
    bool ok = true;
    for (quint32 i = 0; i < count && ok; ++i) {
        quint16 id = 0;
        stream >> id;
        Track* track = VelkorFactory::constructTrackFromID(Track::Unknown);
        stream >> *track;
        ok = StoredStream::ok(stream);
        if (ok && !tracks.contains(id)) {
            tracks.insert(id, track);
        } else {
            disposeTrack(track);
        }
    }
    QList<quint16> order;
    if (ok)
        ok = StoredStream::readSequence(stream, order, kMaxTracks, 2);
    if (!ok) {
        for (Track* t : qAsConst(tracks))
            disposeTrack(t);
        StoredStream::markCorrupt(stream);
        return false;
    }
    for (Track* t : qAsConst(tracks)) {
        t->setMeasurementId(measurementId);
        t->setDeviceSerial(deviceSerial);
    }
    QList<Track*> replaced;
    {
        AnnotatedLocker<QMutex> l(&TrackAddMutex);
        for (auto it = tracks.cbegin(); it != tracks.cend(); ++it) {
            if (Track* old = TrackMap.value(it.key(), nullptr))
                replaced.append(old);
            TrackMap.insert(it.key(), it.value());
        }
        // The stored order, each filed id once; ids it leaves out follow in ascending order.
        QList<quint16> newOrder;
        for (quint16 id : qAsConst(order)) {
            if (tracks.contains(id) && !newOrder.contains(id))
                newOrder.append(id);
        }
        for (quint16 id : tracks.keys()) {
            if (!newOrder.contains(id))
                newOrder.append(id);
        }
        for (quint16 id : qAsConst(newOrder))
            TrackOrder.removeAll(id);
        TrackOrder.append(newOrder);
    }
    for (Track* old : qAsConst(replaced))
        disposeTrack(old);
    return true;
}

bool TrackList::readTrackFileMap(QDataStream& stream)
{
    quint32 count = 0;
    if (!StoredStream::readCount(stream, count, kMaxTracks, kMinFileMapEntryBytes))
        return false;
    QMap<quint64, QString> files;
    for (quint32 i = 0; i < count; ++i) {
        quint64 id = 0;
        QString name;
        stream >> id;
        if (!StoredStream::ok(stream) || !StoredStream::readString(stream, name))
            return false;
        files.insert(id, name);
    }
    if (!files.isEmpty()) {
        // Track saves that were killed half-way left their temporary files in the unit folder.
        SafeSaveFile::removeLeftovers(storagePath() + "/" + QString::number(deviceSerial, 16), QStringLiteral("zdst"));
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it.key() > 0xFFFF) {
            qCWarning(vkData).noquote() << " Track list " + displayName() + " names a track id out of range: "
                    + QString::number(it.key(), 16);
            continue;
        }
        Track* track = VelkorFactory::constructTrackFromID(Track::TrackIDs(it.key()));
        track->setMeasurementId(measurementId);
        track->setDeviceSerial(deviceSerial);
        track->setLoadMode(MetaDataOnly);
        if (isPlainTrackFileName(it.value())) {
            track->loadManualFromDisk(track->storagePath() + "/" + it.value());
        } else {
            qCWarning(vkData).noquote() << " Track list " + displayName()
                    + " names a track file outside its folder, not read: " + it.value();
        }
        AddTrack(track, false);
    }
    return true;
}

void TrackList::readRecord(QDataStream& stream)
{
    QElapsedTimer timer;
    timer.start();
    quint64 version = 0;
    quint64 serial = 0;
    quint64 measurement = 0;
    if (!StoredStream::readVersion(stream, version))
        return;
    stream >> serial >> measurement;
    if (!StoredStream::ok(stream))
        return;
    deviceSerial = serial;
    measurementId = measurement;
    // A list without its ids names nothing that could be found.
    if (deviceSerial == 0 || measurementId == 0)
        return;

    if (getLoadMode() == AllData) {
        unloadDataNoLock();
        if (version < kInlineTracksBefore && !readInlineTracks(stream))
            return;
    }
    if (version > kTrackFileMapAfter) {
        if (!readTrackFileMap(stream)) {
            StoredStream::markCorrupt(stream);
            return;
        }
    } else {
        scanForMeasurementDataOnDisk();
    }

    if (getLoadMode() == AllData) {
        qCDebug(vkData).noquote() << " loaded tracklist from stream: " + displayName() + ", number of tracks: "
                + QString::number(numberOfTracks()) + "load time: " + QString::number(timer.elapsed());
    } else {
        qCDebug(vkData).noquote() << " loaded tracklist from stream: " + displayName() + ", metaData only."
                + "load time: " + QString::number(timer.elapsed());
    }
    // Older layouts are written again at once in the current one.
    if (version <= kTrackFileMapAfter)
        saveToDisk();
}

bool TrackList::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    TrackList* target = replaceOwnValues ? this : VelkorFactory::constructTrackList(0, 0);
    target->setLoadMode(getLoadMode());
    stream >> *target;
    // A new list that failed takes the tracks it filed with it.
    if (target != this && !StoredStream::ok(stream))
        target->unloadDataNoLock();
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    emit loadedTrackListFromDisk(target);
    return true;
}
