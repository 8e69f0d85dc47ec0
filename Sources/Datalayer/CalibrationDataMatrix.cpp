/*
 * Holds one ellipsoid fit together with the measurement and unit it belongs to, and moves it to
 * and from a stream. The two ids also form the file name, so a fit is found again by its pair of
 * ids. The getters, the debug output, saving and the final step of loading take ModifyMutex around
 * the matrix, so a reader does not see a half replaced array.
 */
#include "CalibrationDataMatrix.h"

#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>

#include <algorithm>
#include <iterator>

CalibrationDataMatrix::CalibrationDataMatrix()
    : Storable(nullptr)
{
}

// The parameters have the names of the members: in each initialiser the outer name is the member
// and the inner one the parameter.
CalibrationDataMatrix::CalibrationDataMatrix(quint64 MeasurementId, quint64 DeviceSerial,
                                             calibrationMatrixElipsoid matrix)
    : Storable(nullptr)
    , MeasurementId(MeasurementId)
    , DeviceSerial(DeviceSerial)
    , matrix(matrix)
{
}

// Copies into the caller's array while the lock is held, so the result stays valid after a later
// load. The array reference makes the compiler insist on the exact length.
void CalibrationDataMatrix::getCenter(double (&center)[3]) const
{
    ModifyLocker l(&ModifyMutex);
    std::copy(std::begin(matrix.e_center), std::end(matrix.e_center), center);
}

void CalibrationDataMatrix::getRadii(double (&radii)[3]) const
{
    ModifyLocker l(&ModifyMutex);
    std::copy(std::begin(matrix.e_radii), std::end(matrix.e_radii), radii);
}

void CalibrationDataMatrix::getEigenVecs(double (&eigenvecs)[9]) const
{
    ModifyLocker l(&ModifyMutex);
    std::copy(std::begin(matrix.e_eigenvecs), std::end(matrix.e_eigenvecs), eigenvecs);
}

void CalibrationDataMatrix::debugPrint() const
{
    ModifyLocker l(&ModifyMutex);
    auto joined = [](const double* values, int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i)
            parts << QString::number(values[i]);
        return parts.join(",");
    };
    qDebug().noquote() << " calibrationDataMatrix Center: " + joined(matrix.e_center, 3);
    qDebug().noquote() << " calibrationDataMatrix Radii: " + joined(matrix.e_radii, 3);
    qDebug().noquote() << " calibrationDataMatrix eigenvecs: ";
    for (double v : matrix.e_eigenvecs)
        qDebug().noquote() << QString::number(v);
}

// Both ids are written in hexadecimal: measurement 255 and serial 16 give "ff_10". The same pair
// gives the same name again.
QString CalibrationDataMatrix::generateFileName() const
{
    return Helper::SanitizeFileName(QString::number(MeasurementId, 16) + "_" + QString::number(DeviceSerial, 16));
}

QString CalibrationDataMatrix::storagePath() const
{
    return VelkorHelper::getCalibrationPath();
}

// The order written here is the file layout: version, two ids, then 3 + 3 + 9 + 9 doubles without
// counts or tags. tryLoadFromStream reads the same sequence, so a change to one needs the same
// change in the other.
void CalibrationDataMatrix::saveToStream(QDataStream& stream)
{
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << MeasurementId << DeviceSerial;
    for (double v : matrix.e_center)
        stream << v;
    for (double v : matrix.e_radii)
        stream << v;
    for (double v : matrix.e_eigenvecs)
        stream << v;
    for (double v : matrix.e_algebraic)
        stream << v;
}

bool CalibrationDataMatrix::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    // Either this object is refilled or a new one is made, which takes over this object's load
    // mode.
    CalibrationDataMatrix* target = replaceOwnValues ? this : new CalibrationDataMatrix();
    target->setLoadMode(loadMode);

    // Read into locals so that a short file leaves the target untouched. The version is read
    // and not compared: the layout has not changed since it was introduced.
    quint64 version = 0;
    quint64 measurementId = 0;
    quint64 deviceSerial = 0;
    calibrationMatrixElipsoid fit;
    StoredStream::readVersion(stream, version);
    stream >> measurementId >> deviceSerial;
    for (double& v : fit.e_center)
        stream >> v;
    for (double& v : fit.e_radii)
        stream >> v;
    for (double& v : fit.e_eigenvecs)
        stream >> v;
    for (double& v : fit.e_algebraic)
        stream >> v;

    if (StoredStream::ok(stream)) {
        // It is the target's mutex that is locked, as the target may be another object. The block
        // releases it before finishStreamLoad and the signal run.
        ModifyLocker l(&target->ModifyMutex);
        target->MeasurementId = measurementId;
        target->DeviceSerial = deviceSerial;
        target->matrix = fit;
    }
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    // Sent by this object even when the target is a new one, and only after a successful load.
    emit loadedCalibrationDataMatrixFromDisk(target);
    return true;
}
