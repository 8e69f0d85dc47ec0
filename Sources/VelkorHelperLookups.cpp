// VelkorHelper's data lookups: labels and firmware of units through the unit list, serial and
// address texts, firmware revision stamps, flash page counts, track labels and the newest
// calibration of a unit.

#include "VelkorHelper.h"

#include "Communication/Messages/ParseDataStream.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/FlashAddress.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Lintra/Datalayer/HospitalCalibrationData.h"

#include <QBluetoothAddress>
#include <QDir>

namespace {

// Twelve decimal digits stay far below the limit of a quint64, so the conversion in
// firmwareRevision cannot overflow.
constexpr int kRevisionDigits = 12;
// Equals 4096 blocks of kPagesPerBlock pages; the two constants must keep matching each other.
constexpr quint32 kPagesPerLun = 262144;
constexpr quint32 kPagesPerBlock = 64;

} // namespace

QString VelkorHelper::getMobileDeviceSerialString()
{
    return QString::number(kMobileDeviceSerial, 16);
}

QString VelkorHelper::getDeviceLabel(quint64 serial) const
{
    // The unit list may be absent; this then counts as an unknown unit, and the serial in hex
    // serves as label, 161 giving "a1".
    const VereravuZuvoro* unit = devModel ? devModel->getDeviceBySerial(serial) : nullptr;
    return unit ? unit->getDeviceLabel() : QString::number(serial, 16);
}

QString VelkorHelper::getDeviceLabelBySerialString(QString devSerial) const
{
    return getDeviceLabel(quint64FromHexString(devSerial));
}

QString VelkorHelper::getDeviceFw(quint64 serial) const
{
    const VereravuZuvoro* unit = devModel ? devModel->getDeviceBySerial(serial) : nullptr;
    // This text starts with a letter, so getDeviceFwRevision gives 0 for a unit that is not in the
    // list.
    return unit ? unit->getFirmware() : QStringLiteral("DEVICE_OFFLINE");
}

quint64 VelkorHelper::getDeviceFwRevision(quint64 serial) const
{
    return firmwareRevision(getDeviceFw(serial));
}

// Searches the kits of the measurement in list order and returns the serial of the first tag with
// this address. 0 means that the measurement, its kit list or a matching tag was not found.
quint64 VelkorHelper::doriTagIdToDeviceSerial(quint64 measurementId, quint8 tagId) const
{
    Measurement* measurement =
        measurementController ? measurementController->getMeasurementOnHostById(measurementId) : nullptr;
    if (!measurement || !measurement->getKitList())
        return 0;
    for (Storable* stored : *measurement->getKitList()) {
        auto* kit = qobject_cast<DoriKit*>(stored);
        if (!kit)
            continue;
        for (const VereravuZuvoro* tag : kit->getTags()) {
            if (tag && tag->getDoriAddress() == tagId)
                return tag->getSerial();
        }
    }
    return 0;
}

ParseDataStream* VelkorHelper::getParseDataStream(quint64 measurementId, quint64 deviceSerial)
{
    // The separator keeps pairs apart: measurement 0x1 with unit 0x23 gives "1_23", 0x12 with 0x3
    // gives "12_3".
    const QString key = QString::number(measurementId, 16) + QLatin1Char('_') + QString::number(deviceSerial, 16);
    ParseDataStream* parser = nullptr;
    {
        // Lookup and insertion share one lock, otherwise two threads could each create a parser
        // for the same key.
        QMutexLocker lock(&parseDataStreamsMutex);
        parser = parseDataStreams.value(key, nullptr);
        if (parser)
            return parser;
        parser = new ParseDataStream(deviceSerial, measurementId);
        parseDataStreams.insert(key, parser);
    }
    Measurement* measurement =
        measurementController ? measurementController->getMeasurementOnHostById(measurementId) : nullptr;
    // Reached only by the call that created the parser; later calls return the stored one above
    // without passing the track list again.
    if (measurement)
        parser->DeviceTrackListChanged(deviceSerial, measurementId, measurement->getTrackList(deviceSerial));
    return parser;
}

QString VelkorHelper::StringFromBTaddress(const QBluetoothAddress& address)
{
    // Hex without colons or leading zeros, so 00:00:00:00:00:A1 becomes "a1", the form the serial
    // texts here have.
    return QString::number(address.toUInt64(), 16);
}

// Reads the first twelve characters as a number, or all of them when the text is shorter. A single
// other character among them gives 0, while anything after them is ignored.
quint64 VelkorHelper::firmwareRevision(const QString& firmware)
{
    // Digits only: a sign or blank among them makes the text no number.
    const QString stamp = firmware.left(kRevisionDigits);
    if (stamp.isEmpty())
        return 0;
    for (const QChar c : stamp) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    return stamp.toULongLong();
}

quint32 VelkorHelper::getAbsolutePagesNumberFromAddress(const FlashAddress& address)
{
    // Lun, block and page each count from one here: lun 0, block 2, page 5 gives 262144 + 3 * 64 +
    // 6 = 262342.
    return (quint32(address.getLun()) + 1) * kPagesPerLun + (quint32(address.getBlock()) + 1) * kPagesPerBlock
        + (quint32(address.getPage()) + 1);
}

QString VelkorHelper::trackLabelFromID(int trackID)
{
    return Track::LabelFromId(Track::TrackIDs(trackID));
}

void VelkorHelper::clearTrackSamples(Track* track)
{
    if (track)
        track->clearSamples();
}

QFileInfo VelkorHelper::newestCalibrationFile(quint64 serial, const QString& ending)
{
    const QString folder = getCalibrationPath();
    // An empty path would make QDir search the working directory.
    if (folder.isEmpty())
        return QFileInfo();
    QDir dir(folder);
    // Names are compared exactly: the serial and ending are written in lower case.
    dir.setFilter(QDir::Files | QDir::CaseSensitive);
    // The underscore ends the match at the whole serial: "*_a1." does not accept a file of unit
    // 1a1.
    dir.setNameFilters({ "*_" + QString::number(serial, 16) + "." + ending });
    // QDir::Time puts the latest modified file first, which the return below relies on.
    dir.setSorting(QDir::Time);
    const QFileInfoList files = dir.entryInfoList();
    return files.isEmpty() ? QFileInfo() : files.first();
}

// The record's own ending selects the files, so it must not be null. The date is written before
// loading and may have changed even when this returns false.
bool VelkorHelper::loadNewestCalibration(Storable* record, quint64 serial, QDateTime* fileDate)
{
    const QFileInfo newest = newestCalibrationFile(serial, record->fileEnding());
    if (newest.filePath().isEmpty())
        return false;
    if (fileDate)
        *fileDate = newest.lastModified();
    return record->loadManualFromDisk(newest.absoluteFilePath());
}

// Returns a new object even when no file matches; it then stays as constructed.
CalibrationDataMatrix* VelkorHelper::getLatestCalibration(quint64 serial, QDateTime* calibrationDate)
{
    auto* calibration = new CalibrationDataMatrix();
    loadNewestCalibration(calibration, serial, calibrationDate);
    return calibration;
}

// Leaves calibrationDate untouched unless a file was found and loaded.
HospitalCalibrationData* VelkorHelper::getLatestHospitalCalibration(quint64 serial, QDateTime* calibrationDate)
{
    auto* calibration = new HospitalCalibrationData();
    QDateTime fileDate;
    // A file that does not load is no calibration: its date would hold back the next one.
    if (loadNewestCalibration(calibration, serial, &fileDate) && calibrationDate)
        *calibrationDate = fileDate;
    return calibration;
}
