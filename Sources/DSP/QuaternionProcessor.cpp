/*
 * Computes an orientation quaternion track for each unit of a measurement from its accelerometer,
 * gyroscope and, where present, magnetometer tracks. For one unit after another, a pass runs the
 * gyroscope and magnetometer compensation, then steps through the samples with either the Madgwick
 * or the Mahony filter. Both filters integrate the turn rate and pull the result towards the
 * measured directions: Madgwick corrects the quaternion's rate of change, Mahony corrects the turn
 * rates themselves. The running state (q0 to q3, the integral feedback and sampleFreq) lives in
 * members, so it must be set before a unit's first update, and one object can work on only one
 * unit at a time.
 */
#include "DSP/QuaternionProcessor.h"

#include "DSP/CommonProcessor.h"
#include "DSP/MeasurementProcessingLock.h"
#include "DSP/TrackSampleCursor.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

#include <cmath>
#include <vector>

namespace {

// The filters integrate radians per second, so each gyroscope value is multiplied by this first:
// 180 becomes pi.
constexpr double kDegToRad = Processor::kPi / 180.0;
// Output samples gathered before they are handed to the track in one batch.
constexpr size_t kOutputBatch = 4096;

// A vector of length 0 (all three values 0, or so small that the squared length is 0) has no
// direction to correct by.
bool hasDirection(double x, double y, double z)
{
    return x * x + y * y + z * z > 0.0;
}

// Scales the vector to unit length; false, leaving it unchanged, when it has no direction.
bool normaliseVector(double& x, double& y, double& z)
{
    const double norm2 = x * x + y * y + z * z;
    // Written as a negated comparison so that a NaN length is rejected too; norm2 <= 0.0 would let
    // it through.
    if (!(norm2 > 0.0))
        return false;
    const double recipNorm = QuaternionProcessor::invSqrt(norm2);
    x *= recipNorm;
    y *= recipNorm;
    z *= recipNorm;
    return true;
}

const char* kMissingInputs = "ERROR in QuaternionProcessor: Not all required input tracks available, exiting...";

} // namespace

// beta is computed from GyroMeasError, and members are initialised in declaration order, so
// GyroMeasError has to be declared first. The values are pi / 3, about 1.047, and sqrt(0.75) times
// that, about 0.907.
QuaternionProcessor::QuaternionProcessor()
    : Processor(4)
    , GyroMeasError(Processor::kPi * (60.0 / 180.0))
    , beta(std::sqrt(3.0 / 4.0) * GyroMeasError)
{
}

QString QuaternionProcessor::SetupIdentifier()
{
    return QStringLiteral("Quaternion Processor");
}

QString QuaternionProcessor::AppIdentifier()
{
    return QStringLiteral("Generic");
}

// Stores the values as given, without scaling. The filter formulas assume unit length, so callers
// should pass a unit quaternion.
void QuaternionProcessor::setQuaternion(double w, double x, double y, double z)
{
    q0 = w;
    q1 = x;
    q2 = y;
    q3 = z;
}

void QuaternionProcessor::setIntegralFeedback(double x, double y, double z)
{
    integralFBx = x;
    integralFBy = y;
    integralFBz = z;
}

// Gives infinity for 0 and NaN for negative input. The callers here therefore test that the
// squared length is above 0 before calling.
double QuaternionProcessor::invSqrt(double x)
{
    return 1.0 / std::sqrt(x);
}

// Rounding and the straight-line integration step both change the length slightly, so each filter
// update ends here. A quaternion of length 0 or NaN is left as it is.
void QuaternionProcessor::normaliseQuaternion()
{
    const double norm2 = q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3;
    if (!(norm2 > 0.0))
        return;
    const double recipNorm = invSqrt(norm2);
    q0 *= recipNorm;
    q1 *= recipNorm;
    q2 *= recipNorm;
    q3 *= recipNorm;
}

