/*
 * Keeps the registry of unit records and is the one place where answers from units are turned into
 * changes of those records. Lookups and updates go through units(), which reads the list of
 * devModel. Work on the links is handed to ifManager and skipped while there is none. Two maps
 * share one clock, answerClock: awaitingAnswerSince holds when an unanswered request was written,
 * lastBytesAt when a unit last sent bytes. writeToDevice opens a wait, unitAnswered ends it, and
 * overdueTimer marks online units whose wait lasts too long. reloadStorables empties the list,
 * refills it from disk and only then lets the links scan.
 */
#include "DeviceManager.h"

#include "Communication/InterfaceManager.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/FilteredHrBeltModel.h"
#include "Datalayer/FilteredKitsModel.h"
#include "Datalayer/HrBeltModel.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/StorableScanInbox.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace {
// Index of the unit type code's first character in a firmware text (after the 12-digit revision).
constexpr int kTypeLetterIndex = 12;
}

// The manager has no QObject parent, so whoever creates it must delete it. The views and the scan
// inbox are its children and go with it.
DeviceManager::DeviceManager(MeasurementController* measurementController, DevicesModel* devicesModel,
                             KitModel* kitModel, HrBeltModel* hrBeltModel)
    : QObject(nullptr)
    , devModel(devicesModel)
    , hrModel(hrBeltModel)
    , scanInbox(new StorableScanInbox(this))
{
    // Captures the constructor's arguments by reference, so it must not be kept beyond the
    // constructor.
    const auto unitView = [&](FilteredDevicesModel::DeviceFilter kind) {
        return new FilteredDevicesModel(devModel, kind, measurementController, kitModel, this);
    };
    filteredDevOnlineModel = unitView(FilteredDevicesModel::SHOW_ONLINE);
    // For the DALT app, unassigned is judged by kit membership, so this one view gets a different
    // filter there. The choice is made once, at construction.
    filteredDevUnassigned = unitView(VelkorHelper::getSelectedApp() == VelkorHelper::DALT
                                         ? FilteredDevicesModel::SHOW_UNASSIGNED_IN_KIT
                                         : FilteredDevicesModel::SHOW_UNASSIGNED);
    filteredDevOfflineModel = unitView(FilteredDevicesModel::SHOW_OFFLINE);
    filteredDevDoriUnassignedAnchorsModel = unitView(FilteredDevicesModel::SHOW_DORI_UNASSIGNED_ANCHORS);
    filteredDevDoriTagsModel = unitView(FilteredDevicesModel::SHOW_DORI_TAGS);
    // Without a kit list there is nothing to show kits of.
    if (kitModel) {
        const auto kitView = [&](FilteredKitsModel::KitsFilter kind) {
            return new FilteredKitsModel(kitModel, kind, measurementController, devModel, this);
        };
        kitsOnlineModel = kitView(FilteredKitsModel::SHOW_ONLINE);
        kitsAvailableModel = kitView(FilteredKitsModel::SHOW_AVAILABLE);
        kitsFilteredModel = kitView(FilteredKitsModel::SHOW_WITH_IDS);
    }
    if (hrModel)
        hrUnassignedModel = new FilteredHrBeltModel(hrModel, FilteredHrBeltModel::SHOW_UNASSIGNED, kitModel, this);

    // Connected before any engine connects: a unit counts as answering before its answer is
    // handled.
    answerClock.start();
    overdueTimer = new QTimer(this);
    connect(overdueTimer, &QTimer::timeout, this, &DeviceManager::checkOverdueAnswers);
    connect(this, &DeviceManager::receivedDataFromDevice, this, &DeviceManager::unitAnswered);
    // Needs overdueTimer to exist, as it sets its interval. The timer is not started here: the
    // first wait starts it.
    setAnswerOverdueMs(kDefaultAnswerOverdueMs);
}

QList<QPair<QString, QObject*>> DeviceManager::kitViewContextProperties() const
{
    return {
        { QStringLiteral("kitsOnlineModel"), kitsOnlineModel },
        { QStringLiteral("kitsAvailableModel"), kitsAvailableModel },
        { QStringLiteral("kitsFilteredModel"), kitsFilteredModel },
        { QStringLiteral("hrUnassignedModel"), hrUnassignedModel },
    };
}

