#pragma once
// The one way the program unpacks a zip archive. Every entry is checked before anything is
// written: names with a ".." part, absolute names (also drive letters and leading "\"), links,
// and names whose target, with the links of the destination resolved, would not lie below the
// destination folder are refused, as are archives that hold more than the entry limit or unpack
// to more than the byte limit (counted while unpacking, whatever the archive claims).
//
// The archive is unpacked into a staging folder inside the destination first; only when every
// entry came through are the files moved into place (replacing files of the same name). A
// refused or damaged archive changes nothing in the destination and says why in message().

#include <QList>
#include <QString>
#include <QStringList>

class QuaZip;

class SafeExtractor
{
public:
    SafeExtractor(qint64 maxTotalBytes, int maxEntries);

    // Unpacks the archive into the destination folder (created when missing). True when every
    // entry was written; files() then holds the absolute paths of the files written.
    bool extract(const QString& archive, const QString& destination);

    // Checks every entry of the archive against the destination as extract() does, writing
    // nothing; for archives that another program unpacks.
    bool check(const QString& archive, const QString& destination);

    QString message() const { return lastMessage; }
    QStringList files() const { return extracted; }

    // The entry name as a cleaned relative path below the destination ("a/b.zdk"; empty for a
    // folder entry such as "./"); false when the name is refused (".." part, absolute, empty).
    static bool relativeEntryPath(const QString& entryName, QString* relative);

private:
    struct Entry
    {
        QString name;
        QString relative;
        bool isDirectory = false;
    };
    bool refuse(const QString& why);
    // Lists and checks every entry; false (with the reason) at the first refused one.
    bool listEntries(QuaZip& zip, const QString& archive, const QString& resolvedDestination, QList<Entry>* entries);
    // The target lies inside the destination once the links of its existing part are resolved.
    static bool staysInside(const QString& resolvedDestination, const QString& relativePath);

    qint64 maxTotalBytes;
    int maxEntries;
    QString lastMessage;
    QStringList extracted;
};
