/*
 * Keeps one recorded signal as a series of chunks, and saves and loads its description together
 * with the list of chunk files. Samples go into one open chunk, which startNewChunk opens and
 * firstWrite files in a map ordered by first sample and chunk number. Readers pin a sample range,
 * which loads the chunks concerned, and release it later. Chunks idle long enough shrink to small
 * index entries and become objects again when a lookup needs them. The chunk-list lock guards this
 * shared state; one thread may take it repeatedly, and it comes before the modify lock and a
 * chunk's sample lock.
 */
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

#include <algorithm>
#include <atomic>

namespace {

// While this is null, createTrack falls back to constructFromID. It is atomic because a track may
// be created on one thread while another sets the creator.
std::atomic<Track::TrackCreator> s_trackCreator { nullptr };

// Versions after which fields of the track record exist.
constexpr quint64 kComponentsAfter = 20160612;
// The comparisons with these limits are strict. A record of version 20170409 itself has
// components, since that is above 20160612, but no ids and no chunk list.
constexpr quint64 kIdsAfter = 20170409;
constexpr quint64 kChunkListAfter = 20180530;

// Most chunk names a track file may list (a chunk holds up to ~100k samples).
constexpr quint32 kMaxListedChunks = 1u << 20;

// Text for the lock log: the thread's object name, or the address of its QThread in hex when it
// has none.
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
    // Init counts the creation and the destructor counts the destruction, so each constructor has
    // to run Init exactly once to keep the two counters matched.
    Init();
}

// The settings give up their component objects to the track here. With null settings the track
// keeps the plain values from Init.
Track::Track(TrackSettings* settings)
    : Storable(nullptr)
{
    Init();
    applyTrackSettings(settings);
}

// Another thread may still be writing the open chunk outside the chunk-list lock, so the chunks
// are deleted after waitForChunkSavesLocked has seen the last such save end.
Track::~Track()
{
    // First, before any lock of the track: no pass of the registry may still use it.
    ChunkRegistryLink::trackRemoved(this, generateFileName());
    qDeleteAll(VectorIndices);
    VectorIndices.clear();
    {
        ChunkListLocker l(this, "virtual Track::~Track()");
        waitForChunkSavesLocked();
        // An open chunk that has been filed is also in trackChunks and is deleted with that map.
        // Deleting it here as well would free it twice, so this covers just the unfiled one, which
        // no map holds.
        if (currentChunk && !currentChunkFiled)
            delete currentChunk;
        currentChunk = nullptr;
        qDeleteAll(trackChunks);
        trackChunks.clear();
        loadedTrackChunks.clear();
        forgetRetiredLocked();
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

// The squat jump id gets its own class because its raw values are flight times that must be
// converted. The settings object may live on the stack, since the track takes over the components
// it held.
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

// The creator is loaded once into a local, so the test and the call use the same pointer even if
// setTrackCreator runs in between. The caller owns the result.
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
    // Components that are in both the old and the new list must survive, as the track goes on
    // using them. The others have no owner left and are deleted.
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
    // A vector track's width is the sum over its components, so three components of 2 bytes give
    // 6. The sum is kept in 8 bits and has to stay below 256.
    if (Type != Vector)
        return ByteWidth;
    quint8 width = 0;
    for (const VectorIndex* c : VectorIndices)
        width = quint8(width + c->ByteWidth);
    return width;
}

// Passes the new capacity on by calling setTrack again on the filed chunks and on the open one,
// which may not be in the map yet. Retired chunks are not touched: their index entry carries the
// capacity they had and gives it back on revival.
void Track::setMaxNumberOfSamplesPerChunk(quint32 capacity)
{
    ChunkListLocker l(this, "void Track::setMaxNumberOfSamplesPerChunk(quint32)");
    maxNumberOfSamplesPerChunk = capacity;
    for (TrackChunk* c : qAsConst(trackChunks))
        c->setTrack(this);
    if (currentChunk)
        currentChunk->setTrack(this);
}

// The scale factor depends on the configuration index, so both change together here. Setting the
// field alone would leave samples scaled for the previous configuration.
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

// Picks the factor from the track id and configIndex; for ids outside the listed ranges the
// present factor stays. For the first group, index 2, 4 or 6 turns a raw 2048 into 1.0, while 0,
// 1, 3 and 5 need a raw 16384 for that. For the second group, a raw 328 gives 10 at index 0 or 1,
// and a raw 164 gives 10 at 2 to 6. From index 7 on, raw values pass unscaled in both groups.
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
    // The components carry a factor of their own, so a vector track has to hand the new one down
    // to them. When no rule matched, their factors stay as the settings or the stored record gave
    // them.
    if (set && Type == Vector) {
        for (VectorIndex* c : qAsConst(VectorIndices))
            c->ScaleFactor = ScaleFactor;
    }
}

