// Joint angles between two units, the ellipsoid calibration of the magnetometer and its dynamic
// and static hard-iron compensation: the numeric routines on synthetic spheres and ellipsoids,
// and the operations of the common operations processor on a stored measurement.
#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Magnetometer/magnetometerRoutines.h"
#include "DSP/CommonProcessor.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "ProcessingFixture.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/SetOrderRows.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using ProcessingFixture::addScalarTrack;
using ProcessingFixture::Array;
using ProcessingFixture::emptyArray;
using ProcessingFixture::rowArray;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point
{
    double x, y, z;
};
using Points = std::vector<Point>;

// n directions spread evenly over the unit sphere.
Points fibonacciSphere(int n)
{
    Points out;
    const double golden = kPi * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < n; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / n;
        const double r = std::sqrt(1.0 - z * z);
        out.push_back({ r * std::cos(golden * i), r * std::sin(golden * i), z });
    }
    return out;
}

// Points on the axis-aligned ellipsoid with semi-axes a around centre c.
Points ellipsoid(int n, const Point& c, const Point& a)
{
    Points out;
    for (const Point& d : fibonacciSphere(n))
        out.push_back({ c.x + a.x * d.x, c.y + a.y * d.y, c.z + a.z * d.z });
    return out;
}

// Random directions (fixed seed) scaled to radius around c.
Points randomSphere(int n, const Point& c, double radius, quint32 seed)
{
    QRandomGenerator rng(seed);
    Points out;
    while (int(out.size()) < n) {
        const double x = rng.generateDouble() * 2 - 1, y = rng.generateDouble() * 2 - 1, z = rng.generateDouble() * 2 - 1;
        const double len = std::sqrt(x * x + y * y + z * z);
        if (len < 0.1 || len > 1.0)
            continue;
        out.push_back({ c.x + radius * x / len, c.y + radius * y / len, c.z + radius * z / len });
    }
    return out;
}

struct Fit
{
    double center[3], radii[3], axes[9], algebraic[9];
    int kept = 0;
};

Fit calibrate(const Points& points)
{
    std::vector<double> x, y, z;
    for (const Point& p : points)
        x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
    Array ax = rowArray(x), ay = rowArray(y), az = rowArray(z);
    Fit fit;
    magnetometerCalibration(ax.get(), ay.get(), az.get(), fit.center, fit.radii, fit.axes, fit.algebraic);
    fit.kept = ax->size[1];
    return fit;
}

// The three compensated axes of the samples, one routine call.
Points compensate(const Points& points)
{
    std::vector<double> x, y, z;
    for (const Point& p : points)
        x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
    Array ax = rowArray(x), ay = rowArray(y), az = rowArray(z);
    Array ox = emptyArray(), oy = emptyArray(), oz = emptyArray();
    dynamicMagCompensation(ax.get(), ay.get(), az.get(), ox.get(), oy.get(), oz.get());
    Points out;
    for (int i = 0; i < ox->size[0]; ++i)
        out.push_back({ ox->data[i], oy->data[i], oz->data[i] });
    return out;
}

std::vector<int> pointsOf(const Points& samples)
{
    std::vector<double> x, y, z;
    for (const Point& p : samples)
        x.push_back(p.x), y.push_back(p.y), z.push_back(p.z);
    return MagnetometerMath::segmentPoints(x.data(), y.data(), z.data(), int(samples.size()));
}

// Directions whose integer components have exactly the magnitude 400 (or 50 after scaling by
// 1/8): the smoothed magnitude is then exact and the detector's boundaries are sharp.
Points exactMagnitude(int n, double scale)
{
    static const int base[][3] = { { 400, 0, 0 }, { 240, 320, 0 }, { 144, 192, 320 }, { 0, 400, 0 },
                                   { 320, 0, 240 }, { 192, 320, 144 }, { 0, 0, 400 }, { 320, 144, 192 } };
    Points out;
    for (int i = 0; i < n; ++i) {
        const int* b = base[i % 8];
        const double sign = (i / 8) % 2 ? -1.0 : 1.0;
        out.push_back({ sign * b[0] * scale, b[1] * scale, sign * b[2] * scale });
    }
    return out;
}

double norm(const Point& p)
{
    return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
}

// A foot that swings the unit about one axis only: the field turns on a circle, y stays as the
// unit recorded it (-60 counts of 0.15 uT).
Points circle(int n, const Point& c, double radius)
{
    Points out;
    for (int i = 0; i < n; ++i) {
        const double a = 0.6 * std::sin(2 * kPi * i / 50.0);
        out.push_back({ c.x + radius * std::cos(a), -60 * 0.15, c.z + radius * std::sin(a) });
    }
    return out;
}

