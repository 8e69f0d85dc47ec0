// Joint angles between two units and the per-unit body angles, from the units' Madgwick
// quaternion tracks (components w, x, y, z).
#include "DSP/CommonProcessor.h"

#include "Datalayer/Tracks/TrackChunk.h"
#include "GeometryHelper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

#include <cmath>
#include <functional>

namespace {


// Fewer than four components give the all-zero quaternion, not the identity. In
// anglesBetweenSensors such a sample still yields angles, and all three are 0, because
// relativeAngles of the zero quaternion sees r00 = r22 = 1 and the other elements 0.
QQuaternion quaternionOf(const QList<double>& v)
{
    if (v.size() < 4)
        return QQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
    return QQuaternion(float(v.at(0)), float(v.at(1)), float(v.at(2)), float(v.at(3)));
}

// Walks the quaternion track of the unit chunk by chunk and hands every sample to `sample`.
void forEachQuaternion(Track* track, const std::function<void(quint32, const QQuaternion&)>& sample)
{
    // Reading chunk by chunk limits the lists held at one time to one chunk's samples. The
    // callback runs before this function returns, so callers may capture their locals by
    // reference.
    for (TrackChunk* chunk : track->getTrackChunks()) {
        if (!chunk || chunk->getNumberOfSamples() == 0)
            continue;
        const auto pairs = track->getVectorSamplePairs(chunk->getMinSample(), chunk->getMaxSample());
        for (int i = 0; i < pairs.first.size() && i < pairs.second.size(); ++i)
            sample(pairs.first.at(i), quaternionOf(pairs.second.at(i)));
    }
}

} // namespace

// The joint angles of the second unit of the list relative to the first. The processor's list
// of a measurement's units ascends by serial, so the lower serial is the reference in every run.
bool CommonProcessor::calcGoniometry(QList<quint64> devicesToProcess)
{
    // Units beyond the second are ignored, so the order of the list decides both which pair is
    // used and which of the two is the reference.
    if (devicesToProcess.size() < 2) {
        qCWarning(vkDsp).noquote() << " Goniometry needs two units, got" << devicesToProcess.size()
                                   << ", nothing processed";
        return false;
    }
    anglesBetweenSensors(devicesToProcess.at(0), devicesToProcess.at(1));
    return true;
}

// Takes the three angles, in radians, from the five rotation matrix elements they need. The
// formulas assume a quaternion of unit length. For a quarter turn about x, w = x = 0.7071, so r21
// = 1 and r22 = 0: pitch is atan2(1, 0) = pi/2, while yaw and roll are 0.
void CommonProcessor::relativeAngles(const QQuaternion& r, double& pitch, double& yaw, double& roll)
{
    const double w = r.scalar(), x = r.x(), y = r.y(), z = r.z();
    const double r00 = 1.0 - 2.0 * (y * y + z * z);
    const double r10 = 2.0 * (x * y + z * w);
    const double r20 = 2.0 * (x * z - y * w);
    const double r21 = 2.0 * (y * z + x * w);
    const double r22 = 1.0 - 2.0 * (x * x + y * y);
    pitch = std::atan2(r21, r22);
    // Rounding can push -r20 just past 1 or -1, where asin would return NaN, so it is clamped
    // first.
    yaw = std::asin(qBound(-1.0, -r20, 1.0));
    roll = std::atan2(r10, r00);
}

