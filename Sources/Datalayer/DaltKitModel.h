#pragma once
// The kit list model of the running edition: the athletes of the kits folder, or the athletes of
// the run loaded into it. One row per athlete with the live status of both foot units; it creates
// athletes, copies an athlete into a run, drives a run's kit state from the states of its two
// units (and repairs it after a restart) and turns the split averages of a processed run into
// the two tables of the run report. Rows are ordered by name.

#include "Datalayer/KitModel.h"

#include <QJsonObject>

class DaltKit;

class DaltKitModel : public KitModel
{
    Q_OBJECT

public:
    enum DaltKitRole {
        KitIDRole = Qt::UserRole + 1, // 257
        KitNameRole,
        KitStateRole,
        KitLeftDeviceRole, // 260
        KitRightDeviceRole,
        KitLeftOnlineRole,
        KitRightOnlineRole,
        KitLeftBatteryRole,
        KitRightBatteryRole, // 265
        KitLeftMemoryRole,
        KitRightMemoryRole,
        KitSelectedRole,
        // False while the online foot unit's answers are overdue.
        KitLeftAnsweringRole,
        KitRightAnsweringRole // 270
    };
    Q_ENUM(DaltKitRole)

    // A report row needs these many values of a split vector: both, left, right, steps, rate.
    static constexpr int kSplitValues = 5;

    explicit DaltKitModel(DevicesModel* devModel = nullptr, MeasurementController* measurementController = nullptr,
                          bool isKitsInMeasurement = false, QObject* parent = nullptr);

    // The QML type through which the screens read DaltKitRole ("DaltKitEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The name (then re-ordered) and the two serials; other roles are ignored.
    void setData(int row, const QVariant& value, int role) override;
    using KitModel::setData;
    void updateKitState(Kit* kit) override;
    void setKitUploaded(Kit* kit) override;

    // A new athlete with that name and units, in the list; its id.
    quint64 createKit(QString kitName, QString sensorLeft, QString sensorRight);
    Q_INVOKABLE QString createKitQML(QString kitName, QString sensorLeft, QString sensorRight);
    // The run's copy of the athlete as hexadecimal id; empty for an unknown athlete, without a
    // measurement, or when the run already holds the athlete.
    Q_INVOKABLE QString addKitToMeasurement(Measurement* measurement, QString kitID);
    // The run number a new run of the athlete proposes: one past the highest number of the
    // athlete's stored runs (1 without any); past kHighestRunNumber, the lowest number free.
    Q_INVOKABLE int nextRunNumber(QString kitID) const;
    static constexpr int kHighestRunNumber = 99;
    // The run report: "gct" and "steps", each the indented JSON text of its table; an empty
    // object without measurement, kit or split track.
    Q_INVOKABLE QJsonObject getSplitBasedModels(Measurement* measurement, QString kitIDString);

    // ---- KitUnitLookup ----
    bool getDaltKitSerials(quint64 kitId, quint64* left, quint64* right) override;

public slots:
    void reorder() override;
    // An uploaded run whose stored unit data has gone goes back to stopped.
    void checkIfStateRevert(Measurement* measurement) override;

private:
    DaltKit* kitAt(int row) const;
    // The unit list's value of the unit with that serial; the boolean false without one.
    QVariant unitData(quint64 serial, int role) const;
};
