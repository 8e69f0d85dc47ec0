/*
 * Converts records to bytes and back under one fixed stream version and byte order, so that both
 * processes agree on the layout.
 */
#include "UpdaterInterCom.h"

#include <QDataStream>
#include <QIODevice>

namespace {
// Stream version 17; both sides must read and write the same bytes whatever Qt's default is.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_9;
static_assert(int(kStreamVersion) == 17, "the records use stream version 17");
}

QByteArray UpdaterInterCom::serialise(const Record& record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    out << record;
    return bytes;
}

bool UpdaterInterCom::parse(const QByteArray& bytes, Record* record)
{
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    // Read into a local, so bytes that end early leave the caller's record untouched.
    Record read;
    in >> read;
    // Trailing bytes go unnoticed, and four zero bytes pass as an empty record.
    if (in.status() != QDataStream::Ok)
        return false;
    *record = read;
    return true;
}

QByteArray UpdaterInterCom::hostRecord(const QString& hostBinary, const QString& binDirectory,
                                       const QString& temporaryDirectory)
{
    Record record;
    // Insertion order does not matter: the map sorts by key, here 0, 1, 4 and 5.
    record.insert(HostBinary, hostBinary);
    record.insert(HostConnected, true);
    record.insert(BinDirectory, binDirectory);
    record.insert(TemporaryDirectory, temporaryDirectory);
    return serialise(record);
}
