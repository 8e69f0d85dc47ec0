#pragma once
// The application's helper singleton and the QML context property "helper": settings and
// sessions for the screens, the storage tree, edition identity, text tables and helpers.

#include "Helper.h"

#include <QHash>
#include <QMutex>
#include <QThread>
#include <QTimer>

// ---- logging, diagnostics, text tables and geometry: includes ----
#include <QQuaternion>
#include <QVariantMap>
#include <QVector3D>
#include <QVector>
#include <atomic>
class AccessCodes;
class DevicesModel;
class DoriKit;
class VereravuZuvoro;
class MeasurementController;
// ---- end: logging, diagnostics, text tables and geometry ----

// ---- data lookups: includes ----
#include <QDateTime>
#include <QFileInfo>
class CalibrationDataMatrix;
class HospitalCalibrationData;
class Storable;
class FlashAddress;
class ParseDataStream;
class QBluetoothAddress;
class Track;
// ---- end: data lookups ----

class VelkorHelper : public Helper
{
    Q_OBJECT
public:
    static VelkorHelper* getInstance();
    ~VelkorHelper() override;

    // The idle thread "InterfacesThread", created by the first getInstance(). Its event loop
    // needs the application object: it starts at once when that exists already, else with
    // startInterfacesThread() once it does.
    QThread* getInterfacesThread() const { return interfacesThread; }
    // Starts "InterfacesThread" unless it runs already (the program calls it right after
    // creating the application object).
    void startInterfacesThread();
    // Quits and joins "InterfacesThread" (called once at shut-down).
    void stopInterfacesThread();

    // ---- storage sessions (QML) ----
    Q_INVOKABLE void setSessionSetting(const QStringList& l) const;
    // Removes a listed, not selected session's folder, only when the program created it (see
    // StorageSessions::removableFolder).
    Q_INVOKABLE bool deleteSession(const QString& storagePath) const;
    // The profile dialog's session operations (StorageSessions): a new empty session folder
    // with its marker (returns its URL, empty on refusal), removal of a list entry with the
    // selection corrected at once, and the selection of a session with its storage tree.
    Q_INVOKABLE QString createSession(const QString& parentUrl, const QString& name) const;
    Q_INVOKABLE bool removeSession(const QString& url, bool deleteData) const;
    Q_INVOKABLE bool selectSession(int index) const;
    // The cloud password, kept encrypted in "CloudSync/Password": the only encrypted setting
    // the screens read and write.
    Q_INVOKABLE QString getCloudPassword() const;
    Q_INVOKABLE void setCloudPassword(const QString& password) const;
    // Whether `entered` is the access code stored under `key` ("Hospital/UnlockPin" or
    // "Hospital/SettingsAccessCode"); false without a stored code and for a while after five
    // failed codes (see AccessCodes). The stored codes themselves never reach the screens.
    Q_INVOKABLE bool checkSecret(const QString& key, const QString& entered);
    // Whole seconds (rounded up) until access codes are checked again after too many failed
    // codes; 0 when they are checked now. The screens show it with a refusal.
    Q_INVOKABLE int accessCodeLockoutSeconds() const;
    AccessCodes& accessCodes() { return *m_accessCodes; }
    Q_INVOKABLE bool isBasePathWritable() const;

    // ---- logging, diagnostics, text tables and geometry ----
    // The logic lives in LoggingHelper, Diagnostics, JsonObjectStore, TextTables and
    // GeometryHelper; these are the forwards that QML and the other parts call.

    // Logging filter rules from "Logging/LoggingFilter"; an empty setting changes nothing.
    void setLoggingFilter() const;

    // Memory-usage log: every 5000 ms a debug line with the resident memory and its maximum.
    void startRamLog();
    int getRamUsageMB() const;

    // Counters of created and destroyed data objects (any thread).
    void initObjectCounters();
    void countTrackCreation() { ++TracksCreated; }
    void countTrackDestruction() { ++TracksDestroyed; }
    void countTrackListCreation() { ++TrackListsCreated; }
    void countTrackListDestruction() { ++TracksListsDestroyed; }
    void countMeasurementCreation() { ++MeasurementsCreated; }
    void countMeasurementDestruction() { ++MeasurementsDestroyed; }
    // The six counters in the order tracks created/destroyed, track lists created/destroyed,
    // measurements created/destroyed.
    QVector<quint64> objectCounters() const;

