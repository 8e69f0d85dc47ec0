#include "BedReprocessor.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"
#include "Lintra/Dsp/AlgoV2Library.h"

#include <QDebug>

namespace {

constexpr int kChannels = 8;
constexpr quint32 kSecondWindow = 20;
constexpr quint32 kMinuteWindow = 1200;
// Calibrated samples read in one range read: an hour of the bed.
constexpr quint32 kSlice = 72000;

} // namespace

BedReprocessor::BedReprocessor(Measurement* measurement, quint64 serial, const Tracks& tracks, Annotate annotate)
    : measurement(measurement)
    , serial(serial)
    , t(tracks)
    , annotate(std::move(annotate))
    , algo(std::make_unique<AlgoV2Library>(nullptr))
    , calibrated(kChannels, 0)
    , window(int(kSecondWindow) * kChannels, 0)
{
    // Direct: the algorithm reports a judged movement while the step runs.
    QObject::connect(algo.get(), &AlgoV2Library::newRelevantMovement, [this]() { movementJudged = true; });
}

BedReprocessor::~BedReprocessor() = default;

bool BedReprocessor::run()
{
    qDebug().noquote() << " MaxSample of measurement "
            + QString::number(t.position->getNumberOfSamples() ? t.position->getMaxSampleNumber() : 0);
    qDebug().noquote() << " Measurement Path: " + measurement->storagePath();
    clearResults();
    removeMovementAnnotations();
    // Samples keep arriving while this runs: the walk goes on until it has reached the newest.
    for (;;) {
        if (t.calibrated->getNumberOfSamples() == 0)
            break;
        const quint32 last = t.calibrated->getMaxSampleNumber();
        if (walked && last <= lastDone)
            break;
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
    for (Track* track : { t.position, t.positionMean, t.positionVariance, t.force, t.forceMean, t.forceVariance,
                          t.forceMean60s, t.forceVariance60s, t.positionMean60s, t.positionVariance60s, t.summary1s,
                          t.summary60s, t.microactivity60s, t.microactivity15min, t.irrelevantMovements,
                          t.relevantMovements, t.occupied }) {
        if (track)
            track->clearSamples();
    }
}

void BedReprocessor::removeMovementAnnotations()
{
    const QString unit = QString::number(serial, 16);
    for (const QVariant& entry : measurement->getAnnotationsQml(unit, quint16(Track::USER_TAG_ONE))) {
        const QVariantMap annotation = entry.toMap();
        const int type = annotation.value(QStringLiteral("type"), -1).toInt();
        if (type == 0 || type == 1)
            measurement->deleteUserAnnotation(serial, Track::USER_TAG_ONE,
                                              annotation.value(QStringLiteral("sampleNumber")).toUInt());
    }
}

bool BedReprocessor::processUpTo(quint32 last)
{
    quint64 from = walked ? quint64(lastDone) + 1 : t.calibrated->getMinSampleNumber();
    while (from <= last) {
        const quint32 to = quint32(qMin<quint64>(from + kSlice - 1, last));
        qDebug().noquote() << "process chunk, from: " + QString::number(from) + " to " + QString::number(to);
        const auto samples = t.calibrated->getVectorSamplePairs(quint32(from), to);
        for (int i = 0; i < samples.first.size(); ++i) {
            if (aborted)
                return false;
            const QList<double>& values = samples.second.at(i);
            for (int c = 0; c < kChannels; ++c)
                calibrated[c] = c < values.size() ? int(values.at(c)) : 0;
            const quint32 n = samples.first.at(i);
            if (!started) {
                algo->initialize(n);
                algo->setMobilityState(Monitoring::NOT_OCCUPIED);
                started = true;
            }
            processSample(n);
            ++processed;
        }
        lastDone = to;
        walked = true;
        from = quint64(to) + 1;
    }
    return true;
}

// The evaluation of the live sample path, without its reports: one sample's position and force,
// once a second the statistics, occupancy and movements, once a minute the one-minute statistics
// and microactivity.
void BedReprocessor::processSample(quint32 sampleNumber)
{
    algo->setSampleNumber(sampleNumber);
    const int row = int(counter % kSecondWindow);
    std::copy(calibrated.cbegin(), calibrated.cend(), window.begin() + row * kChannels);
    const QVector<int> quantized = algo->quantizeSensorData(calibrated);
    t.position->addScalarSample(sampleNumber, algo->centerMassPerSample(quantized));
    const double force = algo->calcTotalForce(quantized);
    t.force->addScalarSample(sampleNumber, force);
    if (counter % kSecondWindow != 0) {
        ++counter;
        return;
    }
    algo->secondPassed();
    algo->ProvideData(window.constData(), kChannels, kSecondWindow);
    algo->MeanAndVariance(t.position, t.positionMean, t.positionVariance, quint16(kSecondWindow), true);
    algo->MeanAndVariance(t.force, t.forceMean, t.forceVariance, quint16(kSecondWindow), true);
    algo->simpleBedOccupancyDetection(force * algo->getWeightFactor());
    const bool occupied = algo->GetIsOccupied() != 0;
    if (occupied) {
        algo->stepDetectionStateMachine();
        recordMovement(sampleNumber);
    }
    if (counter == kMinuteWindow) {
        algo->MeanAndVariance(t.position, t.positionMean60s, t.positionVariance60s, quint16(kMinuteWindow), occupied);
        algo->MeanAndVariance(t.force, t.forceMean60s, t.forceVariance60s, quint16(kMinuteWindow), occupied);
        algo->calcMicroactivity(t.positionVariance60s, t.microactivity60s, t.microactivity15min, occupied);
        counter = 1;
    } else {
        ++counter;
    }
}

void BedReprocessor::recordMovement(quint32 sampleNumber)
{
    Movement* movement = algo->getLastMovement();
    const quint32 movementSample = movement->getMovementSampleNumber();
    const bool relevant = movement->getIsRelevant();
    movement->setIsRelevant(false);
    const bool judged = movementJudged;
    movementJudged = false;
    if (!judged || movementSample > sampleNumber || sampleNumber - movementSample >= kSecondWindow)
        return;
    if (relevant) {
        lastRelevantMovementSample = movementSample;
        t.relevantMovements->addScalarSample(movementSample, 1.0);
        switch (algo->getLastReasonRelevant()) {
        case 1: ++reason1; break;
        case 2: ++reason2; break;
        case 3: ++reason3; break;
        default: break;
        }
        annotate(movementSample, { { QStringLiteral("type"), 0 }, { QStringLiteral("relevant movement"), 1.0 },
                                   { QStringLiteral("color"), QStringLiteral("LightSlateGrey") } });
    } else {
        t.irrelevantMovements->addScalarSample(movementSample, 1.0);
        annotate(movementSample, { { QStringLiteral("type"), 1 },
                                   { QStringLiteral("irrelevant movement"), movement->getDisplacement() },
                                   { QStringLiteral("color"), QStringLiteral("LightSteelBlue") } });
    }
}

quint32 BedReprocessor::relevantMovements() const
{
    return t.relevantMovements->getNumberOfSamples();
}

quint32 BedReprocessor::irrelevantMovements() const
{
    return t.irrelevantMovements->getNumberOfSamples();
}

QString BedReprocessor::reasons() const
{
    return QString::number(reason1) + " / " + QString::number(reason2) + " / " + QString::number(reason3);
}