void QuaternionProcessor::startProcessing()
{
    if (!currentMeasurement)
        return;
    // A live pass never waits for another run on the measurement: it skips this tick.
    MeasurementProcessingLock lock(currentMeasurement->getMeasurementID(),
                                   liveMode ? MeasurementProcessingLock::TryOnly : MeasurementProcessingLock::Wait);
    if (!lock.isLocked())
        return;
    // The lock is a local object, so it stays in scope until the last unit is done.
    const QList<quint64> serials = currentMeasurement->getDeviceSerialsInMeasurement();
    CommonProcessor gyroscope;
    CommonProcessor magnetometer;
    gyroscope.setInputMeasurement(currentMeasurement);
    magnetometer.setInputMeasurement(currentMeasurement);
    gyroscope.setAttribute(QStringLiteral("ProcessorId"), int(CommonProcessor::KGyroCompensatedProcessor));
    magnetometer.setAttribute(QStringLiteral("ProcessorId"), int(CommonProcessor::KMagnetoCompensationProcessor));
    // The helpers do not announce failures themselves. The magnetometer's reason is passed on as a
    // note in the loop below, and a unit without compensated gyroscope tracks is turned away in
    // calcDeviceQuaternions.
    gyroscope.setAnnouncesFailures(false);
    magnetometer.setAnnouncesFailures(false);
    for (quint64 serial : serials) {
        gyroscope.setAttribute(QStringLiteral("deviceSerial"), serial);
        gyroscope.startProcessing();
        magnetometer.setAttribute(QStringLiteral("deviceSerial"), serial);
        magnetometer.startProcessing();
        // A refused compensation leaves the unit without compensated tracks: its orientation
        // follows the accelerometer and the gyroscope alone, and the user reads why.
        if (!magnetometer.failureReason().isEmpty())
            reportNote(magnetometer.failureReason());
        // Must come after both compensation runs, because it reads the compensated gyroscope and
        // magnetometer tracks rather than the raw ones.
        calcDeviceQuaternions(serial);
    }
}

