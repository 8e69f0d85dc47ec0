#pragma once
// Beacon reports as the ward's anchors send them over UDP: the anchor text, the time stamp, the
// tag text and the RSSI; texts as big-endian UTF-16 preceded by their byte count.
#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace VelkorTest {

inline QByteArray beaconReportText(const QString& s)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(s.size() * 2), reinterpret_cast<uchar*>(out.data()));
    for (QChar c : s) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

inline QByteArray beaconReport(const QString& anchor, qint64 timeStamp, const QString& tag, qint8 rssi)
{
    QByteArray time(8, '\0');
    qToBigEndian<qint64>(timeStamp, reinterpret_cast<uchar*>(time.data()));
    return beaconReportText(anchor) + time + beaconReportText(tag) + QByteArray(1, char(rssi));
}

} // namespace VelkorTest
