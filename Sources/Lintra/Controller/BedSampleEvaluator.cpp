/*
 * Turns each calibrated sample into a position and a force value, and derives the slower results
 * from these. The values pass through the two batches into their tracks, from which the statistics
 * read them back, so the batches must be stored before any statistics run. sampleCounterDsp alone
 * sets the rhythm of the one-second and one-minute steps; sample numbers play no part in it, so
 * gaps in the numbering do not shift the steps. movementJudged is raised from outside through
 * noteJudgedMovement() and used up by recordMovement().
 */
#include "BedSampleEvaluator.h"

#include "Datalayer/Tracks/Track.h"
#include "Lintra/Dsp/AlgoV2Library.h"

#include <QDebug>

BedSampleEvaluator::BedSampleEvaluator(AlgoV2Library* algo, Annotate annotate)
    : algo(algo)
    , annotate(std::move(annotate))
    , window(int(kSecondWindow) * kChannels, 0)
{
}

void BedSampleEvaluator::setTracks(const Tracks& tracks)
{
    positionBatch.setTrack(tracks.position);
    forceBatch.setTrack(tracks.force);
    t = tracks;
}

void BedSampleEvaluator::storePending()
{
    positionBatch.store();
    forceBatch.store();
}

void BedSampleEvaluator::discardPending()
{
    positionBatch.discard();
    forceBatch.discard();
}

// `calibrated` must hold kChannels values: the copy below writes all it is given, and a longer
// vector would run into the next row or past the window.
void BedSampleEvaluator::process(quint32 sampleNumber, const QVector<int>& calibrated,
                                 const std::function<void()>& atMinute)
{
    algo->setSampleNumber(sampleNumber);
    // The window is a ring of 20 rows. At a one-second step the newest sample has just gone into
    // row 0, and rows 1 to 19 hold the 19 samples before it; at the very first step those are
    // still zeros.
    const int row = int(sampleCounterDsp % kSecondWindow);
    std::copy(calibrated.cbegin(), calibrated.cend(), window.begin() + row * kChannels);

    algo->quantizeSensorData(calibrated, quantized);
    positionBatch.addScalar(sampleNumber, algo->centerMassPerSample(quantized));
    const double force = algo->calcTotalForce(quantized);
    forceBatch.addScalar(sampleNumber, force);

    if (sampleCounterDsp % kSecondWindow != 0) {
        ++sampleCounterDsp;
        return;
    }

    // Once a second (the first sample after the start, then every 20th); the statistics read
    // the second's samples from the tracks.
    storePending();
    algo->secondPassed();
    algo->ProvideData(window.constData(), kChannels, kSecondWindow);
    algo->MeanAndVariance(t.position, t.positionMean, t.positionVariance, quint16(kSecondWindow), true);
    algo->MeanAndVariance(t.force, t.forceMean, t.forceVariance, quint16(kSecondWindow), true);
    algo->simpleBedOccupancyDetection(force * algo->getWeightFactor());
    const bool occupied = algo->GetIsOccupied() != 0;
    // The state machine runs first, so a movement it reports during this call is recorded in the
    // same step. While the bed is empty the flag stays raised, and the age check in
    // recordMovement() later drops a movement that has become too old.
    if (occupied) {
        algo->stepDetectionStateMachine();
        recordMovement(sampleNumber);
    }

    // 1200 is a multiple of 20, so the minute always closes on a one-second step.
    if (sampleCounterDsp == kMinuteWindow) {
        if (atMinute)
            atMinute();
        algo->MeanAndVariance(t.position, t.positionMean60s, t.positionVariance60s, quint16(kMinuteWindow), occupied);
        algo->MeanAndVariance(t.force, t.forceMean60s, t.forceVariance60s, quint16(kMinuteWindow), occupied);
        // Reads the one-minute position variance, so it has to follow the statistics above.
        algo->calcMicroactivity(t.positionVariance60s, t.microactivity60s, t.microactivity15min, occupied);
        // Back to 1, not 0: this sample has already had its one-second step, and 0 would give the
        // next sample another one.
        sampleCounterDsp = 1;
    } else {
        ++sampleCounterDsp;
    }
}

void BedSampleEvaluator::recordMovement(quint32 sampleNumber)
{
    Movement* movement = algo->getLastMovement();
    const quint32 movementSample = movement->getMovementSampleNumber();
    qDebug().noquote() << " time last relevant movement: "
                              + QString::number(qint64(sampleNumber) - lastRelevantMovementSample) + " 2 minutes: "
                              + QString::number(2400);
    // The relevance is read before the flag is cleared: the judgement decides which track the
    // movement goes to.
    const bool relevant = movement->getIsRelevant();
    movement->setIsRelevant(false);

    // Only a movement the algorithm judged since the last recording, and judged within the last
    // second; the reference that a sensor start or an occupied bed resets is no movement.
    const bool judged = movementJudged;
    movementJudged = false;
    // The middle test keeps the unsigned subtraction from wrapping. At sample 5000 a movement at
    // 4981 (19 back) is recorded, one at 4980 (20 back) is not.
    if (!judged || movementSample > sampleNumber || sampleNumber - movementSample >= kSecondWindow)
        return;

    if (relevant) {
        lastRelevantMovementSample = movementSample;
        t.relevantMovements->addScalarSample(movementSample, 1.0);
        // Other reasons are not counted, so the three counters may add up to less than the
        // relevant movements recorded.
        switch (algo->getLastReasonRelevant()) {
        case 1: ++reason1; break;
        case 2: ++reason2; break;
        case 3: ++reason3; break;
        default: break;
        }
        // Types 0 and 1 are what BedReprocessor deletes before it evaluates anew; a changed number
        // here must be changed there too.
        annotate(movementSample, { { QStringLiteral("type"), 0 }, { QStringLiteral("relevant movement"), 1.0 },
                                   { QStringLiteral("color"), QStringLiteral("LightSlateGrey") } });
    } else {
        t.irrelevantMovements->addScalarSample(movementSample, 1.0);
        annotate(movementSample, { { QStringLiteral("type"), 1 },
                                   { QStringLiteral("irrelevant movement"), movement->getDisplacement() },
                                   { QStringLiteral("color"), QStringLiteral("LightSteelBlue") } });
    }
}

QString BedSampleEvaluator::reasons() const
{
    return QString::number(reason1) + " / " + QString::number(reason2) + " / " + QString::number(reason3);
}
