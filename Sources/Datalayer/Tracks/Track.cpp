#include "Track.h"

#include "Datalayer/StoredStream.h"
#include "Datalayer/Tracks/ChunkRegistryLink.h"
#include "Datalayer/Tracks/LockOrder.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Datalayer/Tracks/VectorIndex.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "SafeSaveFile.h"
#include "VelkorHelper.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <atomic>

namespace {

std::atomic<Track::TrackCreator> s_trackCreator { nullptr };

// Versions after which fields of the track record exist.
constexpr quint64 kComponentsAfter = 20160612;
constexpr quint64 kIdsAfter = 20170409;
constexpr quint64 kChunkListAfter = 20180530;

// Most chunk names a track file may list (a chunk holds up to ~100k samples).
constexpr quint32 kMaxListedChunks = 1u << 20;

QString threadText()
{
    QThread* t = QThread::currentThread();
    return t->objectName().isEmpty() ? QString::number(quintptr(t), 16) : t->objectName();
}

} // namespace

// ---- construction ----

Track::Track(QObject* parent)
    : Storable(parent)
{
    Init();
}

Track::Track(TrackSettings* settings)
    : Storable(nullptr)
{
    Init();
    applyTrackSettings(settings);
}

Track::~Track()
{
    // First, before any lock of the track: no pass of the registry may still use it.
    ChunkRegistryLink::trackRemoved(this, generateFileName());
    qDeleteAll(VectorIndices);
    VectorIndices.clear();
    {
        ChunkListLocker l(this, "virtual Track::~Track()");
        if (currentChunk && !currentChunkFiled)
            delete currentChunk;
        currentChunk = nullptr;
        qDeleteAll(trackChunks);
        trackChunks.clear();
        loadedTrackChunks.clear();
        pinsByRequest.clear();
        openRequests.clear();
    }
    qDebug().noquote() << "Track destructor done for track: " + Label;
    VelkorHelper::getInstance()->countTrackDestruction();
}

void Track::Init()
{
    VelkorHelper::getInstance()->countTrackCreation();
    currentChunk = nullptr;
    TrackId = 0;
    measurementId = 0;
    deviceSerial = 0;
    chunkReleaseLock.storeRelaxed(0);
    numberOfChunks = 0;
    maxNumberOfSamplesPerChunk = 0;
    sampleLookupTolerance = 0;
    ByteWidth = 0;
    Signed = false;
    Type = Scalar;
    configIndex = 0;
    downSamplingFactor = 0;
    precisionScalar = 0;
    ScaleFactor = 0.0;
    lastBlockerThread = nullptr;
}

Track* Track::constructFromID(Track::TrackIDs id)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
    Track* track = id == DSP_SQUAT_JUMP_TIME ? new SquatJumpTrack(&settings) : new Track(&settings);
    qDebug().noquote() << " Track got created from ID " + QString::number(quint32(id), 16) + ": " << track;
    return track;
}

void Track::setTrackCreator(TrackCreator creator)
{
    s_trackCreator.store(creator);
}

Track* Track::createTrack(Track::TrackIDs id)
{
    TrackCreator creator = s_trackCreator.load();
    return creator ? creator(id) : constructFromID(id);
}

void Track::applyTrackSettings(TrackSettings* settings)
{
    if (!settings)
        return;
    Signed = settings->Signed;
    ScaleFactor = settings->ScaleFactor;
    Type = settings->Type;
    Unit = settings->Unit;
    Label = settings->Label;
    VarName = settings->VarName;
    TrackId = quint32(settings->TrackId);
    // The track takes over the entry's component objects and owns them from now on.
    const QVector<VectorIndex*> components = settings->takeVectorIndices();
    for (VectorIndex* old : qAsConst(VectorIndices)) {
        if (!components.contains(old))
            delete old;
    }
    VectorIndices = components;
    precisionScalar = settings->precisionScalar;
    maxNumberOfSamplesPerChunk = settings->maxNumberOfSamplesPerChunk;
    sampleLookupTolerance = settings->sampleLookupTolerance;
}

TrackSettings Track::TrackSettingsFromId(Track::TrackIDs id)
{
    return TrackSettings::TrackSettingsFromId(id);
}

