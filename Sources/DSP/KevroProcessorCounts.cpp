// The count and step stages of the activity processor: activity counts of the hip unit's raw
// axes and of the backpack's acceleration magnitude, steps of the hip unit, or, with target
// values, the units' own counts and steps copied, summed and smoothed.

#include "DSP/KevroProcessor.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Kevro/kevroRoutines.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Log/LoggingCategories.h"

#include <functional>
#include <vector>

namespace {

// Samples per second, handed to both routines. At this rate a window of 128 samples covers 2
// seconds and the carry of 640 samples covers 10 seconds.
constexpr double kKevroSamplingRate = 64.0;
// Older samples handed to the routines again with each chunk, so that their filters have settled
// when they reach the windows not written yet: five windows.
constexpr size_t kKevroCarrySamples = 640;
// The carry is shortened in multiples of this length, so it has to match the window length of the
// routines; otherwise their grid would shift from chunk to chunk.
constexpr size_t kKevroWindowSamples = 128;
// Steps average: 5 windows, restarted by a gap of more than one window.
constexpr quint32 kKevroStepsAverageGap = 128;
// Counted in windows, not in samples: at 128 samples each, five windows span 10 seconds.
constexpr qint32 kKevroStepsAverageWindow = 5;
// One step of the average equals one window, which keeps the smoothed steps on the 2-second grid
// that the height and speed stages read.
constexpr quint32 kKevroStepsAverageStep = 128;
// Target counts fixed by fixTargetCounts: the first 320 sample numbers.
constexpr quint32 kKevroFixedTargetLast = 320;

using KevroWindowRoutine = std::function<void(const emxArray_real_T* numbers, const emxArray_real_T* values,
                                              emxArray_real_T* numbersOut, emxArray_real_T* valuesOut)>;

// Progress in whole percent, rounded down: sample 300 of 400 gives 75. A last sample number of 0
// gives 0 instead of a division by zero. The product is formed in 64 bits because sample * 100
// would overflow 32 bits from about 43 million on, and the cap at 100 covers a range that ends
// beyond the last sample.
quint8 kevroPercent(quint32 sample, quint32 last)
{
    return last == 0 ? 0 : quint8(qMin<quint64>(100, quint64(sample) * 100 / last));
}

// Runs the routine chunk by chunk over the source and adds the windows not written yet to dest;
// false (after the log line and the step's 100 %) when the source is missing or empty.
// The routine gets each chunk after a carry of at most 640 earlier samples that starts on the
// window grid already written, so that the grid runs on across the chunks and every window is
// stored once. progress(percent, chunk's last sample number) follows each chunk.
bool kevroRunWindowed(Track* source, Track* dest, const QList<QPair<quint32, quint32>>& ranges,
                      const char* missingText, const char* emptyText, const KevroWindowRoutine& routine,
                      const std::function<void(quint8, quint32)>& progress)
{
    // A missing destination takes the same path and writes the same log text as a missing source.
    if (!source || !dest) {
        qCDebug(vkDsp).noquote() << missingText;
        progress(100, 0);
        return false;
    }
    if (source->getNumberOfSamples() == 0) {
        qCDebug(vkDsp).noquote() << emptyText;
        progress(100, 0);
        return false;
    }
    // The percentages are measured against this sample number, not against the number of chunks.
    const quint32 sourceLast = source->getMaxSampleNumber();
    std::vector<quint32> carryNumbers;
    std::vector<double> carryValues;
    // A track starting at sample number 0 gets no window there: it holds the filters' start-up.
    quint32 lastRoundMaxOutput = 0;
    for (const auto& range : ranges) {
        // Trimming comes before the new chunk is appended, so the routine sees the shortened carry
        // plus the whole chunk.
        if (carryNumbers.size() > kKevroCarrySamples) {
            size_t drop = carryNumbers.size() - kKevroCarrySamples;
            // Rounded up to whole windows so that the remaining samples still start on the grid.
            // With 1000 samples carried, 360 are too many; this becomes 384 and leaves 616. Since
            // rounding adds at most 127, at least 513 samples stay.
            drop = (drop + kKevroWindowSamples - 1) / kKevroWindowSamples * kKevroWindowSamples;
            // Numbers and values are paired by index, so both vectors must lose the same entries.
            carryNumbers.erase(carryNumbers.begin(), carryNumbers.begin() + long(drop));
            carryValues.erase(carryValues.begin(), carryValues.begin() + long(drop));
        }
        // Request and release must name the same range.
        source->requestData(range.first, range.second);
        const auto pairs = source->getScalarSamplePairs(range.first, range.second);
        source->releaseData(range.first, range.second);
        for (int i = 0; i < pairs.first.size() && i < pairs.second.size(); ++i) {
            // Chunks whose ranges overlap give their shared samples once.
            if (!carryNumbers.empty() && pairs.first.at(i) <= carryNumbers.back())
                continue;
            carryNumbers.push_back(pairs.first.at(i));
            carryValues.push_back(pairs.second.at(i));
        }
        QList<quint32> numbers;
        numbers.reserve(int(carryNumbers.size()));
        for (quint32 n : carryNumbers)
            numbers.append(n);
        QList<double> values;
        values.reserve(int(carryValues.size()));
        for (double v : carryValues)
            values.append(v);
        EmxArrayPtr numbersIn(CalqonProcessor::fillCalqonArrayWithSamplesNew(numbers));
        EmxArrayPtr valuesIn(CalqonProcessor::fillCalqonArrayWithSamplesNew(values));
        emxArray_real_T* rawOut = nullptr;
        emxInit_real_T(&rawOut, 2);
        EmxArrayPtr numbersOut(rawOut);
        // The first array now belongs to numbersOut. The pointer is cleared before emxInit_real_T
        // stores the second array in it.
        rawOut = nullptr;
        emxInit_real_T(&rawOut, 2);
        EmxArrayPtr valuesOut(rawOut);
        routine(numbersIn.get(), valuesIn.get(), numbersOut.get(), valuesOut.get());
        // The product of both dimensions counts the windows whether the routine returns a row or a
        // column: 1 x 7 and 7 x 1 both give 7.
        const int windows = numbersOut->size[0] * numbersOut->size[1];
        for (int i = 0; i < windows; ++i) {
            const quint32 start = quint32(numbersOut->data[i]);
            // The carry makes the routine deliver windows again that an earlier round has stored.
            // If 1280 was the last start written and this round returns 1152, 1280 and 1408, just
            // 1408 is added. This relies on window starts in ascending order.
            if (start > lastRoundMaxOutput) {
                dest->addScalarSample(start, valuesOut->data[i]);
                lastRoundMaxOutput = start;
            }
        }
        progress(kevroPercent(range.second, sourceLast), range.second);
    }
    // Saved once after the last chunk; the early returns above leave the destination unsaved.
    dest->saveAndReleaseData();
    progress(100, sourceLast);
    return true;
}

} // namespace

