#pragma once
// The list of kits that the screens and controllers share: the kits of the kits folder, or the
// kits of one measurement. From the units' live state in the unit list it derives whether a
// kit is online, charged, idle or running, keeps the selection counters of the recording
// screens (recounted on every unit change), exports the kits folder as a zip archive and
// imports one, and offers the hooks through which each edition's kit model runs its kit states.
//
// Counted kits are the selected kits in the kits-folder model and every kit in a measurement
// model. The list runs in the GUI thread; kits scanned from the folder arrive by queued calls.
//
// The kits of the model's own list belong to the model, those of a measurement's list to the
// measurement; kits the list lets go of (emptied, reloaded, deleted) are deleted later.

#include "Datalayer/KitUnitLookup.h"
#include "Datalayer/StandardModel.h"
#include "Datalayer/VereravuZuvoro.h"

#include <QModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

class DeviceManager;
class DevicesModel;
class Kit;
class Measurement;
class MeasurementController;

class KitModel : public StandardModel, public KitUnitLookup
{
    Q_OBJECT
    Q_PROPERTY(uchar MemoryLevel READ getSelectedKitsFullestMemory NOTIFY selectedKitsMemoryChanged)
    Q_PROPERTY(int SelectedKitsReady READ getSelectedKitsReady NOTIFY selectedKitsReadyChanged)
    Q_PROPERTY(int SelectedKitsOnline READ getSelectedKitsOnline NOTIFY selectedKitsOnlineChanged)
    Q_PROPERTY(int SelectedKitsCharged READ getSelectedKitsCharged NOTIFY selectedKitsChargedChanged)
    Q_PROPERTY(int SelectedKitsRunning READ getSelectedKitsRunning NOTIFY selectedKitsRunningChanged)
    Q_PROPERTY(int SelectedKitsNumber READ getSelectedKitsNumber NOTIFY selectedKitsNumberChanged)
    Q_PROPERTY(int SelectedKitsRunningOtherMeasurement READ getSelectedKitsRunningOtherMeasurement NOTIFY
                       selectedKitsRunningOtherMeasurementChanged)

public:
    enum KitStateStatus { KIT_NONE = 0, KIT_PARTLY = 1, KIT_FULLY = 2 };
    Q_ENUM(KitStateStatus)

    // A unit counts as charged above this battery voltage (volts).
    static constexpr double kChargedVolts = 3.6;
    // Most bytes an imported kit archive may unpack to, and most entries it may hold.
    static constexpr qint64 kMaxImportBytes = 256ll << 20;
    static constexpr int kMaxImportEntries = 100000;

    // An own empty list, no measurement, counters zero; follows the unit list's changes.
    explicit KitModel(DevicesModel* devModel = nullptr, MeasurementController* measurementController = nullptr,
                      bool isKitsInMeasurement = false, QObject* parent = nullptr);
    ~KitModel() override;

    // The QML type through which the screens read KitStateStatus ("KitStateStatusEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void registerDevManager(DeviceManager* manager) { devManager = manager; }
    bool getIsKitsInMeasurement() const { return isKitsInMeasurement; }
    Measurement* getCurrentMeasurement() const { return currentMeasurement; }
    // Called by a measurement that goes while this model shows its kits: the model shows its own
    // empty list again.
    void forgetMeasurement(Measurement* measurement);

    // ---- lookups ----
    Kit* getKitByIndex(int row) const;
    Kit* getKitByID(quint64 id) const;
    int getKitIndexByID(quint64 id) const;
    Q_INVOKABLE int getKitIndexByIdQML(QString kitID) const;
    // Kept by the program, never by the QML engine.
    Q_INVOKABLE Kit* getKitByIdString(QString kitID) const;
    Q_INVOKABLE QVariant getDataByID(QString kitID, int roleName) const;
    QString getKitAttribute(quint64 kitID, int attribute) const;
    Q_INVOKABLE QString getKitAttributeQML(QString kitIdStr, int kitAttribute) const;
    void setKitAttribute(quint64 kitID, int attribute, QString value);
    Q_INVOKABLE void setKitAttributeQML(QString kitIdStr, int kitAttribute, QString value);
    // The number of kits whose attribute `stateAttribute`, as an integer, equals targetState.
    Q_INVOKABLE uchar getKitNumberInState(int stateAttribute, int targetState) const;
    // Some unit of the kit has that track with a sample in the shown measurement.
    Q_INVOKABLE bool hasDataForTrack(QString kitID, int trackID) const;

    // ---- KitUnitLookup ----
    // Some kit holds the unit with that hexadecimal serial.
    bool contains(QString serial) override;

    // ---- unit-state queries over the kit's units ----
    KitStateStatus isKitOnline(Kit* kit) const;
    KitStateStatus isKitOnline(quint64 kitID) const;
    Q_INVOKABLE KitStateStatus isKitOnlineQML(QString kitID) const;
    KitStateStatus areKitDevicesCharged(Kit* kit) const;
    KitStateStatus isKitInDeviceState(Kit* kit, VereravuZuvoro::DeviceState state) const;
    Q_INVOKABLE KitStateStatus isKitInDeviceStateQML(Kit* kit, int deviceState) const;
    // The highest memory level among the kit's known, online units; 0 when none.
    quint8 getFullestKitMemory(Kit* kit) const;
    // The kit can start a new recording: fully online, idle and charged.
    virtual bool isKitAvailable(Kit* kit);
    bool isKitAvailable(quint64 kitID);

