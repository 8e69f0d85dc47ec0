/*
 * Packs folders or single files into zip archives and unpacks one item's archive into its category
 * folder. Packing goes through compressDirRelative(), which recurses with
 * compressSubDirRelative(), or through addFile(); both delete the archive when a step fails.
 * Unpacking first checks each entry name with acceptedItemEntry(), then extracts into a temporary
 * folder and only then swaps the result in, with a backup to roll back from. The temporary folders
 * remove themselves when extractItemArchive() returns.
 */
#include "CloudZip.h"

#include "SafeExtractor.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <quazip/JlCompress.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <algorithm>

namespace {
// Entries one item's archive may hold: a measurement keeps one file per track chunk.
constexpr int kMaxItemEntries = 500000;

// Names an entry by its place below origDir, under relativePath: with relativePath "1a2b" and
// origDir "/d/1a2b", the file "/d/1a2b/t/0.bin" becomes "1a2b/t/0.bin". Both paths are cleaned
// first, so a trailing slash or a "." does not change the name.
QString entryName(const QString& relativePath, const QString& origDir, const QString& path)
{
    return relativePath + "/" + QDir(QDir::cleanPath(origDir)).relativeFilePath(QDir::cleanPath(path));
}

bool openForWriting(QuaZip& zip, QuaZip::Mode mode)
{
    // A week-long measurement passes 4 GiB.
    zip.setZip64Enabled(true);
    return zip.open(mode);
}
} // namespace

bool CloudZip::compressDirRelative(const QString& fileCompressed, const QString& dir, bool recursive,
                                   const QString& relativePath)
{
    QDir().mkpath(QFileInfo(fileCompressed).absolutePath());
    QuaZip zip(fileCompressed);
    if (!openForWriting(zip, QuaZip::mdCreate)) {
        QFile::remove(fileCompressed);
        return false;
    }
    if (!compressSubDirRelative(&zip, dir, dir, recursive, QDir::Filters(), relativePath)) {
        zip.close();
        QFile::remove(fileCompressed);
        return false;
    }
    zip.close();
    // Closing writes the zip's central directory, so an error can still appear here, after every
    // file was packed.
    if (zip.getZipError() != 0) {
        QFile::remove(fileCompressed);
        return false;
    }
    return true;
}

// Packs one folder level: its own entry, then its subfolders, then its files. origDir stays the
// same through the recursion, so that names are always built from the top. The first failure ends
// the whole run with false, and the caller removes the archive.
bool CloudZip::compressSubDirRelative(QuaZip* zip, const QString& dir, const QString& origDir, bool recursive,
                                      QDir::Filters filters, const QString& relativePath)
{
    if (!zip || (zip->getMode() != QuaZip::mdCreate && zip->getMode() != QuaZip::mdAppend
                 && zip->getMode() != QuaZip::mdAdd))
        return false;
    const QDir directory(dir);
    if (!directory.exists())
        return false;

    // A folder gets an entry of its own, marked by the trailing slash and stored without data, so
    // that an empty folder survives the round trip. The top folder gets none.
    if (dir != origDir) {
        QuaZipFile entry(zip);
        const QuaZipNewInfo info(entryName(relativePath, origDir, dir) + "/", dir);
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, 0, 0))
            return false;
        entry.close();
        if (entry.getZipError() != 0)
            return false;
    }

    if (recursive) {
        const QFileInfoList folders =
            directory.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot | filters, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& folder : folders) {
            if (!compressSubDirRelative(zip, folder.absoluteFilePath(), origDir, true, filters, relativePath))
                return false;
        }
    }

    const QFileInfoList files = directory.entryInfoList(QDir::Files | filters, QDir::Name | QDir::IgnoreCase);
    // Made absolute because it is compared with absolute file paths below.
    const QString archivePath = QFileInfo(zip->getZipName()).absoluteFilePath();
    for (const QFileInfo& file : files) {
        // An archive placed inside the packed tree never packs itself.
        if (!file.isFile() || file.isSymLink() || file.absoluteFilePath() == archivePath)
            continue;
        if (!JlCompress::compressFile(zip, file.absoluteFilePath(), entryName(relativePath, origDir, file.absoluteFilePath())))
            return false;
    }
    return true;
}

// Adds the file under its bare name, without its folder. On failure the whole archive is deleted,
// including entries it held before the call.
bool CloudZip::addFile(const QString& fileCompressed, const QString& file)
{
    QDir().mkpath(QFileInfo(fileCompressed).absolutePath());
    QuaZip zip(fileCompressed);
    // Objects without a folder of their own are staged as an archive holding their file alone.
    const bool ok = openForWriting(zip, QFile::exists(fileCompressed) ? QuaZip::mdAdd : QuaZip::mdCreate)
        && QFileInfo(file).isFile() && JlCompress::compressFile(&zip, file, QFileInfo(file).fileName());
    // The archive may have failed to open, so it is closed only if it is open; the error is read
    // after the close, which can set it.
    if (zip.isOpen())
        zip.close();
    if (!ok || zip.getZipError() != 0) {
        QFile::remove(fileCompressed);
        return false;
    }
    return true;
}

