/*
 * Declares the entry class and the plain record behind it, linked by an owning raw pointer. The
 * copy operations are written out and no move operations are declared, so moving an entry falls
 * back to a full copy of its record. A default-constructed entry carries no record, while the two
 * long constructors create one at once.
 */
#pragma once
// One entry of a remote directory listing (name, permissions, owner, group, size, times, kind).
// A value type: an entry without a record is invalid; any setter creates the record with its
// defaults. Static helpers compare two entries by a sort key (0 name, 1 modification time, 2 size).

#include <QDateTime>
#include <QString>

class QUrl;

// Copied as a whole by the entry's copy constructor and assignment, but operator== lists the
// fields by hand, so a new field has to be added there as well.
class QUrlInfoPrivate
{
public:
    QString name;
    int permissions = 0;
    QString owner;
    QString group;
    qint64 size = 0;
    QDateTime lastModified;
    QDateTime lastRead;
    bool isDir = false;
    bool isFile = true;
    bool isSymLink = false;
    bool isWritable = true;
    bool isReadable = true;
    bool isExecutable = false;
};

class QUrlInfo
{
public:
    // Octal bits to be combined into the permissions mask: 0644 is ReadOwner, WriteOwner,
    // ReadGroup and ReadOther.
    enum PermissionSpec {
        ReadOwner = 00400, WriteOwner = 00200, ExeOwner = 00100,
        ReadGroup = 00040, WriteGroup = 00020, ExeGroup = 00010,
        ReadOther = 00004, WriteOther = 00002, ExeOther = 00001
    };

    QUrlInfo();
    QUrlInfo(const QUrlInfo& other);
    QUrlInfo(const QString& name, int permissions, const QString& owner, const QString& group, qint64 size,
             const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile, bool isSymLink,
             bool isWritable, bool isReadable, bool isExecutable);
    QUrlInfo(const QUrl& url, int permissions, const QString& owner, const QString& group, qint64 size,
             const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile, bool isSymLink,
             bool isWritable, bool isReadable, bool isExecutable);
    QUrlInfo& operator=(const QUrlInfo& other);
    virtual ~QUrlInfo();

    virtual void setName(const QString& name);
    virtual void setDir(bool b);
    virtual void setFile(bool b);
    virtual void setSymLink(bool b);
    virtual void setOwner(const QString& s);
    virtual void setGroup(const QString& s);
    virtual void setSize(qint64 size);
    virtual void setWritable(bool b);
    virtual void setReadable(bool b);
    virtual void setPermissions(int p);
    virtual void setLastModified(const QDateTime& dt);
    // Not virtual, unlike the other setters: a call through a QUrlInfo pointer runs this version
    // even for a derived class.
    void setLastRead(const QDateTime& dt);

    // Tells only that a record exists, not that its values make sense; one setter call is enough
    // to make it true.
    bool isValid() const { return d != nullptr; }

    QString name() const;
    int permissions() const;
    QString owner() const;
    QString group() const;
    qint64 size() const;
    QDateTime lastModified() const;
    QDateTime lastRead() const;
    bool isDir() const;
    bool isFile() const;
    bool isSymLink() const;
    bool isWritable() const;
    bool isReadable() const;
    bool isExecutable() const;

    static bool greaterThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy);
    static bool lessThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy);
    static bool equal(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy);

    bool operator==(const QUrlInfo& other) const;
    bool operator!=(const QUrlInfo& other) const { return !operator==(other); }

private:
    // Returns the record for writing, creating it first if needed, so it never returns null.
    QUrlInfoPrivate* record();

    // Deleted by the destructor and never shared between entries.
    QUrlInfoPrivate* d = nullptr;
};

// Lets a QVariant carry entries, which relies on the public default constructor, copy constructor
// and destructor.
Q_DECLARE_METATYPE(QUrlInfo)
