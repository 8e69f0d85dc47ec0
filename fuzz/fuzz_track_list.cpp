// Reads arbitrary bytes as a track-list record ("zdt") with TrackList::tryLoadFromStream, all
// data: the map of track files, the tracks stored inline in the oldest layout and the scan of
// the unit's folder of the layouts between. The list is emptied as its owner does before it goes.
#include "FuzzEnvironment.h"

#include "Datalayer/Tracks/TrackList.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzEnvironment::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        TrackList list(0, 0);
        list.setLoadMode(Storable::AllData);
        if (FuzzEnvironment::loadRecord(list, FuzzEnvironment::bytes(data, size))) {
            // Whatever loaded can be walked.
            for (Track* track : list.getAllTracks())
                track->getNumberOfSamples();
            for (quint8 i = 0; i < list.numberOfTracks(); ++i)
                list.getTrackByIndex(i);
        }
        list.unloadData();
    }
    FuzzEnvironment::finishInput();
    return 0;
}
