#pragma once
// The zip staging functions of the cloud synchronisation, on QuaZip: archives whose entries
// start with a chosen prefix (the object's folder below a folder named like its file), one file
// added at the top level, and the checked unpacking of an item's archive into its category
// folder. Archives are written with zip64 enabled (a week-long measurement passes 4 GiB). A
// failed call never leaves a partly written archive at the path it was given. Nothing is logged
// by the packing side; the result is the only report.

#include <QDir>
#include <QString>

class QuaZip;

class CloudZip
{
public:
    // Ceiling of what one item's archive may unpack to (besides the free space of the target).
    static constexpr qint64 kMaxUnpackedBytes = qint64(64) * 1024 * 1024 * 1024;

    // A new archive at `fileCompressed` (replacing an old one) holding the tree of `dir` under
    // `relativePath` + "/": folder entries end in "/", sub-folders come before the plain files of
    // a folder, names in case-insensitive order, hidden entries left out.
    static bool compressDirRelative(const QString& fileCompressed, const QString& dir, bool recursive,
                                    const QString& relativePath);
    // The recursive step on an archive open for writing.
    static bool compressSubDirRelative(QuaZip* zip, const QString& dir, const QString& origDir, bool recursive,
                                       QDir::Filters filters, const QString& relativePath);
    // Adds `file` under its bare name at the top level; creates the archive when none exists.
    // On failure the archive is removed, entries added earlier included.
    static bool addFile(const QString& fileCompressed, const QString& file);

    // Unpacks an item's archive into its category folder. Only the entries "<id>.<ending>",
    // "<id>_<name>.<ending>" (a unit's file) and "<id>/..." are accepted; "..", absolute names,
    // backslashes and links refuse the whole archive, as does one that unpacks to more than the
    // free space or `maxTotalBytes`. The archive is unpacked beside the category folder and
    // swapped in (old files to a backup, new ones renamed into place, backup removed), so a
    // refused or failing archive leaves the category folder as it was. `message`, when given,
    // receives the reason of a refusal.
    static bool extractItemArchive(const QString& archive, const QString& categoryFolder, const QString& idHexName,
                                   qint64 maxTotalBytes = kMaxUnpackedBytes, QString* message = nullptr);

private:
    static bool acceptedItemEntry(const QString& name, const QString& idHexName);
};
