// The track operations of Processor: paging, lookup and creation of tracks, copying, merging and
// summing, the median and running average over tracks, down-sampling and vector magnitudes. Every
// operation pins only the range it reads and releases it before it moves on.

#include "DSP/Processor.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Log/LoggingCategories.h"

#include <QMap>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Serves as the open upper end of a sample range and as the limit to which window and page ends
// are clamped.
constexpr quint32 kLastSample = std::numeric_limits<quint32>::max();

// The sample-number ranges of a track's chunks, ascending.
QList<QPair<quint32, quint32>> chunkRanges(Track* track)
{
    // Returns plain number pairs, so the operations below loop over a copy and keep no chunk
    // pointers while they request and release data. Null and empty chunks are left out; a track
    // without samples gives an empty list.
    QList<QPair<quint32, quint32>> ranges;
    const QList<TrackChunk*> chunks = track->getTrackChunks();
    for (TrackChunk* chunk : chunks) {
        if (chunk && chunk->getNumberOfSamples() > 0)
            ranges.append(qMakePair(chunk->getMinSample(), chunk->getMaxSample()));
    }
    return ranges;
}

} // namespace

// ---- paging and saving ----

void Processor::requestData(QList<Track*> sourceTracks, quint32 minSample, quint32 maxSample)
{
    // Null entries are skipped. Each request needs a `releaseData` with the same tracks and range,
    // as the callers below do it.
    for (Track* track : sourceTracks) {
        if (track)
            track->requestData(minSample, maxSample);
    }
}

void Processor::releaseData(QList<Track*> sourceTracks, quint32 minSample, quint32 maxSample)
{
    for (Track* track : sourceTracks) {
        if (track)
            track->releaseData(minSample, maxSample);
    }
}

// Resolves the ids anew on each call and silently passes over those the device lacks;
// `checkInputTracks` is the place where a missing track is reported.
void Processor::requestSourceData(quint64 DeviceSerial, QList<quint64> inputTracks, quint32 startSample,
                                  quint32 endSample)
{
    for (quint64 id : inputTracks) {
        if (Track* track = deviceTrack(DeviceSerial, id))
            track->requestData(startSample, endSample);
    }
}

// Counterpart of `requestSourceData`: pass the same ids and range so that the same tracks are
// released.
void Processor::releaseSourceData(quint64 DeviceSerial, QList<quint64> inputTracks, quint32 startSample,
                                  quint32 endSample)
{
    for (quint64 id : inputTracks) {
        if (Track* track = deviceTrack(DeviceSerial, id))
            track->releaseData(startSample, endSample);
    }
}

// Releases the whole sample-number range, whatever parts were requested, and does not save.
void Processor::releaseTrack(quint64 DeviceSerial, Track::TrackIDs trackId)
{
    if (Track* track = deviceTrack(DeviceSerial, quint64(trackId)))
        track->releaseData(0, kLastSample);
}

// Saves without releasing; `saveAndReleaseTrack` does both.
void Processor::saveTrack(quint64 DeviceSerial, Track::TrackIDs trackId)
{
    if (Track* track = deviceTrack(DeviceSerial, quint64(trackId)))
        track->saveToDisk();
}

void Processor::saveAndReleaseTrack(quint64 DeviceSerial, Track::TrackIDs trackId)
{
    if (Track* track = deviceTrack(DeviceSerial, quint64(trackId)))
        track->saveAndReleaseData();
}

// The map is a by-value copy that shares its data; `qAsConst` keeps the loop from detaching it.
// Null entries are skipped.
void Processor::saveAndReleaseResultData(QMap<quint64, Track*> tracksToSave)
{
    for (Track* track : qAsConst(tracksToSave)) {
        if (track)
            track->saveAndReleaseData();
    }
}

void Processor::clearResultData(QMap<quint64, Track*> tracksToClear)
{
    for (Track* track : qAsConst(tracksToClear)) {
        if (track)
            track->clearSamples();
    }
}

// ---- track lookup and creation ----

