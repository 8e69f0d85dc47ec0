#pragma once
// The list of classic Bluetooth devices that discovery reported as units, one InterfaceItem per
// address, newest first. The interface manager consults it to add each address only once. Items
// made by addFoundDevice belong to the model; the list is not saved and starts empty.

#include "Datalayer/StandardModel.h"

#include <QVariant>

class BluetoothPairingQuery;
class InterfaceItem;

class InterfaceModel : public StandardModel
{
    Q_OBJECT

public:
    enum InterfaceRoles {
        AddressRole = Qt::UserRole + 1, // 257: lower-case hexadecimal address
        NameRole,                       // 258
        PairedRole                      // 259: asks the pairing query
    };
    Q_ENUM(InterfaceRoles)

    // An empty list of its own; the model has no Qt parent whatever `parent` is.
    explicit InterfaceModel(QObject* parent = nullptr);
    ~InterfaceModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The last item (in list order) with that address; null when none has it.
    InterfaceItem* getInterfaceItem(quint64 address) const;

    // A device that discovery reported: a new item with that address, name and pairing query is
    // put first, unless the address is listed already; a listed address keeps its first name.
    // Returns the item of that address.
    InterfaceItem* addFoundDevice(quint64 address, const QString& name, BluetoothPairingQuery* blueman);

private:
    InterfaceItem* itemAt(int row) const;
};
