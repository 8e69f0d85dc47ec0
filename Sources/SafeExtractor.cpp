/*
 * Unpacks a zip archive in three passes, so that a bad entry is found before files in the
 * destination are touched. listEntries() checks the names, links and number of all entries,
 * extract() then writes the contents into a temporary folder while counting bytes, and a last loop
 * moves the finished files into place. check() runs the first pass alone. Failures up to the move
 * go through refuse(), which stores the reason and empties the file list.
 */
#include "SafeExtractor.h"

#include "SessionRoots.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <sys/stat.h>

namespace {

// S_IFMT keeps the file type and drops the permissions: mode 0120777 gives 0120000, a link, while
// 0100644 gives 0100000, a regular file.
bool isLink(const QuaZipFileInfo64& info)
{
    // Unix archives keep the file mode in the high half of the external attributes.
    return info.isSymbolicLink() || ((info.externalAttr >> 16) & S_IFMT) == S_IFLNK;
}

} // namespace

SafeExtractor::SafeExtractor(qint64 maxTotalBytes, int maxEntries)
    : maxTotalBytes(maxTotalBytes)
    , maxEntries(maxEntries)
{
}

bool SafeExtractor::refuse(const QString& why)
{
    // Returns false so that callers can refuse and leave in one statement. The list is cleared so
    // that files() names nothing after a refusal.
    lastMessage = why;
    extracted.clear();
    qWarning().noquote() << " Archive refused: " + why;
    return false;
}

bool SafeExtractor::relativeEntryPath(const QString& entryName, QString* relative)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    QString name = entryName;
    // Has to come first: the tests below look for "/" alone, so "\x" or "..\x" would otherwise
    // pass as plain names.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch())
        return false;
    QStringList kept;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Refused even where the path would end inside, as in "a/../b". Empty and "." parts are
        // just dropped, so "./a//b" becomes "a/b". The output is written on success only.
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String("."))
            kept << part;
    }
    *relative = kept.join(QLatin1Char('/'));
    return true;
}

bool SafeExtractor::staysInside(const QString& resolvedDestination, const QString& relativePath)
{
    const QString target = SessionRoots::resolve(resolvedDestination + "/" + relativePath);
    // The added slash keeps a neighbour with the same beginning out: "/data/ab" starts with
    // "/data/a" but not with "/data/a/".
    return target.startsWith(resolvedDestination + "/");
}

bool SafeExtractor::listEntries(QuaZip& zip, const QString& archive, const QString& resolvedDestination,
                                QList<Entry>* entries)
{
    // Every entry is checked before anything is written.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return refuse(QStringLiteral("damaged entry in archive %1").arg(archive));
        // Tested before the entry is added, so with a limit of 3 an archive of three entries
        // passes and the fourth is refused.
        if (entries->size() >= maxEntries)
            return refuse(QStringLiteral("archive %1 holds more than %2 entries").arg(archive).arg(maxEntries));
        Entry entry;
        entry.name = info.name;
        entry.isDirectory = info.name.endsWith(QLatin1Char('/')) || info.name.endsWith(QLatin1Char('\\'));
        // Only a folder entry may name the destination itself ("./").
        if (!relativeEntryPath(info.name, &entry.relative) || (entry.relative.isEmpty() && !entry.isDirectory))
            return refuse(QStringLiteral("entry \"%1\" leaves the folder").arg(info.name));
        if (isLink(info))
            return refuse(QStringLiteral("entry \"%1\" is a link").arg(info.name));
        if (!entry.relative.isEmpty() && !staysInside(resolvedDestination, entry.relative))
            return refuse(QStringLiteral("entry \"%1\" leaves the folder").arg(info.name));
        entries->append(entry);
    }
    // The loop ends in the same way after the last entry and on a read error; the error code tells
    // the two apart.
    if (zip.getZipError() != UNZ_OK)
        return refuse(QStringLiteral("damaged archive %1").arg(archive));
    return true;
}

