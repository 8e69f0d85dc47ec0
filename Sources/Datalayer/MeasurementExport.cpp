// The export of a measurement: the exporter class by measurement type, which units and tracks
// are exported, the exports on the global thread pool and the count of their ends.

#include "Datalayer/Measurement.h"

#include "Datalayer/Exporters/BrixoExporter.h"
#include "Datalayer/Exporters/Exporter.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>

void Measurement::Export()
{
    Export(QSet<quint64>(), QSet<int>());
}

void Measurement::Export(QSet<quint64> devsToExport)
{
    Export(devsToExport, QSet<int>());
}

Exporter* Measurement::createExporter()
{
    if (getMeasurementType() == VelkorHelper::BRIXO)
        return new BrixoExporter(this, this);
    return new Exporter(this, this);
}

void Measurement::Export(QSet<quint64> devsToExport, QSet<int> tracksToExport)
{
    NotificationHub::instance()->sendProgressIO(tr("Exporting ") + entityName(), 2.0);
    qDebug().noquote() << " Measurement, export: " + generateFileName();
    numberOfExportsDone = 0;
    numberOfExportsScheduled = 0;
    exportFailure.clear();

    const int type = getMeasurementType();
    switch (type) {
    case VelkorHelper::KEVRO:
    case VelkorHelper::TELBANE:
    case VelkorHelper::DALT:
        qDebug().noquote() << " Measurement, export: the exporter of edition " + QString::number(type)
                + " is not available, nothing exported.";
        finishEmptyExport(tr("The exporter of this edition is not available"));
        return;
    case VelkorHelper::BRIXO: {
        // The bed measurement is made with its one bed sensor unit.
        const QList<quint64> serials = getDeviceSerialsInMeasurement();
        if (serials.isEmpty()) {
            finishEmptyExport(tr("Measurement to export contains no data"));
            return;
        }
        numberOfExportsScheduled = 1;
        startExport(createExporter(), serials.first());
        return;
    }
    default:
        break;
    }

    // Generic export, one exporter per selected unit that has a track list.
    QList<quint64> units;
    for (const auto& entry : getTrackLists()) {
        if (devsToExport.isEmpty() || devsToExport.contains(entry.first))
            units.append(entry.first);
    }
    if (units.isEmpty()) {
        finishEmptyExport(tr("Measurement to export contains no data"));
        return;
    }
    numberOfExportsScheduled = units.size();
    const qint64 tolerance = Helper::getInstance()->getSetting(QStringLiteral("Exporter/sampleLookupTolerance")).toInt();
    for (quint64 serial : qAsConst(units)) {
        Exporter* exporter = createExporter();
        exporter->setEnforcedSampleTolerance(tolerance);
        exporter->setExportMode(Exporter::EXPORT_SPARSE);
        if (!tracksToExport.isEmpty()) {
            exporter->addAllTracksToBlackList(serial);
            for (int id : qAsConst(tracksToExport))
                exporter->removeOneBlacklistedTrack(quint32(id));
        }
        qDebug().noquote() << " Measurement, GENERIC export started: " + generateFileName() + " for device: "
                + QString::number(serial, 16);
        startExport(exporter, serial);
    }
}

void Measurement::startExport(Exporter* exporter, quint64 serial)
{
    connect(exporter, &Exporter::exportFailed, this, &Measurement::noteExportFailed,
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
    connect(exporter, &Exporter::exportDone, this, &Measurement::countExportsDone,
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
    // The measurement waits for its pool jobs before it goes, so the exporter's measurement
    // outlives the export; the exporter itself goes once its export has ended.
    runOnPool([exporter, serial]() {
        exporter->ExportAllTracks(serial);
        exporter->deleteLater();
    });
}

void Measurement::finishEmptyExport(const QString& reason)
{
    NotificationHub::instance()->sendProgressIO(reason, -1.0);
    emit allExportsDone(this);
}

void Measurement::noteExportFailed(Measurement* measurement, quint64 serial, QString reason)
{
    Q_UNUSED(measurement)
    qWarning().noquote() << " Export of device " + QString::number(serial, 16) + " failed: " + reason;
    if (exportFailure.isEmpty())
        exportFailure = reason;
}

void Measurement::countExportsDone(Measurement* measurement, quint64 serial)
{
    Q_UNUSED(measurement)
    Q_UNUSED(serial)
    ++numberOfExportsDone;
    if (numberOfExportsDone < numberOfExportsScheduled)
        return;
    emit allExportsDone(this);
    if (exportFailure.isEmpty())
        NotificationHub::instance()->sendProgressIO(tr("Done Exporting measurement"), 1.0);
    else
        NotificationHub::instance()->sendProgressIO(tr("Export failed: ") + exportFailure, -1.0);
}
