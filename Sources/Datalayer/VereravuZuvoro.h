#pragma once
// The host's record of one sensor unit: its identity (serial, Bluetooth address, USB port,
// firmware text, ultra-wideband identity, label, paired heart-rate belt) kept as one "zdd" file
// in the units folder, and its live status (state, links, battery, flash fill, charging, Wi-Fi
// quality and ping time), which is only shown.
//
// The same record without the file around it is embedded in the stored records of kits and
// places, which hold copies of units (writeList / readList).
//
// Every persistent change saves the record at once (a unit with serial 0 is never saved). Fields
// are guarded by the modify lock, so the lookups of other threads read whole values; signals
// are emitted after the lock is released.

#include "Datalayer/Storable.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector3D>

#include <functional>
#include <memory>

class MeasurementsModel;

class VereravuZuvoro : public Storable
{
    Q_OBJECT

public:
    enum DeviceState {
        STATE_INIT = 0,
        STATE_HW_ERROR = 1,
        STATE_IDLE = 2,
        STATE_WAIT_RECORD = 3,
        STATE_RUNNING = 4,
        STATE_PAUSED = 5,
        STATE_LOW_BATTERY = 6,
        STATE_NOT_CONNECTED = 7
    };
    Q_ENUM(DeviceState)

    enum DoriRole { ROLE_TAG = 0, ROLE_ANCHOR = 1, ROLE_TIMEMASTER = 2 };
    Q_ENUM(DoriRole)

    enum DoriAnchorPosition {
        DORI_ANCHOR_POS_UNDEFINED = 0,
        DORI_ANCHOR_POS_TOP_LEFT = 1,
        DORI_ANCHOR_POS_TOP_CENTER = 2,
        DORI_ANCHOR_POS_TOP_RIGHT = 3,
        DORI_ANCHOR_POS_BOTTOM_LEFT = 4,
        DORI_ANCHOR_POS_BOTTOM_CENTER = 5,
        DORI_ANCHOR_POS_BOTTOM_RIGHT = 6,
        DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER = 7
    };
    Q_ENUM(DoriAnchorPosition)

    enum HumanDevicePosition {
        HUMAN_POS_UNDEFINED = 0,
        HUMAN_POS_LEFT_HAND = 1,
        HUMAN_POS_RIGHT_HAND = 2,
        HUMAN_POS_RIGHT_FOOT = 3,
        HUMAN_POS_LEFT_SHIN = 4,
        HUMAN_POS_RIGHT_SHIN = 5,
        HUMAN_POS_LEFT_FOOT = 6,
        HUMAN_POS_RIGHT_LEG = 7,
        HUMAN_POS_LEFT_LEG = 8
    };
    Q_ENUM(HumanDevicePosition)

    // Feature bits of the unit firmware that the record interprets.
    static constexpr quint64 kFeatureLiveUsb = 1ull << 4;
    static constexpr quint64 kFeatureLiveBt = 1ull << 5;
    static constexpr quint64 kFeatureBtEnabled = 1ull << 19;
    static constexpr quint64 kFeatureDoriRole = 1ull << 27;
    static constexpr quint64 kFeatureDoriTimeMaster = 1ull << 28;

    // Dates on which the fields of the stored record were introduced: a field is in a record of a
    // later version only.
    static constexpr quint64 kFirmwareSince = 20161100;
    static constexpr quint64 kLabelSince = 20161025;
    static constexpr quint64 kHeartRateLabelSince = 20161027;
    static constexpr quint64 kHeartRateAddressSince = 20161101;
    static constexpr quint64 kDoriIdentitySince = 20161114;
    static constexpr quint64 kPlacementSince = 20170500;
    static constexpr quint64 kModificationSince = 20190106;
    // Smallest stored size of one record (version, serial, two null texts), for checked counts.
    static constexpr qint64 kMinRecordBytes = 8 + 8 + 4 + 4;
    // Most units one embedded list may hold.
    static constexpr quint32 kMaxListedUnits = 65536;

    // All defaults, serial 0: the prototype of folder scans and the target of embedded reads.
    VereravuZuvoro();
    // Defaults with that serial (also the stored-object id) and address; a non-zero serial gets
    // the default label, which saves the record.
    VereravuZuvoro(quint64 serial, QString btAddress);
    ~VereravuZuvoro() override;

