// The unit commands of the message engine: each creates its messages, connects what the answers
// update in the unit records and schedules them. Broadcast commands address every connected
// unit once, in the unit list's order, as one round whose end (which units answered, refused, did
// not answer or went offline) is reported by commandRoundEnded with the round's number, which
// the command returned.

#include "AppController.h"

#include "Communication/Messages/DeleteFlashBlock.h"
#include "Communication/Messages/DeleteMeasurements.h"
#include "Communication/Messages/GetBatVoltage.h"
#include "Communication/Messages/GetBtAddress.h"
#include "Communication/Messages/GetChgCurrent.h"
#include "Communication/Messages/GetDoriEUI.h"
#include "Communication/Messages/GetDoriNID.h"
#include "Communication/Messages/GetFeatures.h"
#include "Communication/Messages/GetFirmware.h"
#include "Communication/Messages/GetIsCharging.h"
#include "Communication/Messages/GetLastAddress.h"
#include "Communication/Messages/GetState.h"
#include "Communication/Messages/ParseBtleScan.h"
#include "Communication/Messages/PowerOff.h"
#include "Communication/Messages/Reboot.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/SetPowerMan.h"
#include "Communication/Messages/StartBtleScan.h"
#include "Communication/Messages/StoreSettings.h"
#include "Communication/Messages/UploadEventLog.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/UnitCommandRound.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>

namespace {

// The charging current is asked only of units whose firmware knows the query.
constexpr quint64 kFirstRevisionWithChargingCurrent = 180227103501ull;
// Units of this revision and later tell their Bluetooth address.
constexpr quint64 kFirstRevisionWithBtAddress = 170608104230ull;
// A firmware text: a 12-digit revision, then the 4-character unit type code.
constexpr int kRevisionDigits = 12;
constexpr int kFirmwareTextLength = 16;

// The revision number of a firmware text; *ok false when its first 12 characters are no
// decimal number. A text shorter than 12 characters is read as it is.
quint64 revisionOf(const QString& firmware, bool* ok)
{
    return firmware.left(kRevisionDigits).toULongLong(ok, 10);
}

} // namespace

QList<quint64> AppController::connectedSerials() const
{
    return devManager ? devManager->getConnectedDeviceSerials() : QList<quint64>();
}

quint64 AppController::generateNewMeasurement()
{
    const quint64 id = Helper::generateId64Bit();
    if (measurementController)
        measurementController->addMeasurementOnHost(id);
    for (quint64 serial : connectedSerials())
        scheduleMessage(new SetMeasurementId(serial, id), false);
    return id;
}

UnitCommandRound* AppController::sendToUnits(const QString& command, const QList<quint64>& serials,
                                             const std::function<Message*(quint64)>& make,
                                             std::function<QString(Message*)> answerText)
{
    auto* round = new UnitCommandRound(command, this, std::move(answerText));
    const int number = round->number();
    // Queued: the screen that sent the command has its number before the report comes, also
    // when the round ends at once (no unit, every message refused).
    connect(
            round, &UnitCommandRound::ended, this,
            [this, round, number](const QString& name, const QString& report, bool all) {
                emit commandRoundEnded(number, name, report, all);
                round->deleteLater();
            },
            Qt::QueuedConnection);
    for (quint64 serial : serials) {
        Message* message = make(serial);
        // A refused message is released later: it can still be read here. A queued one ends no
        // sooner than the event loop's next turn.
        const bool queued = scheduleMessage(message, false);
        round->follow(message, queued);
    }
    round->close();
    // A unit shown as not answering is not waited for: given up now when it is so already,
    // else when it becomes so while the round waits.
    for (quint64 serial : serials) {
        VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
        if (!unit)
            continue;
        connect(unit, &VereravuZuvoro::answeringChanged, round, [round, serial](bool answering) {
            if (!answering)
                round->giveUp(serial);
        });
        if (unit->isOnline() && !unit->isAnswering())
            round->giveUp(serial);
    }
    return round;
}

