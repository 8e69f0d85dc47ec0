// Movements, their judging, microactivity and the traffic-light mobility state of the mobility
// algorithm.
#include "AlgoV2Library.h"

#include "Datalayer/Tracks/Track.h"
#include "Log/LoggingCategories.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// Property of the 60-second microactivity track: the write of its last minute score, unique in
// the program, so that an algorithm instance sees whether another one (the reprocessing's, or
// one before a restart) wrote the track since its own last write.
const char kMinuteScoreWrite[] = "minuteScoreWrite";
std::atomic<quint64> lastMinuteScoreWrite { 0 };

} // namespace

// ---- movement detection ----

void AlgoV2Library::stepDetectionStateMachine()
{
    const bool dynamic = hasDynamic();
    switch (movemementState) {
    case Init:
        transitionToMoving();
        break;
    case Moving:
        noDynamicsSince = 0;
        if (dynamic) {
            nextMovemementState = Moving;
        } else {
            nextMovemementState = WaitFinishMovement;
            emit movementStatusChanged(QStringLiteral("WaitFinishMovement"));
            qCDebug(vkDsp).noquote() << " WaitFinishMovement";
        }
        break;
    case WaitFinishMovement:
        if (dynamic) {
            // The movement goes on: its start is taken anew.
            transitionToMoving();
        } else if (++noDynamicsSince >= Ndyn) {
            transitionToResting(sampleNumber);
        }
        break;
    case Resting:
        if (dynamic)
            transitionToMoving();
        break;
    }
    movemementState = nextMovemementState;
}

void AlgoV2Library::transitionToMoving()
{
    nextMovemementState = Moving;
    currentMovement.setMovementStart(currentMeanPosition);
    emit movementStatusChanged(QStringLiteral("Moving"));
    qCDebug(vkDsp).noquote() << " Moving";
}

void AlgoV2Library::transitionToResting(quint32 atSample)
{
    nextMovemementState = Resting;
    currentMovement.setMovementEnd(currentMeanPosition);
    currentMovement.setMovementSampleNumber(atSample);
    detectRelevantMovement();
    currentDisplacementLevel = quantizeDisplacement(currentMovement.getDisplacement());
    emit movementStatusChanged(QStringLiteral("Resting"));
    qCDebug(vkDsp).noquote() << " Resting";
}

void AlgoV2Library::detectRelevantMovement()
{
    // Small movements of the last 10 minutes only.
    for (auto it = movementBuffer.begin(); it != movementBuffer.end();) {
        if (qint64(sampleNumber) - qint64((*it)->getMovementSampleNumber()) > kMovementBufferAgeSamples) {
            qCDebug(vkDsp).noquote() << "Removing old Movement from buffer";
            it = movementBuffer.erase(it);
        } else {
            ++it;
        }
    }

    const double displacement = currentMovement.getDisplacement();
    qCDebug(vkDsp).noquote() << " Displacement: " << displacement << " Limit: " << EdLarge;

    // Rule 1: a large movement.
    if (std::fabs(displacement) > EdLarge) {
        lastReasonRelevant = 1;
        setRelevantMovement(true);
        whipeStoredMovements();
        return;
    }

    // Rule 2: a minimum movement that ends far from where the last judged one started or ended.
    if (std::fabs(displacement) > EdMin) {
        const double end = currentMovement.getMovementEnd();
        const double distLastStart = std::fabs(lastRelevantMovement.getMovementStart() - end);
        const double distLastEnd = std::fabs(lastRelevantMovement.getMovementEnd() - end);
        qCDebug(vkDsp).noquote() << " min movement detected: " << displacement << " distLastStart: "
                                 << distLastStart << " distLastEnd: " << distLastEnd;
        if (distLastEnd > EdLarge || distLastStart > EdLarge) {
            lastReasonRelevant = 2;
            setRelevantMovement(true);
        }
        // Otherwise neither judged nor stored: the time without movement keeps running.
        return;
    }

    // Rule 3: a series of small movements whose ends spread over more than the large limit.
    auto stored = std::make_unique<Movement>();
    stored->assign(currentMovement);
    movementBuffer.push_back(std::move(stored));
    // Both searches start beyond every possible position, so negative positions count.
    double minEnd = std::numeric_limits<double>::max();
    double maxEnd = std::numeric_limits<double>::lowest();
    for (const auto& m : movementBuffer) {
        minEnd = std::min(minEnd, m->getMovementEnd());
        maxEnd = std::max(maxEnd, m->getMovementEnd());
    }
    if (maxEnd - minEnd > EdLarge) {
        lastReasonRelevant = 3;
        setRelevantMovement(true);
        whipeStoredMovements();
        qCDebug(vkDsp).noquote() << "RELEVANT AT : " << sampleNumber << " STAIRS RULE max end: " << maxEnd
                                 << "minEnd: " << minEnd;
        return;
    }

    setRelevantMovement(false);
}

