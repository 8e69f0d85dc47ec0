#pragma once
// The processor of the common per-unit operations (family 0x09xx): one object runs the one
// operation its integer attribute "ProcessorId" names on every unit it is handed, then announces
// the end of the run with AllProcessingsDone.

#include "DSP/CalqonProcessor.h"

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
    QString SetupIdentifier() override;
    QString AppIdentifier() override;

    bool calcGyroCompensated(quint64 device);
    void calcOffsettedTrack(Track* input, Track* output, double offset);
    void generateIdealMagnetoSphere(quint64 DeviceSerial);
    static QVector3D smallestDiff(QVector3D vec1, QVector3D vec2);

private:
    void runOperation(quint64 id, const QList<quint64>& devices);
    // The magnetometer compensation of one unit followed by the ideal sphere (the work of 0x902).
    void compensateMagnetometer(quint64 device);
    static void logNotAvailable(quint64 id, const char* operation);
};