QMap<quint64, Track*> Processor::checkInputTracks(quint64 DeviceSerial, QList<quint64> inputTracks,
                                                  QString ProcessorName, bool* ok)
{
    // Stops at the first missing id, so on failure the map holds just the tracks found before it.
    // Callers must test `ok` before using the entries. An empty id list counts as success, and
    // `ok` may be null.
    QMap<quint64, Track*> found;
    if (ok)
        *ok = true;
    for (quint64 id : inputTracks) {
        Track* track = deviceTrack(DeviceSerial, id);
        if (!track) {
            qCDebug(vkDsp).noquote() << " Track id: " << id << " not found for processor: " << ProcessorName << ", aborting.";
            if (ok)
                *ok = false;
            return found;
        }
        found.insert(id, track);
        qCDebug(vkDsp).noquote() << " Inut Track id: " << id << " found in processor: " << ProcessorName;
    }
    return found;
}

// Works like `checkInputTracks`, but makes a fresh track for each id instead of looking one up.
// When one cannot be made, the tracks made before it are not undone; they are returned in the map
// with `ok` false.
QMap<quint64, Track*> Processor::addOutputTracks(quint64 DeviceSerial, QList<quint64> outputTracks,
                                                 QString ProcessorName, bool* ok)
{
    QMap<quint64, Track*> made;
    if (ok)
        *ok = true;
    for (quint64 id : outputTracks) {
        Track* track = makeFreshTrack(DeviceSerial, id);
        if (!track) {
            qCDebug(vkDsp).noquote() << " Track id: " << id << " not found for processor: " << ProcessorName << ", aborting.";
            if (ok)
                *ok = false;
            return made;
        }
        made.insert(id, track);
        qCDebug(vkDsp).noquote() << " Track id: " << id << " added in processor: " << ProcessorName;
    }
    return made;
}

// ---- track-to-track operations ----

void Processor::CopyTrack(quint64 deviceSource, Track::TrackIDs sourceTrackID, quint64 deviceDest,
                          Track::TrackIDs destTrackID)
{
    // The destination is made before the check, so a missing source leaves a new destination that
    // is neither filled nor saved.
    Track* dest = makeFreshTrack(deviceDest, quint64(destTrackID));
    Track* source = deviceTrack(deviceSource, quint64(sourceTrackID));
    if (!source || !dest) {
        qCDebug(vkDsp).noquote() << " input track of CopyTrack not found, aborting.";
        return;
    }
    dest->clearSamples();
    // Comes before the ranges are listed, so that the list is taken after the wait.
    waitForTrack(source, "Processor::CopyTrack");
    for (const auto& range : chunkRanges(source)) {
        source->requestData(range.first, range.second);
        const auto pairs = source->getScalarSamplePairs(range.first, range.second);
        source->releaseData(range.first, range.second);
        // `addScalarSamples` takes plain arrays with one count, hence the copies from the lists
        // into vectors.
        const std::vector<quint32> numbers(pairs.first.cbegin(), pairs.first.cend());
        const std::vector<double> values(pairs.second.cbegin(), pairs.second.cend());
        dest->addScalarSamples(numbers.data(), values.data(), numbers.size());
    }
    dest->saveAndReleaseData();
}

// Gives each data value the sample number found in the time track. The two are paired by position
// within the data chunk's range, not by their own sample numbers: times 10.9 and 11.2 with values
// 5 and 7 give 5 at sample 10 and 7 at sample 11.
void Processor::mergeDataAndTimeTrack(quint64 deviceSource, Track::TrackIDs sourceTrackDataID,
                                      Track::TrackIDs sourceTrackTimeID, quint64 deviceDest,
                                      Track::TrackIDs destTrackID)
{
    Track* dest = makeFreshTrack(deviceDest, quint64(destTrackID));
    Track* data = deviceTrack(deviceSource, quint64(sourceTrackDataID));
    Track* time = deviceTrack(deviceSource, quint64(sourceTrackTimeID));
    if (!data || !time || !dest) {
        qCDebug(vkDsp).noquote() << " input track of CopyTrack not found, aborting.";
        return;
    }
    dest->clearSamples();
    waitForTrack(data, "Processor::mergeDataAndTimeTrack");
    waitForTrack(time, "Processor::mergeDataAndTimeTrack");
    for (const auto& range : chunkRanges(data)) {
        requestData({ data, time }, range.first, range.second);
        const QList<double> times = time->getScalarSamplePairs(range.first, range.second).second;
        const QList<double> values = data->getScalarSamplePairs(range.first, range.second).second;
        releaseData({ data, time }, range.first, range.second);
        // If one list is longer, its surplus entries have no partner and are dropped.
        const int n = qMin(times.size(), values.size());
        for (int i = 0; i < n; ++i) {
            const double t = times.at(i);
            // A time that is not a number, negative or beyond the sample-number range names no
            // sample: it is skipped rather than converted into an arbitrary one.
            if (!std::isfinite(t) || t < 0.0 || t >= 4294967296.0)
                continue;
            // The conversion cuts off the fraction, so the range check above lets through
            // everything below 2^32.
            dest->addScalarSample(quint32(t), values.at(i));
        }
    }
    dest->saveAndReleaseData();
}

