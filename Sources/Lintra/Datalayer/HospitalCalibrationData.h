#pragma once
// Result of one bed calibration: the eight load-cell offsets that the hospital controller
// subtracts from every raw sample, with the measurement and the bed unit they belong to. Kept as
// one small file "<measurement>_<serial>.kqcdm" in the calibration folder, so a bed calibrated
// once keeps its offsets across restarts; every calibration of the same bed replaces that file.
//
// Record (big-endian): version (64 bit), measurement id (64), unit serial (64), number of
// offsets (32), then one 8-byte double per offset in channel order (board 0 channels 1 to 4,
// then board 1 channels 1 to 4).

#include "Datalayer/Storable.h"

#include <QVector>

class HospitalCalibrationData : public Storable
{
    Q_OBJECT
public:
    static constexpr int kOffsets = 8;

    // A prototype for loading and the empty result of a lookup: ids 0, eight zero offsets.
    HospitalCalibrationData();
    // A new record to be saved.
    HospitalCalibrationData(quint64 MeasurementId, quint64 DeviceSerial, QVector<double> matrix);

    // A copy of the offsets.
    QVector<double> getMatrix() const;
    quint64 getMeasurementId() const;
    quint64 getDeviceSerial() const;

    QString displayName() const override { return Name; }
    QString generateFileName() const override;
    QString storagePath() const override;
    QString entityName() const override { return QStringLiteral("HospitalCalibrationData"); }
    QString fileEnding() const override { return QStringLiteral("kqcdm"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

signals:
    void loadedHospitalCalibrationDataFromDisk(HospitalCalibrationData* calibration);

private:
    // Upper bound of the stored offset count; the count is also checked against the bytes left.
    static constexpr quint32 kMaxOffsets = 1u << 16;

    QString Name;
    quint64 MeasurementId = 0;
    quint64 DeviceSerial = 0;
    QVector<double> matrix;
};
