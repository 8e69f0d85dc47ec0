#pragma once
// One beacon tag as the screens see it: an averaged tag of the proximity detector (address and
// latest average) or an advertiser the scanner does not know (address, name, last report).
#include <QDateTime>
#include <QObject>
#include <QString>

class BluetoothTag : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Address READ getBtAdressString NOTIFY addressChanged)
    Q_PROPERTY(QString Name READ getName NOTIFY nameChanged)
    Q_PROPERTY(QDateTime LastScan READ getScanTime NOTIFY timeChanged)
    Q_PROPERTY(qulonglong timeStamp READ getTimeStamp NOTIFY timeChanged)
    Q_PROPERTY(QString RSSIString READ getRSSIString NOTIFY rssiChanged)
    Q_PROPERTY(int RSSI READ getRSSI NOTIFY rssiChanged)

public:
    BluetoothTag();
    BluetoothTag(QString address, quint64 timeStamp, qint8 rssi);

    QString getBtAdressString() const { return BtAdressString; }
    QString getName() const { return Name; }
    QDateTime getScanTime() const;
    qulonglong getTimeStamp() const { return timeStamp; }
    QString getRSSIString() const { return QString::number(RSSI); }
    int getRSSI() const { return RSSI; }

    // Every setter emits its notify signal, also when the value stays the same.
    void setBtAdressString(const QString& value);
    void setName(const QString& value);
    void setTimeStamp(const quint64& value);
    void setRSSI(const qint8& value);

    // List orderings. Both are strict weak orderings, so they are safe for std::sort.
    // The stronger tag first.
    static bool closerThan(QObject* a, QObject* b);
    // Unknown advertisers: branded ("MiniBeacon", "BlueUp") first, then those heard within the
    // last 3 s, then the weaker first; equal ones by address. `nowMs` is the sort's one moment.
    static bool higherInListThan(QObject* a, QObject* b, quint64 nowMs);
    static bool higherInListThan(QObject* a, QObject* b);

signals:
    void addressChanged();
    void nameChanged();
    void timeChanged();
    void rssiChanged();

private:
    QString BtAdressString;
    QString Name;
    quint64 timeStamp = 0;
    int RSSI = 0;
};
