/*
 * Decides whether a path may be acted on by resolving it and comparing it with the resolved
 * session folders. allows() joins the steps: resolve() for the path, roots() for the folders,
 * isBelow() for the comparison. Nothing is cached, so each check reads the settings and the links
 * on disk again.
 */
#include "SessionRoots.h"

#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDir>
#include <QFileInfo>

QStringList SessionRoots::roots()
{
    const Helper* h = Helper::getInstance();
    QStringList entries = h->getSessionSetting();
    entries.append(h->getSetting("lastSessionPath").toString());

    QStringList result;
    for (const QString& entry : qAsConst(entries)) {
        const QString local = Helper::sessionEntryToLocalPath(entry);
        if (local.isEmpty())
            continue;
        const QString resolved = resolve(local);
        // The file system's own root is not accepted as a session folder, and entries that resolve
        // to the same folder give one root.
        if (resolved.isEmpty() || resolved == QLatin1String("/") || result.contains(resolved))
            continue;
        result.append(resolved);
    }
    return result;
}

QString SessionRoots::resolve(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // Cleaning comes before the walk, so ".." does not end up among the missing names.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    // Walk up to the longest part that exists; only that part can hold links.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        const QFileInfo info(existing);
        // Prepending keeps the order while walking up. If only /data exists and links to /mnt/d,
        // /data/a/b collects "a", "b" and becomes /mnt/d/a/b.
        missing.prepend(info.fileName());
        existing = info.absolutePath();
    }
    // canonicalFilePath is empty when the path does not exist, for example because it was removed
    // since the loop; the unresolved form is used then.
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = existing;
    if (missing.isEmpty())
        return canonical;
    // When only "/" exists the join gives "//a", which cleanPath reduces to "/a".
    return QDir::cleanPath(canonical + QLatin1Char('/') + missing.join(QLatin1Char('/')));
}

bool SessionRoots::isBelow(const QString& resolvedPath, const QStringList& resolvedRoots)
{
    if (resolvedPath.isEmpty())
        return false;
    for (const QString& root : resolvedRoots) {
        // The added slash makes the match end at a folder name: the root /data/s1 accepts
        // /data/s1/x but not /data/s10.
        if (resolvedPath == root || resolvedPath.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool SessionRoots::allows(const QString& path, const char* operation)
{
    if (isBelow(resolve(path), roots()))
        return true;
    qCWarning(vkData).noquote() << QStringLiteral("Refused %1 outside the storage sessions: \"%2\"")
                                       .arg(QLatin1String(operation), path);
    return false;
}
