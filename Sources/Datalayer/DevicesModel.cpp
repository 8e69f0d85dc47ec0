/*
 * Presents sensor units as a flat list of roles and finds them by serial. Reads go through
 * roleNames and data, which asks the live unit on each call, so no value is cached here. Lookup by
 * text compares the rows' "Name" role, while lookup by number walks the stored units directly.
 * Writes run the other way: setDataBySerial finds the row, setData changes the unit, and the
 * unit's own change signals refresh the row. The measurement controller has to be set before units
 * are prepended, or prependItem skips the step that creates their recording lists.
 */
#include "DevicesModel.h"
#include "Gui/QmlRegistration.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"

#include <QDebug>
#include <QQmlEngine>

DevicesModel::DevicesModel(QObject* parent)
    : StandardModel(parent, true)
{
    setEraseFileOnRemove(true);
    qDebug() << " In DevicesModel constructor.  pointer: " << this;
}

DevicesModel::~DevicesModel() = default;

void DevicesModel::registerQmlTypes()
{
    QmlRegistration::enumerations<DevicesModel>("DeviceRoleEnum", "DeviceRoles");
}

// QML delegates reach a role only by the name listed here, so a new role needs an entry in this
// table as well as a case in data(). The serial goes out as "Name", and the by-serial lookups
// compare exactly that value.
QHash<int, QByteArray> DevicesModel::roleNames() const
{
    struct RoleName
    {
        int role;
        const char* name;
    };
    // DoriAnchorPosition (277) has no name: the screens never read it.
    static const RoleName names[] = {
        { BtAddressRole, "BtAddress" },
        { UsbPortRole, "UsbPort" },
        { BtConnRole, "BtConnected" },
        { UsbConnRole, "UsbConnected" },
        { StateRole, "DevState" },
        { StateStringRole, "DevStateString" },
        { DeviceSerialRole, "Name" },
        { OnlineRole, "Online" },
        { FirmwareRole, "Firmware" },
        { BtIdentificationRole, "BtIdentification" },
        { BatteryVoltageRole, "BatteryVoltage" },
        { MemoryLevelRole, "MemoryLevel" },
        { IsChargingRole, "IsCharging" },
        { ChargingCurrentRole, "ChargingCurrent" },
        { DeviceLabel, "DeviceLabel" },
        { DoriNID, "DoriNID" },
        { DoriEUI, "DoriEUI" },
        { DeviceFeatures, "DeviceFeatures" },
        { DeviceRole, "DeviceRole" },
        { DoriAddress, "DoriAddress" },
        { DevicePosition, "DevicePosition" },
        { DeviceLocation, "DeviceLocation" },
        { WifiConnected, "WifiConnected" },
        { WifiQuality, "WifiQuality" },
        { PingTime, "PingTime" },
        { LastCalibration, "LastCalib" },
        { BluetoothEnabled, "BluetoothEnabled" },
        { AnsweringRole, "Answering" },
    };
    QHash<int, QByteArray> roles;
    for (const RoleName& r : names)
        roles.insert(r.role, r.name);
    return roles;
}

VereravuZuvoro* DevicesModel::unitAt(int row) const
{
    return entryAt<VereravuZuvoro>(row);
}

QVariant DevicesModel::data(const QModelIndex& index, int role) const
{
    // The list is flat: an index below another row has no value.
    if (index.parent().isValid())
        return QVariant();
    const VereravuZuvoro* unit = unitAt(index.row());
    if (!unit)
        return QVariant();

    switch (role) {
    case BtAddressRole:
        return unit->getBtAddressString();
    case UsbPortRole:
        return unit->getUsbPort();
    case BtConnRole:
        return unit->isBtConnected();
    case UsbConnRole:
        return unit->isUsbConnected();
    case StateRole:
        return int(unit->getState());
    case StateStringRole:
        return unit->getStateString();
    case DeviceSerialRole:
        return unit->getSerialString();
    case OnlineRole:
        return unit->isOnline();
    case FirmwareRole:
        return unit->getFirmware();
    case BtIdentificationRole:
        return unit->getBtIdentificationString();
    case BatteryVoltageRole:
        // Scaled by 1000 and fixed to two decimals as text: a stored 3712 reads "3.71", a stored
        // 3700 reads "3.70".
        return QString::number(unit->getBatVoltage() / 1000.0, 'f', 2);
    case MemoryLevelRole:
        return int(unit->getMemoryLevel());
    case IsChargingRole:
        return unit->getIsCharging();
    case ChargingCurrentRole:
        return int(unit->getChargingCurrent());
    case DeviceLabel:
        return unit->getDeviceLabel();
    case DoriNID:
        // Decimal text, unlike the serial, which is shown in hexadecimal. As text the digits stay
        // exact, where a QML number is a double and rounds integers above 2^53.
        return QString::number(unit->getDoriNID());
    case DoriEUI:
        return QString::number(unit->getDoriEUI());
    case DeviceFeatures:
        return unit->getFeatures();
    case DeviceRole:
        return int(unit->getDeviceRole());
    case DoriAddress:
        return int(unit->getDoriAddress());
    case DevicePosition:
        return int(unit->getDevicePosition());
    case DeviceLocation:
        return unit->getDeviceLocation();
    case WifiConnected:
        return unit->isWifiConnected();
    case WifiQuality:
        return int(unit->getWifiLinkQuality());
    case PingTime:
        return unit->getPingTime();
    case LastCalibration:
        return unit->getLastCalibration();
    case BluetoothEnabled:
        // Gives the masked bits rather than a bool: 0 when the feature is off, the bit's own value
        // when it is on. Test it for truth; a strict comparison with true does not match.
        return unit->getFeatures() & VereravuZuvoro::kFeatureBtEnabled;
    case AnsweringRole:
        return unit->isAnswering();
    default:
        return QVariant();
    }
}

