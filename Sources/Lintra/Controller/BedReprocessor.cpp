/*
 * Walks the stored calibrated samples slice by slice and feeds them to an evaluator that writes
 * the derived tracks anew. run() empties the results first, walks until it has reached the newest
 * sample and then saves; catchUp() resumes the walk where it stopped. Both go through
 * processUpTo() and share lastDone, walked and the algorithm's state, so a later call continues
 * the same evaluation. These are plain members without a lock, so run() and catchUp() must not
 * overlap; only the abort flag is atomic.
 */
#include "BedReprocessor.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"
#include "Lintra/Dsp/AlgoV2Library.h"

#include <QDebug>

namespace {

// Calibrated samples read in one range read: an hour of the bed.
constexpr quint32 kSlice = 72000;

} // namespace

// The evaluator takes algo.get(), so algo must stay declared before it in the class: members are
// initialized in declaration order.
BedReprocessor::BedReprocessor(Measurement* measurement, quint64 serial, const Tracks& tracks,
                               BedSampleEvaluator::Annotate annotate)
    : measurement(measurement)
    , serial(serial)
    , t(tracks)
    , algo(std::make_unique<AlgoV2Library>(nullptr))
    , evaluator(algo.get(), std::move(annotate))
    , calibrated(BedSampleEvaluator::kChannels, 0)
{
    evaluator.setTracks(t.results);
    // Direct: the algorithm reports a judged movement while the step runs.
    QObject::connect(algo.get(), &AlgoV2Library::newRelevantMovement, [this]() { evaluator.noteJudgedMovement(); });
}

// Defaulted here and not in the header, because the unique_ptr can delete AlgoV2Library only where
// that type is complete.
BedReprocessor::~BedReprocessor() = default;

bool BedReprocessor::run()
{
    qDebug().noquote() << " MaxSample of measurement "
            + QString::number(t.results.position->getNumberOfSamples() ? t.results.position->getMaxSampleNumber() : 0);
    qDebug().noquote() << " Measurement Path: " + measurement->storagePath();
    clearResults();
    removeMovementAnnotations();
    // Samples keep arriving while this runs: the walk goes on until it has reached the newest.
    for (;;) {
        if (t.calibrated->getNumberOfSamples() == 0)
            break;
        const quint32 last = t.calibrated->getMaxSampleNumber();
        // With 1000 as the newest number the first pass ends at 1000; if 1040 has arrived
        // meanwhile, a second pass evaluates 1001 to 1040, and the third finds nothing newer and
        // leaves.
        if (walked && last <= lastDone)
            break;
        // An aborted walk returns before the two saves below.
        if (!processUpTo(last))
            return false;
    }
    measurement->saveAllTrackLists();
    measurement->saveToDisk();
    return true;
}

void BedReprocessor::catchUp()
{
    if (t.calibrated->getNumberOfSamples() > 0)
        processUpTo(t.calibrated->getMaxSampleNumber());
}

void BedReprocessor::clearResults()
{
    const BedSampleEvaluator::Tracks& r = t.results;
    // The calibrated track is missing from this list on purpose: it is the input of the walk.
    // Tracks that are not bound are skipped.
    for (Track* track : { r.position, r.positionMean, r.positionVariance, r.force, r.forceMean, r.forceVariance,
                          r.forceMean60s, r.forceVariance60s, r.positionMean60s, r.positionVariance60s, t.summary1s,
                          t.summary60s, r.microactivity60s, r.microactivity15min, r.irrelevantMovements,
                          r.relevantMovements, t.occupied }) {
        if (track)
            track->clearSamples();
    }
}

void BedReprocessor::removeMovementAnnotations()
{
    const QString unit = QString::number(serial, 16);
    for (const QVariant& entry : measurement->getAnnotationsQml(unit, quint16(Track::USER_TAG_ONE))) {
        const QVariantMap annotation = entry.toMap();
        // An annotation without a type reads as -1 and is therefore kept.
        const int type = annotation.value(QStringLiteral("type"), -1).toInt();
        if (type == 0 || type == 1)
            measurement->deleteUserAnnotation(serial, Track::USER_TAG_ONE,
                                              annotation.value(QStringLiteral("sampleNumber")).toUInt());
    }
}

bool BedReprocessor::processUpTo(quint32 last)
{
    // 64 bits wide, so that the step past the largest 32-bit sample number ends the loop instead
    // of wrapping to 0.
    quint64 from = walked ? quint64(lastDone) + 1 : t.calibrated->getMinSampleNumber();
    while (from <= last) {
        // Both ends are inclusive: from 0 to 100000 gives the slices 0 to 71999 and 72000 to
        // 100000.
        const quint32 to = quint32(qMin<quint64>(from + kSlice - 1, last));
        qDebug().noquote() << "process chunk, from: " + QString::number(from) + " to " + QString::number(to);
        const auto samples = t.calibrated->getVectorSamplePairs(quint32(from), to);
        for (int i = 0; i < samples.first.size(); ++i) {
            if (aborted) {
                evaluator.storePending();
                return false;
            }
            const QList<double>& values = samples.second.at(i);
            // The buffer keeps exactly kChannels values, as the evaluator's window row requires:
            // missing channels become 0, surplus ones are dropped and fractions are cut off.
            for (int c = 0; c < BedSampleEvaluator::kChannels; ++c)
                calibrated[c] = c < values.size() ? int(values.at(c)) : 0;
            const quint32 n = samples.first.at(i);
            if (!started) {
                algo->initialize(n);
                algo->setMobilityState(Monitoring::NOT_OCCUPIED);
                started = true;
            }
            evaluator.process(n, calibrated);
            ++processed;
        }
        // Up to 19 samples may still wait for their one-second step; storing them makes position
        // and force complete up to lastDone.
        evaluator.storePending();
        lastDone = to;
        walked = true;
        from = quint64(to) + 1;
    }
    return true;
}

quint32 BedReprocessor::relevantMovements() const
{
    return t.results.relevantMovements->getNumberOfSamples();
}

quint32 BedReprocessor::irrelevantMovements() const
{
    return t.results.irrelevantMovements->getNumberOfSamples();
}
