#pragma once
// One classic Bluetooth device that discovery reported as a unit: its address and the name under
// which it was found. The item answers whether the local adapter has the device paired by asking
// the platform Bluetooth object at every call. Its stored form is the "zdi" record in the
// interfaces folder: version, name, address.

#include "Datalayer/Storable.h"

#include <QString>

class BluetoothPairingQuery;

class InterfaceItem : public Storable
{
    Q_OBJECT

public:
    // Address 0, empty name, no pairing query: the target of a stream read.
    InterfaceItem();
    // `blueman` answers the pairing query; it is not owned and must outlive the item.
    InterfaceItem(quint64 address, QString name, BluetoothPairingQuery* blueman);

    // Sets the address to 0.
    void init();

    QString getName() const;
    QString identifier() const { return getName(); }
    quint64 getBtAddress() const;
    // Asks the platform Bluetooth object at every call; an item without one (read from a
    // stream) is not paired.
    bool isPaired() const;

    // ---- stored object ----
    QString displayName() const override { return getName(); }
    QString generateFileName() const override;
    QString storagePath() const override;
    QString entityName() const override { return QStringLiteral("InterfaceItem"); }
    QString fileEnding() const override { return QStringLiteral("zdi"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

private:
    quint64 BtAdress = 0;
    QString Name;
    BluetoothPairingQuery* blueman = nullptr;
};