// Two track ids hold class numbers instead of measured values, and just these get a text. An empty
// result means there is no name to show, either because of the track or because the class is
// unknown.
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
    // A flight time of 500 ms gives t = 0.5, and 0.25 * 9.81 * 0.125 * 100 is about 30.66 cm. The
    // factor 0.125 is the 1/8 of the formula and 100 turns metres into centimetres.
    const double h = t * t * 9.81 * 0.125 * 100.0;
    qDebug() << " Jump height: " << h;
    return h;
}

// ---- naming ----

QString Track::dataPath()
{
    return VelkorHelper::getDataPath();
}

// All parts are in hex: measurement 255, device 16 and track 0x110 give "ff_10_110". Chunk file
// names start with the same parts, followed by the chunk number in decimal.
QString Track::displayName() const
{
    return QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + "_"
        + QString::number(TrackId, 16);
}

QString Track::generateFileName() const
{
    return Helper::SanitizeFileName(displayName());
}

// The data path is joined without a separator, so it has to end with one. Measurement 255 on
// device 16 is stored under "ff/10", and chunkFolder adds the track id below that.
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
    // Reported before the wait, so that a wrong lock order is noticed even when the lock call
    // itself would never return.
    LockOrder::willLock(&chunkListMutex, LockOrder::ChunkList, caller);
    chunkListMutex.lock();
    VELKOR_TSAN_ACQUIRE(&chunkListMutex);
    lastBlockerThread.store(QThread::currentThread(), std::memory_order_relaxed);
    lastBlockerFunction.store(caller, std::memory_order_relaxed);
}

void Track::doLogUnlock()
{
    // The release is announced while the mutex is still held; after the unlock another thread
    // could already have acquired it. The holder noted in doLogLock is not cleared, so it names
    // the last holder, which may have left.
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
    // The three ids form the folder and file name. With one of them zero, different tracks could
    // end up in the same file, so nothing is written.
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
    // The chunk list and the open chunk are read under the chunk-list lock; the files are
    // written after it, so that writers of samples go on meanwhile.
    TrackChunk* open = nullptr;
    bool chunkSaved = true;
    QByteArray record;
    quint64 taken = 0;
    {
        ChunkListLocker l(this, "virtual bool Track::saveToDisk()");
        if (currentChunk && currentChunkFiled) {
            // Pinned and counted: it stays the track's object until its save is done.
            open = currentChunk;
            // The pin keeps retireIdleChunks from deleting the chunk, and the counter makes the
            // destructor and unloadData wait. Both are set under the chunk-list lock, so there is
            // no moment at which the chunk is in use but unprotected.
            open->lockExternal();
            PlainLocker fl(&flightMutex);
            ++chunkSavesInFlight;
        } else if (currentChunk) {
            // An unfiled chunk is saved under the lock because startNewChunk and
            // saveAndReleaseData delete such a chunk without waiting for saves in flight.
            chunkSaved = currentChunk->saveToDisk();
        }
        QBuffer buffer(&record);
        buffer.open(QIODevice::WriteOnly);
        QDataStream stream(&buffer);
        StoredStream::prepare(stream);
        stream << *this;
        // Numbers the copies in the order in which they were taken. If one thread takes copy 5 and
        // another takes copy 6 and writes it first, recordWritten is 6 and copy 5 is then skipped
        // instead of replacing newer data.
        taken = ++recordsTaken;
    }
    // A chunk that could not be saved makes the track's save fail as well, also when the
    // record itself needs no write.
    if (open) {
        chunkSaved = open->saveToDisk();
        // The pin goes before the counter drops. As soon as the counter is zero a waiting
        // destructor or unloadData may delete the chunk, so it must not be touched after that.
        open->unlockExternal();
        PlainLocker fl(&flightMutex);
        --chunkSavesInFlight;
        flightDone.wakeAll();
    }
    modifyLockOrdered();
    bool saved = true;
    // A newer copy was written already, or the file still holds exactly this record:
    // replacing it would write older or the same bytes.
    const QFileInfo file(getAbsoluteFileName());
    if (taken > recordWritten
        && !(!lastSavedRecord.isEmpty() && record == lastSavedRecord && file.exists()
             && file.size() == record.size())) {
        // Forgotten before the write starts: if the write fails, the state of the file is
        // uncertain and the next save must not be skipped as a repeat.
        lastSavedRecord.clear();
        // saveToStream writes these bytes instead of serialising the track again. Serialising at
        // this point would take the chunk-list lock while the modify lock is held, the reverse of
        // the order that loadFileFromDisk uses.
        pendingRecord = &record;
        saved = Storable::saveToDisk();
        pendingRecord = nullptr;
        if (saved) {
            lastSavedRecord = record;
            recordWritten = taken;
        }
    }
    modifyUnlockOrdered();
    // A skipped record write counts as success, since the file already holds the same or newer
    // content. A failed chunk save still makes the result false.
    return saved && chunkSaved;
}

