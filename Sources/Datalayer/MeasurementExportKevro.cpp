// The export of an activity-edition measurement: every processed kit by its hip unit, all kits
// of one request into one "Export_" folder, and the measurement's statistics file there.

#include "Datalayer/Measurement.h"

#include "Datalayer/Exporters/KevroExporter.h"
#include "Datalayer/KevroKit.h"
#include "Helper.h"

#include <QDateTime>
#include <QDebug>

void Measurement::exportKevroKits()
{
    // One time for every exporter of this request: it names their common folder.
    const QDateTime exportTime = QDateTime::currentDateTime();
    QList<KevroKit*> kits;
    for (quint64 id : getKitIDsInMeasurement()) {
        auto* kit = qobject_cast<KevroKit*>(getKit(id));
        if (!kit)
            continue;
        if (kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() == KevroKit::STATE_PROCESSED)
            kits.append(kit);
        else
            qDebug().noquote() << "Not exporting Kit: " + kit->getName() + "! not yet processed!";
    }
    numberOfExportsScheduled = kits.size();
    for (KevroKit* kit : qAsConst(kits)) {
        const quint64 serial =
            Helper::quint64FromHexString(kit->getKitAttribute(KevroKit::ATTR_HIP_SERIAL).toString());
        qDebug().noquote() << "Export Kit: " + QString::number(kit->getID()) + " Device: " + QString::number(serial, 16);
        auto* exporter = new KevroExporter(this, this);
        exporter->setKit(kit);
        exporter->setExportDateTime(exportTime);
        startExport(exporter, serial);
        qDebug().noquote() << " Measurement, KEVRO export started: " + generateFileName();
    }
    if (Helper::getInstance()->getSetting(QStringLiteral("KEVRO/exportStats")).toBool()) {
        auto* statistics = new KevroExporter(this, this);
        statistics->setExportDateTime(exportTime);
        statistics->exportMeasurementStatistics();
        statistics->deleteLater();
    }
    if (kits.isEmpty())
        finishEmptyExport(tr("No processed kit to export"));
}
