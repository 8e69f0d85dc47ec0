/*
 * Exports one activity kit into CSV files, up to four kinds per request. ExportAllTracks sets the
 * kind and the sample tolerance, then calls the method for that kind, which picks tracks through
 * prepareTracks and writes through writeFile. The kind is shared state: folder, file name, row
 * range and extra columns are all chosen from it by the overrides. The kit and the request time
 * must therefore be set before the export starts. The statistics file takes a separate path that
 * depends on neither the kind nor the single kit, but on the request time and the measurement's
 * kit list.
 */
#include "KevroExporter.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>

namespace {

// A setting that comes back as an invalid QVariant reads as false, so that kind of file stays off.
bool kevroExportSetting(const char* key)
{
    return Helper::getInstance()->getSetting(QString::fromLatin1(key)).toBool();
}

// Numbers of the metadata block and the statistics file: the shorter of fixed and scientific
// notation with 6 significant digits.
QString kevroNumber(double value)
{
    // For example 72.5 gives "72.5" and 1234567 gives "1.23457e+06".
    return QString::number(value, 'g', 6);
}

} // namespace

KevroExporter::KevroExporter(QObject* parent, Measurement* measurement)
    : Exporter(parent, measurement)
{
    // Assigned after the base constructor has run, so these replace its width of 12 and its 4
    // decimals. The four switches are read here once: a setting changed later reaches only
    // exporters built after it.
    exportFieldWidth = 50;
    decimalPlaces = 3;
    export64HzRawData = kevroExportSetting("KEVRO/export64HzRawData");
    export2sRawData = kevroExportSetting("KEVRO/export2sRawData");
    export60sData = kevroExportSetting("KEVRO/export60sData");
    exportDailyReport = kevroExportSetting("KEVRO/exportDailyReport");
}

void KevroExporter::setKit(Kit* kitToExport)
{
    // The cast gives null for a kit of another class, and every use of the member tests for that.
    // Only the pointer is kept, so the kit has to outlive the export.
    kit = qobject_cast<KevroKit*>(kitToExport);
}

void KevroExporter::setExportDateTime(QDateTime time)
{
    exportDateTime = time;
}

QString KevroExporter::kitName() const
{
    return kit ? kit->getName() : QString();
}

// ---- the kit's files ----

bool KevroExporter::ExportAllTracks(quint64 hipSerial)
{
    // Stays true when all four switches are off: nothing is attempted and exportDone is still
    // emitted.
    bool result = true;
    if (export64HzRawData) {
        // Has to be set before the file is opened, because folder and file name are derived from
        // it.
        type = RawData;
        enforcedSampleTolerance = kTwoSeconds;
        result = ExportRawDataFile(hipSerial);
        // Zero stands for no backpack unit, or no kit at all; the hip file is then the only raw
        // file.
        const quint64 backpack = kit ? kit->getBpSerial() : 0;
        if (backpack != 0)
            result = ExportRawDataFile(backpack) && result;
    }
    if (export2sRawData) {
        type = TwoSecondsFile;
        enforcedSampleTolerance = kTwoSeconds;
        // The call stands left of && so that this file is attempted even when an earlier one
        // failed. With the operands swapped, one failure would skip the remaining kinds.
        result = Export2sFile(hipSerial) && result;
    }
    if (export60sData) {
        type = MinutesFile;
        // A minute's value lies 128 sample numbers before its row, for example at 3712 for the row
        // at 3840. A tolerance of 128 would miss it, since a sample has to be closer than the
        // tolerance.
        enforcedSampleTolerance = kOneMinute;
        result = Export60sFile(hipSerial) && result;
    }
    if (exportDailyReport) {
        type = DailyReportFile;
        enforcedSampleTolerance = kOneMinute;
        result = ExportDailyReportFile(hipSerial) && result;
    }
    // Both signals carry the hip serial, also when the backpack's file was the one that failed.
    // The reason is the last one noted, so with several failed files the earlier reasons are not
    // reported.
    if (!result)
        emit exportFailed(measurementToExport, hipSerial, failureReason());
    emit exportDone(measurementToExport, hipSerial);
    return result;
}

// The two lists differ in what an empty track does: ids in keptWhenPresent come off the exclusion
// list only if the track has samples, ids in kept come off without that test. The callers use the
// returned pointer only as a yes or no.
TrackList* KevroExporter::prepareTracks(quint64 serial, const QList<Track::TrackIDs>& keptWhenPresent,
                                        const QList<Track::TrackIDs>& kept)
{
    TrackList* list = measurementToExport->getTrackListConst(serial);
    if (!list) {
        qDebug().noquote() << "Measurement to export contains no data";
        noteFailure(QStringLiteral("Measurement to export contains no data"));
        return nullptr;
    }
    // Rebuilds the list for the given unit, so the choice made for the previous file does not
    // carry over. It must run before the removals below, which only take entries off.
    addAllTracksToBlackList(serial);
    for (Track::TrackIDs id : keptWhenPresent)
        RemoveTrackFromBlackListIfExists(list, quint16(id));
    for (Track::TrackIDs id : kept)
        removeOneBlacklistedTrack(quint32(id));
    return list;
}

