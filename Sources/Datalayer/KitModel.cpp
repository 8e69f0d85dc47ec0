/*
 * Presents kits as the rows of a list and derives each kit's condition from the rows its units
 * have in the device model. The rows come either from the model's own list, filled by a folder
 * scan, or from a measurement's list, which the model shows until that measurement is forgotten. A
 * data change in the device model triggers a complete recount of the kits that matter, and a
 * counter is announced only when its value differs. The unit queries share one routine that
 * answers none, partly or fully. Edition-specific behaviour sits in hooks that have no effect
 * here.
 */
#include "KitModel.h"
#include "Gui/QmlRegistration.h"

#include "Datalayer/DevicesModel.h"
#include "Datalayer/Kit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QQmlEngine>

KitModel::KitModel(DevicesModel* devModel, MeasurementController* measurementController, bool isKitsInMeasurement,
                   QObject* parent)
    : StandardModel(parent, true)
    , devModel(devModel)
    , measurementController(measurementController)
    , isKitsInMeasurement(isKitsInMeasurement)
{
    // Remembers the model's own list, since dataList is pointed at a measurement's list while that
    // measurement is shown.
    ownKits = dataList;
    if (devModel)
        connect(devModel, &QAbstractItemModel::dataChanged, this, &KitModel::update);
}

KitModel::~KitModel()
{
    // Kits of a scan still running or still queued for this model are taken, then dropped below.
    if (scanPrototype)
        scanPrototype->finishScanFor(this);
    // Another model may have taken over the measurement in the meantime; its link must stay.
    if (currentMeasurement && currentMeasurement->getKitInMeasurementModel() == this)
        currentMeasurement->setKitInMeasurementModel(nullptr);
    // Drops the model's own kits only. When a measurement is shown, dataList is the measurement's
    // list and is left alone.
    dropKits(*ownKits);
}

void KitModel::dropKits(const QList<Storable*>& kits)
{
    // Later: a screen or a queued call may still hold a kit while the list lets go of it.
    for (Storable* kit : kits) {
        if (kit)
            kit->deleteLater();
    }
}

void KitModel::registerQmlTypes()
{
    QmlRegistration::enumerations<KitModel>("KitStateStatusEnum", "KitStateStatus");
}

QVariant KitModel::data(const QModelIndex& index, int role) const
{
    Q_UNUSED(index)
    Q_UNUSED(role)
    return QVariant();
}

QHash<int, QByteArray> KitModel::roleNames() const
{
    return QHash<int, QByteArray>();
}

void KitModel::reorder()
{
}

void KitModel::showOwnList()
{
    beginResetModel();
    dataList = ownKits;
    endResetModel();
    emit modelCountChanged();
}

// The rows are the measurement's own list, so there is nothing to remove here; the empty reset
// only makes the views read the rows again.
void KitModel::measurementKitRemoved()
{
    beginResetModel();
    endResetModel();
    emit modelCountChanged();
}

void KitModel::forgetMeasurement(Measurement* measurement)
{
    // A measurement that is not the one shown must not switch the rows back to the own list.
    if (!measurement || measurement != currentMeasurement)
        return;
    disconnect(measurement, &Measurement::deviceUploaded, this, &KitModel::deviceUploaded);
    disconnect(measurement, &Measurement::kitInMeasurementDeleted, this, &KitModel::measurementKitRemoved);
    currentMeasurement = nullptr;
    showOwnList();
}

// ---- lookups ----

Kit* KitModel::getKitByIndex(int row) const
{
    // Callers pass on the -1 of a failed search unchecked, so an out-of-range row has to give
    // null.
    if (!dataList || row < 0 || row >= dataList->size())
        return nullptr;
    return qobject_cast<Kit*>(dataList->at(row));
}

// Searches from the top, so the first row wins if two kits share an id; -1 when none matches.
int KitModel::getKitIndexByID(quint64 id) const
{
    if (!dataList)
        return -1;
    for (int row = 0; row < dataList->size(); ++row) {
        auto* kit = qobject_cast<Kit*>(dataList->at(row));
        if (kit && kit->getID() == id)
            return row;
    }
    return -1;
}

