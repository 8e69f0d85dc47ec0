#include "BeaconAdvertisement.h"

namespace {
constexpr quint8 kEventPacket = 0x04;
constexpr quint8 kLeMetaEvent = 0x3E;
constexpr quint8 kLeAdvertisingReport = 0x02;
constexpr int kSubeventOffset = 3;
constexpr int kAddressOffset = 7;
constexpr int kAddressLength = 6;
constexpr int kDataLengthOffset = 13;
constexpr int kDataOffset = 14;
constexpr quint8 kShortenedName = 0x08;
constexpr quint8 kCompleteName = 0x09;
}

bool BeaconAdvertisement::parse(const QByteArray& packet, BeaconAdvertisement* advertisement)
{
    const auto byteAt = [&packet](int i) { return quint8(packet.at(i)); };
    if (packet.size() <= kDataLengthOffset || byteAt(0) != kEventPacket || byteAt(1) != kLeMetaEvent
        || byteAt(kSubeventOffset) != kLeAdvertisingReport)
        return false;
    const int dataLength = byteAt(kDataLengthOffset);
    // The RSSI byte follows the data and must have been read as well.
    if (kDataOffset + dataLength >= packet.size())
        return false;

    QString address;
    for (int i = kAddressLength - 1; i >= 0; --i) {
        if (!address.isEmpty())
            address += QLatin1Char(':');
        address += QStringLiteral("%1").arg(byteAt(kAddressOffset + i), 2, 16, QLatin1Char('0')).toUpper();
    }
    advertisement->address = address;
    advertisement->name = parseLocalName(packet.mid(kDataOffset, dataLength));
    advertisement->rssi = qint8(byteAt(kDataOffset + dataLength));
    return true;
}

QString BeaconAdvertisement::parseLocalName(const QByteArray& data, int maxLength)
{
    int offset = 0;
    while (offset < data.size()) {
        const int length = quint8(data.at(offset));
        // A structure covers offset .. offset + length; one that does not end inside the data
        // is cut off, and so is everything after it.
        if (length == 0 || offset + length >= data.size())
            return QString();
        const quint8 type = quint8(data.at(offset + 1));
        if (type == kShortenedName || type == kCompleteName) {
            if (length - 1 > maxLength)
                return QString();
            QByteArray name = data.mid(offset + 2, length - 1);
            // The name ends at an embedded NUL, as a C string would.
            const int nul = name.indexOf('\0');
            if (nul >= 0)
                name.truncate(nul);
            return QString::fromUtf8(name);
        }
        offset += length + 1;
    }
    return QString();
}
