// The export of a measurement: the exporter class by measurement type, which units and tracks
// are exported, the exports on the global thread pool and the count of their ends.

#include "Datalayer/Measurement.h"

#include "Datalayer/DaltKit.h"
#include "Datalayer/Exporters/BrixoExporter.h"
#include "Datalayer/Exporters/DaltExporter.h"
#include "Datalayer/Exporters/DoriExporter.h"
#include "Datalayer/Exporters/Exporter.h"
#include "Datalayer/Exporters/KevroExporter.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>

// Turns an export request into jobs and counts their ends until the request is over. The shorter
// forms pass empty sets, which mean no restriction, to the full one; it resets the shared counters
// and notes, then branches on the measurement type. Each branch sets numberOfExportsScheduled
// before its work starts, because countExportsDone compares against it at every exportDone.
// startExport connects an exporter and runs it on the pool, while the TELBANE branch runs its
// exporter directly. A request with nothing to write ends through finishEmptyExport, so
// allExportsDone is emitted then too.
void Measurement::Export()
{
    Export(QSet<quint64>(), QSet<int>());
}

void Measurement::Export(QSet<quint64> devsToExport)
{
    Export(devsToExport, QSet<int>());
}

// A type without a class of its own gets the plain Exporter. exportRunKits casts the result to
// DaltExporter without a check, so the DALT case must keep returning that class.
Exporter* Measurement::createExporter()
{
    if (getMeasurementType() == VelkorHelper::BRIXO)
        return new BrixoExporter(this, this);
    if (getMeasurementType() == VelkorHelper::DALT)
        return new DaltExporter(this, this);
    if (getMeasurementType() == VelkorHelper::KEVRO)
        return new KevroExporter(this, this);
    if (getMeasurementType() == VelkorHelper::TELBANE)
        return new DoriExporter(this, this);
    return new Exporter(this, this);
}

