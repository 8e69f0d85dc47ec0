// Reads arbitrary bytes as a track record ("zdst") with Track::tryLoadFromStream: the track's
// description, its vector components and the chunk files it lists (none of which exists here).
#include "FuzzEnvironment.h"

#include "Datalayer/Tracks/Track.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        Track track;
        track.setLoadMode(Storable::AllData);
        if (FuzzEnvironment::loadRecord(track, FuzzEnvironment::bytes(data, size))) {
            // Whatever loaded can be asked about its samples.
            track.getNumberOfSamples();
            track.getMinSampleNumber();
            track.getMaxSampleNumber();
        }
    }
    FuzzEnvironment::finishInput();
    return 0;
}