void Track::modifyLockOrdered()
{
    LockOrder::willLock(&ModifyMutex, LockOrder::Modify, "Track modify lock");
    lock();
}

void Track::modifyUnlockOrdered()
{
    unlock();
    LockOrder::didUnlock(&ModifyMutex);
}

// The caller must hold the chunk-list lock. The counter is raised only under that lock, so once it
// has reached zero here no new save can begin before the caller lets go.
void Track::waitForChunkSavesLocked()
{
    PlainLocker fl(&flightMutex);
    while (chunkSavesInFlight > 0)
        flightDone.wait(&flightMutex);
}

void Track::saveToStream(QDataStream& stream)
{
    if (pendingRecord) {
        stream.writeRawData(pendingRecord->constData(), pendingRecord->size());
        return;
    }
    stream << *this;
}

QDataStream& operator<<(QDataStream& stream, const Track& constTrack)
{
    // The const has to go because taking the lock changes the track's mutex and the writing of the
    // names refreshes a cache. The recorded fields themselves are not modified.
    Track& track = const_cast<Track&>(constTrack);
    ChunkListLocker l(&track, "QDataStream& operator<<(QDataStream&, const Track&)");
    // Field order and sizes must match readRecord. Unsigned values go through signed types of the
    // same size and come back unchanged: a byte width of 200 is stored as -56 and read as 200
    // again. The version written must be above kChunkListAfter, or the reader would not expect the
    // names at the end.
    stream << quint64(Helper::SerializationVersion()) << qint8(track.Type) << qint32(track.TrackId)
           << quint16(track.downSamplingFactor) << bool(track.Signed) << qint8(track.ByteWidth)
           << qint8(track.configIndex) << double(track.ScaleFactor);
    StoredStream::writeString(stream, track.Unit, StoredStream::kMaxStringChars, "track unit");
    StoredStream::writeString(stream, track.Label, StoredStream::kMaxStringChars, "track label");
    StoredStream::writeString(stream, track.VarName, StoredStream::kMaxStringChars, "track variable name");
    VectorIndex::writeList(stream, track.VectorIndices);
    stream << track.measurementId << track.deviceSerial;
    track.writeChunkNamesLocked(stream);
    return stream;
}

// A null pointer writes nothing at all, not even a marker, whereas the matching read always
// expects a record.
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
    // The pointer's former value is overwritten, not deleted. The new track belongs to the caller,
    // also when reading the record fails; the stream's status tells whether it did.
    track = Track::createTrack(Track::Unknown);
    stream >> *track;
    return stream;
}

bool Track::readRecord(QDataStream& stream, quint64* versionOut)
{
    const char* signature = "QDataStream& operator>>(QDataStream&, Track&)";
    qCDebug(vkLock).noquote() << "Lock chunkListMutex \t " + QString::fromLatin1(signature) + " from thread: \t "
            + threadText();
    // Locked by hand so that the log lines can surround the lock and the unlock. Every path must
    // therefore run on to doLogUnlock, which is why errors are carried in ok and there is no early
    // return.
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
        // The order decides which source wins. The catalogue replaces label, unit, factor and
        // similar values read from the record; the stored components and the stored type are put
        // in afterwards and so win over the catalogue.
        applyTrackSettings(&settings);
        if (haveComponents) {
            qDeleteAll(VectorIndices);
            VectorIndices = components;
            components.clear();
        }
        // Older records hold no ids, so the track keeps those it has. They must be right before
        // the next step, because the chunk folder is derived from them.
        if (version > kIdsAfter) {
            measurementId = mid;
            deviceSerial = serial;
        }
        Type = TrackType(type);
        // Records without a chunk list leave searching the folder as the way to find the chunks.
        if (version > kChunkListAfter)
            readChunkListLocked(names);
        else
            scanForTrackChunksOnDiskLocked();
        // Needed after either way of finding chunks: the next new chunk must get a number above
        // those already known.
        continueNumberingLocked();
        emit loadedMeta();
        emit loadedTrackFromDisk(this, false);
    } else {
        // On failure nothing else owns the components read so far. The status is set so that
        // callers who look at the stream and not at the result see the error, while a more
        // specific status already there is kept.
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

// Files a chunk object for each valid name but reads just the headers; samples follow on demand.
// Returns false when a name was refused or a header could not be read, and goes on with the
// remaining names in both cases.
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
        // The first sample starts as 0xFFFFFFFF, so without a value from the header the chunk
        // sorts behind those with real positions instead of appearing at sample 0.
        auto* chunk = new TrackChunk(this, measurementId, deviceSerial, TrackId, Scalar, 0, 0xFFFFFFFF, false, false);
        // The number comes from the name, so a chunk whose file cannot be read keeps its name.
        bool numberOk = false;
        // The number is what follows the last underscore: "ff_10_110_7.zdtc" gives 7.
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
        // Filed after the header was read, because the header supplies the first sample that the
        // map key is built from.
        AddTrackChunk(chunk);
    }
    return allRead;
}

