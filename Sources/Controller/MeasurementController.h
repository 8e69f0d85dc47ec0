#pragma once
// Registry of measurements: the list of measurements stored on the host (one list model and
// four filtered views of it for the screens) and, per sensor unit, the recordings that the
// unit's measurement allocation table announced. It creates new host measurements, rebuilds the
// host list from storage and finds host measurements and their track lists by id.
//
// Two kinds of Measurement objects pass through it: host measurements (stored below the data
// folder and listed in the host list) and unit-side records (one entry of a unit's allocation
// table: the id and that unit's first and last flash page; listed per unit, never stored).
//
// Lives in the GUI thread; takes no lock of its own. The measurements it creates itself stay
// alive while it exists (the screens, kit models and controllers keep pointers to them) and are
// deleted with it; measurements handed in by others stay theirs.

#include <QFuture>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <atomic>

class FilteredMeasurementsModel;
class Measurement;
class MeasurementsModel;
class NotificationHub;
class ProcessorController;
class StorableScanInbox;
class TrackList;

class MeasurementController : public QObject
{
    Q_OBJECT

public:
    MeasurementController();
    ~MeasurementController() override;

    void setProcessorController(ProcessorController* controller) { processorController = controller; }

    // The objects the screens reach by name: this controller as "measurementController" and the
    // host list with its four views as "measurementsModel", "filteredMeasurementsModel",
    // "filteredMeasurementsPendingModel", "filteredMeasurementsActiveModel" and
    // "filteredMeasurementsFinishedModel". The GUI manager publishes them as context
    // properties; every one stays owned by the program.
    QList<QPair<QString, QObject*>> contextProperties();

    MeasurementsModel* getMeasurementsOnHostModel() const { return measurementsOnHostModel; }
    FilteredMeasurementsModel* getFilteredMeasurementsModel() const { return filteredMeasurementsModel; }
    FilteredMeasurementsModel* getFilteredMeasurementsPendingModel() const { return filteredMeasurementsPendingModel; }
    FilteredMeasurementsModel* getFilteredMeasurementActiveModel() const { return filteredMeasurementsActiveModel; }
    FilteredMeasurementsModel* getFilteredMeasurementsFinishedModel() const { return filteredMeasurementsFinishedModel; }

    // ---- host list ----
    // The host measurement at that row (0 to count - 1), null outside.
    Measurement* getMeasurementOnHostByIndex(int index) const;
    // The first host measurement with that id, or null with a log line.
    Measurement* getMeasurementOnHostById(quint64 measurementId) const;
    // Every host measurement listed now, in row order.
    QList<Measurement*> getMeasurementsOnHost() const;
    // The unit serials of that host measurement; empty when there is none.
    QList<quint64> getDeviceSerialsInMeasurement(quint64 MeasurementId) const;
    // The unit's track list in that host measurement, created when the measurement has none for
    // the unit; null (with a log line) without such a measurement or for serial 0.
    TrackList* getTrackList(quint64 MeasurementId, quint64 DeviceSerial);
    QVariant getMeasurementAttribute(quint64 MeasurementId, QString Key, QString DefaultValue) const;
    // Sets and saves an attribute of the host measurement with that hexadecimal id.
    void setAttribute(QString MeasurementIdString, QString Key, QVariant Value);

    // ---- unit lists ----
    // The unit's list of unit-side records, created empty on the first request and kept.
    // Removing a row from it never erases anything: a unit-side record has no file of its own,
    // and the file of its id is the host measurement's.
    MeasurementsModel* getMeasurementsOnDeviceModel(quint64 DeviceSerial);
    Measurement* getMeasurementOnDeviceByIndex(quint64 DeviceSerial, int index) const;
    Measurement* getMeasurementOnDeviceById(quint64 DeviceSerial, quint64 MeasurementId) const;

public slots:
    // A new, unlisted and unsaved measurement with a fresh id; the caller sets it up and lists
    // it with addMeasurementOnHostToList. The screens' engine never deletes it.
    Measurement* generateMeasurementOnHost();
    // Lists the measurement (newest first) when its type is the selected edition and no listed
    // measurement has its id; otherwise leaves the list as it is.
    void addMeasurementOnHostToList(Measurement* measurement);
    // Creates, saves and lists a measurement with that id, of the selected edition's type (a
    // recording or upload of this edition must find it again). A stored record of that id is
    // loaded instead of being written over; nothing happens when the id is listed already.
    void addMeasurementOnHost(quint64 measurementID);
    // Loads one stored measurement into the host list; nothing for id 0, a listed id or a
    // record that cannot be read.
    void scanMeasurement(quint64 MeasurementId);
    // Empties the host list and rebuilds it from the data folder on the global thread pool;
    // returns at once. Progress "Initializing..." (0), then "Ready" (1) and measurementsChanged
    // once every record is in. A reload started while another runs supersedes it.
    void reloadStorables();
    // Adds a unit-side record for an allocation-table entry unless the unit's list has that id.
    void foundCompleteMeasurement(quint64 DeviceSerial, quint64 MeasurementId, quint32 StartAddress, quint32 StopAddress);