Kit* KitModel::getKitByID(quint64 id) const
{
    return getKitByIndex(getKitIndexByID(id));
}

int KitModel::getKitIndexByIdQML(QString kitID) const
{
    return getKitIndexByID(Helper::quint64FromHexString(kitID));
}

Kit* KitModel::getKitByIdString(QString kitID) const
{
    Kit* kit = getKitByID(Helper::quint64FromHexString(kitID));
    // A parentless object returned to QML from an invokable method would otherwise belong to the
    // QML engine, whose garbage collector could delete the kit while it is still listed.
    if (kit)
        QQmlEngine::setObjectOwnership(kit, QQmlEngine::CppOwnership);
    return kit;
}

QStringList KitModel::getKitIDs() const
{
    QStringList ids;
    // Hexadecimal without prefix, the form the text lookups parse: id 255 becomes "ff".
    for (Kit* kit : kitsInRows())
        ids << QString::number(kit->getID(), 16);
    return ids;
}

QVariant KitModel::getDataByID(QString kitID, int roleName) const
{
    const int row = kitID.isEmpty() ? -1 : getKitIndexByIdQML(kitID);
    if (row < 0)
        return QVariant(QString());
    return data(index(row, 0), roleName);
}

void KitModel::setDataByID(QString kitID, QVariant value, int roleName)
{
    const int row = getKitIndexByIdQML(kitID);
    if (row >= 0)
        setData(row, value, roleName);
}

QString KitModel::getKitAttribute(quint64 kitID, int attribute) const
{
    Kit* kit = getKitByID(kitID);
    return kit ? kit->getKitAttributeQML(attribute) : QString();
}

QString KitModel::getKitAttributeQML(QString kitIdStr, int kitAttribute) const
{
    return getKitAttribute(Helper::quint64FromHexString(kitIdStr), kitAttribute);
}

void KitModel::setKitAttribute(quint64 kitID, int attribute, QString value)
{
    if (Kit* kit = getKitByID(kitID))
        kit->setKitAttribute(attribute, QVariant(value));
}

void KitModel::setKitAttributeQML(QString kitIdStr, int kitAttribute, QString value)
{
    setKitAttribute(Helper::quint64FromHexString(kitIdStr), kitAttribute, value);
}

uchar KitModel::getKitNumberInState(int stateAttribute, int targetState) const
{
    quint8 number = 0;
    for (Kit* kit : kitsInRows()) {
        // A kit whose state was never set reads as empty text, which toInt() turns into 0, so it
        // counts when targetState is 0.
        if (kit->getKitAttribute(stateAttribute).toInt() == targetState)
            ++number;
    }
    return number;
}

bool KitModel::hasDataForTrack(QString kitID, int trackID) const
{
    Kit* kit = getKitByID(Helper::quint64FromHexString(kitID));
    if (!kit || !currentMeasurement)
        return false;
    // One unit with samples for the track is enough; the other units may have none.
    for (quint64 serial : kit->getKitDeviceSerials()) {
        if (currentMeasurement->getNumberOfSamples(serial, Track::TrackIDs(trackID)) > 0)
            return true;
    }
    return false;
}

bool KitModel::contains(QString serial)
{
    const quint64 unit = Helper::quint64FromHexString(serial);
    for (Kit* kit : kitsInRows()) {
        if (kit->getKitDeviceSerials().contains(unit))
            return true;
    }
    return false;
}

// ---- unit-state queries ----

QList<int> KitModel::unitRows(const Kit* kit) const
{
    // Holds one entry per serial, with -1 for a unit the device model does not know. Leaving such
    // units out would make an incomplete kit look complete in countUnits().
    QList<int> rows;
    for (quint64 serial : kit->getKitDeviceSerials())
        rows << (devModel ? devModel->getDeviceIndexBySerial(QString::number(serial, 16)) : -1);
    return rows;
}

