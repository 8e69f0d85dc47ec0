// Reads arbitrary bytes as a chunk record ("zdtc") with TrackChunk::tryLoadFromStream, samples
// included. A chunk that loads must survive being saved (FuzzEnvironment::checkRewrite).
#include "FuzzEnvironment.h"

#include "Datalayer/Tracks/TrackChunk.h"

#include <memory>

namespace {

std::unique_ptr<TrackChunk> newChunk()
{
    std::unique_ptr<TrackChunk> chunk(new TrackChunk(nullptr, 0, 0, 0, Scalar, 0, 0xFFFFFFFF, false, false));
    chunk->setLoadMode(Storable::AllData);
    return chunk;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::unique_ptr<TrackChunk> chunk = newChunk();
        if (FuzzEnvironment::loadRecord(*chunk, FuzzEnvironment::bytes(data, size))) {
            chunk->getScalarSamplePairs(0, 0xFFFFFFFF);
            chunk->getVectorSamplePairs(0, 0xFFFFFFFF);
            chunk->getVariantMapSamplePairs(0, 0xFFFFFFFF);
            FuzzEnvironment::checkRewrite(*chunk, newChunk);
        }
    }
    FuzzEnvironment::finishInput();
    return 0;
}