const Track::TrackIDs kRaw[3] = { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW };
const Track::TrackIDs kComp[3] = { Track::MAG_X_COMP, Track::MAG_Y_COMP, Track::MAG_Z_COMP };

} // namespace

Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(Points)
Q_DECLARE_METATYPE(Point)

class TestMagnetometer : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;

    Track* track(quint64 serial, Track::TrackIDs id) { return m->getDeviceTrack(serial, id); }

    // capacity > 0 gives chunks of that many samples.
    void addQuaternions(quint64 serial, const QList<quint32>& numbers, const QList<QQuaternion>& quats,
                        quint32 capacity = 0)
    {
        m->addDeviceToMeasurement(serial);
        Track* t = m->AddTrackFromID(serial, Track::DSP_QUAT_MADGWICK, 0);
        if (capacity > 0)
            t->setMaxNumberOfSamplesPerChunk(capacity);
        for (int i = 0; i < numbers.size(); ++i) {
            const QQuaternion& q = quats.at(i);
            const double c[4] = { q.scalar(), q.x(), q.y(), q.z() };
            t->AddVectorSamples(&numbers.at(i), c, 4, 1);
        }
        t->saveAndReleaseData();
    }

    // Raw magnetometer tracks of the unit at sample numbers first, first + 1, ...
    void addRaw(quint64 serial, const Points& points, quint32 first = 0, quint32 capacity = 0)
    {
        for (int axis = 0; axis < 3; ++axis) {
            Samples s;
            for (size_t i = 0; i < points.size(); ++i) {
                const Point& p = points[i];
                s.append({ first + quint32(i), axis == 0 ? p.x : axis == 1 ? p.y : p.z });
            }
            addScalarTrack(*m, serial, kRaw[axis], s, capacity);
        }
    }

    void runCommon(int id, QList<quint64> serials = {})
    {
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", id);
        if (serials.size() == 1)
            p.setAttribute("deviceSerial", serials.first());
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        p.startProcessing();
        QCOMPARE(done.count(), 1);
    }

    Points compensated(quint64 serial, QList<quint32>* numbers = nullptr)
    {
        const Samples x = samplesOf(track(serial, kComp[0]));
        const Samples y = samplesOf(track(serial, kComp[1]));
        const Samples z = samplesOf(track(serial, kComp[2]));
        Points out;
        for (int i = 0; i < x.size(); ++i) {
            out.push_back({ x[i].second, y[i].second, z[i].second });
            if (numbers)
                numbers->append(x[i].first);
        }
        return out;
    }

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        static quint64 id = 0xb00;
        m = ProcessingFixture::freshMeasurement(++id);
    }

    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    // ---- joint angles ----

    void jointAngles_data()
    {
        QTest::addColumn<QQuaternion>("first");
        QTest::addColumn<QQuaternion>("second");
        QTest::addColumn<QVector3D>("angles"); // pitch, yaw, roll in radians
        const QQuaternion some = QQuaternion::fromAxisAndAngle(QVector3D(1, 2, 3).normalized(), 37.0f);
        QTest::newRow("identical") << some << some << QVector3D(0, 0, 0);
        QTest::newRow("90 degrees about z") << QQuaternion() << QQuaternion::fromAxisAndAngle(0, 0, 1, 90)
                                            << QVector3D(0, 0, float(kPi / 2));
        QTest::newRow("zero quaternion on the first unit")
            << QQuaternion(0, 0, 0, 0) << some << QVector3D(0, 0, 0);
        // Not normalised: the yaw's sine would be 2; clamped it gives pi/2 instead of NaN.
        QTest::newRow("non-normalised relative rotation")
            << QQuaternion() << QQuaternion(1, 0, 1, 0) << QVector3D(float(kPi), float(kPi / 2), float(kPi));
    }

    void jointAngles()
    {
        QFETCH(QQuaternion, first);
        QFETCH(QQuaternion, second);
        QFETCH(QVector3D, angles);
        addQuaternions(0x1, { 5, 6 }, { first, first });
        addQuaternions(0x2, { 5, 6 }, { second, second });
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcGoniometry({ 0x1, 0x2 }));
        const Track::TrackIDs ids[3] = { Track::DSP_GONIO_PITCH, Track::DSP_GONIO_YAW, Track::DSP_GONIO_ROLL };
        for (int k = 0; k < 3; ++k) {
            const Samples a = samplesOf(track(0x1, ids[k]));
            QCOMPARE(a.size(), 2);
            QCOMPARE(samplesOf(track(0x2, ids[k])), a);
            QVERIFY2(std::abs(a[0].second - double(angles[k])) < 1e-6,
                     qPrintable(QString("angle %1: %2").arg(k).arg(a[0].second)));
        }
    }

    // Random unit quaternions: the three angles recompose, about z then y then x, to the relative
    // rotation of the second unit.
    void jointAnglesRecomposeTheRelativeRotation()
    {
        QRandomGenerator rng(0x9107);
        QList<quint32> numbers;
        QList<QQuaternion> q1, q2;
        auto random = [&]() {
            QQuaternion q(float(rng.generateDouble() * 2 - 1), float(rng.generateDouble() * 2 - 1),
                          float(rng.generateDouble() * 2 - 1), float(rng.generateDouble() * 2 - 1));
            return q.normalized();
        };
        for (quint32 n = 0; n < 200; ++n) {
            numbers.append(100 + n);
            q1.append(random());
            q2.append(random());
        }
        addQuaternions(0x1, numbers, q1);
        addQuaternions(0x2, numbers, q2);
        // The operation works on the measurement's two units, by ascending serial.
        runCommon(CommonProcessor::KGonioMetry);
        QCOMPARE(samplesOf(track(0x1, Track::DSP_GONIO_ROLL)).size(), numbers.size());
        QCOMPARE(samplesOf(track(0x2, Track::DSP_GONIO_ROLL)), samplesOf(track(0x1, Track::DSP_GONIO_ROLL)));
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcGoniometry({ 0x1, 0x2 }));
        const Samples pitch = samplesOf(track(0x1, Track::DSP_GONIO_PITCH));
        const Samples yaw = samplesOf(track(0x1, Track::DSP_GONIO_YAW));
        const Samples roll = samplesOf(track(0x1, Track::DSP_GONIO_ROLL));
        QCOMPARE(pitch.size(), numbers.size());
        for (int i = 0; i < numbers.size(); ++i) {
            const QQuaternion rebuilt = QQuaternion::fromAxisAndAngle(0, 0, 1, float(roll[i].second * 180 / kPi))
                * QQuaternion::fromAxisAndAngle(0, 1, 0, float(yaw[i].second * 180 / kPi))
                * QQuaternion::fromAxisAndAngle(1, 0, 0, float(pitch[i].second * 180 / kPi));
            const QMatrix3x3 want = (q2[i] * q1[i].inverted()).normalized().toRotationMatrix();
            const QMatrix3x3 got = rebuilt.toRotationMatrix();
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    QVERIFY2(std::abs(got(r, c) - want(r, c)) < 1e-5f, qPrintable(QString("sample %1").arg(i)));
            }
        }
    }

    // The second unit holds fewer samples: angles are written only at the sample numbers both
    // units hold; a third unit is ignored and fewer than two units process nothing.
    void jointAnglesOfUnevenUnits()
    {
        const QQuaternion turn = QQuaternion::fromAxisAndAngle(0, 0, 1, 90);
        addQuaternions(0x1, { 10, 11, 12, 13, 14 }, { {}, {}, {}, {}, {} });
        addQuaternions(0x2, { 11, 13, 14 }, { turn, turn, turn });
        addQuaternions(0x3, { 10 }, { turn });
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcGoniometry({ 0x1, 0x2, 0x3 }));
        const Samples roll = samplesOf(track(0x2, Track::DSP_GONIO_ROLL));
        QCOMPARE(roll.size(), 3);
        QCOMPARE(roll[0].first, 11u);
        QCOMPARE(roll[1].first, 13u);
        QCOMPARE(roll[2].first, 14u);
        for (const auto& s : roll)
            QVERIFY(std::abs(s.second - kPi / 2) < 1e-6);
        QVERIFY(!track(0x3, Track::DSP_GONIO_ROLL));

        VelkorTest::LogCapture log;
        QVERIFY(!p.calcGoniometry({ 0x1 }));
        QVERIFY(log.contains("Goniometry needs two units"));
        QVERIFY(!p.anglesBetweenSensors(0x1, 0x7));
    }

    void jointAnglesPairSampleNumbers_data()
    {
        QTest::addColumn<quint64>("lossy"); // the unit that misses sample 150
        QTest::newRow("second unit loses a sample") << quint64(0x2);
        QTest::newRow("first unit loses a sample") << quint64(0x1);
    }

    // Two units with the same motion over several chunks, one of them missing a sample in the
    // middle: every angle is that of the same moment on both units (zero), and the lost sample
    // has no angle.
    void jointAnglesPairSampleNumbers()
    {
        QFETCH(quint64, lossy);
        QList<quint32> all, lost;
        QList<QQuaternion> motion, lostMotion;
        for (quint32 n = 0; n < 300; ++n) {
            const QQuaternion q = QQuaternion::fromAxisAndAngle(QVector3D(1, 2, 3).normalized(), 3.7f * float(n));
            all.append(n);
            motion.append(q);
            if (n != 150) {
                lost.append(n);
                lostMotion.append(q);
            }
        }
        for (quint64 unit : { quint64(0x1), quint64(0x2) }) {
            if (unit == lossy)
                addQuaternions(unit, lost, lostMotion, 100);
            else
                addQuaternions(unit, all, motion, 100);
        }
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        QVERIFY(p.calcGoniometry({ 0x1, 0x2 }));
        for (Track::TrackIDs id : { Track::DSP_GONIO_PITCH, Track::DSP_GONIO_YAW, Track::DSP_GONIO_ROLL }) {
            const Samples angles = samplesOf(track(0x1, id));
            QCOMPARE(samplesOf(track(0x2, id)), angles);
            QList<quint32> numbers;
            for (const auto& s : angles) {
                numbers.append(s.first);
                QVERIFY2(std::abs(s.second) < 1e-5,
                         qPrintable(QString("track %1 sample %2: %3").arg(id).arg(s.first).arg(s.second)));
            }
            QCOMPARE(numbers, lost);
        }
    }

    void goniometryIsRelativeToTheLowerSerial_data() { VelkorTest::addSetOrderRows(); }

    // The operation over the measurement's units takes them by ascending serial, whatever order
    // the measurement's set of units has in this run: the angles are those of the higher serial
    // relative to the lower.
    void goniometryIsRelativeToTheLowerSerial()
    {
        QFETCH(quint64, low);
        QFETCH(quint64, high);
        const QQuaternion turn = QQuaternion::fromAxisAndAngle(0, 0, 1, 90);
        qSetGlobalQHashSeed(0);
        addQuaternions(high, { 5, 6 }, { turn, turn });
        addQuaternions(low, { 5, 6 }, { {}, {} });
        runCommon(CommonProcessor::KGonioMetry);
        qSetGlobalQHashSeed(-1);
        for (quint64 unit : { low, high }) {
            const Samples roll = samplesOf(track(unit, Track::DSP_GONIO_ROLL));
            QCOMPARE(roll.size(), 2);
            for (const auto& s : roll)
                QVERIFY2(std::abs(s.second - kPi / 2) < 1e-6, qPrintable(QString::number(s.second)));
        }
    }

    // The per-unit Euler angles are the framework quaternion's, in degrees: a turn of 90 degrees
    // about z is a roll of 90.
    void eulerAnglesOfAUnit()
    {
        addQuaternions(0x1, { 3, 4 }, { QQuaternion(), QQuaternion::fromAxisAndAngle(0, 0, 1, 90) });
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        p.eulerAnglesFromQuat({ 0x1, 0x9 });
        const Samples roll = samplesOf(track(0x1, Track::DSP_GONIO_ROLL));
        QCOMPARE(roll.size(), 2);
        QCOMPARE(roll[1].first, 4u);
        QVERIFY(std::abs(roll[0].second) < 1e-4 && std::abs(roll[1].second - 90.0) < 1e-4);
        QVERIFY(std::abs(samplesOf(track(0x1, Track::DSP_GONIO_PITCH))[1].second) < 1e-4);
        QVERIFY(std::abs(samplesOf(track(0x1, Track::DSP_GONIO_YAW))[1].second) < 1e-4);
    }

    // ---- ellipsoid calibration ----

    void sphereGivesItsCentreAndRadius_data()
    {
        QTest::addColumn<QVector3D>("centre");
        QTest::addColumn<double>("radius");
        QTest::newRow("small offset") << QVector3D(30, -20, 10) << 50.0;
        QTest::newRow("large offset") << QVector3D(-200, 150, 400) << 300.0;
        QTest::newRow("unit sphere") << QVector3D(0.5f, 0.25f, -1.0f) << 1.0;
    }

    void sphereGivesItsCentreAndRadius()
    {
        QFETCH(QVector3D, centre);
        QFETCH(double, radius);
        const Fit fit = calibrate(ellipsoid(600, { centre.x(), centre.y(), centre.z() }, { radius, radius, radius }));
        const double c[3] = { centre.x(), centre.y(), centre.z() };
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(std::abs(fit.center[k] - c[k]) <= 1e-6 * radius, qPrintable(QString::number(fit.center[k])));
            QVERIFY2(std::abs(fit.radii[k] - radius) <= 1e-6 * radius, qPrintable(QString::number(fit.radii[k])));
        }
    }

    // Each semi-axis comes out paired with its axis, in whatever order the solver returns them.
    void ellipsoidGivesItsAxes()
    {
        const Point semi { 52, 50, 47 };
        const Fit fit = calibrate(ellipsoid(3000, { 10, -5, 3 }, semi));
        QVERIFY(std::abs(fit.center[0] - 10) < 1e-6 && std::abs(fit.center[1] + 5) < 1e-6
                && std::abs(fit.center[2] - 3) < 1e-6);
        const double want[3] = { semi.x, semi.y, semi.z };
        bool seen[3] = {};
        for (int k = 0; k < 3; ++k) {
            int axis = 0;
            for (int r = 1; r < 3; ++r) {
                if (std::abs(fit.axes[3 * k + r]) > std::abs(fit.axes[3 * k + axis]))
                    axis = r;
            }
            QVERIFY(std::abs(std::abs(fit.axes[3 * k + axis]) - 1.0) < 1e-6);
            QVERIFY2(std::abs(fit.radii[k] - want[axis]) < 1e-6 * want[axis],
                     qPrintable(QString("radius %1 on axis %2").arg(fit.radii[k]).arg(axis)));
            seen[axis] = true;
        }
        QVERIFY(seen[0] && seen[1] && seen[2]);
    }

    // Far points bend the first fit; the second fit leaves them out and is exact again. Zero
    // samples are removed before both fits: kept, they would pull the mean distance so far that
    // the second fit had no sphere point left.
    void outliersAndZerosTakeNoPart()
    {
        Points points = ellipsoid(1000, { 30, -20, 10 }, { 50, 50, 50 });
        for (const Point& d : fibonacciSphere(40)) {
            if (d.z > 0)
                points.push_back({ 30 + 60 * d.x, -20 + 60 * d.y, 10 + 60 * d.z });
        }
        Points withZeros = points;
        withZeros.insert(withZeros.begin() + 10, 1000, Point { 0, 0, 0 });
        for (const Points& set : { points, withZeros }) {
            const Fit fit = calibrate(set);
            QCOMPARE(fit.kept, int(points.size()));
            QVERIFY2(std::abs(fit.center[0] - 30) < 1e-6 && std::abs(fit.center[1] + 20) < 1e-6
                         && std::abs(fit.center[2] - 10) < 1e-6,
                     qPrintable(QString("%1 %2 %3").arg(fit.center[0]).arg(fit.center[1]).arg(fit.center[2])));
            QVERIFY(std::abs(fit.radii[0] - 50) < 1e-6);
        }
    }

    void calibrationOfARecording_data()
    {
        QTest::addColumn<quint32>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("compensatedCount");
        QTest::newRow("3000 samples") << 0u << 3000 << true << QString() << 3000;
        QTest::newRow("2999 samples") << 0u << 2999 << false << " we need at least 30 seconds of data" << 2999;
        // The calibration window 20000..43000 of a long recording: the samples outside it lie on
        // another sphere and must not count.
        QTest::newRow("long recording") << 15000u << 35000 << true << QString() << 35000;
        // Equal samples have no sphere to fit: none is compensated, and no compensated track is left.
        QTest::newRow("all samples equal") << 0u << 3000 << false << " calibration went wrong..." << 0;
    }

    void calibrationOfARecording()
    {
        QFETCH(quint32, first);
        QFETCH(int, count);
        QFETCH(bool, stored);
        QFETCH(QString, message);
        QFETCH(int, compensatedCount);
        const Point centre { 30, -20, 10 };
        Points points = randomSphere(count, centre, 50, 0x9108);
        for (int i = 0; i < count; ++i) {
            const quint32 n = first + quint32(i);
            const bool reachesWindow = first + quint32(count) > CalqonProcessor::kCalibrationFirstSample;
            if (reachesWindow
                && (n < CalqonProcessor::kCalibrationFirstSample || n > CalqonProcessor::kCalibrationLastSample))
                points[size_t(i)] = { points[size_t(i)].x + 40, points[size_t(i)].y, points[size_t(i)].z };
            if (QByteArray(QTest::currentDataTag()) == "all samples equal")
                points[size_t(i)] = { 10, 10, 10 };
        }
        addRaw(0x5, points, first);
        VelkorTest::LogCapture log;
        runCommon(CommonProcessor::KMagnetoCalibrationProcessor);
        if (!message.isEmpty())
            QVERIFY(log.contains(message));
        QDateTime date;
        std::unique_ptr<CalibrationDataMatrix> newest(VelkorHelper::getLatestCalibration(0x5, &date));
        QCOMPARE(date.isValid(), stored);
        if (stored) {
            double c[3];
            newest->getCenter(c);
            QVERIFY2(std::abs(c[0] - centre.x) < 1e-6 && std::abs(c[1] - centre.y) < 1e-6,
                     qPrintable(QString::number(c[0])));
            QCOMPARE(newest->getDeviceSerial(), quint64(0x5));
        }
        // The compensation runs after the calibration in every case.
        Track* comp = track(0x5, Track::MAG_X_COMP);
        QCOMPARE(comp != nullptr, compensatedCount > 0);
        QCOMPARE(comp ? int(comp->getNumberOfSamples()) : 0, compensatedCount);
        // The reference sphere stands beside a compensated field only.
        Track* ideal = track(0x5, Track::MAG_X_IDEAL);
        QCOMPARE(ideal ? int(ideal->getNumberOfSamples()) : 0, compensatedCount > 0 ? 400 : 0);
    }

    // ---- dynamic compensation ----

    void segmentPoints_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("lowScale");  // magnitude 400 * scale up to the step
        QTest::addColumn<double>("highScale"); // from the step on
        QTest::addColumn<int>("step");
        QTest::addColumn<std::vector<int>>("points");
        QTest::newRow("constant 400") << 300 << 1.0 << 1.0 << 300 << std::vector<int> { 1, 4, 300, 325 };
        QTest::newRow("constant 50") << 300 << 0.125 << 0.125 << 300 << std::vector<int> { 1, 300, 325 };
        QTest::newRow("400 to 600 after 500") << 1000 << 1.0 << 1.5 << 500
                                             << std::vector<int> { 1, 4, 507, 1000, 1025 };
    }

    void segmentPoints()
    {
        QFETCH(int, n);
        QFETCH(double, lowScale);
        QFETCH(double, highScale);
        QFETCH(int, step);
        QFETCH(std::vector<int>, points);
        Points samples = exactMagnitude(step, lowScale);
        const Points high = exactMagnitude(n - step, highScale);
        samples.insert(samples.end(), high.begin(), high.end());
        QCOMPARE(pointsOf(samples), points);
    }

    // A field on a sphere around an offset comes out on a sphere around the origin, the last
    // sample too (a segment of its own, too short to fit, that takes the fit before it); each
    // side of a jump of the field gets its own centre.
    void compensationRemovesTheOffset()
    {
        const Points one = randomSphere(2000, { 30, -20, 10 }, 50, 1);
        Points out = compensate(one);
        QCOMPARE(out.size(), one.size());
        for (size_t i = 0; i < out.size(); ++i)
            QVERIFY2(std::abs(norm(out[i]) - 50) < 1e-6, qPrintable(QString::number(i)));

        Points two = randomSphere(500, { 0, 0, 0 }, 50, 2);
        const Points far = randomSphere(500, { 0, 0, 200 }, 50, 3);
        two.insert(two.end(), far.begin(), far.end());
        const std::vector<int> points = pointsOf(two);
        QCOMPARE(points.size(), size_t(4));
        QVERIFY(points[1] > 500 && points[1] < 530);
        out = compensate(two);
        for (int i = 0; i < 499; ++i)
            QVERIFY2(std::abs(norm(out[size_t(i)]) - 50) < 1e-6, qPrintable(QString::number(i)));
        for (int i = points[1]; i < 1000; ++i)
            QVERIFY2(std::abs(norm(out[size_t(i)]) - 50) < 1e-6, qPrintable(QString::number(i)));
    }

    void compensationWithoutAFit_data()
    {
        QTest::addColumn<Points>("samples");
        QTest::addColumn<bool>("compensated");
        QTest::addColumn<Point>("centre"); // that every sample is compensated with
        // Equal samples have no sphere to fit; beside them, samples on a sphere around (0, 0, 200)
        // with a magnitude far from theirs, so that the two lie in segments of their own.
        const Points equal(500, Point { 0, 0, 10 });
        const Points sphere = randomSphere(500, { 0, 0, 200 }, 50, 5);
        Points leading = equal, middle = sphere;
        leading.insert(leading.end(), sphere.begin(), sphere.end());
        middle.insert(middle.end(), equal.begin(), equal.end());
        QTest::newRow("leading segment without a fit") << leading << true << Point { 0, 0, 200 };
        QTest::newRow("later segment without a fit") << middle << true << Point { 0, 0, 200 };
        QTest::newRow("a single sample") << Points { { 30, -20, 10 } } << false << Point {};
        QTest::newRow("no segment with a fit") << equal << false << Point {};
        // Rounding once gave these singular systems centres of 1e15 and compensated fields of 1e15 uT.
        QTest::newRow("field turning in one plane") << circle(2000, { 27, 0, 42 }, 27) << false << Point {};
        QTest::newRow("equal samples with rounding") << Points(2000, Point { 0.1 * 3, -60 * 0.15, 42.15 }) << false
                                                     << Point {};
        // A sphere, but of no field of the earth's order.
        QTest::newRow("field of 1 uT") << randomSphere(2000, { 30, -20, 10 }, 1, 6) << false << Point {};
        QTest::newRow("field of 2000 uT") << randomSphere(2000, { 30, -20, 10 }, 2000, 7) << false << Point {};
    }

    // No compensated sample is a false zero: a segment without a fit of its own takes the fit of
    // the segment before it (or, before the chunk's first fit, that one); where the chunk has no
    // fit at all, its samples come out not-a-number, so none is written.
    void compensationWithoutAFit()
    {
        QFETCH(Points, samples);
        QFETCH(bool, compensated);
        QFETCH(Point, centre);
        if (compensated)
            QVERIFY(pointsOf(samples).size() > 3); // the fixture has segments of its own
        const Points out = compensate(samples);
        QCOMPARE(out.size(), samples.size());
        for (size_t i = 0; i < out.size(); ++i) {
            if (!compensated) {
                QVERIFY2(std::isnan(out[i].x) && std::isnan(out[i].y) && std::isnan(out[i].z),
                         qPrintable(QString::number(i)));
                continue;
            }
            const Point& in = samples[i];
            QVERIFY2(std::abs(out[i].x - (in.x - centre.x)) < 1e-6 && std::abs(out[i].y - (in.y - centre.y)) < 1e-6
                         && std::abs(out[i].z - (in.z - centre.z)) < 1e-6,
                     qPrintable(QString("%1: %2 %3 %4").arg(i).arg(out[i].x).arg(out[i].y).arg(out[i].z)));
        }
    }

    void compensationWithoutAPlausibleFieldIsRefused_data()
    {
        QTest::addColumn<Points>("field");
        QTest::newRow("unit never turned") << Points(3000, Point { 12, -9, 41 });
        QTest::newRow("unit turned in one plane") << circle(3000, { 27, 0, 42 }, 27);
    }

    // A unit whose field gives no plausible fit anywhere: the run fails with a reason that names
    // it, and the unit keeps no compensated track (neither zeros nor 1e15) and no reference
    // sphere, not even the one an earlier run drew; the unit beside it is compensated as ever,
    // with its sphere.
    void compensationWithoutAPlausibleFieldIsRefused()
    {
        QFETCH(Points, field);
        addRaw(0x9a1, field);
        addRaw(0x9b2, randomSphere(3000, { -40, 25, 60 }, 50, 8));
        for (Track::TrackIDs id : { Track::MAG_X_IDEAL, Track::MAG_Y_IDEAL, Track::MAG_Z_IDEAL })
            addScalarTrack(*m, 0x9a1, id, { { 1, 20.0 }, { 2, 19.0 } });
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", int(CommonProcessor::KMagnetoCompensationProcessor));
        QSignalSpy failed(&p, &Processor::ProcessingFailed);
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressProcess);
        p.startProcessing();
        QCOMPARE(done.count(), 1);
        QCOMPARE(failed.count(), 1);
        const QString reason = p.failureReason();
        QVERIFY2(reason.contains("unit 9a1 was not compensated") && !reason.contains("9b2"), qPrintable(reason));
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.at(0).at(0).toString(), "Processing failed: " + reason);
        QCOMPARE(progress.at(0).at(1).toDouble(), -1.0);
        for (Track::TrackIDs id : kComp)
            QVERIFY2(!track(0x9a1, id), qPrintable(Track::LabelFromId(id)));
        QVERIFY(!m->hasDeviceTrack("9a1", int(Track::MAG_X_COMP)));
        QCOMPARE(compensated(0x9b2).size(), size_t(3000));
        for (Track::TrackIDs id : { Track::MAG_X_IDEAL, Track::MAG_Y_IDEAL, Track::MAG_Z_IDEAL }) {
            QVERIFY2(!track(0x9a1, id) || samplesOf(track(0x9a1, id)).isEmpty(), qPrintable(Track::LabelFromId(id)));
            QCOMPARE(samplesOf(track(0x9b2, id)).size(), 400);
        }
    }

    // The operation over a track of four chunks with a constant offset: each chunk is compensated
    // on its own, every sample, the chunks' last ones too, on the sphere around the origin; the
    // last chunk holds one sample, which has no fit and is left out. A second run gives the same
    // tracks, and a chunk whose axes hold different sample numbers is taken over the numbers all
    // three hold.
    void compensationOfAUnit()
    {
        const Points field = randomSphere(3001, { -40, 25, 60 }, 50, 4);
        addRaw(0x6, field, 0, 1000);
        runCommon(CommonProcessor::KMagnetoCompensationProcessor);
        QList<quint32> numbers;
        const Points first = compensated(0x6, &numbers);
        QCOMPARE(first.size(), size_t(3000));
        QCOMPARE(numbers.last(), 2999u);
        for (size_t i = 0; i < first.size(); ++i)
            QVERIFY2(std::abs(norm(first[i]) - 50) < 1e-6, qPrintable(QString::number(i)));
        runCommon(CommonProcessor::KMagnetoCompensationProcessor);
        const Points second = compensated(0x6);
        QCOMPARE(second.size(), first.size());
        for (size_t i = 0; i < first.size(); ++i)
            QVERIFY(second[i].x == first[i].x && second[i].y == first[i].y && second[i].z == first[i].z);

        // Unit 7: its y axis misses sample 1500.
        for (int axis = 0; axis < 3; ++axis) {
            Samples s;
            for (quint32 n = 1000; n < 2000; ++n) {
                if (axis != 1 || n != 1500)
                    s.append({ n, axis == 0 ? field[n].x : axis == 1 ? field[n].y : field[n].z });
            }
            addScalarTrack(*m, 0x7, kRaw[axis], s);
        }
        VelkorTest::LogCapture log;
        runCommon(CommonProcessor::KEarthReferencedAndCompensated, { 0x7 });
        QVERIFY(log.contains("hold different sample numbers"));
        numbers.clear();
        const Points uneven = compensated(0x7, &numbers);
        QCOMPARE(uneven.size(), size_t(999));
        QVERIFY(!numbers.contains(1500u));
        QVERIFY(std::abs(norm(uneven[700]) - 50) < 1e-6);
        QVERIFY(track(0x7, Track::MAG_X_IDEAL));
    }

    // ---- static compensation ----

    // The stored ellipsoid is mapped onto a sphere of its smallest radius around the origin; a
    // unit without a stored calibration is left alone.
    void staticCompensationWithTheStoredEllipsoid()
    {
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        addRaw(0x8, ellipsoid(500, { 5, 6, 7 }, { 60, 50, 40 }));
        VelkorTest::LogCapture log;
        QVERIFY(!p.magnetoMeterCompensation(0x8));
        QVERIFY(log.contains("has no valid calibration"));
        CalibrationDataMatrix::calibrationMatrixElipsoid fit;
        const double centre[3] = { 5, 6, 7 }, radii[3] = { 50, 60, 40 };
        const double axes[9] = { 0, 1, 0, 1, 0, 0, 0, 0, 1 };
        std::copy(centre, centre + 3, fit.e_center);
        std::copy(radii, radii + 3, fit.e_radii);
        std::copy(axes, axes + 9, fit.e_eigenvecs);
        CalibrationDataMatrix(m->getMeasurementID(), 0x8, fit).saveToDisk();
        QVERIFY(p.magnetoMeterCompensation(0x8));
        const Points out = compensated(0x8);
        QCOMPARE(out.size(), size_t(500));
        for (const Point& q : out)
            QVERIFY2(std::abs(norm(q) - 40) < 1e-9, qPrintable(QString::number(norm(q))));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMagnetometer)
#include "tst_magnetometer.moc"
