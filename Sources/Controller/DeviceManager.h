#pragma once
// The registry of the sensor units known to the program and the road of bytes between the
// controllers and the units: finds unit records by serial, row or Bluetooth address, creates
// records for units the link layer reports, keeps each record's online state and announces
// connections and disconnections, writes request frames through the interface manager and
// relays the units' frames and raw chunks to the message engines (the interface manager emits
// receivedMessageFromDevice and receivedDataFromDevice on this object).
//
// Records it creates belong to the unit list (they are children of the DevicesModel) and are
// saved as their "zdd" files at once. Lives in the GUI thread and takes no lock of its own.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class DevicesModel;
class InterfaceManager;
class VereravuZuvoro;

class DeviceManager : public QObject
{
    Q_OBJECT

public:
    explicit DeviceManager(DevicesModel* devicesModel);
    ~DeviceManager() override;

    void setInterfaceManager(InterfaceManager* manager) { ifManager = manager; }
    InterfaceManager* getInterfaceManager() const { return ifManager; }
    DevicesModel* getDevicesModel() const { return devModel; }

    // Through the interface manager, in the caller's thread.
    void writeToDevice(quint64 serial, QByteArray frame);
    void clearDeviceDataBuffers(quint64 serial);
    Q_INVOKABLE int numberOfConnectedIntefaces();

    // Lookups; the record is null (with a log line) when there is none.
    VereravuZuvoro* getDeviceBySerial(quint64 serial);
    VereravuZuvoro* getDeviceByIndex(int row);
    quint64 getDeviceSerial(int row);
    VereravuZuvoro* getDeviceBtAddress(QString address);
    bool getDeviceOnline(quint64 serial);
    QList<VereravuZuvoro*> getAllDevices() const;
    QList<quint64> getConnectedDeviceSerials() const;

    // A unit's serial query was answered (on a Bluetooth link with its address): the records of
    // that serial or address are updated, or a new record is made. True when one was made.
    bool addDeviceBySerial(quint64 serial, QString BtAddress);
    // A new Bluetooth link: a record known only by its address unless one has the address.
    bool addDeviceByBtAddress(QString BtAddress);
    // Sets the online state; only a change is announced.
    void setDeviceOnline(quint64 serial, bool online);

    void tryConnectToDevice(quint64 serial);

public slots:
    void tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress = QString(),
                            QString UsbPort = QString());
    void disconnectDevice(quint64 serial);
    void disconnectDeviceQml(QString DeviceSerialString);

signals:
    void receivedMessageFromDevice(quint64 currentDeviceSerial, QByteArray dataReceived);
    void receivedDataFromDevice(quint64 currentDeviceSerial, QByteArray dataReceived);
    void deviceConnected(quint64 deviceSerial);
    void deviceDisconnected(quint64 deviceSerial);
    void deviceAdded(quint64 deviceSerial);
    void deviceAdded(QString BluetoothAddress);

private:
    QList<VereravuZuvoro*> units() const;
    // Inserts a new record at row 0 of the unit list and saves it.
    void addRecord(VereravuZuvoro* unit);

    DevicesModel* devModel = nullptr;
    InterfaceManager* ifManager = nullptr;
};