QString Track::LabelFromId(Track::TrackIDs id)
{
    return TrackSettings::TrackSettingsFromId(id).Label;
}

// ---- small conversions ----

quint8 Track::getTrackWidth() const
{
    if (Type != Vector)
        return ByteWidth;
    quint8 width = 0;
    for (const VectorIndex* c : VectorIndices)
        width = quint8(width + c->ByteWidth);
    return width;
}

void Track::setMaxNumberOfSamplesPerChunk(quint32 capacity)
{
    ChunkListLocker l(this, "void Track::setMaxNumberOfSamplesPerChunk(quint32)");
    maxNumberOfSamplesPerChunk = capacity;
    for (TrackChunk* c : qAsConst(trackChunks))
        c->setTrack(this);
    if (currentChunk)
        currentChunk->setTrack(this);
}

void Track::setConfigIndex(quint8 index)
{
    configIndex = index;
    setTrackScaleFactor();
}

QVector<signed char> Track::getPrecisionVector() const
{
    QVector<signed char> out;
    out.reserve(VectorIndices.size());
    for (const VectorIndex* c : VectorIndices)
        out.append(static_cast<signed char>(c->precision));
    return out;
}

QString Track::getVectorLabel(int i) const
{
    return (i >= 0 && i < VectorIndices.size()) ? VectorIndices.at(i)->Label : QString();
}

QString Track::getVectorUnit(quint8 i) const
{
    return i < VectorIndices.size() ? VectorIndices.at(i)->Unit : QString();
}

void Track::setTrackScaleFactor()
{
    const quint32 id = TrackId;
    bool set = false;
    const bool accelerometer = (id >= 0x110 && id <= 0x113) || (id >= 0x150 && id <= 0x153);
    const bool gyroscope = (id >= 0x120 && id <= 0x123) || (id >= 0x160 && id <= 0x163);
    if (accelerometer) {
        if (configIndex >= 7)
            ScaleFactor = 1.0;
        else if (configIndex == 2 || configIndex == 4 || configIndex == 6)
            ScaleFactor = 1.0 / 2048.0;
        else
            ScaleFactor = 1.0 / 16384.0;
        set = true;
    } else if (gyroscope) {
        if (configIndex >= 7)
            ScaleFactor = 1.0;
        else if (configIndex <= 1)
            ScaleFactor = 1.0 / 32.8;
        else
            ScaleFactor = 1.0 / 16.4;
        set = true;
    } else if (id == MPU9250_FUS_MAD || id == MPU9250_FUS_MAH) {
        ScaleFactor = 1.0 / 65536.0;
        set = true;
    }
    if (set && Type == Vector) {
        for (VectorIndex* c : qAsConst(VectorIndices))
            c->ScaleFactor = ScaleFactor;
    }
}

QString Track::getStringRepresentation(double value) const
{
    if (TrackId != DSP_KEVRO_CLASS_2s && TrackId != DSP_KEVRO_CLASS_60s)
        return QString();
    const QString name = VelkorHelper::getInstance()->getActivityClassName(int(quint32(value)));
    return name.isEmpty() ? QString() : " " + name + " ";
}

double Track::postProcessScalarValue(quint32 sampleNumber, double value)
{
    Q_UNUSED(sampleNumber)
    // Counts of the targets are at most 1000; a larger value is a transfer fault.
    if (TrackId >= DSP_KEVRO_COUNTS_X_TARGET && TrackId <= DSP_KEVRO_COUNTS_Z_TARGET && value > 1000.0) {
        qDebug().noquote() << " wrong counts value from target!";
        return 1000.0;
    }
    return value;
}

double SquatJumpTrack::postProcessScalarValue(quint32 sampleNumber, double value)
{
    Q_UNUSED(sampleNumber)
    // Flight time in ms to jump height in cm: g * t^2 / 8.
    const double t = value / 1000.0;
    const double h = t * t * 9.81 * 0.125 * 100.0;
    qDebug() << " Jump height: " << h;
    return h;
}

// ---- naming ----

QString Track::dataPath()
{
    return VelkorHelper::getDataPath();
}