void Measurement::Export(QSet<quint64> devsToExport, QSet<int> tracksToExport)
{
    NotificationHub::instance()->sendProgressIO(tr("Exporting ") + entityName(), 2.0);
    qDebug().noquote() << " Measurement, export: " + generateFileName();
    // Cleared before any job starts: countExportsDone and the two note slots add to these, and
    // leftovers of an earlier request would end this one early or report its failure again.
    numberOfExportsDone = 0;
    numberOfExportsScheduled = 0;
    exportFailure.clear();
    exportHeldNothing.clear();

    const int type = getMeasurementType();
    // The four cases leave the method themselves and do not use devsToExport or tracksToExport;
    // the two sets restrict the generic export below.
    switch (type) {
    case VelkorHelper::TELBANE: {
        // Players, their tags and the anchors are written here, one exportDone per file.
        auto* exporter = new DoriExporter(this, this);
        numberOfExportsScheduled = exporter->filesToExport();
        if (numberOfExportsScheduled == 0) {
            // Not yet connected or handed to a job, so it can be deleted at once.
            delete exporter;
            finishEmptyExport(tr("Measurement to export contains no data"));
            return;
        }
        connect(exporter, &Exporter::exportFailed, this, &Measurement::noteExportFailed,
                Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
        connect(exporter, &Exporter::exportHeldNothing, this, &Measurement::noteExportHeldNothing,
                Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
        connect(exporter, &Exporter::exportDone, this, &Measurement::countExportsDone,
                Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
        // Runs in the calling thread, so the count and the connections must stand before it.
        exporter->exportAll();
        exporter->deleteLater();
        return;
    }
    case VelkorHelper::KEVRO:
        exportKevroKits();
        return;
    case VelkorHelper::DALT:
        exportRunKits();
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
    // Set in full before the loop: with 3 units, a first job that ends quickly makes 1 of 3 and
    // the export goes on.
    numberOfExportsScheduled = units.size();
    const qint64 tolerance = Helper::getInstance()->getSetting(QStringLiteral("Exporter/sampleLookupTolerance")).toInt();
    for (quint64 serial : qAsConst(units)) {
        Exporter* exporter = createExporter();
        exporter->setEnforcedSampleTolerance(tolerance);
        exporter->setExportMode(Exporter::EXPORT_SPARSE);
        // The blacklist is filled for the unit and the requested ids are taken off it again; an
        // empty set leaves the exporter's own choice as it is.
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

void Measurement::exportRunKits()
{
    // One exporter per run kit; each announces how many units (exportDone signals) it writes.
    QList<QPair<DaltExporter*, quint64>> started;
    for (quint64 kitId : getKitIDsInMeasurement()) {
        auto* kit = qobject_cast<DaltKit*>(getKit(kitId));
        // A null or a kit of another class fails the cast and is passed over.
        if (!kit)
            continue;
        auto* exporter = static_cast<DaltExporter*>(createExporter());
        exporter->setEnforcedSampleTolerance(0);
        exporter->setExportMode(Exporter::EXPORT_SPARSE);
        // Kits that announce 3 and 2 units make 5 scheduled ends, so the fifth exportDone closes
        // the request.
        numberOfExportsScheduled += exporter->prepareExportedDevices(kit);
        started.append({ exporter, kitId });
    }
    if (numberOfExportsScheduled == 0) {
        for (const auto& entry : qAsConst(started))
            delete entry.first;
        finishEmptyExport(tr("Measurement to export contains no data"));
        return;
    }
    // Started only once the whole count is known, so an early end cannot finish the export.
    for (const auto& entry : qAsConst(started)) {
        // The kit id goes where the other callers pass a unit's serial.
        startExport(entry.first, entry.second);
        qDebug().noquote() << " Measurement, DALT export started: " + generateFileName();
    }
}

// Connected before the job is queued, so no signal is missed. Under an automatic connection a
// signal emitted in a pool thread is queued to the measurement's thread, where the counters and
// notes then change one call at a time.
void Measurement::startExport(Exporter* exporter, quint64 serial)
{
    connect(exporter, &Exporter::exportFailed, this, &Measurement::noteExportFailed,
            Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection));
    connect(exporter, &Exporter::exportHeldNothing, this, &Measurement::noteExportHeldNothing,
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

// With no job there is no exportDone to bring countExportsDone to its end, so allExportsDone is
// emitted here for those who wait on it.
void Measurement::finishEmptyExport(const QString& reason)
{
    NotificationHub::instance()->sendProgressIO(reason, -1.0);
    emit allExportsDone(this);
}

void Measurement::noteExportFailed(Measurement* measurement, quint64 serial, QString reason)
{
    Q_UNUSED(measurement)
    qWarning().noquote() << " Export of device " + QString::number(serial, 16) + " failed: " + reason;
    // The first reason is kept for the closing message; later ones go to the log only. A failure
    // does not end the request, which still waits for its scheduled exportDone signals.
    if (exportFailure.isEmpty())
        exportFailure = reason;
}

void Measurement::noteExportHeldNothing(Measurement* measurement, quint64 serial, QString subject)
{
    Q_UNUSED(measurement)
    qInfo().noquote() << " Export of " + QString::number(serial, 16) + " (" + subject + ") holds no samples";
    if (!exportHeldNothing.contains(subject))
        exportHeldNothing.append(subject);
}

void Measurement::countExportsDone(Measurement* measurement, quint64 serial)
{
    Q_UNUSED(measurement)
    Q_UNUSED(serial)
    ++numberOfExportsDone;
    // With 3 scheduled, calls 1 and 2 return here and call 3 announces the end.
    if (numberOfExportsDone < numberOfExportsScheduled)
        return;
    // Emitted after failures as well, and before the closing message: it tells that the jobs
    // ended, not that they succeeded.
    emit allExportsDone(this);
    // Files of units that held nothing have their header lines only: said, not left silent.
    if (!exportHeldNothing.isEmpty()) {
        emit NotificationHub::instance()->warning(tr("%1 held no samples; only the header was exported")
                                                      .arg(exportHeldNothing.join(QStringLiteral(", "))));
    }
    if (exportFailure.isEmpty())
        NotificationHub::instance()->sendProgressIO(tr("Done Exporting measurement"), 1.0);
    else
        NotificationHub::instance()->sendProgressIO(tr("Export failed: ") + exportFailure, -1.0);
}