void DevicesModel::prependItem(Storable* item)
{
    StandardModel::prependItem(item);
    // The unit's list of recordings exists from now on, so uploads find it.
    auto* unit = qobject_cast<VereravuZuvoro*>(item);
    // The call is made for its side effect and the returned model is dropped. Without a controller
    // the unit is still in the list, only this preparation is left out.
    if (unit && measurementcontroller)
        measurementcontroller->getMeasurementsOnDeviceModel(unit->getSerial());
}

VereravuZuvoro* DevicesModel::getDeviceByIndex(int row) const
{
    return unitAt(row);
}

// Scans from row 0, so with duplicate serials the most recently prepended unit wins. The
// comparison is case-sensitive: "1A" does not find a unit shown as "1a".
int DevicesModel::getDeviceIndexBySerial(QString serial) const
{
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        if (data(index(row, 0), DeviceSerialRole).toString() == serial)
            return row;
    }
    return -1;
}

VereravuZuvoro* DevicesModel::getDeviceBySerial(quint64 serial) const
{
    if (dataList) {
        // qAsConst keeps the loop from detaching, and so copying, a list whose data is shared.
        for (Storable* item : qAsConst(*dataList)) {
            auto* unit = qobject_cast<VereravuZuvoro*>(item);
            if (unit && unit->getSerial() == serial)
                return unit;
        }
    }
    // The serial is logged in decimal, so the unit the screens show as "1a" appears here as 26.
    qDebug().noquote() << "Device with serial " + QString::number(serial) + " not found.";
    return nullptr;
}

QString DevicesModel::getDataBySerial(QString serial, int role) const
{
    const int row = getDeviceIndexBySerial(serial);
    if (row < 0)
        return QString();
    // The value passes through QVariant::toString, so a bool arrives as "true" or "false". Both
    // are non-empty strings and count as true in a QML condition; compare the text instead.
    return data(index(row, 0), role).toString();
}

QStringList DevicesModel::getSerials() const
{
    QStringList serials;
    const int rows = rowCount();
    // Each row adds one entry, so position i in the result is row i at the time of the call.
    for (int row = 0; row < rows; ++row)
        serials << data(index(row, 0), DeviceSerialRole).toString();
    return serials;
}

QObject* DevicesModel::getMeasurementsOnDeviceModel(QString DeviceSerialString)
{
    qDebug().noquote() << " getMeasurementsOnDeviceModel for dev serial: " + DeviceSerialString;
    const quint64 serial = Helper::quint64FromHexString(DeviceSerialString);
    // 0 doubles as the sign of an unreadable text, which is why no unit can be asked for under
    // serial 0.
    if (serial == 0) {
        qDebug().noquote() << " MeasurementsModel requested for invalid device serial!!! ";
        return nullptr;
    }
    if (!measurementcontroller)
        return nullptr;
    MeasurementsModel* model = measurementcontroller->getMeasurementsOnDeviceModel(serial);
    // An object without a parent that an invokable method returns to QML would otherwise belong to
    // the JavaScript engine, which could delete it during garbage collection while the controller
    // still uses it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// Emits no dataChanged itself: a written value reaches the screens through the unit's change
// signals.
void DevicesModel::setData(int row, QVariant value, int roleName)
{
    VereravuZuvoro* unit = unitAt(row);
    if (!unit)
        return;
    qDebug() << "Set value in Devicesmodel. Role: " << roleName << " value: " << value << " index: " << row
             << " deivce: " << unit;
    switch (roleName) {
    case DeviceLabel: {
        QString label = value.toString();
        if (label.isEmpty())
            label = VereravuZuvoro::defaultLabel(unit->getSerial());
        unit->setDeviceLabel(label);
        break;
    }
    case DeviceLocation:
        // A value that cannot be converted to a vector is not ignored: it sets the location to the
        // origin (0, 0, 0).
        unit->setDeviceLocation(value.canConvert<QVector3D>() ? value.value<QVector3D>() : QVector3D());
        break;
    default:
        break;
    }
}

void DevicesModel::setDataBySerial(QString deviceSerial, QVariant value, int roleName)
{
    // The row number is used at once and not kept, since every prepended unit shifts the rows
    // below it.
    const int row = getDeviceIndexBySerial(deviceSerial);
    if (row < 0) {
        qDebug().noquote() << "ERROR: Device with serial " + deviceSerial + " not found in model";
        return;
    }
    setData(row, value, roleName);
}