// For the id "1a2b" this takes "1a2b/t/0.bin", "1a2b.json" and "1a2b_1.dat". It refuses
// "1a2bc.json" (no separator after the id), "1a2b." (nothing after the separator),
// "other/1a2b.json" and "1a2b/../x". An empty id is refused, since every name starts with it.
bool CloudZip::acceptedItemEntry(const QString& name, const QString& idHexName)
{
    if (idHexName.isEmpty() || name.contains(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    if (std::any_of(parts.cbegin(), parts.cend(), [](const QString& p) { return p == QLatin1String(".."); }))
        return false;
    if (parts.size() > 1)
        return parts.first() == idHexName;
    // A top-level file of the item: its record file.
    return name.size() > idHexName.size() + 1 && name.startsWith(idHexName)
        && (name.at(idHexName.size()) == QLatin1Char('.') || name.at(idHexName.size()) == QLatin1Char('_'));
}

bool CloudZip::extractItemArchive(const QString& archive, const QString& categoryFolder, const QString& idHexName,
                                  qint64 maxTotalBytes, QString* message)
{
    // Common exit for failures: logs the reason, passes it on if the caller gave a message
    // pointer, and returns false so that callers can return it directly.
    const auto refuse = [&](const QString& why) {
        qWarning().noquote() << " Cloud archive refused: " + why;
        if (message)
            *message = why;
        return false;
    };

    {
        // All names are checked before anything is unpacked, so one foreign entry refuses the
        // whole archive. The block closes this handle before the extractor opens the same file.
        QuaZip zip(archive);
        if (!zip.open(QuaZip::mdUnzip))
            return refuse(QStringLiteral("cannot open archive %1").arg(archive));
        for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
            const QString name = zip.getCurrentFileName();
            if (!acceptedItemEntry(name, idHexName))
                return refuse(QStringLiteral("entry \"%1\" does not belong to item %2").arg(name, idHexName));
        }
        // The loop also stops when an entry cannot be read; only the error code tells that from
        // the normal end.
        if (zip.getZipError() != UNZ_OK)
            return refuse(QStringLiteral("damaged archive %1").arg(archive));
    }

    const QDir category(categoryFolder);
    if (!QDir().mkpath(category.absolutePath()))
        return refuse(QStringLiteral("cannot create folder %1").arg(categoryFolder));
    // The staging and backup folders are placed in the category's parent, so that the swap can
    // normally be done by renames within one file system.
    const QString parent = QFileInfo(category.absolutePath()).absolutePath();
    const QString categoryName = QFileInfo(category.absolutePath()).fileName();

    // Unpacked beside the category folder first, within the free space and the ceiling.
    QTemporaryDir staging(parent + "/." + categoryName + "-unpack-XXXXXX");
    if (!staging.isValid())
        return refuse(QStringLiteral("cannot unpack beside %1").arg(categoryFolder));
    const qint64 freeBytes = QStorageInfo(parent).bytesAvailable();
    // With a limit of 10 GiB and 4 GiB free the cap is 4 GiB. If the free space is reported as 0
    // or negative (unknown), only the caller's limit applies.
    const qint64 cap = freeBytes > 0 ? std::min(maxTotalBytes, freeBytes) : maxTotalBytes;
    SafeExtractor extractor(cap, kMaxItemEntries);
    if (!extractor.extract(archive, staging.path()))
        return refuse(extractor.message());

    // Swapped in: old files to a backup, new ones renamed into place, backup removed. Renames
    // replace a link by name and never follow it.
    QTemporaryDir backup(parent + "/." + categoryName + "-backup-XXXXXX");
    if (!backup.isValid())
        return refuse(QStringLiteral("cannot make a backup beside %1").arg(categoryFolder));
    // Hidden and system entries are listed too, so that nothing unpacked at the top level escapes
    // the check below.
    const QStringList names =
        QDir(staging.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    QStringList backedUp;
    QStringList placed;
    // Removes the new entries before moving the old ones back, because a rename does not replace
    // an existing target. A link is removed as a file, so that the folder it points to is not
    // emptied.
    const auto rollBack = [&]() {
        for (const QString& name : qAsConst(placed)) {
            const QString target = category.absoluteFilePath(name);
            if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink())
                QDir(target).removeRecursively();
            else
                QFile::remove(target);
        }
        for (const QString& name : qAsConst(backedUp))
            QDir().rename(backup.path() + "/" + name, category.absoluteFilePath(name));
    };
    for (const QString& name : names) {
        // The item's folder, or one of its top-level files.
        if (name != idHexName && !acceptedItemEntry(name, idHexName)) {
            rollBack();
            return refuse(QStringLiteral("unexpected entry \"%1\"").arg(name));
        }
        const QString target = category.absoluteFilePath(name);
        const QFileInfo existing(target);
        // exists() follows links and is false for a dangling one, so links are asked for
        // separately; such a link would otherwise stay in the way of the rename.
        if (existing.exists() || existing.isSymLink()) {
            if (!QDir().rename(target, backup.path() + "/" + name)) {
                rollBack();
                return refuse(QStringLiteral("cannot move %1 aside").arg(target));
            }
            // Noted before the new entry is moved in, so that a failure of that move also brings
            // this old one back.
            backedUp << name;
        }
        if (!QDir().rename(staging.path() + "/" + name, target)) {
            rollBack();
            return refuse(QStringLiteral("cannot move %1 into place").arg(target));
        }
        placed << name;
    }
    // Entries of the category folder that the archive does not name have not been touched.
    return true;
}
