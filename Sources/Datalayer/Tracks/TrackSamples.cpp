// Writing samples into a track: every add goes to the open chunk under the chunk-list lock, so
// writers, readers and savers of one track can run in different threads.
#include "Track.h"

#include "Datalayer/Tracks/TrackChunk.h"

#include <functional>
#include <vector>

void Track::afterAddLocked(bool full)
{
    // A chunk is filed at its first sample, before a full chunk is closed.
    if (!currentChunkFiled && currentChunk->getNumberOfSamples() > 0)
        firstWrite();
    if (full)
        startNewChunk();
}

void Track::addScalarSample(quint32 sampleNumber, double value)
{
    ChunkListLocker l(this, "void Track::addScalarSample(quint32, double)");
    if (!currentChunk)
        startNewChunk();
    afterAddLocked(currentChunk->addScalarSampleListLocked(sampleNumber, value));
}

void Track::AddVectorSample(quint32 sampleNumber, QList<double> values)
{
    std::vector<double> components(values.begin(), values.end());
    AddVectorSample(sampleNumber, components.data(), quint32(components.size()));
}

void Track::AddVectorSample(quint32 sampleNumber, const double* components, quint32 count)
{
    ChunkListLocker l(this, "void Track::AddVectorSample(quint32, QList<double>)");
    if (!currentChunk)
        startNewChunk();
    afterAddLocked(currentChunk->addVectorSampleListLocked(sampleNumber, components, count));
}

void Track::addBatchLocked(size_t n, const std::function<size_t(TrackChunk*, size_t)>& addToChunk)
{
    size_t done = 0;
    while (done < n) {
        if (!currentChunk)
            startNewChunk();
        TrackChunk* chunk = currentChunk;
        const size_t taken = addToChunk(chunk, done);
        afterAddLocked(taken > 0 && chunk->isFull());
        if (taken == 0)
            return; // the chunk refuses samples, as it would refuse each single one
        done += taken;
    }
}

void Track::addScalarSamples(const quint32* sampleNumbers, const double* values, size_t n)
{
    ChunkListLocker l(this, "void Track::addScalarSamples(const quint32*, const double*, size_t)");
    addBatchLocked(n, [&](TrackChunk* c, size_t done) {
        return c->AddScalarSamples(sampleNumbers + done, values + done, n - done);
    });
}

void Track::AddVectorSamples(const quint32* sampleNumbers, const double* components, quint32 width, size_t n)
{
    ChunkListLocker l(this, "void Track::AddVectorSamples(const quint32*, const double*, quint32, size_t)");
    addBatchLocked(n, [&](TrackChunk* c, size_t done) {
        return c->AddVectorSamples(sampleNumbers + done, components + done * width, width, n - done);
    });
}

void Track::AddVariantMapSample(quint32 sampleNumber, QVariantMap value)
{
    ChunkListLocker l(this, "void Track::AddVariantMapSample(quint32, QVariantMap)");
    if (!currentChunk)
        startNewChunk();
    afterAddLocked(currentChunk->AddVariantMapSampleNew(sampleNumber, value));
}