QVariant KitModel::unitValue(int row, int role) const
{
    if (!devModel || row < 0)
        return QVariant();
    return devModel->data(devModel->index(row, 0), role);
}

// Runs the test on each known unit and compares the passes with the number of all the kit's units.
// With rows 4, -1 and 7 at most two can pass, so the kit is KIT_PARTLY at best.
template<typename Test>
KitModel::KitStateStatus KitModel::countUnits(const Kit* kit, Test test) const
{
    if (!kit)
        return KIT_NONE;
    const QList<int> rows = unitRows(kit);
    int passed = 0;
    for (int row : rows) {
        if (row >= 0 && test(row))
            ++passed;
    }
    // Must come before the comparison below: a kit without units has 0 passes of 0 and would
    // otherwise count as KIT_FULLY.
    if (passed == 0)
        return KIT_NONE;
    return passed == rows.size() ? KIT_FULLY : KIT_PARTLY;
}

KitModel::KitStateStatus KitModel::isKitOnline(Kit* kit) const
{
    return countUnits(kit, [this](int row) { return unitValue(row, DevicesModel::OnlineRole).toBool(); });
}

KitModel::KitStateStatus KitModel::isKitOnline(quint64 kitID) const
{
    return isKitOnline(getKitByID(kitID));
}

KitModel::KitStateStatus KitModel::isKitOnlineQML(QString kitID) const
{
    return isKitOnline(Helper::quint64FromHexString(kitID));
}

KitModel::KitStateStatus KitModel::areKitDevicesCharged(Kit* kit) const
{
    return countUnits(kit, [this](int row) {
        // The voltage is read through its text; text that is not a plain number gives 0. A unit
        // exactly at the threshold does not count as charged.
        return unitValue(row, DevicesModel::BatteryVoltageRole).toString().toDouble() > kChargedVolts;
    });
}

KitModel::KitStateStatus KitModel::isKitInDeviceState(Kit* kit, VereravuZuvoro::DeviceState state) const
{
    return countUnits(kit, [this, kit, state](int row) {
        const int unitState = unitValue(row, DevicesModel::StateRole).toInt();
        qDebug().noquote() << "Kit " + kit->getName() + " device "
                + QString::number(Helper::quint64FromHexString(unitValue(row, DevicesModel::DeviceSerialRole).toString()))
                + " state " + unitValue(row, DevicesModel::StateStringRole).toString();
        return unitState == state;
    });
}

KitModel::KitStateStatus KitModel::isKitInDeviceStateQML(Kit* kit, int deviceState) const
{
    return isKitInDeviceState(kit, VereravuZuvoro::DeviceState(deviceState));
}

// Takes the highest memory level among the units that are online. The result 0 can therefore also
// mean that no unit is online or that the kit is null.
quint8 KitModel::getFullestKitMemory(Kit* kit) const
{
    quint8 fullest = 0;
    if (!kit)
        return fullest;
    for (int row : unitRows(kit)) {
        if (row < 0 || !unitValue(row, DevicesModel::OnlineRole).toBool())
            continue;
        fullest = qMax(fullest, quint8(unitValue(row, DevicesModel::MemoryLevelRole).toUInt()));
    }
    return fullest;
}

bool KitModel::isKitAvailable(Kit* kit)
{
    // Each condition must hold for all units: one unit that is offline, busy or not charged makes
    // the whole kit unavailable.
    return kit && isKitOnline(kit) == KIT_FULLY && isKitInDeviceState(kit, VereravuZuvoro::STATE_IDLE) == KIT_FULLY
            && areKitDevicesCharged(kit) == KIT_FULLY;
}

bool KitModel::isKitAvailable(quint64 kitID)
{
    Kit* kit = getKitByID(kitID);
    return kit && isKitAvailable(kit);
}