// The write calls return nothing, so a failed write shows only in the result of closeTextStream. A
// rowStep of 0 keeps the step of an earlier file; passed to the setter it would become 1.
bool KevroExporter::writeFile(quint64 serial, const QString& title, quint16 rowStep)
{
    if (!openTextStream(serial, 0))
        return false;
    ExportMetaData(serial, title);
    if (rowStep != 0)
        setSampleNumberIncreasePerRow(rowStep);
    ExportData(serial);
    return closeTextStream();
}

// Nothing is in the unconditional list, so a sensor without samples gets no column. For the
// backpack unit only the three acceleration axes can remain.
bool KevroExporter::ExportRawDataFile(quint64 serial)
{
    mode = EXPORT_SPARSE;
    QList<Track::TrackIDs> keptWhenPresent { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW,
                                             Track::MPU9250_ACC_Z_RAW };
    // The heart-rate belt belongs to the hip unit: another unit's heart-rate tracks stay out.
    if (kit && serial == kit->getHipSerial())
        keptWhenPresent << Track::BLE_HEARTRATE << Track::BLE_RR_INTERVAL << Track::DSP_KEVRO_HR_VARIABILITY;
    if (!prepareTracks(serial, keptWhenPresent, {}))
        return false;
    // The step is given explicitly because an earlier export on this object may have left 128 or
    // 3840 behind.
    return writeFile(serial, QStringLiteral("Raw Data File"), 1);
}

bool KevroExporter::Export2sFile(quint64 serial)
{
    mode = EXPORT_NON_SPARSE;
    QList<Track::TrackIDs> kept { Track::DSP_KEVRO_COUNTS_BACKPACK, Track::DSP_KEVRO_STEPS_AVG,
                                  Track::DSP_KEVRO_HEARTRATE_AVG_2s, Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR,
                                  Track::DSP_KEVRO_SPEED, Track::DSP_KEVRO_DISTANCE_PER_2S };
    // Read at each export, unlike the switches taken in the constructor.
    if (kevroExportSetting("KEVRO/export2sClass"))
        kept << Track::DSP_KEVRO_CLASS_2s;
    const QList<Track::TrackIDs> keptWhenPresent {
        Track::DSP_KEVRO_COUNTS_X,        Track::DSP_KEVRO_COUNTS_Y,          Track::DSP_KEVRO_COUNTS_Z,
        Track::DSP_KEVRO_STEPS,           Track::DSP_KEVRO_COUNTS_X_TARGET,   Track::DSP_KEVRO_COUNTS_Y_TARGET,
        Track::DSP_KEVRO_COUNTS_Z_TARGET, Track::DSP_KEVRO_STEPS_TARGET,      Track::DSP_KEVRO_HR_ZONES,
        Track::MS5637_PRESS,              Track::MS5637_PRESS_FILT,           Track::DSP_ABOVE_SEA_LEVEL,
        Track::MS5637_TEMP,               Track::DSP_KEVRO_HEIGHTDIFF,        Track::DSP_KEVRO_WALKED_INCLINATION,
        Track::DSP_KEVRO_WALKED_DECLINATION, Track::BLE_RR_INTERVAL,          Track::DSP_KEVRO_HR_VARIABILITY
    };
    if (!prepareTracks(serial, keptWhenPresent, kept))
        return false;
    // Rows follow at a distance of 128, beginning with the first row that findMinMaxSampleNumber
    // sets, also 128.
    return writeFile(serial, QStringLiteral("2s File"), kTwoSeconds);
}

bool KevroExporter::Export60sFile(quint64 serial)
{
    mode = EXPORT_NON_SPARSE;
    // All four ids are kept without a look at their samples. The last row may lie off the 3840
    // grid, see lastMinuteRow.
    if (!prepareTracks(serial, {},
                       { Track::DSP_KEVRO_CLASS_60s, Track::DSP_KEVRO_PAEE_AC_DEP, Track::DSP_KEVRO_TOTAL_EE,
                         Track::DSP_KEVRO_60S_STAT }))
        return false;
    return writeFile(serial, QStringLiteral("60s File"), kOneMinute);
}

bool KevroExporter::ExportDailyReportFile(quint64 serial)
{
    mode = EXPORT_SPARSE;
    if (!prepareTracks(serial, {}, { Track::DSP_KEVRO_DAILY_STAT }))
        return false;
    return writeFile(serial, QStringLiteral("Daily Statistics File"), 0);
}

