// Writing samples into a track: every add goes to the open chunk under the chunk-list lock, so
// writers, readers and savers of one track can run in different threads.
#include "Track.h"

#include "Datalayer/Tracks/TrackChunk.h"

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
    afterAddLocked(currentChunk->AddScalarSample(sampleNumber, value));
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
    afterAddLocked(currentChunk->AddVectorSample(sampleNumber, components, count));
}

void Track::AddVariantMapSample(quint32 sampleNumber, QVariantMap value)
{
    ChunkListLocker l(this, "void Track::AddVariantMapSample(quint32, QVariantMap)");
    if (!currentChunk)
        startNewChunk();
    afterAddLocked(currentChunk->AddVariantMapSampleNew(sampleNumber, value));
}
