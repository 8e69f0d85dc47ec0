#pragma once
// The registry of the sensor units known to the program and the road of bytes between the
// controllers and the units: finds unit records by serial, row or Bluetooth address, creates
// records for units the link layer reports, keeps each record's online state and announces
// connections and disconnections, writes request frames through the interface manager and
// relays the units' frames and raw chunks to the message engines (the interface manager emits
// receivedMessageFromDevice and receivedDataFromDevice on this object).
//
// Records it creates or loads belong to the unit list (they are children of the DevicesModel)
// and are saved as their "zdd" files at once. It builds the views of the unit list that the
// screens show (children of the manager) and receives the values that the engines' query
// messages parse (the update slots). Lives in the GUI thread and takes no lock of its own.
//
// It also watches whether each online unit answers: from the first request written to a unit
// (once its link has written it) that has not been answered by any bytes of the unit, the unit's
// answers are awaited; once they
// are overdue (answerOverdueMs) the record is marked as not answering, and the unit's next bytes
// mark it as answering again. Requests a unit leaves unanswered by design (reboot, power-off)
// start no wait. The messages' own retries are not touched.

#include "Datalayer/VereravuZuvoro.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class DevicesModel;
class FilteredDevicesModel;
class FilteredHrBeltModel;
class FilteredKitsModel;
class HrBeltModel;
class InterfaceManager;
class KitModel;
class MeasurementController;
class StorableScanInbox;
class QTimer;

class DeviceManager : public QObject
{
    Q_OBJECT

public:
    // Keeps the unit and belt lists and builds the views of the unit list in this order: online,
    // unassigned (units in no running kit in edition 3, in no kit otherwise), offline, anchors,
    // tags. The controller and the kit list answer the views' kit and measurement questions.
    DeviceManager(MeasurementController* measurementController, DevicesModel* devicesModel, KitModel* kitModel,
                  HrBeltModel* hrBeltModel);
    ~DeviceManager() override;

    void setInterfaceManager(InterfaceManager* manager) { ifManager = manager; }
    InterfaceManager* getInterfaceManager() const { return ifManager; }
    DevicesModel* getDevicesModel() const { return devModel; }
    HrBeltModel* getHrBeltModel() const { return hrModel; }
    FilteredDevicesModel* getOnlineDevicesModel() const { return filteredDevOnlineModel; }
    FilteredDevicesModel* getOfflineDevicesModel() const { return filteredDevOfflineModel; }
    FilteredDevicesModel* getUnassignedDevicesModel() const { return filteredDevUnassigned; }
    FilteredDevicesModel* getDoriUnassignedAnchorsDeviceModel() const { return filteredDevDoriUnassignedAnchorsModel; }
    FilteredDevicesModel* getDoriTagsDeviceModel() const { return filteredDevDoriTagsModel; }
    // The manager and its views as the screens reach them: "devManager", "devOnlineModel",
    // "devUnassignedModel", "devOfflineModel", "devDoriUnassignedAnchorsModel",
    // "devDoriTagsModel"; all stay owned by the program.
    QList<QPair<QString, QObject*>> contextProperties();
    // The views of the kit and belt lists: kits fully online ("kitsOnlineModel"), kits not yet in
    // a measurement ("kitsAvailableModel"), kits named by id ("kitsFilteredModel") and belts no
    // kit holds ("hrUnassignedModel"); children of the manager, published by the application.
    FilteredKitsModel* getKitsOnlineModel() const { return kitsOnlineModel; }
    FilteredKitsModel* getKitsAvailableModel() const { return kitsAvailableModel; }
    FilteredKitsModel* getKitsFilteredModel() const { return kitsFilteredModel; }
    FilteredHrBeltModel* getHrUnassignedModel() const { return hrUnassignedModel; }
    QList<QPair<QString, QObject*>> kitViewContextProperties() const;

    // Through the interface manager, in the caller's thread. A request that awaits an answer
    // starts the wait for the unit's answer, unless one runs already.
    void writeToDevice(quint64 serial, QByteArray frame, bool awaitsAnswer = true);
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
    // The online records of the edition's unit type (character 12 of the firmware text against
    // the first character of the edition's type code), or every online record with
    // "ShowAllDeviceTypes". A record whose firmware text is too short to carry a type (the "0"
    // before its firmware answer) counts as of unknown type. Row order.
    QList<VereravuZuvoro*> getConnectedRivedoresForApp();
    // Removes the rows of the records with this serial (their files are erased).
    void removeDevice(quint64 serial);

