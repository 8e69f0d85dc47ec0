// Earth-referenced acceleration and magnetic field, the heading value and the running speed
// estimate: a unit's sensor-frame vectors rotated into the earth frame with its orientation
// quaternion, in single precision as the quaternion type of the framework computes them.

#include "DSP/Processor.h"
#include "DSP/TrackSampleCursor.h"

#include "Datalayer/Tracks/TrackChunk.h"
#include "Log/LoggingCategories.h"

#include <QQuaternion>
#include <QVector3D>

#include <deque>
#include <vector>

namespace {

// Rotates the sensor vector of every sample of the reference track's chunks with the quaternion
// at or before that sample; samples without a quaternion get no output.
struct EarthReferenceRun
{
    // Plain pointers without ownership: the struct groups what one run needs and deletes nothing.
    Processor* processor;
    quint64 serial;
    // Track ids used for paging. They must name the same tracks as `axes` and `quaternions`,
    // because the run pins by id but reads through the pointers.
    QList<quint64> inputs;
    Track* reference;
    QList<Track*> axes; // the three sensor tracks, reference first
    Track* quaternions;
    // In the order x, y, z, matching the components of the rotated vector.
    QList<Track*> outputs;
};

} // namespace

// Goes through the reference track chunk by chunk: pins all inputs over the chunk's range, maps
// each raw vector with `sensorVector`, turns it with the quaternion built by `rotation`, and
// collects the results in local vectors that are written once the range is released. The other two
// axes and the quaternion come from cursors that return the value at or before the reference
// sample, so those tracks need not share its sample numbers.
static bool rotateIntoEarthFrame(const EarthReferenceRun& run,
                                 QVector3D (*sensorVector)(double x, double y, double z),
                                 QQuaternion (*rotation)(const QList<double>& q))
{
    TrackSampleCursor y(run.axes.at(1));
    TrackSampleCursor z(run.axes.at(2));
    TrackSampleCursor q(run.quaternions);
    std::vector<quint32> numbers;
    std::vector<double> out[3];
    const QList<TrackChunk*> chunks = run.reference->getTrackChunks();
    for (TrackChunk* chunk : chunks) {
        // An empty chunk has no sample range to pin or read.
        if (!chunk || chunk->getNumberOfSamples() == 0)
            continue;
        const quint32 from = chunk->getMinSample();
        const quint32 to = chunk->getMaxSample();
        // The pin has to last through the sample loop, because the cursors read y, z and the
        // quaternion while it runs.
        run.processor->requestSourceData(run.serial, run.inputs, from, to);
        const auto xs = run.reference->getScalarSamplePairs(from, to);
        // Clearing keeps the vectors' capacity, so later chunks can reuse the memory.
        numbers.clear();
        for (auto& o : out)
            o.clear();
        for (int i = 0; i < xs.first.size(); ++i) {
            const quint32 n = xs.first.at(i);
            bool haveQuaternion = false;
            const QList<double>& quaternion = q.vectorAtOrBefore(n, &haveQuaternion);
            const double vy = y.valueAtOrBefore(n);
            const double vz = z.valueAtOrBefore(n);
            // Skipping before the first push keeps `numbers` and the three `out` vectors equally
            // long, which the shared count in the write below relies on. The size check also
            // covers the four elements that `earthRotation` reads.
            if (!haveQuaternion || quaternion.size() < 4)
                continue;
            const QVector3D r = rotation(quaternion).rotatedVector(sensorVector(xs.second.at(i), vy, vz));
            numbers.push_back(n);
            out[0].push_back(double(r.x()));
            out[1].push_back(double(r.y()));
            out[2].push_back(double(r.z()));
        }
        // Same ids and range as the request above, so the pins balance. The results are already in
        // local vectors by now.
        run.processor->releaseSourceData(run.serial, run.inputs, from, to);
        for (int axis = 0; axis < 3; ++axis)
            run.outputs.at(axis)->addScalarSamples(numbers.data(), out[axis].data(), numbers.size());
    }
    return true;
}

// Takes q[0] as the scalar and turns the vector part (x, y, z) into (x, -z, y), a quarter turn
// about the x axis. For example (0.5, 0.1, 0.2, 0.3) becomes scalar 0.5 with vector (0.1, -0.3,
// 0.2). The sensor mappings passed in by the callers belong to this axis order, so changing one
// means changing the other. `q` must hold at least four values.
static QQuaternion earthRotation(const QList<double>& q)
{
    return QQuaternion(float(q.at(0)), float(q.at(1)), float(-q.at(3)), float(q.at(2)));
}