int AppController::rebootAllDevicesToFirmware()
{
    // The link that drops after the reboot is the expected end; nothing waits for the OK.
    return sendToUnits(tr("Reboot"), connectedSerials(), [](quint64 serial) { return new Reboot(serial, 0); })
            ->number();
}

int AppController::powerOffAllDevices()
{
    return sendToUnits(tr("Poweroff"), connectedSerials(), [](quint64 serial) { return new PowerOff(serial); })
            ->number();
}

int AppController::deleteMeasurementsOnAllDevices()
{
    return sendToUnits(tr("Delete Measurement Data"), connectedSerials(),
                       [](quint64 serial) { return new DeleteMeasurements(serial); })
            ->number();
}

int AppController::storeSettings()
{
    return sendToUnits(tr("Store Settings"), connectedSerials(),
                       [](quint64 serial) { return new StoreSettings(serial); })
            ->number();
}

void AppController::storeSettings(QString device)
{
    scheduleMessage(new StoreSettings(Helper::quint64FromHexString(device)), false);
}

void AppController::setFeature(int featureIndex, bool value)
{
    setFeatureOnAllUnits(featureIndex, value);
}

int AppController::setFeatureOnAllUnits(int featureIndex, bool value)
{
    return sendToUnits(tr("Set Feature"), connectedSerials(),
                       [featureIndex, value](quint64 serial) {
                           return new SetFeature(serial, FeatureFlagIndex(featureIndex), value, 0);
                       })
            ->number();
}

void AppController::setDeviceFeature(QString device, int featureIndex, bool value)
{
    scheduleMessage(new SetFeature(Helper::quint64FromHexString(device), FeatureFlagIndex(featureIndex), value, 0),
                    false);
}

void AppController::setDoriRole(QString device, bool isAnchor)
{
    const quint64 serial = Helper::quint64FromHexString(device);
    scheduleMessage(new SetFeature(serial, INDEX_FEATURE_DORI_ROLE, isAnchor, 0), false);
    scheduleMessage(new SetFeature(serial, INDEX_FEATURE_DORI_TIMEMASTER, false, 0), false);
    requestDeviceState(serial);
}

void AppController::setPowerManager(int powerManagerToSet)
{
    for (quint64 serial : connectedSerials())
        scheduleMessage(new SetPowerMan(serial, SetPowerMan::PowerManagers(powerManagerToSet)), false);
}

int AppController::requestEventLog()
{
    return sendToUnits(
                   tr("Event log read"), connectedSerials(),
                   [](quint64 serial) { return new UploadEventLog(serial); },
                   [](Message* message) {
                       auto* read = qobject_cast<UploadEventLog*>(message);
                       const QStringList entries = read ? read->entries() : QStringList();
                       if (entries.isEmpty())
                           return tr("no entries");
                       const QString count =
                               entries.size() == 1 ? tr("1 entry") : tr("%1 entries").arg(entries.size());
                       return count + QStringLiteral("\n  ") + entries.join(QStringLiteral("\n  "));
                   })
            ->number();
}

int AppController::deleteEventLog()
{
    // The event log is block 2 of logical unit 0: that block alone is erased.
    const FlashAddress eventLogBlock(0, 2, 0);
    return sendToUnits(tr("Event log erase"), connectedSerials(),
                       [eventLogBlock](quint64 serial) {
                           return new DeleteFlashBlock(serial, eventLogBlock, eventLogBlock);
                       })
            ->number();
}

void AppController::stateQueryHook(GetState*) {}

