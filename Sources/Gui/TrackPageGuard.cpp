#include "Gui/TrackPageGuard.h"

#include "Datalayer/Tracks/Track.h"

TrackPageGuard::TrackPageGuard(Track* t)
    : track(t)
{
    if (!track)
        return;
    for (TrackChunk* chunk : track->getLoadedTrackChunks())
        loadedBefore.insert(chunk);
}

TrackPageGuard::~TrackPageGuard()
{
    if (!track)
        return;
    // One hold of the chunk-list lock: the chunks listed stay alive while they are released.
    // releaseChunk refuses the open chunk and pinned ones.
    ChunkListLocker lock(track, "TrackPageGuard::~TrackPageGuard");
    for (TrackChunk* chunk : track->getLoadedTrackChunks()) {
        if (!loadedBefore.contains(chunk))
            track->releaseChunk(chunk);
    }
}
