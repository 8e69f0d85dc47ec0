#pragma once
// The road from tracks and chunks to the chunk registry. Chunks and tracks announce what
// happens to them (a chunk built or destroyed, a chunk filed as loaded, a track removed); the
// registry attaches itself as receiver once it exists (setReceiver) and gets the
// announcements through its meta-object by name: "registerChunk(TrackChunk*)",
// "unregisterChunk(QString)" and "registerLoadedChunk(Track*,TrackChunk*)" as queued calls in
// its own thread, "trackRemoved(QString)" as a direct call in the caller's thread (a track's
// destructor must know that no pass of the registry still uses it). Each announcement also
// tells the registry synchronously which objects are alive ("noteChunkCreated",
// "noteChunkDestroyed", "noteTrackLoadedChunk", "noteTrackDestroyed"), so that a queued
// registration that arrives after its object is gone is dropped instead of used. Without a
// receiver the announcements go nowhere.

#include <QString>

class QObject;
class Track;
class TrackChunk;

namespace ChunkRegistryLink {

void setReceiver(QObject* registry);
QObject* receiver();

void registerChunk(TrackChunk* chunk);
void unregisterChunk(TrackChunk* chunk, const QString& chunkName);
void registerLoadedChunk(Track* track, TrackChunk* chunk);
void trackRemoved(Track* track, const QString& trackName);

// Whether the edition lets idle chunks drop their samples: every edition but the football
// edition ("selectedApp" 2), which keeps every chunk loaded. Reads the setting each time.
bool releasesChunks();

// Called by the receiver before it handles a queued announcement: what the announcing thread
// wrote before it queued the call is visible to ThreadSanitizer as handed over (Qt's event
// queue does this hand-over out of the sanitizer's sight). Does nothing in other builds.
void acceptHandOver();

} // namespace ChunkRegistryLink
