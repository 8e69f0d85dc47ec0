// The orientation filters and the common operations: each update step against a port of the
// published equations written here, whole-track runs over synthetic motion whose orientation is
// known, the gyroscope offset removal, the ideal magnetometer sphere, the operation table and
// concurrent runs on one measurement.
#include "DSP/CommonProcessor.h"
#include "DSP/QuaternionProcessor.h"

#include "Datalayer/Measurement.h"
#include "ProcessingFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <thread>

using ProcessingFixture::addScalarRange;
using ProcessingFixture::addScalarTrack;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- the published update equations, in double precision ----
struct Reference
{
    // The default state is the identity orientation at 100 Hz with no stored feedback. The
    // whole-track comparison relies on these defaults to start where the processor's run starts,
    // while the single-step test overwrites them for each trial.
    double q0 = 1, q1 = 0, q2 = 0, q3 = 0;
    // Integral feedback of the Mahony steps in rad/s. It carries over from step to step, so the
    // result of a step depends on the earlier ones; the Madgwick steps leave it alone.
    double iFBx = 0, iFBy = 0, iFBz = 0;
    double freq = 100;
    // The gain of the Madgwick correction in rad/s, about 0.866 * 1.047 = 0.907. The gradient is
    // brought to unit length first, so beta alone sets how strongly a step corrects.
    const double beta = std::sqrt(3.0 / 4.0) * (kPi / 3.0);
    const double twoKp = 20.0;
    const double twoKi = 10.0;

    // Plain reciprocal square root with no guard: 0 gives infinity, and 0 times infinity is NaN.
    // The steps below therefore need a non-zero acceleration, field and gradient from their
    // caller.
    static double rs(double x) { return 1.0 / std::sqrt(x); }

