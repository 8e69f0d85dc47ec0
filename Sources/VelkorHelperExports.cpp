/*
 * Composes export file paths from sanitised name parts inside the session's export folder,
 * creating that folder on demand.
 */
#include "VelkorHelper.h"

#include <QDir>

QString VelkorHelper::exportFilePath(const QString& baseName, const QString& suffix)
{
    const QString name = SanitizeFileName(baseName);
    const QString extension = SanitizeFileName(suffix);
    const QString folder = getExportPath();
    // An unusable name is caught first, before a folder is created.
    if (name.isEmpty() || folder.isEmpty() || !AssureDirectoryExists(folder))
        return QString();
    return QDir(folder).filePath(extension.isEmpty() ? name : name + QLatin1Char('.') + extension);
}