// Writes the same three angles, in radians, to the tracks of both units, so either unit can be
// asked for the result. Both orientation tracks must exist before an output is created or cleared.
bool CommonProcessor::anglesBetweenSensors(quint64 Sensor1, quint64 Sensor2)
{
    const QString name = QStringLiteral("bool CommonProcessor::anglesBetweenSensors(quint64, quint64)");
    const QList<quint64> input { Track::DSP_QUAT_MADGWICK };
    bool found1 = false;
    bool found2 = false;
    const auto in1 = checkInputTracks(Sensor1, input, name, &found1);
    const auto in2 = checkInputTracks(Sensor2, input, name, &found2);
    if (!found1 || !found2) {
        qDebug() << " Not all Tracks found for anglesBetweenSensors!";
        return false;
    }
    const QList<quint64> outputIds { Track::DSP_GONIO_PITCH, Track::DSP_GONIO_YAW, Track::DSP_GONIO_ROLL };
    const auto out1 = addOutputTracks(Sensor1, outputIds, name, nullptr);
    const auto out2 = addOutputTracks(Sensor2, outputIds, name, nullptr);
    clearResultData(out1);
    clearResultData(out2);
    Track* q1Track = in1.value(Track::DSP_QUAT_MADGWICK);
    Track* q2Track = in2.value(Track::DSP_QUAT_MADGWICK);
    Track* outputs[6] = { out1.value(Track::DSP_GONIO_PITCH), out1.value(Track::DSP_GONIO_YAW),
                          out1.value(Track::DSP_GONIO_ROLL),  out2.value(Track::DSP_GONIO_PITCH),
                          out2.value(Track::DSP_GONIO_YAW),   out2.value(Track::DSP_GONIO_ROLL) };
    // The sample loop uses these six pointers without testing them, so a missing track has to end
    // the run here.
    for (Track* t : outputs) {
        if (!t)
            return false;
    }
    for (TrackChunk* chunk : q1Track->getTrackChunks()) {
        if (!chunk || chunk->getNumberOfSamples() == 0)
            continue;
        // The ranges come from the first unit's chunks. Samples of the second unit outside them
        // have no partner and are not read.
        const quint32 from = chunk->getMinSample();
        const quint32 to = chunk->getMaxSample();
        const auto p1 = q1Track->getVectorSamplePairs(from, to);
        const auto p2 = q2Track->getVectorSamplePairs(from, to);
        // Pairs are the quaternions of the same sample number (both lists ascend): after a lost
        // sample of one unit, pairing by position would combine two different moments. A sample
        // without a partner gives no angle.
        const int count1 = qMin(p1.first.size(), p1.second.size());
        const int count2 = qMin(p2.first.size(), p2.second.size());
        // Merge walk over two ascending lists: the side with the smaller number steps forward
        // until both agree. With numbers 10, 11, 13 and 10, 12, 13 it pairs 10 and 13, and passes
        // over 11 and 12.
        for (int i = 0, j = 0; i < count1 && j < count2;) {
            const quint32 number = p1.first.at(i);
            if (number < p2.first.at(j)) {
                ++i;
                continue;
            }
            if (p2.first.at(j) < number) {
                ++j;
                continue;
            }
            const QQuaternion q1 = quaternionOf(p1.second.at(i++));
            const QQuaternion q2 = quaternionOf(p2.second.at(j++));
            const double w = q1.scalar(), x = q1.x(), y = q1.y(), z = q1.z();
            // The inverse is the conjugate divided by the squared length n, which stays right for
            // a quaternion that is not exactly of unit length. The threshold keeps a zero
            // quaternion from being divided by zero.
            const double n = w * w + x * x + y * y + z * z;
            const QQuaternion inverse = n > 1e-12
                ? QQuaternion(float(w / n), float(-x / n), float(-y / n), float(-z / n))
                : QQuaternion(0.0f, 0.0f, 0.0f, 0.0f);
            double angles[3];
            // q2 * inverse is the rotation that leads from the first unit's orientation to the
            // second's, since multiplying it by q1 gives q2 again. Two equal orientations give the
            // identity and three zero angles.
            relativeAngles(q2 * inverse, angles[0], angles[1], angles[2]);
            // Entries 0 to 2 belong to the first unit and 3 to 5 to the second, in the same order,
            // so k % 3 picks the matching angle: k = 4 is the second unit's yaw, angles[1].
            for (int k = 0; k < 6; ++k)
                outputs[k]->addScalarSample(number, angles[k % 3]);
        }
    }
    saveAndReleaseResultData(out1);
    saveAndReleaseResultData(out2);
    return true;
}

