/*
 * Exports one run of a kit: the left and right units and the kit's own tracks, with times counted
 * from the run start and sample numbers from the first split. prepareExportedDevices has to come
 * first, as it picks the devices and fills the kit, run start and texts that the names, the
 * metadata and the offsets read. ExportAllTracks then sends each device through the base exporter,
 * whose output methods are overridden here.
 */
#include "Datalayer/Exporters/DaltExporter.h"

#include "Datalayer/DaltKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QTime>

DaltExporter::DaltExporter(QObject* parent, Measurement* measurement)
    : Exporter(parent, measurement)
{
}

int DaltExporter::prepareExportedDevices(DaltKit* kitToExport)
{
    devicesToExport.clear();
    firstSplitKnown = false;
    if (!kitToExport) {
        qDebug().noquote() << "DaltExporter: No valid DaltKit to export, aborting...";
        return 0;
    }
    kit = kitToExport;
    // Serial 0 marks a side without a unit. A unit is listed only with raw acceleration samples,
    // the kit's id without such a test: with samples on the left only, the list is left, kit and
    // the result 2.
    for (quint64 serial : { kit->getLeftSerial(), kit->getRightSerial() }) {
        if (serial == 0)
            continue;
        Track* raw = measurementToExport->getDeviceTrack(serial, Track::MPU9250_ACC_X_RAW);
        if (raw && raw->getNumberOfSamples() > 0)
            devicesToExport.append(serial);
    }
    devicesToExport.append(kit->getID());
    const auto attribute = [this](int key) {
        return measurementToExport->getAttribute(QString::number(key));
    };
    const QVariant number = attribute(Measurement::ATTR_DALT_RUN_NUMBER);
    runNumber = number.isValid() ? number.toString() : QStringLiteral("0");
    runStart = attribute(Measurement::ATTR_DALT_RUN_START_TIME).toDateTime();
    // Without a valid stored run start the measurement's start stands in, so the offsets count
    // from there.
    if (!runStart.isValid())
        runStart = measurementToExport->getStartTime();
    runStartTime = runStart.toString(VelkorHelper::getInstance()->getDateTimeFormat());
    runDescription = attribute(Measurement::ATTR_DALT_RUN_DESCRIPTION).toString();
    if (runDescription.isEmpty())
        runDescription = QStringLiteral("(no description)");
    return devicesToExport.size();
}

bool DaltExporter::ExportAllTracks(quint64 kitId)
{
    if (kit && kitId != kit->getID()) {
        qDebug().noquote() << "DaltExporter: Please call prepareExportedDevices before! aborting...";
        return false;
    }
    bool result = true;
    // The call stands left of &&, so a device that fails does not keep the next ones from being
    // exported; the result still turns false.
    for (quint64 serial : qAsConst(devicesToExport))
        result = Exporter::ExportAllTracks(serial) && result;
    return result;
}

QString DaltExporter::runName() const
{
    return (kit ? kit->getName() : QString()) + "_Run" + runNumber + "_" + runStartTime;
}

QString DaltExporter::getExportDirectory()
{
    return VelkorHelper::getExportPath() + Helper::SanitizeFileName("Export_" + runName());
}

QString DaltExporter::getExportFileName(quint64 serial, quint16 trackId)
{
    if (!kit)
        return QStringLiteral("NoKit");
    QString name = runName();
    if (serial == kit->getLeftSerial())
        name += QStringLiteral("_Left");
    else if (serial == kit->getRightSerial())
        name += QStringLiteral("_Right");
    return Helper::SanitizeFileName(name + separateFileSuffix(trackId));
}

