/*
 * Keeps one belt's identity and latest report behind ModifyMutex and converts them to and from a
 * stored record. saveToStream and tryLoadFromStream must keep the same field order: version,
 * address, signal strength, kind, name, time. A load fills either this object or a new one and
 * announces it only once finishStreamLoad has succeeded.
 */
#include "HrBeltDevice.h"

#include "Clock.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "VelkorHelper.h"

namespace {

bool registerMetaTypes()
{
    // Belts of a folder scan are announced from the thread pool by queued calls.
    qRegisterMetaType<HrBeltDevice*>("HrBeltDevice*");
    return true;
}

} // namespace

HrBeltDevice::HrBeltDevice()
    : Storable(nullptr)
{
    // A function-local static is initialised once even when several threads create belts at the
    // same time, so the registration runs with the first belt only.
    static const bool registered = registerMetaTypes();
    Q_UNUSED(registered)
}

HrBeltDevice::HrBeltDevice(QDateTime lastUpdate, quint64 btAddress, qint8 rssi, QString type, QString name)
    : HrBeltDevice()
{
    this->lastUpdate = std::move(lastUpdate);
    this->btAddress = btAddress;
    RSSI = rssi;
    this->type = std::move(type);
    this->name = std::move(name);
}

QString HrBeltDevice::getBtAddress() const
{
    ModifyLocker l(&ModifyMutex);
    // The text doubles as the file name; address 0x0A1B2C3D4E5F gives "A1B2C3D4E5F", without the
    // leading zero.
    return QString::number(btAddress, 16).toUpper();
}

qint8 HrBeltDevice::getRssi() const
{
    ModifyLocker l(&ModifyMutex);
    return RSSI;
}

QString HrBeltDevice::getName() const
{
    ModifyLocker l(&ModifyMutex);
    return name;
}

QString HrBeltDevice::getType() const
{
    ModifyLocker l(&ModifyMutex);
    return type;
}

QDateTime HrBeltDevice::getLastUpdate() const
{
    ModifyLocker l(&ModifyMutex);
    return lastUpdate;
}

int HrBeltDevice::getSecondsSinceLastUpdate() const
{
    // The time is read through the locking getter, not from the field. A report time ahead of the
    // clock gives a negative number.
    return int(getLastUpdate().secsTo(Clock::instance()->now()));
}

void HrBeltDevice::update(QDateTime lastUpdate, qint8 rssi)
{
    // Time and strength change under one lock, so a save running at the same moment writes both
    // from the same report.
    ModifyLocker l(&ModifyMutex);
    this->lastUpdate = std::move(lastUpdate);
    RSSI = rssi;
}

QString HrBeltDevice::generateFileName() const
{
    return Helper::SanitizeFileName(getBtAddress());
}

QString HrBeltDevice::storagePath() const
{
    return VelkorHelper::getHrBeltPath();
}

void HrBeltDevice::saveToStream(QDataStream& stream)
{
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << btAddress << RSSI;
    StoredStream::writeString(stream, type, StoredStream::kMaxStringChars, "belt kind");
    StoredStream::writeString(stream, name, StoredStream::kMaxStringChars, "belt name");
    if (StoredStream::ok(stream))
        stream << lastUpdate;
}

bool HrBeltDevice::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    // Without replaceOwnValues this object only supplies the load mode and its own values stay as
    // they are, so one prototype can read many files.
    HrBeltDevice* target = replaceOwnValues ? this : new HrBeltDevice();
    target->setLoadMode(loadMode);

    // Read into locals: a damaged record changes nothing.
    quint64 version = 0;
    quint64 address = 0;
    qint8 rssi = 0;
    QString kind;
    QString advertisedName;
    QDateTime updated;
    StoredStream::readVersion(stream, version);
    stream >> address >> rssi;
    StoredStream::readString(stream, kind);
    StoredStream::readString(stream, advertisedName);
    if (StoredStream::ok(stream))
        stream >> updated;
    if (StoredStream::ok(stream)) {
        // The lock covers just the assignment and is released before the signal below, whose
        // directly connected listeners may call getters that take it.
        ModifyLocker l(&target->ModifyMutex);
        target->btAddress = address;
        target->RSSI = rssi;
        target->type = kind;
        target->name = advertisedName;
        target->lastUpdate = updated;
    }
    // Reached after a failed read as well, so the outcome of every load passes through this one
    // call.
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    emit loadedHrBeltDeviceFromDisk(target);
    return true;
}
