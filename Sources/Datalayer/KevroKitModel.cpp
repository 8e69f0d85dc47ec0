/*
 * Presents the kits to the views and drives measurement kits from initialisation through
 * recording, upload and processing. Role queries combine a kit's own attributes with live values
 * that the devices model holds for its units. Copying kits into a measurement resets the copies to
 * the configured state; updateKitState then moves a kit on, at most one step per call, from unit
 * states, stop time and failure marks. It changes the kit state and emits signals for stopping,
 * uploading and processing, and setKitUploaded and unitUploadAborted bring upload results back.
 * For a reopened measurement, checkIfStateRevert puts interrupted states back to ones from which
 * the work can resume.
 */
#include "KevroKitModel.h"

#include "Clock.h"
#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDateTime>
#include <QDebug>

namespace {

// Measurements stored up to this version kept no record of their uploaded units.
constexpr quint64 kKevroKitModelLegacyUploadVersion = 20170705;

} // namespace

KevroKitModel::KevroKitModel(DevicesModel* devModel, MeasurementController* measurementController,
                             bool isKitsInMeasurement, QObject* parent)
    : KitModel(devModel, measurementController, isKitsInMeasurement, parent)
{
    // Read once at construction; the state updates below use this stored value instead of looking
    // the setting up each time.
    autoMode = Helper::getInstance()->getSetting(QStringLiteral("KEVRO/AutomaticMode")).toBool();
    connect(this, &KitModel::kitStateChanged, this, &KevroKitModel::kitStateChanged);
}

void KevroKitModel::registerQmlTypes()
{
    QmlRegistration::enumerations<KevroKitModel>("KevroKitEnum", "KevroKitRole");
}

QHash<int, QByteArray> KevroKitModel::roleNames() const
{
    return {
        { KitIDRole, "KitID" },
        { KitNameRole, "KitName" },
        { KitStateRole, "KitCurrentState" },
        { HipDeviceRole, "KitHipDevice" },
        { BackpackDeviceRole, "KitBackpackDevice" },
        { HrAddressRole, "KitHrAddress" },
        { HrNameRole, "KitHrName" },
        { HrTypeRole, "KitHrType" },
        { BackpackOnlineRole, "KitBackpackOnline" },
        { HipOnlineRole, "KitHipOnline" },
        { HipBatteryRole, "KitHipBattery" },
        { BackpackBatteryRole, "KitBackpackBattery" },
        { HipChargingRole, "KitHipCharging" },
        { BackpackChargingRole, "KitBackpackCharging" },
        { SelectedRole, "KitSelected" },
        { RestingEnergyRole, "REE" },
        { KitStatsRole, "KitStats" },
        { HipAnsweringRole, "KitHipAnswering" },
        { BackpackAnsweringRole, "KitBackpackAnswering" },
    };
}

KevroKit* KevroKitModel::kitAt(int row) const
{
    return entryAt<KevroKit>(row);
}

KevroKit* KevroKitModel::kitById(QString kitID) const
{
    // The cast gives null both for an unknown id and for a kit of another class, so callers need
    // only one check.
    return qobject_cast<KevroKit*>(getKitByIdString(kitID));
}

QVariant KevroKitModel::unitData(quint64 serial, int role) const
{
    // The devices model is searched by hexadecimal text, so the serial is converted back: 255 is
    // looked up as "ff". Serial 0 means that no unit is assigned and is not looked up at all.
    const int row = (devModel && serial != 0) ? devModel->getDeviceIndexBySerial(QString::number(serial, 16)) : -1;
    // A missing devices model, an empty slot and an unlisted unit all give false, so the online
    // and charging roles read as "no" rather than as undefined. The battery roles give false in
    // these cases too, not a number.
    if (row < 0)
        return QVariant(false);
    return devModel->data(devModel->index(row, 0), role);
}

