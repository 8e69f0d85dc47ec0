/*
 * Keeps the session list in the settings and the session folders on disk in step. Entries are
 * found by their exact URL or index, while folders are compared by resolved local path, so two
 * spellings of one folder count as the same. create() writes the marker file before it lists the
 * URL, removableFolder() demands that marker before remove() may delete data, and select() adds a
 * missing marker where the folder holds nothing foreign. Entry 0 is the default session, and
 * remove() refuses it.
 */
#include "StorageSessions.h"

#include "Log/LoggingCategories.h"
#include "SessionRoots.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace {

// An entry without a local path gives an empty text. Callers test for that before they compare,
// because two entries without a folder must not count as the same folder.
QString cleanLocal(const QString& url)
{
    const QString local = Helper::sessionEntryToLocalPath(url);
    return local.isEmpty() ? QString() : SessionRoots::resolve(local);
}

} // namespace

QString StorageSessions::markerFileName()
{
    return QStringLiteral(".velkorsession");
}

bool StorageSessions::isValidName(const QString& name)
{
    // The name becomes one segment of the URL. Neither a dot nor a slash is in the set, so names
    // such as ".." or "a/b" cannot lead out of the parent.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,20}$"));
    return pattern.match(name).hasMatch();
}

QString StorageSessions::create(const QString& parentUrl, const QString& name)
{
    if (!isValidName(name)) {
        qCInfo(vkData).noquote() << "Invalid session name" << name;
        return QString();
    }
    QString parent = parentUrl;
    while (parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    const QString url = parent + QLatin1Char('/') + name;
    VelkorHelper* helper = VelkorHelper::getInstance();
    QStringList sessions = helper->getSessionSetting();
    const QString local = Helper::sessionEntryToLocalPath(url);
    const QString resolved = local.isEmpty() ? QString() : SessionRoots::resolve(local);
    for (const QString& entry : qAsConst(sessions)) {
        // The text comparison also catches entries that have no local folder; the path comparison
        // catches the same folder under another spelling.
        if (entry == url || (!resolved.isEmpty() && cleanLocal(entry) == resolved)) {
            qCInfo(vkData).noquote() << "Session " + url + " already existing";
            return QString();
        }
    }
    const QFileInfo info(local);
    // Hidden and system entries count as content too, so a folder holding just a dot file is
    // occupied. A plain file of that name is occupied as well.
    const bool occupied = info.exists()
        && (!info.isDir() || !QDir(local).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty());
    // A refused choice of the user, not a fault: an existing folder with content never becomes a session.
    if (local.isEmpty() || occupied) {
        qCInfo(vkData).noquote() << "Could not create folder " + url
                                        + (occupied ? QStringLiteral(": the folder exists and is not empty") : QString());
        return QString();
    }
    // The marker comes before the settings entry: if either step fails the list is unchanged, and
    // a folder left behind is empty, so the same name can be tried again.
    if (!Helper::AssureDirectoryExists(local) || !writeMarker(local)) {
        qCWarning(vkData).noquote() << "Could not create folder " + url;
        return QString();
    }
    // Appending leaves the index of every other entry as it was, so "selectedSession" stays
    // correct without being touched.
    sessions.append(url);
    helper->setSessionSetting(sessions);
    qCInfo(vkData).noquote() << "Created Session: " + url;
    return url;
}

QString StorageSessions::removableFolder(const QString& url, const QStringList& sessions)
{
    const QString folder = cleanLocal(url);
    // An unresolved entry or the file system root must never reach the recursive deletion in
    // remove().
    if (folder.isEmpty() || folder == QLatin1String("/")) {
        qCWarning(vkData).noquote() << "Refusing to delete session" << url << ": not a session folder.";
        return QString();
    }
    if (!QFileInfo::exists(folder + QLatin1Char('/') + markerFileName())) {
        qCWarning(vkData).noquote() << "Refusing to delete session" << url << ": the program did not create it.";
        return QString();
    }
    for (int i = 0; i < sessions.size(); ++i) {
        // Skipped by text, not by path: a second entry that spells the same folder differently is
        // still compared below and blocks the deletion.
        if (sessions.at(i) == url)
            continue;
        const QString other = cleanLocal(sessions.at(i));
        if (other.isEmpty())
            continue;
        if (i == 0 && other == folder) {
            qCWarning(vkData).noquote() << "Refusing to delete session" << url << ": it is the default session.";
            return QString();
        }
        // The added slash keeps siblings apart: "/d/a" holds "/d/a/b" but not "/d/ab".
        if (other == folder || other.startsWith(folder + QLatin1Char('/'))) {
            qCWarning(vkData).noquote() << "Refusing to delete session" << url << ": it holds the session" << sessions.at(i);
            return QString();
        }
    }
    return folder;
}

bool StorageSessions::remove(const QString& url, bool deleteData)
{
    VelkorHelper* helper = VelkorHelper::getInstance();
    QStringList sessions = helper->getSessionSetting();
    const int index = sessions.indexOf(url);
    // indexOf() gives -1 for an unknown URL and 0 for the default session, so one test refuses
    // both.
    if (index <= 0) {
        qCWarning(vkData).noquote() << "Refusing to remove session" << url
                                    << (index == 0 ? ": it is the default session." : ": not a stored session.");
        return false;
    }
    // Decided against the list that still holds the entry: its folder must hold no other one.
    const QString folder = deleteData ? removableFolder(url, sessions) : QString();

    // Worked out against the old list. With five entries and 3 selected, removing 1 gives 2,
    // removing 3 gives 0 and removing 4 leaves 3. A missing or out-of-range selection becomes 0.
    const bool selectedOk = helper->getSetting(QStringLiteral("selectedSession")).isValid();
    int selected = helper->getSetting(QStringLiteral("selectedSession")).toInt();
    if (!selectedOk || selected == index || selected < 0 || selected >= sessions.size())
        selected = 0;
    else if (selected > index)
        --selected;
    // The settings change before the folder goes, so a deletion that fails halfway leaves an
    // unlisted folder rather than a listed session with half its data.
    sessions.removeAt(index);
    helper->setSessionSetting(sessions);
    helper->setSetting(QStringLiteral("selectedSession"), selected);
    qCInfo(vkData).noquote() << "Removed session" << url;

    if (!deleteData)
        return true;
    // The deletion was refused, but the entry is already gone from the list; false tells the
    // caller that the data is still there.
    if (folder.isEmpty())
        return false;
    return QDir(folder).removeRecursively();
}

bool StorageSessions::select(int index)
{
    VelkorHelper* helper = VelkorHelper::getInstance();
    const QStringList sessions = helper->getSessionSetting();
    if (index < 0 || index >= sessions.size())
        return false;
    // The selection has to be stored first, because the storage tree is created below the base
    // path it determines. It stays stored even when the tree fails.
    helper->setSetting(QStringLiteral("selectedSession"), index);
    const bool tree = VelkorHelper::assureAllDirectoriesExist();
    const QString folder = cleanLocal(sessions.at(index));
    // Checked after the tree was created, so a folder that was empty before still qualifies.
    // Failing to write the marker does not change the result; such a session just cannot have its
    // data deleted.
    if (!folder.isEmpty() && !QFileInfo::exists(folder + QLatin1Char('/') + markerFileName())
        && holdsOnlyStorageTree(folder))
        writeMarker(folder);
    return tree;
}

bool StorageSessions::holdsOnlyStorageTree(const QString& folder)
{
    // The top-level folders of the storage tree, of this version and of older ones.
    static const QStringList tree = {
        QStringLiteral("Data"), QStringLiteral("Devices"), QStringLiteral("Users"), QStringLiteral("TestLog"),
        QStringLiteral("Firmware"), QStringLiteral("HostSoftware"), QStringLiteral("JsObject"),
        QStringLiteral("CloudSync"), QStringLiteral("JsonStorage"), QStringLiteral("Calibration"),
        QStringLiteral("Exports"), QStringLiteral("Interfaces"), QStringLiteral("Kits"), QStringLiteral("Places"),
        QStringLiteral("HeartRateBelts"), QStringLiteral("DoriAnchors"), QStringLiteral("DoriTags"),
        QStringLiteral("TestSettings"), QStringLiteral("Temp"), QStringLiteral("ApplicationLog"),
    };
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // A link is refused even if it is called "Data", since isDir() follows it and its content
        // lies elsewhere. An empty folder passes, as the loop finds nothing to object to.
        if (!entry.isDir() || entry.isSymLink() || !tree.contains(entry.fileName()))
            return false;
    }
    return true;
}

bool StorageSessions::writeMarker(const QString& folder)
{
    // QSaveFile writes to a temporary file and renames it in commit(), so the marker exists whole
    // or not at all, and a failed write shows up as a false commit().
    QSaveFile marker(folder + QLatin1Char('/') + markerFileName());
    if (!marker.open(QIODevice::WriteOnly))
        return false;
    marker.write("Velkor storage session\n");
    return marker.commit();
}
