#include "Message.h"

namespace {

// Reads `width` bytes most significant first when they lie inside the array.
inline bool readBigEndian(const char* data, quint64 size, quint64& index, int width, quint64* value)
{
    if (index > size || size - index < quint64(width))
        return false;
    const auto* p = reinterpret_cast<const uchar*>(data) + index;
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    *value = v;
    index += quint64(width);
    return true;
}

template <typename T>
T readField(const QByteArray& data, quint64& index, bool* ok, int width)
{
    quint64 value = 0;
    const bool read = readBigEndian(data.constData(), quint64(data.size()), index, width, &value);
    if (ok)
        *ok = read;
    return read ? T(value) : T(0);
}

// Two's complement of a field of `bits` bits.
inline qint64 signExtend(quint64 value, int bits)
{
    const quint64 signBit = quint64(1) << (bits - 1);
    return qint64((value ^ signBit) - signBit);
}

} // namespace

quint8 Message::parseUInt8(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint8>(data, index, ok, 1);
}

quint16 Message::parseUInt16(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint16>(data, index, ok, 2);
}

quint32 Message::parseUInt24(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint32>(data, index, ok, 3);
}

quint32 Message::parseUInt32(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint32>(data, index, ok, 4);
}

quint64 Message::parseUnsigned5Bytes(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint64>(data, index, ok, 5);
}

quint64 Message::parseUInt64(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint64>(data, index, ok, 8);
}

double Message::parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const QByteArray& data,
                                 quint64& index, bool* ok)
{
    return parseScalarValue(ByteWidth, Signed, ScaleFactor, data.constData(), quint64(data.size()), index, ok);
}

double Message::parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const char* data, quint64 size,
                                 quint64& index, bool* ok)
{
    bool read = false;
    quint64 raw = 0;
    double value = 0.0;
    switch (ByteWidth) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
        read = readBigEndian(data, size, index, ByteWidth, &raw);
        if (read) {
            if (Signed)
                value = double(ByteWidth == 8 ? qint64(raw) : signExtend(raw, ByteWidth * 8));
            else
                value = double(raw);
        }
        break;
    case 5:
        // The 40-bit field is unsigned whatever the channel says.
        read = readBigEndian(data, size, index, 5, &raw);
        if (read)
            value = double(raw);
        break;
    default:
        break;
    }
    if (ok)
        *ok = read;
    return read ? value * ScaleFactor : 0.0;
}
