// Kit archives: the kits folder written as one zip archive, and an archive unpacked into it.
#include "KitModel.h"

#include "Clock.h"
#include "Gui/NotificationHub.h"
#include "SafeExtractor.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QUrl>

#include <quazip/JlCompress.h>

void KitModel::exportKitsTo(QString targetPath)
{
    const QString folder = QUrl(targetPath).toLocalFile();
    const QString archive = folder + "/KitsExport_" + Clock::instance()->now().toString("yyyy_MM_dd_HH_mm_ss") + ".zip";
    const QString kits = VelkorHelper::getKitPath();
    qDebug().noquote() << "export kits in " + kits + " to " + archive;
    if (folder.isEmpty() || kits.isEmpty() || !JlCompress::compressDir(archive, kits, true))
        qWarning().noquote() << " Could not export kits to " + archive;
}

void KitModel::importKitsFrom(QString zipFile)
{
    if (dataList)
        dropKits(*dataList);
    clear();
    const QString archive = QUrl(zipFile).toLocalFile();
    const QString kits = VelkorHelper::getKitPath();
    SafeExtractor extractor(kMaxImportBytes, kMaxImportEntries);
    if (!kits.isEmpty() && extractor.extract(archive, kits)) {
        qDebug().noquote() << "imported << " + QString::number(extractor.files().size()) + " kits to " + kits + " from "
                + archive;
    } else {
        const QString why = kits.isEmpty() ? QStringLiteral("no storage folder") : extractor.message();
        emit NotificationHub::instance()->error(tr("Kits not imported from %1: %2").arg(archive, why));
    }
    reloadStorables();
}