    // Stores the kit state only when it differs from the stored one (so an unchanged state
    // neither saves nor announces).
    void setNewKitState(Kit* kit, int stateAttribute, int newState);

    // ---- counters ----
    quint8 getSelectedKitsFullestMemory() const { return selectedKitsFullestMemory; }
    int getSelectedKitsReady() const { return selectedKitsReady; }
    int getSelectedKitsOnline() const { return selectedKitsOnline; }
    int getSelectedKitsCharged() const { return selectedKitsCharged; }
    int getSelectedKitsRunning() const { return selectedKitsRunning; }
    int getSelectedKitsNumber() const { return selectedKitsNumber; }
    int getSelectedKitsRunningOtherMeasurement() const { return selectedKitsRunningOtherMeasurement; }

    // ---- edition hooks ----
    Q_INVOKABLE virtual QString kitStateToString(int state);
    virtual void addAllOnlineKitsToMeasurement(quint64 measurementID);
    virtual bool isKitActive(Kit* kit);
    virtual void setData(int row, const QVariant& value, int role);
    virtual void updateKitState(Kit* kit);
    virtual void setKitUploaded(Kit* kit);

    // The item-model form of setData stays reachable beside the hook above.
    using StandardModel::setData;

public slots:
    // Empties the list and scans the kits folder with the edition's kit class (of the session
    // selected now). Edition models that keep more stored objects reload them too.
    virtual void reloadStorables();
    // Recounts the counters.
    void forceUpdate();
    // Edition models sort their kits; the base keeps the order.
    void reorder() override;
    // Prepends the kit as the first row; the list takes it over.
    void addKit(Kit* kit);
    void setDataByID(QString kitID, QVariant value, int roleName);
    // Shows the kits of that measurement (its own list); always true.
    bool loadKitsForMeasurement(Measurement* measurement);
    // Removes that kit from the list, erases its file and deletes it.
    void deleteKitByIdQML(QString kitID);
    // Writes the kits folder as "KitsExport_<yyyy_MM_dd_HH_mm_ss>.zip" into the folder given as
    // a URL. Returns why it could not; empty when the archive was written.
    QString exportKitsTo(QString targetPath);
    // Unpacks a kit archive (a URL) into the kits folder through the checking extractor, then
    // reloads the list. A refused archive writes nothing; returns why, empty when imported.
    QString importKitsFrom(QString zipFile);
    void clearKitsInMeasurementList();
    void setAllKitsSelected(bool selected);
    void setAvailableKitsSelected(Measurement* measurement);
    void setKitSelected(Kit* kit, bool selected);
    void updateAllKitStates();
    void setAllKitsNotInMeasurementSelected(Measurement* measurement);
    virtual void addSelectedKitsToMeasurement(QString measurementID);
    virtual void checkIfStateRevert(Measurement* measurement);

signals:
    void stopKit(Kit* kit);
    void startUploadKit(qulonglong measurementID, Kit* kit);
    void startProcessKit(qulonglong measurementID, Kit* kit, int processorID);
    void kitStateChanged();
    void selectedKitsMemoryChanged();
    void selectedKitsReadyChanged();
    void selectedKitsOnlineChanged();
    void selectedKitsChargedChanged();
    void selectedKitsRunningChanged();
    void selectedKitsNumberChanged();
    void selectedKitsRunningOtherMeasurementChanged();

protected:
    Q_INVOKABLE QStringList getKitIDs() const;
    // The serial text (lower-case hexadecimal) of the unit list's row that a change report
    // names; empty for an invalid index or without a unit list.
    QString changedUnitSerial(const QModelIndex& unitRow) const;

    DeviceManager* devManager = nullptr;
    DevicesModel* devModel = nullptr;
    MeasurementController* measurementController = nullptr;
    Measurement* currentMeasurement = nullptr;
    bool isKitsInMeasurement = false;

protected slots:
    // A unit row of the unit list changed (the list reports one row at a time): refreshes the
    // rows of the kits holding that unit and recounts the counters. Edition models may replace it.
    virtual void update(const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles = QVector<int>());

private slots:
    void deviceUploaded(qulonglong deviceSerial, Measurement* measurement);
    void measurementKitRemoved();

private:
    // The kit's units as rows of the unit list (-1 for a unit the list lacks).
    QList<int> unitRows(const Kit* kit) const;
    QVariant unitValue(int row, int role) const;
    // How many of the kit's units pass the test, as a KitStateStatus.
    template<typename Test>
    KitStateStatus countUnits(const Kit* kit, Test test) const;
    void showOwnList();
    // The kits of the rows as they are now (a copy, so hooks may change the list meanwhile).
    QList<Kit*> kitsInRows() const;
    void dropKits(const QList<Storable*>& kits);

    // The list made with the model, shown again when a measurement goes.
    QList<Storable*>* ownKits = nullptr;
    // The prototype of the last scan of the kit folder (it deletes itself after the scan), and
    // that scan's number: kits of an earlier scan arriving after a new one started are dropped.
    QPointer<Kit> scanPrototype;
    quint64 scanGeneration = 0;

    int selectedKitsReady = 0;
    int selectedKitsOnline = 0;
    int selectedKitsCharged = 0;
    int selectedKitsRunning = 0;
    int selectedKitsNumber = 0;
    int selectedKitsRunningOtherMeasurement = 0;
    quint8 selectedKitsFullestMemory = 0;
};