void QuaternionProcessor::calcDeviceQuaternions(quint64 device)
{
    if (!currentMeasurement)
        return;
    const QString hexSerial = QString::number(device, 16);
    // All six raw axes are checked up front, which is why the Y and Z accelerometer tracks are
    // fetched further down without a test of their own.
    const QList<int> required { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW,
                                Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW };
    if (!currentMeasurement->hasDeviceTracks(hexSerial, required)) {
        qDebug() << kMissingInputs;
        return;
    }
    const int algo = getAttribute(QStringLiteral("quatAlgo")).toInt();
    Track::TrackIDs outputId;
    if (algo == QUAT_MADGWICK) {
        outputId = Track::DSP_QUAT_MADGWICK;
    } else if (algo == QUAT_MAHONY) {
        outputId = Track::DSP_QUAT_MAHONY;
    } else {
        qDebug() << "ERROR in QuaternionProcessor: No quaternion algo chosen, exiting...";
        return;
    }
    Track* output = makeFreshTrack(device, outputId);
    Track* accX = deviceTrack(device, Track::MPU9250_ACC_X_RAW);
    Track* gyrX = deviceTrack(device, Track::DSP_GYR_X_COMP);
    Track* gyrY = deviceTrack(device, Track::DSP_GYR_Y_COMP);
    Track* gyrZ = deviceTrack(device, Track::DSP_GYR_Z_COMP);
    if (!output || !accX || !gyrX || !gyrY || !gyrZ) {
        qDebug() << kMissingInputs;
        return;
    }
    // The X track stands for the whole magnetometer. Without it the field is passed as (0, 0, 0),
    // which sends both filters to their variant without a magnetometer.
    Track* magX = deviceTrack(device, Track::MAG_X_COMP);

    // Every unit starts from the identity and without integral feedback: its orientation must
    // not depend on the unit processed before it.
    setQuaternion(1.0, 0.0, 0.0, 0.0);
    setIntegralFeedback(0.0, 0.0, 0.0);
    // The rate becomes the divisor of every integration step through sampleFreq, so 0 cannot be
    // processed. The output track is still saved and released, without samples.
    const quint32 rate = currentMeasurement->getSamplingRate();
    if (rate == 0) {
        qDebug() << "ERROR in QuaternionProcessor: sampling rate 0, unit" << hexSerial << "not processed";
        output->saveAndReleaseData();
        return;
    }
    // The track holds every d-th base-rate sample number: one step spans d / rate seconds.
    const quint32 step = accX->getDownSamplingFactor() == 0 ? 1 : accX->getDownSamplingFactor();
    // Filter updates per second: a base rate of 100 with a factor of 2 gives 50, so one update
    // spans 0.02 seconds. A factor of 0 counts as 1, since it would otherwise divide by zero here
    // and keep the sample loop from advancing.
    sampleFreq = double(rate) / double(step);

    if (accX->getNumberOfSamples() > 0) {
        // The accelerometer X track sets the sample numbers of the output. The other tracks are
        // read at or before the same number, so they need not hold a sample at exactly that
        // position.
        TrackSampleCursor ax(accX);
        TrackSampleCursor ay(deviceTrack(device, Track::MPU9250_ACC_Y_RAW));
        TrackSampleCursor az(deviceTrack(device, Track::MPU9250_ACC_Z_RAW));
        TrackSampleCursor gx(gyrX);
        TrackSampleCursor gy(gyrY);
        TrackSampleCursor gz(gyrZ);
        TrackSampleCursor mx(magX);
        TrackSampleCursor my(magX ? deviceTrack(device, Track::MAG_Y_COMP) : nullptr);
        TrackSampleCursor mz(magX ? deviceTrack(device, Track::MAG_Z_COMP) : nullptr);
        std::vector<quint32> numbers;
        std::vector<double> components;
        numbers.reserve(kOutputBatch);
        components.reserve(kOutputBatch * 4);
        // Captures by reference and empties both vectors, which keep their reserved memory for the
        // next batch. Each entry in numbers must have exactly four entries in components.
        auto flush = [&]() {
            output->AddVectorSamples(numbers.data(), components.data(), 4, numbers.size());
            numbers.clear();
            components.clear();
        };
        const quint64 first = accX->getMinSampleNumber();
        const quint64 last = accX->getMaxSampleNumber();
        // The counter is 64 bits wide because a 32-bit one could wrap past its maximum when last
        // lies near it, and the loop would then never end.
        for (quint64 n64 = first; n64 <= last; n64 += step) {
            const quint32 n = quint32(n64);
            const double gyroX = gx.valueAtOrBefore(n) * kDegToRad;
            const double gyroY = gy.valueAtOrBefore(n) * kDegToRad;
            const double gyroZ = gz.valueAtOrBefore(n) * kDegToRad;
            const double accelX = ax.valueAtOrBefore(n);
            const double accelY = ay.valueAtOrBefore(n);
            const double accelZ = az.valueAtOrBefore(n);
            double magnetX = 0.0;
            double magnetY = 0.0;
            double magnetZ = 0.0;
            if (magX) {
                magnetX = mx.valueAtOrBefore(n);
                magnetY = my.valueAtOrBefore(n);
                magnetZ = mz.valueAtOrBefore(n);
            }
            if (algo == QUAT_MADGWICK)
                MadgwickAHRSupdate(gyroX, gyroY, gyroZ, accelX, accelY, accelZ, magnetX, magnetY, magnetZ);
            else
                MahonyAHRSupdate(gyroX, gyroY, gyroZ, accelX, accelY, accelZ, magnetX, magnetY, magnetZ);
            numbers.push_back(n);
            // The signs of q2 and q3 are flipped only in the output, which describes the same
            // rotation in axes turned by 180 degrees about x. The members stay unflipped, because
            // the next update continues from them.
            components.push_back(q0);
            components.push_back(q1);
            components.push_back(-q2);
            components.push_back(-q3);
            if (numbers.size() >= kOutputBatch)
                flush();
        }
        // Hands over the remainder: 10000 samples give two batches of 4096 in the loop and 1808
        // here.
        flush();
    }
    output->saveAndReleaseData();
}

// Half the quaternion product of the current estimate and the turn rate (0, gx, gy, gz), with the
// rate in radians per second in the sensor's own axes. At the identity this is (0, gx / 2, gy / 2,
// gz / 2).
std::array<double, 4> QuaternionProcessor::quaternionRate(double gx, double gy, double gz) const
{
    return { 0.5 * (-q1 * gx - q2 * gy - q3 * gz), 0.5 * (q0 * gx + q2 * gz - q3 * gy),
             0.5 * (q0 * gy - q1 * gz + q3 * gx), 0.5 * (q0 * gz + q1 * gy - q2 * gx) };
}

void QuaternionProcessor::followGradient(std::array<double, 4>& qDot, double s0, double s1, double s2,
                                         double s3) const
{
    // A reading that agrees exactly with the estimate (a unit lying flat at the start) has no
    // gradient to follow; normalising it would divide by zero.
    const double gradNorm2 = s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3;
    if (!(gradNorm2 > 0.0))
        return;
    const double recipNorm = invSqrt(gradNorm2);
    // Only the direction of the gradient counts. Its length is divided out, so the correction has
    // size beta per second for a small and a large disagreement alike: with beta 0.907 and 50
    // updates per second, about 0.018 per update.
    qDot[0] -= beta * (s0 * recipNorm);
    qDot[1] -= beta * (s1 * recipNorm);
    qDot[2] -= beta * (s2 * recipNorm);
    qDot[3] -= beta * (s3 * recipNorm);
}

