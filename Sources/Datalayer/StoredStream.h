#pragma once
// Helpers for the versioned binary records of stored objects.
//
// Every record is a QDataStream in the Qt 5.9 format (big-endian, doubles as 8 bytes) led by
// a 64-bit version, the date yyyymmdd of Helper::SerializationVersion(). A field added on
// date D is present only when the stored version is greater than D.
//
// The checked readers refuse counts and lengths that exceed a sane limit or the bytes left in
// the file before anything is allocated, and mark the stream ReadCorruptData so the record
// loads as failed instead of allocating gigabytes for a damaged length word.

#include <QDataStream>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVector>

class StoredStream
{
public:
    // The data-stream format of every stored record.
    static constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_9;

    // Sane upper bounds for values read from files.
    static constexpr quint32 kMaxStringChars = 1u << 20;     // labels, names, paths, notes
    static constexpr quint32 kMaxByteArrayBytes = 64u << 20; // blobs inside a record
    static constexpr quint32 kMaxVariantDepth = 32;          // nesting of lists and maps
    static constexpr quint32 kMaxVariantItems = 1u << 20;    // entries of one list or map

    // Sets the stored format on a stream: Qt 5.9, big-endian, 8-byte doubles. Every stream that
    // writes or reads a record goes through this, whatever Qt's default format is.
    static void prepare(QDataStream& stream);

    // Writes the record's leading version word (the current SerializationVersion).
    static void writeVersion(QDataStream& stream);
    // Reads the leading version word; false when the stream ran short.
    static bool readVersion(QDataStream& stream, quint64& version);
    // A field introduced on date `introducedOn` is in a record of `storedVersion` only when
    // the stored version is strictly newer.
    static constexpr bool hasField(quint64 storedVersion, quint64 introducedOn) { return storedVersion > introducedOn; }

    // Bytes left to read from the stream's device, or -1 when the device cannot tell
    // (sequential devices).
    static qint64 bytesLeft(const QDataStream& stream);
    // Marks the stream as holding corrupt data (unless it already failed).
    static void markCorrupt(QDataStream& stream);
    static bool ok(const QDataStream& stream) { return stream.status() == QDataStream::Ok; }

    // Reads a quint32 element count; fails (and marks the stream) when it exceeds `limit`, or
    // when `count * minBytesPerItem` exceeds the bytes left in the device.
    static bool readCount(QDataStream& stream, quint32& count, quint32 limit, qint64 minBytesPerItem = 1);

    // QString in its data-stream form (quint32 byte length, 0xFFFFFFFF for a null string,
    // then UTF-16 in the stream's byte order), at most `maxChars` characters.
    static bool readString(QDataStream& stream, QString& value, quint32 maxChars = kMaxStringChars);
    // QByteArray in its data-stream form (quint32 length, 0xFFFFFFFF for null, then bytes).
    static bool readByteArray(QDataStream& stream, QByteArray& value, quint32 maxBytes = kMaxByteArrayBytes);
    // QUrl in its data-stream form: a byte array with the encoded URL, empty for an invalid URL.
    static bool readUrl(QDataStream& stream, QUrl& value, quint32 maxBytes = kMaxStringChars);
    static bool readStringList(QDataStream& stream, QStringList& value, quint32 maxItems = kMaxVariantItems,
                               quint32 maxChars = kMaxStringChars);
    // QDateTime in its data-stream form. A date-time in a time zone that is not known here (a
    // damaged record, or a zone this machine lacks) is taken as the same date and time in local
    // time: Qt cannot write a date-time of an unknown zone again (it crashes), so keeping it
    // would make the record's next save crash the program.
    static bool readDateTime(QDataStream& stream, QDateTime& value);
    // QVariant in its data-stream form. Lists, maps, hashes, string lists, strings, byte arrays,
    // date-times, polygons and variants held in a variant are read with checked lengths;
    // brushes, pens, palettes and text formats are refused (Qt's readers of them trust damaged
    // counts); other types go through Qt's own loader.
    static bool readVariant(QDataStream& stream, QVariant& value, quint32 depth = 0);
    // QMap<QString, QVariant> (an attribute map) in its data-stream form.
    static bool readVariantMap(QDataStream& stream, QVariantMap& value, quint32 maxEntries = kMaxVariantItems);

    // ---- writers with the readers' limits ----
    // A value past the limit its reader has would give a record that can never be read back:
    // the writer then marks the stream WriteFailed, writes nothing more and logs which value it
    // was, so the save is refused and the previous file stays. Each returns whether it wrote.
    static bool writeCount(QDataStream& stream, qint64 count, quint32 limit, const char* what);
    static bool writeString(QDataStream& stream, const QString& value, quint32 maxChars = kMaxStringChars,
                            const char* what = "text");
    static bool writeByteArray(QDataStream& stream, const QByteArray& value, quint32 maxBytes = kMaxByteArrayBytes,
                               const char* what = "byte array");
    static bool writeUrl(QDataStream& stream, const QUrl& value, quint32 maxBytes = kMaxStringChars);
    static bool writeStringList(QDataStream& stream, const QStringList& value, quint32 maxItems = kMaxVariantItems,
                                quint32 maxChars = kMaxStringChars);
    // `depth` as the reader's: a value of a map read by readVariantMap is read at depth 1.
    static bool writeVariant(QDataStream& stream, const QVariant& value, quint32 depth = 0);
    static bool writeVariantMap(QDataStream& stream, const QVariantMap& value, quint32 maxEntries = kMaxVariantItems);
    // Whether readVariant (at nesting `depth`) would read `value` back; `why` names the first
    // value past its limit.
    static bool variantFits(const QVariant& value, quint32 depth, QString* why = nullptr);
    // Marks a writing stream failed (unless it already failed) and logs why.
    static void refuseWrite(QDataStream& stream, const QString& why);

    // A QMap of fixed-size keys and values in its data-stream form (quint32 count, then the
    // pairs), every pair taking at least `minBytesPerItem` bytes in the stream.
    template<typename Key, typename Value>
    static bool readMap(QDataStream& stream, QMap<Key, Value>& value, quint32 limit, qint64 minBytesPerItem)
    {
        value.clear();
        quint32 n = 0;
        if (!readCount(stream, n, limit, minBytesPerItem))
            return false;
        QMap<Key, Value> result;
        for (quint32 i = 0; i < n; ++i) {
            Key key {};
            Value item {};
            stream >> key >> item;
            if (!ok(stream))
                return false;
            result.insert(key, item);
        }
        value = result;
        return true;
    }
    // The same map written with its reader's limit, greatest key first as Qt writes maps.
    template<typename Key, typename Value>
    static bool writeMap(QDataStream& stream, const QMap<Key, Value>& value, quint32 limit, const char* what)
    {
        if (!writeCount(stream, value.size(), limit, what))
            return false;
        for (auto it = value.cend(); it != value.cbegin();) {
            --it;
            stream << it.key() << it.value();
        }
        return ok(stream);
    }

    // A QVector/QList of fixed-size values in its data-stream form (quint32 count, then the
    // items), where every item occupies at least `minBytesPerItem` bytes in the stream.
    template <typename Container>
    static bool readSequence(QDataStream& stream, Container& value, quint32 limit, qint64 minBytesPerItem)
    {
        value.clear();
        quint32 n = 0;
        if (!readCount(stream, n, limit, minBytesPerItem))
            return false;
        Container result;
        result.reserve(int(n));
        for (quint32 i = 0; i < n; ++i) {
            typename Container::value_type item;
            stream >> item;
            if (!ok(stream))
                return false;
            result.append(item);
        }
        value = result;
        return true;
    }
};