void DaltExporter::ExportMetaData(quint64 serial, QString title)
{
    Q_UNUSED(serial)
    Q_UNUSED(title)
    const QString rule = QStringLiteral("--------------------------");
    const QString end = QStringLiteral("\r\n");
    const QString& sep = separator;
    const quint64 left = kit ? kit->getLeftSerial() : 0;
    const quint64 right = kit ? kit->getRightSerial() : 0;
    write(rule + end);
    write("Export" + sep + VelkorHelper::nameHostSoftware() + sep + "SW Rev. "
          + VelkorHelper::revisionHostSoftware().left(7) + end);
    write(rule + end);
    // The athlete's name and the description are typed: quoted as the text cells are.
    write("Athlete:" + sep + quotedText(measurementToExport->getLabel()) + end);
    write("Date:" + sep + measurementToExport->getStartTime().toString(VelkorHelper::getInstance()->getDateTimeFormat())
          + end);
    write("Sensors (L/R):" + sep + "(" + QString::number(left, 16) + "/" + QString::number(right, 16) + ")" + end);
    write("Sampling rate:" + sep + QString::number(measurementToExport->getSamplingRate()) + "Hz" + end);
    write("Run Description:" + sep + quotedText(runDescription) + end);
    write(rule + end);
}

void DaltExporter::outputVariantMapSample(quint32 trackId, QVariantMap map)
{
    Q_UNUSED(trackId)
    QString text = map.value(QStringLiteral("text")).toString();
    bool whole = false;
    // Only text that is a whole number gets the prefix: "3" becomes "Split 3", while "3a" or an
    // empty text stays as it is.
    text.toLongLong(&whole);
    if (whole)
        text = "Split " + text;
    outputStringSample(quotedText(text));
}

QDateTime DaltExporter::offsetSampleTime(QDateTime time)
{
    if (!runStart.isValid())
        return time;
    // Moves the run start to midnight of its own day: start 14:30:00 and sample 14:30:39 give
    // 00:00:39, and a sample one second before the start gives 23:59:59 of the day before.
    return QDateTime(runStart.date(), QTime(0, 0)).addMSecs(runStart.msecsTo(time));
}

// With a first split at 500, sample 620 becomes 120 and 480 becomes -20. Both are widened to
// qint64 before subtracting, since unsigned values would wrap around below zero. The split is
// looked up once per prepared kit, and without one the numbers stay as they are.
qint64 DaltExporter::signedSampleNumber(quint32 n)
{
    if (!firstSplitKnown) {
        firstSplitKnown = true;
        hasFirstSplit = false;
        Track* splits = kit ? measurementToExport->getDeviceTrack(kit->getID(), Track::USER_TAG_ONE) : nullptr;
        if (splits && splits->getNumberOfSamples() > 0) {
            // The request comes before the read and is matched by releaseData with the same range;
            // the numbers are copied out in between.
            splits->requestData(0, 0xFFFFFFFFu);
            const QList<unsigned int> numbers = splits->getVariantMapSamplePairs(0, 0xFFFFFFFFu).first;
            splits->releaseData(0, 0xFFFFFFFFu);
            if (!numbers.isEmpty()) {
                hasFirstSplit = true;
                firstSplit = numbers.first();
            }
        }
    }
    return hasFirstSplit ? qint64(n) - qint64(firstSplit) : qint64(n);
}

quint32 DaltExporter::offsetSampleNumber(quint32 sampleNumber)
{
    return quint32(qMax<qint64>(0, signedSampleNumber(sampleNumber)));
}

void DaltExporter::outputSampleNumber(quint32 n)
{
    const qint64 number = signedSampleNumber(n);
    // The minus takes one place of the field: with a width of 8, a negative number has 7 left for
    // its digits.
    const QByteArray digits = formatInteger(quint64(qAbs(number)), exportFixedWidth,
                                            number < 0 ? exportFieldWidth - 1 : exportFieldWidth);
    write(number < 0 ? "-" + digits : digits);
    writeSeparator();
}

void DaltExporter::outputSampleTime(quint32 n)
{
    if (!runStart.isValid()) {
        Exporter::outputSampleTime(n);
        return;
    }
    // The time since the run start is a duration, whatever the clock format: a 12-hour format
    // would make 39 s after the start "12:00:39 AM". Before the start it carries a minus sign.
    const QDateTime time = measurementToExport->getSampleDateTime(qint32(n), false);
    write(durationText(runStart.msecsTo(time)));
    writeSeparator();
}

// Stays empty together with outputAdditionalColumnValues: a header cell without a matching value
// in the rows would shift the columns.
void DaltExporter::outputAdditionalColumnHeaders() {}

void DaltExporter::outputAdditionalColumnValues() {}
