/*
 * Runs one selected operation on the units of a measurement while holding two locks, first this
 * object's mutex and then the lock of the measurement. startProcessing passes the operation id and
 * the units to runOperation, which hands the whole list to goniometry or the player tag analyses
 * and otherwise works unit by unit. Reasons for failure are gathered with reportFailure during the
 * run and concluded once at its end, still under the locks. The gyroscope offset removal and the
 * reference sphere are computed here too, each writing its own output tracks.
 */
#include "DSP/CommonProcessor.h"

#include "DSP/MeasurementProcessingLock.h"

#include "Datalayer/DoriKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QQuaternion>
#include <QSet>

#include <vector>

CommonProcessor::CommonProcessor() = default;

CommonProcessor::~CommonProcessor()
{
    qDebug() << " Destroy common Processor";
}

// This text ends in a blank and that of AppIdentifier does not, so the two do not compare equal.
QString CommonProcessor::SetupIdentifier()
{
    return QStringLiteral("Common ");
}

QString CommonProcessor::AppIdentifier()
{
    return QStringLiteral("Common");
}

// Without a measurement no operation runs, but the end is still signalled. concludeFailures stands
// first in its condition so that it also runs when the announcement is left to another processor.
void CommonProcessor::startProcessing()
{
    qCDebug(vkProcessing) << "Try to lock Common processor";
    // A live pass runs in the processor's (GUI) thread: it never waits for a run in progress but
    // skips this tick.
    if (liveMode) {
        // A skipped tick returns without AllProcessingsDone, so a listener cannot count on one
        // signal per call.
        if (!processingMutex.tryLock())
            return;
    } else {
        processingMutex.lock();
    }
    // Runs of other processors on the same measurement wait for this one to end (and it for
    // them), so that no run makes a track fresh that another still reads or writes.
    {
        const quint64 measurementId = currentMeasurement ? currentMeasurement->getMeasurementID() : 0;
        MeasurementProcessingLock lock(measurementId, liveMode ? MeasurementProcessingLock::TryOnly
                                                               : MeasurementProcessingLock::Wait);
        if (!lock.isLocked()) {
            // The mutex is locked by hand, so every way out after this point has to unlock it; the
            // measurement lock ends with its block.
            processingMutex.unlock();
            return;
        }
        qCDebug(vkProcessing) << "Locked Common processor";
        if (currentMeasurement && !liveMode)
            currentMeasurement->loadMeasurementDataFromDisk();
        // A value that is not a number converts to 0, which matches no operation, and the run then
        // ends without work.
        const quint64 id = getAttribute(QStringLiteral("ProcessorId")).toULongLong();
        const QList<quint64> devices = getDevicesToProcess();
        if (currentMeasurement)
            runOperation(id, devices);
        // A run that left something unprocessed (a unit whose result was refused, a processing
        // without its inputs) ends as failed with its reasons, never as done.
        if (concludeFailures() && announcesFailures)
            announceFailure();
        processingMutex.unlock();
        qCDebug(vkProcessing) << "Unlocked Common processor";
    }
    // Emitted after both locks are released, so a directly connected slot that starts another run
    // does not meet a lock still held here.
    emit AllProcessingsDone(this);
}

void CommonProcessor::compensateMagnetometer(quint64 device)
{
    QString refusal;
    const bool compensated = magnetoMeterCompensationDynamic(device, &refusal);
    // A live pass over a stream that has not turned yet is no failure of the user's: it is
    // logged, and the next pass tries again.
    if (!refusal.isEmpty() && !liveMode)
        reportFailure(refusal);
    // The reference sphere is drawn beside the unit's compensated field only: a unit whose
    // compensation failed or that holds no magnetometer samples keeps none, not even one of an
    // earlier run (an export would show it as the unit's rows).
    Track* compensatedX = compensated ? deviceTrack(device, Track::MAG_X_COMP) : nullptr;
    // Success alone is not enough: the compensation also returns true for raw tracks without
    // samples, and the sample count tells that case apart.
    if (compensatedX && compensatedX->getNumberOfSamples() > 0) {
        generateIdealMagnetoSphere(device);
        return;
    }
    if (TrackList* list = currentMeasurement ? currentMeasurement->getTrackListConst(device) : nullptr) {
        for (Track::TrackIDs id : { Track::MAG_X_IDEAL, Track::MAG_Y_IDEAL, Track::MAG_Z_IDEAL })
            list->removeTrack(quint16(id));
    }
}