// Makes the destination track afresh before the source is checked, so a missing or empty source
// still replaces earlier counts. The wait has to come before chunkSampleRanges, which takes the
// ranges from the source. Progress is reported under the destination track's key.
bool KevroProcessor::calcCounts(quint64 DeviceSerial, Track::TrackIDs source, Track::TrackIDs dest, Kit* kit)
{
    const QString key = devTrackID(DeviceSerial, dest, 0);
    Track* destTrack = makeFreshTrack(DeviceSerial, dest);
    Track* sourceTrack = deviceTrack(DeviceSerial, source);
    waitForTrack(sourceTrack, "KevroProcessor::calcCounts");
    const KevroCountsStore* store = &kevroSharedCountsStore();
    // The progress callback captures kit and key by reference; that holds because kevroRunWindowed
    // calls it before returning and does not keep it.
    return kevroRunWindowed(
        sourceTrack, destTrack, chunkSampleRanges(sourceTrack), " input tracks of Kevro Counts not found, aborting.",
        " input track of Kevro Counts empty, aborting.",
        [store](const emxArray_real_T* n, const emxArray_real_T* v, emxArray_real_T* nOut, emxArray_real_T* vOut) {
            KevroCounts(store, n, v, kKevroSamplingRate, nOut, vOut);
        },
        [&](quint8 percent, quint32) { setProgress(kit, key, percent); });
}