// Adds the tracks by sample number over the chunk ranges of the first track found. Inside those
// ranges a number missing from some tracks sums the ones that have it; samples outside them are
// ignored. With 0:1, 2:4 in the first track and 1:5, 2:6 in the second, the result is 0:1, 1:5,
// 2:10.
void Processor::SumTracks(quint64 deviceSource, QList<Track::TrackIDs> inputTrackIds, quint64 deviceDest,
                          Track::TrackIDs destTrackID)
{
    if (inputTrackIds.isEmpty()) {
        qCDebug(vkDsp).noquote() << " no input tracks to SumTrack, aborting";
        return;
    }
    QList<Track*> inputs;
    for (Track::TrackIDs id : inputTrackIds) {
        if (Track* track = deviceTrack(deviceSource, quint64(id)))
            inputs.append(track);
    }
    if (inputs.size() != inputTrackIds.size())
        qCDebug(vkDsp).noquote() << " Warning: Not all inputtrack to SumTracks were found, ignoring missing tracks";
    Track* dest = makeFreshTrack(deviceDest, quint64(destTrackID));
    if (!dest)
        return;
    dest->clearSamples();
    // With ids given but no track found, an empty destination is still saved. An empty id list, by
    // contrast, returns before a destination is made.
    if (inputs.isEmpty()) {
        dest->saveAndReleaseData();
        return;
    }
    for (Track* track : qAsConst(inputs))
        waitForTrack(track, "Processor::SumTracks");
    // Starts missing numbers at 0.0 and iterates in ascending key order, so the destination is
    // written in order after all chunks are summed.
    QMap<quint32, double> sums;
    for (const auto& range : chunkRanges(inputs.first())) {
        requestData(inputs, range.first, range.second);
        for (Track* track : qAsConst(inputs)) {
            const auto pairs = track->getScalarSamplePairs(range.first, range.second);
            for (int i = 0; i < pairs.first.size(); ++i)
                sums[pairs.first.at(i)] += pairs.second.at(i);
        }
        releaseData(inputs, range.first, range.second);
    }
    for (auto it = sums.constBegin(); it != sums.constEnd(); ++it)
        dest->addScalarSample(it.key(), it.value());
    dest->saveAndReleaseData();
}

// The window is measured in sample numbers, not in values: with `windowSize` 11, sample 100 takes
// whatever lies from 95 to 105, so gaps shrink the number of values. Sizes 10 and 11 behave alike,
// because the half width is 5 for both. Source and destination must be different tracks, since the
// destination is emptied before the source is read.
void Processor::median(quint64 deviceSerial, Track::TrackIDs sourceTrackID, Track::TrackIDs destTrackID,
                       quint32 windowSize)
{
    Track* source = deviceTrack(deviceSerial, quint64(sourceTrackID));
    Track* dest = reuseOrMakeTrack(deviceSerial, quint64(destTrackID));
    if (!source || !dest) {
        qCDebug(vkDsp).noquote() << " input track of median not found, aborting.";
        return;
    }
    dest->clearSamples();
    const quint32 half = windowSize / 2;
    std::vector<double> window;
    for (const auto& range : chunkRanges(source)) {
        const QList<unsigned int> numbers = source->getSampleNumbers(range.first, range.second);
        for (quint32 n : numbers) {
            // Samples this close to 0 get no output; `n - half` would wrap around in unsigned
            // arithmetic.
            if (n < half)
                continue;
            // Tests before adding, because `n + half` could overflow near the top of the range.
            const quint32 to = n > kLastSample - half ? kLastSample : n + half;
            // Pinned per window and not per chunk, as a window may reach into the neighbouring
            // chunks.
            source->requestData(n - half, to);
            const QList<double> values = source->getScalarSamplePairs(n - half, to).second;
            source->releaseData(n - half, to);
            if (values.isEmpty())
                continue;
            window.assign(values.cbegin(), values.cend());
            // Puts the middle element in place without a full sort. For an even number of values
            // this is the upper middle: 1, 2, 3, 4 gives 3.
            std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
            dest->addScalarSample(n, window[window.size() / 2]);
        }
    }
    dest->saveAndReleaseData();
}

