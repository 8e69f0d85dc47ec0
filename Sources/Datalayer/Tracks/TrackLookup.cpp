// Reading, counting, removing and repairing the samples of a track. Every operation holds the
// chunk-list lock while it chooses chunks, and pins a chunk while it reads it so that the chunk
// registry does not unload it meanwhile; the chunk loads its samples itself when needed.
#include "Track.h"

#include "Datalayer/Tracks/TrackChunk.h"
#include "Gui/QmlRegistration.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QDir>

#include <limits>

namespace {

// Pins a chunk for a scope.
class ChunkPin
{
public:
    // The chunk must not be null. The pin is taken here and given back in the destructor, so an
    // early return out of a read still releases it.
    explicit ChunkPin(TrackChunk* chunk) : m_chunk(chunk) { m_chunk->lockExternal(); }
    ~ChunkPin() { m_chunk->unlockExternal(); }
    // A copy would unlock the same chunk a second time for a single lock.
    ChunkPin(const ChunkPin&) = delete;
    ChunkPin& operator=(const ChunkPin&) = delete;

private:
    // Not owned: the chunk must outlive the pin, which the callers ensure by holding the
    // chunk-list lock for the pin's whole scope.
    TrackChunk* m_chunk;
};

} // namespace

// ---- choosing chunks ----

TrackChunk* Track::chunkForNumberLocked(quint32 sampleNumber, bool beyondLast)
{
    // Retired chunks are not in trackChunks, so those that may hold the number are brought back
    // before the map is searched.
    reviveRangeLocked(sampleNumber, sampleNumber);
    if (trackChunks.isEmpty())
        return nullptr;
    // The chunk with the greatest first sample number at or below the number.
    auto it = trackChunks.upperBound(chunkKey(sampleNumber, 0xFFFFFFFFu));
    // The first chunk already starts after the number, so no chunk can hold it.
    if (it == trackChunks.cbegin())
        return nullptr;
    // upperBound gives the first chunk that starts after the number; the one before it is wanted.
    // With chunks starting at 0, 100 and 200, number 150 finds the chunk at 200 and steps back to
    // the one at 100.
    --it;
    TrackChunk* chunk = it.value();
    // Only the last chunk is checked against its end. A number in a gap between two chunks still
    // yields the earlier chunk, which then decides whether it has a sample to offer.
    if (!beyondLast && std::next(it) == trackChunks.cend() && sampleNumber > chunk->getMaxSample())
        return nullptr;
    return chunk;
}

// Returns the chunks that may hold samples of the inclusive range, in ascending order of their
// first sample. The pointers are good only while the caller keeps the chunk-list lock, since
// clearSamples deletes chunks under it.
QList<TrackChunk*> Track::chunksForRangeLocked(quint32 minSample, quint32 maxSample)
{
    QList<TrackChunk*> out;
    if (maxSample < minSample)
        return out;
    reviveRangeLocked(minSample, maxSample);
    if (trackChunks.isEmpty())
        return out;
    auto it = trackChunks.upperBound(chunkKey(minSample, 0xFFFFFFFFu));
    // The chunk before the found one may start below minSample and still reach into the range.
    // With chunks at 0, 100 and 200, the range 120 to 200 begins with the chunk at 100 and also
    // takes the one at 200.
    if (it != trackChunks.cbegin())
        --it;
    // The range lies wholly behind the track's last sample. The comparison with getMinSample
    // limits this to a chunk that starts at or before minSample; one that starts later is judged
    // by the loop below.
    if (std::next(it) == trackChunks.cend() && minSample > it.value()->getMaxSample()
        && minSample >= it.value()->getMinSample())
        return out;
    for (; it != trackChunks.cend() && it.value()->getMinSample() <= maxSample; ++it)
        out.append(it.value());
    return out;
}

// ---- writing ----

void Track::AddVectorSample(quint32 sampleNumber, QList<int> values)
{
    QList<double> converted;
    converted.reserve(values.size());
    for (int v : values)
        converted.append(double(v));
    // The list of doubles selects the other overload, which does the storing.
    AddVectorSample(sampleNumber, converted);
}

