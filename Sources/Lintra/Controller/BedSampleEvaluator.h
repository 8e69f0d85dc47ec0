#pragma once
// The evaluation of one bed sample by the mobility algorithm, shared by the live sample path and
// the reprocessing of stored data (each with an algorithm instance of its own): position and
// force of every sample; once a second (the first sample, then every 20th) the one-second
// statistics, the occupancy and, while occupied, the movement steps with the recording of a
// judged movement (track and annotation); once a minute (every 1200 counted samples) the
// one-minute statistics and microactivity.
//
// Position and force of the samples in between are collected and stored in one batch per track
// at the next one-second step (before its statistics read them), so the per-sample step takes no
// track lock and allocates nothing. Whoever saves or reads those tracks in between calls
// storePending() first.

#include "Datalayer/Tracks/TrackAppendBatch.h"

#include <QVariantMap>
#include <QVector>

#include <functional>

class AlgoV2Library;
class Track;

class BedSampleEvaluator
{
public:
    static constexpr int kChannels = 8;
    static constexpr quint32 kSecondWindow = 20;
    static constexpr quint32 kMinuteWindow = 1200;

    // The tracks it writes.
    struct Tracks
    {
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
    };
    // Inserts a movement annotation at a sample number.
    using Annotate = std::function<void(quint32, const QVariantMap&)>;

    // `algo` stays the caller's; its newRelevantMovement() is to reach noteJudgedMovement().
    BedSampleEvaluator(AlgoV2Library* algo, Annotate annotate);

    // Stores what is pending into the old tracks first.
    void setTracks(const Tracks& tracks);
    const Tracks& tracks() const { return t; }

    // Evaluates the eight calibrated values as sample `sampleNumber`. `atMinute` runs when the
    // one-minute window closes with this sample, before the one-minute statistics.
    void process(quint32 sampleNumber, const QVector<int>& calibrated, const std::function<void()>& atMinute = {});
    // Stores the collected position and force samples into their tracks.
    void storePending();
    // Forgets them (their tracks are going away unsaved).
    void discardPending();
    // The next sample is evaluated with the one-second step (which stores what is pending).
    bool secondStepNext() const { return sampleCounterDsp % kSecondWindow == 0; }
    // The algorithm judged a movement: the next one-second step records it.
    void noteJudgedMovement() { movementJudged = true; }

    quint32 getLastRelevantMovementSample() const { return lastRelevantMovementSample; }
    // Relevant movements by the algorithm's reason 1, 2 and 3, as "r1 / r2 / r3".
    QString reasons() const;

private:
    void recordMovement(quint32 sampleNumber);

    AlgoV2Library* algo;
    Annotate annotate;
    Tracks t;
    TrackAppendBatch positionBatch;
    TrackAppendBatch forceBatch;
    QVector<int> quantized;
    QVector<qint32> window;
    // Samples processed since the last one-minute evaluation: 0 at the start, then 1 to 1200.
    quint32 sampleCounterDsp = 0;
    bool movementJudged = false;
    quint32 lastRelevantMovementSample = 0;
    quint32 reason1 = 0;
    quint32 reason2 = 0;
    quint32 reason3 = 0;
};