// Averages the latest `windowLen` values, or fewer while the window fills. With length 3 the
// values 3, 6, 9, 12 give 3, 4.5, 6 and 9. `outputOption` changes just the sample number under
// which an average is stored, not the values that enter it.
bool Processor::runningAverage(quint64 DeviceSerial, Track::TrackIDs sourceTrackID, Track::TrackIDs destTrackID,
                               quint32 maxGapBetweenSamples, qint32 windowLen,
                               RunningAverageOutputPosition outputOption, quint32 fs)
{
    static const char* failure =
        "Input track not found or outputtrack could not be created for runningAverage processing, abort.";
    // A window without values has no average: refused before anything is made.
    if (windowLen < 1) {
        qCCritical(vkDsp) << failure;
        return false;
    }
    Track* dest = makeFreshTrack(DeviceSerial, quint64(destTrackID));
    Track* source = deviceTrack(DeviceSerial, quint64(sourceTrackID));
    if (!source || !dest) {
        qCCritical(vkDsp) << failure;
        return false;
    }
    dest->clearSamples();
    waitForTrack(source, "Processor::runningAverage");
    // Window, sum and previous number live outside the chunk loop, so averaging continues across
    // chunk borders and restarts only at a gap.
    QList<double> window;
    double sum = 0.0;
    quint32 previous = 0;
    for (const auto& range : chunkRanges(source)) {
        source->requestData(range.first, range.second);
        const auto pairs = source->getScalarSamplePairs(range.first, range.second);
        source->releaseData(range.first, range.second);
        const QList<unsigned int>& numbers = pairs.first;
        for (int i = 0; i < numbers.size(); ++i) {
            const quint32 s = numbers.at(i);
            const double v = pairs.second.at(i);
            quint32 out = s;
            if (outputOption != OutputAtBack) {
                // Steps back in list positions, half a window for the centre and a full one
                // otherwise. Positions count within the current chunk, so near its start the
                // result falls on the chunk's first sample.
                const int back = outputOption == OutputAtCenter ? windowLen / 2 : windowLen;
                const int j = qMax(0, i - back);
                // Uses the earlier number only if the samples between are spaced by no more than
                // `fs` on average. With `fs` 1 and five steps back from sample 20, number 15 is
                // accepted, but 12 is 8 away and the average stays at 20. The 64-bit product
                // cannot overflow.
                if (qint64(s) - qint64(numbers.at(j)) <= qint64(fs) * qint64(i - j))
                    out = numbers.at(j);
            }
            // The unsigned difference relies on ascending numbers. For the first sample `previous`
            // is 0, and a clear then merely empties an empty window.
            if (quint32(s - previous) > maxGapBetweenSamples) {
                window.clear();
                sum = 0.0;
            }
            previous = s;
            window.append(v);
            sum += v;
            double average;
            // The new value is already appended, so the window briefly holds one more than
            // `windowLen`; dropping the oldest brings it back before dividing.
            if (window.size() > windowLen) {
                sum -= window.takeFirst();
                average = sum / windowLen;
            } else {
                average = sum / window.size();
            }
            dest->addScalarSample(out, average);
        }
    }
    dest->saveAndReleaseData();
    return true;
}