// ---- folders, names and blocks ----

QString KevroExporter::requestDirectory() const
{
    // Only the folder name is sanitized, not the path in front of it. No slash is added between
    // them, so the export path has to end with one. Without a request time the date part is empty
    // and the name ends in "_".
    const QString format = VelkorHelper::getInstance()->getDateTimeFilenameFormat();
    return VelkorHelper::getExportPath()
        + Helper::SanitizeFileName("Export_" + measurementToExport->getLabel() + "_" + exportDateTime.toString(format));
}

QString KevroExporter::getExportDirectory()
{
    switch (type) {
    case RawData:
        return requestDirectory() + "/Raw_64Hz";
    case TwoSecondsFile:
        return requestDirectory() + "/2seconds";
    case MinutesFile:
        return requestDirectory() + "/60seconds";
    case DailyReportFile:
        return requestDirectory() + "/DailyReport";
    }
    // Reached only if type holds a value outside the enumeration.
    return requestDirectory();
}

QString KevroExporter::getExportFileName(quint64 serial, quint16 trackId)
{
    QString name = measurementToExport->getLabel() + "_" + measurementToExport->getStartTimeFileName() + "_" + kitName();
    switch (type) {
    case RawData:
        // The raw files of both units go into the same folder, so the unit's part of the name
        // keeps the second file from taking the name of the first.
        name += "_raw";
        if (kit && serial == kit->getHipSerial())
            name += "_hip";
        else if (kit && serial == kit->getBpSerial())
            name += "_backpack";
        break;
    case TwoSecondsFile:
        name += "_2s";
        break;
    case MinutesFile:
        name += "_60s";
        break;
    case DailyReportFile:
        name += "_daily";
        break;
    }
    // The suffix is empty for track 0, the value writeFile passes, so these files end in their
    // kind, such as "_2s".
    return Helper::SanitizeFileName(name + separateFileSuffix(trackId));
}

void KevroExporter::ExportMetaData(quint64 serial, QString title)
{
    Q_UNUSED(serial)
    const QString& sep = separator;
    const QString end = QStringLiteral("\r\n");
    const QString format = VelkorHelper::getInstance()->getDateTimeFormat();
    // Without a kit the four numbers fall back to 0 and the block keeps all its lines. A heart
    // rate object lacking "value" also gives 0.
    const double version = kit ? kit->getProcessedVersion(kKevroProcessorId) : 0.0;
    const double restingHR = kit ? kit->getRestingHR().value(QStringLiteral("value")).toDouble() : 0.0;
    const double maxHR = kit ? kit->getMaxHR().value(QStringLiteral("value")).toDouble() : 0.0;
    const double ree = kit ? kit->getREE() : 0.0;
    write(VelkorHelper::nameHostSoftware() + " Export: " + sep + title + end);
    write("Program Version:" + sep + VelkorHelper::buildDateHostSoftware() + " " + end);
    write("Processor Version:" + sep + kevroNumber(version) + " " + end);
    write("Measurement Name:" + sep + measurementToExport->getLabel() + end);
    write("Start Time:" + sep + measurementToExport->getStartTime().toString(format) + end);
    write("Stop Time:" + sep + measurementToExport->getStopTime().toString(format) + end);
    write("Kit Name:" + sep + kitName() + " " + end);
    write("Resting Heart Rate: [bpm]" + sep + kevroNumber(restingHR) + end);
    write("Maximum Heart Rate [bpm]:" + sep + kevroNumber(maxHR) + end);
    write("Resting Energy Expenditure [kJ/min]:" + sep + kevroNumber(ree) + end);
    // The blank line separates the block from the header row.
    write(end);
}

void KevroExporter::findMinMaxSampleNumber(quint32 serialOrZero)
{
    // The base call comes first because it determines maxSampleNumber, which the minutes case then
    // rounds. Its minimum is replaced for every kind.
    Exporter::findMinMaxSampleNumber(serialOrZero);
    switch (type) {
    case TwoSecondsFile:
        minSampleNumber = kTwoSeconds;
        break;
    case MinutesFile:
        minSampleNumber = kOneMinute;
        maxSampleNumber = lastMinuteRow(maxSampleNumber);
        break;
    default:
        minSampleNumber = 0;
        break;
    }
}

