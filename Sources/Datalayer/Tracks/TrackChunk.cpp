/*
 * Keeps one numbered stretch of a track's samples in memory and as one record on disk. Locks are
 * taken in the order chunk list of the track, sample lock, modify lock; the methods ending in
 * Locked expect their caller to hold what they need. Adding goes through prepareForAddLocked,
 * changes the arrays, raises the change count and refreshes the bounds with updateBoundsLocked.
 * Reading loads the file on demand through ensureLoadedLocked. saveToDisk records which change
 * count has reached the file, and releaseSavedData compares the two counts before the arrays are
 * dropped.
 */
#include "TrackChunk.h"

#include "Clock.h"
#include "Datalayer/StoredStream.h"
#include "Datalayer/Tracks/ChunkRegistryLink.h"
#include "Datalayer/Tracks/ChunkSampleCodec.h"
#include "Datalayer/Tracks/LockOrder.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <limits>

namespace {

// Totals over the chunks of the process, raised by loadSelfFromDisk and releaseData and printed by
// loadStat.
std::atomic<quint32> trackChunksLoaded { 0 };
std::atomic<quint32> trackChunksUnLoaded { 0 };
// The clock of TrackChunk::lastUseTick: counts unpins and loads of every chunk.
std::atomic<quint64> useTicks { 0 };

// Versions after which the variant-map samples and the capacity are stored.
constexpr quint64 kVariantMapSamplesAfter = 20170927;
// Both limits are compared with a strict greater-than: a record whose version equals the limit is
// read as one without that part.
constexpr quint64 kCapacityAfter = 20171004;

} // namespace

void loadStat()
{
    const quint32 loaded = trackChunksLoaded.load();
    const quint32 unloaded = trackChunksUnLoaded.load();
    qInfo().noquote() << " loaded / Unloaded / diff : " + QString::number(loaded) + "\t " + QString::number(unloaded)
                             + " \t " + QString::number(quint32(loaded - unloaded));
}

// The value range starts inverted, with the minimum at the largest double and the maximum at the
// lowest, so the first ordinary value replaces both. Ids passed as 0 are taken from the track.
// That happens before the chunk is registered, because generateFileName is built from these ids.
TrackChunk::TrackChunk(Track* track, quint64 measurementID, quint64 devSerial, quint32 trackId, TrackType Type,
                       quint32 chunkNumber, quint32 minSample, bool isScanner, bool isCurrentChunk)
    : Storable(nullptr)
    , isScanner(isScanner)
    , isCurrentChunk(isCurrentChunk)
    , minSampleValue(std::numeric_limits<double>::max())
    , maxSampleValue(std::numeric_limits<double>::lowest())
    , Type(Type)
{
    // Nobody else knows the chunk yet: the sample lock is taken for the construction only.
    PlainLocker locker(&sampleMutex);
    this->measurementId = measurementID;
    this->deviceSerial = devSerial;
    this->trackId = trackId;
    this->chunkNumber = chunkNumber;
    this->minSample = minSample;
    this->maxSample = minSample;
    this->track = track;
    // A chunk created for writing counts as fully loaded: it has no file to read.
    loadedAllData = isCurrentChunk;
    if (track) {
        if (this->measurementId == 0)
            this->measurementId = track->getMeasurementId();
        if (this->deviceSerial == 0)
            this->deviceSerial = track->getDeviceSerial();
        if (this->trackId == 0)
            this->trackId = track->getTrackId();
    }
    if (!isScanner)
        ChunkRegistryLink::registerChunk(this);
    if (track)
        maxChunkSamples = track->getMaxNumberOfSamplesPerChunk();
}

TrackChunk::~TrackChunk()
{
    // The registry gets the name along with the pointer, so the name is built while the ids are
    // still there. Scanner chunks were not registered and skip this step.
    const QString name = generateFileName();
    if (!isScanner)
        ChunkRegistryLink::unregisterChunk(this, name);
    qCDebug(vkChunk).noquote() << " Trackchunk " + name + " gets destroyed.";
}

// A null track leaves the capacity and the hints as they were. Example: a chunk with 5000 samples
// given to a track that allows 1000 gets a capacity of 5000, while one with 200 samples gets 1000.
void TrackChunk::setTrack(Track* t)
{
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::setTrack");
    track = t;
    if (t) {
        // A chunk never counts as holding more samples than it may: a track whose capacity was
        // lowered keeps its larger chunks as they are (they count as full).
        maxChunkSamples = std::max(t->getMaxNumberOfSamplesPerChunk(), getNumberOfSamples());
        if (scalarSamples)
            scalarSamples->setCapacityHint(maxChunkSamples);
        if (vectorSamples)
            vectorSamples->setCapacityHint(maxChunkSamples);
    }
}

// The range covers the values noted so far or read from the record header; removing samples does
// not narrow it. Before a first value this returns the largest double, which is above what
// getMaxSampleValue returns.
double TrackChunk::getMinSampleValue() const
{
    PlainLocker l(const_cast<QMutex*>(&sampleMutex));
    return minSampleValue;
}

double TrackChunk::getMaxSampleValue() const
{
    PlainLocker l(const_cast<QMutex*>(&sampleMutex));
    return maxSampleValue;
}

// Pins the chunk: while the count is above zero, releaseData refuses to drop the samples. A pin
// needs a matching unlockExternal, or the chunk stays in memory.
void TrackChunk::lockExternal()
{
    usageCount.fetch_add(1);
}

void TrackChunk::unlockExternal()
{
    // The count is lowered by compare-and-swap and not by a plain subtraction, since an unlock
    // without a pin would wrap 0 to 4294967295 and pin the chunk for good. A failed exchange
    // reloads `current`, so the loop tries again with the fresh value.
    quint32 current = usageCount.load();
    while (current > 0 && !usageCount.compare_exchange_weak(current, current - 1)) {
    }
    // Idle time starts when the last pin goes. With two pins, the first unlock leaves both time
    // stamps alone.
    if (usageCount.load() == 0) {
        lastUsed.store(quint64(Clock::instance()->nowMs()));
        stampUse();
    }
}

