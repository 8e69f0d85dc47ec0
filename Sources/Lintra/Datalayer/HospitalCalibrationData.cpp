/*
 * Stores a bed's calibration offsets with their two ids and moves them to and from a binary
 * stream. Saving and loading must keep the same field order, as the stream carries no field names.
 * The getters, the save and the final step of a load take ModifyMutex, so a reader sees either the
 * old or the new offsets.
 */
#include "HospitalCalibrationData.h"

#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "VelkorHelper.h"

HospitalCalibrationData::HospitalCalibrationData()
    : Storable(nullptr)
    , matrix(kOffsets, 0.0)
{
}

// The offset count is not checked against kOffsets here. Inside the initialisers the bracketed
// names mean the parameters, not the members.
HospitalCalibrationData::HospitalCalibrationData(quint64 MeasurementId, quint64 DeviceSerial, QVector<double> matrix)
    : Storable(nullptr)
    , MeasurementId(MeasurementId)
    , DeviceSerial(DeviceSerial)
    , matrix(std::move(matrix))
{
}

QVector<double> HospitalCalibrationData::getMatrix() const
{
    ModifyLocker l(&ModifyMutex);
    return matrix;
}

quint64 HospitalCalibrationData::getMeasurementId() const
{
    ModifyLocker l(&ModifyMutex);
    return MeasurementId;
}

quint64 HospitalCalibrationData::getDeviceSerial() const
{
    ModifyLocker l(&ModifyMutex);
    return DeviceSerial;
}

QString HospitalCalibrationData::generateFileName() const
{
    // Both ids are written in hexadecimal: measurement 255 and serial 4096 give "ff_1000" before
    // sanitising. The same pair gives the same name.
    return Helper::SanitizeFileName(QString::number(MeasurementId, 16) + "_" + QString::number(DeviceSerial, 16));
}

QString HospitalCalibrationData::storagePath() const
{
    return VelkorHelper::getCalibrationPath();
}

void HospitalCalibrationData::saveToStream(QDataStream& stream)
{
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << MeasurementId << DeviceSerial;
    // When the count is refused, no offsets are written after the ids.
    if (!StoredStream::writeCount(stream, matrix.size(), kMaxOffsets, "bed calibration offsets"))
        return;
    for (double v : qAsConst(matrix))
        stream << v;
}

bool HospitalCalibrationData::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    HospitalCalibrationData* target = replaceOwnValues ? this : new HospitalCalibrationData(0, 0, {});
    target->setLoadMode(loadMode);

    // Read into locals so that a short file leaves the target untouched. The version is read and
    // not compared: the layout has not changed since it was introduced. The offset count is
    // checked against the bytes left before anything is allocated.
    quint64 version = 0;
    quint64 measurementId = 0;
    quint64 deviceSerial = 0;
    QVector<double> offsets;
    StoredStream::readVersion(stream, version);
    stream >> measurementId >> deviceSerial;
    if (StoredStream::ok(stream))
        StoredStream::readSequence(stream, offsets, kMaxOffsets, qint64(sizeof(double)));

    if (StoredStream::ok(stream)) {
        // The lock covers only this block, so it is released before the signal below, whose slots
        // may call the locking getters.
        ModifyLocker l(&target->ModifyMutex);
        target->MeasurementId = measurementId;
        target->DeviceSerial = deviceSerial;
        target->matrix = offsets;
    }
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    // Sent by the object that was asked to load, even when the target is a newly created one.
    emit loadedHospitalCalibrationDataFromDisk(target);
    return true;
}