QVariant KevroKitModel::data(const QModelIndex& index, int role) const
{
    KevroKit* kit = index.isValid() ? kitAt(index.row()) : nullptr;
    if (!kit)
        return QVariant();
    switch (role) {
    case KitIDRole:
        return QString::number(kit->getID(), 16);
    case KitNameRole:
        return kit->getName();
    case KitStateRole:
        // A state that is absent or not a number converts to 0, which is STATE_CONFIGURED.
        return kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt();
    case HipDeviceRole:
        return kit->getKitAttribute(KevroKit::ATTR_HIP_SERIAL).toString();
    case BackpackDeviceRole:
        return kit->getKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL).toString();
    case HrAddressRole:
        return kit->getKitAttribute(KevroKit::ATTR_HR_ADDRESS).toString();
    case HrNameRole:
        return kit->getKitAttribute(KevroKit::ATTR_HR_NAME).toString();
    case HrTypeRole:
        return kit->getKitAttribute(KevroKit::ATTR_HR_TYPE).toString();
    case BackpackOnlineRole:
        return unitData(kit->getBpSerial(), DevicesModel::OnlineRole);
    case HipOnlineRole:
        return unitData(kit->getHipSerial(), DevicesModel::OnlineRole);
    case HipBatteryRole:
        return unitData(kit->getHipSerial(), DevicesModel::BatteryVoltageRole);
    case BackpackBatteryRole:
        return unitData(kit->getBpSerial(), DevicesModel::BatteryVoltageRole);
    case HipChargingRole:
        return unitData(kit->getHipSerial(), DevicesModel::IsChargingRole);
    case BackpackChargingRole:
        return unitData(kit->getBpSerial(), DevicesModel::IsChargingRole);
    case SelectedRole:
        return kit->isSelected();
    case RestingEnergyRole:
        return kit->getREE();
    case KitStatsRole:
        return getKitStats(kit);
    case HipAnsweringRole:
        // Converted to a plain boolean, so that the views get true or false whatever type the
        // devices model returns.
        return unitData(kit->getHipSerial(), DevicesModel::AnsweringRole).toBool();
    case BackpackAnsweringRole:
        return unitData(kit->getBpSerial(), DevicesModel::AnsweringRole).toBool();
    default:
        return QVariant();
    }
}

// Changes one value of the kit at a row. Only the name, the units, the belt values and the
// selection can be set this way; other roles, the kit state among them, are ignored, since the
// state has its own path through setKitState and setNewKitState.
void KevroKitModel::setData(int row, const QVariant& value, int role)
{
    KevroKit* kit = kitAt(row);
    qDebug().nospace() << "Set value in Kitsmodel. Role: " << role << " value: " << value << " index: " << row
                       << " Kit: " << (kit ? QString::number(kit->getID(), 16) : QString());
    if (!kit)
        return;
    switch (role) {
    case KitNameRole:
        kit->setKitAttribute(KevroKit::ATTR_KIT_NAME, value);
        // The name is the sort key, so the kit may move; after this call the same row number can
        // belong to another kit.
        reorder();
        break;
    case HipDeviceRole:
        kit->setKitAttribute(KevroKit::ATTR_HIP_SERIAL, value);
        break;
    case BackpackDeviceRole:
        kit->setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, value);
        break;
    case HrAddressRole:
        kit->setKitAttribute(KevroKit::ATTR_HR_ADDRESS, value);
        break;
    case HrNameRole:
        kit->setKitAttribute(KevroKit::ATTR_HR_NAME, value);
        break;
    case HrTypeRole:
        kit->setKitAttribute(KevroKit::ATTR_HR_TYPE, value);
        break;
    case SelectedRole:
        setKitSelected(kit, value.toBool());
        break;
    default:
        break;
    }
}

// Gives the translated display text of a state. The wording differs from the constants in places:
// STATE_CONFIGURED is shown as "Idle" and STATE_INITIALIZED as "Initializing". The log line in
// updateKitState uses the same text, so it follows the program's language.
QString KevroKitModel::kitStateToString(int state)
{
    switch (state) {
    case KevroKit::STATE_CONFIGURED:
        return tr("Idle");
    case KevroKit::STATE_INITIALIZED:
        return tr("Initializing");
    case KevroKit::STATE_RUNNING:
        return tr("Running");
    case KevroKit::STATE_STOPPED:
        return tr("Stopped");
    case KevroKit::STATE_UPLOADED:
        return tr("Uploaded");
    case KevroKit::STATE_PROCESSED:
        return tr("Processed");
    case KevroKit::STATE_UPLOADING:
        return tr("Uploading");
    case KevroKit::STATE_PROCESSING:
        return tr("Processing");
    default:
        return tr("Unknown Kit State");
    }
}

