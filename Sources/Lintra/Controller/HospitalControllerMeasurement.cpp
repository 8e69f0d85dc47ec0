// The start of the bed measurement once the clock is set, the set-up of the one long-running
// measurement with its tracks, the controller's annotations and the saving of the measurement.

#include "HospitalController.h"

#include "Clock.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Lintra/Datalayer/Restinterfaces/Ping.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QThread>
#include <QQmlEngine>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

namespace {

// The tracks a new bed measurement starts with, in this order.
const Track::TrackIDs kCreatedTracks[] = {
    Track::K77_BED_SENSOR_TRACK_RAW, Track::K77_BED_SENSOR_TRACK, Track::K77_POSITION,
    Track::K77_POSITION_MEAN, Track::K77_POSITION_VARIANCE, Track::K77_TOTAL_FORCE,
    Track::K77_FORCE_MEAN, Track::K77_FORCE_VARIANCE, Track::K77_SUMMARY_1s,
    Track::K77_SUMMARY_60s, Track::K77_POSITION_MEAN_60s, Track::K77_POSITION_VARIANCE_60s,
    Track::K77_FORCE_MEAN_60s, Track::K77_FORCE_VARIANCE_60s, Track::K77_STATE_GREEN,
    Track::K77_STATE_ORANGE, Track::K77_STATE_RED, Track::K77_STATE,
    Track::K77_STATE_BED_EMPTY, Track::K77_STATE_SYSTEM_ERROR, Track::K77_MICROACTIVITY_60s,
    Track::K77_MICROACTIVITY_15min,
};

const QString kLabel = QStringLiteral("Mobility Monitor");

// Chunk capacities of the bed's tracks. The regular save rewrites a track's open chunk whole,
// so a chunk that keeps growing for a day would be written a hundred times over. A chunk of the
// tracks written every poll cycle or every second holds half an hour of them (about three
// saves: each sample is written about twice in all); the sparse tracks (once a minute,
// movements, states, annotations) keep small files however long their chunk stays open. The
// single-state tracks and the annotations save at each change, so their chunks are smaller still.
constexpr quint32 kHalfHourOfCycles = 1800u * HospitalController::kSamplingRate;
constexpr quint32 kHalfHourOfSeconds = 1800u;
constexpr quint32 kSparseChunkSamples = 1200u;
constexpr quint32 kStateChunkSamples = 256u;
constexpr quint32 kAnnotationChunkSamples = 128u;

// Lowers the tracks' chunk capacity to at most `capacity` (chunks already larger stay so).
void setChunkCapacities(std::initializer_list<Track*> tracks, quint32 capacity)
{
    for (Track* t : tracks) {
        if (t && t->getMaxNumberOfSamplesPerChunk() > capacity)
            t->setMaxNumberOfSamplesPerChunk(capacity);
    }
}

// Annotations are sparse: a free number is always found within a few steps.
constexpr int kMaxAnnotationShift = 10000;

} // namespace

// ---- the start (waiting for the clock: HospitalControllerClock.cpp) ----

void HospitalController::startMeasurement()
{
    if (stopped || activeMeasurement)
        return;
    setupActiveMeasurement();
    updateCalibration();
    startMonitoring();
}

void HospitalController::startMonitoring()
{
    secondTimer->start();
    pingTimer->start();
    sampleNumberTimer->start();
    updateSampleNumber();
    // The sensor counts as offline until it reports otherwise.
    handleSensorOnline(false);
    bedSensor->start();
}

// ---- set-up of the measurement ----

void HospitalController::setupActiveMeasurement()
{
    if (!activeMeasurement && !loadActiveMeasurement())
        createActiveMeasurement();
    bindTracks();
    activeMeasurement->saveToDisk();

    numbering.setStart(activeMeasurement->getStartTime().toMSecsSinceEpoch(), kSamplingRate);
    if (positionTrack->getNumberOfSamples() > 0)
        numbering.setLastWritten(positionTrack->getMaxSampleNumber());
    else
        numbering.clearLastWritten();
    updateSampleNumber();
    sanitizeSingleStateTracks();
}

bool HospitalController::loadActiveMeasurement()
{
    auto* loaded = new Measurement(nullptr, hospitalMeasurementNumber);
    if (!loaded->loadSelfFromDisk()) {
        delete loaded;
        return false;
    }
    loaded->loadMeasurementDataFromDisk();
    activeMeasurement = loaded;
    activeMeasurement->setSamplingRate(kSamplingRate);
    activeMeasurement->addDeviceToMeasurement(bedSensor->getSerial());
    activeMeasurement->setLabel(kLabel);
    qDebug().noquote() << " Loaded bed measurement " + activeMeasurement->getMeasurementIDString() + " started "
            + activeMeasurement->getStartTime().toString(Qt::ISODateWithMs);
    listMeasurementOnHost();
    return true;
}

