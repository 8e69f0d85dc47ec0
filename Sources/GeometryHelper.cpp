/*
 * Stateless helpers that wrap Qt's vector and quaternion calls. Angles and lengths come in as
 * double but are narrowed to float for Qt's types, so a double result of the angle functions
 * carries only single-precision input. angleBetweenVectorsBeta builds on angleBetweenVectors and
 * adds a sign.
 */
#include "GeometryHelper.h"

#include "Log/LoggingCategories.h"

#include <cmath>

double GeometryHelper::angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1)
{
    // Single precision up to the quotient, as the goniometry results were tuned with it.
    const float dot = QVector3D::dotProduct(vec0, vec1);
    const float lengths = vec0.length() * vec1.length();
    const float quotient = dot / lengths;
    return std::acos(double(quotient));
}

double GeometryHelper::angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1)
{
    const double angle = angleBetweenVectors(vec0, vec1);
    qCDebug(vkDsp).noquote() << "X/Y:" << vec0.x() << "/" << vec0.y();
    // A y of exactly 0 keeps the positive angle; (1,1,0) against (1,0,0) gives about -0.785.
    return vec0.y() > 0 ? -angle : angle;
}

QQuaternion GeometryHelper::normalQuat(double angle, const QVector3D& axis)
{
    return QQuaternion::fromAxisAndAngle(axis, float(angle)).normalized();
}

QVector3D GeometryHelper::rotateVectorByQuaternion(const QVector3D& vec, const QQuaternion& quat)
{
    return quat.rotatedVector(vec);
}

QVector3D GeometryHelper::addVectors(const QVector3D& vec0, const QVector3D& vec1)
{
    return vec0 + vec1;
}

QVector3D GeometryHelper::getEulerFromQuaternion(const QQuaternion& quat)
{
    return quat.toEulerAngles();
}

double GeometryHelper::rad2Deg(double radians)
{
    return radians * 57.29577951308232;
}

QQuaternion GeometryHelper::quaternionNoRoll(const QQuaternion& quat, double angle)
{
    const QQuaternion r = QQuaternion::fromAxisAndAngle(QVector3D(0, 0, 1), float(angle));
    // With r on the right, a rotated vector is turned about z first and by quat afterwards;
    // swapping the factors would turn about the fixed z axis instead.
    return quat * r;
}

QVector3D GeometryHelper::getQuaternionAxis(const QQuaternion& quat, quint8 axis, double length)
{
    if (axis > 2)
        return QVector3D(0, 0, 0);
    QVector3D x, y, z;
    quat.getAxes(&x, &y, &z);
    const QVector3D picked = axis == 0 ? x : (axis == 1 ? y : z);
    return picked * float(length);
}

QVector3D GeometryHelper::normVectorLength(const QVector3D& vec, double length)
{
    // For (3,4,0) and length 10 the factor is 10 / 5 = 2, giving (6,8,0).
    const float factor = float(length / double(vec.length()));
    return vec * factor;
}