// Shared start of the two per-unit angle calculations. The caller has to test *input: it is set
// only when the outputs were created and the orientation track was found, and null means the unit
// is to be skipped.
QMap<quint64, Track*> CommonProcessor::prepareAngleTracks(quint64 device, const QList<quint64>& outputIds,
                                                         const QString& name, Track** input)
{
    bool created = false;
    const auto outputs = addOutputTracks(device, outputIds, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    bool found = false;
    const auto inputs = checkInputTracks(device, { Track::DSP_QUAT_MADGWICK }, name, &found);
    *input = found && created ? inputs.value(Track::DSP_QUAT_MADGWICK) : nullptr;
    // Results are cleared only once it is certain that new ones can be calculated.
    if (*input)
        clearResultData(outputs);
    return outputs;
}

// Orientation of each unit on its own, without a reference unit. A unit that lacks its tracks is
// skipped and the remaining ones are still processed.
void CommonProcessor::eulerAnglesFromQuat(QList<quint64> devices)
{
    const QString name = QStringLiteral("void CommonProcessor::eulerAnglesFromQuat(QList<quint64>)");
    for (quint64 device : devices) {
        Track* input = nullptr;
        const auto outputs = prepareAngleTracks(
            device, { Track::DSP_GONIO_PITCH, Track::DSP_GONIO_ROLL, Track::DSP_GONIO_YAW }, name, &input);
        if (!input)
            continue;
        Track* pitch = outputs.value(Track::DSP_GONIO_PITCH);
        Track* yaw = outputs.value(Track::DSP_GONIO_YAW);
        Track* roll = outputs.value(Track::DSP_GONIO_ROLL);
        forEachQuaternion(input, [&](quint32 n, const QQuaternion& q) {
            float p = 0.0f, y = 0.0f, r = 0.0f;
            // Qt returns these angles in degrees, as the rotations about x, y and z in this order,
            // and they are stored unconverted.
            q.getEulerAngles(&p, &y, &r);
            pitch->addScalarSample(n, double(p));
            yaw->addScalarSample(n, double(y));
            roll->addScalarSample(n, double(r));
        });
        saveAndReleaseResultData(outputs);
    }
}

// Stores the two body angles in degrees; the helper functions return radians. A skipped unit does
// not change the result, which is true for an empty list as well.
bool CommonProcessor::calcAbsoluteAngles(QList<quint64> devices)
{
    const QString name = QStringLiteral("bool CommonProcessor::calcAbsoluteAngles(QList<quint64>)");
    for (quint64 device : devices) {
        Track* input = nullptr;
        const auto outputs = prepareAngleTracks(device, { Track::DSP_GONIO_X, Track::DSP_GONIO_Y }, name, &input);
        if (!input)
            continue;
        Track* angleX = outputs.value(Track::DSP_GONIO_X);
        Track* angleY = outputs.value(Track::DSP_GONIO_Y);
        forEachQuaternion(input, [&](quint32 n, const QQuaternion& q) {
            angleY->addScalarSample(n, GeometryHelper::rad2Deg(absoluteYAngleFromquat(q)));
            angleX->addScalarSample(n, GeometryHelper::rad2Deg(absoluteXAngleFromquat(q)));
        });
        saveAndReleaseResultData(outputs);
    }
    return true;
}

namespace {

// Projection onto the horizontal plane. The angle between a vector and its projection is its
// elevation, which lies between 0 and a quarter turn and carries no sign.
QVector3D flat(const QVector3D& v)
{
    return QVector3D(v.x(), v.y(), 0.0f);
}

} // namespace

// Elevation of the rotated x direction, unfolded to a full turn by the signs of two axis
// components. An elevation of 30 degrees stays 30 when neither test holds, becomes 150 with the
// first, 330 with the second and 210 with both. The order of the tests matters, as the second
// works on the result of the first.
double CommonProcessor::absoluteYAngleFromquat(QQuaternion quat)
{
    const QVector3D a = GeometryHelper::rotateVectorByQuaternion(QVector3D(100.0f, 0.0f, 0.0f), quat);
    double theta = GeometryHelper::angleBetweenVectors(flat(a), a);
    if (GeometryHelper::getQuaternionAxis(quat, 2).z() > 0.0f)
        theta = Processor::kPi - theta;
    if (GeometryHelper::getQuaternionAxis(quat, 0).z() < 0.0f)
        theta = 2.0 * Processor::kPi - theta;
    return theta;
}

// Same unfolding for the rotated y direction, with a second source for steep angles and a final
// reversal of the direction of counting.
double CommonProcessor::absoluteXAngleFromquat(QQuaternion quat)
{
    const QVector3D a = GeometryHelper::rotateVectorByQuaternion(QVector3D(0.0f, 100.0f, 0.0f), quat);
    const QVector3D b = GeometryHelper::rotateVectorByQuaternion(QVector3D(0.0f, 0.0f, 100.0f), quat);
    double theta = GeometryHelper::angleBetweenVectors(a, flat(a));
    // From 45 degrees on, the angle is taken as 90 degrees minus the elevation of the z direction.
    // Written as a negated comparison, the test also sends a NaN this way.
    if (!(theta < Processor::kPi / 4.0))
        theta = Processor::kPi / 2.0 - GeometryHelper::angleBetweenVectors(flat(b), b);
    if (GeometryHelper::getQuaternionAxis(quat, 2).z() > 0.0f)
        theta = Processor::kPi - theta;
    if (GeometryHelper::getQuaternionAxis(quat, 1).z() > 0.0f)
        theta = 2.0 * Processor::kPi - theta;
    // Mirrors the angle within the full turn: 30 degrees becomes 330, and a theta of 0 comes out
    // as a full turn, not as 0.
    return 2.0 * Processor::kPi - theta;
}