    // Brings the quaternion back to unit length after an integration step, which stretches it
    // slightly. The steps assume unit length, for example where q0 * q0 - 0.5 + q3 * q3 stands for
    // a rotation matrix element.
    void norm()
    {
        const double r = rs(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
        q0 *= r, q1 *= r, q2 *= r, q3 *= r;
    }

    // One step without magnetometer: the rate of change from the gyroscope (rad/s), minus beta
    // times the unit gradient of the gravity error, integrated over 1 / freq. Just the direction
    // of the acceleration counts, as it is normalised first.
    void madgwickImu(double gx, double gy, double gz, double ax, double ay, double az)
    {
        // Half the quaternion product of q and (0, g). The four values are held in d0 to d3 so
        // that each of them, and the gradient below, is computed from the same unchanged q.
        double d0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz), d1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy);
        double d2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx), d3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx);
        double r = rs(ax * ax + ay * ay + az * az);
        ax *= r, ay *= r, az *= r;
        // The gradient J^T f of the three gravity residuals, multiplied out. The terms with three
        // different components cancel: in s0, the -4 q1 q2 q3 from the x residual meets +4 q1 q2
        // q3 from the y residual.
        double s0 = 4 * q0 * q2 * q2 + 2 * q2 * ax + 4 * q0 * q1 * q1 - 2 * q1 * ay;
        double s1 = 4 * q1 * q3 * q3 - 2 * q3 * ax + 4 * q0 * q0 * q1 - 2 * q0 * ay - 4 * q1 + 8 * q1 * q1 * q1
                    + 8 * q1 * q2 * q2 + 4 * q1 * az;
        double s2 = 4 * q0 * q0 * q2 + 2 * q0 * ax + 4 * q2 * q3 * q3 - 2 * q3 * ay - 4 * q2 + 8 * q2 * q1 * q1
                    + 8 * q2 * q2 * q2 + 4 * q2 * az;
        double s3 = 4 * q1 * q1 * q3 - 2 * q1 * ax + 4 * q2 * q2 * q3 - 2 * q2 * ay;
        r = rs(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
        d0 -= beta * s0 * r, d1 -= beta * s1 * r, d2 -= beta * s2 * r, d3 -= beta * s3 * r;
        q0 += d0 / freq, q1 += d1 / freq, q2 += d2 / freq, q3 += d3 / freq;
        norm();
    }

    // The nine-axis step: gyroscope integration as in madgwickImu, but the gradient also contains
    // three magnetic residuals, which lets the field correct the heading that gravity cannot show.
    void madgwick(double gx, double gy, double gz, double ax, double ay, double az, double mx, double my, double mz)
    {
        double d0 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz), d1 = 0.5 * (q0 * gx + q2 * gz - q3 * gy);
        double d2 = 0.5 * (q0 * gy - q1 * gz + q3 * gx), d3 = 0.5 * (q0 * gz + q1 * gy - q2 * gx);
        double r = rs(ax * ax + ay * ay + az * az);
        ax *= r, ay *= r, az *= r;
        r = rs(mx * mx + my * my + mz * mz);
        mx *= r, my *= r, mz *= r;
        // Earth field direction: h = q (0, m) q*, b = (sqrt(hx^2 + hy^2), 0, hz).
        const double hx = mx * (q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3) + 2 * my * (q1 * q2 - q0 * q3)
                          + 2 * mz * (q0 * q2 + q1 * q3);
        const double hy = 2 * mx * (q0 * q3 + q1 * q2) + my * (q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3)
                          + 2 * mz * (q2 * q3 - q0 * q1);
        // Keeps the length of the horizontal field and drops its direction, so the reference field
        // has no y part: hx = 3 and hy = 4 give bx = 5. The reference is rebuilt from the current
        // q in each step.
        const double bx = std::sqrt(hx * hx + hy * hy);
        const double bz = 2 * mx * (q1 * q3 - q0 * q2) + 2 * my * (q0 * q1 + q2 * q3)
                          + mz * (q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3);
        // Objective f and gradient J^T f of the published derivation (b scaled by 2 as there).
        const double f1 = 2 * (q1 * q3 - q0 * q2) - ax;
        const double f2 = 2 * (q0 * q1 + q2 * q3) - ay;
        const double f3 = 1 - 2 * (q1 * q1 + q2 * q2) - az;
        const double f4 = bx * (0.5 - q2 * q2 - q3 * q3) + bz * (q1 * q3 - q0 * q2) - mx;
        const double f5 = bx * (q1 * q2 - q0 * q3) + bz * (q0 * q1 + q2 * q3) - my;
        const double f6 = bx * (q0 * q2 + q1 * q3) + bz * (0.5 - q1 * q1 - q2 * q2) - mz;
        // Each factor is the partial derivative of a residual by one quaternion component; f5 by
        // q0, for example, is -bx * q3 + bz * q1. The residual f3 contains neither q0 nor q3,
        // hence no f3 term in s0 and s3.
        double s0 = -2 * q2 * f1 + 2 * q1 * f2 - bz * q2 * f4 + (-bx * q3 + bz * q1) * f5 + bx * q2 * f6;
        double s1 = 2 * q3 * f1 + 2 * q0 * f2 - 4 * q1 * f3 + bz * q3 * f4 + (bx * q2 + bz * q0) * f5
                    + (bx * q3 - 2 * bz * q1) * f6;
        double s2 = -2 * q0 * f1 + 2 * q3 * f2 - 4 * q2 * f3 + (-2 * bx * q2 - bz * q0) * f4 + (bx * q1 + bz * q3) * f5
                    + (bx * q0 - 2 * bz * q2) * f6;
        double s3 = 2 * q1 * f1 + 2 * q2 * f2 + (-2 * bx * q3 + bz * q1) * f4 + (-bx * q0 + bz * q2) * f5
                    + bx * q1 * f6;
        r = rs(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
        d0 -= beta * s0 * r, d1 -= beta * s1 * r, d2 -= beta * s2 * r, d3 -= beta * s3 * r;
        q0 += d0 / freq, q1 += d1 / freq, q2 += d2 / freq, q3 += d3 / freq;
        norm();
    }

    // The proportional and integral correction shared by both Mahony steps. It changes the rates
    // in place, so it has to run before mahonyIntegrate, which turns those rates into the new
    // orientation.
    void mahonyFeedback(double& gx, double& gy, double& gz, double ex, double ey, double ez)
    {
        // The integral is updated before it is added to the rates, so the present error already
        // counts in this step. An error of 0.01 at 100 Hz adds 10 * 0.01 / 100 = 0.001 rad/s.
        iFBx += twoKi * ex / freq, iFBy += twoKi * ey / freq, iFBz += twoKi * ez / freq;
        gx += iFBx + twoKp * ex, gy += iFBy + twoKp * ey, gz += iFBz + twoKp * ez;
    }

    // First-order integration of the corrected rates. Folding 0.5 / freq into the rates first
    // leaves plain products for the four updates.
    void mahonyIntegrate(double gx, double gy, double gz)
    {
        gx *= 0.5 / freq, gy *= 0.5 / freq, gz *= 0.5 / freq;
        // The old q0, q1 and q2 are needed after they have been overwritten. q3 needs no copy
        // because it is updated last.
        const double a = q0, b = q1, c = q2;
        q0 += -b * gx - c * gy - q3 * gz;
        q1 += a * gx + c * gz - q3 * gy;
        q2 += a * gy - b * gz + q3 * gx;
        q3 += a * gz + b * gy - c * gx;
        norm();
    }

    // The Mahony step without magnetometer: the cross product of measured and estimated gravity is
    // the error fed back into the rates. It is zero when both point the same way, and then just
    // the stored integral still corrects.
    void mahonyImu(double gx, double gy, double gz, double ax, double ay, double az)
    {
        const double r = rs(ax * ax + ay * ay + az * az);
        ax *= r, ay *= r, az *= r;
        // Half of the estimated gravity direction in the sensor frame; at the identity it is (0,
        // 0, 0.5). The halving is matched by the doubled gains twoKp and twoKi. The form of vz
        // holds for a unit quaternion only.
        const double vx = q1 * q3 - q0 * q2, vy = q0 * q1 + q2 * q3, vz = q0 * q0 - 0.5 + q3 * q3;
        mahonyFeedback(gx, gy, gz, ay * vz - az * vy, az * vx - ax * vz, ax * vy - ay * vx);
        mahonyIntegrate(gx, gy, gz);
    }

    // The nine-axis Mahony step. The error is the sum of two cross products, gravity and field,
    // each measured against estimated; the field part supplies the correction about the vertical.
    void mahony(double gx, double gy, double gz, double ax, double ay, double az, double mx, double my, double mz)
    {
        double r = rs(ax * ax + ay * ay + az * az);
        ax *= r, ay *= r, az *= r;
        r = rs(mx * mx + my * my + mz * mz);
        mx *= r, my *= r, mz *= r;
        const double hx = 2 * (mx * (0.5 - q2 * q2 - q3 * q3) + my * (q1 * q2 - q0 * q3) + mz * (q1 * q3 + q0 * q2));
        const double hy = 2 * (mx * (q1 * q2 + q0 * q3) + my * (0.5 - q1 * q1 - q3 * q3) + mz * (q2 * q3 - q0 * q1));
        const double bx = std::sqrt(hx * hx + hy * hy);
        const double bz = 2 * (mx * (q1 * q3 - q0 * q2) + my * (q2 * q3 + q0 * q1) + mz * (0.5 - q1 * q1 - q2 * q2));
        const double vx = q1 * q3 - q0 * q2, vy = q0 * q1 + q2 * q3, vz = q0 * q0 - 0.5 + q3 * q3;
        // Half of the reference field (bx, 0, bz) turned into the sensor frame, on the same half
        // scale as vx, vy and vz, so that both cross products can be added with equal weight.
        const double wx = bx * (0.5 - q2 * q2 - q3 * q3) + bz * (q1 * q3 - q0 * q2);
        const double wy = bx * (q1 * q2 - q0 * q3) + bz * (q0 * q1 + q2 * q3);
        const double wz = bx * (q0 * q2 + q1 * q3) + bz * (0.5 - q1 * q1 - q2 * q2);
        mahonyFeedback(gx, gy, gz, (ay * vz - az * vy) + (my * wz - mz * wy), (az * vx - ax * vz) + (mz * wx - mx * wz),
                       (ax * vy - ay * vx) + (mx * wy - my * wx));
        mahonyIntegrate(gx, gy, gz);
    }
};