    // ---- export and sample data (MeasurementControllerExport.cpp) ----
    // Exports every unit and track of the measurement. One export runs at a time: a request
    // while one runs is dropped with a log line. False when nothing was started.
    bool exportMeasurement(Measurement* measurement);
    // Exports the chosen units (hexadecimal serial texts) and tracks (decimal track ids); empty
    // lists mean every unit and every track.
    bool exportMeasurement(Measurement* measurement, QVariantList devsToExport, QVariantList tracksToExport);
    bool isExporting() const { return exportRunning.load(); }
    // Unpacks the sample-data archive beside the program into the data folder on the global
    // thread pool and reloads the host list; "sample data not available!" when it is missing.
    void loadSampleData();

    // ---- upload sinks: what the header and data-page messages parse, written into the host
    // measurement of the same id; ids the registry does not hold are logged and ignored ----
    void BaseFrequencyFound(quint64 DeviceSerial, quint64 MeasurementId, quint16 baseFrequency);
    // A track of width 0 is recorded by the unit but not stored: no host track for it.
    void DeviceTrackFound(quint64 DeviceSerial, quint64 MeasurementId, quint16 trackID, quint8 dataWidth,
                          quint16 downSampling, quint8 configIndex);
    void trackListComplete(quint64 DeviceSerial, quint64 MeasurementId);
    void uploadPageDone(quint64 DeviceSerial, quint64 MeasurementId, quint32 Address, float progress);
    // A unit's data upload received every page: saves the unit's track list and, only when that
    // save succeeded, records the unit as uploaded. False when the unit was not marked.
    bool saveMeasurementStateToDisk(quint64 DeviceSerial, quint64 MeasurementId);
    // A unit's upload ended early: what was parsed is saved, the unit stays not uploaded.
    void saveAbortedUploadToDisk(quint64 DeviceSerial, quint64 MeasurementId);
    void releaseMeasurementData(quint64 DeviceSerial, quint64 MeasurementId);

signals:
    void newMeasurementFound(quint64 DeviceSerial, quint64 MeasurementId);
    // A track announced by a header was added to the unit's track list in the host measurement;
    // the data-page and live parsers take the track list from here.
    void DeviceTrackListChanged(quint64 DeviceSerial, quint64 MeasurementId, TrackList* trackList);
    // The host list was reloaded, or a measurement was deleted from it.
    void measurementsChanged();
    // The sample-data archive has been unpacked into the data folder.
    void extractedSampleData();

private slots:
    void reloadStorablesFinished();

public:
    // Unpacks the archive into the data folder through the checked extractor, then announces it
    // (runs on a pool thread); false with progress -1 and the reason when it was refused.
    bool extractSampleData(const QString& archivePath);
    // The sample-data archive used by loadSampleData (the application's folder +
    // "/sampledata.zip" unless set).
    void setSampleDataArchive(const QString& path) { sampleDataArchive = path; }
    QString getSampleDataArchive() const;

private:
    // Hands the request to the measurement once no export runs.
    bool startExport(Measurement* measurement, const QSet<quint64>& devices, const QSet<int>& tracks);
    // The first listed host measurement with that id, silently.
    Measurement* findOnHost(quint64 measurementId) const;
    // Remembers a measurement this registry made, for deletion with it.
    Measurement* keep(Measurement* measurement);
    // Deletes a measurement this registry made and that nothing got to see.
    void discard(Measurement* measurement);
    void addScannedMeasurement(Measurement* measurement, quint64 generation);

    MeasurementsModel* measurementsOnHostModel = nullptr;
    FilteredMeasurementsModel* filteredMeasurementsModel = nullptr;
    FilteredMeasurementsModel* filteredMeasurementsPendingModel = nullptr;
    FilteredMeasurementsModel* filteredMeasurementsActiveModel = nullptr;
    FilteredMeasurementsModel* filteredMeasurementsFinishedModel = nullptr;
    QMap<quint64, MeasurementsModel*> measurementsOnDeviceModels;
    ProcessorController* processorController = nullptr;
    NotificationHub* notificationHub = nullptr;

    QList<QPointer<Measurement>> ownMeasurements;
    // Counts reloads; records and the end of a superseded scan are dropped.
    quint64 reloadGeneration = 0;
    StorableScanInbox* scanInbox = nullptr;

    // Set from the hand-over of an export until its measurement reports the end.
    std::atomic<bool> exportRunning { false };
    QString sampleDataArchive;
    QFuture<void> sampleDataImport;
};