// Works like calcCounts, but with a fixed source: the acceleration magnitude that calcVecMagAcc
// has to produce first, as calcHipSteps arranges.
bool KevroProcessor::calcSteps(quint64 DeviceSerial, Kit* kit)
{
    const QString key = devTrackID(DeviceSerial, Track::DSP_KEVRO_STEPS, 0);
    Track* destTrack = makeFreshTrack(DeviceSerial, Track::DSP_KEVRO_STEPS);
    Track* sourceTrack = deviceTrack(DeviceSerial, Track::DSP_VEC_MAG_ACC);
    waitForTrack(sourceTrack, "KevroProcessor::calcSteps");
    // Needed for the log line alone; kevroRunWindowed reads the last sample number itself after
    // its own null check.
    const quint32 sourceLast = sourceTrack ? sourceTrack->getMaxSampleNumber() : 0;
    const KevroStepsStore* store = &kevroSharedStepsStore();
    return kevroRunWindowed(
        sourceTrack, destTrack, chunkSampleRanges(sourceTrack), " input track of Kevro Steps not found, aborting.",
        " input track of Kevro Steps empty, aborting.",
        [store](const emxArray_real_T* n, const emxArray_real_T* v, emxArray_real_T* nOut, emxArray_real_T* vOut) {
            KevroSteps(store, n, v, kKevroSamplingRate, nOut, vOut);
        },
        [&](quint8 percent, quint32 chunkLast) {
            qCDebug(vkDsp).noquote() << "sample " << chunkLast << "/" << sourceLast << percent;
            setProgress(kit, key, percent);
        });
}

// Leaves the hip unit's relevant counts as a copy of its X axis, either computed here or taken
// from the target track. A hip serial of 0 means there is no unit to process.
void KevroProcessor::calcHipCounts(KevroKit* kit, bool useTargetValues)
{
    if (!kit || kit->getHipSerial() == 0)
        return;
    const quint64 hip = kit->getHipSerial();
    const QString name = kit->getName();
    if (!useTargetValues) {
        const struct
        {
            const char* axis;
            Track::TrackIDs source;
            Track::TrackIDs dest;
        } axes[] = {
            { "X", Track::MPU9250_ACC_X_RAW, Track::DSP_KEVRO_COUNTS_X },
            { "Y", Track::MPU9250_ACC_Y_RAW, Track::DSP_KEVRO_COUNTS_Y },
            { "Z", Track::MPU9250_ACC_Z_RAW, Track::DSP_KEVRO_COUNTS_Z },
        };
        for (const auto& a : axes) {
            // Asked again before each axis. A refusal skips that axis, and the copy after the loop
            // still runs if an X track exists.
            if (!checkDoProcess())
                continue;
            qCDebug(vkProgress).noquote() << name << " \t start counts" + QString::fromLatin1(a.axis) + " Hip";
            calcCounts(hip, a.source, a.dest, kit);
            setProgress(kit, devTrackID(hip, a.dest, 0), 100);
            qCDebug(vkProgress).noquote() << name << " \t end counts" + QString::fromLatin1(a.axis) + " Hip";
        }
        if (deviceTrack(hip, Track::DSP_KEVRO_COUNTS_X))
            CopyTrack(hip, Track::DSP_KEVRO_COUNTS_X, hip, Track::DSP_KEVRO_COUNTS_RELEVANT);
    } else if (deviceTrack(hip, Track::DSP_KEVRO_COUNTS_X_TARGET)) {
        CopyTrack(hip, Track::DSP_KEVRO_COUNTS_X_TARGET, hip, Track::DSP_KEVRO_COUNTS_RELEVANT);
    }
}