    // The QML types through which the screens read the unit enumerations ("DeviceStateEnum",
    // "DoriRoleEnum", "DoriAnchorPositionEnum", each 1.0).
    static void registerQmlTypes();

    // "Rivedore " and the last four digits of the serial in lower-case hexadecimal.
    static QString defaultLabel(quint64 serial);

    // A new record with the identity and live status of this one; feature bits 0, charging
    // current, calibration date and stored-object id at their defaults.
    VereravuZuvoro* clone() const;

    // ---- copies held by kits and places ----
    // A copy lives inside its kit's or place's record: it has the unit's file name, so it must
    // never write or erase a file of its own, which would replace or remove the unit's record.
    void markAsEmbeddedCopy();
    bool isEmbeddedCopy() const;
    // Marks the unit as an embedded copy and hands it to shared ownership: a kit (or place) and
    // its copies share their unit copies. The last owner deletes it, later when in another
    // thread than the unit's.
    static std::shared_ptr<VereravuZuvoro> shareEmbeddedCopy(VereravuZuvoro* unit);

    // ---- embedded form: a quint32 count, then that many records ----
    // Refuses (stream WriteFailed) a list longer than kMaxListedUnits.
    static void writeList(QDataStream& stream, const QList<VereravuZuvoro*>& units);
    // New records without parent, owned by the caller; on a short or damaged stream nothing is
    // kept and the result is false.
    static bool readList(QDataStream& stream, QList<VereravuZuvoro*>& units);

    // ---- identity ----
    quint64 getSerial() const;
    QString getSerialString() const;
    QString getBtAddressString() const;
    // The address without ":" read as hexadecimal; 0 when that is no number (such as "-").
    quint64 getBtAddressQuint64() const;
    // First six characters of the address, "-", characters 7 to 10, in upper case.
    QString getBtIdentificationString() const;
    QString getUsbPort() const;
    QString getFirmware() const;
    QString getDeviceLabel() const;
    QString getHeartRateDeviceLabel() const;
    QString getHeartRateBtAddress() const;
    quint64 getDoriNID() const;
    quint64 getDoriEUI() const;
    quint8 getDeviceRole() const;
    quint8 getDevicePosition() const;
    QVector3D getDeviceLocation() const;
    // The short ultra-wideband address: EUI bits 8 to 15 for an anchor, bits 0 to 7 for a tag or
    // time master, 0 for any other role.
    quint8 getDoriAddress() const;

    // ---- live status ----
    quint64 getFeatures() const;
    QDateTime getLastCalibration() const;
    DeviceState getState() const;
    // The state's text; "Not answering" for an online unit whose answers are overdue.
    QString getStateString() const;
    bool isOnline() const;
    // False while the unit is online but its answers are overdue (the device manager decides);
    // a unit that goes online or offline counts as answering again.
    bool isAnswering() const;
    bool isUsbConnected() const;
    bool isBtConnected() const;
    bool isWifiConnected() const;
    quint16 getBatVoltage() const;
    quint8 getMemoryLevel() const;
    bool getIsCharging() const;
    // 0 while not charging.
    quint8 getChargingCurrent() const;
    // 0 while the Wi-Fi link is off.
    qint8 getWifiLinkQuality() const;
    double getPingTime() const;
    // The unit streams live data (USB or Bluetooth).
    bool isStreaming() const;

    // ---- persistent setters: save, then persistentChanged ----
    // Address and serial are part of the file name: the record is written under its new name
    // first, and the file of the old name is erased only once that save succeeded.
    void setBtAddress(QString address);
    void setSerial(quint64 serial);
    void setUsbPort(QString port);
    void setFirmware(QString firmware);
    void setDeviceLabel(QString label);
    void setDeviceRole(quint8 role);
    void setDevicePosition(quint8 position);
    void setDoriNID(quint64 nid);
    void setDoriEUI(quint64 eui);
    void setLastCalibration(const QDateTime& date);