// Gathers source samples into bins, where each destination number is the inclusive upper end of
// its bin. With destinations 10 and 20, samples 5 and 10 go to bin 10 and sample 15 to bin 20. The
// destination numbers must be ascending. Destinations after the bin of the last source sample are
// not written. The destination is not cleared here, and for a vector track one call writes just
// `destVectorIndex`.
void Processor::downSample(Kit* kit, quint64 DeviceSerial, QList<quint32>* sampleNumbersDest,
                           Track::TrackIDs destTrackID, Track::TrackIDs sourceTrackID, DownSampleMode mode,
                           SampleValidationModes sampleValidationMode, quint8 destVectorIndex, double fixedDivisor,
                           quint8 sourceVectorIndex, bool releaseDestTrack, const QMap<quint32, double>* weights)
{
    const QString key = devTrackID(DeviceSerial, destTrackID, destVectorIndex);
    Track* dest = reuseOrMakeTrack(DeviceSerial, quint64(destTrackID));
    Track* source = deviceTrack(DeviceSerial, quint64(sourceTrackID));
    if (!source || !dest || !sampleNumbersDest) {
        qCCritical(vkDsp) << " Input tracks of downSample not found, aborting. ";
        // Every way out reports 100, so the progress under this key also completes when nothing
        // was computed.
        setProgress(kit, key, 100);
        return;
    }
    const QList<unsigned int> numbers = source->getSampleNumbers(0, kLastSample);
    if (numbers.isEmpty()) {
        qCCritical(vkDsp) << " Source sample numbers of downSample are empty, aborting. ";
        setProgress(kit, key, 100);
        return;
    }
    const QList<quint32>& destNumbers = *sampleNumbersDest;
    // At least 1, because the page start is found by dividing by it.
    const quint32 page = qMax<quint32>(1, processingChunkSize);
    const TrackType sourceType = source->getType();
    const TrackType destType = dest->getType();

    // The pinned page and its samples, read once when the page is pinned.
    quint32 pageStart = 0;
    quint32 pageEnd = page;
    source->requestData(pageStart, pageEnd);
    QList<unsigned int> pageNumbers;
    QList<double> pageScalars;
    QList<QList<double>> pageVectors;
    int pagePos = 0;
    // Must be called right after a page is pinned. For a track that is neither scalar nor vector
    // the lists stay empty and `valueAt` returns 0.0.
    auto readPage = [&]() {
        pageNumbers.clear();
        pageScalars.clear();
        pageVectors.clear();
        pagePos = 0;
        if (sourceType == Scalar) {
            auto pairs = source->getScalarSamplePairs(pageStart, pageEnd);
            pageNumbers = pairs.first;
            pageScalars = pairs.second;
        } else if (sourceType == Vector) {
            auto pairs = source->getVectorSamplePairs(pageStart, pageEnd);
            pageNumbers = pairs.first;
            pageVectors = pairs.second;
        }
    };
    readPage();
    // Moves `pagePos` forward only, so the numbers asked for within a page must not descend. A
    // number not on the page, or a vector too short for `sourceVectorIndex`, gives 0.0.
    auto valueAt = [&](quint32 s) -> double {
        while (pagePos < pageNumbers.size() && pageNumbers.at(pagePos) < s)
            ++pagePos;
        if (pagePos >= pageNumbers.size() || pageNumbers.at(pagePos) != s)
            return 0.0;
        if (sourceType == Scalar)
            return pageScalars.at(pagePos);
        if (sourceType == Vector) {
            const QList<double>& vec = pageVectors.at(pagePos);
            return sourceVectorIndex < vec.size() ? vec.at(sourceVectorIndex) : 0.0;
        }
        return 0.0;
    };
    auto write = [&](quint32 sampleNumber, double value) {
        if (destType == Vector)
            dest->AddVectorSample(sampleNumber, destVectorIndex, value);
        else
            dest->addScalarSample(sampleNumber, value);
    };

    // The destination number whose bin is being filled.
    int index = 0;
    double sum = 0.0;
    // The weight of the bin's valid samples (their number when none has a weight of its own).
    double count = 0.0;
    bool valid = true;
    // Whether a source sample has entered the bin being filled.
    bool binTaken = false;
    // Reads the running totals at the time of the call. In average mode the values 2 with weight 1
    // and 4 with weight 3 give 14 / 4 = 3.5. A bin without valid weight, or a divisor that is not
    // positive, gives 0.0 instead of a division.
    auto binResult = [&]() {
        if (mode == DownSampleSum)
            return sum;
        if (mode == DownSampleAvg)
            return count > 0.0 ? sum / count : 0.0;
        return fixedDivisor > 0.0 ? sum / fixedDivisor : 0.0;
    };
    const int total = numbers.size();
    for (int pos = 0; pos < total; ++pos) {
        // Samples beyond the last destination number have no bin and are ignored.
        if (index >= destNumbers.size())
            break;
        const quint32 s = numbers.at(pos);
        // Jumps straight to the page that holds `s`, passing over empty ones: with pages of 1000,
        // sample 2500 selects 2000 to 3000. The old page is released before its bounds are
        // overwritten.
        if (s >= pageEnd) {
            source->releaseData(pageStart, pageEnd);
            pageStart = (s / page) * page;
            pageEnd = pageStart > kLastSample - page ? kLastSample : pageStart + page;
            source->requestData(pageStart, pageEnd);
            readPage();
        }
        const double v = valueAt(s);
        // A sample without an entry in `weights` counts with weight 1, as do all samples when no
        // map is given.
        const double w = weights ? weights->value(s, 1.0) : 1.0;
        const quint32 d = destNumbers.at(index);
        // The sample lies past the current bin, so that bin is complete and is written before the
        // sample is counted.
        if (d < s) {
            write(d, binResult());
            ++index;
            // Bins that the sample jumps over received nothing and get 0.0. With destinations 10,
            // 20 and 30, sample 25 after sample 5 closes 10, writes 0.0 at 20 and opens 30.
            while (index < destNumbers.size() && destNumbers.at(index) < s) {
                write(destNumbers.at(index), 0.0);
                ++index;
            }
            // The sample that opens the next bin is judged by its own value.
            valid = sampleValidationMode == AllValid || v > 0.0;
            sum = valid ? v * w : 0.0;
            count = valid ? w : 0.0;
        } else if (sampleValidationMode == AllValid) {
            valid = true;
            sum += v * w;
            count += w;
        } else {
            // In the other validation modes zero, negative and NaN values add neither to the sum
            // nor to the weight, so they do not pull an average down.
            valid = v > 0.0;
            if (valid) {
                sum += v * w;
                count += w;
            }
        }
        binTaken = true;
        setProgress(kit, key, quint8(qint64(pos) * 100 / total));
    }
    // The last source samples belong to the bin they entered, like every other sample: a sum
    // over a day must not lose the day's last minute.
    if (binTaken && index < destNumbers.size())
        write(destNumbers.at(index), binResult());
    // Releases the page pinned last; earlier ones were released when the page changed.
    source->releaseData(pageStart, pageEnd);
    // Otherwise the destination stays unsaved and unreleased, which leaves both steps to the
    // caller.
    if (releaseDestTrack)
        dest->saveAndReleaseData();
    setProgress(kit, key, 100);
    qCDebug(vkDsp).noquote() << " dest track in downsample: " << dest->displayName();
}