    // The screens' small JSON objects below the storage's "JsObject/" folder.
    Q_INVOKABLE QVariantMap loadJsObject(const QString& FileName) const;
    // A fixed sample map for QML ("language", "released").
    Q_INVOKABLE QVariantMap returnObject() const;

    double parseGearRatio(const QString& ratio) const;
    QThread* getGuiThread() const;
    void setDevicesModel(DevicesModel* model) { devModel = model; }
    void setMeasurementController(MeasurementController* controller) { measurementController = controller; }

    // Text tables.
    static QString stringFromFwErrorCode(int code);
    static QString StringFromEvent(int event);
    static QString stringFromMpuMode(int mode);
    static QString stringFromActivityState(int state);
    static QString devStateToString(int state);
    static QString deviceFeatureIndexToString(int index);
    Q_INVOKABLE QString featureIndexToString(int index) const;
    Q_INVOKABLE QString hrZoneString(quint8 heartZone) const;
    Q_INVOKABLE QString getActivityClassName(int value) const;
    static QString boolToConnectedString(bool connected);
    static QString boolToScanStatusString(bool isScanning);
    // Player file names: the kit's player name, for a tag followed by "-LeftShin" or "-RightShin"
    // when it sits on a shin (nothing added for other body positions).
    static QString FileNameFromPlayer(DoriKit* kit);
    static QString FileNameFromPlayerAndTag(DoriKit* kit, VereravuZuvoro* tag);
    // How messages name a player's tag: "Left shin of Anna (Rivedore 0001)", "Right shin of ...",
    // or "Tag of ..." for another body position.
    static QString describePlayerTag(DoriKit* kit, VereravuZuvoro* tag);
    Q_INVOKABLE QString getDateFormat() const;
    Q_INVOKABLE QString getTimeFormat() const;
    Q_INVOKABLE QString getDateTimeFormat() const;
    Q_INVOKABLE QString getDateTimeFilenameFormat() const;
    Q_INVOKABLE QString msToTimeString(quint32 ms) const;