// fetch_add returns the value before the addition, so the + 1 makes the stamp equal to the new
// counter value. Two stamps therefore differ, and the larger one is the later use, even within one
// millisecond.
void TrackChunk::stampUse()
{
    lastUseTick.store(useTicks.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// Two counters are compared instead of clearing a flag, so a sample added while a copy is being
// written still counts as unsaved. Example: a copy taken at change 7 is written while change 8
// arrives; 8 against 7 reports unsaved data.
bool TrackChunk::hasUnsavedChanges() const
{
    return changeCount.load(std::memory_order_relaxed) != savedChangeCount.load(std::memory_order_relaxed);
}

quint64 TrackChunk::countMsSecondsUnneeded() const
{
    return quint64(Clock::instance()->nowMs()) - lastUsed.load();
}

// Creates the containers that are absent and leaves existing ones untouched; returns whether it
// created one. ensureLoadedLocked and prepareForAddLocked come here with the sample lock already
// held, so the same thread takes it a second time.
bool TrackChunk::initSampleVectorsIfNeeded()
{
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::initSampleVectorsIfNeeded");
    bool created = false;
    if (!scalarSamples) {
        scalarSamples.reset(new ScalarSamples);
        scalarSamples->setCapacityHint(maxChunkSamples);
        created = true;
    }
    if (!vectorSamples) {
        vectorSamples.reset(new VectorSamples);
        vectorSamples->setCapacityHint(maxChunkSamples);
        created = true;
    }
    if (!variantMapSamples) {
        variantMapSamples.reset(new VariantMapSamples);
        created = true;
    }
    return created;
}

// Asks for the three containers to exist, not for samples in them: a new chunk passes after
// initSampleVectorsIfNeeded although it is empty.
bool TrackChunk::hasSamplesInMemory() const
{
    PlainLocker l(const_cast<QMutex*>(&sampleMutex));
    return scalarSamples && vectorSamples && variantMapSamples;
}

// The variant maps are left out because releaseData keeps them; counting them would make a
// released chunk look as if it still held its arrays.
bool TrackChunk::holdsSampleArrays() const
{
    PlainLocker l(const_cast<QMutex*>(&sampleMutex));
    return scalarSamples || vectorSamples;
}

// Variant maps are counted here, so a chunk can report a size above zero after releaseData.
size_t TrackChunk::residentSampleBytes() const
{
    PlainLocker l(const_cast<QMutex*>(&sampleMutex));
    size_t bytes = 0;
    if (scalarSamples)
        bytes += scalarSamples->residentBytes() + sizeof(ScalarSamples);
    if (vectorSamples)
        bytes += vectorSamples->residentBytes() + sizeof(VectorSamples);
    if (variantMapSamples)
        bytes += variantMapSamples->residentBytes() + sizeof(VariantMapSamples);
    return bytes;
}

void TrackChunk::modifyLock()
{
    // The lock order is told before lock() can block, so a wrong order is noted even when the
    // thread would then wait forever.
    LockOrder::willLock(&ModifyMutex, LockOrder::Modify, "TrackChunk modify lock");
    lock();
    VELKOR_TSAN_ACQUIRE(&ModifyMutex);
}

void TrackChunk::modifyUnlock()
{
    // The release mark precedes the real unlock; after it, another thread may already have entered
    // and set its own acquire mark.
    VELKOR_TSAN_RELEASE(&ModifyMutex);
    unlock();
    LockOrder::didUnlock(&ModifyMutex);
}

bool TrackChunk::fileExists() const
{
    return QFile::exists(getAbsoluteFileName());
}

// ---- naming ----

QString TrackChunk::displayName() const
{
    return QStringLiteral("TrackChunk");
}

QString TrackChunk::entityName() const
{
    return QStringLiteral("TrackChunk");
}

QString TrackChunk::fileEnding() const
{
    return QStringLiteral("zdtc");
}

// Ids are in hexadecimal, the chunk number in decimal. Measurement 255, device 16, track 10 and
// chunk 12 give "ff_10_a_12" before sanitizing. The name depends on the ids, so changing them
// points the chunk at another file.
QString TrackChunk::generateFileName() const
{
    return Helper::SanitizeFileName(QString::number(measurementId, 16) + "_" + QString::number(deviceSerial, 16) + "_"
                                    + QString::number(trackId, 16) + "_" + QString::number(chunkNumber));
}

// Uses the same hexadecimal ids as folders: measurement 255, device 16 and track 10 lie in
// "ff/10/a" below the data path.
QString TrackChunk::storagePath() const
{
    return Track::dataPath() + QString::number(measurementId, 16) + "/" + QString::number(deviceSerial, 16) + "/"
        + QString::number(trackId, 16);
}

// ---- loading, saving, releasing ----

bool TrackChunk::loadFileFromDisk(QString fileName, bool replaceOwnValues)
{
    if (!replaceOwnValues) // a prototype: reads into new chunks only
        return Storable::loadFileFromDisk(fileName, false);
    // Reading into this chunk may file it with its track: chunk list, then samples, then modify.
    ChunkListLocker tl(track.load(), "TrackChunk::loadFileFromDisk");
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::loadFileFromDisk");
    const bool ok = Storable::loadFileFromDisk(fileName, true);
    // A missing file does not mark the chunk unreadable. The mark is for a file that is there but
    // failed to load; it stops prepareForAddLocked and saveToDisk from replacing that content.
    unreadable = !ok && QFile::exists(fileName);
    return ok;
}

bool TrackChunk::loadSelfFromDisk()
{
    // Read once, so that the lock, the registration and the clean-up at the end deal with the same
    // track even if setTrack runs meanwhile.
    Track* t = track.load();
    ChunkListLocker tl(t, "TrackChunk::loadSelfFromDisk");
    {
        // This hold of the sample lock ends with the block, before giveBackIdleChunks turns to
        // other chunks; the chunk-list lock stays until the function returns.
        OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::loadSelfFromDisk");
        setLoadMode(AllData);
        // Checked under the locks: a thread that waited here while another one loaded the chunk
        // finds it ready and does not read the file twice.
        if (isLoaded())
            return true;
        qCDebug(vkData).noquote() << " ----- ";
        qCDebug(vkData).noquote() << " Load chunk " + QString::number(trackId, 16) + "_" + QString::number(chunkNumber)
                + " min / max " + QString::number(getMinSample()) + " \t " + QString::number(getMaxSample());
        qCDebug(vkData).noquote() << " ----- ";
        if (!Storable::loadSelfFromDisk())
            return false;
        trackChunksLoaded.fetch_add(1);
        stampUse();
        if (t)
            t->registerLoadedChunk(this);
    }
    // Whoever loads gives back what the track no longer needs, in this thread and at once.
    if (t)
        t->giveBackIdleChunks(this);
    return true;
}

// Writes in one of two ways. A closed chunk is written directly under the sample lock. The open
// chunk is first serialised into memory under the sample lock and written after that hold has
// ended, so its writer need not wait for the disk. True also covers the case that nothing had to
// be written.
bool TrackChunk::saveToDisk()
{
    QByteArray record;
    quint64 taken = 0;
    quint64 takenChanges = 0;
    {
        OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::saveToDisk");
        // Only samples in memory are written: a chunk whose samples were never loaded, or whose
        // file could not be read, never overwrites its file, and a new chunk without samples
        // leaves no file.
        if (!(scalarSamples && vectorSamples && variantMapSamples))
            return true;
        if (unreadable) {
            qCCritical(vkChunk).noquote() << " Not saving chunk over its unreadable file: " + generateFileName();
            return false;
        }
        // Read under the same hold of the sample lock as the samples, so the count describes
        // exactly what goes into the record.
        const quint64 changes = changeCount.load(std::memory_order_relaxed);
        if (!isCurrentChunk.load()) {
            // A closed chunk takes no more samples: written at once, without a copy.
            const quint64 now = ++recordsTaken;
            modifyLock();
            const bool saved = Storable::saveToDisk();
            if (saved) {
                recordWritten = now;
                savedChangeCount.store(changes, std::memory_order_relaxed);
            }
            modifyUnlock();
            return saved;
        }
        if (hasStorage()) {
            // Room for the whole record at once: the copy grows by no reallocation.
            const size_t scalars = scalarSamples->size();
            const size_t vectors = vectorSamples->size();
            const size_t components = vectors ? vectorSamples->valueCount() : 0;
            // Sized as 256 bytes of fixed parts, 12 per scalar (4 for the number, 8 for the
            // value), 8 per vector and 8 per component. 1000 scalars alone reserve 12256 bytes.
            // The cap at half of the int range keeps the cast from overflowing.
            record.reserve(int(qMin<size_t>(size_t(std::numeric_limits<int>::max() / 2),
                                            256 + scalars * 12 + vectors * 8 + components * 8)));
            QBuffer buffer(&record);
            buffer.open(QIODevice::WriteOnly);
            QDataStream stream(&buffer);
            StoredStream::prepare(stream);
            stream << *this;
            // The number is drawn under the sample lock, so a higher number means a newer copy. 0
            // marks that no usable copy exists.
            taken = stream.status() == QDataStream::Ok ? ++recordsTaken : 0;
            takenChanges = changes;
        }
        // Without storage, or a record that cannot be written: the plain save reports it.
        if (taken == 0)
            return Storable::saveToDisk();
    }
    // Between the copy and this lock another thread may have taken and written a newer copy, which
    // is why the number is compared again below.
    modifyLock();
    bool saved = true;
    // An older copy must not overwrite a newer one. If copy 5 was written first, copy 4 arrives
    // with 4 > 5 false, skips the write and reports success, since the file already holds more.
    if (taken > recordWritten) {
        // saveToStream picks up this pointer and writes the prepared bytes. It is set and cleared
        // under the modify lock, and it must be cleared because the record is local to this call.
        pendingRecord = &record;
        saved = Storable::saveToDisk();
        pendingRecord = nullptr;
        if (saved) {
            recordWritten = taken;
            // Copies are written in the order taken: the newest written one tells what is saved.
            savedChangeCount.store(takenChanges, std::memory_order_relaxed);
        }
    }
    modifyUnlock();
    return saved;
}

// Drops the scalar and vector arrays unless the chunk is pinned or open for writing; false means
// it was refused. Unsaved changes are not looked at here, so a caller that has not saved should go
// through releaseSavedData.
bool TrackChunk::releaseData()
{
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::releaseData");
    modifyLock();
    qDebug() << " TrackChunk releaseData " << this << ":" << generateFileName();
    if (usageCount.load() > 0) {
        modifyUnlock();
        qDebug().noquote() << " refuse to release chunk, usageCount not zero.";
        return false;
    }
    // The open chunk of a writer holds samples that may not be saved yet.
    if (isCurrentChunk.load()) {
        modifyUnlock();
        qDebug().noquote() << " refuse to release chunk, it is the open chunk of its track.";
        return false;
    }
    // Noted before the reset, so that releasing a chunk a second time does not raise the unload
    // counter again.
    const bool dropped = scalarSamples || vectorSamples;
    scalarSamples.reset();
    vectorSamples.reset();
    if (dropped)
        trackChunksUnLoaded.fetch_add(1);
    // With this flag down, prepareForAddLocked reads the existing file back before it accepts
    // another sample; otherwise the next save would write the new samples alone.
    loadedAllData = false;
    modifyUnlock();
    return true;
}

bool TrackChunk::releaseSavedData()
{
    // Held across both the check and the release: no sample can be added between finding the chunk
    // saved and dropping its arrays.
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::releaseSavedData");
    if (hasUnsavedChanges())
        return false;
    return releaseData();
}

void TrackChunk::stillAlive()
{
    Track* t = track.load();
    if (!t)
        return;
    {
        // A short hold that ends before the track is asked for its loaded chunks. Keeping it would
        // take the sample lock ahead of the track's lock, against the lock order.
        PlainLocker l(&sampleMutex);
        if (!scalarSamples && !vectorSamples)
            return;
    }
    const QMultiMap<unsigned int, TrackChunk*> loaded = t->getLoadedTrackChunks();
    bool registered = false;
    // Compares pointers and not keys, since the question is whether this very object is filed as
    // loaded.
    for (TrackChunk* c : loaded) {
        if (c == this) {
            registered = true;
            break;
        }
    }
    const QString now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    qCDebug(vkChunk) << now << ":  trackchunk " << this << ":" << generateFileName() << " in track: " << t
                     << " still loaded. registered? " << (registered ? "true" : "false");
    if (registered)
        return;
    qCDebug(vkChunk) << "FML: " << now << ":  trackChunk " << this << ":" << generateFileName() << " in track: " << t
                     << " still loaded. registered? " << "false";
    // The chunk-list lock comes first, because releaseData takes the sample lock next.
    ChunkListLocker tl(t, "TrackChunk::stillAlive");
    releaseData();
}

bool TrackChunk::sanityCheck()
{
    const quint32 n = getNumberOfSamples();
    const quint32 first = getMinSample();
    const quint32 last = getMaxSample();
    // Sample numbers ascend without repeats but may have gaps, so the last number is at least
    // first + n - 1. With first 100 and 50 samples, last must be 149 or more.
    const bool ok = n <= maxChunkSamples && last >= quint32(first + n - 1) && last >= first;
    if (!ok)
        qCCritical(vkChunk).noquote() << " Sanitycheck failed for chunk " + generateFileName();
    return ok;
}

// ---- stored form ----

void TrackChunk::saveToStream(QDataStream& stream)
{
    // A copy made by saveToDisk is written raw; it already is a complete record, and the chunk may
    // have changed since it was taken.
    if (pendingRecord) {
        stream.writeRawData(pendingRecord->constData(), pendingRecord->size());
        return;
    }
    stream << *this;
}

QDataStream& operator<<(QDataStream& stream, TrackChunk& chunk)
{
    OrderedLocker sl(&chunk.sampleMutex, LockOrder::ChunkSamples, "TrackChunk operator<<");
    const bool inMemory = chunk.scalarSamples && chunk.vectorSamples && chunk.variantMapSamples;
    if (!inMemory) {
        qCWarning(vkChunk).noquote() << " Saving an empty trackchunk!";
        // Empty maps must never replace samples that are only on disk.
        if (chunk.fileExists()) {
            // The failed status tells the caller that no record was written, so the file on disk
            // is kept.
            stream.setStatus(QDataStream::WriteFailed);
            return stream;
        }
    }
    // Field order and widths are the stored format and must match readRecordLocked. Numbers go out
    // as qint32 and come back as quint32 with the same four bytes: 0xFFFFFFFF is written as -1 and
    // read as 0xFFFFFFFF again.
    stream << quint64(Helper::SerializationVersion()) << chunk.measurementId << chunk.deviceSerial
           << qint32(chunk.trackId) << qint32(chunk.chunkNumber) << qint32(chunk.getMinSample())
           << qint32(chunk.getMaxSample()) << chunk.minSampleValue << chunk.maxSampleValue
           << qint32(chunk.getNumberOfSamples()) << qint8(chunk.Type);
    ChunkSampleCodec::writeScalarMap(stream, chunk.scalarSamples.get());
    ChunkSampleCodec::writeVectorMap(stream, chunk.vectorSamples.get());
    ChunkSampleCodec::writeVariantMapMap(stream, chunk.variantMapSamples.get());
    stream << qint32(chunk.maxChunkSamples);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, TrackChunk& chunk)
{
    OrderedLocker sl(&chunk.sampleMutex, LockOrder::ChunkSamples, "TrackChunk operator>>");
    chunk.readRecordLocked(stream);
    return stream;
}

void TrackChunk::readRecordLocked(QDataStream& stream)
{
    // Reads into local variables first and assigns them at the end, so a damaged or cut-off record
    // leaves the chunk as it was. The caller holds the sample lock. Outside the AllData mode
    // reading stops after the header: bounds, count and type are known then, but no samples.
    TrackChunk& chunk = *this;
    quint64 version = 0, measurementId = 0, deviceSerial = 0;
    quint32 trackId = 0, number = 0, first = 0, last = 0, count = 0;
    double minValue = 0, maxValue = 0;
    qint8 type = 0;
    stream >> version >> measurementId >> deviceSerial >> trackId >> number >> first >> last >> minValue >> maxValue
        >> count >> type;
    if (stream.status() != QDataStream::Ok)
        return;

    ScalarSamples scalars;
    VectorSamples vectors;
    VariantMapSamples maps;
    bool readMaps = false;
    bool readCapacity = false;
    qint32 capacity = 0;
    const bool allData = chunk.getLoadMode() == Storable::AllData;
    if (allData) {
        // The numeric maps are decoded in blocks rather than value by value.
        if (!ChunkSampleCodec::readScalarMap(stream, scalars)) {
            if (stream.status() == QDataStream::Ok)
                stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        // The vector decoder works on a byte array and reports through `pos` how far it got, so
        // the rest of the device is read at once. What follows the vectors is parsed from `pos`
        // on.
        const QByteArray rest = stream.device() ? stream.device()->readAll() : QByteArray();
        int pos = 0;
        if (!ChunkSampleCodec::readVectorMap(rest, pos, vectors)) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
        const QByteArray tailBytes = rest.mid(pos);
        QDataStream tail(tailBytes);
        // A new QDataStream starts with default settings; without copying these three, the maps
        // and the capacity could be decoded in a different format from the header.
        tail.setVersion(stream.version());
        tail.setByteOrder(stream.byteOrder());
        tail.setFloatingPointPrecision(stream.floatingPointPrecision());
        // The parts were added to the record one after the other: a version above the first limit
        // but not above the second has maps and no capacity.
        if (version > kVariantMapSamplesAfter) {
            readMaps = ChunkSampleCodec::readVariantMapMap(tail, maps);
            if (readMaps && version > kCapacityAfter) {
                tail >> capacity;
                readCapacity = true;
            }
        }
        if (tail.status() != QDataStream::Ok) {
            stream.setStatus(QDataStream::ReadCorruptData);
            return;
        }
    }

    // The whole record was read: only now does the chunk take it over.
    chunk.measurementId = measurementId;
    chunk.deviceSerial = deviceSerial;
    chunk.trackId = trackId;
    chunk.chunkNumber = number;
    chunk.minSample = first;
    chunk.maxSample = last;
    chunk.minSampleValue = minValue;
    chunk.maxSampleValue = maxValue;
    chunk.numberOfSamples = count;
    chunk.Type = TrackType(type);
    if (allData) {
        if (!chunk.scalarSamples)
            chunk.scalarSamples.reset(new ScalarSamples);
        if (!chunk.vectorSamples)
            chunk.vectorSamples.reset(new VectorSamples);
        if (!chunk.variantMapSamples)
            chunk.variantMapSamples.reset(new VariantMapSamples);
        *chunk.scalarSamples = std::move(scalars);
        *chunk.vectorSamples = std::move(vectors);
        // Without maps in the record, the container created above, or the one already there, stays
        // in place.
        if (readMaps)
            *chunk.variantMapSamples = std::move(maps);
        // The stored capacity wins over the track's present setting. Without either, the chunk
        // keeps the capacity it had.
        if (readCapacity)
            chunk.maxChunkSamples = quint32(capacity);
        else if (Track* t = chunk.track.load())
            chunk.maxChunkSamples = t->getMaxNumberOfSamplesPerChunk();
        // The hints are set again because the arrays were just replaced and the capacity may have
        // changed.
        chunk.scalarSamples->setCapacityHint(chunk.maxChunkSamples);
        chunk.vectorSamples->setCapacityHint(chunk.maxChunkSamples);
        // Count and sample bounds now come from the samples themselves and override the header
        // values assigned above, which may also refile the chunk with its track.
        chunk.updateBoundsLocked();
        chunk.sanityCheck();
        // What is in memory now is what the file holds.
        chunk.savedChangeCount.store(chunk.changeCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    return;
}

bool TrackChunk::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    TrackChunk* target = this;
    // With replaceOwnValues off, this object serves as a prototype: the record goes into a new
    // chunk without a track, whose ids and bounds are placeholders until the header is read.
    if (!replaceOwnValues)
        target = new TrackChunk(nullptr, 0, 0, 0, Scalar, 0, 0xFFFFFFFF, false, false);
    // The mode decides whether samples or just the header are read, so the new chunk has to take
    // it over before reading.
    target->setLoadMode(getLoadMode());
    if (target == this) {
        stream >> *target;
    } else {
        // A new chunk nobody else uses yet: its sample lock stands outside the lock order of
        // this prototype, whose modify lock the base holds while reading.
        PlainLocker fresh(&target->sampleMutex);
        target->readRecordLocked(stream);
    }
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    // Emitted after finishStreamLoad has accepted the target, so receivers are not told of a
    // failed load.
    emit loadedTrackChunkFromDisk(target);
    return true;
}

// ---- samples ----

void TrackChunk::noteValue(double value)
{
    // The two tests are independent because a first value has to set both limits. NaN fails both
    // comparisons and leaves the range unchanged.
    if (value < minSampleValue)
        minSampleValue = value;
    if (value > maxSampleValue)
        maxSampleValue = value;
}

// Expects the chunk-list lock and the sample lock to be held. loadSelfFromDisk takes the
// chunk-list lock, and doing so for the first time while holding the sample lock would reverse the
// lock order.
bool TrackChunk::ensureLoadedLocked()
{
    setLoadMode(AllData);
    if (isLoaded()) {
        // A chunk created for writing has no file; its maps come with the first sample.
        if (!(scalarSamples && vectorSamples && variantMapSamples))
            initSampleVectorsIfNeeded();
        return true;
    }
    return loadSelfFromDisk();
}

// Gate in front of the add methods: true means the three containers exist and hold what the file
// holds. A false return must stop the add, as the sample would go into arrays that lack the stored
// ones. Needs the same two locks as ensureLoadedLocked.
bool TrackChunk::prepareForAddLocked()
{
    if (scalarSamples && vectorSamples && variantMapSamples)
        return true;
    if (unreadable) {
        qCCritical(vkChunk).noquote() << " Refusing to add a sample to chunk " + generateFileName()
                + ", its file cannot be read.";
        return false;
    }
    // Samples on disk that are not in memory are loaded first, so the next save keeps them.
    // (A header read alone does not count as loaded.)
    if (!loadedAllData.load() && fileExists()) {
        if (!loadSelfFromDisk()) {
            qCCritical(vkChunk).noquote() << " Refusing to add a sample to chunk " + generateFileName()
                    + ", its samples cannot be loaded.";
            return false;
        }
    }
    initSampleVectorsIfNeeded();
    return true;
}

// Derives the count and the first and last sample number from the container that matches Type.
// Call it after a change to the arrays, under the chunk-list and sample locks, since a new first
// number can refile the chunk in its track.
void TrackChunk::updateBoundsLocked()
{
    size_t n = 0;
    quint32 first = 0, last = 0;
    // False when the chunk's samples of that kind are not in memory.
    auto readBounds = [&](const auto* samples) {
        if (!samples)
            return false;
        n = samples->size();
        if (n) {
            first = samples->firstKey();
            last = samples->lastKey();
        }
        return true;
    };
    switch (Type) {
    case Scalar:
        // Samples not in memory say nothing about the bounds, so the values from the header stay
        // valid.
        if (!readBounds(scalarSamples.get()))
            return;
        break;
    case Vector:
        if (!readBounds(vectorSamples.get()))
            return;
        break;
    case VariantMap:
        if (!readBounds(variantMapSamples.get()))
            return;
        break;
    case DoriBlob:
    default:
        n = getNumberOfSamples();
        break;
    }
    // An empty chunk keeps its last known sample numbers, because there is no first key to file it
    // under.
    if (n == 0) {
        numberOfSamples.store(0, std::memory_order_relaxed);
        return;
    }
    numberOfSamples.store(quint32(n), std::memory_order_relaxed);
    // Appending at the end leaves the first number alone, so the usual add does not touch the
    // track's list. Inserting 90 into a chunk that starts at 100 does.
    if (first != getMinSample()) {
        // A chunk the track has filed moves to its new key; one not filed yet (an open chunk
        // before its first sample is filed) just takes the number.
        Track* t = track.load();
        if (t && t->isChunkFiled(this))
            t->refileChunk(this, first);
        else
            minSample.store(first, std::memory_order_relaxed);
    }
    maxSample.store(last, std::memory_order_relaxed);
}

bool TrackChunk::AddScalarSample(quint32 sampleNumber, double value)
{
    ChunkListLocker tl(track.load(), "TrackChunk::AddScalarSample");
    return addScalarSampleListLocked(sampleNumber, value);
}

// For a caller that already holds the track's chunk-list lock. Returns whether the chunk is now
// full; a refused sample also returns false, so the result does not tell whether the sample was
// stored.
bool TrackChunk::addScalarSampleListLocked(quint32 sampleNumber, double value)
{
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::AddScalarSample");
    if (!prepareForAddLocked())
        return false;
    scalarSamples->insert(sampleNumber, value);
    noteValue(value);
    noteChange();
    updateBoundsLocked();
    return isFull();
}

bool TrackChunk::AddVectorSample(quint32 sampleNumber, QList<double> value)
{
    // Copies the list into contiguous memory, which the pointer overload needs.
    std::vector<double> components(value.begin(), value.end());
    return AddVectorSample(sampleNumber, components.data(), quint32(components.size()));
}

bool TrackChunk::AddVectorSample(quint32 sampleNumber, const double* components, quint32 count)
{
    ChunkListLocker tl(track.load(), "TrackChunk::AddVectorSample");
    return addVectorSampleListLocked(sampleNumber, components, count);
}

bool TrackChunk::addVectorSampleListLocked(quint32 sampleNumber, const double* components, quint32 count)
{
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::AddVectorSample");
    if (!prepareForAddLocked())
        return false;
    vectorSamples->insert(sampleNumber, components, count);
    // The components share one value range, so the minimum and maximum of a vector chunk span its
    // components together.
    for (quint32 i = 0; i < count; ++i)
        noteValue(components[i]);
    noteChange();
    updateBoundsLocked();
    return isFull();
}

// Shared body of the two batch adds; `samples` selects the container. It takes a prefix of the
// batch and returns its length, leaving the rest for another chunk. 0 means an empty batch or a
// chunk that refused. Example: capacity 10, 7 held up to number 106, incoming 107, 109, 108, 110:
// the run 107, 109 is appended, 108 is inserted, the chunk is full and the result is 3.
template <typename Samples, typename AppendRun, typename InsertOne>
size_t TrackChunk::addSamples(size_t n, const quint32* sampleNumbers, const char* caller,
                              std::unique_ptr<Samples> TrackChunk::*samples, AppendRun appendRun, InsertOne insertOne)
{
    ChunkListLocker tl(track.load(), caller);
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, caller);
    if (!prepareForAddLocked() || n == 0)
        return 0;
    // One change for the whole batch is enough, as the counters are compared only for equality.
    // saveToDisk cannot read the count in between, because it needs the sample lock held here.
    noteChange();
    const Samples& held = *(this->*samples);
    size_t taken = 0;
    // Appending in bulk needs free room and a first number beyond the last one held; otherwise the
    // order of keys would break.
    if (held.size() < maxChunkSamples && (held.empty() || sampleNumbers[0] > held.lastKey())) {
        const size_t room = std::min<size_t>(n, maxChunkSamples - held.size());
        // Starts at 1 because the first sample has just been checked. The run ends at the first
        // number that does not ascend, or when the room is used up.
        size_t run = 1;
        while (run < room && sampleNumbers[run] > sampleNumbers[run - 1])
            ++run;
        appendRun(0, run);
        updateBoundsLocked();
        taken = run;
        if (isFull())
            return taken;
    }
    // Handles what could not be appended: out-of-order or repeated numbers. A chunk that is
    // already full still takes one sample here before the loop ends, so a caller looping over its
    // batch makes progress.
    while (taken < n) {
        insertOne(taken++);
        updateBoundsLocked();
        if (isFull())
            break;
    }
    return taken;
}

// Batch form of noteValue: the limits are kept in local variables and written back once. As there,
// NaN compares false and changes nothing.
void TrackChunk::noteValues(const double* values, size_t n)
{
    if (n == 0)
        return;
    double lo = minSampleValue, hi = maxSampleValue;
    for (size_t i = 0; i < n; ++i) {
        lo = values[i] < lo ? values[i] : lo;
        hi = values[i] > hi ? values[i] : hi;
    }
    minSampleValue = lo;
    maxSampleValue = hi;
}

size_t TrackChunk::AddScalarSamples(const quint32* sampleNumbers, const double* values, size_t n)
{
    return addSamples(
        n, sampleNumbers, "TrackChunk::AddScalarSamples", &TrackChunk::scalarSamples,
        [&](size_t from, size_t count) {
            scalarSamples->appendAscending(sampleNumbers + from, values + from, count);
            noteValues(values + from, count);
        },
        [&](size_t i) {
            scalarSamples->insert(sampleNumbers[i], values[i]);
            noteValue(values[i]);
        });
}

size_t TrackChunk::AddVectorSamples(const quint32* sampleNumbers, const double* components, quint32 width, size_t n)
{
    return addSamples(
        n, sampleNumbers, "TrackChunk::AddVectorSamples", &TrackChunk::vectorSamples,
        [&](size_t from, size_t count) {
            // Components lie sample after sample, so sample `from` starts at from * width: with
            // width 3, sample 2 starts at value 6. A run of 2 such samples notes 6 values.
            vectorSamples->appendAscending(sampleNumbers + from, components + from * width, width, count);
            noteValues(components + from * width, count * width);
        },
        [&](size_t i) {
            const double* c = components + i * width;
            vectorSamples->insert(sampleNumbers[i], c, width);
            for (quint32 k = 0; k < width; ++k)
                noteValue(c[k]);
        });
}

bool TrackChunk::AddVariantMapSampleNew(quint32 sampleNumber, QVariantMap value)
{
    ChunkListLocker tl(track.load(), "TrackChunk::AddVariantMapSampleNew");
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::AddVariantMapSampleNew");
    if (!prepareForAddLocked())
        return false;
    // Variant maps have no numeric range, so no value is noted here, unlike in the scalar and
    // vector adds.
    variantMapSamples->insert(sampleNumber, value);
    noteChange();
    updateBoundsLocked();
    return isFull();
}

// Tries the samples in memory first and takes the slower path with both locks if a load is needed.
// When the load fails, 0.0 is returned and the found flags and foundSampleNumber are left
// unwritten, so callers should preset them.
double TrackChunk::getScalarSample(quint32 sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                                   quint32 maxSampleDistance, Track::SearchDirection direction,
                                   quint32* foundSampleNumber)
{
    {
        // Samples in memory are read under the sample lock alone. Only a load may call back into
        // the track, and that needs the chunk-list lock taken first.
        OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::getScalarSample");
        setLoadMode(AllData);
        // The arrays are tested as well as the loaded state, since the lookup dereferences them.
        if (isLoaded() && scalarSamples && vectorSamples && variantMapSamples)
            return scalarLookupLocked(sampleNumber, exactSampleFound, inexactSampleFound, maxSampleDistance, direction,
                                      foundSampleNumber);
    }
    // The sample lock was let go above so that both locks can be taken in order. In the gap
    // another thread may have loaded or released the chunk, hence the fresh check by
    // ensureLoadedLocked.
    ChunkListLocker tl(track.load(), "TrackChunk::getScalarSample");
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::getScalarSample");
    if (!ensureLoadedLocked()) {
        qCCritical(vkChunk).noquote() << " failed to load chunk!";
        return 0.0;
    }
    return scalarLookupLocked(sampleNumber, exactSampleFound, inexactSampleFound, maxSampleDistance, direction,
                              foundSampleNumber);
}

// Takes the exact sample or one neighbour closer than maxSampleDistance. With keys 10, 20, 30 and
// a request for 24, Left yields 20 (distance 4) and the other direction yields 30 (distance 6).
// The limit is exclusive: 20 needs a maximum of at least 5. Without a hit the result is 0.0 with
// both flags false, and foundSampleNumber is not written.
double TrackChunk::scalarLookupLocked(quint32 sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                                      quint32 maxSampleDistance, Track::SearchDirection direction,
                                      quint32* foundSampleNumber)
{
    // The lookup pins the chunk: its release time counts from the last use.
    lockExternal();
    double result = 0.0;
    bool exact = false;
    bool inexact = false;
    const ScalarSamples& s = *scalarSamples;
    if (!s.empty()) {
        size_t i = s.lowerBound(sampleNumber);
        bool candidate = true;
        // The request lies past the last key: for 35 with keys 10, 20, 30, Left falls back to 30,
        // the other direction has nothing to offer.
        if (i == s.size()) {
            if (direction == Track::Left)
                i = s.size() - 1;
            else
                candidate = false;
        }
        if (candidate) {
            if (s.keyAt(i) == sampleNumber) {
                result = s.valueAt(i);
                exact = true;
                if (foundSampleNumber)
                    *foundSampleNumber = sampleNumber;
            } else {
                // lowerBound gives the first key not below the request, so the left neighbour is
                // one before it. At index 0 there is none, and the first key is taken: 5 finds 10
                // even for Left.
                if (direction == Track::Left && s.keyAt(i) > sampleNumber && i > 0)
                    --i;
                const quint32 key = s.keyAt(i);
                // The smaller number is subtracted from the larger one, as the unsigned difference
                // would wrap otherwise.
                const quint32 distance = key > sampleNumber ? key - sampleNumber : sampleNumber - key;
                if (distance < maxSampleDistance) {
                    result = s.valueAt(i);
                    inexact = true;
                    if (foundSampleNumber)
                        *foundSampleNumber = key;
                }
            }
        }
    }
    if (exactSampleFound)
        *exactSampleFound = exact;
    if (inexactSampleFound)
        *inexactSampleFound = inexact;
    // The function has no early return, so this unpin matches the pin at the top.
    unlockExternal();
    return result;
}

namespace {

// The neighbour rules of the vector and map lookups, which always look to the left.
// Returns the index to take, or -1 when result stays; sets the flags the rules write.
template <typename Samples>
qint64 pickLeft(const Samples& s, quint32 sampleNumber, quint32 maxSampleDistance, bool* exact, bool* inexact)
{
    if (s.empty())
        return -1;
    size_t i = s.lowerBound(sampleNumber);
    // A request past the last key gives no sample and leaves the flags as the caller set them;
    // with keys 10, 20, 30, 35 ends here although 30 is near.
    if (i == s.size())
        return -1;
    // Steps from the first key not below the request to its left neighbour; a request before the
    // first key keeps index 0 and is measured against that key.
    if (s.keyAt(i) > sampleNumber && i > 0)
        --i;
    const quint32 key = s.keyAt(i);
    if (key == sampleNumber) {
        if (exact)
            *exact = true;
        if (inexact)
            *inexact = false;
        return qint64(i);
    }
    const quint32 distance = key > sampleNumber ? key - sampleNumber : sampleNumber - key;
    if (distance < maxSampleDistance) {
        if (exact)
            *exact = false;
        if (inexact)
            *inexact = true;
        return qint64(i);
    }
    // A neighbour exists but is too far away: here both flags are cleared. The callers test for an
    // index of 0 or more, so a negative value makes them return their default.
    if (exact)
        *exact = false;
    if (inexact)
        *inexact = false;
    return -2;
}

} // namespace

// `result` is the default handed back when the lookup finds no sample near enough. A failed load
// or a chunk without vectors returns an empty list instead, with the flags unwritten.
QList<double> TrackChunk::getVectorSample(quint32 sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                          quint32 maxSampleDistance, QList<double> result)
{
    ChunkListLocker tl(track.load(), "TrackChunk::getVectorSample");
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::getVectorSample");
    if (!ensureLoadedLocked()) {
        qCCritical(vkChunk).noquote() << " failed to load chunk!";
        return QList<double>();
    }
    if (vectorSamples->empty())
        return QList<double>();
    const qint64 i = pickLeft(*vectorSamples, sampleNumber, maxSampleDistance, exactsampleFound, inexactsampleFound);
    return i >= 0 ? vectorSamples->valueAt(size_t(i)) : result;
}

// Differs from the vector lookup in that the default is returned after a failed load and for an
// empty chunk too.
QVariantMap TrackChunk::getVariantMapSample(quint32 sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                            quint32 maxSampleDistance, QVariantMap result)
{
    ChunkListLocker tl(track.load(), "TrackChunk::getVariantMapSample");
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::getVariantMapSample");
    if (!ensureLoadedLocked()) {
        qCCritical(vkChunk).noquote() << " failed to load chunk!";
        return result;
    }
    const qint64 i = pickLeft(*variantMapSamples, sampleNumber, maxSampleDistance, exactsampleFound, inexactsampleFound);
    return i >= 0 ? variantMapSamples->valueAt(size_t(i)) : result;
}

namespace {

// Index range [from, to) of the samples numbered minSample..maxSample (both included).
template <typename Samples>
QPair<size_t, size_t> rangeOf(const Samples& s, quint32 chunkFirst, quint32 chunkLast, quint32 minSample,
                              quint32 maxSample)
{
    if (chunkFirst >= minSample && maxSample >= chunkLast)
        return { 0, s.size() }; // the whole chunk: no search
    const size_t from = s.lowerBound(minSample);
    // maxSample itself belongs to the range, so the search looks for the next number; at the
    // largest quint32 the + 1 would wrap to 0, and the end of the array is used. Keys 10, 20, 30
    // with 15 to 20 give from 1 and to 2: just the sample 20.
    size_t to = maxSample == 0xFFFFFFFFu ? s.size() : s.lowerBound(maxSample + 1);
    // Keeps the length r.second - r.first from wrapping below zero in the callers.
    if (to < from)
        to = from;
    return { from, to };
}

} // namespace

// Copies a range into two lists in which entry i of the first is the number of entry i of the
// second. A failed load and a range without samples both give empty lists; the first is told apart
// by the log entry alone.
template<typename Value, typename Samples>
QPair<QList<quint32>, QList<Value>> TrackChunk::samplePairs(quint32 minSample, quint32 maxSample, const char* where,
                                                            std::unique_ptr<Samples> TrackChunk::*samples)
{
    ChunkListLocker tl(track.load(), where);
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, where);
    QPair<QList<quint32>, QList<Value>> out;
    if (!ensureLoadedLocked()) {
        qCCritical(vkChunk).noquote() << " failed to load chunk!";
        return out;
    }
    if (maxSample < minSample)
        return out;
    const Samples& s = *(this->*samples);
    const auto r = rangeOf(s, getMinSample(), getMaxSample(), minSample, maxSample);
    out.first.reserve(int(r.second - r.first));
    out.second.reserve(int(r.second - r.first));
    for (size_t i = r.first; i < r.second; ++i) {
        out.first.append(s.keyAt(i));
        out.second.append(s.valueAt(i));
    }
    return out;
}

QPair<QList<quint32>, QList<double>> TrackChunk::getScalarSamplePairs(quint32 minSample, quint32 maxSample)
{
    return samplePairs<double>(minSample, maxSample, "TrackChunk::getScalarSamplePairs", &TrackChunk::scalarSamples);
}

QPair<QList<quint32>, QList<QList<double>>> TrackChunk::getVectorSamplePairs(quint32 minSample, quint32 maxSample)
{
    return samplePairs<QList<double>>(minSample, maxSample, "TrackChunk::getVectorSamplePairs",
                                      &TrackChunk::vectorSamples);
}

QPair<QList<quint32>, QList<QVariantMap>> TrackChunk::getVariantMapSamplePairs(quint32 minSample, quint32 maxSample)
{
    return samplePairs<QVariantMap>(minSample, maxSample, "TrackChunk::getVariantMapSamplePairs",
                                    &TrackChunk::variantMapSamples);
}

// Adds behind what the vectors already hold, so ranges of consecutive chunks can be collected into
// one pair. False means the load failed and nothing was added.
bool TrackChunk::appendScalarRange(quint32 minSample, quint32 maxSample, std::vector<quint32>& numbers,
                                   std::vector<double>& values)
{
    return visitScalarRange(minSample, maxSample, [&](const quint32* n, const double* v, size_t count) {
        numbers.insert(numbers.end(), n, n + count);
        values.insert(values.end(), v, v + count);
    });
}

// Passes pointers straight into the chunk's arrays, without a copy, in at most one call. They are
// valid during the callback only, which runs under the chunk-list and sample locks and so should
// be short. False reports a failed load; an empty range returns true without a call.
bool TrackChunk::visitScalarRange(quint32 minSample, quint32 maxSample,
                                  const std::function<void(const quint32*, const double*, size_t)>& visit)
{
    ChunkListLocker tl(track.load(), "TrackChunk::visitScalarRange");
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::visitScalarRange");
    if (!ensureLoadedLocked()) {
        qCCritical(vkChunk).noquote() << " failed to load chunk!";
        return false;
    }
    if (maxSample < minSample)
        return true;
    const ScalarSamples& s = *scalarSamples;
    const auto r = rangeOf(s, getMinSample(), getMaxSample(), minSample, maxSample);
    if (r.second > r.first)
        visit(s.keys().data() + r.first, s.values().data() + r.first, r.second - r.first);
    return true;
}

// Shared body of the three removals; the container is chosen by Type and the position by `which`.
// Removing from an empty chunk does nothing. The value range keeps its width, as finding new
// limits would need a pass over the remaining samples.
void TrackChunk::removeImpl(RemoveWhich which, quint32 sampleNumber)
{
    ChunkListLocker tl(track.load(), "TrackChunk::removeSample");
    OrderedLocker sl(&sampleMutex, LockOrder::ChunkSamples, "TrackChunk::removeSample");
    // Samples that are not in memory are not touched, nor are the header's bounds.
    if (!(scalarSamples && vectorSamples && variantMapSamples))
        return;
    auto apply = [which, sampleNumber](auto& s) {
        switch (which) {
        case RemoveWhich::Number:
            s.remove(sampleNumber);
            break;
        case RemoveWhich::First:
            if (!s.empty())
                s.removeAt(0);
            break;
        case RemoveWhich::Last:
            if (!s.empty())
                s.removeAt(s.size() - 1);
            break;
        }
    };
    switch (Type) {
    case Scalar:
        apply(*scalarSamples);
        break;
    case Vector:
        apply(*vectorSamples);
        break;
    case VariantMap:
        apply(*variantMapSamples);
        break;
    case DoriBlob:
    default:
        return;
    }
    // The count before and after tells whether a sample really went. Removing a number that is not
    // there leaves the chunk without a new unsaved change.
    const quint32 before = getNumberOfSamples();
    updateBoundsLocked();
    if (getNumberOfSamples() != before)
        noteChange();
}

void TrackChunk::removeSample(quint32 sampleNumber)
{
    removeImpl(RemoveWhich::Number, sampleNumber);
}

void TrackChunk::removeFirstSample()
{
    removeImpl(RemoveWhich::First, 0);
}

void TrackChunk::removeLastSample()
{
    removeImpl(RemoveWhich::Last, 0);
}
