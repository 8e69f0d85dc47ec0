/*
 * Reads and writes the basic values of stored records in Qt's stream format, with a bound on every
 * length that is handled here. The readers check a count or length against a limit and, where the
 * device can tell, against the bytes left, before memory is set aside for it. The writers refuse
 * values beyond their limits, so that an oversized value does not reach the stream. Both sides
 * report through the stream's status as well as the return value: after an error the later calls
 * fail too, so a caller can check once at the end of a record. Variants recurse through the same
 * functions with a depth count.
 */
#include "StoredStream.h"

#include "Helper.h"

#include <QDebug>
#include <QHash>
#include <QIODevice>
#include <QMetaType>
#include <QTimeZone>
#include <QtEndian>

namespace {
constexpr quint32 kNullLength = 0xFFFFFFFFu;
// Smallest stream size of one QVariant: type word and null flag.
constexpr qint64 kMinVariantBytes = 5;
// Smallest stream size of one string or byte array: the length word.
constexpr qint64 kMinStringBytes = 4;

// For Qt's readers that size a container from its leading count word: true when that count,
// times the bytes one item takes in the stream, fits into the bytes left after the word.
bool countAheadFits(const QDataStream& stream, qint64 bytesPerItem)
{
    // peek() leaves the read position alone, so Qt's reader still finds the count word. A
    // sequential device gives -1 for the bytes left and is refused here. Example: with 40 bytes
    // left, 36 follow the word, so 4 points of 8 bytes fit (32) and 5 do not (40).
    QIODevice* device = stream.device();
    const qint64 left = StoredStream::bytesLeft(stream);
    if (!device || left < 4)
        return false;
    const QByteArray word = device->peek(4);
    if (word.size() != 4)
        return false;
    const quint32 n = stream.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(word.constData())
                                                                   : qFromLittleEndian<quint32>(word.constData());
    // The product is taken in 64 bits, since a count near the 32-bit maximum would wrap in 32 bits
    // and pass the test.
    return qint64(n) * bytesPerItem <= left - 4;
}
}