// Stores the square root of x² + y² + z² for each sample number present on all three axes, so (3,
// 4, 12) gives 13. The destination must already exist, because it is looked up and not created;
// `calcVecMagAcc` and `calcVecMagMagnetometer` make it first. The chunk ranges come from the x
// track.
bool Processor::calcVecMagFast(quint64 DeviceSerial, Track::TrackIDs sourceX, Track::TrackIDs sourceY,
                               Track::TrackIDs sourceZ, Track::TrackIDs destId, Kit* kit)
{
    // Progress runs under the key of this one track id, whichever destination is being computed.
    const QString key = devTrackID(DeviceSerial, Track::DSP_VEC_MAG_ACC, 0);
    Track* x = deviceTrack(DeviceSerial, quint64(sourceX));
    Track* y = deviceTrack(DeviceSerial, quint64(sourceY));
    Track* z = deviceTrack(DeviceSerial, quint64(sourceZ));
    Track* dest = deviceTrack(DeviceSerial, quint64(destId));
    if (!x || !y || !z || !dest) {
        qCDebug(vkDsp).noquote() << " input tracks of Vector Magnitude not found, aborting.";
        setProgress(kit, key, 100);
        return false;
    }
    dest->clearSamples();
    qCDebug(vkDsp).noquote() << "Calulate vector magnitude for:" << DeviceSerial << " number of samples: "
                   << x->getNumberOfSamples();
    qCDebug(vkDsp).noquote() << "calcVecMagFast before mutex";
    waitForTrack(x, "Processor::calcVecMagFast");
    qCDebug(vkDsp).noquote() << "calcVecMagFast after mutex";
    const quint32 lastX = x->getMaxSampleNumber();
    bool first = true;
    quint32 previousMin = 0;
    std::vector<quint32> outNumbers;
    std::vector<double> outValues;
    for (const auto& range : chunkRanges(x)) {
        // Chunks out of order are logged, and the computation carries on.
        if (!first && range.first < previousMin)
            qCCritical(vkChunk) << " Input samples out of order...";
        first = false;
        previousMin = range.first;
        // All three axes are pinned over x's range, copied out and released before any arithmetic.
        requestData({ x, y, z }, range.first, range.second);
        const auto px = x->getScalarSamplePairs(range.first, range.second);
        const auto py = y->getScalarSamplePairs(range.first, range.second);
        const auto pz = z->getScalarSamplePairs(range.first, range.second);
        releaseData({ x, y, z }, range.first, range.second);
        // The three lists are ascending: one merge finds the numbers present on all three axes.
        int iy = 0;
        int iz = 0;
        outNumbers.clear();
        outValues.clear();
        for (int ix = 0; ix < px.first.size(); ++ix) {
            const quint32 n = px.first.at(ix);
            // Neither index is reset within a chunk, so the merge passes through each list once.
            // With x at 1, 2, 3, y at 1, 3 and z at 1, 2, 3, the numbers 1 and 3 get an output.
            while (iy < py.first.size() && py.first.at(iy) < n)
                ++iy;
            while (iz < pz.first.size() && pz.first.at(iz) < n)
                ++iz;
            if (iy >= py.first.size() || iz >= pz.first.size() || py.first.at(iy) != n || pz.first.at(iz) != n)
                continue;
            const double vx = px.second.at(ix);
            const double vy = py.second.at(iy);
            const double vz = pz.second.at(iz);
            outNumbers.push_back(n);
            outValues.push_back(std::sqrt(vx * vx + vy * vy + vz * vz));
        }
        dest->addScalarSamples(outNumbers.data(), outValues.data(), outNumbers.size());
        // A track whose last sample number is 0 is complete after its only chunk.
        const quint8 progress = lastX == 0 ? 100 : quint8(qMin<quint64>(100, quint64(range.second) * 100 / lastX));
        setProgress(kit, key, progress);
    }
    // Also completes the progress when x has no chunk with samples.
    setProgress(kit, key, 100);
    dest->saveAndReleaseData();
    return true;
}

