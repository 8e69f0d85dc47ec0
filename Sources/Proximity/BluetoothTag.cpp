/*
 * Holds one tag's address, name, time and signal strength, signals each change made through a
 * setter, and supplies the comparisons that order lists of tags. The comparisons take QObject
 * pointers and cast them unchecked, so such a list must hold BluetoothTag objects only.
 */
#include "BluetoothTag.h"

namespace {

bool isBranded(const BluetoothTag* tag)
{
    return tag->getName().contains(QLatin1String("MiniBeacon")) || tag->getName().contains(QLatin1String("BlueUp"));
}

// Reported less than 3 s before `nowMs` (and not after it).
bool isRecent(const BluetoothTag* tag, quint64 nowMs)
{
    // The first test keeps the unsigned subtraction from wrapping. With nowMs 10000, a time stamp
    // of 7001 is recent (2999 ms) and 7000 is not.
    return nowMs >= tag->getTimeStamp() && nowMs - tag->getTimeStamp() < 3000;
}

} // namespace

BluetoothTag::BluetoothTag() = default;

BluetoothTag::BluetoothTag(QString address, quint64 timeStamp, qint8 rssi)
    : BtAdressString(std::move(address))
    , timeStamp(timeStamp)
    , RSSI(rssi)
{
}

QDateTime BluetoothTag::getScanTime() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(timeStamp));
}

void BluetoothTag::setBtAdressString(const QString& value)
{
    BtAdressString = value;
    emit addressChanged();
}

void BluetoothTag::setName(const QString& value)
{
    Name = value;
    emit nameChanged();
}

void BluetoothTag::setTimeStamp(const quint64& value)
{
    timeStamp = value;
    emit timeChanged();
}

void BluetoothTag::setRSSI(const qint8& value)
{
    RSSI = value;
    emit rssiChanged();
}

bool BluetoothTag::closerThan(QObject* a, QObject* b)
{
    return static_cast<BluetoothTag*>(a)->getRSSI() > static_cast<BluetoothTag*>(b)->getRSSI();
}

bool BluetoothTag::higherInListThan(QObject* a, QObject* b, quint64 nowMs)
{
    const auto* ta = static_cast<BluetoothTag*>(a);
    const auto* tb = static_cast<BluetoothTag*>(b);
    const bool brandedA = isBranded(ta);
    if (brandedA != isBranded(tb))
        return brandedA;
    const bool recentA = isRecent(ta, nowMs);
    if (recentA != isRecent(tb, nowMs))
        return recentA;
    if (ta->getRSSI() != tb->getRSSI())
        return ta->getRSSI() < tb->getRSSI();
    return ta->getBtAdressString() < tb->getBtAdressString();
}

// Reads the clock at every call. A sort should pass one fixed nowMs instead, or a tag could stop
// being recent between two comparisons and break the order.
bool BluetoothTag::higherInListThan(QObject* a, QObject* b)
{
    return higherInListThan(a, b, quint64(QDateTime::currentMSecsSinceEpoch()));
}
