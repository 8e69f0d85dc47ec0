/*
 * Lists discovered Bluetooth devices and answers the views' role queries from the items. A
 * discovery goes through addFoundDevice, which looks the address up first and creates an item only
 * when the lookup finds none. The pairing role is worked out at each query, so its value can
 * change without any change to the list.
 */
#include "InterfaceModel.h"

#include "Datalayer/InterfaceItem.h"

#include <QDebug>

InterfaceModel::InterfaceModel(QObject* parent)
    : StandardModel(parent, true)
{
    setEraseFileOnRemove(true);
    qDebug() << " In InterfaceModel constructor.  pointer: " << this;
}

InterfaceModel::~InterfaceModel() = default;

QHash<int, QByteArray> InterfaceModel::roleNames() const
{
    return {
        { AddressRole, "Address" },
        { NameRole, "Name" },
        { PairedRole, "IsPaired" },
    };
}

InterfaceItem* InterfaceModel::itemAt(int row) const
{
    return entryAt<InterfaceItem>(row);
}

QVariant InterfaceModel::data(const QModelIndex& index, int role) const
{
    // The list is flat, so an index below another row has no data.
    if (index.parent().isValid())
        return QVariant();
    const InterfaceItem* item = itemAt(index.row());
    if (!item)
        return QVariant();
    switch (role) {
    case AddressRole:
        // The text has no prefix or padding: address 255 reads "ff".
        return QString::number(item->getBtAddress(), 16);
    case NameRole:
        return item->getName();
    case PairedRole:
        return item->isPaired();
    default:
        return QVariant();
    }
}

InterfaceItem* InterfaceModel::getInterfaceItem(quint64 address) const
{
    InterfaceItem* found = nullptr;
    if (!dataList)
        return nullptr;
    // The scan runs to the end, so a later match replaces an earlier one.
    for (Storable* entry : qAsConst(*dataList)) {
        auto* item = qobject_cast<InterfaceItem*>(entry);
        if (item && item->getBtAddress() == address)
            found = item;
    }
    return found;
}

InterfaceItem* InterfaceModel::addFoundDevice(quint64 address, const QString& name, BluetoothPairingQuery* blueman)
{
    // For a listed address the name and pairing object passed in are ignored.
    if (InterfaceItem* known = getInterfaceItem(address))
        return known;
    auto* item = new InterfaceItem(address, name, blueman);
    // Freed with the model: nothing else keeps the items, and rows are never removed.
    item->setParent(this);
    prependItem(item);
    return item;
}
