/*
 * Keeps the address and name of one Bluetooth device and turns them into a stored record and back.
 * Reads and later changes of the two fields hold ModifyMutex, while the pairing object is only a
 * borrowed pointer that is left out of the record. Writing and reading must keep the same field
 * order.
 */
#include "InterfaceItem.h"

#include "Communication/BluetoothPairingQuery.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "VelkorHelper.h"

InterfaceItem::InterfaceItem()
    : Storable(nullptr)
{
    init();
}

InterfaceItem::InterfaceItem(quint64 address, QString name, BluetoothPairingQuery* blueman)
    : InterfaceItem()
{
    BtAdress = address;
    Name = std::move(name);
    this->blueman = blueman;
}

void InterfaceItem::init()
{
    ModifyLocker l(&ModifyMutex);
    BtAdress = 0;
}

QString InterfaceItem::getName() const
{
    ModifyLocker l(&ModifyMutex);
    return Name;
}

quint64 InterfaceItem::getBtAddress() const
{
    ModifyLocker l(&ModifyMutex);
    return BtAdress;
}

bool InterfaceItem::isPaired() const
{
    // Without a pairing object the test ends at the null check and the answer is false.
    return blueman && blueman->isPaired(getBtAddress());
}

QString InterfaceItem::generateFileName() const
{
    return Helper::SanitizeFileName(getName());
}

QString InterfaceItem::storagePath() const
{
    return VelkorHelper::getInterfacesPath();
}

void InterfaceItem::saveToStream(QDataStream& stream)
{
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    StoredStream::writeString(stream, Name, StoredStream::kMaxStringChars, "name");
    stream << BtAdress;
}

bool InterfaceItem::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    // Without replaceOwnValues the record goes into a new item and this one keeps its values.
    InterfaceItem* target = replaceOwnValues ? this : new InterfaceItem();
    target->setLoadMode(loadMode);

    // Read into locals: a damaged record changes nothing.
    quint64 version = 0;
    QString name;
    quint64 address = 0;
    StoredStream::readVersion(stream, version);
    StoredStream::readString(stream, name);
    stream >> address;
    // After a failed read the target keeps its earlier fields, yet finishStreamLoad below still
    // runs with it.
    if (StoredStream::ok(stream)) {
        ModifyLocker l(&target->ModifyMutex);
        target->Name = name;
        target->BtAdress = address;
    }
    return finishStreamLoad(stream, target, createdStorable);
}