// Has to run before the first value is read or written, and alike on both sides, because none of
// these settings is recorded in the stream. With double precision a float also takes 8 bytes.
void StoredStream::prepare(QDataStream& stream)
{
    stream.setVersion(kStreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

void StoredStream::writeVersion(QDataStream& stream)
{
    stream << quint64(Helper::SerializationVersion());
}

// The version is 0 when it cannot be read, so use it only after a true result.
bool StoredStream::readVersion(QDataStream& stream, quint64& version)
{
    version = 0;
    stream >> version;
    return ok(stream);
}

// Returns -1 for "unknown": a sequential device reports only what has arrived so far, which says
// nothing about the length of the record. Callers then rely on their fixed limits alone.
qint64 StoredStream::bytesLeft(const QDataStream& stream)
{
    QIODevice* device = stream.device();
    if (!device || device->isSequential())
        return -1;
    return device->bytesAvailable();
}

// An earlier error is kept, so the status names the first thing that went wrong.
void StoredStream::markCorrupt(QDataStream& stream)
{
    if (stream.status() == QDataStream::Ok)
        stream.setStatus(QDataStream::ReadCorruptData);
}

// The count is handed out only once it has passed both checks; until then it is 0, and a caller
// that loops over it does nothing. Example: 10 map entries of at least 9 bytes need 90, so with 80
// bytes left the stream is marked corrupt even if the limit allows 10.
bool StoredStream::readCount(QDataStream& stream, quint32& count, quint32 limit, qint64 minBytesPerItem)
{
    count = 0;
    quint32 n = 0;
    stream >> n;
    if (!ok(stream))
        return false;
    const qint64 left = bytesLeft(stream);
    // A minBytesPerItem of 0 or less switches the size check off and leaves only the limit.
    if (n > limit || (left >= 0 && qint64(n) * qMax<qint64>(minBytesPerItem, 0) > left)) {
        markCorrupt(stream);
        return false;
    }
    count = n;
    return true;
}

bool StoredStream::readByteArray(QDataStream& stream, QByteArray& value, quint32 maxBytes)
{
    value.clear();
    quint32 length = 0;
    stream >> length;
    if (!ok(stream))
        return false;
    // This length marks a null array and has to be tested before the limits, which would take it
    // for a huge size. Length 0 goes on below and gives an empty array.
    if (length == kNullLength) {
        value = QByteArray();
        return true;
    }
    const qint64 left = bytesLeft(stream);
    if (length > maxBytes || (left >= 0 && qint64(length) > left)) {
        markCorrupt(stream);
        return false;
    }
    QByteArray data(int(length), Qt::Uninitialized);
    // Needed even after the check above, because on a sequential device the bytes may still run
    // out. The value then stays empty, as the data is copied over only when complete.
    if (stream.readRawData(data.data(), int(length)) != int(length)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    value = data;
    return true;
}

// The length word counts bytes, two for each UTF-16 unit, while maxChars counts characters: a word
// of 6 means 3 characters.
bool StoredStream::readString(QDataStream& stream, QString& value, quint32 maxChars)
{
    value.clear();
    quint32 bytes = 0;
    stream >> bytes;
    if (!ok(stream))
        return false;
    // Tested before the parity check below, since the null marker is an odd number and would be
    // rejected there as corrupt.
    if (bytes == kNullLength) {
        value = QString();
        return true;
    }
    const qint64 left = bytesLeft(stream);
    // An odd byte count cannot come from whole UTF-16 units, so it is treated as damage.
    if ((bytes & 1u) || bytes / 2 > maxChars || (left >= 0 && qint64(bytes) > left)) {
        markCorrupt(stream);
        return false;
    }
    const int length = int(bytes / 2);
    QString text(length, Qt::Uninitialized);
    if (stream.readRawData(reinterpret_cast<char*>(text.data()), int(bytes)) != int(bytes)) {
        stream.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    // Characters come in the stream's byte order; convert them to the host's.
    ushort* chars = reinterpret_cast<ushort*>(text.data());
    // The conversion runs in place, with the same buffer as source and target. Raw reading
    // bypasses the byte swapping that the stream does for single numbers, which is why it is done
    // here.
    if (stream.byteOrder() == QDataStream::BigEndian)
        qFromBigEndian<ushort>(chars, length, chars);
    else
        qFromLittleEndian<ushort>(chars, length, chars);
    // An empty, non-null string (length 0) stays non-null.
    value = length == 0 ? QString(QLatin1String("")) : text;
    return true;
}

bool StoredStream::readUrl(QDataStream& stream, QUrl& value, quint32 maxBytes)
{
    value.clear();
    QByteArray encoded;
    if (!readByteArray(stream, encoded, maxBytes))
        return false;
    // The encoded form of a URL is plain ASCII, so Latin-1 decoding loses nothing.
    value.setUrl(QString::fromLatin1(encoded), QUrl::TolerantMode);
    return true;
}

// Each item takes at least its 4-byte length word, which ties the count to the bytes left before
// reserve() uses it. The result is handed over only when every item was read, so a failure leaves
// the list empty and not half filled.
bool StoredStream::readStringList(QDataStream& stream, QStringList& value, quint32 maxItems, quint32 maxChars)
{
    value.clear();
    quint32 n = 0;
    if (!readCount(stream, n, maxItems, kMinStringBytes))
        return false;
    QStringList result;
    result.reserve(int(n));
    for (quint32 i = 0; i < n; ++i) {
        QString item;
        if (!readString(stream, item, maxChars))
            return false;
        result.append(item);
    }
    value = result;
    return true;
}

// The smallest entry is 9 bytes: 4 for the key's length word and 5 for the variant. If a key
// occurs twice, the later entry in the stream replaces the earlier one.
bool StoredStream::readVariantMap(QDataStream& stream, QVariantMap& value, quint32 maxEntries)
{
    value.clear();
    quint32 n = 0;
    if (!readCount(stream, n, maxEntries, kMinStringBytes + kMinVariantBytes))
        return false;
    QVariantMap result;
    for (quint32 i = 0; i < n; ++i) {
        QString key;
        QVariant item;
        // The values start at depth 1 because the map itself counts as the outer level, as in
        // writeVariantMap().
        if (!readString(stream, key) || !readVariant(stream, item, 1))
            return false;
        result.insert(key, item);
    }
    value = result;
    return true;
}

bool StoredStream::readDateTime(QDataStream& stream, QDateTime& value)
{
    QDateTime read;
    stream >> read;
    if (!ok(stream)) {
        value = QDateTime();
        return false;
    }
    // A time zone that is not valid on this machine would leave the value unusable, so its date
    // and clock time are kept and taken as local time.
    if (read.timeSpec() == Qt::TimeZone && !read.timeZone().isValid())
        read = QDateTime(read.date(), read.time(), Qt::LocalTime);
    value = read;
    return true;
}

// Follows the layout of Qt's own variant reader: type word, null flag, a type name for custom
// types, then the content. Strings, arrays and containers go through the checked readers of this
// class, and only the remaining types reach Qt's loader. The value stays invalid unless the whole
// content was read.
bool StoredStream::readVariant(QDataStream& stream, QVariant& value, quint32 depth)
{
    value = QVariant();
    // Containers call back into this function, so the bound keeps a chain of nested lists in a
    // damaged stream from using up the call stack.
    if (depth > kMaxVariantDepth) {
        markCorrupt(stream);
        return false;
    }
    quint32 typeId = 0;
    qint8 isNull = 0;
    stream >> typeId >> isNull;
    if (!ok(stream))
        return false;
    // Ids of custom types are handed out at registration and can differ from run to run, so the
    // name in the stream decides. The type must be registered before the record is read, otherwise
    // its name gives UnknownType and the stream is marked corrupt.
    if (typeId >= QMetaType::User) {
        QByteArray name;
        if (!readByteArray(stream, name, 1024))
            return false;
        typeId = quint32(QMetaType::type(name.constData()));
        if (typeId == QMetaType::UnknownType) {
            markCorrupt(stream);
            return false;
        }
    }

    switch (typeId) {
    case QMetaType::UnknownType:
        return true; // an invalid variant carries nothing more
    case QMetaType::QString: {
        QString s;
        if (!readString(stream, s))
            return false;
        value = s;
        return true;
    }
    case QMetaType::QByteArray: {
        QByteArray b;
        if (!readByteArray(stream, b))
            return false;
        value = b;
        return true;
    }
    case QMetaType::QStringList: {
        QStringList l;
        if (!readStringList(stream, l))
            return false;
        value = l;
        return true;
    }
    case QMetaType::QVariantList: {
        quint32 n = 0;
        // A list item can be as small as 5 bytes, an invalid variant. With 20 bytes left, a count
        // of 4 passes and 5 does not.
        if (!readCount(stream, n, kMaxVariantItems, kMinVariantBytes))
            return false;
        QVariantList l;
        for (quint32 i = 0; i < n; ++i) {
            QVariant item;
            if (!readVariant(stream, item, depth + 1))
                return false;
            l.append(item);
        }
        value = l;
        return true;
    }
    // Both containers have the same stream form, a count followed by key and value pairs, so one
    // loop reads either and only the insert differs.
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        quint32 n = 0;
        if (!readCount(stream, n, kMaxVariantItems, kMinStringBytes + kMinVariantBytes))
            return false;
        QVariantMap map;
        QVariantHash hash;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            QVariant item;
            if (!readString(stream, key) || !readVariant(stream, item, depth + 1))
                return false;
            if (typeId == QMetaType::QVariantMap)
                map.insert(key, item);
            else
                hash.insert(key, item);
        }
        value = typeId == QMetaType::QVariantMap ? QVariant(map) : QVariant(hash);
        return true;
    }
    case QMetaType::QDateTime: {
        QDateTime d;
        if (!readDateTime(stream, d))
            return false;
        value = d;
        return true;
    }
    // Each array needs at least its length word, so the count is checked against 4 bytes per item.
    case QMetaType::QByteArrayList: {
        quint32 n = 0;
        if (!readCount(stream, n, kMaxVariantItems, kMinStringBytes))
            return false;
        QByteArrayList l;
        for (quint32 i = 0; i < n; ++i) {
            QByteArray item;
            if (!readByteArray(stream, item))
                return false;
            l.append(item);
        }
        value = QVariant::fromValue(l);
        return true;
    }
    case QMetaType::QVariant: {
        // A variant holding a variant: the inner one is read with the same checks.
        QVariant inner;
        if (!readVariant(stream, inner, depth + 1))
            return false;
        // Passing the type id with a pointer keeps the extra level; assigning the inner variant
        // directly would drop the wrapper.
        value = QVariant(QMetaType::QVariant, &inner);
        return true;
    }
    case QMetaType::QPolygon:
    case QMetaType::QPolygonF:
        // Qt's reader sizes the polygon from its count: checked first (a point takes 8 or 16 bytes).
        if (!countAheadFits(stream, typeId == QMetaType::QPolygon ? 8 : 16)) {
            markCorrupt(stream);
            return false;
        }
        break;
    case QMetaType::QBrush:
    case QMetaType::QPen:
    case QMetaType::QPalette:
    case QMetaType::QTextFormat:
        // Qt's readers of these trust the counts inside them (gradient stops, dash patterns) or
        // read the variants inside them unchecked (a text format's properties), and allocate
        // whatever a damaged word says; no record of this system holds them.
        markCorrupt(stream);
        return false;
    default:
        break;
    }

    // Fixed-size and self-limiting types: Qt's own loader.
    QVariant loaded(int(typeId), nullptr);
    // A default value of the type is built first and the loader fills it in. The loader returns
    // false for a type without stream operators, and this counts as corrupt data because the
    // length of its content is unknown.
    if (!loaded.isValid() || !QMetaType::load(stream, int(typeId), loaded.data())) {
        markCorrupt(stream);
        return false;
    }
    // The loader can return true although the stream ran out while it was reading, so the status
    // is checked separately.
    if (!ok(stream))
        return false;
    value = loaded;
    return true;
}

// ---- writers ----

void StoredStream::refuseWrite(QDataStream& stream, const QString& why)
{
    if (stream.status() == QDataStream::Ok) {
        qWarning().noquote() << " Value too large to be stored, record not written: " + why;
        stream.setStatus(QDataStream::WriteFailed);
    }
}

namespace {
// Builds the reason for the log, for example "text of 500 (at most 200)".
QString tooLarge(const char* what, qint64 size, qint64 limit)
{
    return QString::fromLatin1(what) + " of " + QString::number(size) + " (at most " + QString::number(limit) + ")";
}
} // namespace

// The count is taken as a signed 64-bit number, so that a negative or very large one is refused
// before it is narrowed to the 32-bit word in the stream.
bool StoredStream::writeCount(QDataStream& stream, qint64 count, quint32 limit, const char* what)
{
    if (!ok(stream))
        return false;
    if (count < 0 || count > qint64(limit)) {
        refuseWrite(stream, tooLarge(what, count, limit));
        return false;
    }
    stream << quint32(count);
    return ok(stream);
}

// The limit counts UTF-16 units, not bytes: 5 characters take 14 bytes in the stream, 4 for the
// length and 10 for the text.
bool StoredStream::writeString(QDataStream& stream, const QString& value, quint32 maxChars, const char* what)
{
    if (!ok(stream))
        return false;
    if (quint32(value.size()) > maxChars) {
        refuseWrite(stream, tooLarge(what, value.size(), maxChars));
        return false;
    }
    // Qt writes a null string as the marker length and an empty one as length 0, so readString()
    // can tell them apart again.
    stream << value;
    return ok(stream);
}

bool StoredStream::writeByteArray(QDataStream& stream, const QByteArray& value, quint32 maxBytes, const char* what)
{
    if (!ok(stream))
        return false;
    // The size is checked before anything is written, so a refused array leaves no length word
    // behind.
    if (quint32(value.size()) > maxBytes) {
        refuseWrite(stream, tooLarge(what, value.size(), maxBytes));
        return false;
    }
    stream << value;
    return ok(stream);
}

bool StoredStream::writeUrl(QDataStream& stream, const QUrl& value, quint32 maxBytes)
{
    // QUrl's stream form is its encoded form as a byte array, which readUrl reads back.
    return writeByteArray(stream, value.toEncoded(), maxBytes, "address");
}

// The count goes out before the items. If an item is too long, the stream already holds the count
// and the items before it, so the caller must discard the record when this returns false.
bool StoredStream::writeStringList(QDataStream& stream, const QStringList& value, quint32 maxItems, quint32 maxChars)
{
    if (!writeCount(stream, value.size(), maxItems, "list of texts"))
        return false;
    for (const QString& item : value) {
        if (!writeString(stream, item, maxChars))
            return false;
    }
    return true;
}

// Walks through the value without writing anything and stops at the first part over a limit. The
// reason goes to why, which may be null; nested calls pass the same pointer on, so the innermost
// cause is the one reported.
bool StoredStream::variantFits(const QVariant& value, quint32 depth, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    if (depth > kMaxVariantDepth)
        return fail(tooLarge("nesting", depth, kMaxVariantDepth));
    const int type = value.userType();
    if (type >= QMetaType::User && qstrlen(QMetaType::typeName(type)) > 1024)
        return fail(QStringLiteral("type name"));
    switch (type) {
    case QMetaType::QString:
        // fail() always returns false, so the expression is true when the size fits and otherwise
        // notes the reason.
        return quint32(value.toString().size()) <= kMaxStringChars
            || fail(tooLarge("text", value.toString().size(), kMaxStringChars));
    case QMetaType::QByteArray:
        return quint32(value.toByteArray().size()) <= kMaxByteArrayBytes
            || fail(tooLarge("byte array", value.toByteArray().size(), kMaxByteArrayBytes));
    case QMetaType::QStringList: {
        const QStringList l = value.toStringList();
        if (quint32(l.size()) > kMaxVariantItems)
            return fail(tooLarge("list of texts", l.size(), kMaxVariantItems));
        for (const QString& item : l) {
            if (quint32(item.size()) > kMaxStringChars)
                return fail(tooLarge("text", item.size(), kMaxStringChars));
        }
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList l = value.toList();
        if (quint32(l.size()) > kMaxVariantItems)
            return fail(tooLarge("list", l.size(), kMaxVariantItems));
        // Each item is one level deeper than its list. A list at depth 0 checks its items at depth
        // 1, the same counting as in readVariant().
        for (const QVariant& item : l) {
            if (!variantFits(item, depth + 1, why))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        // Only the container that matches the type is filled. The other stays empty, so of the two
        // loops below one does nothing.
        const QVariantMap m = type == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
        const QVariantHash h = type == QMetaType::QVariantHash ? value.toHash() : QVariantHash();
        const int n = type == QMetaType::QVariantMap ? m.size() : h.size();
        if (quint32(n) > kMaxVariantItems)
            return fail(tooLarge("map", n, kMaxVariantItems));
        // Captures by reference because it needs the depth, the reason pointer and fail() of this
        // call. It serves both loops, so maps and hashes follow the same rules.
        auto entryFits = [&](const QString& key, const QVariant& item) {
            if (quint32(key.size()) > kMaxStringChars)
                return fail(tooLarge("key", key.size(), kMaxStringChars));
            return variantFits(item, depth + 1, why);
        };
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            if (!entryFits(it.key(), it.value()))
                return false;
        }
        for (auto it = h.cbegin(); it != h.cend(); ++it) {
            if (!entryFits(it.key(), it.value()))
                return false;
        }
        return true;
    }
    case QMetaType::QByteArrayList: {
        const QByteArrayList l = value.value<QByteArrayList>();
        if (quint32(l.size()) > kMaxVariantItems)
            return fail(tooLarge("list of byte arrays", l.size(), kMaxVariantItems));
        // The number of arrays and the size of each are limited separately; their total is not.
        for (const QByteArray& item : l) {
            if (quint32(item.size()) > kMaxByteArrayBytes)
                return fail(tooLarge("byte array", item.size(), kMaxByteArrayBytes));
        }
        return true;
    }
    default:
        return true;
    }
}

// The whole value is checked first because Qt then writes it in one go, nested items included,
// with no chance to stop at an oversized part. A refused variant therefore adds no bytes.
bool StoredStream::writeVariant(QDataStream& stream, const QVariant& value, quint32 depth)
{
    if (!ok(stream))
        return false;
    QString why;
    if (!variantFits(value, depth, &why)) {
        refuseWrite(stream, why);
        return false;
    }
    stream << value;
    return ok(stream);
}

// An empty map writes just the count 0. The order of the entries does not matter for reading back,
// since readVariantMap() inserts them by key.
bool StoredStream::writeVariantMap(QDataStream& stream, const QVariantMap& value, quint32 maxEntries)
{
    if (!writeCount(stream, value.size(), maxEntries, "map"))
        return false;
    // QMap's stream form: entries from the last key to the first (Qt 5.9 format), as Qt's own
    // writer lays them out, so the bytes stay what they were.
    auto it = value.cend();
    // The iterator starts past the last entry, so it steps back before each access. Keys a, b, c
    // are written as c, b, a.
    while (it != value.cbegin()) {
        --it;
        // Depth 1 matches the depth at which readVariantMap() reads the values, so both sides
        // allow the same nesting.
        if (!writeString(stream, it.key(), kMaxStringChars, "key") || !writeVariant(stream, it.value(), 1))
            return false;
    }
    return true;
}
