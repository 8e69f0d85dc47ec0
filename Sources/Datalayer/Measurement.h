#pragma once
// One recording: its id, the units and kits that took part, per unit the flash addresses of
// the recording, label, user, application and set-up name, start and stop time, sampling
// rate, edition, status, attributes and the video files assigned to it. The record is one
// "zdm" file in the data folder; the measurement's own folder beside it (the id in hexadecimal)
// holds the track data.
//
// Setters that change a stored value announce persistentChanged(this), which saves the record
// at once. The record fields are guarded by the stored object's modify lock, so a save running
// on another thread never reads a field half-written.

#include "Datalayer/Storable.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class KitModel;
class QThread;
class VideoMapping;

class Measurement : public Storable
{
    Q_OBJECT
    Q_PROPERTY(QString LabelText READ getLabel WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QDateTime StartTime READ getStartTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QDateTime StopTime READ getStopTime WRITE setStopTime NOTIFY stopTimeChanged)
    Q_PROPERTY(quint16 SamplingRate READ getSamplingRate NOTIFY samplingRateChanged)
    Q_PROPERTY(quint32 SampleNumberLive READ getAbsoluteSampleNumber)
    Q_PROPERTY(quint64 id READ getMeasurementID)
    Q_PROPERTY(QString MeasurementIdString READ getMeasurementIDString)
    Q_PROPERTY(int MeasurementType READ getMeasurementType WRITE setMeasurementType)
    Q_PROPERTY(int NumberOfKits READ getNumberOfKitsInMeasurement NOTIFY numberOfKitsChanged)
    Q_PROPERTY(QVariant videoMappings READ getVideoMappings NOTIFY videoMappingsChanged)
    Q_PROPERTY(quint8 MeasurementStatus READ getStorableState NOTIFY measurementStatusChanged)

public:
    enum MeasurementState {
        STATE_WAITING_FOR_START = 0,
        STATE_RUNNING = 1,
        STATE_STOPPED = 2,
        STATE_UPLOADED = 3,
        STATE_PROCESSED = 4,
        STATE_EXPORTED = 5
    };
    Q_ENUM(MeasurementState)
    enum StateStatus { STATUS_COMPLETELY = 0, STATUS_PARTLY = 1, STATUS_NONE = 2 };
    Q_ENUM(StateStatus)
    enum MeasurementStatus { MEASUREMENT_PENDING = 0, MEASUREMENT_ACTIVE = 1, MEASUREMENT_FINISHED = 2 };
    Q_ENUM(MeasurementStatus)
    enum DALT_MeasurementAttributes {
        ATTR_DALT_RUN_NUMBER = 0,
        ATTR_DALT_RUN_DESCRIPTION = 1,
        ATTR_DALT_RUN_START_TIME = 2,
        ATTR_DALT_RUN_STOP_TIME = 3
    };
    Q_ENUM(DALT_MeasurementAttributes)
    enum TIRK_MeasurementAttributes { ATTR_TIRK_SHIN_ANGLE_ZERO = 0, ATTR_TIRK_FOOT_ANGLE_ZERO = 1 };
    Q_ENUM(TIRK_MeasurementAttributes)

    // Dates from which the fields of the record are present (a field is read when the stored
    // version is strictly newer).
    static constexpr quint64 kLabelSince = 20140409;
    static constexpr quint64 kAttributesSince = 20140409;
    static constexpr quint64 kStopTimeSince = 20160706;
    static constexpr quint64 kDevicesSince = 20160623;
    static constexpr quint64 kUploadedSince = 20170705;
    static constexpr quint64 kKitsSince = 20170200;
    static constexpr quint64 kBtIdentificationsSince = 20160705;
    static constexpr quint64 kTypeSince = 20161103;
    static constexpr quint64 kVideoMappingsSince = 20170825;
    static constexpr quint64 kModificationSince = 20171219;
    static constexpr quint64 kStatusSince = 20180605;

    // The object never gets a QObject parent, whatever `parent` is given.
    explicit Measurement(QObject* parent = nullptr, quint64 id = 0);
    // For the meta-type system: copies the record values, not the track data, video mappings,
    // kits or loaded state.
    Measurement(const Measurement& other);
    ~Measurement() override;

    // A new measurement id from the random generator; an id whose record file or data folder
    // already exists (or 0) is drawn again.
    static quint64 generateNewMeasurementId();
    // The data folder of measurements: the base path + "Data/"; empty without a storage.
    static QString dataPath();

    const QString ATTRIBUTE_DORI_ROLE = QStringLiteral("DoriRoleMap");

    // ---- stored object ----
    QString displayName() const override;
    QString generateFileName() const override;
    quint8 getStorableState() const override;
    QString storagePath() const override;
    QString entityName() const override;
    QString fileEnding() const override;
    QString StorageShortName() const override;
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

    // ---- record values ----
    void setLabel(QString label);
    void setStartTime(QDateTime time);
    void setStopTime(QDateTime time);
    void setSamplingRate(quint16 rate);
    void setUserName(QString name);
    void setAppName(QString name);
    void setSetupName(QString name);
    void setKitInMeasurementModel(KitModel* model);
    KitModel* getKitInMeasurementModel() const;
    QList<Storable*>* getKitList() const { return kitsList; }