// The pointers stay owned by this manager, so whoever registers them must stop using them before
// it is destroyed.
QList<QPair<QString, QObject*>> DeviceManager::contextProperties()
{
    return {
        { QStringLiteral("devManager"), this },
        { QStringLiteral("devOnlineModel"), filteredDevOnlineModel },
        { QStringLiteral("devUnassignedModel"), filteredDevUnassigned },
        { QStringLiteral("devOfflineModel"), filteredDevOfflineModel },
        { QStringLiteral("devDoriUnassignedAnchorsModel"), filteredDevDoriUnassignedAnchorsModel },
        { QStringLiteral("devDoriTagsModel"), filteredDevDoriTagsModel },
    };
}

DeviceManager::~DeviceManager()
{
    // Records of a unit folder scan still running or still queued here are freed with the
    // registry, not lost.
    scanInbox->close();
}

// Serial 0 stands for a unit whose serial is not known yet, so its answer could not be matched to
// a wait. Such frames, and those that expect no answer, are written without opening one.
void DeviceManager::writeToDevice(quint64 serial, QByteArray frame, bool awaitsAnswer)
{
    if (!ifManager)
        return;
    if (!awaitsAnswer || serial == 0) {
        ifManager->writeToDevice(serial, frame);
        return;
    }
    // The wait starts when the link has written the request, not when it was handed over: the
    // links' thread may be busy with another link meanwhile.
    const qint64 issued = answerClock.elapsed();
    // The callback can run after the manager is gone; the guarded pointer is null by then and the
    // report is dropped.
    QPointer<DeviceManager> self(this);
    ifManager->writeToDeviceThen(serial, frame, [self, serial, issued] {
        if (self)
            self->requestWritten(serial, issued);
    });
}

// Opens the wait for an answer once the request is really written. Example: issued at 1000 ms,
// bytes arrive at 1005, the written report is handled at 1010. As 1005 >= 1000, no wait is opened;
// otherwise the unit would later be marked silent although it had answered. A unit that never sent
// anything counts as -1, which is below any issue time. A wait already open keeps its earlier
// start, so sending more requests does not postpone the moment the unit is marked.
void DeviceManager::requestWritten(quint64 serial, qint64 issued)
{
    // Bytes of the unit since the request was issued answered it already.
    if (awaitingAnswerSince.contains(serial) || lastBytesAt.value(serial, -1) >= issued)
        return;
    awaitingAnswerSince.insert(serial, answerClock.elapsed());
    if (!overdueTimer->isActive())
        overdueTimer->start();
}

void DeviceManager::setAnswerOverdueMs(int ms)
{
    // A limit of 0 or less becomes 1 ms. The check interval is a quarter of the limit, kept within
    // 10 to 1000 ms: a limit of 2000 gives 500, 20 gives 10 and 10000 gives 1000. A unit can
    // therefore be marked about one interval later than the limit.
    answerOverdueMs = qMax(1, ms);
    // Looked at a few times within the limit, so a unit is marked soon after its answer is due.
    overdueTimer->setInterval(qBound(10, answerOverdueMs / 4, 1000));
}

// Any bytes from the unit count as an answer, whichever request they belong to.
void DeviceManager::unitAnswered(quint64 serial)
{
    if (serial == 0)
        return;
    // Noted even when no wait is open, because requestWritten compares against it when the written
    // report arrives after the answer.
    lastBytesAt.insert(serial, answerClock.elapsed());
    // A unit marked as not answering still has its wait in the map, since checkOverdueAnswers
    // leaves it there. That is how the next bytes get past this line and clear the mark.
    if (!awaitingAnswerSince.remove(serial))
        return;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getSerial() == serial && !unit->isAnswering()) {
            qInfo().noquote() << "Unit" << QString::number(serial, 16) << "answers again";
            unit->setAnswering(true);
        }
    }
}

// Marks units whose wait has reached the limit: with a limit of 2000 and a request written at
// 5000, the first check at 7000 or later does it. The wait itself stays open until bytes arrive or
// the link state changes. The loop holds iterators into awaitingAnswerSince, so code reacting to
// setAnswering must not change that map.
void DeviceManager::checkOverdueAnswers()
{
    const qint64 now = answerClock.elapsed();
    for (auto it = awaitingAnswerSince.cbegin(); it != awaitingAnswerSince.cend(); ++it) {
        if (now - it.value() < answerOverdueMs)
            continue;
        for (VereravuZuvoro* unit : units()) {
            // Skipping units already marked keeps the warning to one per silence, although the
            // timer goes on checking the open wait.
            if (unit->getSerial() != it.key() || !unit->isOnline() || !unit->isAnswering())
                continue;
            qWarning().noquote() << "Unit" << QString::number(it.key(), 16) << "does not answer: no answer for"
                                 << (now - it.value()) << "ms";
            unit->setAnswering(false);
        }
    }
    // The timer runs on for one check after the last wait has ended; requestWritten starts it
    // again when needed.
    if (awaitingAnswerSince.isEmpty())
        overdueTimer->stop();
}