// One straight-line step of 1 / sampleFreq seconds, which requires sampleFreq to be above 0. qDot
// must already contain the gradient correction, as nothing is corrected afterwards.
void QuaternionProcessor::integrateRate(const std::array<double, 4>& qDot)
{
    q0 += qDot[0] * (1.0 / sampleFreq);
    q1 += qDot[1] * (1.0 / sampleFreq);
    q2 += qDot[2] * (1.0 / sampleFreq);
    q3 += qDot[3] * (1.0 / sampleFreq);
    normaliseQuaternion();
}

void QuaternionProcessor::feedBackError(double& gx, double& gy, double& gz, double halfex, double halfey,
                                        double halfez)
{
    // The integral part builds up over time and cancels a steady gyroscope offset. With twoKi at 0
    // or below it is cleared, so switching it on later starts from zero instead of from an old
    // sum.
    if (twoKi > 0.0) {
        integralFBx += twoKi * halfex * (1.0 / sampleFreq);
        integralFBy += twoKi * halfey * (1.0 / sampleFreq);
        integralFBz += twoKi * halfez * (1.0 / sampleFreq);
        gx += integralFBx;
        gy += integralFBy;
        gz += integralFBz;
    } else {
        integralFBx = 0.0;
        integralFBy = 0.0;
        integralFBz = 0.0;
    }
    // The errors arrive halved and the gains are doubled, so the product is the plain gain times
    // the full error. Changing one of the two scales without the other changes the strength of the
    // filter.
    gx += twoKp * halfex;
    gy += twoKp * halfey;
    gz += twoKp * halfez;
}

void QuaternionProcessor::integrateRates(double gx, double gy, double gz)
{
    gx *= (0.5 * (1.0 / sampleFreq));
    gy *= (0.5 * (1.0 / sampleFreq));
    gz *= (0.5 * (1.0 / sampleFreq));
    // The old q0, q1 and q2 are needed after they have been overwritten. q3 needs no copy because
    // it is updated last. From the identity with gz = 1 and 100 updates per second, q3 becomes
    // 0.005, a turn of about 0.01 radians.
    const double qa = q0;
    const double qb = q1;
    const double qc = q2;
    q0 += (-qb * gx - qc * gy - q3 * gz);
    q1 += (qa * gx + qc * gz - q3 * gy);
    q2 += (qa * gy - qb * gz + q3 * gx);
    q3 += (qa * gz + qb * gy - qc * gx);
    normaliseQuaternion();
}

// ---- Madgwick ----

