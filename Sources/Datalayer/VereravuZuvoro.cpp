/*
 * Holds one unit's stored record and its live status, announces changes by signals and moves the
 * record to and from disk and streams. Value getters copy under ModifyMutex; setters go through
 * store, which compares and assigns under the same mutex, and they signal after it is released. A
 * new serial or Bluetooth address changes the file name, so those setters save at once, and the
 * old file goes only after a successful save. The reader and the writer of a record must keep the
 * same field order. Embedded copies neither save nor erase files.
 */
#include "VereravuZuvoro.h"
#include "Gui/QmlRegistration.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QFile>
#include <QQmlEngine>
#include <QThread>

#include <memory>

namespace {

// Written in place of a text the record no longer uses.
const QString kLegacyText = QStringLiteral("please recycle");

bool registerMetaTypes()
{
    // Announcements of a folder scan and state changes cross threads by queued calls.
    qRegisterMetaType<VereravuZuvoro*>("VereravuZuvoro*");
    qRegisterMetaType<VereravuZuvoro::DeviceState>("VereravuZuvoro::DeviceState");
    return true;
}

} // namespace

VereravuZuvoro::VereravuZuvoro()
    : Storable(nullptr)
{
    // A function-local static runs its initialiser once, at the first unit built, even when
    // several threads build units at the same time.
    static const bool registered = registerMetaTypes();
    Q_UNUSED(registered)
}

VereravuZuvoro::VereravuZuvoro(quint64 serial, QString btAddress)
    : VereravuZuvoro()
{
    rec.serial = serial;
    rec.btAddress = btAddress;
    StorableId = serial;
    if (serial != 0)
        setDeviceLabel(defaultLabel(serial));
}

VereravuZuvoro::~VereravuZuvoro()
{
    delete measurementsOnDevice;
}

void VereravuZuvoro::registerQmlTypes()
{
    QmlRegistration::enumerations<VereravuZuvoro>("DeviceStateEnum", "DeviceState");
    QmlRegistration::enumerations<VereravuZuvoro>("DoriRoleEnum", "DoriRole");
    QmlRegistration::enumerations<VereravuZuvoro>("DoriAnchorPositionEnum", "DoriAnchorPosition");
}

QString VereravuZuvoro::defaultLabel(quint64 serial)
{
    // Takes the last four hex digits: serial 0x12ab34cd gives "Rivedore 34cd". A shorter serial is
    // used whole.
    return QStringLiteral("Rivedore ") + QString::number(serial, 16).right(4);
}

template<typename T>
bool VereravuZuvoro::store(T& field, const T& value)
{
    // The lock ends with this function, so callers emit their signals unlocked and a directly
    // connected slot can call the getters. An equal value returns false, which lets callers skip
    // the signal for repeated reports.
    ModifyLocker l(&ModifyMutex);
    if (field == value)
        return false;
    field = value;
    return true;
}

template<typename T>
void VereravuZuvoro::changePersistent(T& field, const T& value)
{
    if (store(field, value))
        emit persistentChanged(this);
}

template<typename T>
void VereravuZuvoro::changeLive(T& field, const T& value)
{
    if (store(field, value))
        emit volatileChanged(this);
}

template<typename T>
T VereravuZuvoro::read(const T& field) const
{
    // The reference points at a member that another thread may be writing, so the copy is made
    // while the lock is held.
    ModifyLocker l(&ModifyMutex);
    return field;
}

VereravuZuvoro* VereravuZuvoro::clone() const
{
    auto* copy = new VereravuZuvoro();
    // Only the source is locked, as no other thread knows the copy yet. The embedded mark, the
    // list of stale file names and the measurements model stay with the original.
    ModifyLocker l(&ModifyMutex);
    copy->rec = rec;
    copy->rec.lastModification = QDateTime();
    copy->state = state;
    copy->online = online;
    copy->answering = answering;
    copy->usbConnected = usbConnected;
    copy->btConnected = btConnected;
    copy->wifiConnected = wifiConnected;
    copy->batVoltage = batVoltage;
    copy->memoryLevel = memoryLevel;
    copy->isCharging = isCharging;
    copy->wifiLinkQuality = wifiLinkQuality;
    copy->pingTime = pingTime;
    return copy;
}