void KevroKitModel::reorder()
{
    qCDebug(vkData).noquote() << " Before ordering Kevro Kits Model";
    // Names are lower-cased before comparing, because plain string order puts capitals first:
    // "Zoe" would otherwise come before "adam". An entry that is not a KevroKit supplies no key.
    sortList<QString>(
            [](Storable* item) {
                auto* kit = qobject_cast<KevroKit*>(item);
                return kit ? std::optional<QString>(kit->getName().toLower()) : std::nullopt;
            },
            [](const QString& a, const QString& b) { return a < b; });
    qCDebug(vkData).noquote() << " After ordering Kevro Kits Model";
}

// ---- kits and measurements ----

quint64 KevroKitModel::createKit(QString kitName, QString sensorHip, QString sensorBackpack, QString hrAddress,
                                 QString hrName, QString hrType)
{
    const quint64 id = Helper::generateId64Bit();
    auto* kit = new KevroKit(id);
    // The attributes are filled in before addKit, so that the list receives a complete kit, and
    // reorder comes last because it needs both the name and the listed entry. The id is returned
    // rather than a row, since sorting may place the kit anywhere.
    kit->setKitAttribute(KevroKit::ATTR_KIT_NAME, kitName);
    kit->setKitAttribute(KevroKit::ATTR_HIP_SERIAL, sensorHip);
    kit->setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, sensorBackpack);
    kit->setKitAttribute(KevroKit::ATTR_HR_ADDRESS, hrAddress);
    kit->setKitAttribute(KevroKit::ATTR_HR_NAME, hrName);
    kit->setKitAttribute(KevroKit::ATTR_HR_TYPE, hrType);
    kit->setKitAttribute(KevroKit::ATTR_KIT_STATE, QVariant(int(KevroKit::STATE_CONFIGURED)));
    addKit(kit);
    reorder();
    return id;
}

QString KevroKitModel::createKitQML(QString kitName, QString sensorHip, QString sensorBackpack, QString hrAddress,
                                    QString hrName, QString hrType)
{
    // The id goes to the screens as hexadecimal text, the same form that KitIDRole returns and the
    // kitID parameters take.
    return QString::number(createKit(kitName, sensorHip, sensorBackpack, hrAddress, hrName, hrType), 16);
}

// Copies a kit into a measurement and resets the copy's state, leaving the state of the listed kit
// alone. A null copy is treated as "already there": it is logged for kits the user selected, but
// passed over quietly when the online kits are added in bulk, where repeats are expected.
void KevroKitModel::copyKitAndLog(Measurement* measurement, Kit* kit, bool logDuplicate)
{
    Kit* copy = measurement->copyKitToMeasurement(kit);
    if (copy) {
        copy->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_CONFIGURED);
        qDebug().noquote() << "added kit " + kit->getKitAttribute(KevroKit::ATTR_KIT_NAME).toString()
                        + " to measurement";
    } else if (logDuplicate) {
        qDebug().noquote() << "ERROR: kit already in measurment!!!";
    }
}

void KevroKitModel::addSelectedKitsToMeasurement(QString measurementID)
{
    Measurement* measurement = measurementController
            ? measurementController->getMeasurementOnHostById(Helper::quint64FromHexString(measurementID))
            : nullptr;
    // Leaving here keeps the selection, so an unknown measurement id does not lose the user's
    // choice.
    if (!measurement)
        return;
    for (int row = 0; row < rowCount(); ++row) {
        KevroKit* kit = kitAt(row);
        if (!kit || !kit->isSelected())
            continue;
        // The selection is cleared even when the measurement already holds the kit.
        kit->setSelected(false);
        copyKitAndLog(measurement, kit, true);
    }
    // One save after the loop covers the whole batch of copies.
    measurement->saveToDisk();
}

void KevroKitModel::addAllOnlineKitsToMeasurement(quint64 measurementID)
{
    Measurement* measurement = measurementController
            ? measurementController->getMeasurementOnHostById(measurementID)
            : nullptr;
    for (int row = 0; row < rowCount(); ++row) {
        KevroKit* kit = kitAt(row);
        if (!kit)
            continue;
        // Cleared for offline kits as well, and even when the measurement is not found; this
        // differs from addSelectedKitsToMeasurement, which leaves the selection alone in that
        // case.
        kit->setSelected(false);
        if (measurement && isKitOnline(kit) == KIT_FULLY)
            copyKitAndLog(measurement, kit, false);
    }
    // The measurement's record holds the copied kits' ids.
    if (measurement)
        measurement->saveToDisk();
}

