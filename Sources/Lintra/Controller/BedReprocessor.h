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

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class AlgoV2Library;
class Measurement;
class Track;

class BedReprocessor
{
public:
    // The tracks it reads and writes, bound by the controller.
    struct Tracks
    {
        Track* calibrated = nullptr;
        Track* position = nullptr;
        Track* positionMean = nullptr;
        Track* positionVariance = nullptr;
        Track* force = nullptr;
        Track* forceMean = nullptr;
        Track* forceVariance = nullptr;
        Track* positionMean60s = nullptr;
        Track* positionVariance60s = nullptr;
        Track* forceMean60s = nullptr;
        Track* forceVariance60s = nullptr;
        Track* microactivity60s = nullptr;
        Track* microactivity15min = nullptr;
        Track* relevantMovements = nullptr;
        Track* irrelevantMovements = nullptr;
        Track* occupied = nullptr;
        Track* summary1s = nullptr;
        Track* summary60s = nullptr;
        Track* activities = nullptr;
    };
    // Inserts a movement annotation at a sample number (the controller's annotation writer).
    using Annotate = std::function<void(quint32, const QVariantMap&)>;

    BedReprocessor(Measurement* measurement, quint64 serial, const Tracks& tracks, Annotate annotate);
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
    QString reasons() const;

private:
    void clearResults();
    void removeMovementAnnotations();
    // Evaluates the calibrated samples after the last one evaluated, up to `last`.
    bool processUpTo(quint32 last);
    void processSample(quint32 sampleNumber);
    void recordMovement(quint32 sampleNumber);

    Measurement* measurement;
    quint64 serial;
    Tracks t;
    Annotate annotate;
    std::unique_ptr<AlgoV2Library> algo;
    std::atomic<bool> aborted { false };

    QVector<int> calibrated;
    QVector<qint32> window;
    quint32 counter = 0;
    bool started = false;  // the algorithm has its first sample
    bool walked = false;   // lastDone holds the end of the walk so far
    quint32 lastDone = 0;
    quint64 processed = 0;
    bool movementJudged = false;
    quint32 lastRelevantMovementSample = 0;
    quint32 reason1 = 0;
    quint32 reason2 = 0;
    quint32 reason3 = 0;
};