void CommonProcessor::runOperation(quint64 id, const QList<quint64>& devices)
{
    // These operations need the whole list at once: joint angles relate two units, and the tag
    // analyses judge failures per player after all units have run. The others treat each unit by
    // itself in the loop below.
    switch (id) {
    case KGonioMetry:
        calcGoniometry(devices);
        return;
    case KDoriSpeed:
    case KSprintsDetection:
        runPlayerTagOperation(id, devices);
        return;
    default:
        break;
    }
    for (quint64 device : devices) {
        switch (id) {
        case KMagnetoCalibrationProcessor:
            // The result is not looked at, because the dynamic compensation that follows needs no
            // stored calibration and runs either way.
            magnetoMeterCalibration(device);
            compensateMagnetometer(device);
            break;
        case KMagnetoCompensationProcessor:
            compensateMagnetometer(device);
            break;
        case KMagnetoMagnitudeProcessor:
            calcVecMagMagnetometer(device, nullptr);
            break;
        case KAccelerometerEarthReferenced:
            calcAccEarthReference(device, nullptr);
            break;
        case KMagnetometerEarthReferenced:
            calcMagEarthReference(device, nullptr);
            break;
        case KEarthReferencedAndCompensated:
            // The compensation goes first, so its tracks are finished before the magnitude,
            // earth-reference and angle steps of the same unit start.
            compensateMagnetometer(device);
            calcVecMagMagnetometer(device, nullptr);
            calcMagEarthReference(device, nullptr);
            calcAccEarthReference(device, nullptr);
            calcMagEarthAngle(device, nullptr);
            break;
        case KGyroCompensatedProcessor:
            calcGyroCompensated(device);
            break;
        case KStrideLength:
            // This id runs the ground contact detection, which gives toe-off, impact and the time
            // between them.
            calculateGCT(device);
            break;
        case KCountTags:
            countTagTypes(device);
            break;
        default:
            break;
        }
    }
}

void CommonProcessor::runPlayerTagOperation(quint64 id, const QList<quint64>& devices)
{
    const bool speed = id == KDoriSpeed;
    QSet<quint64> withoutInput;
    int processed = 0;
    for (quint64 device : devices) {
        // A stopped run leaves without any report, since the units not yet reached have not been
        // judged.
        if (!checkDoProcess())
            return;
        if (speed ? calculateSpeedDori(device) : detectSprints(device))
            ++processed;
        else
            withoutInput.insert(device);
    }
    // Each player whose shins held no input fails, named with those shins; an anchor never
    // holds positions or speeds and is no failure of its own.
    bool reported = false;
    // Relies on a measurement being set; startProcessing calls runOperation only when there is
    // one.
    for (quint64 kitId : currentMeasurement->getKitIDsInMeasurement()) {
        auto* player = qobject_cast<DoriKit*>(currentMeasurement->getKit(kitId));
        if (!player)
            continue;
        QStringList shins;
        for (VereravuZuvoro* tag : player->getTags()) {
            // Only units that were tried and failed are in the set, so a tag that was not handed
            // to this run is not blamed.
            if (!withoutInput.contains(tag->getSerial()))
                continue;
            const quint8 position = tag->getDevicePosition();
            const QString side = position == VereravuZuvoro::HUMAN_POS_LEFT_SHIN    ? tr("left shin")
                                 : position == VereravuZuvoro::HUMAN_POS_RIGHT_SHIN ? tr("right shin")
                                                                                     : tr("tag");
            shins << side + QStringLiteral(" (") + QString::number(tag->getSerial(), 16) + QStringLiteral(")");
        }
        if (shins.isEmpty())
            continue;
        const QString where = shins.join(tr(" and the "));
        // Both texts go into one arg() call, so a "%2" inside a player's name is not taken for a
        // placeholder. Two failed shins read as "left shin (1a) and the right shin (1b)", with the
        // serials in hexadecimal.
        reportFailure(speed ? tr("%1: no positions on the %2 to compute a speed from").arg(player->getPlayerName(), where)
                            : tr("%1: no speeds on the %2 to detect sprints in").arg(player->getPlayerName(), where));
        reported = true;
    }
    // The general reason is for runs in which no unit succeeded and no player could be named, an
    // empty unit list included. One processed unit is enough to suppress it.
    if (processed == 0 && !reported)
        reportFailure(speed ? tr("No unit of this match holds positions to compute a speed from")
                            : tr("No unit of this match holds speeds to detect sprints in"));
}