// Tells whether a kit can be used for a new recording: its units must be fully online, idle and
// charged. In a model of measurement kits the kit must also still be configured, so one that has
// already been started there is refused.
bool KevroKitModel::isKitAvailable(Kit* kit)
{
    if (!kit)
        return false;
    if (isKitOnline(kit) != KIT_FULLY || isKitInDeviceState(kit, VereravuZuvoro::STATE_IDLE) != KIT_FULLY
        || areKitDevicesCharged(kit) != KIT_FULLY)
        return false;
    // The state is compared as text, so an absent attribute, which reads as empty, does not pass
    // as "0". In isKitActive the same absent attribute converts to 0 and counts as configured.
    return !isKitsInMeasurement || kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toString() == QLatin1String("0");
}

bool KevroKitModel::isKitActive(Kit* kit)
{
    return kit && kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() != KevroKit::STATE_CONFIGURED;
}

bool KevroKitModel::isHrAssigned(QString hrAddress)
{
    for (int row = 0; row < rowCount(); ++row) {
        KevroKit* kit = kitAt(row);
        // The comparison is exact, including letter case, so the address must be written as it is
        // stored in the kit. An empty address matches a kit that has no belt.
        if (kit && kit->getKitAttribute(KevroKit::ATTR_HR_ADDRESS).toString() == hrAddress)
            return true;
    }
    return false;
}

quint8 KevroKitModel::getKitsProcessed() const
{
    // Only kits in exactly this state are counted; a kit sent back for another processing run
    // drops out until it is processed again.
    return getKitNumberInState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_PROCESSED);
}

// ---- personal values ----

QJsonObject KevroKitModel::personalValue(QString kitID, QJsonObject (KevroKit::*getter)() const) const
{
    // The getter arrives as a member pointer, so that the lookup and the fallback are written once
    // for the four values that use it. The temporary kit lives until the end of the return
    // expression, and the result is an object of its own.
    KevroKit* kit = kitById(kitID);
    // A kit without attributes gives the defaults.
    return kit ? (kit->*getter)() : (KevroKit().*getter)();
}

QJsonObject KevroKitModel::getAge(QString kitID) const
{
    return personalValue(kitID, &KevroKit::getAge);
}

QJsonObject KevroKitModel::getWeight(QString kitID) const
{
    return personalValue(kitID, &KevroKit::getWeight);
}

QJsonObject KevroKitModel::getHeight(QString kitID) const
{
    return personalValue(kitID, &KevroKit::getHeight);
}

QJsonObject KevroKitModel::getRestingHR(QString kitID) const
{
    return personalValue(kitID, &KevroKit::getRestingHR);
}

QJsonObject KevroKitModel::getMaxHR(QString kitID) const
{
    KevroKit* kit = kitById(kitID);
    if (kit)
        return kit->getMaxHR();
    // Without a kit the fixed default, not the age formula.
    return QJsonObject { { QStringLiteral("value"), int(VelkorHelper::DEFAULT_SOLDIER_MAXIMUM_HR) },
                         { QStringLiteral("source"), int(KevroKit::VALUE_DEFAULT) } };
}

QJsonObject KevroKitModel::getMaxHRForAge(QString kitID, int age) const
{
    KevroKit* kit = kitById(kitID);
    // Without a kit the age is not used: the fixed default of getMaxHR is returned.
    return kit ? kit->getMaxHRForAge(age) : getMaxHR(kitID);
}

double KevroKitModel::getREE(QString kitID) const
{
    KevroKit* kit = kitById(kitID);
    return kit ? kit->getREE() : 0.0;
}

// ---- kit states ----

bool KevroKitModel::kevroKitUnitsStopped(Kit* kit) const
{
    // One unit in any of these states is enough to hold the kit back. STATE_NOT_CONNECTED is among
    // them because a unit out of reach may still be recording, so its silence must not be taken
    // for a stop.
    for (auto state : { VereravuZuvoro::STATE_WAIT_RECORD, VereravuZuvoro::STATE_RUNNING, VereravuZuvoro::STATE_INIT,
                        VereravuZuvoro::STATE_NOT_CONNECTED }) {
        if (isKitInDeviceState(kit, state) != KIT_NONE)
            return false;
    }
    return true;
}

