/*
 * Gives typed access to an athlete's record, whose values live in the attributes of the base kit.
 * Serials are stored as hexadecimal text and converted at each read, so 0 stands for a side
 * without a usable unit.
 */
#include "DaltKit.h"

#include "Gui/QmlRegistration.h"
#include "Helper.h"

DaltKit::DaltKit(quint64 id)
    : Kit(id)
{
}

void DaltKit::registerQmlTypes()
{
    QmlRegistration::enumerations<DaltKit>("DaltKitStateEnum", "KitState");
    QmlRegistration::enumerations<DaltKit>("DaltKitAttributeEnum", "DaltKitAttribute");
}

QString DaltKit::getName() const
{
    return getKitAttribute(ATTR_KIT_NAME).toString();
}

// Unreadable text gives 0, the same as an empty field, so callers need only one test.
quint64 DaltKit::serialAttribute(int attribute) const
{
    bool ok = false;
    const quint64 serial = Helper::quint64FromHexString(getKitAttribute(attribute).toString(), &ok);
    return ok ? serial : 0;
}

quint64 DaltKit::getLeftSerial() const
{
    return serialAttribute(ATTR_LEFT_SERIAL);
}

quint64 DaltKit::getRightSerial() const
{
    return serialAttribute(ATTR_RIGHT_SERIAL);
}

QList<quint64> DaltKit::getKitDeviceSerials() const
{
    QList<quint64> serials;
    for (quint64 serial : { getLeftSerial(), getRightSerial() }) {
        if (serial != 0)
            serials << serial;
    }
    return serials;
}

DaltKit* DaltKit::clone() const
{
    auto* copy = new DaltKit(0);
    copyRecordTo(copy);
    return copy;
}

// Without replaceOwnValues the record goes into a new kit, whose id 0 is a placeholder until the
// load.
bool DaltKit::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    return loadBaseRecord(stream, replaceOwnValues ? this : new DaltKit(0), createdStorable);
}