void HospitalController::createActiveMeasurement()
{
    qDebug().noquote() << " Creating bed measurement " + QString::number(hospitalMeasurementNumber, 16);
    activeMeasurement = new Measurement(nullptr, hospitalMeasurementNumber);
    activeMeasurement->setMeasurementType(VelkorHelper::getSelectedApp());
    activeMeasurement->setLabel(kLabel);
    activeMeasurement->setStartTime(Clock::instance()->now());
    activeMeasurement->setMeasurementType(VelkorHelper::BRIXO);
    activeMeasurement->setSamplingRate(kSamplingRate);
    const quint64 serial = bedSensor->getSerial();
    activeMeasurement->addDeviceToMeasurement(serial);
    for (Track::TrackIDs id : kCreatedTracks)
        activeMeasurement->AddTrackFromID(serial, id, 0);
    listMeasurementOnHost();
}

void HospitalController::listMeasurementOnHost()
{
    QQmlEngine::setObjectOwnership(activeMeasurement, QQmlEngine::CppOwnership);
    if (measurementManager)
        measurementManager->addMeasurementOnHostToList(activeMeasurement);
    emit measurementChanged();
}

void HospitalController::bindTracks()
{
    TrackList* list = activeMeasurement->getTrackList(bedSensor->getSerial());
    auto track = [list](Track::TrackIDs id) { return list->getTrackById(quint16(id), true); };
    rawDataTrack = track(Track::K77_BED_SENSOR_TRACK_RAW);
    calibratedDataTrack = track(Track::K77_BED_SENSOR_TRACK);
    rawBatch.setTrack(rawDataTrack);
    calibratedBatch.setTrack(calibratedDataTrack);
    positionTrack = track(Track::K77_POSITION);
    positionMeanTrack = track(Track::K77_POSITION_MEAN);
    positionVarianceTrack = track(Track::K77_POSITION_VARIANCE);
    forceTrack = track(Track::K77_TOTAL_FORCE);
    forceMeanTrack = track(Track::K77_FORCE_MEAN);
    forceVarianceTrack = track(Track::K77_FORCE_VARIANCE);
    positionMeanTrack60s = track(Track::K77_POSITION_MEAN_60s);
    positionVarianceTrack60s = track(Track::K77_POSITION_VARIANCE_60s);
    forceMeanTrack60s = track(Track::K77_FORCE_MEAN_60s);
    forceVarianceTrack60s = track(Track::K77_FORCE_VARIANCE_60s);
    stateGreenTrack = track(Track::K77_STATE_GREEN);
    stateOrangeTrack = track(Track::K77_STATE_ORANGE);
    stateRedTrack = track(Track::K77_STATE_RED);
    stateTrack = track(Track::K77_STATE);
    stateEmptyTrack = track(Track::K77_STATE_BED_EMPTY);
    stateSystemError = track(Track::K77_STATE_SYSTEM_ERROR);
    microactivityTrack60s = track(Track::K77_MICROACTIVITY_60s);
    microactivityTrack15min = track(Track::K77_MICROACTIVITY_15min);
    relevantMovementTrack = track(Track::K77_RELEVANT_MOVEMENTS);
    irrelevantMovementTrack = track(Track::K77_IRRELEVANT_MOVEMENTS);
    occupiedTrack = track(Track::K77_BED_OCCUPIED);
    summary1sTrack = track(Track::K77_SUMMARY_1s);
    summary60sTrack = track(Track::K77_SUMMARY_60s);
    activitiesTrack = track(Track::USER_TAG_ONE);
    evaluation->setTracks(evaluationTracks());
    setChunkCapacities({ rawDataTrack, calibratedDataTrack, positionTrack, forceTrack }, kHalfHourOfCycles);
    setChunkCapacities({ positionMeanTrack, positionVarianceTrack, forceMeanTrack, forceVarianceTrack, summary1sTrack },
                       kHalfHourOfSeconds);
    setChunkCapacities({ positionMeanTrack60s, positionVarianceTrack60s, forceMeanTrack60s, forceVarianceTrack60s,
                         microactivityTrack60s, microactivityTrack15min, relevantMovementTrack,
                         irrelevantMovementTrack, occupiedTrack, summary60sTrack },
                       kSparseChunkSamples);
    setChunkCapacities({ stateGreenTrack, stateOrangeTrack, stateRedTrack, stateTrack, stateEmptyTrack,
                         stateSystemError },
                       kStateChunkSamples);
    setChunkCapacities({ activitiesTrack }, kAnnotationChunkSamples);

    // What reprocessing recomputes, in this order (three of them twice).
    resultTracks = { positionTrack, positionMeanTrack, positionVarianceTrack, forceTrack, forceMeanTrack,
                     forceVarianceTrack, forceMeanTrack60s, forceVarianceTrack60s, positionMeanTrack60s,
                     positionVarianceTrack60s, summary1sTrack, summary60sTrack, stateEmptyTrack, stateTrack,
                     stateGreenTrack, stateOrangeTrack, stateRedTrack, stateSystemError, microactivityTrack60s,
                     microactivityTrack15min, activitiesTrack, irrelevantMovementTrack, relevantMovementTrack,
                     activitiesTrack, relevantMovementTrack, irrelevantMovementTrack, occupiedTrack };
}