bool KevroKitModel::stopTimePassed() const
{
    // False without a current measurement. updateKitState relies on this: where this test passes,
    // currentMeasurement can be used without another check. The stop time itself does not count as
    // passed yet.
    return currentMeasurement && currentMeasurement->getStopTime() < Clock::instance()->now();
}

// Callers must have checked currentMeasurement, which is used here without a test. The state
// changes before the signal goes out, so a receiver already sees STATE_PROCESSING, and a further
// updateKitState call does nothing in that state instead of starting a second run.
void KevroKitModel::startProcessing(KevroKit* kit)
{
    kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_PROCESSING);
    emit startProcessKit(currentMeasurement->getMeasurementID(), kit, ProcessorController::KKevroProcessor);
}

// Moves a measurement kit on from the states of its units, the measurement's stop time and the
// upload and processing results. Stop and upload requests are made only in automatic mode;
// a processed kit whose processor has a newer version is processed again in any mode.
void KevroKitModel::updateKitState(Kit* item)
{
    auto* kit = qobject_cast<KevroKit*>(item);
    if (!kit)
        return;
    const int state = kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt();
    qDebug().noquote() << "Kit " + kit->getName() + "is in state" + kitStateToString(state);
    switch (state) {
    case KevroKit::STATE_INITIALIZED:
        // Each test asks for one state in the whole kit, so a kit with one unit recording and the
        // other still waiting stays initialised until both agree.
        if (isKitInDeviceState(kit, VereravuZuvoro::STATE_RUNNING) == KIT_FULLY
            || isKitInDeviceState(kit, VereravuZuvoro::STATE_WAIT_RECORD) == KIT_FULLY)
            setNewKitState(kit, KevroKit::ATTR_KIT_STATE, KevroKit::STATE_RUNNING);
        break;
    case KevroKit::STATE_RUNNING:
        // The stop request does not change the kit state. Until the units have stopped, each
        // further update after the stop time emits stopKit again; the kit moves on only when the
        // units themselves show that they are done.
        if (kevroKitUnitsStopped(kit))
            setNewKitState(kit, KevroKit::ATTR_KIT_STATE, KevroKit::STATE_STOPPED);
        else if (autoMode && stopTimePassed())
            emit stopKit(kit);
        break;
    case KevroKit::STATE_STOPPED:
        // A failed upload blocks another automatic attempt, which would otherwise start at the
        // next update and could repeat without end. The mark is cleared in setKitUploaded. The
        // stop-time test also ensures that currentMeasurement is set for the signal below.
        if (autoMode && stopTimePassed() && kevroKitUnitsStopped(kit) && !kit->uploadFailed()) {
            kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADING);
            emit startUploadKit(currentMeasurement->getMeasurementID(), kit);
        }
        break;
    case KevroKit::STATE_UPLOADED:
        // A kit whose processing failed for want of its tracks waits for a new upload.
        if (currentMeasurement && autoMode && !kit->processingFailed())
            startProcessing(kit);
        break;
    case KevroKit::STATE_PROCESSED:
        // Automatic mode is deliberately not asked for here, unlike in the uploaded state above.
        if (currentMeasurement && kit->isProcessingNeeded(ProcessorController::KKevroProcessor))
            startProcessing(kit);
        break;
    default:
        break;
    }
}

void KevroKitModel::setKitUploaded(Kit* kit)
{
    if (!kit)
        return;
    // Both marks are cleared before the update below, because a processingFailed mark left from an
    // earlier run would keep the newly uploaded data from being processed.
    kit->setProcessingFailed(false);
    kit->setUploadFailed(false);
    setNewKitState(kit, KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADED);
    // In automatic mode with a current measurement the kit goes straight on to STATE_PROCESSING
    // within this call, so a caller may not find it in STATE_UPLOADED afterwards.
    updateKitState(kit);
}