void AlgoV2Library::setRelevantMovement(bool isRelevant)
{
    currentMovement.setIsRelevant(isRelevant);
    currentMovement.setMovementSampleNumber(sampleNumber);
    // Every judged movement, relevant or not, counts as activity.
    stateMachineEvent(EVENT_RELEVANT_ACTIVITY);
    // The time without movement restarts here.
    lastRelevantMovement.assign(currentMovement);
    emit newRelevantMovement();
    hasNewRelevantMovement = true;
}

void AlgoV2Library::whipeStoredMovements()
{
    movementBuffer.clear();
    qCDebug(vkDsp).noquote() << " Whiping stored movements at: " << sampleNumber;
}

// ---- mobility state ----

void AlgoV2Library::stateMachineEvent(stateMachineEvents event)
{
    const qint64 elapsedMs = msSince(lastRelevantMovement.getMovementSampleNumber());
    const Settings& s = settings();
    const double hours = s.alarmTimeoutHours;
    qint64 alarmLimitMs = qint64(hours * 3600.0 * 1000.0);
    qint64 warningLimitMs = qint64((hours - 0.5) * 3600.0 * 1000.0);
    if (s.alarmTestMode) {
        alarmLimitMs /= 60;
        warningLimitMs /= 60;
    }

    switch (event) {
    case EVENT_BED_IDLE:
        setMobilityState(Monitoring::NOT_OCCUPIED);
        break;
    case EVENT_TIMEOUT_WARNING:
        setMobilityState(Monitoring::WARNING_ACTIVITY);
        break;
    case EVENT_TIMEOUT_ALARM:
        setMobilityState(Monitoring::ALARM_ACTIVITY);
        break;
    case EVENT_RELEVANT_ACTIVITY:
        if (bIsOccupied)
            setMobilityState(Monitoring::GOOD_ACTIVITY);
        break;
    default:
        break;
    }

    const bool secondPassedWithTimeout = event == EVENT_SECOND_PASSED && hours > 0;
    switch (mobilityState) {
    case Monitoring::GOOD_ACTIVITY:
        if (secondPassedWithTimeout && elapsedMs > warningLimitMs)
            stateMachineEvent(EVENT_TIMEOUT_WARNING);
        break;
    case Monitoring::WARNING_ACTIVITY:
        if (secondPassedWithTimeout && elapsedMs > alarmLimitMs)
            stateMachineEvent(EVENT_TIMEOUT_ALARM);
        break;
    case Monitoring::NOT_OCCUPIED:
        if (event == EVENT_BED_OCCUPIED) {
            // The time without movement starts when the bed is occupied.
            lastRelevantMovement.setMovementSampleNumber(sampleNumber);
            setMobilityState(Monitoring::GOOD_ACTIVITY);
        }
        break;
    default:
        break;
    }
}

void AlgoV2Library::secondPassed()
{
    stateMachineEvent(EVENT_SECOND_PASSED);
    if (bedEmptySinceSampleNumber != 0 && msSince(bedEmptySinceSampleNumber) > settings().idleTimeoutMs)
        stateMachineEvent(EVENT_BED_IDLE);
}