bool CommonProcessor::calcGyroCompensated(quint64 device)
{
    const QString name = QStringLiteral("bool CommonProcessor::calcGyroCompensated(quint64)");
    const QList<quint64> outputIds { Track::DSP_GYR_X_COMP, Track::DSP_GYR_Y_COMP, Track::DSP_GYR_Z_COMP };
    const QList<quint64> inputIds { Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW };
    bool created = false;
    const auto outputs = addOutputTracks(device, outputIds, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    bool found = false;
    const auto inputs = checkInputTracks(device, inputIds, name, &found);
    if (!found || !created)
        return true;
    clearResultData(outputs);
    for (int axis = 0; axis < 3; ++axis) {
        Track* raw = inputs.value(inputIds.at(axis));
        // The average of the still start is the sensor's offset on this axis and is passed on
        // negated, because calcOffsettedTrack adds. With an average of 1.5, a raw value of 10.0
        // becomes 8.5.
        const double offset = calcAverage(raw, 0, kGyroOffsetLastSample, nullptr);
        calcOffsettedTrack(raw, outputs.value(outputIds.at(axis)), -offset);
    }
    return true;
}

// Copies the input chunk by chunk with the offset added, so the two buffers hold no more than one
// chunk at a time. Sample numbers are kept, and the output lines up with the input.
void CommonProcessor::calcOffsettedTrack(Track* input, Track* output, double offset)
{
    if (!input || !output)
        return;
    // Input and output must be different tracks, as clearing a shared one would remove the samples
    // before they are read.
    output->clearSamples();
    std::vector<quint32> numbers;
    std::vector<double> values;
    const QList<TrackChunk*> chunks = input->getTrackChunks();
    for (TrackChunk* chunk : chunks) {
        if (!chunk || chunk->getNumberOfSamples() == 0)
            continue;
        const quint32 from = chunk->getMinSample();
        const quint32 to = chunk->getMaxSample();
        numbers.clear();
        values.clear();
        // The callback appends each run of samples it is given, so the buffers must be emptied
        // before every chunk.
        input->visitScalarSamples(from, to, [&](const quint32* n, const double* v, size_t count) {
            for (size_t i = 0; i < count; ++i) {
                numbers.push_back(n[i]);
                values.push_back(v[i] + offset);
            }
            return true;
        });
        output->addScalarSamples(numbers.data(), values.data(), numbers.size());
    }
    output->saveAndReleaseData();
}

void CommonProcessor::generateIdealMagnetoSphere(quint64 DeviceSerial)
{
    const QString serial = QString::number(DeviceSerial, 16);
    qCDebug(vkDsp).noquote() << " Start generateIdealMagnetoSphere for device: " << serial;
    const Track::TrackIDs ids[3] = { Track::MAG_X_IDEAL, Track::MAG_Y_IDEAL, Track::MAG_Z_IDEAL };
    Track* tracks[3] = {};
    for (int axis = 0; axis < 3; ++axis) {
        tracks[axis] = makeFreshTrack(DeviceSerial, ids[axis]);
        if (!tracks[axis])
            return;
    }
    const QVector3D reference(20.0f, 0.0f, 0.0f);
    // 20 steps of 18 degrees make a full turn, the last at 342 degrees, so 0 is not repeated as
    // 360. Both loops together give 400 points, numbered 1 to 400.
    constexpr int kSteps = 20;
    constexpr float kStepDegrees = 18.0f;
    std::vector<quint32> numbers;
    std::vector<double> components[3];
    quint32 n = 1;
    for (int pitch = 0; pitch < kSteps; ++pitch) {
        for (int roll = 0; roll < kSteps; ++roll) {
            // Qt turns by roll about z first and then by pitch about x. At step 5 of both (90
            // degrees), (20, 0, 0) becomes (0, 20, 0) and then (0, 0, 20), stored as number 106.
            // At roll 0 and 180 the vector lies on the x axis, so every pitch step repeats the
            // same point there.
            const QQuaternion rotation =
                QQuaternion::fromEulerAngles(float(pitch) * kStepDegrees, 0.0f, float(roll) * kStepDegrees);
            const QVector3D v = rotation.rotatedVector(reference);
            numbers.push_back(n++);
            components[0].push_back(double(v.x()));
            components[1].push_back(double(v.y()));
            components[2].push_back(double(v.z()));
        }
    }
    // The three tracks share one list of numbers, so equal sample numbers give the x, y and z of
    // the same point.
    for (int axis = 0; axis < 3; ++axis) {
        tracks[axis]->addScalarSamples(numbers.data(), components[axis].data(), numbers.size());
        tracks[axis]->saveAndReleaseData();
    }
    qCDebug(vkDsp).noquote() << " Done generateIdealMagnetoSphere for device: " << serial;
}

// The component-wise difference from vec1 to vec2, so the order matters: (1, 2, 3) and (4, 4, 4)
// give (3, 2, 1).
QVector3D CommonProcessor::smallestDiff(QVector3D vec1, QVector3D vec2)
{
    return vec2 - vec1;
}