// Takes kits back to stopped when the upload of one of their units breaks off. Reports for a
// measurement other than the current one are ignored, since the rows here do not belong to it. The
// whole list is searched, and only kits that are uploading are touched, so a late report cannot
// set back a kit that has moved on.
void KevroKitModel::unitUploadAborted(quint64 deviceSerial, quint64 measurementID)
{
    if (!currentMeasurement || currentMeasurement->getMeasurementID() != measurementID)
        return;
    for (int row = 0; row < rowCount(); ++row) {
        KevroKit* kit = kitAt(row);
        if (!kit || !kit->getKitDeviceSerials().contains(deviceSerial)
            || kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() != KevroKit::STATE_UPLOADING)
            continue;
        // The mark comes before the state, because a stopped kit without it is just what
        // updateKitState picks for a new upload.
        kit->setUploadFailed(true);
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_STOPPED);
    }
}

// Sends a processed kit through processing again by putting it back to uploaded. Kits in other
// states are left alone. The new run starts at once only in automatic mode, with a current
// measurement and no failure mark; otherwise the kit waits in STATE_UPLOADED.
void KevroKitModel::resetKitProcessed(QString kitID)
{
    KevroKit* kit = kitById(kitID);
    if (!kit || kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() != KevroKit::STATE_PROCESSED)
        return;
    kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADED);
    updateKitState(kit);
}

// Repairs the states of a reopened measurement's kits: a kit whose units' data are not all on
// the host goes back to stopped, and states that only last while the program runs (uploading,
// processing, initialising) go to what they stand for after a restart.
void KevroKitModel::checkIfStateRevert(Measurement* measurement)
{
    if (!measurement)
        return;
    // This must come before the loop: an old measurement has no upload record, so its finished
    // kits would seem to lack their data and be set back to stopped.
    populateDevicesUploadedLegacy(measurement);
    measurement->checkForDeletedMeasurements();
    // The loop walks this model's rows, while the step above reads the measurement's own kit list,
    // so the model must already show the kits of this measurement.
    for (int row = 0; row < rowCount(); ++row) {
        KevroKit* kit = kitAt(row);
        if (!kit)
            continue;
        const int state = kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt();
        const quint64 hip = kit->getHipSerial();
        const quint64 backpack = kit->getBpSerial();
        // An empty slot is not missing data: a kit with only a hip unit needs just that unit's
        // upload.
        const bool dataMissing = (hip != 0 && !measurement->isDeviceUploaded(hip))
                || (backpack != 0 && !measurement->isDeviceUploaded(backpack));
        // The comparison goes by rank, so it covers uploaded, processing and processed. A kit in
        // STATE_UPLOADING, rank 5 against 6, is left to the switch below, which also sets it to
        // stopped.
        if (kit->isMinimumKitState(state, KevroKit::STATE_UPLOADED) && dataMissing) {
            // Missing data win over the repair below: the kit must be uploaded again.
            kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_STOPPED);
            continue;
        }
        switch (state) {
        case KevroKit::STATE_UPLOADING:
            kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_STOPPED);
            break;
        case KevroKit::STATE_PROCESSING:
            // The data are complete at this point, so only the processing has to be repeated;
            // updateKitState can start it from here.
            kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADED);
            break;
        case KevroKit::STATE_INITIALIZED:
            // The units may have begun recording while the program was closed. From STATE_RUNNING,
            // updateKitState can go on to stopped once they are done.
            kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_RUNNING);
            break;
        default:
            break;
        }
    }
}

void KevroKitModel::populateDevicesUploadedLegacy(Measurement* measurement)
{
    // A measurement stored with exactly this version still counts as old.
    if (!measurement || measurement->getSerializationVersion() > kKevroKitModelLegacyUploadVersion)
        return;
    // Works on a copy of the list, so changes to the measurement's own list during the loop do not
    // disturb it.
    const QList<Storable*> kits = *measurement->getKitList();
    for (Storable* item : kits) {
        auto* kit = qobject_cast<KevroKit*>(item);
        // Reaching STATE_UPLOADED is taken as evidence that the data of both units arrived; kits
        // that have not got so far add nothing to the record.
        if (!kit
            || !kit->isMinimumKitState(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(),
                                       KevroKit::STATE_UPLOADED))
            continue;
        for (quint64 serial : { kit->getHipSerial(), kit->getBpSerial() }) {
            // The check keeps a unit that is already recorded, for example through another kit,
            // from being added twice.
            if (serial != 0 && !measurement->isDeviceUploaded(serial))
                measurement->addUploadedDevice(serial);
        }
    }
}