void VereravuZuvoro::markAsEmbeddedCopy()
{
    ModifyLocker l(&ModifyMutex);
    embeddedCopy = true;
}

bool VereravuZuvoro::isEmbeddedCopy() const
{
    return read(embeddedCopy);
}

// Takes ownership of the unit, so the caller must not delete it afterwards. The mark keeps the
// copy from writing or erasing a device file.
std::shared_ptr<VereravuZuvoro> VereravuZuvoro::shareEmbeddedCopy(VereravuZuvoro* unit)
{
    if (!unit)
        return nullptr;
    unit->markAsEmbeddedCopy();
    // The last holder may let go in any thread. A QObject should be destroyed in the thread it
    // lives in, so a foreign thread only posts the deletion, which that thread's event loop
    // carries out.
    return std::shared_ptr<VereravuZuvoro>(unit, [](VereravuZuvoro* copy) {
        if (copy->thread() == QThread::currentThread())
            delete copy;
        else
            copy->deleteLater();
    });
}

// ---- identity ----

quint64 VereravuZuvoro::getSerial() const { return read(rec.serial); }
QString VereravuZuvoro::getSerialString() const { return QString::number(getSerial(), 16); }
QString VereravuZuvoro::getBtAddressString() const { return read(rec.btAddress); }
QString VereravuZuvoro::getUsbPort() const { return read(rec.usbPort); }
QString VereravuZuvoro::getFirmware() const { return read(rec.firmwareRevision); }
QString VereravuZuvoro::getDeviceLabel() const { return read(rec.deviceLabel); }
QString VereravuZuvoro::getHeartRateDeviceLabel() const { return read(rec.heartRateDeviceLabel); }
QString VereravuZuvoro::getHeartRateBtAddress() const { return read(rec.heartRateBtAddress); }
quint64 VereravuZuvoro::getDoriNID() const { return read(rec.doriNID); }
quint64 VereravuZuvoro::getDoriEUI() const { return read(rec.doriEUI); }
quint8 VereravuZuvoro::getDeviceRole() const { return read(rec.deviceRole); }
quint8 VereravuZuvoro::getDevicePosition() const { return read(rec.devicePosition); }
QVector3D VereravuZuvoro::getDeviceLocation() const { return read(rec.deviceLocation); }

quint64 VereravuZuvoro::getBtAddressQuint64() const
{
    QString address = getBtAddressString();
    address.remove(QLatin1Char(':'));
    return Helper::quint64FromHexString(address);
}

QString VereravuZuvoro::getBtIdentificationString() const
{
    // Shows the first ten characters as six and four, so the last two digits of a twelve-digit
    // address without colons are left out.
    const QString address = getBtAddressString();
    return address.left(6).toUpper() + "-" + address.mid(6, 4).toUpper();
}

quint8 VereravuZuvoro::getDoriAddress() const
{
    // Role and EUI are read under one lock, so they belong together. With an EUI ending in 0x1234,
    // an anchor has address 0x12 and a tag or time master 0x34; other roles give 0.
    ModifyLocker l(&ModifyMutex);
    switch (rec.deviceRole) {
    case ROLE_ANCHOR:
        return quint8(rec.doriEUI >> 8);
    case ROLE_TAG:
    case ROLE_TIMEMASTER:
        return quint8(rec.doriEUI);
    default:
        return 0;
    }
}

// ---- live status ----