// The yaw angle, in degrees, of a stored [q0, q1, -q2, -q3] sample.
double yawDegrees(const QList<double>& v)
{
    // Undoes the sign change of the last two stored components before the angle is taken. A stored
    // [0.7071, 0, -0, -0.7071] gives w = z = 0.7071 and so atan2(1, 0), which is 90 degrees.
    // Results lie between -180 and 180.
    const double w = v[0], x = v[1], y = -v[2], z = -v[3];
    return std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z)) * 180.0 / kPi;
}

// The total rotation about z along a quaternion track, unwrapped, in degrees.
double unwrappedYaw(Track* track, quint32 from)
{
    // The range is open to the highest sample number. At least one sample must lie in it, because
    // the first value is read without a check.
    const auto pairs = track->getVectorSamplePairs(from, 0xFFFFFFFFu);
    double total = 0;
    double previous = yawDegrees(pairs.second.first());
    for (const auto& v : pairs.second) {
        // Adds up the change between neighbouring samples, taken the short way round: from 179 to
        // -179 the difference is -358, which becomes +2. This holds while the true step stays
        // below 180 degrees; the turn in these tests makes at most 3.6 per sample. Without it a
        // full turn would add up to 0.
        double step = yawDegrees(v) - previous;
        while (step > 180)
            step -= 360;
        while (step < -180)
            step += 360;
        total += step;
        previous = yawDegrees(v);
    }
    return total;
}

// A 9-axis unit at 100 Hz from functions of the sample number: accelerometer (g), raw gyroscope
// (deg/s) and, when given, raw magnetometer; every track of the unit starts at sample 0.
struct Motion
{
    // Each function takes the sample number and the axis, 0 to 2 for x to z.
    std::function<double(quint32, int)> acc;
    std::function<double(quint32, int)> gyro;
    std::function<double(quint32, int)> mag; // empty: no magnetometer tracks
};

// Writes samples 0 to last inclusive, so last + 1 per full track. accFactor thins out the
// accelerometer and must not be 0; gyroGap names one sample number left out of the gyroscope
// tracks, its default lying beyond the runs used here; capacity is handed to the track helper and
// sets the chunk size.
void addUnit(Measurement& m, quint64 serial, quint32 last, const Motion& motion, quint16 accFactor = 1,
             quint32 gyroGap = 0xFFFFFFFFu, quint32 capacity = 0)
{
    const Track::TrackIDs acc[3] = { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW };
    const Track::TrackIDs gyr[3] = { Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW };
    const Track::TrackIDs mag[3] = { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW };
    for (int axis = 0; axis < 3; ++axis) {
        Samples a;
        Samples g;
        Samples b;
        for (quint32 n = 0; n <= last; ++n) {
            // The thinned accelerometer keeps the sample numbers of the full rate: factor 4 gives
            // 0, 4, 8 and so on, not 0, 1, 2.
            if (n % accFactor == 0)
                a.append({ n, motion.acc(n, axis) });
            if (n != gyroGap)
                g.append({ n, motion.gyro(n, axis) });
            if (motion.mag)
                b.append({ n, motion.mag(n, axis) });
        }
        // The factor is recorded on the accelerometer tracks alone, as the gyroscope keeps the
        // full rate. The processor has to take its sample frequency from it, which
        // aTurnAboutZIsFollowed checks.
        addScalarTrack(m, serial, acc[axis], a, capacity)->setDownSamplingFactor(accFactor);
        addScalarTrack(m, serial, gyr[axis], g, capacity);
        if (motion.mag)
            addScalarTrack(m, serial, mag[axis], b, capacity);
    }
}

// A missing track gives an empty list, so a test fails at its size comparison instead of reading
// through a null pointer.
QList<QList<double>> quaternionsOf(Measurement& m, quint64 serial, Track::TrackIDs id)
{
    Track* track = m.getDeviceTrack(serial, id);
    return track ? track->getVectorSamplePairs(0, 0xFFFFFFFFu).second : QList<QList<double>>();
}

// Offsets that are exact binary fractions: their mean over the still start is exact too.
const double kGyroOffset[3] = { 0.5, -0.25, 0.125 };

} // namespace

