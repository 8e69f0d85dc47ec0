#pragma once
// Decoding a track's raw values of a whole page of packets and storing them in one batch: the
// values are read without the track's locks (a vector track's component layout under its
// chunk-list lock, once per batch) into scratch arrays of the calling thread, and stored with one
// hold of the locks per chunk, exactly as sample-by-sample parsing would store them.

#include <QByteArray>
#include <QtGlobal>

class Track;

namespace TrackBatchParsing {

// The track's value of sample i starts at offset + i * stride.
void parseAndStore(Track* track, const quint32* sampleCounters, quint32 count, const QByteArray& data,
                   quint64 offset, quint64 stride);
// The track's value of sample i starts at offsets[i] (packets of a page differ in length when
// tracks are down-sampled).
void parseAndStore(Track* track, const quint32* sampleCounters, const quint64* offsets, quint32 count,
                   const QByteArray& data);

// Quaternion tracks: the unit sends (z, y, x, w); stored is the normalised (w, x, -y, -z).
bool isQuaternionTrack(quint32 id);
void reorderQuaternion(double* c);

} // namespace TrackBatchParsing