QString Track::displayName() const
{
    return QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + "_"
        + QString::number(TrackId, 16);
}

QString Track::generateFileName() const
{
    return Helper::SanitizeFileName(displayName());
}

QString Track::storagePath() const
{
    return dataPath() + QString::number(measurementId, 16) + "/" + QString::number(deviceSerial, 16);
}

QString Track::chunkFolder() const
{
    return storagePath() + "/" + QString::number(TrackId, 16);
}

QString Track::entityName() const
{
    return QStringLiteral("Track");
}

QString Track::fileEnding() const
{
    return QStringLiteral("zdst");
}

// ---- the chunk-list lock ----

void Track::doLogLock(const char* caller)
{
    LockOrder::willLock(&chunkListMutex, LockOrder::ChunkList, caller);
    while (!chunkListMutex.tryLock())
        QThread::msleep(1);
    VELKOR_TSAN_ACQUIRE(&chunkListMutex);
    lastBlockerThread.store(QThread::currentThread(), std::memory_order_relaxed);
    lastBlockerFunction.store(caller, std::memory_order_relaxed);
}

void Track::doLogUnlock()
{
    VELKOR_TSAN_RELEASE(&chunkListMutex);
    chunkListMutex.unlock();
    LockOrder::didUnlock(&chunkListMutex);
}

QString Track::getLastBlockerFunction() const
{
    const char* f = lastBlockerFunction.load(std::memory_order_relaxed);
    return f ? QString::fromLatin1(f) : QString();
}

// ---- saving and loading ----

bool Track::saveToDisk()
{
    if (deviceSerial == 0) {
        qCCritical(vkData).noquote() << "Track with DeviceSerial 0 was tried to be stored, aborting! ";
        return false;
    }
    if (measurementId == 0) {
        qCCritical(vkData).noquote() << "Track with measurementId 0 was tried to be stored, aborting! ";
        return false;
    }
    if (TrackId == 0) {
        qCCritical(vkData).noquote() << "Track with trackId 0 was tried to be stored, aborting! ";
        return false;
    }
    // Under the chunk-list lock: a writer adding samples and a save on the pool can run together.
    ChunkListLocker l(this, "virtual bool Track::saveToDisk()");
    // A chunk that could not be saved makes the track's save fail as well, also when the
    // record itself needs no write.
    const bool chunkSaved = !currentChunk || currentChunk->saveToDisk();
    QByteArray record;
    {
        QBuffer buffer(&record);
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        StoredStream::prepare(stream);
        saveToStream(stream);
    }
    // The file still holds exactly this record: replacing it would write the same bytes again.
    const QFileInfo file(getAbsoluteFileName());
    if (!lastSavedRecord.isEmpty() && record == lastSavedRecord && file.exists() && file.size() == record.size())
        return chunkSaved;
    lastSavedRecord.clear();
    const bool saved = Storable::saveToDisk();
    if (saved)
        lastSavedRecord = record;
    return saved && chunkSaved;
}

void Track::saveToStream(QDataStream& stream)
{
    stream << *this;
}

QDataStream& operator<<(QDataStream& stream, const Track& constTrack)
{
    Track& track = const_cast<Track&>(constTrack);
    ChunkListLocker l(&track, "QDataStream& operator<<(QDataStream&, const Track&)");
    stream << quint64(Helper::SerializationVersion()) << qint8(track.Type) << qint32(track.TrackId)
           << quint16(track.downSamplingFactor) << bool(track.Signed) << qint8(track.ByteWidth)
           << qint8(track.configIndex) << double(track.ScaleFactor);
    StoredStream::writeString(stream, track.Unit, StoredStream::kMaxStringChars, "track unit");
    StoredStream::writeString(stream, track.Label, StoredStream::kMaxStringChars, "track label");
    StoredStream::writeString(stream, track.VarName, StoredStream::kMaxStringChars, "track variable name");
    VectorIndex::writeList(stream, track.VectorIndices);
    stream << track.measurementId << track.deviceSerial;
    QStringList names;
    for (TrackChunk* chunk : qAsConst(track.trackChunks))
        names.append(chunk->generateFileName() + "." + chunk->fileEnding());
    StoredStream::writeStringList(stream, names, kMaxListedChunks);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, Track* track)
{
    if (track)
        stream << *track;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Track& track)
{
    track.readRecord(stream, nullptr);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Track*& track)
{
    track = Track::createTrack(Track::Unknown);
    stream >> *track;
    return stream;
}

