// Kit archives: the kits folder written as one zip archive, and an archive unpacked into it.
#include "KitModel.h"

#include "Clock.h"
#include "SafeExtractor.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QUrl>

#include <quazip/JlCompress.h>

QString KitModel::exportKitsTo(QString targetPath)
{
    // toLocalFile gives an empty string for a URL that is not a local file, which the first test
    // below reports as no folder chosen.
    const QString folder = QUrl(targetPath).toLocalFile();
    const QString archive = folder + "/KitsExport_" + Clock::instance()->now().toString("yyyy_MM_dd_HH_mm_ss") + ".zip";
    const QString kits = VelkorHelper::getKitPath();
    qDebug().noquote() << "export kits in " + kits + " to " + archive;
    QString why;
    if (folder.isEmpty())
        why = tr("no folder chosen");
    else if (kits.isEmpty())
        why = tr("no storage folder");
    else if (!JlCompress::compressDir(archive, kits, true))
        why = tr("could not write %1").arg(archive);
    if (!why.isEmpty())
        qWarning().noquote() << " Could not export kits to " + archive + ": " + why;
    return why;
}

QString KitModel::importKitsFrom(QString zipFile)
{
    // The listed kits are let go before the folder changes. reloadStorables below runs on success
    // and on failure alike, so after a refused archive the kits still in the folder are scanned
    // back in.
    if (dataList)
        dropKits(*dataList);
    clear();
    const QString archive = QUrl(zipFile).toLocalFile();
    const QString kits = VelkorHelper::getKitPath();
    SafeExtractor extractor(kMaxImportBytes, kMaxImportEntries);
    QString why;
    if (!kits.isEmpty() && extractor.extract(archive, kits)) {
        qDebug().noquote() << "imported << " + QString::number(extractor.files().size()) + " kits to " + kits + " from "
                + archive;
    } else {
        // Without a kits folder the test above stops before extract runs, so the extractor has no
        // message to give and the reason has to come from here.
        why = kits.isEmpty() ? tr("no storage folder") : extractor.message();
        qWarning().noquote() << " Kits not imported from " + archive + ": " + why;
    }
    reloadStorables();
    return why;
}