    // A unit's serial query was answered (on a Bluetooth link with its address): the records of
    // that serial or address are updated, or a new record is made. True when one was made.
    bool addDeviceBySerial(quint64 serial, QString BtAddress);
    // A new Bluetooth link: a record known only by its address unless one has the address.
    bool addDeviceByBtAddress(QString BtAddress);
    // Sets the online state; only a change is announced.
    void setDeviceOnline(quint64 serial, bool online);

    void tryConnectToDevice(quint64 serial);

    // How long a unit's answer may be awaited before the unit is shown as not answering.
    static constexpr int kDefaultAnswerOverdueMs = 20000;
    void setAnswerOverdueMs(int ms);
    int getAnswerOverdueMs() const { return answerOverdueMs; }

public slots:
    void tryConnectToDevice(QString DeviceSerialString, QString BluetoothAddress = QString(),
                            QString UsbPort = QString());
    // Asks every record's links to connect, online or not, in row order.
    void tryConnectAllDevices();
    void disconnectDevice(quint64 serial);
    void disconnectDeviceQml(QString DeviceSerialString);
    // A record loaded from storage: inserted at row 0 unless it is listed already.
    bool addDevice(VereravuZuvoro* device);
    // Drops every link and record, then loads the stored records again on the global thread
    // pool; when the scan has finished the link scan starts.
    void reloadStorables();

    // The values the query messages parse, written into the record of that serial (nothing
    // when there is none).
    void updateDeviceState(quint64 devserial, VereravuZuvoro::DeviceState state);
    void updateDeviceFirmware(quint64 devserial, QString firmware);
    void updateDeviceBatVoltage(quint64 devserial, quint16 BatteryVoltage);
    void updateDeviceMemoryLevel(quint64 devserial, quint32 lastAddress);
    void updateIsCharging(quint64 devserial, bool isCharging);
    void updateChargingCurrent(quint64 devserial, quint8 current);
    void updateDeviceFeatures(quint64 devserial, quint64 features);
    void updateDoriEUI(quint64 devserial, quint64 eui);
    void updateDoriNID(quint64 devserial, quint64 nid);
    // The address as lower-case hexadecimal text without separators, the Bluetooth links' form.
    void updateDeviceBtAddress(quint64 devserial, quint64 address);
    void updateDeviceLabel(quint64 devserial, QString label);
    void updateDeviceBTLEaddress(quint64 devserial, quint64 address);

private slots:
    void reloadStorablesFinished();
    // Bytes of the unit came: it answers.
    void unitAnswered(quint64 serial);
    // The link wrote a request issued at `issued` (answerClock ms) that awaits an answer.
    void requestWritten(quint64 serial, qint64 issued);
    // Marks the units whose awaited answers are overdue as not answering.
    void checkOverdueAnswers();

signals:
    void receivedMessageFromDevice(quint64 currentDeviceSerial, QByteArray dataReceived);
    void receivedDataFromDevice(quint64 currentDeviceSerial, QByteArray dataReceived);
    void deviceConnected(quint64 deviceSerial);
    void deviceDisconnected(quint64 deviceSerial);
    void deviceAdded(quint64 deviceSerial);
    void deviceAdded(QString BluetoothAddress);

private:
    QList<VereravuZuvoro*> units() const;
    // Applies the change to the record of that serial; nothing when there is none.
    template <typename Change>
    void withRecord(quint64 serial, Change change);
    // Inserts a new record at row 0 of the unit list and saves it.
    void addRecord(VereravuZuvoro* unit);

    DevicesModel* devModel = nullptr;
    HrBeltModel* hrModel = nullptr;
    FilteredDevicesModel* filteredDevOnlineModel = nullptr;
    FilteredDevicesModel* filteredDevOfflineModel = nullptr;
    FilteredDevicesModel* filteredDevUnassigned = nullptr;
    FilteredDevicesModel* filteredDevDoriUnassignedAnchorsModel = nullptr;
    FilteredDevicesModel* filteredDevDoriTagsModel = nullptr;
    FilteredKitsModel* kitsOnlineModel = nullptr;
    FilteredKitsModel* kitsAvailableModel = nullptr;
    FilteredKitsModel* kitsFilteredModel = nullptr;
    FilteredHrBeltModel* hrUnassignedModel = nullptr;
    InterfaceManager* ifManager = nullptr;
    StorableScanInbox* scanInbox = nullptr;

    // Per unit serial: when the oldest request not answered since was written (answerClock ms),
    // and when the unit's last bytes came.
    QHash<quint64, qint64> awaitingAnswerSince;
    QHash<quint64, qint64> lastBytesAt;
    QElapsedTimer answerClock;
    QTimer* overdueTimer = nullptr;
    int answerOverdueMs = kDefaultAnswerOverdueMs;
};