// The standard shape of both earth references: fresh outputs, the inputs (three sensor axes and
// the quaternion track, the first axis the reference track), the rotation, saving the outputs.
static bool earthReference(Processor* processor, quint64 serial, const char* operation,
                           const QList<quint64>& outputIds, const QList<quint64>& inputIds,
                           QVector3D (*sensorVector)(double x, double y, double z))
{
    const QString hexSerial = QString::number(serial, 16);
    qCDebug(vkDsp).noquote() << QStringLiteral(" Start %1 for device: %2").arg(QLatin1String(operation), hexSerial);
    const QString name = QStringLiteral("bool Processor::%1(quint64, Kit*)").arg(QLatin1String(operation));
    bool created = false;
    // The outputs are made before the inputs are looked up, so a missing input ends the operation
    // with the output tracks already created.
    const auto outputs = processor->addOutputTracks(serial, outputIds, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << created;
    bool found = false;
    const auto inputs = processor->checkInputTracks(serial, inputIds, name, &found);
    // From here on the lookups below use `value()`, which yields a null pointer for an absent id,
    // and the run dereferences the tracks without checking. Both flags must therefore be true.
    if (!found || !created)
        return false;
    // The position in the id lists decides the role: inputs 0 to 2 are the sensor axes, input 3 is
    // the quaternion track, and outputs 0 to 2 are x, y and z.
    EarthReferenceRun run { processor,
                            serial,
                            inputIds,
                            inputs.value(inputIds.at(0)),
                            { inputs.value(inputIds.at(0)), inputs.value(inputIds.at(1)), inputs.value(inputIds.at(2)) },
                            inputs.value(inputIds.at(3)),
                            { outputs.value(outputIds.at(0)), outputs.value(outputIds.at(1)),
                              outputs.value(outputIds.at(2)) } };
    rotateIntoEarthFrame(run, sensorVector, earthRotation);
    processor->saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << QStringLiteral(" Done %1 for device: %2").arg(QLatin1String(operation), hexSerial);
    return true;
}

// Maps the raw sample (x, y, z) to (-x, -z, y) before the rotation, so (1, 2, 3) enters it as (-1,
// -3, 2). The lambda captures nothing, which is what lets it convert to the plain function pointer
// that `earthReference` takes.
bool Processor::calcAccEarthReference(quint64 DeviceSerial, Kit*)
{
    return earthReference(
        this, DeviceSerial, "calcAccEarthReference",
        { Track::ACC_X_EARTH_REF, Track::ACC_Y_EARTH_REF, Track::ACC_Z_EARTH_REF },
        { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW, Track::DSP_QUAT_MADGWICK },
        [](double x, double y, double z) { return QVector3D(float(-x), float(-z), float(y)); });
}

// Uses a different quaternion track and a different axis mapping from the acceleration: (x, y, z)
// becomes (x, z, -y), so (1, 2, 3) enters the rotation as (1, 3, -2).
bool Processor::calcMagEarthReference(quint64 DeviceSerial, Kit*)
{
    return earthReference(this, DeviceSerial, "calcMagEarthReference",
                          { Track::MAG_X_EARTH_REF, Track::MAG_Y_EARTH_REF, Track::MAG_Z_EARTH_REF },
                          { Track::MAG_X_COMP, Track::MAG_Y_COMP, Track::MAG_Z_COMP, Track::MPU9250_FUS_Q_DMP },
                          [](double x, double y, double z) { return QVector3D(float(x), float(z), float(-y)); });
}

// Reads the three tracks that `calcMagEarthReference` writes, so that has to run first. The stored
// value is the dot product of (1, 0, 0) with (-x, y, z), which equals -x: an earth-frame x of 12
// is stored as -12, in the unit of the field and not in degrees.
bool Processor::calcMagEarthAngle(quint64 DeviceSerial, Kit*)
{
    const QString serial = QString::number(DeviceSerial, 16);
    qCDebug(vkDsp).noquote() << " Start calcMagEarthAngle for device: " << serial;
    const QString name = QStringLiteral("bool Processor::calcMagEarthAngle(quint64, Kit*)");
    const QList<quint64> outputIds { Track::MAG_EARTH_ANGLE };
    const QList<quint64> inputIds { Track::MAG_X_EARTH_REF, Track::MAG_Y_EARTH_REF, Track::MAG_Z_EARTH_REF };
    bool created = false;
    const auto outputs = addOutputTracks(DeviceSerial, outputIds, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << created;
    bool found = false;
    const auto inputs = checkInputTracks(DeviceSerial, inputIds, name, &found);
    if (!found || !created)
        return false;
    clearResultData(outputs);
    // The x track sets the sample numbers of the result; y and z are looked up at or before them.
    Track* ex = inputs.value(Track::MAG_X_EARTH_REF);
    TrackSampleCursor ey(inputs.value(Track::MAG_Y_EARTH_REF));
    TrackSampleCursor ez(inputs.value(Track::MAG_Z_EARTH_REF));
    Track* angle = outputs.value(Track::MAG_EARTH_ANGLE);
    const QVector3D north(1.0f, 0.0f, 0.0f);
    std::vector<quint32> numbers;
    std::vector<double> values;
    const QList<TrackChunk*> chunks = ex->getTrackChunks();
    for (TrackChunk* chunk : chunks) {
        if (!chunk || chunk->getNumberOfSamples() == 0)
            continue;
        const quint32 from = chunk->getMinSample();
        const quint32 to = chunk->getMaxSample();
        // Held until the loop is done, since the cursors read y and z from the pinned range.
        requestSourceData(DeviceSerial, inputIds, from, to);
        const auto xs = ex->getScalarSamplePairs(from, to);
        numbers.clear();
        values.clear();
        for (int i = 0; i < xs.first.size(); ++i) {
            const quint32 n = xs.first.at(i);
            const QVector3D field(float(-xs.second.at(i)), float(ey.valueAtOrBefore(n)), float(ez.valueAtOrBefore(n)));
            numbers.push_back(n);
            values.push_back(double(QVector3D::dotProduct(north, field)));
        }
        releaseSourceData(DeviceSerial, inputIds, from, to);
        angle->addScalarSamples(numbers.data(), values.data(), numbers.size());
    }
    saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << "Done calcMagEarthAngle for device: " << serial;
    return true;
}

namespace {

// The median (window 11) and then the moving average (window 11) of a stream of values, as the
// list functions compute them over the whole stream, one value at a time with memory bounded by
// the windows. Outputs go to `write` in ascending sample-number order; where several outputs
// fall on one sample number the last one counts, as a track stores it.
class SpeedFilter
{
public:
    // Odd, so a window has a true middle: index 5, with five values on either side.
    static constexpr int kWindow = 11;

    explicit SpeedFilter(Track* output) : m_output(output) {}

    // Takes values in ascending sample-number order. With samples numbered 0 to 11, the first
    // eleven calls only store; the twelfth evaluates the window 0 to 10, reports its median at
    // number 5 and drops sample 0. A stream of n values thus yields n - 11 medians.
    void add(quint32 sampleNumber, double value)
    {
        m_values.push_back(value);
        m_numbers.push_back(sampleNumber);
        // The median of a window is evaluated once a value after it exists (the list median
        // leaves the window that ends at the last value out).
        if (int(m_values.size()) <= kWindow)
            return;
        // A copy, because `nth_element` reorders its range while `m_values` must stay in arrival
        // order.
        std::vector<double> window(m_values.begin(), m_values.begin() + kWindow);
        std::nth_element(window.begin(), window.begin() + kWindow / 2, window.end());
        addMedian(m_numbers[kWindow / 2], window[kWindow / 2]);
        // Values and numbers are dropped together so that equal indexes keep describing one
        // sample.
        m_values.pop_front();
        m_numbers.pop_front();
    }

    // Writes what is pending; a stream with fewer than kWindow medians has no moving average.
    void finish()
    {
        // Still filled only if fewer than eleven medians came, that is, with fewer than 22 input
        // values. Those averages are discarded, and nothing is written for such a stream.
        m_early.clear();
        flushPending();
    }

private:
    // Keeps a sliding sum over the last eleven medians and averages however many are present while
    // the window fills.
    void addMedian(quint32 sampleNumber, double value)
    {
        m_medianValues.push_back(value);
        m_medianNumbers.push_back(sampleNumber);
        m_sum += value;
        if (int(m_medianValues.size()) > kWindow) {
            m_sum -= m_medianValues.front();
            m_medianValues.pop_front();
            m_medianNumbers.pop_front();
        }
        ++m_medianCount;
        const int k = int(m_medianValues.size());
        // The middle of the window, the lower one for an even size. While it fills, sizes 1 and 2
        // both give index 0, sizes 3 and 4 both give index 1, and so on up to size 11 with index
        // 5. These repeated numbers are why `emitAverage` delays its writes.
        const quint32 at = m_medianNumbers[size_t(k - 1 - k / 2)];
        const double average = m_sum / k;
        // Until kWindow medians exist the moving average may still turn out empty: hold them.
        if (m_medianCount < kWindow) {
            m_early.push_back({ at, average });
            return;
        }
        // The eleventh median proves that the average exists, so the ten held results go out
        // first, in order, ahead of the current one.
        for (const auto& early : m_early)
            emitAverage(early.first, early.second);
        m_early.clear();
        emitAverage(at, average);
    }

    // Holds back one result and writes it when a different number arrives; a repeat of the same
    // number just replaces the value. This relies on equal numbers arriving one after the other.
    void emitAverage(quint32 sampleNumber, double value)
    {
        if (m_havePending && sampleNumber != m_pendingNumber)
            flushPending();
        m_pendingNumber = sampleNumber;
        m_pendingValue = value;
        m_havePending = true;
    }

    // Does nothing when no result is waiting, so a stream without output ends without a write.
    void flushPending()
    {
        if (m_havePending)
            m_output->addScalarSample(m_pendingNumber, m_pendingValue);
        m_havePending = false;
    }

    Track* m_output;
    // Parallel to `m_numbers`; between calls both hold at most eleven entries.
    std::deque<double> m_values;
    std::deque<quint32> m_numbers;
    std::deque<double> m_medianValues;
    std::deque<quint32> m_medianNumbers;
    // Equals the sum of `m_medianValues`, updated as medians enter and leave.
    double m_sum = 0.0;
    // Counts the medians of the whole stream and, unlike the window size, does not stop at eleven.
    int m_medianCount = 0;
    std::vector<std::pair<quint32, double>> m_early;
    // Tells whether the two fields below hold a result that still has to be written.
    bool m_havePending = false;
    quint32 m_pendingNumber = 0;
    double m_pendingValue = 0.0;
};

} // namespace

// Turns a fixed vector of length 1000 with each quaternion and takes the straight-line distance
// between successive results as the raw value. For unit quaternions it lies between 0 and 2000; a
// quarter turn that tips the vector over gives about 1414. It is a distance per sample step and is
// not divided by elapsed time.
bool Processor::calcRunningSpeedEstimation(quint64 DeviceSerial, Kit*)
{
    const QString serial = QString::number(DeviceSerial, 16);
    qCDebug(vkDsp).noquote() << " Start calcRunningSpeedEstimation for device: " << serial;
    const QString name = QStringLiteral("bool Processor::calcRunningSpeedEstimation(quint64, Kit*)");
    const QList<quint64> outputIds { Track::RUNNING_SPEED_ESTIMATION, Track::RUNNING_SPEED_ESTIMATION_RAW };
    const QList<quint64> inputIds { Track::MPU9250_FUS_Q_DMP };
    bool created = false;
    const auto outputs = addOutputTracks(DeviceSerial, outputIds, name, &created);
    bool found = false;
    const auto inputs = checkInputTracks(DeviceSerial, inputIds, name, &found);
    if (!found || !created)
        return false;
    clearResultData(outputs);
    Track* fused = inputs.value(Track::MPU9250_FUS_Q_DMP);
    Track* raw = outputs.value(Track::RUNNING_SPEED_ESTIMATION_RAW);
    SpeedFilter filter(outputs.value(Track::RUNNING_SPEED_ESTIMATION));
    const QVector3D up(0.0f, 0.0f, 1000.0f);
    const QList<TrackChunk*> chunks = fused->getTrackChunks();
    for (TrackChunk* chunk : chunks) {
        if (!chunk || chunk->getNumberOfSamples() == 0)
            continue;
        const quint32 from = chunk->getMinSample();
        const quint32 to = chunk->getMaxSample();
        requestSourceData(DeviceSerial, inputIds, from, to);
        // The samples are held in a local value, so the range can be released before the
        // computation.
        const auto pairs = fused->getVectorSamplePairs(from, to);
        releaseSourceData(DeviceSerial, inputIds, from, to);
        // Every chunk starts again from the unrotated vector, so its first distance is measured
        // from there and not from the last sample of the chunk before. The filter is not
        // restarted; its windows run on across chunks.
        QVector3D previous = up;
        for (int i = 0; i < pairs.first.size(); ++i) {
            const QList<double>& q = pairs.second.at(i);
            // A short vector yields no sample and leaves `previous` as it was, so the next
            // distance spans the gap.
            if (q.size() < 4)
                continue;
            // The elements are used in their stored order here, without the axis change of
            // `earthRotation`.
            const QQuaternion rotation(float(q.at(0)), float(q.at(1)), float(q.at(2)), float(q.at(3)));
            const QVector3D r = rotation.rotatedVector(up);
            const double distance = double(r.distanceToPoint(previous));
            raw->addScalarSample(pairs.first.at(i), distance);
            filter.add(pairs.first.at(i), distance);
            previous = r;
        }
    }
    // Has to come before saving, because the filter still holds its last average and writes it to
    // the output track here.
    filter.finish();
    saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << " Done calcRunningSpeedEstimation for device: " << serial;
    return true;
}
