#pragma once
// Result of a magnetometer calibration: the ellipsoid fitted to the magnetometer samples of one
// unit in one measurement, kept as one small file "<measurement>_<serial>.zdcdm" in the
// calibration folder.

#include "Datalayer/Storable.h"

class CalibrationDataMatrix : public Storable
{
    Q_OBJECT
public:
    // The fit: centre, radii, eigenvector matrix and the algebraic form (stored, not handed out).
    struct calibrationMatrixElipsoid
    {
        double e_center[3] = { 0, 0, 0 };
        double e_radii[3] = { 0, 0, 0 };
        double e_eigenvecs[9] = { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        double e_algebraic[9] = { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    };

    CalibrationDataMatrix();
    CalibrationDataMatrix(quint64 MeasurementId, quint64 DeviceSerial, calibrationMatrixElipsoid matrix);

    quint64 getMeasurementId() const { return MeasurementId; }
    quint64 getDeviceSerial() const { return DeviceSerial; }
    void getCenter(double (&center)[3]) const;
    void getRadii(double (&radii)[3]) const;
    void getEigenVecs(double (&eigenvecs)[9]) const;

    // Logs centre, radii and the nine eigenvector elements as debug lines.
    void debugPrint() const;

    QString displayName() const override { return Name; }
    QString generateFileName() const override;
    QString storagePath() const override;
    QString entityName() const override { return QStringLiteral("CalibrationDataMatrix"); }
    QString fileEnding() const override { return QStringLiteral("zdcdm"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

signals:
    void loadedCalibrationDataMatrixFromDisk(CalibrationDataMatrix* matrix);

private:
    QString Name;
    quint64 MeasurementId = 0;
    quint64 DeviceSerial = 0;
    calibrationMatrixElipsoid matrix;
};