// Changes one component by reading the whole vector of that sample, replacing the value and adding
// the vector again. With three components, index 1 and value 5, a stored 1, 2, 3 is passed on as
// 1, 5, 3, and a sample not yet there as 0, 5, 0.
void Track::AddVectorSample(quint32 sampleNumber, quint8 index, double value)
{
    const int length = VectorIndices.size();
    // This check keeps the write to vector[index] in bounds, as the vector is filled up to length
    // below. A track without components ignores the call.
    if (index >= length) {
        qCWarning(vkData).noquote() << " Component " + QString::number(index) + " is beyond the "
                + QString::number(length) + " components of track " + QString::number(TrackId, 16) + ", ignored.";
        return;
    }
    // Held from the read to the write, so that two threads setting different components of one
    // sample do not overwrite each other's value. getVectorSample takes the same lock again, so it
    // has to be one that a thread can nest.
    ChunkListLocker l(this, "void Track::AddVectorSample(quint32, quint8, double)");
    if (!currentChunk)
        startNewChunk();
    QList<double> vector;
    if (currentChunk->getNumberOfSamples() > 0) {
        requestData(sampleNumber, sampleNumber);
        // Distance 0 asks for this very sample number, and the empty default lets the loop below
        // fill in zeros when there is none.
        vector = getVectorSample(sampleNumber, nullptr, nullptr, 0, QList<double>());
        releaseData(sampleNumber, sampleNumber);
    }
    while (vector.size() < length)
        vector.append(0.0);
    vector[index] = value;
    AddVectorSample(sampleNumber, vector);
}

// ---- single samples ----

double Track::getScalarSample(quint32 sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                              quint32 maxSampleDistance, Track::SearchDirection direction,
                              quint32* foundSampleNumber)
{
    // Cleared before the lookup, so that both flags are false when no chunk is found. The 0.0
    // returned then is no sample, and foundSampleNumber is left untouched, so callers should look
    // at the flags first.
    if (exactSampleFound)
        *exactSampleFound = false;
    if (inexactSampleFound)
        *inexactSampleFound = false;
    ChunkListLocker l(this, "double Track::getScalarSample(...)");
    // A Left search may reach the track's last sample from beyond it.
    TrackChunk* chunk = chunkForNumberLocked(sampleNumber, true);
    if (!chunk)
        return 0.0;
    // Declared after the locker and therefore destroyed before it: the chunk is unpinned while the
    // list is still locked.
    ChunkPin pin(chunk);
    return chunk->getScalarSample(sampleNumber, exactSampleFound, inexactSampleFound, maxSampleDistance, direction,
                                  foundSampleNumber);
}

QList<double> Track::getVectorSample(quint32 sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                     quint32 maxSampleDistance, QList<double> result)
{
    ChunkListLocker l(this, "QList<double> Track::getVectorSample(...)");
    // Unlike the scalar read, a number beyond the last sample finds no chunk here, and the
    // caller's default comes back whatever maxSampleDistance allows.
    TrackChunk* chunk = chunkForNumberLocked(sampleNumber, false);
    if (!chunk)
        return result;
    ChunkPin pin(chunk);
    return chunk->getVectorSample(sampleNumber, exactsampleFound, inexactsampleFound, maxSampleDistance, result);
}

QVariantMap Track::getVariantMapSample(quint32 sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                       quint32 maxSampleDistance, QVariantMap result)
{
    ChunkListLocker l(this, "QVariantMap Track::getVariantMapSample(...)");
    TrackChunk* chunk = chunkForNumberLocked(sampleNumber, false);
    if (!chunk)
        return result;
    ChunkPin pin(chunk);
    return chunk->getVariantMapSample(sampleNumber, exactsampleFound, inexactsampleFound, maxSampleDistance, result);
}

// ---- ranges ----

template<typename Value, typename ReadChunk>
QPair<QList<unsigned int>, QList<Value>> Track::collectSamplePairs(quint32 minSample, quint32 maxSample,
                                                                   const char* where, const char* emptyName,
                                                                   ReadChunk readChunk)
{
    // The two lists run in parallel: the value at a position belongs to the sample number at the
    // same position. Chunks are appended in the order of their first samples.
    QPair<QList<unsigned int>, QList<Value>> out;
    ChunkListLocker l(this, where);
    // Retired chunks count as content, because chunksForRangeLocked can bring them back. A null
    // emptyName turns the message off, and the general path then returns the same empty result.
    if (emptyName && maxSample >= minSample && trackChunks.isEmpty() && retiredChunks.isEmpty()) {
        qCDebug(vkChunk).noquote() << " " + QLatin1String(emptyName)
                + " was called with empty trackchunks... handle or ignore that, this message sucks somehow";
        return out;
    }
    for (TrackChunk* chunk : chunksForRangeLocked(minSample, maxSample)) {
        ChunkPin pin(chunk);
        const auto part = readChunk(chunk);
        out.first.append(part.first);
        out.second.append(part.second);
    }
    return out;
}