bool Track::readRecord(QDataStream& stream, quint64* versionOut)
{
    const char* signature = "QDataStream& operator>>(QDataStream&, Track&)";
    qCDebug(vkLock).noquote() << "Lock chunkListMutex \t " + QString::fromLatin1(signature) + " from thread: \t "
            + threadText();
    doLogLock(signature);
    qCDebug(vkLock).noquote() << "DidLock chunkListMutex\t " + QString::fromLatin1(signature) + " from thread: \t "
            + threadText();

    // Everything is read into locals first; the track takes it over only when the record is whole.
    quint64 version = 0;
    qint8 type = 0, byteWidth = 0, config = 0;
    qint32 id = 0;
    quint16 downSampling = 0;
    bool isSigned = false;
    double scale = 0.0;
    QString unit, label, varName;
    QVector<VectorIndex*> components;
    bool haveComponents = false;
    quint64 mid = 0, serial = 0;
    QStringList names;
    bool ok = StoredStream::readVersion(stream, version);
    if (ok) {
        stream >> type >> id >> downSampling >> isSigned >> byteWidth >> config >> scale;
        ok = StoredStream::ok(stream) && StoredStream::readString(stream, unit) && StoredStream::readString(stream, label)
            && StoredStream::readString(stream, varName);
    }
    if (ok && version > kComponentsAfter) {
        ok = VectorIndex::readList(stream, &components);
        haveComponents = ok;
    }
    if (ok && version > kIdsAfter) {
        stream >> mid >> serial;
        ok = StoredStream::ok(stream);
    }
    if (ok && version > kChunkListAfter)
        ok = StoredStream::readStringList(stream, names, kMaxListedChunks);
    if (ok)
        ok = StoredStream::ok(stream);

    if (ok) {
        TrackId = quint32(id);
        downSamplingFactor = downSampling;
        ByteWidth = quint8(byteWidth);
        configIndex = quint8(config);
        Signed = isSigned;
        ScaleFactor = scale;
        Unit = unit;
        Label = label;
        VarName = varName;
        // The catalogue's current description of the channel holds over the stored one.
        TrackSettings settings = TrackSettings::TrackSettingsFromId(Track::TrackIDs(id));
        applyTrackSettings(&settings);
        if (haveComponents) {
            qDeleteAll(VectorIndices);
            VectorIndices = components;
            components.clear();
        }
        if (version > kIdsAfter) {
            measurementId = mid;
            deviceSerial = serial;
        }
        Type = TrackType(type);
        if (version > kChunkListAfter)
            readChunkListLocked(names);
        else
            scanForTrackChunksOnDiskLocked();
        continueNumberingLocked();
        emit loadedMeta();
        emit loadedTrackFromDisk(this, false);
    } else {
        qDeleteAll(components);
        if (stream.status() == QDataStream::Ok)
            stream.setStatus(QDataStream::ReadCorruptData);
    }

    qCDebug(vkLock).noquote() << "UnLock chunkListMutex \t " + QString::fromLatin1(signature) + " from thread: \t "
            + threadText();
    doLogUnlock();
    qCDebug(vkLock).noquote() << "DidUnLock chunkListMutex\t " + QString::fromLatin1(signature) + " from thread: \t "
            + threadText();
    if (versionOut)
        *versionOut = version;
    return ok;
}

