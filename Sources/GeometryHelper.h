#pragma once
// Vector and quaternion operations for the 3-D views and the goniometry computations, on
// Qt's single-precision types. Angles handed in are degrees; angleBetweenVectors gives radians.

#include <QQuaternion>
#include <QVector3D>

class GeometryHelper
{
public:
    // acos(dot / (|vec0| |vec1|)); NaN for a zero vector or a quotient just above 1.
    static double angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1);
    // The same angle, negated when vec0.y > 0.
    static double angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1);
    // Rotation by angle degrees about axis, normalised.
    static QQuaternion normalQuat(double angle, const QVector3D& axis);
    static QVector3D rotateVectorByQuaternion(const QVector3D& vec, const QQuaternion& quat);
    static QVector3D addVectors(const QVector3D& vec0, const QVector3D& vec1);
    // (pitch, yaw, roll) in degrees.
    static QVector3D getEulerFromQuaternion(const QQuaternion& quat);
    static double rad2Deg(double radians);
    // quat times the rotation by angle degrees about the z axis.
    static QQuaternion quaternionNoRoll(const QQuaternion& quat, double angle);
    // The rotated x (0), y (1) or z (2) axis of quat scaled to length; (0,0,0) for any other axis.
    static QVector3D getQuaternionAxis(const QQuaternion& quat, quint8 axis, double length = 1.0);
    // vec scaled to length; a zero vector gives non-finite components.
    static QVector3D normVectorLength(const QVector3D& vec, double length);
};
