#pragma once
// Recomputes the bed measurement's derived tracks from its stored calibrated samples with an
// algorithm instance of its own, connected to nothing of the live bed: no alarm output, screen
// state or web-service report follows from historic data, and the live algorithm keeps its state.
//
// It rebuilds position, force, their one-second and one-minute statistics, microactivity, the
// movement tracks and the movement annotations (types 0 and 1); the single-state tracks and every
// other annotation are left as they are. run() works on a pool thread while the live sample path
// stores its samples without evaluating them; catchUp() then evaluates, in the controller's
// thread, what arrived since, so the tracks continue without a gap.

#include "Lintra/Controller/BedSampleEvaluator.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class AlgoV2Library;
class Measurement;
class Track;

class BedReprocessor
{
public:
    // The tracks it reads and writes besides the evaluator's, bound by the controller.
    struct Tracks
    {
        Track* calibrated = nullptr;
        Track* occupied = nullptr;
        Track* summary1s = nullptr;
        Track* summary60s = nullptr;
        BedSampleEvaluator::Tracks results;
    };

    BedReprocessor(Measurement* measurement, quint64 serial, const Tracks& tracks,
                   BedSampleEvaluator::Annotate annotate);
    ~BedReprocessor();
    BedReprocessor(const BedReprocessor&) = delete;
    BedReprocessor& operator=(const BedReprocessor&) = delete;

    // Clears the derived tracks and the movement annotations and evaluates every stored
    // calibrated sample, also those stored while it runs. False when aborted.
    bool run();
    // Evaluates the calibrated samples stored after the last one evaluated.
    void catchUp();
    // Makes a running run() return at the next sample.
    void abort() { aborted = true; }

    quint64 processedSamples() const { return processed; }
    quint32 relevantMovements() const;
    quint32 irrelevantMovements() const;
    QString reasons() const { return evaluator.reasons(); }

private:
    void clearResults();
    void removeMovementAnnotations();
    // Evaluates the calibrated samples after the last one evaluated, up to `last`.
    bool processUpTo(quint32 last);

    Measurement* measurement;
    quint64 serial;
    Tracks t;
    std::unique_ptr<AlgoV2Library> algo;
    BedSampleEvaluator evaluator;
    std::atomic<bool> aborted { false };

    QVector<int> calibrated;
    bool started = false;  // the algorithm has its first sample
    bool walked = false;   // lastDone holds the end of the walk so far
    quint32 lastDone = 0;
    quint64 processed = 0;
};
