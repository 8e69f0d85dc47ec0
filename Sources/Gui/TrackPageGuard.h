#pragma once
// Pages out, when it goes, the chunks of a track that were loaded while it existed and are idle
// again: a plot reads its window and leaves the track holding what it held before. Chunks that
// were loaded already, the track's open chunk and chunks another reader has pinned stay.

#include <QSet>

class Track;
class TrackChunk;

class TrackPageGuard
{
public:
    explicit TrackPageGuard(Track* track);
    ~TrackPageGuard();
    TrackPageGuard(const TrackPageGuard&) = delete;
    TrackPageGuard& operator=(const TrackPageGuard&) = delete;

private:
    Track* track;
    QSet<TrackChunk*> loadedBefore;
};