void AlgoV2Library::setMobilityState(const Monitoring::TrafficLightStates& state)
{
    if (state == mobilityState)
        return;
    mobilityState = state;
    emit mobilityStateChanged();
    qCDebug(vkDsp).noquote() << " new mobility State: " << getStateString();
}

QString AlgoV2Library::getStateString() const
{
    return stateString(mobilityState);
}

QString AlgoV2Library::stateString(Monitoring::TrafficLightStates state)
{
    switch (state) {
    case Monitoring::NOT_OCCUPIED:
        return QStringLiteral("NOT_OCCUPIED");
    case Monitoring::SENSOR_OFFLINE:
        return QStringLiteral("OCCUPIED_NO_SENSOR");
    case Monitoring::GOOD_ACTIVITY:
        return QStringLiteral("GOOD_ACTIVITY");
    case Monitoring::WARNING_ACTIVITY:
        return QStringLiteral("WARNING_ACTIVITY");
    case Monitoring::ALARM_ACTIVITY:
        return QStringLiteral("ALARM_ACTIVITY");
    }
    return QString();
}

// ---- microactivity ----

bool AlgoV2Library::minuteScoresHold(Track* microactivity60s, quint32 next)
{
    const MinuteScores& m = minuteScores;
    return m.track == microactivity60s && m.write != 0
        && microactivity60s->property(kMinuteScoreWrite).toULongLong() == m.write && next > m.newest
        && microactivity60s->getNumberOfSamples() == m.count && microactivity60s->getMaxSampleNumber() == m.newest;
}

void AlgoV2Library::calcMicroactivity(Track* positionVariance60s, Track* microactivity60s, Track* microactivity15min,
                                      bool occupied)
{
    // A statistics track without samples yields no microactivity.
    if (!positionVariance60s || !microactivity60s || !microactivity15min
        || positionVariance60s->getNumberOfSamples() == 0)
        return;
    const quint32 last = positionVariance60s->getMaxSampleNumber();

    int score = 0;
    if (occupied) {
        const bool smallDisplacement = currentDisplacementLevel >= 1 && currentDisplacementLevel <= 3;
        score = ((smallDisplacement ? 9 : 0) + 4 * int(currentForceVarianceLevel)) / 5;
    }
    const bool held = minuteScoresHold(microactivity60s, last);
    microactivity60s->addScalarSample(last, double(score));
    const quint32 count = microactivity60s->getNumberOfSamples();

    // The window of the 15-minute mean: the minute scores from 15 minutes before up to this one.
    static constexpr quint32 kHalfWindow = 9000;  // 7.5 minutes of samples
    const quint32 first = last > 2 * kHalfWindow ? last - 2 * kHalfWindow : 0;
    MinuteScores& m = minuteScores;
    if (held && count == m.count + 1) {
        m.scores.emplace_back(last, double(score));
    } else {
        // First use, or the track was written by someone else since: the window is read once.
        m.scores.clear();
        microactivity60s->requestData(first, last);
        const QPair<QList<unsigned int>, QList<double>> stored = microactivity60s->getScalarSamplePairs(first, last);
        microactivity60s->releaseData(first, last);
        for (int i = 0; i < stored.first.size(); ++i)
            m.scores.emplace_back(stored.first.at(i), stored.second.at(i));
    }
    while (!m.scores.empty() && m.scores.front().first < first)
        m.scores.pop_front();
    m.track = microactivity60s;
    m.count = count;
    m.newest = microactivity60s->getMaxSampleNumber();
    m.write = ++lastMinuteScoreWrite;
    microactivity60s->setProperty(kMinuteScoreWrite, QVariant(qulonglong(m.write)));

    if (last <= kHalfWindow) {
        qCDebug(vkDsp).noquote() << "calcMicroactivity has too little samples yet";
        return;
    }
    if (m.scores.empty())
        return;
    double mean = 0.0;
    if (occupied) {
        for (const auto& s : m.scores)
            mean += s.second;
        mean /= double(m.scores.size());
    }
    microactivity15min->addScalarSample(last - kHalfWindow, mean);
}