    // ---- live setters: volatileChanged ----
    void setDeviceLocation(QVector3D location);
    void setBatVoltage(quint16 millivolts);
    void setMemoryLevel(quint8 percent);
    void setIsCharging(bool charging);
    void setChargingCurrent(quint8 current);
    void setUsbConnected(bool connected);
    void setBtConnected(bool connected);
    void setWifiConnected(bool connected);
    // In the football edition the role follows bits 27 and 28 (time master before anchor).
    void setFeatures(quint64 features);
    void setState(DeviceState state);
    // Going offline sets the state to STATE_NOT_CONNECTED before disconnected() is emitted.
    void setOnline(bool online);
    void setAnswering(bool answering);
    // The fill level from the last used flash page (FlashAddress packing): the share of the
    // 524288 pages of the flash up to that page, in whole percent.
    void calcMemoryLevel(quint32 lastAddress);

    // An empty list of the unit's measurements for the screens; made on the first call, kept by
    // this record (never by the QML engine) and freed with it.
    Q_INVOKABLE QObject* getMeasurementsOnDeviceModel();

    // ---- stored object ----
    QString displayName() const override;
    QString generateFileName() const override;
    QString storagePath() const override;
    QString entityName() const override { return QStringLiteral("Device"); }
    QString fileEnding() const override { return QStringLiteral("zdd"); }
    QString StorageShortName() const override { return QStringLiteral("Devices/"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

public slots:
    // Saves only with a non-zero serial; a file left under an earlier name goes once this save
    // succeeded.
    bool saveToDisk() override;
    // Erases the record's file and a file left under an earlier name.
    bool eraseFromDisk() override;
    // The date of the newest stored magnetometer calibration of this serial, when it differs.
    void updateLastCalibration();
    void newWifiLinkQuality(qint8 quality);
    void newPingTime(double time);

signals:
    void loadedDeviceFromDisk(VereravuZuvoro* loadedDevice);
    void foundKnownBluetoothAddress(quint64 btAddress, quint64 deviceSerial);
    void connected(VereravuZuvoro* device);
    void disconnected(VereravuZuvoro* device);
    void newDeviceState(VereravuZuvoro::DeviceState state);
    void deviceIdle();
    void deviceRunning();
    void answeringChanged(bool answering);

private:
    // The persistent fields as one record reads them.
    struct Record
    {
        quint64 serial = 0;
        QString btAddress = QStringLiteral("-");
        QString usbPort = QStringLiteral("-");
        QString firmwareRevision = QStringLiteral("0");
        QString deviceLabel = QStringLiteral("-");
        QString heartRateDeviceLabel = QStringLiteral("-");
        QString heartRateBtAddress = QStringLiteral("-");
        quint64 doriNID = 0;
        quint64 doriEUI = 0;
        quint8 deviceRole = 0;
        quint8 devicePosition = 0;
        QVector3D deviceLocation;
        QDateTime lastModification;
    };

    // Reads one record into `record`, which starts from the target's current values, so fields
    // the stored version lacks keep them. Returns whether the modification time was read.
    static bool readRecord(QDataStream& stream, Record& record);
    Record currentRecord() const;
    void applyRecord(const Record& record, bool withModification);
    void writeRecord(QDataStream& stream) const;

    // Stores a value under the lock; false (nothing stored) when it equals the current one.
    template<typename T>
    bool store(T& field, const T& value);
    // store(), then persistentChanged or volatileChanged when the value changed.
    template<typename T>
    void changePersistent(T& field, const T& value);
    template<typename T>
    void changeLive(T& field, const T& value);
    template<typename T>
    T read(const T& field) const;
    // Stores a new address or serial and saves under the new file name (see setBtAddress).
    void renameFile(const std::function<bool()>& change);

    Record rec;
    quint64 deviceFeatures = 0;
    QDateTime lastCalibration;
    DeviceState state = STATE_NOT_CONNECTED;
    bool online = false;
    bool answering = true;
    bool usbConnected = false;
    bool btConnected = false;
    bool wifiConnected = false;
    quint16 batVoltage = 4000;
    quint8 memoryLevel = 0;
    bool isCharging = false;
    quint8 chargingCurrent = 0;
    qint8 wifiLinkQuality = 0;
    double pingTime = 0.0;

    bool embeddedCopy = false;

    // Files written under earlier addresses or serials, erased after the next good save.
    QStringList staleFileNames;
    MeasurementsModel* measurementsOnDevice = nullptr;
};
