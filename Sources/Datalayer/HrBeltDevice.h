#pragma once
// One heart-rate belt that a unit's Bluetooth Low Energy scan reported: its address, kind ("t2"
// or "t3"), advertised name, and the time and signal strength of the last report. Kept as one
// "hrb" file in the belts folder, named by the address in upper-case hexadecimal. The file keeps
// the time and strength of the first report; later reports change the belt in memory only.

#include "Datalayer/Storable.h"

#include <QDateTime>
#include <QString>

class HrBeltDevice : public Storable
{
    Q_OBJECT

public:
    enum BeltType { T2 = 1, T3 = 2 };
    Q_ENUM(BeltType)

    // An empty belt: the prototype of folder scans and the target of reads.
    HrBeltDevice();
    HrBeltDevice(QDateTime lastUpdate, quint64 btAddress, qint8 rssi, QString type, QString name);

    // The address in upper-case hexadecimal without leading zeros or separators.
    QString getBtAddress() const;
    qint8 getRssi() const;
    QString getName() const;
    QString getType() const;
    QDateTime getLastUpdate() const;
    // Whole seconds from the last report to now (0 while the time is not set).
    int getSecondsSinceLastUpdate() const;

    // Stores the time and strength of a new report; emits nothing and does not save.
    void update(QDateTime lastUpdate, qint8 rssi);

    // ---- stored object ----
    QString displayName() const override { return getBtAddress(); }
    QString generateFileName() const override;
    QString storagePath() const override;
    QString entityName() const override { return QStringLiteral("Heart Rate Belt"); }
    QString fileEnding() const override { return QStringLiteral("hrb"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

signals:
    void loadedHrBeltDeviceFromDisk(HrBeltDevice* loadedHrBeltDevice);

private:
    QDateTime lastUpdate;
    quint64 btAddress = 0;
    qint8 RSSI = 0;
    QString type;
    QString name;
};