bool Processor::calcVecMagAcc(quint64 DeviceSerial, Kit* kit)
{
    // `calcVecMagFast` refuses a missing destination, so the track has to be made first.
    makeFreshTrack(DeviceSerial, Track::DSP_VEC_MAG_ACC);
    return calcVecMagFast(DeviceSerial, Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW,
                          Track::DSP_VEC_MAG_ACC, kit);
}

bool Processor::calcVecMagMagnetometer(quint64 DeviceSerial, Kit* kit)
{
    const QString serial = QString::number(DeviceSerial, 16);
    qCDebug(vkDsp).noquote() << " Start calcVecMagMagnetometer for device: " << serial;
    makeFreshTrack(DeviceSerial, Track::DSP_VEC_MAG_MAGNETOMETER);
    const bool raw = calcVecMagFast(DeviceSerial, Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW,
                                    Track::MPU9250_MAG_Z_RAW, Track::DSP_VEC_MAG_MAGNETOMETER, kit);
    makeFreshTrack(DeviceSerial, Track::DSP_VEC_MAG_COMP_MAGNETOMETER);
    const bool compensated = calcVecMagFast(DeviceSerial, Track::MAG_X_COMP, Track::MAG_Y_COMP, Track::MAG_Z_COMP,
                                            Track::DSP_VEC_MAG_COMP_MAGNETOMETER, kit);
    qCDebug(vkDsp).noquote() << "Done calcVecMagMagnetometer for device: " << serial;
    // Both results are computed before they are combined, so a failure on the raw tracks does not
    // keep the compensated ones from being processed.
    return raw && compensated;
}

