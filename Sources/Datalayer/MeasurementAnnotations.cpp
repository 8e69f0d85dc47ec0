// Annotations and the plotter selection of a measurement.
//
// An annotation is one map at one sample number of a VariantMap track. Maps normally go to the
// track's open chunk; a map at the same number kept in an older chunk (one that filled up, or
// that the chunk registry released from memory) is removed there first, with the chunk loaded for
// the change and saved after it, so that neither a replacement nor a deletion is undone by the
// next load. Reads only look up: asking about a unit or track that has no annotations leaves no
// list, track or file behind.

#include "Datalayer/Measurement.h"

#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QVector>

#include <algorithm>
#include <numeric>

namespace {

const QString kDevicePlotters = QStringLiteral("DevicePlotters");
const QString kSampleNumber = QStringLiteral("sampleNumber");

// Removes the map at n from every chunk of the track whose range holds n, except `keep`. Each
// such chunk is pinned and loaded for the change (a released chunk reads its file first) and
// saved after it. Returns whether a map was removed.
bool removeFromChunks(Track* track, quint32 n, const TrackChunk* keep)
{
    ChunkListLocker l(track, "Measurement: removeFromChunks");
    bool removed = false;
    for (TrackChunk* chunk : track->getTrackChunks(n, n)) {
        if (chunk == keep || n < chunk->getMinSample() || n > chunk->getMaxSample())
            continue;
        chunk->lockExternal();
        if (chunk->loadSelfFromDisk()) {
            const quint32 before = chunk->getNumberOfSamples();
            chunk->removeSample(n);
            if (chunk->getNumberOfSamples() < before) {
                removed = true;
                if (!chunk->saveToDisk())
                    qCWarning(vkData).noquote() << " Could not save chunk " + chunk->generateFileName()
                            + " after removing annotation " + QString::number(n);
            }
        } else {
            qCWarning(vkData).noquote() << " Could not load chunk " + chunk->generateFileName()
                    + " to remove annotation " + QString::number(n);
        }
        chunk->unlockExternal();
    }
    return removed;
}

} // namespace

// ---- finding the annotation track ----

Track* Measurement::annotationTrack(quint64 serial, Track::TrackIDs trackId)
{
    if (serial == 0)
        return nullptr;
    // A map added to a track of another kind is counted nowhere and never saved: refused
    // rather than lost.
    if (TrackSettings::TrackSettingsFromId(trackId).Type != VariantMap) {
        qCWarning(vkData).noquote() << " Track " + QString::number(quint16(trackId), 16)
                + " holds no annotations, request ignored.";
        return nullptr;
    }
    TrackList* list = getTrackList(serial);
    return list ? list->getTrackById(quint16(trackId), true) : nullptr;
}

Track* Measurement::lookUpAnnotationTrack(quint64 serial, quint16 trackId) const
{
    TrackList* list = lookUpTrackList(serial);
    return list ? list->getTrackById(trackId, false) : nullptr;
}

// ---- writing ----

void Measurement::insertUserAnnotation(quint64 serial, Track::TrackIDs trackId, quint32 sampleNumber,
                                       QVariantMap annotation)
{
    Track* track = annotationTrack(serial, trackId);
    if (!track)
        return;
    qDebug().noquote().nospace() << "insert annotatiton called from " << sender();
    {
        // Under one hold: the open chunk replaces its own map; an older chunk gives its up.
        ChunkListLocker l(track, "Measurement::insertUserAnnotation");
        removeFromChunks(track, sampleNumber, track->getCurrentChunk());
        track->AddVariantMapSample(sampleNumber, annotation);
    }
    track->saveToDisk();
}

void Measurement::insertUserAnnotationQml(QString serial, quint16 trackId, quint32 sampleNumber,
                                          QVariantMap annotation)
{
    insertUserAnnotation(Helper::quint64FromHexString(serial), Track::TrackIDs(trackId), sampleNumber, annotation);
}

void Measurement::deleteUserAnnotation(quint64 serial, Track::TrackIDs trackId, quint32 sampleNumber)
{
    Track* track = annotationTrack(serial, trackId);
    if (!track)
        return;
    removeFromChunks(track, sampleNumber, nullptr);
    track->saveToDisk();
}

void Measurement::deleteUserAnnotationQml(QString serial, quint16 trackId, quint32 sampleNumber)
{
    deleteUserAnnotation(Helper::quint64FromHexString(serial), Track::TrackIDs(trackId), sampleNumber);
}

void Measurement::deleteAllUserAnnotations(QString serial, quint16 trackId)
{
    Track* track = annotationTrack(Helper::quint64FromHexString(serial), Track::TrackIDs(trackId));
    if (!track)
        return;
    track->clearSamples();
    // The track file then names no chunks.
    track->saveToDisk();
}

// ---- reading ----

QVariantList Measurement::getAnnotationsQml(QString serial, quint16 trackId, quint32 from, quint32 to) const
{
    QVariantList result;
    Track* track = lookUpAnnotationTrack(Helper::quint64FromHexString(serial), trackId);
    if (!track)
        return result;
    if (from == 0 && to == 0)
        to = 0xFFFFFFFF;
    const auto pairs = track->getVariantMapSamplePairs(from, to);
    // The pairs come chunk by chunk; chunks written out of order may overlap.
    QVector<int> order(pairs.first.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&pairs](int a, int b) { return pairs.first.at(a) < pairs.first.at(b); });
    result.reserve(order.size());
    for (int i : qAsConst(order)) {
        QVariantMap map = pairs.second.at(i);
        map.insert(kSampleNumber, uint(pairs.first.at(i)));
        result.append(map);
    }
    return result;
}

// ---- plotter selection ----

QVariantMap Measurement::getActivePlottersQml(QString serial) const
{
    return getAttribute(kDevicePlotters).toMap().value(serial).toMap();
}

void Measurement::setActivePlottersQml(QString serial, QVariantMap plotters)
{
    {
        // Read and written back under one hold, so two units' maps never overwrite each other.
        ModifyLocker l(&ModifyMutex);
        QVariantMap all = getAttribute(kDevicePlotters).toMap();
        all.insert(serial, plotters);
        Storable::setAttribute(kDevicePlotters, all);
    }
    emit persistentChanged(this);
}
