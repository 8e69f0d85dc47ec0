#pragma once
// The processor of the common per-unit operations (family 0x09xx): one object runs the one
// operation its integer attribute "ProcessorId" names on every unit it is handed, then announces
// the end of the run with AllProcessingsDone (a run that left something unprocessed reports its
// failure first).

#include "DSP/CalqonProcessor.h"

#include <QQuaternion>
#include <QVector3D>

class CommonProcessor : public CalqonProcessor
{
    Q_OBJECT

public:
    // The operation ids of this processor (values of the processor controller's id table).
    enum Operation : quint64 {
        KMagnetoCalibrationProcessor = 0x901,
        KMagnetoCompensationProcessor = 0x902,
        KMagnetoMagnitudeProcessor = 0x903,
        KAccelerometerEarthReferenced = 0x904,
        KMagnetometerEarthReferenced = 0x905,
        KEarthReferencedAndCompensated = 0x906,
        KCountTags = 0x907,
        KDoriSpeed = 0x908,
        KSprintsDetection = 0x909,
        KGonioMetry = 0x90A,
        KStrideLength = 0x910,
        KGyroCompensatedProcessor = 0x91A,
    };

    // Samples numbered 0 to this are the still start from which the gyroscope offset is taken.
    static constexpr quint32 kGyroOffsetLastSample = 5000;

    CommonProcessor();
    ~CommonProcessor() override;

    void startProcessing() override;
    // A run inside another processor's run (its local operations) leaves the announcement of a
    // failure to that processor, which reads failureReason().
    void setAnnouncesFailures(bool on) { announcesFailures = on; }
    QString SetupIdentifier() override;
    QString AppIdentifier() override;

    bool calcGyroCompensated(quint64 device);
    void calcOffsettedTrack(Track* input, Track* output, double offset);
    void generateIdealMagnetoSphere(quint64 DeviceSerial);
    static QVector3D smallestDiff(QVector3D vec1, QVector3D vec2);

    // ---- joint and body angles (from the units' Madgwick quaternion tracks) ----
    // The joint angles of the second unit relative to the first; false (logged) with fewer than
    // two units. Units after the second are ignored.
    bool calcGoniometry(QList<quint64> devicesToProcess);
    // Pitch, yaw and roll in radians of Sensor2 relative to Sensor1, written to both units under
    // Sensor1's sample numbers; false when a quaternion track is missing.
    bool anglesBetweenSensors(quint64 Sensor1, quint64 Sensor2);
    // The quaternions' Euler angles (pitch, yaw, roll in degrees) of every listed unit.
    void eulerAnglesFromQuat(QList<quint64> devices);
    // The absolute segment angles about x and y in degrees of every listed unit.
    bool calcAbsoluteAngles(QList<quint64> devices);
    static double absoluteXAngleFromquat(QQuaternion quat);
    static double absoluteYAngleFromquat(QQuaternion quat);
    // Pitch (about x), yaw (about y) and roll (about z) in radians of the rotation matrix of r,
    // which need not be normalised; the yaw's sine is clamped to [-1, 1].
    static void relativeAngles(const QQuaternion& r, double& pitch, double& yaw, double& roll);

private:
    bool announcesFailures = true;
    void runOperation(quint64 id, const QList<quint64>& devices);
    // Speed (0x908) or sprints (0x909) of every unit that holds the input; a player of the
    // match whose shins hold none fails with the reason, as does a run that processed no unit.
    void runPlayerTagOperation(quint64 id, const QList<quint64>& devices);
    // The magnetometer compensation of one unit followed by the ideal sphere (the work of 0x902).
    void compensateMagnetometer(quint64 device);
    // Fresh, cleared output tracks of a per-unit angle operation; *input is the unit's Madgwick
    // quaternion track, or null (nothing to do) when it or an output is missing.
    QMap<quint64, Track*> prepareAngleTracks(quint64 device, const QList<quint64>& outputIds, const QString& name,
                                             Track** input);
};
