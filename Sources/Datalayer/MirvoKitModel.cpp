/*
 * Shows kits as rows and keeps the unit copies inside them in step with the live units of
 * devModel. A change of a live unit enters through update, which copies its values into each
 * listed kit with that serial, then moves the kit's state on and announces the row. That
 * announcement, like row changes and resets, leads to a recount of the units. Kit ids go out as
 * hexadecimal text.
 */
#include "MirvoKitModel.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MirvoKit.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

MirvoKitModel::MirvoKitModel(DevicesModel* devModel, MeasurementController* measurementController,
                             bool isKitsInMeasurement, QObject* parent)
    : KitModel(devModel, measurementController, isKitsInMeasurement, parent)
{
    // Kits come and go with row changes and resets; units come and go as a kit's row changes. A
    // reset (a measurement's kits loaded) is always announced.
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        // The count is stored before the signal, so the next row change is compared with the list
        // as loaded.
        lastDevicesCount = getDevicesCount();
        emit deviceCountChanged();
    });
    connect(this, &QAbstractItemModel::rowsInserted, this, &MirvoKitModel::checkDevicesCount);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &MirvoKitModel::checkDevicesCount);
    connect(this, &QAbstractItemModel::dataChanged, this, &MirvoKitModel::checkDevicesCount);
    connect(this, &StandardModel::modelCountChanged, this, &MirvoKitModel::checkDevicesCount);
}

void MirvoKitModel::registerQmlTypes()
{
    QmlRegistration::enumerations<MirvoKitModel>("MirvoKitEnum", "MirvoKitRole");
}

QHash<int, QByteArray> MirvoKitModel::roleNames() const
{
    return { { KitIDRole, "KitID" }, { SelectedRole, "KitSelected" }, { RangeConfig, "SensorRange" } };
}

MirvoKit* MirvoKitModel::kitAt(int row) const
{
    return entryAt<MirvoKit>(row);
}

QVariant MirvoKitModel::data(const QModelIndex& index, int role) const
{
    MirvoKit* kit = index.isValid() ? kitAt(index.row()) : nullptr;
    if (!kit)
        return QVariant();
    switch (role) {
    case KitIDRole:
        return QString::number(kit->getID(), 16);
    case SelectedRole:
        return kit->isSelected();
    case RangeConfig:
        return kit->getKitAttribute(MirvoKit::ATTR_KIT_SENSOR_CONFIG).toInt();
    default:
        return QVariant();
    }
}

// Takes a plain row instead of a model index. Only the selection and the sensor range can be
// written; other roles are logged and then ignored.
void MirvoKitModel::setData(int row, const QVariant& value, int role)
{
    MirvoKit* kit = kitAt(row);
    qDebug().nospace() << "Set value in mirvo Kitsmodel. Role: " << role << " value: " << value << " index: " << row
                       << " Kit: " << kit;
    if (!kit)
        return;
    if (role == SelectedRole)
        kit->setSelected(value.toBool());
    else if (role == RangeConfig)
        kit->setKitAttribute(MirvoKit::ATTR_KIT_SENSOR_CONFIG, value);
}

// ---- kit states ----

void MirvoKitModel::updateKitState(Kit* kit)
{
    if (!kit)
        return;
    const int state = kit->getKitAttribute(MirvoKit::ATTR_KIT_STATE).toInt();
    const auto all = [this, kit](VereravuZuvoro::DeviceState unitState) {
        return isKitInDeviceState(kit, unitState) == KIT_FULLY;
    };
    if (state == MirvoKit::STATE_CONFIGURED) {
        if (all(VereravuZuvoro::STATE_RUNNING) || all(VereravuZuvoro::STATE_WAIT_RECORD))
            setNewKitState(kit, MirvoKit::ATTR_KIT_STATE, MirvoKit::STATE_RUNNING);
    } else if (state == MirvoKit::STATE_RUNNING) {
        if (all(VereravuZuvoro::STATE_IDLE) || all(VereravuZuvoro::STATE_LOW_BATTERY))
            setNewKitState(kit, MirvoKit::ATTR_KIT_STATE, MirvoKit::STATE_STOPPED);
    }
}

// Sets the state whatever it was before, unlike the steps in updateKitState.
void MirvoKitModel::setKitUploaded(Kit* kit)
{
    setNewKitState(kit, MirvoKit::ATTR_KIT_STATE, MirvoKit::STATE_UPLOADED);
}