bool Track::readChunkListLocked(const QStringList& names)
{
    const QString folder = chunkFolder();
    const QString ending = QStringLiteral(".zdtc");
    // Chunk saves that were killed half-way left their temporary files in the chunk folder.
    SafeSaveFile::removeLeftovers(folder, QStringLiteral("zdtc"));
    bool allRead = true;
    for (const QString& name : names) {
        // A listed name is a plain file name of this folder; anything else is not followed.
        const QString base = name.endsWith(ending) ? name.left(name.size() - ending.size()) : QString();
        if (base.isEmpty() || Helper::SanitizeFileName(base) != base) {
            qCCritical(vkChunk).noquote() << " Ignoring chunk name that is not a chunk file name: " + name;
            allRead = false;
            continue;
        }
        auto* chunk = new TrackChunk(this, measurementId, deviceSerial, TrackId, Scalar, 0, 0xFFFFFFFF, false, false);
        // The number comes from the name, so a chunk whose file cannot be read keeps its name.
        bool numberOk = false;
        const quint32 number = base.section('_', -1).toUInt(&numberOk);
        if (numberOk)
            chunk->setChunkNumber(number);
        chunk->setLoadMode(MetaDataOnly);
        if (!chunk->loadManualFromDisk(folder + "/" + name)) {
            qCCritical(vkChunk).noquote() << " Could not read the header of chunk " + name;
            allRead = false;
        }
        if (chunk->thread() != thread())
            chunk->moveToThread(thread());
        AddTrackChunk(chunk);
    }
    return allRead;
}

bool Track::loadFileFromDisk(QString fileName, bool replaceOwnValues)
{
    if (!replaceOwnValues)
        return Storable::loadFileFromDisk(fileName, false);
    // The chunk-list lock before the modify lock that the base takes.
    ChunkListLocker l(this, "virtual bool Track::loadFileFromDisk(QString, bool)");
    const bool ok = Storable::loadFileFromDisk(fileName, true);
    if (!ok && !scannedChunkFolder && measurementId && deviceSerial && TrackId) {
        // The track file is damaged or gone: find the chunks on storage, so that nothing is
        // numbered over them and their samples stay reachable.
        scanForTrackChunksOnDiskLocked();
    }
    return ok;
}

bool Track::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** created)
{
    Track* target = replaceOwnValues ? this : createTrack(Track::Unknown);
    target->setLoadMode(getLoadMode());
    quint64 version = 0;
    target->readRecord(stream, &version);
    if (!finishStreamLoad(stream, target, created))
        return false;
    emit loadedTrackFromDisk(target, false);
    // Older files are rewritten at once in the current form, with their chunk list.
    if (version <= kChunkListAfter)
        target->saveToDisk();
    return true;
}

// ---- chunk bookkeeping ----

quint64 Track::chunkKey(const TrackChunk* chunk)
{
    return chunkKey(chunk->getMinSample(), chunk->getChunkNumber());
}

bool Track::containsChunkLocked(const TrackChunk* chunk) const
{
    for (const TrackChunk* c : trackChunks) {
        if (c == chunk)
            return true;
    }
    return false;
}

bool Track::isChunkFiled(const TrackChunk* chunk)
{
    ChunkListLocker l(this, "bool Track::isChunkFiled(const TrackChunk*)");
    if (chunk == currentChunk)
        return currentChunkFiled;
    return trackChunks.value(chunkKey(chunk)) == chunk;
}

void Track::refileChunk(TrackChunk* chunk, quint32 newMinSample)
{
    ChunkListLocker l(this, "void Track::refileChunk(TrackChunk*, quint32)");
    const bool loaded = loadedTrackChunks.value(chunkKey(chunk)) == chunk;
    if (loaded)
        unregisterLoadedChunk(chunk);
    unregisterChunk(chunk);
    chunk->minSample.store(newMinSample, std::memory_order_relaxed);
    AddTrackChunk(chunk);
    if (loaded)
        registerLoadedChunk(chunk);
}

TrackChunk* Track::getCurrentChunk()
{
    ChunkListLocker l(this, "TrackChunk* Track::getCurrentChunk()");
    return currentChunk;
}

quint32 Track::getNumberOfChunksCounter()
{
    ChunkListLocker l(this, "quint32 Track::getNumberOfChunksCounter()");
    return numberOfChunks;
}