QPair<QList<unsigned int>, QList<double>> Track::getScalarSamplePairs(quint32 minSample, quint32 maxSample)
{
    return collectSamplePairs<double>(minSample, maxSample, "Track::getScalarSamplePairs(quint32, quint32)", nullptr,
                                      [=](TrackChunk* c) { return c->getScalarSamplePairs(minSample, maxSample); });
}

// Hands out the samples in spans instead of copying them into lists. The visitor runs with the
// chunk-list lock held and the chunk pinned, so it should be quick and should not keep the
// pointers after it returns.
void Track::visitScalarSamples(quint32 minSample, quint32 maxSample, const ScalarSpanVisitor& visit)
{
    ChunkListLocker l(this, "void Track::visitScalarSamples(quint32, quint32, ...)");
    for (TrackChunk* chunk : chunksForRangeLocked(minSample, maxSample)) {
        ChunkPin pin(chunk);
        // Starts as true so that a chunk with no sample in the range, which may not call the
        // visitor, does not end the walk.
        bool goOn = true;
        chunk->visitScalarRange(minSample, maxSample, [&](const quint32* numbers, const double* values, size_t count) {
            goOn = visit(numbers, values, count);
        });
        if (!goOn)
            return;
    }
}

QPair<QList<unsigned int>, QList<QList<double>>> Track::getVectorSamplePairs(quint32 minSample, quint32 maxSample)
{
    return collectSamplePairs<QList<double>>(
        minSample, maxSample, "Track::getVectorSamplePairs(quint32, quint32)", "getVectorSamplePairs",
        [=](TrackChunk* c) { return c->getVectorSamplePairs(minSample, maxSample); });
}

QPair<QList<unsigned int>, QList<QMap<QString, QVariant>>> Track::getVariantMapSamplePairs(quint32 minSample,
                                                                                        quint32 maxSample)
{
    return collectSamplePairs<QMap<QString, QVariant>>(
        minSample, maxSample, "Track::getVariantMapSamplePairs(quint32, quint32)", "getVariantMapSamplePairs",
        [=](TrackChunk* c) { return c->getVariantMapSamplePairs(minSample, maxSample); });
}

// Reads the samples with their values and keeps just the numbers, so it costs as much as a full
// read of the range.
QList<unsigned int> Track::getSampleNumbers(quint32 minSample, quint32 maxSample)
{
    switch (Type) {
    case Scalar:
        return getScalarSamplePairs(minSample, maxSample).first;
    case Vector:
        return getVectorSamplePairs(minSample, maxSample).first;
    case VariantMap:
        return getVariantMapSamplePairs(minSample, maxSample).first;
    // Blob tracks have no numbers to list here; removeSamples, which relies on this list,
    // therefore removes nothing from them.
    case DoriBlob:
        break;
    }
    return QList<unsigned int>();
}

// Returns 0.0 both for an empty range and for a real minimum of 0.0; only found tells them apart.
double Track::getMinSampleValue(quint32 from, quint32 to, bool* found)
{
    if (found)
        *found = false;
    if (to < from) {
        qCDebug(vkData).noquote() << " Range for getMinSampleValue invalid";
        return 0.0;
    }
    ChunkListLocker l(this, "double Track::getMinSampleValue(quint32, quint32)");
    // The request is paired with a release of the same range. The values are copied out in
    // between, so the loop below no longer needs the chunks.
    requestData(from, to);
    const QList<double> values = getScalarSamplePairs(from, to).second;
    releaseData(from, to);
    if (values.isEmpty())
        return 0.0;
    // Starts at the largest double so that the first value replaces it: for 4 and -3 the result
    // goes to 4, then to -3.
    double result = std::numeric_limits<double>::max();
    for (double v : values)
        result = qMin(result, v);
    if (found)
        *found = true;
    return result;
}

double Track::getMaxSampleValue(quint32 from, quint32 to, bool* found)
{
    if (found)
        *found = false;
    ChunkListLocker l(this, "double Track::getMaxSampleValue(quint32, quint32)");
    // A reversed range needs no check of its own: it selects no chunks, so the list is empty and
    // found stays false.
    const QList<double> values = getScalarSamplePairs(from, to).second;
    if (values.isEmpty())
        return 0.0;
    // From the lowest double: a range of negative samples has a negative maximum.
    double result = std::numeric_limits<double>::lowest();
    for (double v : values)
        result = qMax(result, v);
    if (found)
        *found = true;
    return result;
}

// ---- counts and bounds ----