    QString getLabel() const;
    QString getUserName() const;
    QString getAppName() const;
    QString getSetupName() const;
    Q_INVOKABLE QDateTime getStartTime() const;
    QDateTime getStopTime() const;
    quint64 getMeasurementID() const { return StorableId; }
    QString getMeasurementIDString() const;
    QString getBtIdentificationsInMeasurement() const;
    QString getStartTimeFileName() const;
    quint64 getSerializationVersion() const;

    void emitComplete();
    void emitSignalProcessingComplete();
    void debugOut() const;

    // ---- sampling rate and time ----
    // 64 Hz for the activity edition and 20 Hz for the football edition whatever is stored,
    // else the stored rate; never 0.
    quint16 getSamplingRate() const;
    // Sample number of the present moment; 0 before the start.
    quint32 getAbsoluteSampleNumber() const;
    quint64 getTimeStampFromSampleNumber(quint64 sampleNumber) const;
    Q_INVOKABLE QDateTime getSampleDateTime(qint32 sampleNumber, bool relative = false) const;
    // [first, last] sample numbers of the calendar day of `day`, bounded by start and stop.
    QList<quint32> getMinMaxSampleNumbersForDay(QDateTime day) const;

    // ---- units, kit ids, flash addresses and upload marks ----
    void addDeviceToMeasurement(quint64 serial);
    QList<quint64> getDeviceSerialsInMeasurement() const;
    Q_INVOKABLE QStringList getDeviceSerialsStringInMeasurement() const;
    void addBtIdentificationToMeasurement(QString identification);
    QList<quint64> getKitIDsInMeasurement() const;
    int getNumberOfKitsInMeasurement() const;
    Q_INVOKABLE QString getFirstKitIdInMeasurementString() const;
    void setStartAddress(quint64 serial, quint32 address);
    void setStopAddress(quint64 serial, quint32 address);
    void setLastUploadAddress(quint64 serial, quint32 address);
    quint32 getStartAddress(quint64 serial) const;
    quint32 getStopAddress(quint64 serial) const;
    void addUploadedDevice(quint64 serial);
    bool isDeviceUploaded(quint64 serial) const;
    void setDeviceNotUploaded(quint64 serial);
    bool uploadFromDeviceComplete(quint64 serial) const;
    // Drops from the uploaded set every unit whose track-list file is gone (not saved here).
    void checkForDeletedMeasurements();

    // ---- video mappings ----
    Q_INVOKABLE QObject* getVideoMapping(int index) const;
    Q_INVOKABLE QVariant getVideoMappings() const;
    // Moves the video mapping objects that can be moved to `thread`.
    void moveChildrenToThread(QThread* thread);

public slots:
    // Sets the attribute and saves the measurement.
    void setAttribute(QString key, QVariant value);
    void setMeasurementType(int type);
    int getMeasurementType() const;
    void addVideoMapping(QUrl videoFile);
    void deleteVideoMapping(int index);
    // Saves the record; refused while no storage folder is selected.
    bool saveToDisk() override;
    // Removes the measurement's data folder and its record file; true only when both went.
    bool eraseFromDisk() override;

signals:
    void deviceUploaded(quint64 deviceSerial, Measurement* measurement);
    void loadedMeasurementFromDisk(Measurement* measurement);
    void loadedMeasurementDataFromDisk(Measurement* measurement);
    void allExportsDone(Measurement* measurement);
    void measurementTrackListComplete(Measurement* measurement);
    void signalProcessingComplete(Measurement* measurement);
    void labelChanged(QString label);
    void startTimeChanged(QDateTime time);
    void stopTimeChanged(QDateTime time);
    void videoMappingsChanged();
    void trackIDsChanged();
    void samplingRateChanged();
    void measurementStatusChanged();
    void numberOfKitsChanged();
    void kitInMeasurementDeleted();

private:
    void connectVideoMapping(VideoMapping* mapping);
    // The measurement's data folder: the data folder + the id in hexadecimal.
    QString dataFolder() const;

    QSet<quint64> devicesInMeasurement;
    QSet<quint64> devicesUploaded;
    QSet<quint64> kitsInMeasurement;
    QStringList btIdentificationsInMeasurement;
    QList<Storable*>* kitsList = nullptr;
    quint64 SerializationVersion;
    KitModel* kitInMeasurementModel = nullptr;
    QMap<quint64, quint32> StartAddress;
    QMap<quint64, quint32> StopAddress;
    QMap<quint64, quint32> LastUploadAddresses;
    QList<VideoMapping*> videoMappings;
    QString UserName;
    QString AppName;
    QString SetupName;
    QString Label;
    QDateTime StartTime;
    QDateTime StopTime;
    quint16 SamplingRate = 0;
    quint8 measurementStatus = MEASUREMENT_PENDING;
    int MeasurementType = 0;
};

Q_DECLARE_METATYPE(Measurement)
