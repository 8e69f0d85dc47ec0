#pragma once
// The kit list model of the activity (and cardio) edition: the persons of the kits folder, or
// the persons of the measurement that the screens show. One row per person with the live status
// of the hip and backpack unit. It creates kits, copies kits into a measurement, derives each
// measurement kit's state from its units, the measurement's stop time and the upload and
// processing results, repairs those states when a measurement is reopened, and in automatic
// mode ("KEVRO/AutomaticMode") asks device control to stop, upload and process kits. It also
// answers the dashboard's statistics from the processed result tracks (KevroKitStatistics.cpp).
// Lives in the GUI thread; rows are ordered by name, case-insensitively.

#include "Datalayer/KitModel.h"

#include <QJsonObject>
#include <QStringList>

class KevroKit;

class KevroKitModel : public KitModel
{
    Q_OBJECT
    Q_PROPERTY(quint8 KitsProcessed READ getKitsProcessed NOTIFY kitStateChanged)
    // Automatic mode as the program started with it: a change of "KEVRO/AutomaticMode" takes
    // effect at the next start, and the screens follow what the program does.
    Q_PROPERTY(bool AutomaticMode READ isAutomaticMode CONSTANT)

public:
    enum KevroKitRole {
        KitIDRole = Qt::UserRole + 1, // 257
        KitNameRole,
        KitStateRole,
        HipDeviceRole, // 260
        BackpackDeviceRole,
        HrAddressRole,
        HrNameRole,
        HrTypeRole,
        BackpackOnlineRole, // 265
        HipOnlineRole,
        HipBatteryRole,
        BackpackBatteryRole,
        HipChargingRole,
        BackpackChargingRole, // 270
        SelectedRole,
        RestingEnergyRole,
        KitStatsRole,
        // False while the online unit's answers are overdue.
        HipAnsweringRole,
        BackpackAnsweringRole // 275
    };
    Q_ENUM(KevroKitRole)

    // Bin width (beats per minute) and range of the heart-rate histogram.
    static constexpr int kHrHistogramBinWidth = 5;
    static constexpr int kHrHistogramFirstBin = 40;
    static constexpr int kHrHistogramLastBin = 200;
    static constexpr int kHoursPerDay = 24;

    explicit KevroKitModel(DevicesModel* devModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitsInMeasurement = false, QObject* parent = nullptr);

    // The QML type through which the screens read KevroKitRole ("KevroKitEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Name (then re-ordered), units, belt and selection; other roles change nothing.
    void setData(int row, const QVariant& value, int role) override;
    using KitModel::setData;

    Q_INVOKABLE QString kitStateToString(int state) override;

    // A new kit with these texts in the list, state STATE_CONFIGURED; its id.
    quint64 createKit(QString kitName, QString sensorHip, QString sensorBackpack, QString hrAddress, QString hrName,
                      QString hrType);
    Q_INVOKABLE QString createKitQML(QString kitName, QString sensorHip, QString sensorBackpack, QString hrAddress,
                                     QString hrName, QString hrType);
    // Copies every fully online kit into the measurement and saves it; clears every selection.
    void addAllOnlineKitsToMeasurement(quint64 measurementID) override;

    // Fully online, idle and charged; in a measurement's model also still STATE_CONFIGURED.
    bool isKitAvailable(Kit* kit) override;
    using KitModel::isKitAvailable;
    // The kit's state is not STATE_CONFIGURED.
    bool isKitActive(Kit* kit) override;
    // Some kit holds exactly that text as belt address (an empty text: some kit has no belt).
    bool isHrAssigned(QString hrAddress) override;

    // The kit state machine (see the source).
    void updateKitState(Kit* kit) override;
    void setKitUploaded(Kit* kit) override;

    // Marks the uploaded units of measurements stored before uploads were recorded.
    void populateDevicesUploadedLegacy(Measurement* measurement);

    quint8 getKitsProcessed() const;

    // The personal values of the kit with that hexadecimal id; the defaults with source 2 (and
    // REE 0.0) for an unknown kit.
    Q_INVOKABLE QJsonObject getAge(QString kitID) const;
    Q_INVOKABLE QJsonObject getWeight(QString kitID) const;
    Q_INVOKABLE QJsonObject getHeight(QString kitID) const;
    Q_INVOKABLE QJsonObject getRestingHR(QString kitID) const;
    Q_INVOKABLE QJsonObject getMaxHR(QString kitID) const;
    // The maximum heart rate the kit would have with that age (the personal values form checks
    // the resting rate against it while an age is typed); as getMaxHR for an unknown kit.
    Q_INVOKABLE QJsonObject getMaxHRForAge(QString kitID, int age) const;
    Q_INVOKABLE double getREE(QString kitID) const;

    // ---- statistics of processed measurements ----
    // Fraction of the 2 s heart-rate samples of [from, to] per 5-bpm bin, keys "40".."200".
    Q_INVOKABLE QJsonObject getHrHistogram(Measurement* measurement, QString deviceSerialString, quint32 from,
                                           quint32 to);
    Q_INVOKABLE QStringList getHrHistogramCategories() const;
    int getHrHistogramBinWidth() const { return kHrHistogramBinWidth; }
    // Number of 2 s samples per heart-rate zone in [from, to], keys "0".."5" at least.
    Q_INVOKABLE QJsonObject getHrZonesHistogram(Measurement* measurement, QString kitID, quint32 from, quint32 to);
    // Daily statistics per day and in total, with heart-rate minimum and maximum per day.
    Q_INVOKABLE QJsonObject getActivitiesSummary(Measurement* measurement, QString kitID);
    // Hourly distance, valid heart-rate ratio and activity ratio of one day (dayNumber >= 1) or
    // of the whole measurement (distances summed, ratios averaged per hour of day).
    Q_INVOKABLE QJsonObject getDistanceHours(Measurement* measurement, QString deviceSerialString, int dayNumber);
    // Activity coverage, heart-rate coverage and valid-day ratio as texts with two decimals;
    // "-" three times without processed statistics.
    QStringList getKitStats(KevroKit* kit) const;

public slots:
    void reorder() override;
    void addSelectedKitsToMeasurement(QString measurementID) override;
    // Repairs the kit states of a measurement whose kits were just loaded (see the source).
    void checkIfStateRevert(Measurement* measurement) override;
    bool isAutomaticMode() const { return autoMode; }
    // A processed kit goes back to uploaded (and on to processing again as the state machine
    // decides); other kits are left alone.
    void resetKitProcessed(QString kitID);
    // A unit's upload of the current measurement ended without its data: its kit, when it was
    // being uploaded, goes back to stopped and is not uploaded again by itself.
    void unitUploadAborted(quint64 deviceSerial, quint64 measurementID);

signals:
    // Hides the base signal of the same name so that QML and KitsProcessed see one signal; the
    // base's emissions are forwarded to it.
    void kitStateChanged();

private:
    KevroKit* kitAt(int row) const;
    KevroKit* kitById(QString kitID) const;
    QJsonObject personalValue(QString kitID, QJsonObject (KevroKit::*getter)() const) const;
    QVariant unitData(quint64 serial, int role) const;
    // No unit of the kit waits to record, records, is unknown or has no connection.
    bool kevroKitUnitsStopped(Kit* kit) const;
    bool stopTimePassed() const;
    void startProcessing(KevroKit* kit);
    void copyKitAndLog(Measurement* measurement, Kit* kit, bool logDuplicate);

    bool autoMode = true;
};
