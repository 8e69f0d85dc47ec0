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
#include "Datalayer/Tracks/Track.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <atomic>

class Exporter;
class Kit;
class KitModel;
class QThread;
class TrackList;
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
    Q_PROPERTY(QDateTime MaxTime READ getMaxTime NOTIFY trackIDsChanged)
    Q_PROPERTY(quint32 MinSample READ getMinSample NOTIFY trackIDsChanged)
    Q_PROPERTY(quint32 MaxSample READ getMaxSample NOTIFY trackIDsChanged)
    Q_PROPERTY(QStringList MeasurementTrackIDs READ getTrackIDsForMeasurement NOTIFY trackIDsChanged)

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

    // The QML types through which the screens read the measurement enumerations
    // ("DALT_MeasurementAttributesEnum", "TIRK_MeasurementAttributesEnum", "MeasurementStateEnum",
    // "StateStatusEnum", "MeasurementStatusEnum", each 1.0).
    static void registerQmlTypes();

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
    Q_INVOKABLE QString generateFileName() const override;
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
    // The kit model that shows this measurement's kits (not owned; forgotten when it goes).
    void setKitInMeasurementModel(KitModel* model);
    KitModel* getKitInMeasurementModel() const;
    // The kit objects of the measurement (its copies, owned by the measurement).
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
    // Units and kit ids by ascending id (the same order in every run).
    QList<quint64> getDeviceSerialsInMeasurement() const;
    Q_INVOKABLE QStringList getDeviceSerialsStringInMeasurement() const;
    void addBtIdentificationToMeasurement(QString identification);
    QList<quint64> getKitIDsInMeasurement() const;
    int getNumberOfKitsInMeasurement() const;
    Q_INVOKABLE QString getFirstKitIdInMeasurementString() const;
    // The kit object with that id, or null.
    Kit* getKit(quint64 kitID) const;
    // Copies the kit with the edition's kit class into the measurement and saves the copy in the
    // measurement's folder; the id is entered only once the copy exists. Null when the kit is
    // already in the measurement, not of the edition's class, or the edition has no kits.
    Kit* copyKitToMeasurement(Kit* kit);
    // How far the kits have come: STATUS_NONE without kit objects; otherwise COMPLETELY when every
    // examined kit has reached the state (in its own workflow order), PARTLY when some have.
    StateStatus isInKitState(int state) const;
    Q_INVOKABLE int isInKitStateQML(int state) const;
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
    // Raises the status from the kit states: pending while no kit runs, active once a kit runs,
    // finished once a kit stopped. The status never goes down; a rise emits
    // measurementStatusChanged and saves. True exactly when it rose.
    bool updateMeasurementStatus();

    // ---- per-unit track lists ----
    // The unit's track list, created (empty, on the track worker thread) when the measurement
    // has none for it yet; null for serial 0. Only writers use it: the readers below look up
    // without creating, so asking about an unknown unit leaves nothing behind.
    TrackList* getTrackList(quint64 serial);
    // The unit's track list or null; never creates one.
    TrackList* getTrackListConst(quint64 serial) const;
    // Every (serial, list) entry in serial order, as it is now.
    QList<QPair<quint64, TrackList*>> getTrackLists() const;
    bool isDataLoaded() const { return dataIsLoaded.load(); }
    // A new track of that id with the configuration index, filed in the unit's list and saved;
    // null for serial 0.
    Track* AddTrackFromID(quint64 serial, Track::TrackIDs id, quint8 configIndex);
    Track* getDeviceTrack(quint64 serial, Track::TrackIDs id) const;
    Q_INVOKABLE bool hasDeviceTrack(QString serial, int trackID) const;
    Q_INVOKABLE bool hasDeviceTracks(QString serial, QList<int> trackIDs) const;
    // The unit's track ids in decimal, ascending.
    Q_INVOKABLE QStringList getTrackIDsForDevice(QString serial) const;
    // The union of the ids of the measurement's units, in first-seen order.
    Q_INVOKABLE QStringList getTrackIDsForMeasurement() const;
    quint32 getNumberOfSamples(quint64 serial, Track::TrackIDs id) const;
    Q_INVOKABLE quint32 getNumberOfSamplesQML(QString serial, uint trackID) const;
    // The unit's last sample number of that track; -1 when the track holds no sample.
    Q_INVOKABLE double getLastSampleNumberQML(QString serial, int trackID) const;
    // Highest last sample number over every list (0 when there is none); with a track id only
    // that track's.
    Q_INVOKABLE quint32 getMaxSample(quint16 trackID = 0) const;
    // Lowest first sample number over every list (0xFFFFFFFF when there is none).
    Q_INVOKABLE quint32 getMinSample(quint16 trackID = 0) const;
    // The start time plus the last sample number's whole seconds.
    QDateTime getMaxTime() const;
    // The stored sample at or before n (0xFFFFFFFF: the last one); 0 when there is none.
    Q_INVOKABLE double getScalarSampleQML(QString serial, quint16 trackID, quint32 sampleNumber = 0xFFFFFFFF) const;
    Q_INVOKABLE QList<double> getVectorSampleQML(QString serial, quint16 trackID,
                                                 quint32 sampleNumber = 0xFFFFFFFF) const;
    // {"value": extreme, "found": true}, or {"value": 0, "found": false} when the range holds no
    // sample of that track; with a component, of that component of a vector track.
    Q_INVOKABLE QVariantMap getMaxSampleValue(QString serial, int trackID, quint32 from, quint32 to,
                                              int component = -1) const;
    Q_INVOKABLE QVariantMap getMinSampleValue(QString serial, int trackID, quint32 from, quint32 to,
                                              int component = -1) const;
    // Saves the unit's track list and each of its tracks; false when the unit has no list or a
    // save failed.
    bool saveSingleTrackList(quint64 serial);
    void saveAllTrackLists();
    void releaseSingleTrackList(quint64 serial);
    void releaseAllTrackLists();
    void unloadAllDataForDevice(quint64 serial);
    // Marks the unit not uploaded, unloads its list and removes its track and chunk folder.
    void clearDataForDevice(quint64 serial);
    void sanitizeSingleTrackList(quint64 serial);

    // ---- annotations and plotter selection ----
    // Annotations are the maps of a VariantMap track (USER_TAG_ONE for the screens) in the
    // track list of a unit, or of a kit or measurement id used as key; one map per sample
    // number. Writers create the list and the track when missing and save the track at once;
    // readers never create anything. Serial 0 (also an unreadable serial text) does nothing.
    // A track id whose channel kind keeps no maps is refused with a warning.

    // Stores the map at sampleNumber, replacing the one stored there before (also one kept in
    // an older chunk), and saves the track.
    void insertUserAnnotation(quint64 serial, Track::TrackIDs trackId, quint32 sampleNumber, QVariantMap annotation);
    Q_INVOKABLE void insertUserAnnotationQml(QString serial, quint16 trackId, quint32 sampleNumber,
                                             QVariantMap annotation);
    // Removes the map at sampleNumber from whichever chunk holds it (loading a released chunk
    // and saving it after the change), then saves the track.
    void deleteUserAnnotation(quint64 serial, Track::TrackIDs trackId, quint32 sampleNumber);
    Q_INVOKABLE void deleteUserAnnotationQml(QString serial, quint16 trackId, quint32 sampleNumber);
    // The maps of from..to (both included; 0 and 0 mean all), ascending by sample number, each
    // with the key "sampleNumber" added; empty when the unit or the track is missing.
    Q_INVOKABLE QVariantList getAnnotationsQml(QString serial, quint16 trackId, quint32 from = 0,
                                               quint32 to = 0) const;
    // The unit's plotter map from the attribute "DevicePlotters"; empty when none is stored.
    Q_INVOKABLE QVariantMap getActivePlottersQml(QString serial) const;
    // Puts the unit's plotter map into "DevicePlotters" (replacing its earlier one) and saves.
    Q_INVOKABLE void setActivePlottersQml(QString serial, QVariantMap plotters);

    // ---- video mappings ----
    // The mapping objects stay owned by the measurement, also once QML has seen them.
    Q_INVOKABLE QObject* getVideoMapping(int index) const;
    Q_INVOKABLE QVariant getVideoMappings() const;
    // Moves the video mapping objects that can be moved to `thread`.
    void moveChildrenToThread(QThread* thread);

