/*
 * Implements the listing entry around one heap record that each object owns alone. The
 * constructors that take values allocate the record at once, the setters create it on demand
 * through record(), and the getters fall back to empty, zero or false values when there is none.
 * Copies duplicate the record, so changing one entry leaves the others as they were. The
 * comparisons by key read through the getters and so accept entries without a record, while
 * operator== looks at the records themselves.
 */
#include "QUrlInfo.h"

#include <QUrl>

QUrlInfo::QUrlInfo() = default;

// Copying an entry without a record gives another one without a record, so invalidity survives the
// copy.
QUrlInfo::QUrlInfo(const QUrlInfo& other)
    : d(other.d ? new QUrlInfoPrivate(*other.d) : nullptr)
{
}

QUrlInfo::QUrlInfo(const QString& name, int permissions, const QString& owner, const QString& group, qint64 size,
                   const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile, bool isSymLink,
                   bool isWritable, bool isReadable, bool isExecutable)
    : d(new QUrlInfoPrivate)
{
    d->name = name;
    d->permissions = permissions;
    d->owner = owner;
    d->group = group;
    d->size = size;
    d->lastModified = lastModified;
    d->lastRead = lastRead;
    d->isDir = isDir;
    d->isFile = isFile;
    d->isSymLink = isSymLink;
    d->isWritable = isWritable;
    d->isReadable = isReadable;
    d->isExecutable = isExecutable;
}

// Only the decoded last path segment of the URL becomes the name: "/a/b%20c.txt" gives "b c.txt",
// and a path ending in "/" gives an empty name.
QUrlInfo::QUrlInfo(const QUrl& url, int permissions, const QString& owner, const QString& group, qint64 size,
                   const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile, bool isSymLink,
                   bool isWritable, bool isReadable, bool isExecutable)
    : QUrlInfo(url.fileName(QUrl::FullyDecoded), permissions, owner, group, size, lastModified, lastRead, isDir,
               isFile, isSymLink, isWritable, isReadable, isExecutable)
{
}

QUrlInfo& QUrlInfo::operator=(const QUrlInfo& other)
{
    if (this == &other)
        return *this;
    // The pointer is cleared after the delete because the destructor deletes it again and because
    // null is what marks this entry invalid. Otherwise an existing record is overwritten in place.
    if (!other.d) {
        delete d;
        d = nullptr;
    } else {
        *record() = *other.d;
    }
    return *this;
}

QUrlInfo::~QUrlInfo()
{
    delete d;
}

QUrlInfoPrivate* QUrlInfo::record()
{
    // A new record starts with its declared defaults, not with what the getters return without
    // one: after setName() alone on an invalid entry, isFile(), isReadable() and isWritable() turn
    // from false to true.
    if (!d)
        d = new QUrlInfoPrivate;
    return d;
}

void QUrlInfo::setName(const QString& name) { record()->name = name; }
// The kind flags are independent of each other: setDir(true) on a fresh record leaves isFile at
// true, so a plain directory needs setFile(false) too.
void QUrlInfo::setDir(bool b) { record()->isDir = b; }
void QUrlInfo::setFile(bool b) { record()->isFile = b; }
void QUrlInfo::setSymLink(bool b) { record()->isSymLink = b; }
void QUrlInfo::setOwner(const QString& s) { record()->owner = s; }
void QUrlInfo::setGroup(const QString& s) { record()->group = s; }
void QUrlInfo::setSize(qint64 size) { record()->size = size; }
void QUrlInfo::setWritable(bool b) { record()->isWritable = b; }
void QUrlInfo::setReadable(bool b) { record()->isReadable = b; }
// Changes the mask only; the readable, writable and executable flags are not derived from it.
void QUrlInfo::setPermissions(int p) { record()->permissions = p; }
void QUrlInfo::setLastModified(const QDateTime& dt) { record()->lastModified = dt; }
void QUrlInfo::setLastRead(const QDateTime& dt) { record()->lastRead = dt; }

QString QUrlInfo::name() const { return d ? d->name : QString(); }
int QUrlInfo::permissions() const { return d ? d->permissions : 0; }
QString QUrlInfo::owner() const { return d ? d->owner : QString(); }
QString QUrlInfo::group() const { return d ? d->group : QString(); }
qint64 QUrlInfo::size() const { return d ? d->size : 0; }
QDateTime QUrlInfo::lastModified() const { return d ? d->lastModified : QDateTime(); }
QDateTime QUrlInfo::lastRead() const { return d ? d->lastRead : QDateTime(); }
bool QUrlInfo::isDir() const { return d && d->isDir; }
bool QUrlInfo::isFile() const { return d && d->isFile; }
bool QUrlInfo::isSymLink() const { return d && d->isSymLink; }
bool QUrlInfo::isWritable() const { return d && d->isWritable; }
bool QUrlInfo::isReadable() const { return d && d->isReadable; }
bool QUrlInfo::isExecutable() const { return d && d->isExecutable; }

// Names compare by code unit and with case, so "Z" is not greater than "a". An unknown key makes
// no entry greater than another.
bool QUrlInfo::greaterThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy)
{
    switch (sortBy) {
    case 0: return i1.name() > i2.name();
    case 1: return i1.lastModified() > i2.lastModified();
    case 2: return i1.size() > i2.size();
    default: return false;
    }
}

bool QUrlInfo::lessThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy)
{
    return !greaterThan(i1, i2, sortBy);
}

bool QUrlInfo::equal(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy)
{
    switch (sortBy) {
    case 0: return i1.name() == i2.name();
    case 1: return i1.lastModified() == i2.lastModified();
    case 2: return i1.size() == i2.size();
    default: return false;
    }
}

bool QUrlInfo::operator==(const QUrlInfo& other) const
{
    // Two invalid entries are equal, but an invalid one differs from one whose record holds only
    // defaults.
    if (!d || !other.d)
        return !d && !other.d;
    const QUrlInfoPrivate& a = *d;
    const QUrlInfoPrivate& b = *other.d;
    return a.name == b.name && a.permissions == b.permissions && a.owner == b.owner && a.group == b.group
        && a.size == b.size && a.lastModified == b.lastModified && a.lastRead == b.lastRead && a.isDir == b.isDir
        && a.isFile == b.isFile && a.isSymLink == b.isSymLink && a.isWritable == b.isWritable
        && a.isReadable == b.isReadable && a.isExecutable == b.isExecutable;
}