quint64 VereravuZuvoro::getFeatures() const { return read(deviceFeatures); }
QDateTime VereravuZuvoro::getLastCalibration() const { return read(lastCalibration); }
VereravuZuvoro::DeviceState VereravuZuvoro::getState() const { return read(state); }
QString VereravuZuvoro::getStateString() const
{
    // Silence on an open link takes precedence over the last state stored, which may be out of
    // date.
    if (isOnline() && !isAnswering())
        return tr("Not answering");
    return VelkorHelper::devStateToString(getState());
}
bool VereravuZuvoro::isOnline() const { return read(online); }
bool VereravuZuvoro::isAnswering() const { return read(answering); }
bool VereravuZuvoro::isUsbConnected() const { return read(usbConnected); }
bool VereravuZuvoro::isBtConnected() const { return read(btConnected); }
bool VereravuZuvoro::isWifiConnected() const { return read(wifiConnected); }
quint16 VereravuZuvoro::getBatVoltage() const { return read(batVoltage); }
quint8 VereravuZuvoro::getMemoryLevel() const { return read(memoryLevel); }
bool VereravuZuvoro::getIsCharging() const { return read(isCharging); }
double VereravuZuvoro::getPingTime() const { return read(pingTime); }
bool VereravuZuvoro::isStreaming() const { return (getFeatures() & (kFeatureLiveUsb | kFeatureLiveBt)) != 0; }

quint8 VereravuZuvoro::getChargingCurrent() const
{
    ModifyLocker l(&ModifyMutex);
    // The last reported current stays stored while charging is off; it is only hidden from the
    // caller.
    return isCharging ? chargingCurrent : quint8(0);
}

qint8 VereravuZuvoro::getWifiLinkQuality() const
{
    ModifyLocker l(&ModifyMutex);
    return wifiConnected ? wifiLinkQuality : qint8(0);
}

// ---- persistent setters ----

void VereravuZuvoro::renameFile(const std::function<bool()>& change)
{
    // Taken before the change, because generateFileName builds the name from serial and address
    // and can no longer give the old one afterwards.
    const QString oldName = hasStorage() ? getAbsoluteFileName() : QString();
    if (!change())
        return;
    {
        // The old file stays until the record is safely under its new name: a failed save
        // (full disk, crash) must not leave the unit without any record.
        ModifyLocker l(&ModifyMutex);
        // After several renames with failed saves more than one old file can be waiting; each is
        // listed once.
        if (!oldName.isEmpty() && !staleFileNames.contains(oldName) && QFile::exists(oldName))
            staleFileNames.append(oldName);
    }
    // On success this also deletes the listed old files; on failure they stay listed for the next
    // save.
    saveToDisk();
    emit persistentChanged(this);
}

void VereravuZuvoro::setBtAddress(QString address)
{
    renameFile([&] { return store(rec.btAddress, address); });
}

void VereravuZuvoro::setSerial(quint64 serial)
{
    // The stored-object id keeps its former value.
    renameFile([&] { return store(rec.serial, serial); });
}

void VereravuZuvoro::setUsbPort(QString port) { changePersistent(rec.usbPort, port); }

void VereravuZuvoro::setFirmware(QString firmware) { changePersistent(rec.firmwareRevision, firmware); }

void VereravuZuvoro::setDeviceLabel(QString label)
{
    // The result of store is ignored: listeners are told even when the label is the same.
    store(rec.deviceLabel, label);
    emit persistentChanged(this);
}

void VereravuZuvoro::setDeviceRole(quint8 role) { changePersistent(rec.deviceRole, role); }

void VereravuZuvoro::setDevicePosition(quint8 position)
{
    store(rec.devicePosition, position);
    emit persistentChanged(this);
}

void VereravuZuvoro::setDoriNID(quint64 nid) { changePersistent(rec.doriNID, nid); }

void VereravuZuvoro::setDoriEUI(quint64 eui) { changePersistent(rec.doriEUI, eui); }

void VereravuZuvoro::setLastCalibration(const QDateTime& date)
{
    store(lastCalibration, date);
    emit persistentChanged(this);
}

// ---- live setters ----

void VereravuZuvoro::setDeviceLocation(QVector3D location) { changeLive(rec.deviceLocation, location); }

void VereravuZuvoro::setBatVoltage(quint16 millivolts) { changeLive(batVoltage, millivolts); }

void VereravuZuvoro::setMemoryLevel(quint8 percent) { changeLive(memoryLevel, percent); }

void VereravuZuvoro::setIsCharging(bool charging) { changeLive(isCharging, charging); }

void VereravuZuvoro::setChargingCurrent(quint8 current) { changeLive(chargingCurrent, current); }