// ---- live status of the copies ----

void MirvoKitModel::updateDevice(quint64 serial)
{
    VereravuZuvoro* unit = (devModel && serial != 0) ? devModel->getDeviceBySerial(serial) : nullptr;
    if (!unit || !dataList)
        return;
    for (int row = 0; row < rowCount(); ++row) {
        MirvoKit* kit = kitAt(row);
        if (!kit || !kit->getKitDeviceSerials().contains(serial))
            continue;
        // Cannot be null after the check above, as long as the kit's units do not change in
        // between.
        VereravuZuvoro* copy = kit->getDevice(serial);
        copy->setState(unit->getState());
        copy->setOnline(unit->isOnline());
        copy->setAnswering(unit->isAnswering());
        copy->setUsbConnected(unit->isUsbConnected());
        copy->setBtConnected(unit->isBtConnected());
        copy->setBatVoltage(unit->getBatVoltage());
        copy->setWifiConnected(unit->isWifiConnected());
        copy->newWifiLinkQuality(unit->getWifiLinkQuality());
        copy->newPingTime(unit->getPingTime());
        copy->setFeatures(unit->getFeatures());
        copy->setMemoryLevel(unit->getMemoryLevel());
    }
}

void MirvoKitModel::updateAllDevices()
{
    for (int row = 0; row < rowCount(); ++row) {
        if (MirvoKit* kit = kitAt(row)) {
            for (quint64 serial : kit->getKitDeviceSerials())
                updateDevice(serial);
        }
    }
}

// Only the first index is used, so a change that spans several units refreshes just that one.
void MirvoKitModel::update(const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles)
{
    Q_UNUSED(last)
    Q_UNUSED(roles)
    const quint64 serial = Helper::quint64FromHexString(changedUnitSerial(first));
    if (serial == 0)
        return;
    // The copies are refreshed before the kit states are judged and the rows announced, so views
    // that re-read a row find the new values.
    updateDevice(serial);
    for (int row = 0; row < rowCount(); ++row) {
        MirvoKit* kit = kitAt(row);
        if (!kit || !kit->getKitDeviceSerials().contains(serial))
            continue;
        updateKitState(kit);
        emit dataChanged(index(row, 0), index(row, 0), QVector<int>());
    }
}

// ---- counting, lookups, measurements ----

int MirvoKitModel::getDevicesCount() const
{
    int count = 0;
    for (int row = 0; row < rowCount(); ++row) {
        if (Kit* kit = getKitByIndex(row))
            count += kit->getKitDeviceSerials().size();
    }
    return count;
}

void MirvoKitModel::checkDevicesCount()
{
    const int count = getDevicesCount();
    // Swapping one unit for another leaves the sum unchanged and sends no signal.
    if (count == lastDevicesCount)
        return;
    lastDevicesCount = count;
    emit deviceCountChanged();
}

QString MirvoKitModel::getFirstKitID() const
{
    Kit* kit = getKitByIndex(0);
    return kit ? QString::number(kit->getID(), 16) : QStringLiteral("0");
}

// Both ids arrive as hexadecimal text. The result is the id of the copy made in the measurement,
// or an empty text when the kit, the controller, the measurement or the copy is lacking.
QString MirvoKitModel::addKitToMeasurement(QString kitID, QString measurementID)
{
    Kit* kit = getKitByIdString(kitID);
    Measurement* measurement = (kit && measurementController)
            ? measurementController->getMeasurementOnHostById(Helper::quint64FromHexString(measurementID))
            : nullptr;
    if (!measurement)
        return QString();
    Kit* copy = measurement->copyKitToMeasurement(kit);
    return copy ? QString::number(copy->getID(), 16) : QString();
}

// Sorts by name in lower case, because plain character order puts capitals first: "Zeta" would
// otherwise come before "beta". Entries that are not kits return no key.
void MirvoKitModel::reorder()
{
    qCInfo(vkData).noquote() << " Before ordering mirvo Kits Model";
    sortList<QString>(
            [](Storable* item) {
                auto* kit = qobject_cast<Kit*>(item);
                return kit ? std::optional<QString>(kit->getName().toLower()) : std::nullopt;
            },
            [](const QString& a, const QString& b) { return a < b; });
    qCInfo(vkData).noquote() << " After ordering mirvo Kits Model";
}