void Track::startNewChunk()
{
    ChunkListLocker l(this, "void Track::startNewChunk()");
    if (currentChunk) {
        TrackChunk* closing = currentChunk;
        closing->saveToDisk();
        closing->unlockExternal();
        closing->setIsCurrentChunk(false);
        currentChunk = nullptr;
        if (!currentChunkFiled) {
            // It never took a sample: no file, no entry; its number is free again.
            if (closing->getChunkNumber() + 1 == numberOfChunks)
                --numberOfChunks;
            delete closing;
        }
        currentChunkFiled = false;
    } else {
        // Chunks of this track that an unreadable or missing track file did not name.
        if (trackChunks.isEmpty() && !scannedChunkFolder && QFileInfo::exists(chunkFolder()))
            scanForTrackChunksOnDiskLocked();
        if (!trackChunks.isEmpty()) {
            TrackChunk* last = trackChunks.last();
            if (!last->isUnreadable() && !last->isFull()) {
                last->lockExternal();
                if (last->loadSelfFromDisk()) {
                    last->setIsCurrentChunk(true);
                    currentChunk = last;
                    currentChunkFiled = true;
                    return;
                }
                last->unlockExternal();
                qCCritical(vkChunk).noquote() << " Could not reopen chunk " + last->generateFileName()
                        + ", starting a new one.";
            }
        }
    }
    continueNumberingLocked();
    const quint32 number = nextFreeChunkNumberLocked();
    auto* chunk = new TrackChunk(this, measurementId, deviceSerial, TrackId, Type, number, 0, false, true);
    if (chunk->thread() != thread())
        chunk->moveToThread(thread());
    currentChunk = chunk;
    currentChunkFiled = false;
    chunk->lockExternal();
    numberOfChunks = number + 1;
}

void Track::firstWrite()
{
    ChunkListLocker l(this, "void Track::firstWrite()");
    if (!currentChunk)
        return;
    qCDebug(vkChunk) << "First Write:  trackchunk " << currentChunk << ":" << currentChunk->generateFileName()
                     << " in track: " << this << " with minSample: " << currentChunk->getMinSample();
    AddTrackChunk(currentChunk);
    registerLoadedChunk(currentChunk);
    currentChunkFiled = true;
}

void Track::AddTrackChunk(TrackChunk* chunk)
{
    if (!chunk)
        return;
    ChunkListLocker l(this, "void Track::AddTrackChunk(TrackChunk*)");
    chunk->setTrack(this);
    const quint64 key = chunkKey(chunk);
    TrackChunk* present = trackChunks.value(key);
    if (present && present != chunk) {
        // Same first sample and same number: a second object for the same chunk file.
        qCCritical(vkChunk).noquote() << " Refusing a second chunk " + chunk->generateFileName()
                + " with first sample " + QString::number(chunk->getMinSample());
        if (chunk != currentChunk)
            delete chunk;
        return;
    }
    trackChunks.insert(key, chunk);
}

void Track::registerLoadedChunk(TrackChunk* chunk)
{
    ChunkListLocker l(this, "void Track::registerLoadedChunk(TrackChunk*)");
    loadedTrackChunks.insert(chunkKey(chunk), chunk);
    ChunkRegistryLink::registerLoadedChunk(this, chunk);
}

void Track::unregisterLoadedChunk(TrackChunk* chunk)
{
    ChunkListLocker l(this, "void Track::unregisterLoadedChunk(TrackChunk*)");
    qDebug() << "chunk " << chunk << chunk->generateFileName() << " gets unloaded, min Sample: " << chunk->getMinSample();
    const quint64 key = chunkKey(chunk);
    if (loadedTrackChunks.value(key) == chunk) {
        loadedTrackChunks.remove(key);
        return;
    }
    if (trackChunks.contains(key))
        qCCritical(vkChunk).noquote() << " releasing already released chunk";
    else
        qCCritical(vkChunk).noquote() << " cannot find trackChunk to remove in map...";
}

void Track::unregisterChunk(TrackChunk* chunk)
{
    ChunkListLocker l(this, "void Track::unregisterChunk(TrackChunk*)");
    qDebug() << "chunk " << chunk << chunk->generateFileName() << " gets unloaded, min Sample: " << chunk->getMinSample();
    const quint64 key = chunkKey(chunk);
    if (trackChunks.value(key) == chunk)
        trackChunks.remove(key);
    else
        qCCritical(vkChunk).noquote() << " cannot find trackChunk to remove in map...";
}