void DeviceManager::clearDeviceDataBuffers(quint64 serial)
{
    if (ifManager)
        ifManager->clearDeviceDataBuffers(serial);
}

int DeviceManager::numberOfConnectedIntefaces()
{
    return ifManager ? ifManager->numberOfConnectedInterfaces() : 0;
}

// Returns a fresh list of pointers, so callers may add or remove records while looping over it.
// The records themselves are not copied. A missing model gives an empty list, and entries of
// another type are left out.
QList<VereravuZuvoro*> DeviceManager::units() const
{
    QList<VereravuZuvoro*> list;
    if (!devModel || !devModel->getDataList())
        return list;
    for (Storable* item : qAsConst(*devModel->getDataList())) {
        if (auto* unit = qobject_cast<VereravuZuvoro*>(item))
            list.append(unit);
    }
    return list;
}

QList<VereravuZuvoro*> DeviceManager::getAllDevices() const
{
    return units();
}

// When several records carry the same serial, the last in list order is returned. This matters for
// 0, which every record added by Bluetooth address alone has until its serial is known.
VereravuZuvoro* DeviceManager::getDeviceBySerial(quint64 serial)
{
    VereravuZuvoro* found = nullptr;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getSerial() == serial)
            found = unit;
    }
    if (!found)
        qDebug().noquote() << " DeviceManager was asked for non-existing device: " + QString::number(serial, 16);
    return found;
}

VereravuZuvoro* DeviceManager::getDeviceByIndex(int row)
{
    VereravuZuvoro* unit = devModel ? devModel->getDeviceByIndex(row) : nullptr;
    if (!unit)
        qDebug().noquote() << " DeviceManager was asked for non-existing device at index : " + QString::number(row);
    return unit;
}

// Returns 0 both for a row without a record and for a record whose serial is not known yet.
quint64 DeviceManager::getDeviceSerial(int row)
{
    VereravuZuvoro* unit = getDeviceByIndex(row);
    return unit ? unit->getSerial() : 0;
}

// Only the record's side is converted to upper case, so the address must be passed in upper case
// and with the same separators as the record's text.
VereravuZuvoro* DeviceManager::getDeviceBtAddress(QString address)
{
    VereravuZuvoro* found = nullptr;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getBtAddressString().toUpper() == address)
            found = unit;
    }
    if (!found)
        qDebug().noquote() << " DeviceManager was asked for non-existing device by BtAdress: " + address;
    return found;
}

bool DeviceManager::getDeviceOnline(quint64 serial)
{
    VereravuZuvoro* unit = getDeviceBySerial(serial);
    return unit && unit->isOnline();
}

QList<quint64> DeviceManager::getConnectedDeviceSerials() const
{
    QList<quint64> serials;
    for (VereravuZuvoro* unit : units()) {
        if (unit->isOnline())
            serials.append(unit->getSerial());
    }
    return serials;
}

// Picks the online units whose type code begins with the same letter as the app's own type. In a
// text such as "170608104230ABCD" the character at index 12 is "A", and that one alone is
// compared. The setting is read on each call, so a change takes effect the next time.
QList<VereravuZuvoro*> DeviceManager::getConnectedRivedoresForApp()
{
    const bool showAll = Helper::getInstance()->getSetting(QStringLiteral("ShowAllDeviceTypes")).toBool();
    const QString appType = VelkorHelper::getAppDeviceType();
    QList<VereravuZuvoro*> units;
    for (quint64 serial : getConnectedDeviceSerials()) {
        VereravuZuvoro* unit = getDeviceBySerial(serial);
        if (!unit)
            continue;
        const QString firmware = unit->getFirmware();
        // A text too short for a type code names no type.
        const bool ofAppType = firmware.size() > kTypeLetterIndex && !appType.isEmpty()
            && firmware.at(kTypeLetterIndex) == appType.at(0);
        if (showAll || ofAppType)
            units.append(unit);
    }
    return units;
}