// Each test row works on a measurement of its own, made in init() and finished in cleanup(), while
// one track thread serves the whole class. The processors are locals of the test functions and are
// gone before cleanup() takes the measurement down; they hold a plain pointer to it.
class TestOrientation : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;

    // Gives null when the unit has no such track, which several tests use to show that no output
    // was made.
    Track* track(quint64 serial, Track::TrackIDs id) { return m->getDeviceTrack(serial, id); }

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        // Static, so the number keeps rising over all rows and no two of them share a measurement
        // id; the first one is 0xa01.
        static quint64 id = 0xa00;
        m = ProcessingFixture::freshMeasurement(++id);
    }

    // QtTest calls this after a failed row as well, so a failing check does not leave the
    // measurement behind for the next row.
    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    void stepFunctionsFollowThePublishedEquations_data()
    {
        // The number selects the case in the switch of the test. The Mahony steps must stay at 2
        // and above, since the test compares the integral feedback for step >= 2.
        QTest::addColumn<int>("step");
        QTest::newRow("Madgwick") << 0;
        QTest::newRow("Madgwick IMU") << 1;
        QTest::newRow("Mahony") << 2;
        QTest::newRow("Mahony IMU") << 3;
    }

    // Puts the reference and the processor into the same random state, runs one step on each with
    // the same input and compares the outcome. Errors cannot build up over trials, because each
    // trial sets the state anew.
    void stepFunctionsFollowThePublishedEquations()
    {
        QFETCH(int, step);
        // A fixed seed per row: a failing trial number points to the same input on the next run,
        // and each step gets a sequence of its own.
        QRandomGenerator rng(0x52 + quint32(step));
        auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * rng.generateDouble(); };
        QuaternionProcessor p;
        for (int trial = 0; trial < 200; ++trial) {
            Reference ref;
            double q[4];
            double n2 = 0;
            // Draws four components and scales them to unit length, which the step equations
            // assume. n2 is complete before the second loop starts dividing.
            for (double& c : q) {
                c = uniform(-1, 1);
                n2 += c * c;
            }
            for (double& c : q)
                c /= std::sqrt(n2);
            ref.q0 = q[0], ref.q1 = q[1], ref.q2 = q[2], ref.q3 = q[3];
            // Starts from non-zero feedback, so a Mahony step that dropped or reset the stored
            // integral would be noticed. The random rate in the next line does the same for a
            // fixed 100 Hz.
            ref.iFBx = uniform(-0.1, 0.1), ref.iFBy = uniform(-0.1, 0.1), ref.iFBz = uniform(-0.1, 0.1);
            ref.freq = uniform(20, 200);
            // The processor is shared by all trials, unlike the fresh reference, so its
            // quaternion, feedback and frequency must each be set again here.
            p.setQuaternion(q[0], q[1], q[2], q[3]);
            p.setIntegralFeedback(ref.iFBx, ref.iFBy, ref.iFBz);
            p.setSampleFreq(ref.freq);
            // Order: 0 to 2 rates, 3 to 5 acceleration, 6 to 8 field. The vectors are not of unit
            // length, so the normalisation inside the steps is exercised too.
            double in[9];
            for (int i = 0; i < 3; ++i)
                in[i] = uniform(-5, 5);
            for (int i = 3; i < 9; ++i)
                in[i] = uniform(-2, 2);
            switch (step) {
            case 0:
                ref.madgwick(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8]);
                p.MadgwickAHRSupdate(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8]);
                break;
            case 1:
                ref.madgwickImu(in[0], in[1], in[2], in[3], in[4], in[5]);
                p.MadgwickAHRSupdateIMU(in[0], in[1], in[2], in[3], in[4], in[5]);
                break;
            case 2:
                ref.mahony(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8]);
                p.MahonyAHRSupdate(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8]);
                break;
            default:
                ref.mahonyImu(in[0], in[1], in[2], in[3], in[4], in[5]);
                p.MahonyAHRSupdateIMU(in[0], in[1], in[2], in[3], in[4], in[5]);
                break;
            }
            const auto got = p.getQuaternion();
            const double want[4] = { ref.q0, ref.q1, ref.q2, ref.q3 };
            // The bound of 1e-12 demands double precision throughout; single precision would be
            // off by roughly 1e-7.
            for (int i = 0; i < 4; ++i)
                QVERIFY2(std::abs(got[size_t(i)] - want[i]) <= 1e-12,
                         qPrintable(QString("trial %1 component %2: %3 vs %4").arg(trial).arg(i).arg(got[size_t(i)]).arg(want[i])));
            // The feedback left behind matters for the step that follows, so it is compared along
            // with the quaternion.
            if (step >= 2) {
                const auto fb = p.getIntegralFeedback();
                QVERIFY(std::abs(fb[0] - ref.iFBx) <= 1e-12 && std::abs(fb[2] - ref.iFBz) <= 1e-12);
            }
        }
        // The magnetometer steps fall back to the plain ones for an all-zero field, and an
        // all-zero acceleration only integrates the rates.
        p.setQuaternion(1, 0, 0, 0);
        p.setSampleFreq(100);
        // pi / 2 rad/s for 0.01 s turns by pi / 200, so q3 should be the sine of the half angle pi
        // / 400, about 0.00785. First-order integration misses it by about 1.6e-7, inside the
        // bound of 1e-6.
        p.MadgwickAHRSupdate(0, 0, kPi / 2, 0, 0, 0, 0, 0, 0);
        const auto turned = p.getQuaternion();
        QVERIFY(std::abs(turned[3] - std::sin(kPi / 400)) < 1e-6);
        QCOMPARE(p.getBeta(), std::sqrt(3.0 / 4.0) * (kPi / 3.0));
        QCOMPARE(QuaternionProcessor::invSqrt(4.0), 0.5);
    }

    void runsOverAUnitLyingStill_data()
    {
        QTest::addColumn<int>("algo");
        QTest::newRow("Madgwick") << int(Processor::QUAT_MADGWICK);
        QTest::newRow("Mahony") << int(Processor::QUAT_MAHONY);
    }

    // Accelerometer exactly (0, 0, 1) g and a gyroscope with an offset only: the orientation stays
    // the identity (the first Madgwick step has a zero gradient), stored as [1, 0, -0, -0].
    void runsOverAUnitLyingStill()
    {
        QFETCH(int, algo);
        // The offsets average to exactly themselves, so removing them leaves rates of exactly 0
        // and the result can be compared without a tolerance.
        addUnit(*m, 0x11, 300,
                { [](quint32, int axis) { return axis == 2 ? 1.0 : 0.0; },
                  [](quint32, int axis) { return kGyroOffset[axis]; }, {} });
        QuaternionProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("quatAlgo", algo);
        p.startProcessing();
        const Track::TrackIDs out = algo == Processor::QUAT_MADGWICK ? Track::DSP_QUAT_MADGWICK : Track::DSP_QUAT_MAHONY;
        const auto quats = quaternionsOf(*m, 0x11, out);
        QCOMPARE(quats.size(), 301);
        for (const auto& q : quats) {
            QCOMPARE(q, (QList<double> { 1, 0, 0, 0 }));
            // The comparison above cannot tell -0 from 0. The sign bit shows that the last two
            // components were negated on storing.
            QVERIFY(std::signbit(q[2]) && std::signbit(q[3]));
        }
        // No magnetometer: no reference sphere either (it would be exported as the unit's rows).
        QVERIFY(!track(0x11, Track::MAG_X_IDEAL) || samplesOf(track(0x11, Track::MAG_X_IDEAL)).isEmpty());
    }

    void aTurnAboutZIsFollowed_data()
    {
        QTest::addColumn<int>("algo");
        QTest::addColumn<int>("accFactor");
        QTest::newRow("Madgwick") << int(Processor::QUAT_MADGWICK) << 1;
        QTest::newRow("Mahony") << int(Processor::QUAT_MAHONY) << 1;
        QTest::newRow("Madgwick, accelerometer down-sampled by 2") << int(Processor::QUAT_MADGWICK) << 2;
        QTest::newRow("Mahony, accelerometer down-sampled by 4") << int(Processor::QUAT_MAHONY) << 4;
    }

    // Still for 60 s, then 90 deg/s about z for 4 s, then still for 1 s.
    void aTurnAboutZIsFollowed()
    {
        QFETCH(int, algo);
        QFETCH(int, accFactor);
        // The turn starts after sample 5000, the last one used for the gyroscope offset, so the 90
        // deg/s do not enter the mean. It lasts 400 samples, 4 s at 100 Hz, which makes 360
        // degrees.
        const quint32 turnStart = 6000;
        const quint32 turnEnd = 6400;
        addUnit(*m, 0x12, 6500,
                { [](quint32, int axis) { return axis == 2 ? 1.0 : 0.0; },
                  [=](quint32 n, int axis) {
                      return kGyroOffset[axis] + (axis == 2 && n >= turnStart && n < turnEnd ? 90.0 : 0.0);
                  },
                  {} },
                quint16(accFactor));
        QuaternionProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("quatAlgo", algo);
        p.startProcessing();
        // One orientation step is made per accelerometer sample, so the rate falls with the
        // factor: 4 gives 25 Hz and, below, 6500 / 4 + 1 = 1626 quaternions.
        QCOMPARE(p.getSampleFreq(), 100.0 / accFactor);
        Track* out = track(0x12, algo == Processor::QUAT_MADGWICK ? Track::DSP_QUAT_MADGWICK : Track::DSP_QUAT_MAHONY);
        QVERIFY(out);
        QCOMPARE(int(out->getNumberOfSamples()), 6500 / accFactor + 1);
        // The turn has to be unwrapped because a full one ends at the angle where it began. The
        // tolerance leaves room for first-order integration: at 25 Hz each 3.6 degree step falls
        // short by about 0.0012, some 0.12 over the 100 steps.
        const double turned = std::abs(unwrappedYaw(out, 0));
        QVERIFY2(std::abs(turned - 360.0) <= 0.5, qPrintable(QString::number(turned)));
    }

    // Same motion on four units: without magnetometer tracks, with an all-zero magnetometer (its
    // compensation is all zero too: no magnetometer), with
    // the gyroscope missing one sample whose value equals the one before it, and with tracks cut
    // into many small chunks. Mahony's integral terms start at 0 for every unit, so all agree.
    void unitsWithEquivalentInputsAgree_data()
    {
        QTest::addColumn<int>("algo");
        QTest::newRow("Madgwick") << int(Processor::QUAT_MADGWICK);
        QTest::newRow("Mahony") << int(Processor::QUAT_MAHONY);
    }

    void unitsWithEquivalentInputsAgree()
    {
        QFETCH(int, algo);
        const quint32 last = 5200;
        // The gap lies behind sample 5000 on purpose. Inside the range of the offset mean, a
        // missing sample would shift the offset and with it the whole orientation, and the units
        // could no longer agree exactly.
        const quint32 gap = 5100;
        auto acc = [](quint32 n, int axis) { return std::sin(0.01 * n + axis) * 0.3 + (axis == 2 ? 1.0 : 0.0); };
        auto gyro = [=](quint32 n, int axis) {
            const quint32 k = n == gap ? gap - 1 : n; // the value at the gap repeats the one before
            return 20.0 * std::cos(0.02 * k + 2 * axis);
        };
        // Unit 0x21 is the one the others are compared with. The next three differ from it in one
        // respect each: a zero field, a missing gyroscope sample, and chunks of 333 samples.
        addUnit(*m, 0x21, last, { acc, gyro, {} });
        addUnit(*m, 0x22, last, { acc, gyro, [](quint32, int) { return 0.0; } });
        addUnit(*m, 0x23, last, { acc, gyro, {} }, 1, gap);
        addUnit(*m, 0x24, last, { acc, gyro, {} }, 1, 0xFFFFFFFFu, 333);
        QuaternionProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("quatAlgo", algo);
        p.startProcessing();
        const Track::TrackIDs out = algo == Processor::QUAT_MADGWICK ? Track::DSP_QUAT_MADGWICK : Track::DSP_QUAT_MAHONY;
        const auto plain = quaternionsOf(*m, 0x21, out);
        // The full length is checked first, since comparing empty lists with each other would
        // succeed as well.
        QCOMPARE(plain.size(), int(last + 1));
        QCOMPARE(quaternionsOf(*m, 0x22, out), plain);
        QCOMPARE(quaternionsOf(*m, 0x23, out), plain);
        QCOMPARE(quaternionsOf(*m, 0x24, out), plain);
        // Makes sure the filter really moved; four units left at the identity would agree too.
        QVERIFY(plain.last() != (QList<double> { 1, 0, -0.0, -0.0 }));
    }

    void magnetometerStepsRunOverTheCompensatedField_data()
    {
        QTest::addColumn<int>("algo");
        QTest::newRow("Madgwick") << int(Processor::QUAT_MADGWICK);
        QTest::newRow("Mahony") << int(Processor::QUAT_MAHONY);
    }

    // A unit with a raw magnetometer (a turning field plus a hard-iron offset, in chunks of 1000):
    // the run compensates it first and then equals the published steps over the compensated
    // tracks; no compensated sample is zero, the chunks' last ones included.
    void magnetometerStepsRunOverTheCompensatedField()
    {
        QFETCH(int, algo);
        // 2500 samples in chunks of 1000, so the chunks end at samples 999, 1999 and 2499, three
        // of the samples whose magnitude is checked at the end.
        const quint32 last = 2499;
        const double offset[3] = { 30, -20, 10 };
        auto acc = [](quint32 n, int axis) { return std::sin(0.01 * n + axis) * 0.3 + (axis == 2 ? 1.0 : 0.0); };
        auto gyro = [](quint32 n, int axis) { return kGyroOffset[axis] + 20.0 * std::cos(0.02 * n + 2 * axis); };
        auto mag = [=](quint32 n, int axis) {
            // a turns steadily while b swings by 0.7 rad at another pace, so the points cover a
            // band of the sphere. Points on a single circle lie in one plane and would not fix the
            // centre. dir has unit length, so the field measures 45 from the offset.
            const double a = 0.13 * n, b = 0.7 * std::sin(0.031 * n);
            const double dir[3] = { std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b) };
            return offset[axis] + 45.0 * dir[axis];
        };
        addUnit(*m, 0x25, last, { acc, gyro, mag }, 1, 0xFFFFFFFFu, 1000);
        QuaternionProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("quatAlgo", algo);
        p.startProcessing();

        Samples in[9];
        // In the argument order of the reference steps. The gyroscope and magnetometer tracks are
        // the compensated ones written by the run itself, while the accelerometer is used raw.
        const Track::TrackIDs ids[9] = { Track::DSP_GYR_X_COMP, Track::DSP_GYR_Y_COMP, Track::DSP_GYR_Z_COMP,
                                         Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW,
                                         Track::MAG_X_COMP, Track::MAG_Y_COMP, Track::MAG_Z_COMP };
        for (int k = 0; k < 9; ++k) {
            in[k] = samplesOf(track(0x25, ids[k]));
            QCOMPARE(in[k].size(), int(last + 1));
        }
        int zeros = 0;
        // One reference runs through the whole track, so its state carries over as in the
        // processor. Rounding differences can build up over 2500 steps, hence 1e-9 below instead
        // of the 1e-12 for a single step.
        Reference ref;
        const auto quats = quaternionsOf(*m, 0x25, algo == Processor::QUAT_MADGWICK ? Track::DSP_QUAT_MADGWICK
                                                                                     : Track::DSP_QUAT_MAHONY);
        QCOMPARE(quats.size(), int(last + 1));
        for (int i = 0; i <= int(last); ++i) {
            double v[9];
            for (int k = 0; k < 9; ++k)
                v[k] = in[k][i].second * (k < 3 ? kPi / 180.0 : 1.0);
            // Counts samples whose three field components are all exactly 0. The reference has no
            // fallback for such a field and would turn to NaN.
            zeros += v[6] == 0 && v[7] == 0 && v[8] == 0;
            if (algo == Processor::QUAT_MADGWICK)
                ref.madgwick(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            else
                ref.mahony(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            // The reference keeps the plain quaternion; its last two signs are changed to match
            // the stored form.
            const double want[4] = { ref.q0, ref.q1, -ref.q2, -ref.q3 };
            for (int c = 0; c < 4; ++c)
                QVERIFY2(std::abs(quats[i][c] - want[c]) < 1e-9, qPrintable(QString("sample %1").arg(i)));
        }
        QCOMPARE(zeros, 0);
        // The compensated field is centred: its magnitude is the turning field's 45, at the
        // chunks' ends too.
        for (int i : { 10, 999, 1999, int(last) })
            QVERIFY2(std::abs(std::sqrt(in[6][i].second * in[6][i].second + in[7][i].second * in[7][i].second
                                        + in[8][i].second * in[8][i].second)
                              - 45.0)
                         < 1e-6,
                     qPrintable(QString("sample %1").arg(i)));
    }

    void unitsWithoutInputsOrAlgorithmGetNoOutput()
    {
        // Unit 0x31 has all inputs, so it can only fail for the unknown algorithm 7. The message
        // about missing input tracks must then come from 0x32, which has a single accelerometer
        // axis.
        addUnit(*m, 0x31, 10, { [](quint32, int) { return 1.0; }, [](quint32, int) { return 0.0; }, {} });
        addScalarTrack(*m, 0x32, Track::MPU9250_ACC_X_RAW, { { 1, 1.0 } });
        QuaternionProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("quatAlgo", 7);
        VelkorTest::LogCapture log;
        p.startProcessing();
        QVERIFY(log.contains("ERROR in QuaternionProcessor: No quaternion algo chosen, exiting..."));
        QVERIFY(log.contains("ERROR in QuaternionProcessor: Not all required input tracks available, exiting..."));
        QVERIFY(!track(0x31, Track::DSP_QUAT_MADGWICK) && !track(0x31, Track::DSP_QUAT_MAHONY));
        QVERIFY(!track(0x32, Track::DSP_QUAT_MADGWICK));
    }

    // ---- common operations ----

    void gyroscopeOffsetRemoval_data()
    {
        QTest::addColumn<Samples>("raw");
        QTest::addColumn<double>("offset");
        // The mean is (1 + 3 + 5) / 3 = 3. Sample 5000 still counts and 5001 does not; with its
        // 100 the mean would be 27.25. In the second row nothing lies in the range, so the offset
        // is 0 and the values stay as they are.
        QTest::newRow("mean of samples 0..5000") << Samples { { 0, 1 }, { 4000, 3 }, { 5000, 5 }, { 5001, 100 } } << 3.0;
        QTest::newRow("no sample in 0..5000") << Samples { { 5001, 2 }, { 7000, 4 } } << 0.0;
    }

    void gyroscopeOffsetRemoval()
    {
        QFETCH(Samples, raw);
        QFETCH(double, offset);
        for (auto id : { Track::MPU9250_GYR_X_RAW, Track::MPU9250_GYR_Y_RAW, Track::MPU9250_GYR_Z_RAW })
            addScalarTrack(*m, 0x41, id, raw);
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcGyroCompensated(0x41));
        // The offset comes off the whole track, not just the part it was taken from: the first row
        // becomes -2, 0, 2 and 97.
        Samples expected = raw;
        for (auto& s : expected)
            s.second -= offset;
        for (auto id : { Track::DSP_GYR_X_COMP, Track::DSP_GYR_Y_COMP, Track::DSP_GYR_Z_COMP })
            QCOMPARE(samplesOf(track(0x41, id)), expected);
    }

    // A result track made fresh over one stored in several chunks holds the new result only
    // (the earth reference writes into its fresh outputs without clearing them).
    void freshResultsReplaceStoredOnes()
    {
        Samples old;
        for (quint32 n = 1000; n < 1050; ++n)
            old.append({ n, 9.0 });
        addScalarTrack(*m, 0x45, Track::ACC_X_EARTH_REF, old, 10);
        // Checks the setup: 50 samples at 10 per chunk must really give several stored chunks, or
        // the test would not cover replacing them.
        QVERIFY(track(0x45, Track::ACC_X_EARTH_REF)->getTrackChunks().size() >= 5);
        for (auto id : { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW })
            addScalarTrack(*m, 0x45, id, { { 1, 1.0 }, { 2, 3.0 } });
        // The orientation has one sample, at number 1, yet a result is expected at 2 as well, so
        // the last known orientation has to be carried forward.
        Track* q = m->AddTrackFromID(0x45, Track::DSP_QUAT_MADGWICK, 0);
        q->AddVectorSample(1, QList<double> { 1, 0, 0, 0 });
        q->saveAndReleaseData();
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcAccEarthReference(0x45, nullptr));
        QCOMPARE(samplesOf(track(0x45, Track::ACC_X_EARTH_REF)), (Samples { { 1, -1.0 }, { 2, -3.0 } }));
        // The old samples sit at 1000 to 1049, well away from the new ones, so any that survived
        // would raise this count.
        QCOMPARE(track(0x45, Track::ACC_X_EARTH_REF)->getNumberOfSamples(), 2u);
    }

    // With the z axis missing the call still reports success and creates the three output tracks,
    // but leaves them empty, x and y included.
    void gyroscopeOffsetRemovalWithoutTheZAxis()
    {
        addScalarTrack(*m, 0x42, Track::MPU9250_GYR_X_RAW, { { 1, 1 } });
        addScalarTrack(*m, 0x42, Track::MPU9250_GYR_Y_RAW, { { 1, 1 } });
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcGyroCompensated(0x42));
        for (auto id : { Track::DSP_GYR_X_COMP, Track::DSP_GYR_Y_COMP, Track::DSP_GYR_Z_COMP }) {
            QVERIFY(track(0x42, id));
            QVERIFY(samplesOf(track(0x42, id)).isEmpty());
        }
    }

    void idealSphereIsReplacedNotAppended()
    {
        m->addDeviceToMeasurement(0x43);
        // The sphere is drawn beside the unit's compensated field: a field of 50 uT turned in
        // every direction (points spread evenly over the sphere) around an offset.
        Samples axes[3];
        constexpr int kPoints = 1000;
        for (int i = 0; i < kPoints; ++i) {
            // Heights run from 0.999 to -0.999 in equal steps; bands of equal height have equal
            // area on a sphere, which makes the points even. r is the radius of the circle at that
            // height, so each point is at distance 1 before scaling.
            const double z = 1.0 - 2.0 * (i + 0.5) / kPoints;
            const double r = std::sqrt(1.0 - z * z);
            const double phi = i * 2.399963229728653;
            const quint32 n = quint32(i + 1);
            axes[0].append({ n, -40.0 + 50.0 * r * std::cos(phi) });
            axes[1].append({ n, 25.0 + 50.0 * r * std::sin(phi) });
            axes[2].append({ n, 60.0 + 50.0 * z });
        }
        const Track::TrackIDs raw[3] = { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW };
        for (int axis = 0; axis < 3; ++axis)
            addScalarTrack(*m, 0x43, raw[axis], axes[axis]);
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", int(CommonProcessor::KMagnetoCompensationProcessor));
        // The second run must replace the 400 points of the first; appending would give 800. The
        // spy is made inside the loop so that its count starts from 0 for each run.
        for (int run = 0; run < 2; ++run) {
            QSignalSpy done(&p, &Processor::AllProcessingsDone);
            p.startProcessing();
            QCOMPARE(done.count(), 1);
            const Samples x = samplesOf(track(0x43, Track::MAG_X_IDEAL));
            const Samples y = samplesOf(track(0x43, Track::MAG_Y_IDEAL));
            const Samples z = samplesOf(track(0x43, Track::MAG_Z_IDEAL));
            QCOMPARE(x.size(), 400);
            QCOMPARE(x.first().first, 1u);
            QCOMPARE(x.last().first, 400u);
            // The ideal sphere has radius 20 around the origin, whatever the size and offset of
            // the measured field. Point 1 is 18 degrees further on, (20 cos 18, 20 sin 18) =
            // (19.021, 6.180), and after 20 such steps point 20 is back at (20, 0).
            QCOMPARE(x[0].second, 20.0);
            QVERIFY(std::abs(y[0].second) < 1e-6 && std::abs(z[0].second) < 1e-6);
            QVERIFY(std::abs(x[1].second - 19.021) < 1e-3 && std::abs(y[1].second - 6.180) < 1e-3);
            QVERIFY(std::abs(z[1].second) < 1e-5);
            QVERIFY(std::abs(x[20].second - 20.0) < 1e-5 && std::abs(y[20].second) < 1e-5);
            for (int i = 0; i < 400; ++i) {
                const double r = std::sqrt(x[i].second * x[i].second + y[i].second * y[i].second
                                           + z[i].second * z[i].second);
                QVERIFY(std::abs(r - 20.0) < 1e-4);
            }
        }
    }

    void everyIdEndsTheRun_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("withUnits");
        for (int id : { 0x90B, 0x90F, 0x911, 0x919, 0x90A, 0x91B })
            QTest::addRow("id 0x%x", id) << id << true;
        QTest::newRow("no units") << int(CommonProcessor::KGyroCompensatedProcessor) << false;
        QTest::newRow("placeholder unit only") << int(CommonProcessor::KMagnetoCompensationProcessor) << false;
    }

    // Whatever the id and however little the measurement holds, a run must report its end exactly
    // once and add no track. A caller waiting for the signal would otherwise hang.
    void everyIdEndsTheRun()
    {
        QFETCH(int, id);
        QFETCH(bool, withUnits);
        if (withUnits)
            addScalarTrack(*m, 0x44, Track::MPU9250_GYR_X_RAW, { { 1, 1 } });
        else if (id == CommonProcessor::KMagnetoCompensationProcessor)
            m->addDeviceToMeasurement(291);
        // Taken after the setup, so that the gyroscope track added above is part of the count.
        const int tracksBefore = m->getTrackIDsForMeasurement().size();
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", id);
        // The spy has to exist before the start: the count is read straight after
        // startProcessing() returns, with no event loop in between.
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        p.startProcessing();
        QCOMPARE(done.count(), 1);
        QCOMPARE(m->getTrackIDsForMeasurement().size(), tracksBefore);
    }

    void orientationThenEarthReference()
    {
        addUnit(*m, 0x51, 200,
                { [](quint32, int axis) { return axis == 2 ? 1.0 : 0.0; }, [](quint32, int) { return 0.0; }, {} });
        // The orientation run comes first, because the earth reference turns the acceleration by
        // the quaternion track that it leaves in the measurement.
        QuaternionProcessor q;
        q.setInputMeasurement(m.get());
        q.setAttribute("quatAlgo", int(Processor::QUAT_MADGWICK));
        q.startProcessing();
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", int(CommonProcessor::KAccelerometerEarthReferenced));
        p.startProcessing();
        // Identity orientation: (0, 0, 1) g becomes (-0, -1, 0).
        const Samples y = samplesOf(track(0x51, Track::ACC_Y_EARTH_REF));
        QCOMPARE(y.size(), 201);
        QCOMPARE(y.first().second, -1.0);
    }

    // Two runs of the combined earth-reference operation on one measurement, started together
    // from two threads: they run one after the other and both leave complete tracks.
    void concurrentRunsOnOneMeasurement()
    {
        const quint32 last = 3000;
        auto f = [](quint32 n, int axis) { return std::sin(0.003 * n + axis) * 30.0; };
        addUnit(*m, 0x61, last, { f, f, f });
        // A turning field around an offset: every chunk has a sphere to fit, so every sample is
        // compensated.
        const Track::TrackIDs mag[3] = { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW };
        for (int axis = 0; axis < 3; ++axis) {
            addScalarRange(*m, 0x61, mag[axis], 0, last, [axis](quint32 n) {
                const double a = 0.13 * n, b = 0.7 * std::sin(0.031 * n);
                const double dir[3] = { std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b) };
                return 20.0 * (axis + 1) + 45.0 * dir[axis];
            });
        }
        // Quaternions at even sample numbers only, 1501 per track, while the results below are
        // expected at all 3001. cos and sin of the same angle keep each one at unit length.
        for (auto id : { Track::DSP_QUAT_MADGWICK, Track::MPU9250_FUS_Q_DMP }) {
            Track* q = m->AddTrackFromID(0x61, id, 0);
            for (quint32 n = 0; n <= last; n += 2)
                q->AddVectorSample(n, QList<double> { std::cos(n * 1e-3), 0, 0, std::sin(n * 1e-3) });
            q->saveAndReleaseData();
        }
        // Two separate processors, so the order checked below cannot come from sharing one object;
        // what they have in common is the measurement.
        CommonProcessor first;
        CommonProcessor second;
        for (CommonProcessor* p : { &first, &second }) {
            p->setInputMeasurement(m.get());
            p->setAttribute("ProcessorId", int(CommonProcessor::KEarthReferencedAndCompensated));
        }
        QSignalSpy firstDone(&first, &Processor::AllProcessingsDone);
        QSignalSpy secondDone(&second, &Processor::AllProcessingsDone);
        // The lock messages are debug output of this category, so it has to be switched on before
        // the threads start.
        VelkorTest::LogCapture log("vk.Processing.debug=true");
        // Both threads are joined before the first check. A failing QCOMPARE returns from the
        // function, and destroying a thread that was not joined would end the program; the join
        // also makes the spies' counts ready to read.
        std::thread a([&] { first.startProcessing(); });
        std::thread b([&] { second.startProcessing(); });
        a.join();
        b.join();
        QCOMPARE(firstDone.count(), 1);
        QCOMPARE(secondDone.count(), 1);
        // Two complete runs give four messages. Locked, Unlocked, Locked shows that the first had
        // let go before the second began; overlapping runs would start with two Locked.
        const QStringList order = log.all().filter(QRegularExpression("(Locked|Unlocked) Common processor"));
        QCOMPARE(order.size(), 4);
        QVERIFY(order[0].contains(" Locked") && order[1].contains("Unlocked") && order[2].contains(" Locked"));

        trackThread.settle();
        // One value per input sample, not two: the later run has replaced the tracks of the
        // earlier one rather than adding to them. The same holds for the 400 sphere points below.
        for (auto id : { Track::ACC_X_EARTH_REF, Track::MAG_Z_EARTH_REF, Track::MAG_EARTH_ANGLE, Track::DSP_VEC_MAG_COMP_MAGNETOMETER,
                         Track::DSP_VEC_MAG_MAGNETOMETER })
            QCOMPARE(samplesOf(track(0x61, id)).size(), int(last + 1));
        QCOMPARE(samplesOf(track(0x61, Track::MAG_Z_IDEAL)).size(), 400);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestOrientation)
#include "tst_orientation.moc"