void QuaternionProcessor::MadgwickAHRSupdate(double gx, double gy, double gz, double ax, double ay, double az,
                                             double mx, double my, double mz)
{
    // This test comes before any scaling, so the result of normaliseVector for the field can be
    // ignored further down.
    if (!hasDirection(mx, my, mz)) {
        MadgwickAHRSupdateIMU(gx, gy, gz, ax, ay, az);
        return;
    }

    std::array<double, 4> qDot = quaternionRate(gx, gy, gz);

    // Without a usable acceleration the whole correction is skipped, the magnetic part included,
    // and the step follows the gyroscope alone. Scaling to unit length also makes the units of
    // both sensors irrelevant.
    if (normaliseVector(ax, ay, az)) {
        normaliseVector(mx, my, mz);

        // These products are valid only while q0 to q3 stay unchanged, so the members must not be
        // modified before integrateRate.
        const double _2q0mx = 2.0 * q0 * mx;
        const double _2q0my = 2.0 * q0 * my;
        const double _2q0mz = 2.0 * q0 * mz;
        const double _2q1mx = 2.0 * q1 * mx;
        const double _2q0 = 2.0 * q0;
        const double _2q1 = 2.0 * q1;
        const double _2q2 = 2.0 * q2;
        const double _2q3 = 2.0 * q3;
        const double _2q0q2 = 2.0 * q0 * q2;
        const double _2q2q3 = 2.0 * q2 * q3;
        const double q0q0 = q0 * q0;
        const double q0q1 = q0 * q1;
        const double q0q2 = q0 * q2;
        const double q0q3 = q0 * q3;
        const double q1q1 = q1 * q1;
        const double q1q2 = q1 * q2;
        const double q1q3 = q1 * q3;
        const double q2q2 = q2 * q2;
        const double q2q3 = q2 * q3;
        const double q3q3 = q3 * q3;

        // Reference direction of the earth's magnetic field.
        const double hx = mx * q0q0 - _2q0my * q3 + _2q0mz * q2 + mx * q1q1 + _2q1 * my * q2 + _2q1 * mz * q3
                          - mx * q2q2 - mx * q3q3;
        const double hy = _2q0mx * q3 + my * q0q0 - _2q0mz * q1 + _2q1mx * q2 - my * q1q1 + my * q2q2
                          + _2q2 * mz * q3 - my * q3q3;
        const double _2bx = std::sqrt(hx * hx + hy * hy);
        const double _2bz = -_2q0mx * q2 + _2q0my * q1 + mz * q0q0 + _2q1mx * q3 - mz * q1q1 + _2q2 * my * q3
                            - mz * q2q2 + mz * q3q3;
        const double _4bx = 2.0 * _2bx;
        const double _4bz = 2.0 * _2bz;

        // Gradient descent step.
        const double fx = 2.0 * q1q3 - _2q0q2 - ax;
        const double fy = 2.0 * q0q1 + _2q2q3 - ay;
        const double fz = 1.0 - 2.0 * q1q1 - 2.0 * q2q2 - az;
        const double fmx = _2bx * (0.5 - q2q2 - q3q3) + _2bz * (q1q3 - q0q2) - mx;
        const double fmy = _2bx * (q1q2 - q0q3) + _2bz * (q0q1 + q2q3) - my;
        const double fmz = _2bx * (q0q2 + q1q3) + _2bz * (0.5 - q1q1 - q2q2) - mz;
        // s0 to s3 weight each error by its derivative with respect to q0 to q3. For example, fz
        // contains -2 * q1q1, hence the -4 * q1 * fz in s1, while q0 is absent from fz and s0 has
        // no such term. A changed error formula needs matching changes in all four sums.
        double s0 = -_2q2 * fx + _2q1 * fy - _2bz * q2 * fmx + (-_2bx * q3 + _2bz * q1) * fmy + _2bx * q2 * fmz;
        double s1 = _2q3 * fx + _2q0 * fy - 4.0 * q1 * fz + _2bz * q3 * fmx + (_2bx * q2 + _2bz * q0) * fmy
                    + (_2bx * q3 - _4bz * q1) * fmz;
        double s2 = -_2q0 * fx + _2q3 * fy - 4.0 * q2 * fz + (-_4bx * q2 - _2bz * q0) * fmx
                    + (_2bx * q1 + _2bz * q3) * fmy + (_2bx * q0 - _4bz * q2) * fmz;
        double s3 = _2q1 * fx + _2q2 * fy + (-_4bx * q3 + _2bz * q1) * fmx + (-_2bx * q0 + _2bz * q2) * fmy
                    + _2bx * q1 * fmz;
        followGradient(qDot, s0, s1, s2, s3);
    }

    integrateRate(qDot);
}

void QuaternionProcessor::MadgwickAHRSupdateIMU(double gx, double gy, double gz, double ax, double ay, double az)
{
    std::array<double, 4> qDot = quaternionRate(gx, gy, gz);

    if (normaliseVector(ax, ay, az)) {

        const double _2q0 = 2.0 * q0;
        const double _2q1 = 2.0 * q1;
        const double _2q2 = 2.0 * q2;
        const double _2q3 = 2.0 * q3;
        const double _4q0 = 4.0 * q0;
        const double _4q1 = 4.0 * q1;
        const double _4q2 = 4.0 * q2;
        const double _8q1 = 8.0 * q1;
        const double _8q2 = 8.0 * q2;
        const double q0q0 = q0 * q0;
        const double q1q1 = q1 * q1;
        const double q2q2 = q2 * q2;
        const double q3q3 = q3 * q3;

        // The gravity errors of the nine-axis version are multiplied out here, so fx, fy and fz no
        // longer appear. At the identity with a reading of (0, 0.1, 0.995) only s1 = -0.2 remains,
        // and following it raises q1, which tilts the estimate towards the reading. Gravity says
        // nothing about rotation around the vertical, so heading comes from the gyroscope.
        double s0 = _4q0 * q2q2 + _2q2 * ax + _4q0 * q1q1 - _2q1 * ay;
        double s1 = _4q1 * q3q3 - _2q3 * ax + 4.0 * q0q0 * q1 - _2q0 * ay - _4q1 + _8q1 * q1q1 + _8q1 * q2q2
                    + _4q1 * az;
        double s2 = 4.0 * q0q0 * q2 + _2q0 * ax + _4q2 * q3q3 - _2q3 * ay - _4q2 + _8q2 * q1q1 + _8q2 * q2q2
                    + _4q2 * az;
        double s3 = 4.0 * q1q1 * q3 - _2q1 * ax + 4.0 * q2q2 * q3 - _2q2 * ay;
        followGradient(qDot, s0, s1, s2, s3);
    }

    integrateRate(qDot);
}