// Removes each record with this serial, not just the first one.
void DeviceManager::removeDevice(quint64 serial)
{
    if (!devModel)
        return;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getSerial() == serial)
            devModel->removeItem(unit);
    }
}

// Callers must have checked devModel. The model becomes the parent and so owns the record, and
// saving at once lets the next scan of the unit folder find it.
void DeviceManager::addRecord(VereravuZuvoro* unit)
{
    unit->setParent(devModel);
    devModel->prependItem(unit);
    unit->saveToDisk();
}

// Returns true only when a new record was made. A record that matches by serial takes over a given
// address, and one that matches by address takes over a serial other than 0. This is how a unit
// first seen by address alone gets its serial. The loop does not stop at the first match, so each
// matching record is completed and saved.
bool DeviceManager::addDeviceBySerial(quint64 serial, QString BtAddress)
{
    if (!devModel)
        return false;
    bool known = false;
    for (VereravuZuvoro* unit : units()) {
        if (unit->getSerial() == serial) {
            if (!BtAddress.isEmpty()) {
                unit->setBtAddress(BtAddress);
                unit->saveToDisk();
            }
            known = true;
        }
        if (!BtAddress.isEmpty() && unit->getBtAddressString() == BtAddress) {
            if (serial != 0) {
                unit->setSerial(serial);
                unit->saveToDisk();
            }
            known = true;
        }
    }
    if (known)
        return false;
    addRecord(new VereravuZuvoro(serial, BtAddress));
    qDebug().noquote() << "Added device with Serial: " + QString::number(serial, 16);
    emit deviceAdded(serial);
    return true;
}

bool DeviceManager::addDeviceByBtAddress(QString BtAddress)
{
    if (!devModel)
        return false;
    // Links name an address in plain hexadecimal ("1122335502"), records keep the form they were
    // given ("00:11:22:33:55:02"): the same address in either form is the same unit.
    bool isHex = false;
    // The copy is needed because remove() edits the string in place, and the new record is to keep
    // the text as given. If the text is no hexadecimal number or its value is 0, only identical
    // text counts as the same unit.
    const quint64 address = QString(BtAddress).remove(QLatin1Char(':')).toULongLong(&isHex, 16);
    for (VereravuZuvoro* unit : units()) {
        if (unit->getBtAddressString() == BtAddress || (isHex && address != 0 && unit->getBtAddressQuint64() == address))
            return false;
    }
    // The serial stays 0 until addDeviceBySerial is called with this address and the real serial.
    addRecord(new VereravuZuvoro(0, BtAddress));
    qDebug().noquote() << "Added device with BluetoothAddress: " + BtAddress;
    emit deviceAdded(BtAddress);
    return true;
}

// An unknown unit or an unchanged state does nothing, so the signals mark real changes only. The
// record is switched before the signal goes out, so a receiver that asks getDeviceOnline or
// getConnectedDeviceSerials already sees the new state.
void DeviceManager::setDeviceOnline(quint64 serial, bool online)
{
    VereravuZuvoro* unit = getDeviceBySerial(serial);
    if (!unit || unit->isOnline() == online)
        return;
    // Nothing is awaited on a new link, or on none.
    awaitingAnswerSince.remove(serial);
    unit->setOnline(online);
    if (online)
        emit deviceConnected(unit->getSerial());
    else
        emit deviceDisconnected(unit->getSerial());
}

void DeviceManager::tryConnectToDevice(quint64 serial)
{
    if (ifManager)
        ifManager->tryConnectToDevice(serial, QString(), QString());
}

void DeviceManager::tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress, QString UsbPort)
{
    if (ifManager)
        ifManager->tryConnectToDevice(DeviceSerialString, BluetoothAddress, UsbPort);
}

void DeviceManager::tryConnectAllDevices()
{
    for (VereravuZuvoro* unit : units())
        tryConnectToDevice(unit->getSerial());
}

void DeviceManager::disconnectDevice(quint64 serial)
{
    // The serial is passed as lower-case hexadecimal without leading zeros, for example 255 as
    // "ff".
    if (ifManager)
        ifManager->disconnectAllInterfacesOfDevice(QString::number(serial, 16));
}

void DeviceManager::disconnectDeviceQml(QString DeviceSerialString)
{
    bool ok = false;
    const quint64 serial = Helper::quint64FromHexString(DeviceSerialString, &ok);
    // Text that is no hexadecimal number is ignored rather than taken as some serial.
    if (ok)
        disconnectDevice(serial);
}

