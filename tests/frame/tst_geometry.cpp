/*
 * Checks the vector and quaternion helpers against results that can be worked out by hand. The
 * local near() overloads compare with a tolerance, because the Qt types hold floats, and text()
 * prints a vector when a check fails. Table rows cover angles and quaternion axes, and the
 * remaining tests call the helper directly. Rotations are given in degrees, while the angle
 * between two vectors comes back in radians.
 */
#include "support/TestEnvironment.h"

#include "VelkorHelper.h"

#include <QQuaternion>
#include <QVector3D>

#include <cmath>

namespace {

// The tolerance is absolute and inclusive. A NaN on either side makes the comparison false, so it
// can't pass unnoticed.
bool near(double a, double b, double eps = 1e-5) { return std::fabs(a - b) <= eps; }

bool near(const QVector3D& a, const QVector3D& b, float eps = 1e-5f)
{
    return std::fabs(a.x() - b.x()) <= eps && std::fabs(a.y() - b.y()) <= eps && std::fabs(a.z() - b.z()) <= eps;
}

// Compares component by component. A quaternion and its negative describe the same rotation but do
// not count as near here, so the sign of the result matters.
bool near(const QQuaternion& a, const QQuaternion& b, float eps = 1e-5f)
{
    return std::fabs(a.scalar() - b.scalar()) <= eps && near(a.vector(), b.vector(), eps);
}

QString text(const QVector3D& v) { return QString("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z()); }

} // namespace

class TestGeometry : public QObject
{
    Q_OBJECT
private slots:
    void angles_data();
    void angles();
    void zeroVectorGivesNaN();
    void quaternions();
    void quaternionAxis_data();
    void quaternionAxis();
    void euler();
    void vectors();
};

// "angle" has no sign, "beta" has one. In the first three rows its sign is that of the z component
// of the cross product: x to y gives +1, y to x gives -1, and -y to x gives +1 again.
void TestGeometry::angles_data()
{
    QTest::addColumn<QVector3D>("vec0");
    QTest::addColumn<QVector3D>("vec1");
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("beta");
    QTest::newRow("x to y") << QVector3D(1, 0, 0) << QVector3D(0, 1, 0) << M_PI_2 << M_PI_2;
    QTest::newRow("y to x: beta negated") << QVector3D(0, 1, 0) << QVector3D(1, 0, 0) << M_PI_2 << -M_PI_2;
    QTest::newRow("-y to x") << QVector3D(0, -1, 0) << QVector3D(1, 0, 0) << M_PI_2 << M_PI_2;
    // The lengths 2 and 1 differ and must cancel out: the dot product -2 divided by 2 * 1 is -1,
    // whose arc cosine is pi.
    QTest::newRow("opposite") << QVector3D(2, 0, 0) << QVector3D(-1, 0, 0) << M_PI << M_PI;
    QTest::newRow("equal") << QVector3D(0, 0, 3) << QVector3D(0, 0, 3) << 0.0 << 0.0;
}

void TestGeometry::angles()
{
    QFETCH(QVector3D, vec0);
    QFETCH(QVector3D, vec1);
    QFETCH(double, angle);
    QFETCH(double, beta);
    VelkorHelper* h = VelkorHelper::getInstance();
    // The tolerance is wider than the default because an arc cosine is steep near 0 and pi: a
    // cosine off by 6e-8 already moves the angle by about 3.5e-4.
    QVERIFY2(near(h->angleBetweenVectors(vec0, vec1), angle, 1e-3), qPrintable(QString::number(h->angleBetweenVectors(vec0, vec1))));
    QVERIFY(near(h->angleBetweenVectorsBeta(vec0, vec1), beta, 1e-3));
}

// A zero vector has no direction, and the helper reports that through NaN or infinite values
// instead of a substitute. Callers have to keep such vectors out or test the result.
void TestGeometry::zeroVectorGivesNaN()
{
    QVERIFY(std::isnan(VelkorHelper::getInstance()->angleBetweenVectors(QVector3D(0, 0, 0), QVector3D(1, 0, 0))));
    const QVector3D scaled = VelkorHelper::getInstance()->normVectorLength(QVector3D(0, 0, 0), 1.0);
    QVERIFY(!std::isfinite(scaled.x()) && !std::isfinite(scaled.y()) && !std::isfinite(scaled.z()));
}

void TestGeometry::quaternions()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    // The axis has length 2 on purpose. Normalized, it gives cos 45 = sin 45 = 0.7071; used as it
    // is, z would be 1.4142 and the length no longer 1.
    const QQuaternion q90 = h->normalQuat(90, QVector3D(0, 0, 2));
    QVERIFY(near(q90, QQuaternion(0.70710678f, 0, 0, 0.70710678f)));
    QVERIFY(near(q90.length(), 1.0));

    QVERIFY(near(h->rotateVectorByQuaternion(QVector3D(1, 0, 0), h->normalQuat(90, QVector3D(0, 0, 1))),
                 QVector3D(0, 1, 0)));
    // A default QQuaternion is the identity, so only the roll about z remains.
    QVERIFY(near(h->quaternionNoRoll(QQuaternion(), 90), h->normalQuat(90, QVector3D(0, 0, 1))));

    // The roll is applied on the right: first about z, then the given rotation.
    const QQuaternion aboutX = h->normalQuat(90, QVector3D(1, 0, 0));
    const QQuaternion combined = h->quaternionNoRoll(aboutX, 90);
    // The roll takes x to y, and the turn about x then takes y to z. In the opposite order x would
    // first stay where it is and end at y, so this vector tells the two orders apart.
    QVERIFY2(near(h->rotateVectorByQuaternion(QVector3D(1, 0, 0), combined), QVector3D(0, 0, 1)),
             qPrintable(text(h->rotateVectorByQuaternion(QVector3D(1, 0, 0), combined))));
}

void TestGeometry::quaternionAxis_data()
{
    QTest::addColumn<QQuaternion>("quat");
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("length");
    QTest::addColumn<QVector3D>("expected");
    const QQuaternion z90 = QQuaternion::fromAxisAndAngle(QVector3D(0, 0, 1), 90);
    QTest::newRow("identity y, length 2") << QQuaternion() << 1 << 2.0 << QVector3D(0, 2, 0);
    // Axes 0, 1 and 2 stand for x, y and z. Any length is lost for axis 3, which gives the zero
    // vector.
    QTest::newRow("identity axis 3") << QQuaternion() << 3 << 1.0 << QVector3D(0, 0, 0);
    QTest::newRow("z90 x axis") << z90 << 0 << 1.0 << QVector3D(0, 1, 0);
    QTest::newRow("z90 y axis") << z90 << 1 << 1.0 << QVector3D(-1, 0, 0);
    QTest::newRow("z90 z axis, length 0.5") << z90 << 2 << 0.5 << QVector3D(0, 0, 0.5f);
}

void TestGeometry::quaternionAxis()
{
    QFETCH(QQuaternion, quat);
    QFETCH(int, axis);
    QFETCH(double, length);
    QFETCH(QVector3D, expected);
    const QVector3D v = VelkorHelper::getInstance()->getQuaternionAxis(quat, quint8(axis), length);
    QVERIFY2(near(v, expected), qPrintable(text(v)));
}

void TestGeometry::euler()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    // (pitch, yaw, roll): pitch about x, yaw about y, roll about z.
    QVERIFY(near(h->getEulerFromQuaternion(h->normalQuat(30, QVector3D(1, 0, 0))), QVector3D(30, 0, 0), 1e-3f));
    QVERIFY(near(h->getEulerFromQuaternion(h->normalQuat(-45, QVector3D(0, 1, 0))), QVector3D(0, -45, 0), 1e-3f));
    QVERIFY(near(h->getEulerFromQuaternion(h->normalQuat(60, QVector3D(0, 0, 1))), QVector3D(0, 0, 60), 1e-3f));
    // Three angles at once also check the order in which the rotations are combined, which turns
    // about a single axis cannot show.
    const QQuaternion combined = QQuaternion::fromEulerAngles(10, 20, 30);
    QVERIFY(near(h->getEulerFromQuaternion(combined), QVector3D(10, 20, 30), 1e-3f));
}

void TestGeometry::vectors()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    // The length is 5, so every component is multiplied by 10 / 5 = 2.
    QVERIFY(near(h->normVectorLength(QVector3D(3, 4, 0), 10), QVector3D(6, 8, 0)));
    QVERIFY(near(h->normVectorLength(QVector3D(0, -2, 0), 0.5), QVector3D(0, -0.5f, 0)));
    QCOMPARE(h->addVectors(QVector3D(1, 2, 3), QVector3D(-1, 0.5f, 4)), QVector3D(0, 2.5f, 7));
    QCOMPARE(h->rad2Deg(M_PI), 180.0);
    // The tight tolerance calls for double precision throughout; a result rounded to float would
    // in general miss it.
    QVERIFY(near(h->rad2Deg(-M_PI_2), -90.0, 1e-12));
}

VELKOR_TEST_GUI_MAIN(TestGeometry)
#include "tst_geometry.moc"
