#pragma once
// Base of the unit protocol's messages. The payload readers here need no message object: the
// protocol parsers and the track parsing of recorded samples both read big-endian fields with
// them. Every reader checks that the field lies inside the array; when it does not, it reports
// *ok false, returns 0 and leaves the index where it was, so a caller can stop at the first
// failed field and knows where it failed.

#include <QByteArray>
#include <QtGlobal>

class Message
{
public:
    static quint8 parseUInt8(const QByteArray& data, quint64& index, bool* ok = nullptr);
    static quint16 parseUInt16(const QByteArray& data, quint64& index, bool* ok = nullptr);
    // A 24-bit field (load-cell components of the bed sensor units).
    static quint32 parseUInt24(const QByteArray& data, quint64& index, bool* ok = nullptr);
    static quint32 parseUInt32(const QByteArray& data, quint64& index, bool* ok = nullptr);
    // A 40-bit field; never sign-extended.
    static quint64 parseUnsigned5Bytes(const QByteArray& data, quint64& index, bool* ok = nullptr);
    static quint64 parseUInt64(const QByteArray& data, quint64& index, bool* ok = nullptr);

    // A raw sample value of 1, 2, 3, 4, 5 or 8 bytes, two's complement when Signed (except the
    // 40-bit form), times ScaleFactor. Any other width reads nothing, reports *ok false and
    // gives 0.
    static double parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const QByteArray& data,
                                   quint64& index, bool* ok = nullptr);

    // The same on raw bytes (the hot path of the track parsers): `size` bytes at `data`.
    static double parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const char* data,
                                   quint64 size, quint64& index, bool* ok);
};