// When the track is to take over the values itself, the lock is held across the whole load,
// including the search for chunks after a failure, so no other thread sees the track in between.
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
    // Either this track or a fresh one takes the record. The result of readRecord is not tested
    // here because a failed read leaves an error status in the stream, which is passed on to
    // finishStreamLoad.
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
    // The key holds the first sample in its upper 32 bits and the chunk number in the lower 32.
    // The maps are thus sorted by position in the track, and chunks with the same first sample are
    // still kept apart by their number.
    return chunkKey(chunk->getMinSample(), chunk->getChunkNumber());
}

bool Track::containsChunkLocked(const TrackChunk* chunk) const
{
    // Compares the object itself, not just the key: another object may be filed under the same
    // key. The chunk must still exist, as its key is computed from its fields.
    return chunk && trackChunks.value(chunkKey(chunk)) == chunk;
}

bool Track::isChunkFiled(const TrackChunk* chunk)
{
    ChunkListLocker l(this, "bool Track::isChunkFiled(const TrackChunk*)");
    if (chunk == currentChunk)
        return currentChunkFiled;
    return trackChunks.value(chunkKey(chunk)) == chunk;
}

// The first sample is part of the key, so the chunk has to leave both maps under its old key
// before the value changes. Afterwards the old entries could no longer be found through the chunk.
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