public slots:
    // Per unit, in the order of getDeviceSerialsInMeasurement, the unit's label (its serial in
    // hexadecimal when the unit list has no such unit).
    QStringList getDeviceLabelsStringInMeasurement() const;
    // Takes a kit object into the measurement: marks it as the measurement's copy in the
    // measurement's folder, forwards its persistent changes and puts it first in the kit list.
    // The kit ids stay as they are.
    void addKit(Kit* kit);
    // Replaces the kit objects by those read from the kit files of the measurement's kit ids
    // (with the edition's kit class); a missing or unreadable file adds no kit. Returns true.
    bool loadKitsForMeasurement();
    // Removes the kit objects with that hexadecimal id from the list (deleted later) and the id
    // from the kit ids, and saves; nothing when the id is not in the measurement or no kit
    // object has it. The kit's file stays.
    void removeKit(QString kitIDString);
    // Sets the attribute and saves the measurement.
    void setAttribute(QString key, QVariant value);
    void setMeasurementType(int type);
    int getMeasurementType() const;
    void addVideoMapping(QUrl videoFile);
    void deleteVideoMapping(int index);
    // Removes every map of the unit's track (its chunk files with them) and saves the track.
    void deleteAllUserAnnotations(QString serial, quint16 trackId);
    // Removes the measurement's data folder and its record file; true only when both went.
    bool eraseFromDisk() override;
    // Enters the track lists stored in the measurement's folder (only their track records), then
    // reports "Finished" and emits loadedMeasurementDataFromDisk; only the signal when loaded.
    void loadMeasurementDataFromDisk();
    // The same on the global thread pool; the lists are entered in the calling thread.
    void parallelLoadMeasurementDataFromDisk();
    // Enters a loaded list under its serial; a different list entered there before is deleted.
    void setDeviceTrackList(TrackList* list);
    // Saves the record here, then every track list on the global thread pool.
    void parallelSaveMeasurementData();
    void unloadAllData();
    void parallelUnloadAllData();

    // ---- export ----
    // Writes the measurement as CSV files with its edition's exporter; an empty unit set means
    // every unit, an empty track set every track (both used by the generic export only). The
    // files are written on the global thread pool; allExportsDone follows once every scheduled
    // export has ended, with the I/O progress "Done Exporting measurement" (1) when all files were
    // written, or -1 with the reason when any was not or nothing could be exported. The units
    // (or players) whose files hold no samples are named in a warning at the end.
    void Export(QSet<quint64> devsToExport, QSet<int> tracksToExport);
    void Export(QSet<quint64> devsToExport);
    void Export();
    // A new exporter of the measurement type's class, a child of this measurement.
    Exporter* createExporter();
    void countExportsDone(Measurement* measurement, quint64 serial);
    void noteExportFailed(Measurement* measurement, quint64 serial, QString reason);
    void noteExportHeldNothing(Measurement* measurement, quint64 serial, QString subject);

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
    // Counts the exporter's end, runs its export of the unit on the pool and deletes it after.
    void startExport(Exporter* exporter, quint64 serial);
    // The running edition's export: one exporter per run kit.
    void exportRunKits();
    // Ends an export that scheduled nothing, with the reason.
    void finishEmptyExport(const QString& reason);
    // The activity edition's export: one exporter per processed kit, and the statistics file.
    void exportKevroKits();
    void connectVideoMapping(VideoMapping* mapping);
    // The unit's annotation track for a writer, created with its list when missing; null for
    // serial 0 and for a track id whose kind keeps no maps.
    Track* annotationTrack(quint64 serial, Track::TrackIDs trackId);
    // The unit's track of that id for a reader, or null; never creates.
    Track* lookUpAnnotationTrack(quint64 serial, quint16 trackId) const;
    // The measurement's data folder: the data folder + the id in hexadecimal.
    QString dataFolder() const;
    TrackList* lookUpTrackList(quint64 serial) const;
    Track* lookUpTrack(const QString& serial, int trackID) const;
    void connectTrackList(TrackList* list) const;
    QList<TrackList*> trackListsInKeyOrder() const;
    quint32 sampleNumberBound(quint16 trackID, bool highest) const;
    QVariantMap sampleValueExtreme(const QString& serial, int trackID, quint32 from, quint32 to, bool maximum,
                                   int component) const;

    // Guards DeviceTrackMap and storedTrackIdsRead only while they are read or changed; never held
    // while a list is called.
    mutable QMutex trackMapMutex;
    QMap<quint64, TrackList*> DeviceTrackMap;
    // The track ids of units whose list is not loaded, as their stored lists name them (read once;
    // forgotten when a list of the unit is entered or let go).
    mutable QHash<quint64, QStringList> storedTrackIdsRead;
    void forgetStoredTrackIds(quint64 serial);
    std::atomic<bool> dataIsLoaded { false };

    QSet<quint64> devicesInMeasurement;
    QSet<quint64> devicesUploaded;
    QSet<quint64> kitsInMeasurement;
    QStringList btIdentificationsInMeasurement;
    QList<Storable*>* kitsList = nullptr;
    quint64 SerializationVersion;
    QPointer<KitModel> kitInMeasurementModel;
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
    // Export bookkeeping, touched in the measurement's thread only.
    int numberOfExportsScheduled = 0;
    int numberOfExportsDone = 0;
    QString exportFailure;
    QStringList exportHeldNothing;
};

Q_DECLARE_METATYPE(Measurement)