// ---- functions on values in memory ----

double Processor::calcAverage(Track* track, quint32 from, quint32 to, int* numberOfSamples)
{
    // On a null track or an empty range the result is 0.0 and `numberOfSamples` is left untouched,
    // so a caller that wants to tell this from a true average of 0 should set it beforehand.
    if (!track) {
        qCCritical(vkDsp) << "FATAL: Processor::calcAverage called with null track";
        return 0.0;
    }
    track->requestData(from, to);
    const QList<double> values = track->getScalarSamplePairs(from, to).second;
    track->releaseData(from, to);
    if (values.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (double v : values)
        sum += v;
    if (numberOfSamples)
        *numberOfSamples = values.size();
    return sum / values.size();
}

// Gives one average per value, stored at the middle of its window; the window grows from one value
// to `windowSize`. For 3, 6, 9, 12 at numbers 0 to 3 and size 3 the averages are 3, 4.5, 6, 9 at
// numbers 0, 0, 1, 2, so a number can repeat at the start. A window of 0 or longer than the input
// gives empty lists. `SpeedFilter` reproduces this as a stream, so the two must change together.
QPair<QList<quint32>, QList<double>> Processor::movingAverage(QList<double> in, QList<quint32> sampleNumbers,
                                                              quint16 windowSize)
{
    QPair<QList<quint32>, QList<double>> out;
    const int n = qMin(in.size(), sampleNumbers.size());
    const int w = windowSize;
    if (w < 1 || w > n)
        return out;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += in.at(i);
        // The value that just left the window is taken off, which avoids summing the window anew.
        if (i >= w)
            sum -= in.at(i - w);
        const int k = qMin(i + 1, w);
        out.first.append(sampleNumbers.at(i - k / 2));
        out.second.append(sum / k);
    }
    return out;
}

// Evaluates n - w windows and leaves out the one ending at the last value. For 5, 1, 4, 2, 9 at
// numbers 0 to 4 and size 3 this gives 4 at number 1 and 2 at number 2. The input must therefore
// be longer than the window, or the lists stay empty. `SpeedFilter` follows the same rule.
QPair<QList<quint32>, QList<double>> Processor::median(QList<double> in, QList<quint32> sampleNumbers,
                                                      quint16 windowSize)
{
    QPair<QList<quint32>, QList<double>> out;
    const int n = qMin(in.size(), sampleNumbers.size());
    const int w = windowSize;
    if (w < 1 || w >= n)
        return out;
    std::vector<double> window(size_t(w), 0.0);
    for (int p = 0; p < n - w; ++p) {
        // Refilled for each position, because `nth_element` leaves the previous window reordered.
        for (int i = 0; i < w; ++i)
            window[size_t(i)] = in.at(p + i);
        std::nth_element(window.begin(), window.begin() + w / 2, window.end());
        out.first.append(sampleNumbers.at(p + w / 2));
        out.second.append(window[size_t(w / 2)]);
    }
    return out;
}

QList<quint32> Processor::uniteSampleNumbers(QList<Track*> sourceTracks, quint32 minSample, quint32 maxSample)
{
    // Used as an ordered set: a number found in several tracks appears once, and `keys()` returns
    // them ascending. Numbers 1, 3 and 2, 3 unite to 1, 2, 3.
    QMap<quint32, bool> united;
    for (Track* track : sourceTracks) {
        if (!track)
            continue;
        const QList<unsigned int> numbers = track->getSampleNumbers(minSample, maxSample);
        for (quint32 n : numbers)
            united.insert(n, true);
    }
    return united.keys();
}

QPair<quint32, quint32> Processor::getMinMaxSample(QList<Track*> sourceTracks)
{
    // Starts inverted so that the first track replaces both ends. If the list holds no track, the
    // pair comes back as it is, with the minimum above the maximum, and callers can recognise it
    // by that.
    QPair<quint32, quint32> range(kLastSample, 0);
    for (Track* track : sourceTracks) {
        if (!track)
            continue;
        range.first = qMin(range.first, track->getMinSampleNumber());
        range.second = qMax(range.second, track->getMaxSampleNumber());
    }
    return range;
}