quint32 KevroExporter::lastMinuteRow(quint32 lastMinute) const
{
    // A minute is stored at its last 2-second window, 128 sample numbers before the minute's
    // end; a row at a whole minute shows the minute that ends there. The recording's end (its
    // whole seconds, as the processing counts them) closes the last minute: when the recording
    // ends within that minute, its row stands at the end, so that the partial minute gets a row
    // of its own with its true length instead of being left out.
    const qint64 wholeMinuteRow =
        qMin<qint64>((qint64(lastMinute) + kOneMinute - 1) / kOneMinute * kOneMinute, 0xFFFFFFFFll);
    // Invalid start or stop times give 0 here, which the test below turns into the whole-minute
    // row.
    const qint64 seconds = measurementToExport->getStartTime().secsTo(measurementToExport->getStopTime());
    // 3840 / 60 gives 64 sample numbers per second, so 130 s end at 8320. With a last minute
    // sample at 8192 the whole-minute row is 11520, and the smaller 8320 is returned.
    const qint64 end = seconds * (kOneMinute / 60);
    // An end before the last stored minute would put the row ahead of its own value, so the whole
    // minute is used.
    if (seconds <= 0 || end < qint64(lastMinute))
        return quint32(wholeMinuteRow);
    return quint32(qMin(wholeMinuteRow, end));
}

void KevroExporter::generateSampleNumberVectorNonSparse(quint32 start)
{
    // The grid rows come first and the extra row is the largest, so the order stays ascending.
    // With a maximum of 8320 it follows 3840 and 7680. The range test adds it only in the pass
    // that contains it, and the 64-bit sum cannot wrap near the top of the range.
    Exporter::generateSampleNumberVectorNonSparse(start);
    // The partial last minute's row lies off the minute grid, at the recording's end.
    if (type == MinutesFile && maxSampleNumber % kOneMinute != 0 && maxSampleNumber >= start
        && quint64(maxSampleNumber) < quint64(start) + exportChunkSize)
        sampleNumberVector.push_back(maxSampleNumber);
}

void KevroExporter::outputAdditionalColumnHeaders()
{
    // The same test guards outputAdditionalColumnValues. Both must write the same number of cells
    // in the same order, or the data shift against their headings.
    if (type != DailyReportFile)
        return;
    write(QStringLiteral("Measurement Name "));
    writeSeparator();
    write(QStringLiteral("Subject Name "));
    writeSeparator();
}

void KevroExporter::outputAdditionalColumnValues()
{
    if (type != DailyReportFile)
        return;
    write(measurementToExport->getLabel());
    writeSeparator();
    write(kitName());
    writeSeparator();
}

// ---- the measurement's statistics ----

bool KevroExporter::exportMeasurementStatistics()
{
    // Uses the request's folder directly, so setExportDateTime has to be called first while setKit
    // is not needed.
    const QString folder = requestDirectory();
    const QString path = folder + "/statistics.csv";
    QFile file(path);
    // The folder is made before the open is tried; if that fails, the open is skipped.
    if (!VelkorHelper::assureDirectoryExists(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qDebug().noquote() << " Could not open export file: " + path;
        return false;
    }
    const QString& sep = separator;
    const QString end = QStringLiteral("\r\n");
    const QString format = VelkorHelper::getInstance()->getDateTimeFormat();
    QString text;
    text += "Measurement Statistics:" + sep + measurementToExport->getLabel() + end;
    text += "Start Time:" + sep + measurementToExport->getStartTime().toString(format) + end;
    text += "Stop Time:" + sep + measurementToExport->getStopTime().toString(format) + end;
    text += "Kit Name" + sep + "Active Ratio" + sep + "HR to Active Ratio" + sep + "Days OK Ratio" + end;
    const QList<Storable*>* kits = measurementToExport->getKitList();
    for (Storable* item : *kits) {
        auto* kevroKit = qobject_cast<KevroKit*>(item);
        if (!kevroKit)
            continue;
        Track* stats = measurementToExport->getDeviceTrack(kevroKit->getHipSerial(), Track::DSP_KEVRO_MEASUREMENT_STATS);
        if (!stats)
            continue;
        bool exact = false;
        bool near = false;
        // With the largest tolerance the two flags are not consulted; a missing result shows in
        // the size of the list instead.
        const QList<double> values = stats->getVectorSample(1, &exact, &near, 0xFFFFFFFFu, QList<double>());
        // Released before the size test, so a skipped kit's data are let go as well.
        stats->releaseData(0, 0xFFFFFFFFu);
        // The heading has three ratio columns, so any other count would not line up with it.
        if (values.size() != 3)
            continue;
        text += kevroKit->getName();
        for (double v : values)
            text += sep + kevroNumber(v);
        text += end;
    }
    const QByteArray bytes = text.toUtf8();
    // The flush brings out errors of buffered data while they can still be counted, and the error
    // state is read again after close. Failures here go to the log and the return value, not to
    // failureReason.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        qDebug().noquote() << " Could not write export file: " + path;
        return false;
    }
    return true;
}
