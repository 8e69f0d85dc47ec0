// Cloud staging of stored objects: the summary, the file names of the outgoing and incoming
// folders, and the packing of an object into the outgoing folder.

#include "Storable.h"

#include "Communication/Network/CloudZip.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

QJsonObject Storable::generateJSON() const
{
    QJsonObject summary;
    summary.insert(QStringLiteral("Id"), QString::number(getId(), 16));
    summary.insert(QStringLiteral("LocalChangeTime"), QString::number(getLastModification().toSecsSinceEpoch()));
    summary.insert(QStringLiteral("Label"), displayName());
    summary.insert(QStringLiteral("State"), QString::number(getStorableState()));
    return summary;
}

QPair<QString, QString> Storable::getOutSyncFileNames() const
{
    const QString base = VelkorHelper::getCloudSyncOutDir() + StorageShortName() + QString::number(getId(), 16);
    return qMakePair(base + ".json", base + ".zip");
}

QPair<QString, QString> Storable::getInSyncFileNames() const
{
    const QString base = VelkorHelper::getCloudSyncInDir() + StorageShortName() + QString::number(getId(), 16);
    return qMakePair(base + ".json", base + ".zip");
}

bool Storable::stageForCloudSync()
{
    // A save from another thread never lands half in the archive.
    ModifyLocker l(&ModifyMutex);
    if (!hasStorage())
        return false;
    const QPair<QString, QString> names = getOutSyncFileNames();
    const QString sourceDir = QDir::cleanPath(storagePath() + "/" + generateFileName());
    const QString sourceFile = QDir::cleanPath(getAbsoluteFileName());
    qCDebug(vkData).noquote() << " Staging for cloudsync, sourceDir = " + sourceDir + " source file = " + sourceFile;

    // The archive is written under a temporary name and renamed into place when complete.
    const QString partial = names.second + ".staging";
    QFile::remove(partial);
    bool archived = true;
    if (QFileInfo(sourceDir).isDir())
        archived = CloudZip::compressDirRelative(partial, sourceDir, true, generateFileName());
    archived = archived && CloudZip::addFile(partial, sourceFile);

    bool summarised = false;
    if (archived) {
        QSaveFile summary(names.first);
        if (summary.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            summary.write(QJsonDocument(generateJSON()).toJson(QJsonDocument::Indented));
            summarised = summary.commit();
        }
        if (!summarised)
            qCWarning(vkData).noquote() << "Couldn't open save file: " + names.first;
    } else {
        qCWarning(vkData).noquote() << " Staging for cloudsync failed to pack " + sourceFile;
    }

    if (!summarised || std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(names.second).constData()) != 0) {
        // No archive, old or partial, is left to be uploaded as this object's.
        QFile::remove(partial);
        QFile::remove(names.second);
        return false;
    }
    return true;
}