quint32 Track::getNumberOfSamples()
{
    ChunkListLocker l(this, "quint32 Track::getNumberOfSamples()");
    // Retired chunks are counted from a kept total, without bringing them back. With 1000 retired
    // samples, filed chunks of 200 and 300 and an unfiled current chunk of 50, the result is 1550.
    quint32 count = quint32(retiredSamples);
    for (const TrackChunk* chunk : qAsConst(trackChunks))
        count += chunk->getNumberOfSamples();
    // Once filed, the current chunk is also in trackChunks and has been counted by the loop;
    // adding it again would count it twice.
    if (currentChunk && !currentChunkFiled)
        count += currentChunk->getNumberOfSamples();
    return count;
}

quint32 Track::currentSamplesLoaded()
{
    // Under the lock as well: the loaded-chunk map changes in other threads.
    ChunkListLocker l(this, "quint32 Track::currentSamplesLoaded()");
    quint32 count = 0;
    for (const TrackChunk* chunk : qAsConst(loadedTrackChunks))
        count += chunk->getNumberOfSamples();
    return count;
}

quint32 Track::getMinSampleNumber()
{
    ChunkListLocker l(this, "quint32 Track::getMinSampleNumber()");
    // The upper 32 bits of a chunk key are the chunk's first sample number, so the smallest key
    // answers the question without bringing a retired chunk back. A retired chunk starting at 100
    // beside a filed one starting at 500 gives 100.
    if (!retiredChunks.isEmpty() && (trackChunks.isEmpty() || retiredChunks.firstKey() < trackChunks.firstKey()))
        return quint32(retiredChunks.firstKey() >> 32);
    return trackChunks.isEmpty() ? 0 : trackChunks.first()->getMinSample();
}

quint32 Track::getMaxSampleNumber()
{
    ChunkListLocker l(this, "quint32 Track::getMaxSampleNumber()");
    // A key tells where a chunk starts but not where it ends, so the last chunk must be back in
    // trackChunks before it can be asked.
    reviveLastLocked();
    return trackChunks.isEmpty() ? 0 : trackChunks.last()->getMaxSample();
}

// ---- removing ----

TrackChunk* Track::removeSample(quint32 sampleNumber)
{
    ChunkListLocker l(this, "TrackChunk* Track::removeSample(quint32)");
    TrackChunk* chunk = chunkForNumberLocked(sampleNumber, false);
    if (chunk && sampleNumber >= chunk->getMinSample()) {
        // A chunk that gave back its samples since the caller read it reads them again: the
        // sample goes from the samples, which the caller saves, not from nothing.
        ChunkPin pin(chunk);
        // When loading fails nothing is removed, so that a chunk without its samples is not
        // altered.
        if (chunk->loadSelfFromDisk())
            chunk->removeSample(sampleNumber);
    }
    // The chunk is returned for the caller to save, since nothing is written here. A non-null
    // result does not prove that a sample was removed.
    return chunk;
}

QSet<TrackChunk*> Track::removeSamples(quint32 fromSample, quint32 toSample)
{
    // A set, so that a chunk losing many samples is listed once and the caller can save it once.
    QSet<TrackChunk*> touched;
    if (toSample < fromSample)
        return touched;
    ChunkListLocker l(this, "QSet<TrackChunk*> Track::removeSamples(quint32, quint32)");
    // The numbers are collected in full before the first removal, so the removals do not disturb
    // the read. The lock is held throughout, which keeps the list valid until its end.
    for (unsigned int n : getSampleNumbers(fromSample, toSample)) {
        if (TrackChunk* chunk = removeSample(n))
            touched.insert(chunk);
    }
    return touched;
}

void Track::clearSamples()
{
    ChunkListLocker l(this, "void Track::clearSamples()");
    // A save still running could write a file into the folder after its removal, or use a chunk
    // that is deleted below.
    waitForChunkSavesLocked();
    releaseData(0, 0xFFFFFFFF);
    const QString folder = chunkFolder();
    qCDebug(vkData).noquote() << "Track clear samples, about to delete: " + folder;
    // Without a storage folder the chunk folder is a relative path: nothing is removed.
    if (!hasStorage() || !QDir(folder).removeRecursively())
        qCDebug(vkData).noquote() << " could not delete track chunk dir: " + folder;
    // An unfiled current chunk is not in trackChunks and must be deleted on its own. A filed one
    // goes with qDeleteAll below, and deleting it here too would free it twice.
    if (currentChunk && !currentChunkFiled)
        delete currentChunk;
    currentChunk = nullptr;
    currentChunkFiled = false;
    // The pins of open requests point at the chunks that go now.
    pinsByRequest.clear();
    openRequests.clear();
    qDeleteAll(trackChunks);
    // qDeleteAll leaves the deleted pointers in the map, so it is emptied at once, and so is the
    // map of loaded chunks, which does not own its entries.
    trackChunks.clear();
    loadedTrackChunks.clear();
    // Otherwise the sample count and the first sample number would still include chunks whose
    // files are gone.
    forgetRetiredLocked();
    numberOfChunks = 0;
    // Nothing is left on storage to be found by a scan.
    scannedChunkFolder = true;
}