void HospitalController::unbindTracks()
{
    for (Track** track :
         { &rawDataTrack, &calibratedDataTrack, &positionTrack, &positionMeanTrack, &positionVarianceTrack, &forceTrack,
           &forceMeanTrack, &forceVarianceTrack, &positionMeanTrack60s, &positionVarianceTrack60s, &forceMeanTrack60s,
           &forceVarianceTrack60s, &stateGreenTrack, &stateOrangeTrack, &stateRedTrack, &stateTrack, &stateEmptyTrack,
           &stateSystemError, &microactivityTrack60s, &microactivityTrack15min, &relevantMovementTrack,
           &irrelevantMovementTrack, &occupiedTrack, &summary1sTrack, &summary60sTrack, &activitiesTrack })
        *track = nullptr;
    resultTracks.clear();
}

BedSampleEvaluator::Tracks HospitalController::evaluationTracks() const
{
    BedSampleEvaluator::Tracks t;
    t.position = positionTrack;
    t.positionMean = positionMeanTrack;
    t.positionVariance = positionVarianceTrack;
    t.force = forceTrack;
    t.forceMean = forceMeanTrack;
    t.forceVariance = forceVarianceTrack;
    t.positionMean60s = positionMeanTrack60s;
    t.positionVariance60s = positionVarianceTrack60s;
    t.forceMean60s = forceMeanTrack60s;
    t.forceVariance60s = forceVarianceTrack60s;
    t.microactivity60s = microactivityTrack60s;
    t.microactivity15min = microactivityTrack15min;
    t.relevantMovements = relevantMovementTrack;
    t.irrelevantMovements = irrelevantMovementTrack;
    return t;
}

// ---- annotations ----

void HospitalController::insertAnnotation(quint32 n, const QVariantMap& annotation)
{
    if (!activeMeasurement || !activitiesTrack)
        return;
    quint32 at = n;
    for (int shift = 0; shift < kMaxAnnotationShift && at < 0xFFFFFFFFu; ++shift, ++at) {
        bool taken = false;
        activitiesTrack->getVariantMapSample(at, &taken, nullptr, 0, QVariantMap());
        if (!taken)
            break;
    }
    if (at != n)
        qDebug().noquote() << " Sample " + QString::number(n) + " holds an annotation, annotating "
                + QString::number(at) + " instead.";
    activeMeasurement->insertUserAnnotation(bedSensor->getSerial(), Track::USER_TAG_ONE, at, annotation);
}

// ---- saving ----

void HospitalController::saveToDisk()
{
    if (!activeMeasurement)
        return;
    // Called in the sample path's thread, the save holds every sample received before it (the
    // parallel save stores them before it starts).
    if (QThread::currentThread() == thread())
        storePendingSamples();
    // Samples added while the save runs may be saved as well: this is the least it holds.
    const quint32 last = rawDataTrack->getNumberOfSamples() > 0 ? rawDataTrack->getMaxSampleNumber() : 0;
    activeMeasurement->saveAllTrackLists();
    qDebug().noquote() << " RawData Track samples: " + QString::number(rawDataTrack->currentSamplesLoaded());
    qDebug().noquote() << " Bed measurement saved up to sample " + QString::number(last);
}

void HospitalController::saveToDiskParallel()
{
    if (!activeMeasurement || stopped)
        return;
    // A regular save holds every sample received before it.
    storePendingSamples();
    if (periodicSave.isRunning()) {
        qDebug().noquote() << " Periodic save still running, this one is skipped.";
        return;
    }
    periodicSave = QtConcurrent::run(QThreadPool::globalInstance(), [this]() { saveToDisk(); });
}