void AppController::requestDeviceState(quint64 dev)
{
    if (!devManager || !devManager->getDeviceOnline(dev))
        return;
    scheduleQuery(new GetLastAddress(dev), &GetLastAddress::gotLastAdress, &DeviceManager::updateDeviceMemoryLevel);

    scheduleQuery(new GetIsCharging(dev), &GetIsCharging::gotIsCharging, &DeviceManager::updateIsCharging);

    auto* state = new GetState(dev);
    connect(state, &GetState::gotDeviceState, devManager, &DeviceManager::updateDeviceState);
    stateQueryHook(state);
    scheduleMessage(state, false);

    scheduleQuery(new GetBatVoltage(dev), &GetBatVoltage::gotBatVoltage, &DeviceManager::updateDeviceBatVoltage);

    // The stored charging flag (an earlier answer), not the one just asked for.
    VereravuZuvoro* unit = devManager->getDeviceBySerial(dev);
    bool ok = false;
    if (unit && unit->getIsCharging() && revisionOf(unit->getFirmware(), &ok) >= kFirstRevisionWithChargingCurrent
        && ok) {
        scheduleQuery(new GetChgCurrent(dev), &GetChgCurrent::gotChargingCurrent,
                      &DeviceManager::updateChargingCurrent);
    }

    scheduleQuery(new GetFeatures(dev), &GetFeatures::gotDeviceFeatures, &DeviceManager::updateDeviceFeatures);
}

void AppController::requestDeviceStateQml(QString device)
{
    requestDeviceState(Helper::quint64FromHexString(device));
}

void AppController::requestDoriConfig(quint64 dev)
{
    scheduleQuery(new GetDoriEUI(dev), &GetDoriEUI::gotDoriEUI, &DeviceManager::updateDoriEUI);
    scheduleQuery(new GetDoriNID(dev), &GetDoriNID::gotDoriNID, &DeviceManager::updateDoriNID);
}

void AppController::requestDeviceFirmware(quint64 dev)
{
    auto* firmware = new GetFirmware(dev);
    // The record holds the new text before the follow-up queries are chosen.
    connect(firmware, &GetFirmware::gotFirmwareRevision, devManager, &DeviceManager::updateDeviceFirmware);
    connect(firmware, &GetFirmware::gotFirmwareRevision, this, &AppController::scheduleFwRevDependentInitialQueries);
    scheduleMessage(firmware, false);
}

void AppController::requestBluetoothAddress(quint64 dev)
{
    scheduleQuery(new GetBtAddress(dev), &GetBtAddress::gotBtAddress, &DeviceManager::updateDeviceBtAddress);
}

ParseBtleScan* AppController::getBtleScan(quint64 dev)
{
    auto* scan = new ParseBtleScan(dev);
    if (btleScanAnswerTimeMs != ParseBtleScan::answerTimeMs)
        scan->setAnswerTime(btleScanAnswerTimeMs);
    connect(scan, &ParseBtleScan::HeartBeltFound, this, &AppController::HeartBeltFound);
    connect(scan, &ParseBtleScan::answerTimePassed, this, &AppController::removeListeningMessage);
    return scan;
}

void AppController::startBtleScanning()
{
    const QList<quint64> serials = connectedSerials();
    for (quint64 serial : serials) {
        addListeningMessage(getBtleScan(serial));
        scheduleMessage(new StartBtleScan(serial), true);
    }
}

void AppController::scheduleFwRevDependentInitialQueries(quint64 DeviceSerial, QString firmware)
{
    bool ok = false;
    const quint64 revision = revisionOf(firmware, &ok);
    if (!ok) {
        qCCritical(vkData).noquote() << "Fatal: Invalid FW revision parsed";
        return;
    }
    // A text without its type code (the record's "0" before any answer) names no unit type.
    if (firmware.size() < kFirmwareTextLength) {
        qDebug().noquote() << " Firmware text " << firmware << " of device " << QString::number(DeviceSerial, 16)
                           << " carries no unit type; no further queries";
        return;
    }
    const QString deviceType = firmware.right(4);
    if (revision >= kFirstRevisionWithBtAddress && deviceType != VelkorHelper::getDeviceType(1))
        requestBluetoothAddress(DeviceSerial);
}