// Lists a record that was loaded elsewhere; unlike addRecord it does not save it. On false the
// record has not been taken over and remains the caller's to free. Records are compared by
// pointer, not by serial.
bool DeviceManager::addDevice(VereravuZuvoro* device)
{
    if (!devModel || !device || units().contains(device))
        return false;
    device->updateLastCalibration();
    if (!device->parent())
        device->setParent(devModel);
    devModel->prependItem(device);
    return true;
}

// The links go first, so none is open while the list is emptied and refilled. They are scanned for
// again only after the folder scan has finished, when the records are in place.
void DeviceManager::reloadStorables()
{
    if (ifManager)
        ifManager->removeAllInterfaces();
    if (devModel)
        devModel->clear();
    // The prototype scans the unit folder on the global thread pool and deletes itself after.
    auto* prototype = new VereravuZuvoro(0, QString());
    scanInbox->follow(prototype);
    // scanInbox as the context object makes Qt run these handlers in its thread even when the
    // signal comes from a pool thread, so the model is not touched from there.
    connect(prototype, &Storable::scanFinished, scanInbox, [this] {
        if (!scanInbox->closing())
            reloadStorablesFinished();
    });
    // A scanned record is listed or freed: nothing else holds it.
    connect(prototype, &VereravuZuvoro::loadedDeviceFromDisk, scanInbox, [this](VereravuZuvoro* unit) {
        if (scanInbox->closing() || !addDevice(unit))
            delete unit;
    });
    if (ifManager)
        connect(prototype, &VereravuZuvoro::foundKnownBluetoothAddress, ifManager,
                &InterfaceManager::registerBluetoothDevice);
    // Must come after the connections above, or records found early would be reported to nobody.
    prototype->scanForFilesAndLoadParallel(true);
}

void DeviceManager::reloadStorablesFinished()
{
    if (ifManager)
        ifManager->startScan();
}

// Runs the change at once on the unit's record, which is why callers can capture by reference. An
// answer from a unit that has no record, for instance one removed meanwhile, is dropped.
template <typename Change>
void DeviceManager::withRecord(quint64 serial, Change change)
{
    if (VereravuZuvoro* unit = getDeviceBySerial(serial))
        change(unit);
}

void DeviceManager::updateDeviceState(quint64 devserial, VereravuZuvoro::DeviceState state)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setState(state); });
}

void DeviceManager::updateDeviceFirmware(quint64 devserial, QString firmware)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setFirmware(firmware); });
}

void DeviceManager::updateDeviceBatVoltage(quint64 devserial, quint16 BatteryVoltage)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setBatVoltage(BatteryVoltage); });
}

void DeviceManager::updateDeviceMemoryLevel(quint64 devserial, quint32 lastAddress)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->calcMemoryLevel(lastAddress); });
}

// The flag stored here helps decide whether the next state request also asks for the charging
// current.
void DeviceManager::updateIsCharging(quint64 devserial, bool isCharging)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setIsCharging(isCharging); });
}

void DeviceManager::updateChargingCurrent(quint64 devserial, quint8 current)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setChargingCurrent(current); });
}

void DeviceManager::updateDeviceFeatures(quint64 devserial, quint64 features)
{
    // Feature bits are numbered 0 to 31; the upper half of the word (all ones when a unit
    // sign-extends it) names no feature.
    const quint64 low = features & 0xFFFFFFFFull;
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setFeatures(low); });
}

void DeviceManager::updateDoriEUI(quint64 devserial, quint64 eui)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setDoriEUI(eui); });
}

void DeviceManager::updateDoriNID(quint64 devserial, quint64 nid)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setDoriNID(nid); });
}

void DeviceManager::updateDeviceBtAddress(quint64 devserial, quint64 address)
{
    // Stored as plain hexadecimal without colons or leading zeros; addDeviceByBtAddress compares
    // by number, so it still recognises the address written with colons.
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setBtAddress(QString::number(address, 16)); });
}

void DeviceManager::updateDeviceLabel(quint64 devserial, QString label)
{
    withRecord(devserial, [&](VereravuZuvoro* unit) { unit->setDeviceLabel(label); });
}

void DeviceManager::updateDeviceBTLEaddress(quint64 devserial, quint64 address)
{
    if (getDeviceBySerial(devserial))
        qDebug().noquote() << "Set BTLE Address" << QString::number(address, 16);
}