void VereravuZuvoro::setUsbConnected(bool connected) { changeLive(usbConnected, connected); }

void VereravuZuvoro::setBtConnected(bool connected) { changeLive(btConnected, connected); }

void VereravuZuvoro::setWifiConnected(bool connected) { changeLive(wifiConnected, connected); }

void VereravuZuvoro::newWifiLinkQuality(qint8 quality) { changeLive(wifiLinkQuality, quality); }

void VereravuZuvoro::newPingTime(double time) { changeLive(pingTime, time); }

void VereravuZuvoro::setFeatures(quint64 features)
{
    // A repeated report of the same bits stops here, so a role set by setDeviceRole in the
    // meantime lasts until the bits change.
    if (!store(deviceFeatures, features))
        return;
    // Only the football edition takes the ultra-wideband role from the feature bits.
    if (VelkorHelper::getSelectedApp() == VelkorHelper::TELBANE) {
        // Time master is tested first and wins when both bits are set; with neither bit the unit
        // is a tag.
        quint8 role = ROLE_TAG;
        if (features & kFeatureDoriTimeMaster)
            role = ROLE_TIMEMASTER;
        else if (features & kFeatureDoriRole)
            role = ROLE_ANCHOR;
        setDeviceRole(role);
    }
    emit volatileChanged(this);
}

void VereravuZuvoro::setState(DeviceState newState)
{
    if (!store(state, newState))
        return;
    // Directly connected receivers see the general change first, then deviceIdle or deviceRunning,
    // then newDeviceState. The new state is already stored before the first of them.
    emit volatileChanged(this);
    if (newState == STATE_IDLE)
        emit deviceIdle();
    else if (newState == STATE_RUNNING)
        emit deviceRunning();
    emit newDeviceState(newState);
}

void VereravuZuvoro::setAnswering(bool isAnswering)
{
    if (!store(answering, isAnswering))
        return;
    emit volatileChanged(this);
    emit answeringChanged(isAnswering);
}

void VereravuZuvoro::setOnline(bool isOnline)
{
    if (!store(online, isOnline))
        return;
    // A new link, or none: nothing is overdue on it.
    setAnswering(true);
    emit volatileChanged(this);
    if (isOnline) {
        emit connected(this);
    } else {
        // Set before the disconnected signal, so that directly connected receivers already find
        // the state changed.
        setState(STATE_NOT_CONNECTED);
        emit disconnected(this);
    }
}

void VereravuZuvoro::calcMemoryLevel(quint32 lastAddress)
{
    // Address layout from the top: 8 bits logical unit, 16 bits block, 8 bits page.
    const quint32 lun = lastAddress >> 24;
    const quint32 block = (lastAddress >> 8) & 0xFFFFu;
    const quint32 page = lastAddress & 0xFFu;
    qDebug().nospace() << "----got LUN: " << lun << " block: " << block << " page " << page;
    // 2 logical units x 4096 blocks x 64 pages. The product wraps as the unit's 32-bit
    // arithmetic does for addresses outside the flash, without overflowing a signed value.
    const quint32 pageIndex = page + 64u * block + 262144u * lun;
    // Logical unit 1, block 0, page 0 is page index 262144; times 100 and divided by 524288 that
    // is 50 percent. The last page, index 524287, gives 99, as the division cuts off the fraction.
    const qint32 scaled = qint32(pageIndex * 100u);
    setMemoryLevel(quint8(scaled / 524288));
}

void VereravuZuvoro::updateLastCalibration()
{
    QDateTime date;
    // Only the date is wanted; the unique_ptr frees the matrix that comes with it.
    std::unique_ptr<CalibrationDataMatrix> newest(VelkorHelper::getLatestCalibration(getSerial(), &date));
    if (date != getLastCalibration())
        setLastCalibration(date);
}

QObject* VereravuZuvoro::getMeasurementsOnDeviceModel()
{
    if (!measurementsOnDevice) {
        measurementsOnDevice = new MeasurementsModel();
        measurementsOnDevice->setEraseFileOnRemove(false);
        // The destructor deletes the model, so the QML engine must not collect it as well.
        QQmlEngine::setObjectOwnership(measurementsOnDevice, QQmlEngine::CppOwnership);
    }
    return measurementsOnDevice;
}