// Closes the open chunk if there is one and always continues with a fresh one. Without an open
// chunk it first tries to go on filling the last chunk of the track. The open chunk holds one pin
// of the track until it is closed.
void Track::startNewChunk()
{
    ChunkListLocker l(this, "void Track::startNewChunk()");
    if (currentChunk) {
        TrackChunk* closing = currentChunk;
        // Closed first (still pinned): a closed chunk is saved without a copy.
        closing->setIsCurrentChunk(false);
        closing->saveToDisk();
        closing->unlockExternal();
        currentChunk = nullptr;
        // The counter steps back only for the highest number: with chunk 7 open and the counter at
        // 8 it becomes 7 again. A lower number is left alone, as going back could reach numbers
        // already used.
        if (!currentChunkFiled) {
            // It never took a sample: no file, no entry; its number is free again.
            if (closing->getChunkNumber() + 1 == numberOfChunks)
                --numberOfChunks;
            delete closing;
        }
        currentChunkFiled = false;
        // A writer that fills chunk after chunk (reprocessing a month) leaves them loaded no
        // longer than the registry would let a reader.
        giveBackIdleChunks(nullptr);
    } else {
        // The last chunk may exist just as an index entry. It must be an object again before the
        // map's last element can be taken as the end of the track.
        reviveLastLocked();
        // Chunks of this track that an unreadable or missing track file did not name.
        if (trackChunks.isEmpty() && !scannedChunkFolder && QFileInfo::exists(chunkFolder()))
            scanForTrackChunksOnDiskLocked();
        if (!trackChunks.isEmpty()) {
            TrackChunk* last = trackChunks.last();
            if (!last->isUnreadable() && !last->isFull()) {
                // Pinned before loading, so that the samples cannot be released between the load
                // and the first write. The pin stays as the track's own when the chunk is reopened
                // and is given back when loading fails.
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
    // Set from the number really used, which can be higher than the counter was when files already
    // occupied some numbers.
    numberOfChunks = number + 1;
}

// A new chunk is filed with its first sample and not at creation, because its key needs the real
// first sample number. That number must be set before this call, or the chunk is filed at the
// wrong position.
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

// The track owns a chunk once it is filed. When the key is taken by another object, the newcomer
// is deleted unless it is the open chunk, so a caller must not count on its pointer after a
// refusal. Filing the same object twice changes nothing.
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
    // An object for a retired chunk takes the place of its index entry.
    const auto retired = retiredChunks.find(key);
    if (retired != retiredChunks.end()) {
        retiredSamples -= retired->count;
        retiredChunks.erase(retired);
        ++retiredGeneration;
    }
    trackChunks.insert(key, chunk);
}

// The loaded map lists filed chunks whose samples are in memory, under the same key as in
// trackChunks, and the registry is told of each. The chunk has to be filed first, as firstWrite
// and refileChunk do.
void Track::registerLoadedChunk(TrackChunk* chunk)
{
    ChunkListLocker l(this, "void Track::registerLoadedChunk(TrackChunk*)");
    loadedTrackChunks.insert(chunkKey(chunk), chunk);
    ChunkRegistryLink::registerLoadedChunk(this, chunk);
}

// Takes the chunk off the loaded list without deleting it; it stays filed and can be loaded again.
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

// Removes the map entry but does not delete the chunk, so the caller becomes responsible for the
// object, as refileChunk is when it files it again.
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

// The open chunk and chunks not filed here are left alone. The loaded entry goes only when
// releaseData reports that the samples were let go; otherwise the map would call a chunk unloaded
// that still holds them.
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

// Frees samples until the number of loaded chunks is back at the limit, and returns how many
// chunks were freed. With three above the limit, at most three are released. The chunk passed as
// keep is spared, and a held release lock stops everything.
int Track::giveBackIdleChunks(const TrackChunk* keep)
{
    ChunkListLocker l(this, "int Track::giveBackIdleChunks(const TrackChunk*)");
    if (loadedTrackChunks.size() <= kMaxLoadedChunks || getChunkReleaseLockCount() != 0)
        return 0;
    // Candidates are copied first, since unregisterLoadedChunk removes entries from the map that
    // would otherwise be walked at the same time.
    QVector<TrackChunk*> idle;
    for (TrackChunk* chunk : qAsConst(loadedTrackChunks)) {
        if (chunk != keep && chunk != currentChunk && !chunk->getIsCurrentChunk() && chunk->getUsageCount() == 0
            && !chunk->hasUnsavedChanges())
            idle.append(chunk);
    }
    if (idle.isEmpty() || !ChunkRegistryLink::releasesChunks())
        return 0;
    // Least recently used first; the key breaks ties (the oldest part of the track first).
    std::stable_sort(idle.begin(), idle.end(), [](const TrackChunk* a, const TrackChunk* b) {
        return a->getLastUseTick() < b->getLastUseTick();
    });
    int given = 0;
    for (TrackChunk* chunk : qAsConst(idle)) {
        if (loadedTrackChunks.size() <= kMaxLoadedChunks)
            break;
        // Checked again under the chunk's own lock: a pin or a change since keeps the samples.
        if (chunk->releaseSavedData()) {
            unregisterLoadedChunk(chunk);
            ++given;
        }
    }
    return given;
}

int Track::residentChunkCount()
{
    ChunkListLocker l(this, "int Track::residentChunkCount()");
    int count = 0;
    for (const TrackChunk* chunk : qAsConst(trackChunks)) {
        if (chunk->holdsSampleArrays())
            ++count;
    }
    // An unfiled open chunk is in no map and has to be counted on its own; a filed one was already
    // counted in the loop.
    if (currentChunk && !currentChunkFiled && currentChunk->holdsSampleArrays())
        ++count;
    return count;
}

void Track::loadChunk(TrackChunk* chunk)
{
    chunk->loadSelfFromDisk();
}

// Pins and loads the chunks that overlap the range and files the pins under a new id. An id is
// handed out even when nothing overlaps, so releasing works the same way in that case.
quint64 Track::requestLocked(quint32 from, quint32 to, int* pinned)
{
    QVector<TrackChunk*> pins;
    // From the chunk holding the lower end: the chunks before it end before the range.
    const quint32 low = qMin(from, to);
    reviveRangeLocked(low, qMax(from, to), kLimitChunkRequests + 1);
    // The key with the largest chunk number finds the first chunk that starts after low. With
    // chunks starting at 0, 1000 and 2000 and low at 1500, that is the one at 2000, and one step
    // back gives the one at 1000, which holds sample 1500.
    auto it = trackChunks.upperBound(chunkKey(low, 0xFFFFFFFFu));
    if (it != trackChunks.begin())
        --it;
    QList<TrackChunk*> chunks;
    for (; it != trackChunks.end() && chunks.size() <= kLimitChunkRequests + 1; ++it) {
        chunks.append(it.value());
        if (it.value()->getMaxSample() >= to)
            break;
    }
    for (TrackChunk* chunk : chunks) {
        const quint32 first = chunk->getMinSample();
        const quint32 last = chunk->getMaxSample();
        const bool overlaps = (from >= first || to >= first) && (last >= from || last >= to);
        if (overlaps) {
            if (pins.size() >= kLimitChunkRequests) {
                qCCritical(vkChunk).noquote() << "Data request wanted to load too many track chunks at once.";
                break;
            }
            // The pin comes before the load, so the samples cannot be released again between the
            // two steps.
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
    // The entry is removed as it is read. An unknown id yields an empty list, so a second release,
    // or one after unloadData has cleared the table, unpins nothing.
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
    // A request is found again by thread and exact range. Start 1 and end 5 are packed as
    // 4294967301, which is 1 * 2^32 + 5. A release from another thread or with other limits does
    // not match.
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

// Unlike requestData, the pins belong to the returned object and not to the calling thread, so
// they can be given back from wherever that object is released.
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
    // Leaves the source without a track, so its own release does nothing and the pins are given
    // back once.
    other.m_track = nullptr;
}

Track::DataRequest& Track::DataRequest::operator=(DataRequest&& other) noexcept
{
    // Without this test an assignment to itself would release the pins and then lose the track.
    if (this != &other) {
        release();
        m_track = other.m_track;
        m_id = other.m_id;
        m_pinned = other.m_pinned;
        other.m_track = nullptr;
    }
    return *this;
}

// May be called repeatedly, because the first call clears the track. It calls into the track, so
// the track must outlive a request that still holds pins.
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
    // Saved while the open chunk still has its pin, so its samples are in memory for the writing.
    // The lock is held throughout, so no sample can slip in between saving and closing.
    saveToDisk();
    releaseData(0, 0xFFFFFFFF);
    // Close the open chunk: its pin is the track's own, and the next sample reopens it.
    if (currentChunk) {
        TrackChunk* closing = currentChunk;
        currentChunk = nullptr;
        closing->setIsCurrentChunk(false);
        closing->unlockExternal();
        // As in startNewChunk, a chunk without samples is dropped and its number given back. A
        // filed one stays in trackChunks, where startNewChunk can find and reopen it.
        if (!currentChunkFiled) {
            if (closing->getChunkNumber() + 1 == numberOfChunks)
                --numberOfChunks;
            delete closing;
        }
        currentChunkFiled = false;
    }
}

// A counter, so several holders can overlap; giveBackIdleChunks releases nothing until the last
// one has called unlockChunkRelease.
void Track::lockChunkRelease()
{
    chunkReleaseLock.ref();
}

void Track::unlockChunkRelease()
{
    // Counts down by compare and swap and stops at zero. A plain decrement after one unlock too
    // many would give -1, which getChunkReleaseLockCount would report as 4294967295.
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
    // Retired chunks have no object that could be returned, so all of them are revived first. The
    // returned pointers are not pinned: a later retireIdleChunks may delete such an object, so
    // whoever keeps one needs a pin.
    reviveAllLocked();
    return trackChunks.values();
}

// Revives just the retired chunks that touch the range, judged from their index entries, and
// leaves the others small. Both limits are inclusive.
QList<TrackChunk*> Track::getTrackChunks(quint32 from, quint32 to)
{
    ChunkListLocker l(this, "QList<TrackChunk*> Track::getTrackChunks(quint32, quint32)");
    for (auto it = retiredChunks.begin(); it != retiredChunks.end();) {
        if (quint32(it.key() >> 32) <= to && it->last >= from)
            it = reviveChunkLocked(it);
        else
            ++it;
    }
    QList<TrackChunk*> out;
    for (TrackChunk* chunk : qAsConst(trackChunks)) {
        if (chunk->getMinSample() <= to && chunk->getMaxSample() >= from)
            out.append(chunk);
    }
    return out;
}

int Track::liveChunkCount()
{
    ChunkListLocker l(this, "int Track::liveChunkCount()");
    return trackChunks.size();
}

int Track::retiredChunkCount()
{
    ChunkListLocker l(this, "int Track::retiredChunkCount()");
    return retiredChunks.size();
}

// ---- retired chunks ----

int Track::retireIdleChunks(quint64 idleMs)
{
    QList<TrackChunk*> gone;
    {
        ChunkListLocker l(this, "int Track::retireIdleChunks(quint64)");
        if (trackChunks.size() < 2)
            return 0;
        // The index stores no file names. A chunk may retire only if its name is exactly this
        // prefix plus its number, because the name is put together that way again when the chunk
        // list is written.
        const QString prefix = Helper::SanitizeFileName(QString::number(measurementId, 16) + "_"
                                                        + QString::number(deviceSerial, 16) + "_"
                                                        + QString::number(TrackId, 16) + "_");
        // The last chunk keeps its object because startNewChunk looks there for a chunk to go on
        // filling.
        const quint64 lastKey = trackChunks.lastKey();
        for (auto it = trackChunks.begin(); it != trackChunks.end();) {
            TrackChunk* chunk = it.value();
            if (it.key() == lastKey || chunk == currentChunk || chunk->getIsCurrentChunk() || chunk->getIsScanner()
                || chunk->getUsageCount() > 0 || chunk->isUnreadable() || chunk->getTrack() != this
                || chunk->getNumberOfSamples() == 0 || loadedTrackChunks.value(it.key()) == chunk
                || chunk->countMsSecondsUnneeded() < idleMs) {
                ++it;
                continue;
            }
            RetiredChunk r;
            {
                // The first tests ran without the sample lock, so a pin, a load or a new first
                // sample may have come since. The deciding tests are repeated under the lock, and
                // the values are copied under the same hold.
                OrderedLocker sl(&chunk->sampleMutex, LockOrder::ChunkSamples, "Track::retireIdleChunks");
                // Samples in memory keep the object. The maps a released chunk still holds
                // are not read again before a load replaces them with the file's: they go too.
                const bool inMemory = chunk->scalarSamples || chunk->vectorSamples;
                if (inMemory || chunk->usageCount.load() > 0 || chunkKey(chunk) != it.key()
                    || chunk->generateFileName() != prefix + QString::number(chunk->getChunkNumber())
                    || !chunk->fileExists()) {
                    ++it;
                    continue;
                }
                r.number = chunk->getChunkNumber();
                r.last = chunk->getMaxSample();
                r.count = chunk->getNumberOfSamples();
                r.capacity = chunk->maxChunkSamples;
                r.minValue = chunk->minSampleValue;
                r.maxValue = chunk->maxSampleValue;
                r.type = chunk->Type;
            }
            retiredChunks.insert(it.key(), r);
            retiredSamples += r.count;
            // The bound is one above the highest number ever retired, so continueNumberingLocked
            // need not walk the index.
            retiredNumberBound = qMax(retiredNumberBound, r.number + 1);
            ++retiredGeneration;
            it = trackChunks.erase(it);
            gone.append(chunk);
        }
    }
    // Nobody finds these objects any more; each goes in its own thread (queued calls to it go
    // with it).
    for (TrackChunk* chunk : qAsConst(gone)) {
        if (chunk->thread() == QThread::currentThread())
            delete chunk;
        else
            chunk->deleteLater();
    }
    return gone.size();
}

QMap<quint64, Track::RetiredChunk>::iterator Track::reviveChunkLocked(QMap<quint64, RetiredChunk>::iterator it)
{
    // Kept because the iterator is gone after the erase below. The upper half is the chunk's first
    // sample, and the object returns under the same key, hence to the same place in the order.
    const quint64 key = it.key();
    const RetiredChunk r = it.value();
    auto* chunk = new TrackChunk(this, measurementId, deviceSerial, TrackId, r.type, r.number, quint32(key >> 32),
                                 false, false);
    {
        // Nobody knows the new object yet.
        PlainLocker sl(&chunk->sampleMutex);
        chunk->maxSample.store(r.last, std::memory_order_relaxed);
        chunk->numberOfSamples.store(r.count, std::memory_order_relaxed);
        chunk->minSampleValue = r.minValue;
        chunk->maxSampleValue = r.maxValue;
        chunk->maxChunkSamples = r.capacity;
    }
    // As a chunk whose samples were released: they are read from the file when needed.
    chunk->setLoadMode(AllData);
    if (chunk->thread() != thread())
        chunk->moveToThread(thread());
    retiredSamples -= r.count;
    ++retiredGeneration;
    // Returns the entry after the erased one, so callers can revive while walking the index. They
    // must go on from this result and not from their old iterator.
    const auto next = retiredChunks.erase(it);
    trackChunks.insert(key, chunk);
    return next;
}

// Revives what a lookup in the range could need. With retired chunks at 0, 1000 and 2000, a live
// one at 3000 and the range 1500 to 2500, the chunk at 1000 comes back as it may hold sample 1500,
// then the one at 2000; the one at 0 stays retired. A negative limit means none, and the limit
// counts just the chunks starting inside the range.
void Track::reviveRangeLocked(quint32 minSample, quint32 maxSample, int limit)
{
    if (retiredChunks.isEmpty())
        return;
    reviveLastLocked();
    const quint64 startKey = chunkKey(minSample, 0xFFFFFFFFu);
    auto after = retiredChunks.upperBound(startKey);
    if (after != retiredChunks.begin()) {
        // The chunk a lookup of minSample reads, when it is a retired one.
        const auto candidate = std::prev(after);
        const auto live = trackChunks.upperBound(startKey);
        // If a live chunk starts between the candidate and minSample, the lookup ends at that one
        // and the candidate can stay retired.
        if (live == trackChunks.begin() || std::prev(live).key() < candidate.key())
            reviveChunkLocked(candidate);
    }
    if (maxSample < minSample)
        return;
    const quint64 endKey = chunkKey(maxSample, 0xFFFFFFFFu);
    int revived = 0;
    for (auto it = retiredChunks.upperBound(startKey);
         it != retiredChunks.end() && it.key() <= endKey && (limit < 0 || revived < limit); ++revived)
        it = reviveChunkLocked(it);
}

void Track::reviveAllLocked()
{
    for (auto it = retiredChunks.begin(); it != retiredChunks.end();)
        it = reviveChunkLocked(it);
}

// Makes the map's last object the true end of the track, and does nothing when a live chunk
// already comes after the retired ones.
void Track::reviveLastLocked()
{
    if (!retiredChunks.isEmpty() && (trackChunks.isEmpty() || retiredChunks.lastKey() > trackChunks.lastKey()))
        reviveChunkLocked(std::prev(retiredChunks.end()));
}

// The generation changes so that the cached name list, which still contains the retired names, is
// not used again.
void Track::forgetRetiredLocked()
{
    retiredChunks.clear();
    retiredSamples = 0;
    ++retiredGeneration;
}

void Track::writeChunkNamesLocked(QDataStream& stream)
{
    // The names of the chunk objects are taken each time (few); those of the retired chunks
    // come from the list written last time as long as the retired index is the same.
    QVector<QPair<quint64, QString>> live;
    live.reserve(trackChunks.size());
    for (auto it = trackChunks.cbegin(); it != trackChunks.cend(); ++it)
        live.append({ it.key(), it.value()->generateFileName() + "." + it.value()->fileEnding() });
    // Joins stream version and byte order in one number: version 12 gives 24 or 25 depending on
    // the byte order. Bytes cached for one form must not be copied into a stream of another.
    const int form = stream.version() * 2 + int(stream.byteOrder());
    if (namesCacheGeneration == retiredGeneration && namesCacheVersion == form && live == namesCacheLive) {
        stream.writeRawData(namesCache.constData(), namesCache.size());
        return;
    }
    QStringList names;
    names.reserve(live.size() + retiredChunks.size());
    const QString prefix = Helper::SanitizeFileName(QString::number(measurementId, 16) + "_"
                                                    + QString::number(deviceSerial, 16) + "_"
                                                    + QString::number(TrackId, 16) + "_");
    // Merges two lists that are each sorted by key. Live keys 1 and 5 with a retired key 3 give
    // the names in the order 1, 3, 5, so the file lists the chunks by position whether or not they
    // are retired.
    auto l = live.cbegin();
    for (auto r = retiredChunks.cbegin(); r != retiredChunks.cend(); ++r) {
        for (; l != live.cend() && l->first < r.key(); ++l)
            names.append(l->second);
        names.append(prefix + QString::number(r->number) + QStringLiteral(".zdtc"));
    }
    for (; l != live.cend(); ++l)
        names.append(l->second);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        // The bytes are later copied raw into the target stream, so the side stream has to encode
        // exactly as that one does.
        out.setVersion(stream.version());
        out.setByteOrder(stream.byteOrder());
        out.setFloatingPointPrecision(stream.floatingPointPrecision());
        if (!StoredStream::writeStringList(out, names, kMaxListedChunks) || out.status() != QDataStream::Ok) {
            // Too long a list: the stream reports it as it always did.
            namesCacheGeneration = ~quint64(0);
            StoredStream::writeStringList(stream, names, kMaxListedChunks);
            return;
        }
    }
    namesCache = bytes;
    namesCacheLive = live;
    namesCacheGeneration = retiredGeneration;
    namesCacheVersion = form;
    stream.writeRawData(namesCache.constData(), namesCache.size());
}

// The result is keyed by first sample alone, which chunks with different numbers may share; a
// multimap keeps them all.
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
    // Set before the scan so that loadFileFromDisk and startNewChunk do not search the folder
    // again, even when nothing was found.
    scannedChunkFolder = true;
    auto* scanner = new TrackChunk(this, measurementId, deviceSerial, TrackId, Scalar, 0, 0, true, false);
    scanner->setLoadMode(MetaDataOnly);
    // The found chunks are collected and filed after the scan, outside the scanner's locks.
    QList<TrackChunk*> found;
    // The direct connection runs the lambda inside the emitting call. So the list is complete when
    // the scan returns, and the reference to the local list is not used after it has gone.
    connect(scanner, &TrackChunk::loadedTrackChunkFromDisk, scanner, [&found](TrackChunk* c) { found.append(c); },
            Qt::DirectConnection);
    scanner->scanForFilesAndLoad();
    delete scanner;

    // Chunks are matched by number, with retired ones included; otherwise a chunk that exists just
    // as an index entry would be filed a second time from its file.
    QSet<quint32> known;
    for (const TrackChunk* c : qAsConst(trackChunks))
        known.insert(c->getChunkNumber());
    for (const RetiredChunk& r : qAsConst(retiredChunks))
        known.insert(r.number);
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

// Raises the counter above the numbers of all filed and retired chunks and never lowers it. With
// chunks 0, 1 and 5 it becomes 6, and the gap is not filled.
void Track::continueNumberingLocked()
{
    if (!retiredChunks.isEmpty())
        numberOfChunks = qMax(numberOfChunks, retiredNumberBound);
    for (const TrackChunk* c : qAsConst(trackChunks)) {
        if (c->getChunkNumber() >= numberOfChunks)
            numberOfChunks = c->getChunkNumber() + 1;
    }
}

// Looks at the files themselves, since one may exist that the track does not know. With the
// counter at 4 and files 4 and 5 present the result is 6. The counter is left alone; startNewChunk
// sets it.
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

// Drops the chunk objects and index entries but leaves files and chunk counter as they are, so
// later chunks do not reuse numbers. Nothing is saved here: unsaved samples are lost unless saved
// before.
void Track::unloadData()
{
    ChunkListLocker l(this, "void Track::unloadData()");
    waitForChunkSavesLocked();
    loadedAllData = false;
    if (currentChunk && !currentChunkFiled)
        delete currentChunk;
    currentChunk = nullptr;
    currentChunkFiled = false;
    qDeleteAll(trackChunks);
    trackChunks.clear();
    loadedTrackChunks.clear();
    forgetRetiredLocked();
    // The pins are forgotten without unpinning, because the chunks they point to have just been
    // deleted. A later releaseRequest with one of the old ids finds no entry.
    pinsByRequest.clear();
    openRequests.clear();
}