void Track::releaseChunk(TrackChunk* chunk)
{
    // Test, release and forget under one hold of the chunk-list lock.
    ChunkListLocker l(this, "void Track::releaseChunk(TrackChunk*)");
    qDebug().noquote() << " Track release chunk";
    if (!chunk || chunk == currentChunk || !containsChunkLocked(chunk))
        return;
    if (chunk->releaseData())
        unregisterLoadedChunk(chunk);
}

void Track::loadChunk(TrackChunk* chunk)
{
    chunk->loadSelfFromDisk();
}

quint64 Track::requestLocked(quint32 from, quint32 to, int* pinned)
{
    QVector<TrackChunk*> pins;
    const QList<TrackChunk*> chunks = trackChunks.values();
    for (TrackChunk* chunk : chunks) {
        const quint32 first = chunk->getMinSample();
        const quint32 last = chunk->getMaxSample();
        const bool overlaps = (from >= first || to >= first) && (last >= from || last >= to);
        if (overlaps) {
            if (pins.size() >= kLimitChunkRequests) {
                qCCritical(vkChunk).noquote() << "Data request wanted to load too many track chunks at once.";
                break;
            }
            chunk->lockExternal();
            loadChunk(chunk);
            pins.append(chunk);
        }
        if (last >= to)
            break;
    }
    if (pinned)
        *pinned = pins.size();
    const quint64 id = nextRequestId++;
    pinsByRequest.insert(id, pins);
    return id;
}

void Track::releaseRequest(quint64 id)
{
    ChunkListLocker l(this, "void Track::releaseRequest(quint64)");
    const QVector<TrackChunk*> pins = pinsByRequest.take(id);
    for (TrackChunk* chunk : pins)
        chunk->unlockExternal();
}

void Track::requestData(quint32 from, quint32 to)
{
    requestOrReleaseData(from, to, true);
}

void Track::releaseData(quint32 from, quint32 to)
{
    requestOrReleaseData(from, to, false);
}

void Track::requestOrReleaseData(quint32 startSample, quint32 endSample, bool request)
{
    ChunkListLocker l(this, "void Track::requestOrReleaseData(quint32, quint32, bool)");
    const QPair<quintptr, quint64> key(quintptr(QThread::currentThread()), (quint64(startSample) << 32) | endSample);
    if (request) {
        const quint64 id = requestLocked(startSample, endSample, nullptr);
        openRequests[key].append(id);
        return;
    }
    // A release drops the pins of this thread's latest request of the same range, nothing else.
    auto it = openRequests.find(key);
    if (it == openRequests.end() || it.value().isEmpty()) {
        qCDebug(vkChunk) << " releaseData without a matching request:" << startSample << endSample;
        return;
    }
    const quint64 id = it.value().takeLast();
    if (it.value().isEmpty())
        openRequests.erase(it);
    releaseRequest(id);
}

Track::DataRequest Track::pinData(quint32 from, quint32 to)
{
    ChunkListLocker l(this, "Track::DataRequest Track::pinData(quint32, quint32)");
    int pinned = 0;
    const quint64 id = requestLocked(from, to, &pinned);
    return DataRequest(this, id, pinned);
}

Track::DataRequest::DataRequest(DataRequest&& other) noexcept
    : m_track(other.m_track)
    , m_id(other.m_id)
    , m_pinned(other.m_pinned)
{
    other.m_track = nullptr;
}

Track::DataRequest& Track::DataRequest::operator=(DataRequest&& other) noexcept
{
    if (this != &other) {
        release();
        m_track = other.m_track;
        m_id = other.m_id;
        m_pinned = other.m_pinned;
        other.m_track = nullptr;
    }
    return *this;
}

void Track::DataRequest::release()
{
    if (m_track)
        m_track->releaseRequest(m_id);
    m_track = nullptr;
    m_pinned = 0;
}