void KitModel::setNewKitState(Kit* kit, int stateAttribute, int newState)
{
    // Kit::setKitState() saves and announces even an unchanged state, so the comparison here
    // spares a needless write and signal. A never-set state reads as 0, hence setting 0 on such a
    // kit stores nothing.
    if (kit && kit->getKitAttribute(stateAttribute).toInt() != newState)
        kit->setKitState(stateAttribute, newState);
}

// ---- edition hooks: nothing in the base ----

QString KitModel::kitStateToString(int state)
{
    Q_UNUSED(state)
    return tr("Unknown Kit State");
}

void KitModel::addSelectedKitsToMeasurement(QString measurementID) { Q_UNUSED(measurementID) }
void KitModel::addAllOnlineKitsToMeasurement(quint64 measurementID) { Q_UNUSED(measurementID) }
void KitModel::checkIfStateRevert(Measurement* measurement) { Q_UNUSED(measurement) }
// With this answer, update() counts each running kit as running in another measurement as well.
bool KitModel::isKitActive(Kit* kit)
{
    Q_UNUSED(kit)
    return false;
}
void KitModel::setData(int row, const QVariant& value, int role)
{
    Q_UNUSED(row)
    Q_UNUSED(value)
    Q_UNUSED(role)
}
void KitModel::updateKitState(Kit* kit) { Q_UNUSED(kit) }
void KitModel::setKitUploaded(Kit* kit) { Q_UNUSED(kit) }

// ---- list changes ----

void KitModel::addKit(Kit* kit)
{
    if (kit)
        prependItem(kit);
}

void KitModel::deleteKitByIdQML(QString kitID)
{
    Kit* kit = getKitByID(Helper::quint64FromHexString(kitID));
    if (!kit)
        return;
    // The kit leaves the list first; deletion follows from the event loop, and a row still
    // pointing to the kit would then dangle.
    removeItem(kit);
    dropKits({ kit });
}

void KitModel::clearKitsInMeasurementList()
{
    if (dataList) {
        for (Storable* item : qAsConst(*dataList)) {
            // Dropped kits live on until the event loop deletes them, and a state change in that
            // time must no longer reach this model's listeners.
            if (auto* kit = qobject_cast<Kit*>(item))
                disconnect(kit, &Kit::kitStateChanged, this, &KitModel::kitStateChanged);
        }
        // Needs the list still filled, so it precedes clear().
        dropKits(*dataList);
    }
    clear();
}

void KitModel::reloadStorables()
{
    if (dataList)
        dropKits(*dataList);
    clear();
    Kit* prototype = KitClasses::makePrototype(VelkorHelper::getSelectedApp());
    if (!prototype)
        return;
    // Both arrive queued in this thread. Kits of a superseded scan would be listed twice.
    const quint64 generation = ++scanGeneration;
    // The lambda keeps the number its scan started with. If a scan numbered 4 is followed by one
    // numbered 5, a late kit of the first finds 4 unequal to 5 and is dropped instead of listed.
    connect(prototype, &Kit::loadedKitFromDisk, this, [this, generation](Kit* kit) {
        if (generation == scanGeneration)
            addKit(kit);
        else if (kit)
            dropKits({ kit });
    });
    connect(prototype, &Storable::scanFinished, this, &KitModel::reorder);
    // Kept so that the destructor can finish a scan that still delivers to this model.
    scanPrototype = prototype;
    prototype->scanForFilesAndLoadParallel(true);
}