bool SafeExtractor::check(const QString& archive, const QString& destination)
{
    extracted.clear();
    lastMessage.clear();
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return refuse(QStringLiteral("cannot open archive %1").arg(archive));
    QList<Entry> entries;
    // Reads the entry list but no contents, so neither the byte limit nor damaged data shows up
    // here. Nothing is created, and files() stays empty.
    return listEntries(zip, archive, SessionRoots::resolve(destination), &entries);
}

bool SafeExtractor::extract(const QString& archive, const QString& destination)
{
    extracted.clear();
    lastMessage.clear();

    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return refuse(QStringLiteral("cannot open archive %1").arg(archive));
    // The folder is made before its path is resolved, so the checks and the staging folder work on
    // one that exists.
    if (!QDir().mkpath(destination))
        return refuse(QStringLiteral("cannot create folder %1").arg(destination));
    const QString resolvedDestination = SessionRoots::resolve(destination);
    QList<Entry> entries;
    if (!listEntries(zip, archive, resolvedDestination, &entries))
        return false;

    // Unpacked into a staging folder beside the files, counting what is really written.
    QTemporaryDir staging(resolvedDestination + "/.extracting-XXXXXX");
    if (!staging.isValid())
        return refuse(QStringLiteral("cannot unpack into %1").arg(destination));
    qint64 total = 0;
    QStringList staged;
    int index = 0;
    // This pass visits the entries in the order listEntries() stored them, and index pairs the
    // two. It is raised in the loop header, so entries skipped with continue count as well.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (index >= entries.size())
            return refuse(QStringLiteral("damaged archive %1").arg(archive));
        const Entry& entry = entries.at(index);
        if (entry.relative.isEmpty())
            continue;
        const QString stagedPath = staging.path() + "/" + entry.relative;
        if (entry.isDirectory) {
            QDir().mkpath(stagedPath);
            continue;
        }
        // An archive may hold "a/b.txt" without an entry for "a/", so the parent folder is made
        // here.
        QDir().mkpath(QFileInfo(stagedPath).absolutePath());
        QuaZipFile in(&zip);
        QFile out(stagedPath);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return refuse(QStringLiteral("cannot unpack entry \"%1\"").arg(entry.name));
        char buffer[64 * 1024];
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0)
                return refuse(QStringLiteral("damaged entry \"%1\"").arg(entry.name));
            if (n == 0)
                break;
            // The sum runs over all entries and is tested before the write, so no more than the
            // limit reaches the disk; exactly the limit is accepted.
            total += n;
            if (total > maxTotalBytes)
                return refuse(QStringLiteral("archive %1 unpacks to more than %2 bytes").arg(archive).arg(maxTotalBytes));
            if (out.write(buffer, n) != n)
                return refuse(QStringLiteral("cannot write entry \"%1\"").arg(entry.name));
        }
        in.close();
        // The checksum of an entry is compared when it is closed, so damage that still unpacked
        // without a read error appears only now.
        if (in.getZipError() != UNZ_OK)
            return refuse(QStringLiteral("damaged entry \"%1\"").arg(entry.name));
        out.close();
        // Folder entries are not recorded; the loop below makes the folders that the files need.
        staged << entry.relative;
    }

    // Into place; the targets are checked again, so a link made meanwhile leads nowhere.
    for (const QString& relative : qAsConst(staged)) {
        if (!staysInside(resolvedDestination, relative)) {
            refuse(QStringLiteral("entry \"%1\" leaves the folder").arg(relative));
            return false;
        }
        const QString target = resolvedDestination + "/" + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        // The order matters: a folder in the target's place is left alone, and an existing file is
        // removed first because QFile::rename() does not overwrite.
        if (QFileInfo(target).isDir() || (QFile::exists(target) && !QFile::remove(target))
            || !QFile::rename(staging.path() + "/" + relative, target)) {
            // Does not use refuse(), which would clear the list: files moved before the failure
            // stay in place, and files() still names them.
            lastMessage = QStringLiteral("cannot replace %1").arg(target);
            qWarning().noquote() << " Archive not fully unpacked: " + lastMessage;
            return false;
        }
        extracted << target;
    }
    return true;
}