void Track::saveAndReleaseData()
{
    ChunkListLocker l(this, "void Track::saveAndReleaseData()");
    saveToDisk();
    releaseData(0, 0xFFFFFFFF);
    // Close the open chunk: its pin is the track's own, and the next sample reopens it.
    if (currentChunk) {
        TrackChunk* closing = currentChunk;
        currentChunk = nullptr;
        closing->setIsCurrentChunk(false);
        closing->unlockExternal();
        if (!currentChunkFiled) {
            if (closing->getChunkNumber() + 1 == numberOfChunks)
                --numberOfChunks;
            delete closing;
        }
        currentChunkFiled = false;
    }
}

void Track::lockChunkRelease()
{
    chunkReleaseLock.ref();
}

void Track::unlockChunkRelease()
{
    int current = chunkReleaseLock.loadAcquire();
    while (current > 0 && !chunkReleaseLock.testAndSetOrdered(current, current - 1))
        current = chunkReleaseLock.loadAcquire();
}

quint32 Track::getChunkReleaseLockCount() const
{
    return quint32(chunkReleaseLock.loadAcquire());
}

QList<TrackChunk*> Track::getTrackChunks()
{
    ChunkListLocker l(this, "QList<TrackChunk*> Track::getTrackChunks()");
    return trackChunks.values();
}

QMultiMap<unsigned int, TrackChunk*> Track::getLoadedTrackChunks()
{
    ChunkListLocker l(this, "QMap<unsigned int, TrackChunk*> Track::getLoadedTrackChunks()");
    QMultiMap<unsigned int, TrackChunk*> out;
    for (auto it = loadedTrackChunks.cbegin(); it != loadedTrackChunks.cend(); ++it)
        out.insert(unsigned(it.key() >> 32), it.value());
    return out;
}

void Track::scanForTrackChunksOnDisk()
{
    ChunkListLocker l(this, "void Track::scanForTrackChunksOnDisk()");
    scanForTrackChunksOnDiskLocked();
    continueNumberingLocked();
}

void Track::scanForTrackChunksOnDiskLocked()
{
    scannedChunkFolder = true;
    auto* scanner = new TrackChunk(this, measurementId, deviceSerial, TrackId, Scalar, 0, 0, true, false);
    scanner->setLoadMode(MetaDataOnly);
    // The found chunks are collected and filed after the scan, outside the scanner's locks.
    QList<TrackChunk*> found;
    connect(scanner, &TrackChunk::loadedTrackChunkFromDisk, scanner, [&found](TrackChunk* c) { found.append(c); },
            Qt::DirectConnection);
    scanner->scanForFilesAndLoad();
    delete scanner;

    QSet<quint32> known;
    for (const TrackChunk* c : qAsConst(trackChunks))
        known.insert(c->getChunkNumber());
    for (TrackChunk* chunk : qAsConst(found)) {
        if (known.contains(chunk->getChunkNumber())) {
            delete chunk; // already filed from the track file
            continue;
        }
        known.insert(chunk->getChunkNumber());
        if (chunk->thread() != thread())
            chunk->moveToThread(thread());
        AddTrackChunk(chunk);
    }
}

void Track::continueNumberingLocked()
{
    for (const TrackChunk* c : qAsConst(trackChunks)) {
        if (c->getChunkNumber() >= numberOfChunks)
            numberOfChunks = c->getChunkNumber() + 1;
    }
}

quint32 Track::nextFreeChunkNumberLocked()
{
    quint32 number = numberOfChunks;
    const QString folder = chunkFolder() + "/";
    const QString prefix = Helper::SanitizeFileName(QString::number(measurementId, 16) + "_"
                                                    + QString::number(deviceSerial, 16) + "_" + QString::number(TrackId, 16) + "_");
    // Never a new chunk over a file of an earlier one.
    while (QFileInfo::exists(folder + prefix + QString::number(number) + ".zdtc")) {
        qCWarning(vkChunk).noquote() << " Chunk file exists already, not reusing chunk number " + QString::number(number);
        ++number;
    }
    return number;
}

void Track::unloadData()
{
    loadedAllData = false;
    if (currentChunk && !currentChunkFiled)
        delete currentChunk;
    currentChunk = nullptr;
    currentChunkFiled = false;
    qDeleteAll(trackChunks);
    trackChunks.clear();
    loadedTrackChunks.clear();
    pinsByRequest.clear();
    openRequests.clear();
}
