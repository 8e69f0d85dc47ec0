/*
 * Writes and reads component records and lists of them in binary form. A list is a count followed
 * by records, each with its own version number, which decides at reading whether a unit text
 * follows the label. Writer and reader must keep the same field order, since nothing in the stream
 * names the fields.
 */
#include "Datalayer/Tracks/VectorIndex.h"

#include "Datalayer/StoredStream.h"
#include "Helper.h"

VectorIndex::VectorIndex(QString label, quint8 byteWidth, bool isSigned, double scaleFactor,
                         QString unit, qint16 precision)
    : ByteWidth(byteWidth)
    , Signed(isSigned)
    , ScaleFactor(scaleFactor)
    , Label(std::move(label))
    , Unit(std::move(unit))
    , precision(precision)
{
}

QDataStream& operator<<(QDataStream& out, const VectorIndex& index)
{
    out << quint64(Helper::SerializationVersion());
    out << index.ByteWidth << index.Signed << index.ScaleFactor;
    StoredStream::writeString(out, index.Label, StoredStream::kMaxStringChars, "component label");
    StoredStream::writeString(out, index.Unit, StoredStream::kMaxStringChars, "component unit");
    return out;
}

// Dereferences without a check, so a list to be written must hold no null pointers.
QDataStream& operator<<(QDataStream& out, VectorIndex* index)
{
    return out << *index;
}

QDataStream& operator>>(QDataStream& in, VectorIndex& index)
{
    quint64 version = 0;
    in >> version >> index.ByteWidth >> index.Signed >> index.ScaleFactor;
    // Checked reads: a damaged length word fails the record instead of allocating for it.
    StoredStream::readString(in, index.Label);
    // A record of version 20161211 ends after its label; reading a unit there would eat into the
    // data that follows.
    if (version > VectorIndex::kLastVersionWithoutUnit)
        StoredStream::readString(in, index.Unit);
    return in;
}

QDataStream& operator>>(QDataStream& in, VectorIndex*& index)
{
    index = new VectorIndex(QString(), 0, false, 0.0, QStringLiteral("-"), -1);
    return in >> *index;
}

void VectorIndex::writeList(QDataStream& out, const QVector<VectorIndex*>& list)
{
    out << quint32(list.size());
    for (VectorIndex* index : list)
        out << index;
}

bool VectorIndex::readList(QDataStream& in, QVector<VectorIndex*>* list)
{
    list->clear();
    quint32 count = 0;
    in >> count;
    // No reservation from the stored count: a damaged count ends at the end of the data.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        VectorIndex* index = nullptr;
        in >> index;
        // Appended even when the read has just failed, so that the cleanup below deletes this
        // record too.
        list->append(index);
    }
    if (in.status() != QDataStream::Ok) {
        qDeleteAll(*list);
        list->clear();
        return false;
    }
    return true;
}