// ---- stored object ----

QString VereravuZuvoro::displayName() const
{
    return getSerialString();
}

QString VereravuZuvoro::generateFileName() const
{
    ModifyLocker l(&ModifyMutex);
    return Helper::SanitizeFileName(QString::number(rec.serial, 16) + "_" + rec.btAddress);
}

QString VereravuZuvoro::storagePath() const
{
    return VelkorHelper::getDevicePath();
}

bool VereravuZuvoro::saveToDisk()
{
    // An embedded copy can carry the same serial and address as the unit itself, and saving it
    // could then overwrite that unit's file.
    if (getSerial() == 0 || isEmbeddedCopy())
        return false;
    if (!Storable::saveToDisk())
        return false;
    // Safely under the current name: files of earlier names can go now.
    const QString current = getAbsoluteFileName();
    ModifyLocker l(&ModifyMutex);
    QStringList kept;
    for (const QString& stale : qAsConst(staleFileNames)) {
        // A unit renamed away and back can have its current file on the list; that file must
        // survive and only leaves the list.
        if (stale == current)
            continue;
        // A file that is already gone counts as erased; one that still exists stays listed and is
        // tried again at the next save.
        if (!QFile::remove(stale) && QFile::exists(stale)) {
            qDebug().noquote() << " Failed to erase " + entityName() + " file: " + stale;
            kept.append(stale);
        }
    }
    staleFileNames = kept;
    return true;
}

bool VereravuZuvoro::eraseFromDisk()
{
    if (isEmbeddedCopy())
        return false;
    const bool erased = Storable::eraseFromDisk();
    QStringList stale;
    {
        ModifyLocker l(&ModifyMutex);
        // Taking the whole list under the lock empties it, so the files are removed unlocked and a
        // later save does not try them again.
        stale.swap(staleFileNames);
    }
    for (const QString& name : qAsConst(stale))
        QFile::remove(name);
    return erased;
}

// The valid modification time is LastModification; the one inside rec is only a carrier and is
// replaced here.
VereravuZuvoro::Record VereravuZuvoro::currentRecord() const
{
    ModifyLocker l(&ModifyMutex);
    Record r = rec;
    r.lastModification = LastModification;
    return r;
}

// The stored-object id follows the serial on loading. With withModification false the object keeps
// its own time, for records too old to hold one.
void VereravuZuvoro::applyRecord(const Record& record, bool withModification)
{
    ModifyLocker l(&ModifyMutex);
    rec = record;
    StorableId = record.serial;
    if (withModification)
        LastModification = record.lastModification;
}

// Returns whether the record held a modification time, not whether reading worked: callers must
// ask StoredStream::ok. Fields an older version lacks keep the values r came in with.
bool VereravuZuvoro::readRecord(QDataStream& stream, Record& r)
{
    quint64 version = 0;
    StoredStream::readVersion(stream, version);
    stream >> r.serial;
    StoredStream::readString(stream, r.btAddress);
    StoredStream::readString(stream, r.usbPort);
    if (StoredStream::hasField(version, kFirmwareSince)) {
        // The second text is not used but must be consumed, or the label would be read from the
        // wrong place.
        QString legacy;
        StoredStream::readString(stream, r.firmwareRevision);
        StoredStream::readString(stream, legacy);
    }
    // From here each field group exists only in records that have the one before it.
    if (!StoredStream::hasField(version, kLabelSince))
        return false;
    StoredStream::readString(stream, r.deviceLabel);
    if (!StoredStream::hasField(version, kHeartRateLabelSince))
        return false;
    StoredStream::readString(stream, r.heartRateDeviceLabel);
    if (!StoredStream::hasField(version, kHeartRateAddressSince))
        return false;
    StoredStream::readString(stream, r.heartRateBtAddress);
    if (!StoredStream::hasField(version, kDoriIdentitySince))
        return false;
    stream >> r.doriNID >> r.doriEUI;
    if (!StoredStream::hasField(version, kPlacementSince))
        return false;
    qint8 position = 0;
    qint8 role = 0;
    stream >> position >> r.deviceLocation;
    // The reserved byte is read into the role and overwritten by the role itself.
    stream >> role >> role;
    // Position and role are stored as signed bytes and the casts restore their range: 200 is
    // stored as -56 and read back as 200.
    r.devicePosition = quint8(position);
    r.deviceRole = quint8(role);
    if (!StoredStream::hasField(version, kModificationSince))
        return false;
    stream >> r.lastModification;
    return true;
}