bool KitModel::loadKitsForMeasurement(Measurement* measurement)
{
    // Loading the same measurement again would otherwise connect deviceUploaded a second time, and
    // each upload would be handled twice.
    if (currentMeasurement) {
        disconnect(currentMeasurement, &Measurement::deviceUploaded, this, &KitModel::deviceUploaded);
        disconnect(currentMeasurement, &Measurement::kitInMeasurementDeleted, this, &KitModel::measurementKitRemoved);
    }
    beginResetModel();
    if (measurement) {
        currentMeasurement = measurement;
        connect(measurement, &Measurement::deviceUploaded, this, &KitModel::deviceUploaded);
        // A kit removed from the measurement's list leaves the rows shown here.
        connect(measurement, &Measurement::kitInMeasurementDeleted, this, &KitModel::measurementKitRemoved,
                Qt::UniqueConnection);
        // The measurement loads its kits before its list is adopted, and all of it happens inside
        // the reset, so views do not see rows of the old list mixed with the new.
        measurement->loadKitsForMeasurement();
        dataList = measurement->getKitList();
        measurement->setKitInMeasurementModel(this);
        selectedKitsReady = selectedKitsOnline = selectedKitsCharged = 0;
        selectedKitsRunning = selectedKitsNumber = selectedKitsRunningOtherMeasurement = 0;
        selectedKitsFullestMemory = 0;
        for (Storable* item : qAsConst(*dataList)) {
            registerItem(item);
            if (auto* kit = qobject_cast<Kit*>(item))
                connect(kit, &Kit::kitStateChanged, this, &KitModel::kitStateChanged, Qt::UniqueConnection);
        }
        checkIfStateRevert(measurement);
    }
    reorder();
    endResetModel();
    emit modelCountChanged();
    emit kitStateChanged();
    return true;
}

// ---- selection and counters ----

void KitModel::setKitSelected(Kit* kit, bool selected)
{
    if (!kit)
        return;
    kit->setSelected(selected);
    for (quint64 serial : kit->getKitDeviceSerials()) {
        const int row = devModel ? devModel->getDeviceIndexBySerial(QString::number(serial, 16)) : -1;
        const QModelIndex unit = row >= 0 ? devModel->index(row, 0) : QModelIndex();
        // Runs a full recount for each unit, so selecting a kit with four units recounts four
        // times. A unit missing from the device model passes an invalid index, which names no
        // unit.
        update(unit, unit);
    }
}

// Returns a separate list, so callers may change the rows while walking it. Entries that are not
// kits are skipped, which means a position here need not equal the row in dataList.
QList<Kit*> KitModel::kitsInRows() const
{
    QList<Kit*> kits;
    if (!dataList)
        return kits;
    for (Storable* item : qAsConst(*dataList)) {
        if (auto* kit = qobject_cast<Kit*>(item))
            kits << kit;
    }
    return kits;
}

void KitModel::setAllKitsSelected(bool selected)
{
    for (Kit* kit : kitsInRows())
        setKitSelected(kit, selected);
}

void KitModel::setAvailableKitsSelected(Measurement* measurement)
{
    const QList<quint64> inMeasurement = measurement ? measurement->getKitIDsInMeasurement() : QList<quint64>();
    // Kits that fail the condition are deselected, not left as they were. Without a measurement no
    // kit is excluded for being in it.
    for (Kit* kit : kitsInRows())
        setKitSelected(kit, !inMeasurement.contains(kit->getID()) && isKitAvailable(kit));
}

void KitModel::setAllKitsNotInMeasurementSelected(Measurement* measurement)
{
    const QList<quint64> inMeasurement = measurement ? measurement->getKitIDsInMeasurement() : QList<quint64>();
    for (Kit* kit : kitsInRows())
        setKitSelected(kit, !inMeasurement.contains(kit->getID()));
}

void KitModel::forceUpdate()
{
    update(QModelIndex(), QModelIndex());
}

void KitModel::updateAllKitStates()
{
    for (Kit* kit : kitsInRows())
        updateKitState(kit);
}

QString KitModel::changedUnitSerial(const QModelIndex& unitRow) const
{
    if (!devModel || !unitRow.isValid())
        return QString();
    // Only the row number of the given index is used; the index itself is built anew from the
    // device model.
    return devModel->data(devModel->index(unitRow.row(), 0), DevicesModel::DeviceSerialRole).toString();
}