// ---- repairing ----

quint32 Track::sanitizeSamples()
{
    ChunkListLocker l(this, "quint32 Track::sanitizeSamples()");
    // Both passes walk trackChunks alone, so the retired chunks must be back in it to be checked.
    reviveAllLocked();
    quint32 removed = 0;

    // Numbering: gaps are reported only; the samples of a chunk out of sequence are kept.
    quint32 expected = 0;
    for (TrackChunk* chunk : qAsConst(trackChunks)) {
        if (chunk->getChunkNumber() != expected) {
            qCDebug(vkChunk).noquote() << "-------SanityChecker found issue in track --- " + generateFileName()
                    + " chunk: " + chunk->generateFileName();
        }
        // Continues from the number found, so that one gap is reported once: for 0, 1, 3, 4 only
        // chunk 3 is logged.
        expected = chunk->getChunkNumber() + 1;
    }

    // Overlaps: the earlier chunk gives up its last samples until it ends at or before the
    // first sample of the next one.
    bool again = true;
    // Each pass removes at most one sample and starts over, as the removal moves the end of the
    // chunk. If one chunk holds 10, 11 and 12 and the next starts at 10, two passes remove 12 and
    // 11; equal borders are not an overlap, so 10 stays in both.
    while (again) {
        again = false;
        TrackChunk* previous = nullptr;
        for (TrackChunk* current : trackChunks.values()) {
            // Chunks without samples are left out of the comparison, as they have no first or last
            // sample to compare.
            if (previous && previous->getNumberOfSamples() > 0 && current->getNumberOfSamples() > 0
                && previous->getMaxSample() > current->getMinSample()) {
                const QString prevLine = "previous chunkNumber:" + QString::number(previous->getChunkNumber())
                    + " max Sample: " + QString::number(previous->getMaxSample());
                const QString curLine = "current chunkNumber:" + QString::number(current->getChunkNumber())
                    + " min Sample: " + QString::number(current->getMinSample());
                qCDebug(vkSanitizer).noquote() << "-------SanityChecker found issue in track --- " + generateFileName()
                        + " chunk: " + current->generateFileName();
                qCDebug(vkSanitizer).noquote() << prevLine;
                qCDebug(vkSanitizer).noquote() << curLine;
                ChunkPin pin(previous);
                // The samples must be in memory before the last one can be taken off and the rest
                // saved.
                previous->loadSelfFromDisk();
                qCDebug(vkSanitizer).noquote() << "-------SanityChecker fixed issue in track --- " + generateFileName()
                        + " -----";
                qCDebug(vkSanitizer).noquote() << prevLine;
                qCDebug(vkSanitizer).noquote() << curLine;
                const quint32 before = previous->getNumberOfSamples();
                previous->removeLastSample();
                // The count is compared to see whether the removal worked. Without progress, again
                // stays false and the loop ends instead of meeting the same overlap forever.
                if (previous->getNumberOfSamples() < before) {
                    ++removed;
                    previous->saveToDisk();
                    again = true;
                } else {
                    qCWarning(vkSanitizer).noquote() << " Could not remove a sample of chunk "
                            + previous->generateFileName() + ", overlap left as it is.";
                }
                break;
            }
            previous = current;
        }
    }
    qCDebug(vkSanitizer).noquote() << " Number of samples deleted in sanitize TrackChunks: " + QString::number(removed);
    return removed;
}

// QML code refers to these names as text, which the C++ compiler does not check, so a renamed
// entry has to be changed in the QML code as well.
void Track::registerQmlTypes()
{
    QmlRegistration::enumerations<Track>("KEVROvectorColumnDailyStatEnum", "KEVROvectorColumnDailyStat");
    QmlRegistration::enumerations<Track>("GonioVectorColumnEnum", "GonioVectorColumn");
    QmlRegistration::enumerations<Track>("TrackEnum", "TrackIDs");
    QmlRegistration::enumerations<Track>("SamplingModeEnum", "SamplingMode");
}