// ---- Mahony ----

void QuaternionProcessor::MahonyAHRSupdate(double gx, double gy, double gz, double ax, double ay, double az,
                                           double mx, double my, double mz)
{
    if (!hasDirection(mx, my, mz)) {
        MahonyAHRSupdateIMU(gx, gy, gz, ax, ay, az);
        return;
    }

    // If the acceleration has no direction, feedBackError is not called: the integral sums keep
    // their values but are not applied, and the uncorrected rates are integrated.
    if (normaliseVector(ax, ay, az)) {
        normaliseVector(mx, my, mz);

        const double q0q0 = q0 * q0;
        const double q0q1 = q0 * q1;
        const double q0q2 = q0 * q2;
        const double q0q3 = q0 * q3;
        const double q1q1 = q1 * q1;
        const double q1q2 = q1 * q2;
        const double q1q3 = q1 * q3;
        const double q2q2 = q2 * q2;
        const double q2q3 = q2 * q3;
        const double q3q3 = q3 * q3;

        // Reference direction of the earth's magnetic field.
        const double hx = 2.0 * (mx * (0.5 - q2q2 - q3q3) + my * (q1q2 - q0q3) + mz * (q1q3 + q0q2));
        const double hy = 2.0 * (mx * (q1q2 + q0q3) + my * (0.5 - q1q1 - q3q3) + mz * (q2q3 - q0q1));
        // The horizontal field is reduced to its length, so hx = 0.3 and hy = 0.4 give bx = 0.5
        // and the reference has no y part. Heading is thus measured from the horizontal direction
        // of the field, and a sideways error in the estimate shows up as a difference below.
        const double bx = std::sqrt(hx * hx + hy * hy);
        const double bz = 2.0 * (mx * (q1q3 - q0q2) + my * (q2q3 + q0q1) + mz * (0.5 - q1q1 - q2q2));

        // Estimated directions of gravity and magnetic field.
        const double halfvx = q1q3 - q0q2;
        const double halfvy = q0q1 + q2q3;
        const double halfvz = q0q0 - 0.5 + q3q3;
        const double halfwx = bx * (0.5 - q2q2 - q3q3) + bz * (q1q3 - q0q2);
        const double halfwy = bx * (q1q2 - q0q3) + bz * (q0q1 + q2q3);
        const double halfwz = bx * (q0q2 + q1q3) + bz * (0.5 - q1q1 - q2q2);

        // Error: cross product between estimated and measured directions.
        const double halfex = (ay * halfvz - az * halfvy) + (my * halfwz - mz * halfwy);
        const double halfey = (az * halfvx - ax * halfvz) + (mz * halfwx - mx * halfwz);
        const double halfez = (ax * halfvy - ay * halfvx) + (mx * halfwy - my * halfwx);

        feedBackError(gx, gy, gz, halfex, halfey, halfez);
    }
    integrateRates(gx, gy, gz);
}

void QuaternionProcessor::MahonyAHRSupdateIMU(double gx, double gy, double gz, double ax, double ay, double az)
{
    if (normaliseVector(ax, ay, az)) {

        // Estimated direction of gravity.
        const double halfvx = q1 * q3 - q0 * q2;
        const double halfvy = q0 * q1 + q2 * q3;
        const double halfvz = q0 * q0 - 0.5 + q3 * q3;

        // At the identity the halved gravity is (0, 0, 0.5), so a reading of (0, 0.1, 0.995) gives
        // halfex = 0.05 and the other two 0, which speeds up the turn around x. The error is
        // perpendicular to the measured gravity, so it cannot correct heading.
        const double halfex = (ay * halfvz - az * halfvy);
        const double halfey = (az * halfvx - ax * halfvz);
        const double halfez = (ax * halfvy - ay * halfvx);

        feedBackError(gx, gy, gz, halfex, halfey, halfez);
    }
    // Runs with or without a correction, so the estimate advances by one time step for every
    // sample.
    integrateRates(gx, gy, gz);
}