// Refreshes the kit that contains the changed unit, then counts from zero over all rows, so the
// totals do not depend on which unit changed or on earlier results.
void KitModel::update(const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles)
{
    Q_UNUSED(last)
    Q_UNUSED(roles)
    const quint64 serial = Helper::quint64FromHexString(changedUnitSerial(first));

    int number = 0, online = 0, running = 0, runningOther = 0, charged = 0, ready = 0;
    quint8 memory = 0;
    // An edition hook may change the list: walk a copy.
    for (Kit* kit : kitsInRows()) {
        if (serial != 0 && kit->getKitDeviceSerials().contains(serial)) {
            if (isKitsInMeasurement)
                updateKitState(kit);
            // The base model has no columns, so no cell to refresh.
            const int row = dataList->indexOf(kit);
            if (row >= 0 && columnCount() > 0)
                emit dataChanged(index(row, 0), index(row, 0), QVector<int>());
            emit modelCountChanged();
        }
        // A measurement's model counts all its kits, any other model only the selected ones.
        if (!kit->isSelected() && !isKitsInMeasurement)
            continue;
        ++number;
        qDebug().noquote() << "***Kit" + kit->getKitAttributeQML(1) + " is selected: total " + QString::number(number);
        // From here on only fully online kits count. Of five selected kits, four fully online,
        // three of those charged and two of these idle, the result is number 5, online 4, charged
        // 3 and ready 2.
        if (isKitOnline(kit) != KIT_FULLY)
            continue;
        ++online;
        // A single unit running or waiting to record makes the kit count as running, whereas ready
        // below needs every unit idle.
        if (isKitInDeviceState(kit, VereravuZuvoro::STATE_RUNNING) != KIT_NONE
            || isKitInDeviceState(kit, VereravuZuvoro::STATE_WAIT_RECORD) != KIT_NONE) {
            ++running;
            if (!isKitActive(kit))
                ++runningOther;
        }
        if (areKitDevicesCharged(kit) == KIT_FULLY) {
            ++charged;
            if (isKitInDeviceState(kit, VereravuZuvoro::STATE_IDLE) == KIT_FULLY) {
                ++ready;
                // Covers ready kits only; a full memory in a kit that is busy or not charged does
                // not show in this value.
                memory = qMax(memory, getFullestKitMemory(kit));
            }
        }
    }

    // Sets one field and emits its signal before the next field is stored, so a directly connected
    // slot still reads the old values of the counters that follow.
    const auto store = [this](auto& field, auto value, void (KitModel::*changed)()) {
        if (field == value)
            return;
        field = value;
        emit(this->*changed)();
    };
    store(selectedKitsRunning, running, &KitModel::selectedKitsRunningChanged);
    store(selectedKitsOnline, online, &KitModel::selectedKitsOnlineChanged);
    store(selectedKitsReady, ready, &KitModel::selectedKitsReadyChanged);
    store(selectedKitsCharged, charged, &KitModel::selectedKitsChargedChanged);
    store(selectedKitsFullestMemory, memory, &KitModel::selectedKitsMemoryChanged);
    store(selectedKitsNumber, number, &KitModel::selectedKitsNumberChanged);
    store(selectedKitsRunningOtherMeasurement, runningOther, &KitModel::selectedKitsRunningOtherMeasurementChanged);
}

void KitModel::deviceUploaded(qulonglong deviceSerial, Measurement* measurement)
{
    if (!measurement)
        return;
    // Works on a copy of the list, since the setKitUploaded() hook may change the original.
    const QList<Storable*> kits = *measurement->getKitList();
    for (Storable* item : kits) {
        auto* kit = qobject_cast<Kit*>(item);
        if (!kit)
            continue;
        const QList<quint64> serials = kit->getKitDeviceSerials();
        if (!serials.contains(deviceSerial))
            continue;
        // The kit counts as uploaded only once all its units are: with three units, the first two
        // uploads end here without effect and the third calls the hook.
        bool all = true;
        for (quint64 serial : serials)
            all = all && measurement->isDeviceUploaded(serial);
        if (all)
            setKitUploaded(kit);
        // Ends the search at the first kit containing the unit, even when that kit is not complete
        // yet.
        return;
    }
}
