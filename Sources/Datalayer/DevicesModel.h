#pragma once
// The list of sensor units (VereravuZuvoro) that the screens and the controllers share: one row
// per unit, its identity and live status as roles. The application keeps one list of all known
// units, which the device manager fills and through which units are found by serial; kits and
// places show their own unit copies through further instances (setDataList).
//
// Rows keep the order of insertion, new units first. A unit's change signals refresh its row;
// removing a row erases the unit's file.

#include "Datalayer/StandardModel.h"

#include <QStringList>
#include <QVariant>

class MeasurementController;
class VereravuZuvoro;

class DevicesModel : public StandardModel
{
    Q_OBJECT

public:
    enum DeviceRoles {
        BtAddressRole = Qt::UserRole + 1, // 257
        UsbPortRole,
        BtConnRole,
        UsbConnRole,
        StateRole,
        StateStringRole,
        DeviceSerialRole, // 263
        OnlineRole,
        FirmwareRole,
        BtIdentificationRole,
        BatteryVoltageRole,
        MemoryLevelRole,
        IsChargingRole,
        ChargingCurrentRole, // 270
        DeviceLabel,
        DoriNID,
        DoriEUI,
        DeviceFeatures,
        DeviceRole,
        DoriAddress,
        DoriAnchorPosition, // 277: no name and no value
        DevicePosition,
        DeviceLocation,
        WifiConnected, // 280
        WifiQuality,
        PingTime,
        LastCalibration,
        BluetoothEnabled, // 284
        // False while an online unit's answers are overdue.
        AnsweringRole
    };
    Q_ENUM(DeviceRoles)

    // An empty list of its own; the model has no Qt parent whatever `parent` is.
    explicit DevicesModel(QObject* parent = nullptr);
    ~DevicesModel() override;

    // The QML type through which the screens read DeviceRoles ("DeviceRoleEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setMesurementController(MeasurementController* controller) { measurementcontroller = controller; }

    // Inserts the unit at row 0 and makes sure the measurement controller keeps a list of the
    // unit's measurements from now on. Only units of the application's list pass through here.
    void prependItem(Storable* item);

    // The unit at a row; null outside the list.
    VereravuZuvoro* getDeviceByIndex(int row) const;
    // The first row whose serial text (lower-case hexadecimal, as the "Name" role) equals the
    // text exactly; -1 when none does.
    int getDeviceIndexBySerial(QString serial) const;
    // The first unit with that serial; null, with a log line, when none has it.
    VereravuZuvoro* getDeviceBySerial(quint64 serial) const;

    // The role value of the unit with that serial text, as text; empty when no row has it.
    Q_INVOKABLE QString getDataBySerial(QString serial, int role) const;
    // The serials of all rows in row order, as lower-case hexadecimal texts.
    Q_INVOKABLE QStringList getSerials() const;
    // The measurement controller's list of the measurements on that unit (hexadecimal serial),
    // kept by the program; null for serial 0 or a text that is no number.
    Q_INVOKABLE QObject* getMeasurementsOnDeviceModel(QString DeviceSerialString);

    // The item-model form of setData stays reachable beside the slot below.
    using StandardModel::setData;

public slots:
    // Writes into the unit of that row; only the label (an empty text gives the default label)
    // and the location are writable, other roles and rows outside the list are ignored.
    void setData(int row, QVariant value, int roleName);
    // setData on the row of the unit with that serial text; logs when no row has it.
    void setDataBySerial(QString deviceSerial, QVariant value, int roleName);

private:
    VereravuZuvoro* unitAt(int row) const;

    MeasurementController* measurementcontroller = nullptr;
};