// Computes the backpack's counts from its acceleration magnitude, or sums its three target axes.
// Both ways store the result on the hip unit, so without a hip serial the computed counts stay on
// the backpack and the target sum is not made.
void KevroProcessor::calcCountsBackpack(KevroKit* kit, bool useTargetValues)
{
    if (!kit || kit->getBpSerial() == 0)
        return;
    const quint64 backpack = kit->getBpSerial();
    const quint64 hip = kit->getHipSerial();
    const QString name = kit->getName();
    if (!useTargetValues) {
        // The magnitude must come first, being the source of the counts below.
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start vecMag Backpack";
            calcVecMagAcc(backpack, kit);
            setProgress(kit, devTrackID(backpack, Track::DSP_VEC_MAG_ACC, 0), 100);
            qCDebug(vkProgress).noquote() << name << " \t end vecMag Backpack";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start counts backpack";
            calcCounts(backpack, Track::DSP_VEC_MAG_ACC, Track::DSP_KEVRO_COUNTS_VEC_MAG, kit);
            qCDebug(vkProgress).noquote() << name << " \t end counts backpack";
            if (hip != 0) {
                qCDebug(vkProgress).noquote() << name << " \t start copy vecMag backpack";
                CopyTrack(backpack, Track::DSP_KEVRO_COUNTS_VEC_MAG, hip, Track::DSP_KEVRO_COUNTS_BACKPACK);
                qCDebug(vkProgress).noquote() << name << " \t end copy vecMag backpack";
            }
            // Reported after the copy, so 100 % here includes the hip unit's track.
            setProgress(kit, devTrackID(backpack, Track::DSP_KEVRO_COUNTS_VEC_MAG, 0), 100);
        }
        return;
    }
    const QList<Track::TrackIDs> targets { Track::DSP_KEVRO_COUNTS_X_TARGET, Track::DSP_KEVRO_COUNTS_Y_TARGET,
                                           Track::DSP_KEVRO_COUNTS_Z_TARGET };
    // One existing target axis is enough to start the sum, which is then given all three track
    // IDs.
    bool anyTarget = false;
    for (Track::TrackIDs id : targets)
        anyTarget = anyTarget || deviceTrack(backpack, id) != nullptr;
    if (anyTarget && hip != 0)
        SumTracks(backpack, targets, hip, Track::DSP_KEVRO_COUNTS_BACKPACK);
}

// Both modes end in the same smoothed steps track, which the height and speed stages read. The
// modes differ in the input: target steps as they are, or steps computed here from the magnitude.
void KevroProcessor::calcHipSteps(KevroKit* kit, bool useTargetValues)
{
    if (!kit || kit->getHipSerial() == 0)
        return;
    const quint64 hip = kit->getHipSerial();
    const QString name = kit->getName();
    if (useTargetValues) {
        runningAverage(hip, Track::DSP_KEVRO_STEPS_TARGET, Track::DSP_KEVRO_STEPS_AVG, kKevroStepsAverageGap,
                       kKevroStepsAverageWindow, OutputAtCenter, kKevroStepsAverageStep);
        return;
    }
    if (checkDoProcess()) {
        qCDebug(vkProgress).noquote() << name << " \t start vecMag Hip";
        calcVecMagAcc(hip, kit);
        qCDebug(vkProgress).noquote() << name << " \t end vecMag Hip";
    }
    if (checkDoProcess()) {
        qCDebug(vkProgress).noquote() << name << " \t start steps";
        calcSteps(hip, kit);
        qCDebug(vkProgress).noquote() << name << " \t end steps";
    }
    // Runs even if checkDoProcess skipped the stages above, and then averages whatever steps track
    // the unit has.
    runningAverage(hip, Track::DSP_KEVRO_STEPS, Track::DSP_KEVRO_STEPS_AVG, kKevroStepsAverageGap,
                   kKevroStepsAverageWindow, OutputAtCenter, kKevroStepsAverageStep);
    setProgress(kit, devTrackID(hip, Track::DSP_KEVRO_STEPS, 0), 100);
}

// Writes zero counts at the sample numbers already present at the start of the track; it adds no
// new ones. A missing track is left alone.
void KevroProcessor::fixTargetCounts(quint64 DeviceSerial, Track::TrackIDs track)
{
    Track* target = deviceTrack(DeviceSerial, track);
    if (!target)
        return;
    target->requestData(0, kKevroFixedTargetLast);
    const QList<unsigned int> numbers = target->getSampleNumbers(0, kKevroFixedTargetLast);
    for (TrackChunk* chunk : target->getTrackChunks(0, kKevroFixedTargetLast)) {
        bool changed = false;
        for (quint32 n : numbers) {
            // A track can have several chunks, so each number goes to the chunk whose span holds
            // it, both ends included.
            if (n >= chunk->getMinSample() && n <= chunk->getMaxSample()) {
                chunk->AddScalarSample(n, 0.0);
                changed = true;
            }
        }
        // Changed chunks are saved while the range is still requested; the release follows after
        // the loop.
        if (changed)
            chunk->saveToDisk();
    }
    target->releaseData(0, kKevroFixedTargetLast);
    target->saveToDisk();
}