// The field order must match readRecord. The lock spans the whole record, so that no setter
// changes it halfway.
void VereravuZuvoro::writeRecord(QDataStream& stream) const
{
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << rec.serial;
    StoredStream::writeString(stream, rec.btAddress, StoredStream::kMaxStringChars, "Bluetooth address");
    StoredStream::writeString(stream, rec.usbPort, StoredStream::kMaxStringChars, "USB port");
    StoredStream::writeString(stream, rec.firmwareRevision, StoredStream::kMaxStringChars, "firmware");
    StoredStream::writeString(stream, kLegacyText);
    StoredStream::writeString(stream, rec.deviceLabel, StoredStream::kMaxStringChars, "label");
    StoredStream::writeString(stream, rec.heartRateDeviceLabel, StoredStream::kMaxStringChars, "belt label");
    StoredStream::writeString(stream, rec.heartRateBtAddress, StoredStream::kMaxStringChars, "belt address");
    stream << rec.doriNID << rec.doriEUI;
    stream << qint8(rec.devicePosition) << rec.deviceLocation << qint8(0) << qint8(rec.deviceRole);
    stream << LastModification;
}

void VereravuZuvoro::saveToStream(QDataStream& stream)
{
    writeRecord(stream);
}

bool VereravuZuvoro::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    VereravuZuvoro* target = replaceOwnValues ? this : new VereravuZuvoro();
    target->setLoadMode(loadMode);

    // Fields the stored version lacks keep the target's values; nothing changes on a bad stream.
    Record record = target->currentRecord();
    const bool withModification = readRecord(stream, record);
    if (StoredStream::ok(stream))
        target->applyRecord(record, withModification);
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;

    // A new target belongs to the receivers once announced: take what is needed first.
    const quint64 address = target->getBtAddressQuint64();
    const quint64 serial = target->getSerial();
    emit loadedDeviceFromDisk(target);
    if (address != 0)
        emit foundKnownBluetoothAddress(address, serial);
    return true;
}

// ---- embedded form ----

void VereravuZuvoro::writeList(QDataStream& stream, const QList<VereravuZuvoro*>& units)
{
    // A refused count stops here, before any unit is written.
    if (!StoredStream::writeCount(stream, units.size(), kMaxListedUnits, "list of units"))
        return;
    for (const VereravuZuvoro* unit : units) {
        // A list never holds null units; an empty record keeps the count true if one does.
        if (unit)
            unit->writeRecord(stream);
        else
            VereravuZuvoro().writeRecord(stream);
    }
}

bool VereravuZuvoro::readList(QDataStream& stream, QList<VereravuZuvoro*>& units)
{
    // Cleared first and filled last: a failed read leaves the caller with an empty list, not a
    // partial one.
    units.clear();
    quint32 count = 0;
    if (!StoredStream::readCount(stream, count, kMaxListedUnits, kMinRecordBytes))
        return false;
    QList<VereravuZuvoro*> result;
    for (quint32 i = 0; i < count; ++i) {
        auto* unit = new VereravuZuvoro();
        Record record = unit->currentRecord();
        const bool withModification = readRecord(stream, record);
        // The units read so far still belong to this function; the failed one is not in result yet
        // and needs its own delete.
        if (!StoredStream::ok(stream)) {
            delete unit;
            qDeleteAll(result);
            return false;
        }
        unit->applyRecord(record, withModification);
        result.append(unit);
    }
    // From here on the caller owns the units and has to delete them.
    units = result;
    return true;
}