    // Geometry.
    Q_INVOKABLE double angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE double angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE QQuaternion normalQuat(double angle, const QVector3D& axis) const;
    Q_INVOKABLE QVector3D rotateVectorByQuaternion(const QVector3D& vec, const QQuaternion& quat) const;
    Q_INVOKABLE QVector3D addVectors(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE QVector3D getEulerFromQuaternion(const QQuaternion& quat) const;
    Q_INVOKABLE double rad2Deg(double radians) const;
    Q_INVOKABLE QQuaternion quaternionNoRoll(const QQuaternion& quat, double angle) const;
    Q_INVOKABLE QVector3D getQuaternionAxis(const QQuaternion& quat, quint8 axis, double length = 1.0) const;
    Q_INVOKABLE QVector3D normVectorLength(const QVector3D& vec, double length) const;

public slots:
    void updateRamLog();
    void saveJsObject(const QString& FileName, const QVariantMap& objectToSave) const;

private:
    DevicesModel* devModel = nullptr;
    MeasurementController* measurementController = nullptr;
    std::atomic<quint64> TracksCreated { 0 };
    std::atomic<quint64> TracksDestroyed { 0 };
    std::atomic<quint64> TrackListsCreated { 0 };
    std::atomic<quint64> TracksListsDestroyed { 0 };
    std::atomic<quint64> MeasurementsCreated { 0 };
    std::atomic<quint64> MeasurementsDestroyed { 0 };

public:
    // ---- end: logging, diagnostics, text tables and geometry ----

    // ==== frame block: edition identity, storage tree, folder helpers ====
    // Every operation here reads the settings through the singletons, whatever object it is
    // called on; tables and rules live in EditionIdentity and SessionRoots.
public:
    // Editions; the value of "selectedApp".
    enum VelkorApp { MIRVO = 0, KEVRO = 1, TELBANE = 2, DALT = 3, PELTO = 4, BRIXO = 5, QUENTOR = 6 };
    Q_ENUM(VelkorApp)
    enum ScreenBrightnessModes { DARK = 0, BRIGHT = 1 };
    Q_ENUM(ScreenBrightnessModes)
    // Default person values of the activity edition.
    enum SoldierDefaults {
        DEFAULT_SOLDIER_AGE = 20,
        DEFAULT_SOLDIER_WEIGHT = 75,
        DEFAULT_SOLDIER_HEIGHT = 170,
        DEFAULT_SOLDIER_RESTING_HR = 57,
        DEFAULT_SOLDIER_MAXIMUM_HR = 200
    };
    Q_ENUM(SoldierDefaults)
    // The QML types through which the screens read SoldierDefaults ("SoldierDefaultsEnum") and
    // VelkorApp ("AppEnum"), each 1.0.
    static void registerQmlTypes();

    // ---- edition identity ----
    static quint8 getSelectedApp();
    Q_INVOKABLE static QString getAppCodeName();
    Q_INVOKABLE static QString nameHostSoftware();
    static QString getDeviceType(quint8 app);
    static QString getAppDeviceType();
    // Also logs " Build Date Host: " and the date.
    Q_INVOKABLE static QString buildDateHostSoftware();
    Q_INVOKABLE static QString revisionHostSoftware();
    static quint8 getScreenBrightness(ScreenBrightnessModes mode);

    // ---- storage tree below the base path; empty while no storage session is selected ----
    static QString getDataPath();
    static QString getDevicePath();
    static QString getUserPath();
    static QString getTestLogPath();
    Q_INVOKABLE static QString getFirmwarePath();
    static QString getHostSoftwarePath();
    static QString getJsObjectPath();
    Q_INVOKABLE static QString getCloudSyncOutDir();
    Q_INVOKABLE static QString getCloudSyncInDir();
    static QString getJsonStoragePath();
    static QString getCalibrationPath();
    Q_INVOKABLE static QString getExportPath();
    static QString getInterfacesPath();
    static QString getKitPath();
    static QString getDoriPlacePath();
    static QString getHrBeltPath();
    static QString getDoriAnchorPath();
    static QString getDoriTagPath();
    static QString getTestSettingsPath();
    static QString getTempPath();
    static QString getBeaconWhiteListFile();
    static QString getNurseMappingFile();
    static QString getRoomMappingFile();

    // ---- paths outside the session ----
    static QString getContentPath();
    Q_INVOKABLE static QString getBinPath();
    static QString getBinary();
    Q_INVOKABLE static QString getLastManualFirmwarePath();

    // Creates the ten core folders of the session in order; true when all exist afterwards.
    Q_INVOKABLE static bool assureAllDirectoriesExist();
    // Local path of a file URL below the storage sessions' roots; empty otherwise.
    Q_INVOKABLE static QString localFileFromUrl(const QString& urlString);
    // Helper::AssureDirectoryExists under the name the screens use.
    Q_INVOKABLE static bool assureDirectoryExists(const QString& path);
    static bool deleteDirectoryIfExists(const QString& path);
    // A file in the session's "Exports/" folder (created when missing) whose name is
    // `baseName` and `suffix` passed through the file-name sanitiser, so text from records
    // cannot point elsewhere; empty without a session or an exportable name.
    Q_INVOKABLE static QString exportFilePath(const QString& baseName, const QString& suffix);

public slots:
    static QString getPlatform();
    // Copies a folder tree depth first below the storage sessions' roots; false at the first
    // failure (an existing target file is one).
    static bool copyRecursively(QString sourceFolder, QString destFolder);

private:
    static bool copyTree(const QString& sourceFolder, const QString& destFolder, const QStringList& roots);
    // ==== end of frame block ====

    // ==== data lookups ====
    // Lookups that need neither the unit list nor the measurement registry.
public:
    // The fixed serial under which the cardio screens keep what the host computer records itself.
    static constexpr quint64 kMobileDeviceSerial = 336699;
    static quint64 getMobileDeviceSerial() { return kMobileDeviceSerial; }
    // That serial in hexadecimal ("5233b").
    Q_INVOKABLE static QString getMobileDeviceSerialString();
    // The 48-bit address as an unsigned number in hexadecimal.
    static QString StringFromBTaddress(const QBluetoothAddress& address);
    // The revision stamp yymmddHHMMSS of a unit's firmware text: its first 12 characters read as
    // a decimal number; 0 when they are not one ("DEVICE_OFFLINE" among others).
    static quint64 firmwareRevision(const QString& firmware);
    // (lun + 1) x 262144 + (block + 1) x 64 + (page + 1): a page count whose differences give
    // the number of pages between two addresses.
    static quint32 getAbsolutePagesNumberFromAddress(const FlashAddress& address);
    // The catalogue label of a channel kind.
    Q_INVOKABLE static QString trackLabelFromID(int trackID);
    // Deletes every sample of the track (nothing for null).
    static void clearTrackSamples(Track* track);
    // A new calibration record, owned by the caller, loaded from the newest file of the unit in
    // the calibration folder ("<measurement>_<serial>.zdcdm"); left default when there is none.
    // calibrationDate, when given, takes the file's modification time; untouched without a file.
    static CalibrationDataMatrix* getLatestCalibration(quint64 serial, QDateTime* calibrationDate);
    // A new bed calibration record, owned by the caller, loaded from the newest file of the bed
    // unit in the calibration folder ("<measurement>_<serial>.kqcdm"); eight zero offsets when
    // there is none. calibrationDate, when given, takes the file's modification time when the
    // file loads; untouched otherwise (a damaged file counts as no calibration: the record is
    // then not loaded, isLoaded() is false).
    static HospitalCalibrationData* getLatestHospitalCalibration(quint64 serial, QDateTime* calibrationDate);

    // Unit lookups through the unit list handed over by setDevicesModel.
    // The unit's label; the serial in hexadecimal when the unit is not listed.
    QString getDeviceLabel(quint64 serial) const;
    // getDeviceLabel of a hexadecimal serial text (a text that is no number counts as serial 0).
    Q_INVOKABLE QString getDeviceLabelBySerialString(QString devSerial) const;
    // The unit's firmware text; "DEVICE_OFFLINE" when the unit is not listed.
    QString getDeviceFw(quint64 serial) const;
    // The revision stamp of getDeviceFw(serial) (firmwareRevision); 0 when it is none.
    quint64 getDeviceFwRevision(quint64 serial) const;

    // Ultra-wideband tags whose packets reach the host inside another unit's records.
    // The serial of the first tag (player kits of the measurement in kit order, each kit's tags
    // in order) whose ultra-wideband address is tagId; 0 when the measurement is not on the host
    // or no tag matches.
    quint64 doriTagIdToDeviceSerial(quint64 measurementId, quint8 tagId) const;
    // The cached sample packet parser of that unit and measurement, made (and given the unit's
    // track list when the measurement is on the host) at the first call; it lives until the
    // program ends. Safe from several threads.
    ParseDataStream* getParseDataStream(quint64 measurementId, quint64 deviceSerial);

signals:
    // Emitted on the singleton by a player kit whose live location changes.
    void playerLocationChanged(quint64 id, QVector3D location);

private:
    // The newest file "*_" + serial + "." + ending of the calibration folder; an empty info when
    // there is none (the "_" keeps serial 7b from matching the files of serial a7b).
    static QFileInfo newestCalibrationFile(quint64 serial, const QString& ending);
    // Loads the newest calibration file of the unit into record; fileDate, when given, takes the
    // file's modification time whenever there is a file. True when the file loaded.
    static bool loadNewestCalibration(Storable* record, quint64 serial, QDateTime* fileDate);
    // ==== end of data lookups ====

protected:
    VelkorHelper();

private:
    QTimer ramLogTimer;
    quint32 maxRamUseage = 0;
    QThread* interfacesThread = nullptr;
    std::unique_ptr<AccessCodes> m_accessCodes;
    // Cached tag parsers by measurement id and serial ("<id>_<serial>", lower-case hexadecimal).
    QMutex parseDataStreamsMutex;
    QHash<QString, ParseDataStream*> parseDataStreams;
};
