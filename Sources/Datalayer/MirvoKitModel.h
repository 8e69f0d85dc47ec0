#pragma once
// The kit list model of the raw-data edition: the kits of the kits folder, or those of the
// measurement loaded into it. It mirrors the live status of the application's units into the
// kits' unit copies, drives a kit's state from its units' states, copies a kit into a measurement
// and counts the units of its kits (DevicesCount). Rows are ordered by the kits' id texts.

#include "Datalayer/KitModel.h"

class MirvoKit;

class MirvoKitModel : public KitModel
{
    Q_OBJECT
    Q_PROPERTY(int DevicesCount READ getDevicesCount NOTIFY deviceCountChanged)

public:
    enum MirvoKitRole {
        KitIDRole = Qt::UserRole + 1, // 257
        SelectedRole,
        RangeConfig
    };
    Q_ENUM(MirvoKitRole)

    explicit MirvoKitModel(DevicesModel* devModel = nullptr, MeasurementController* measurementController = nullptr,
                           bool isKitsInMeasurement = false, QObject* parent = nullptr);

    // The QML type through which the screens read MirvoKitRole ("MirvoKitEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The selection and the sensor range; other roles are ignored.
    void setData(int row, const QVariant& value, int role) override;
    using KitModel::setData;
    void updateKitState(Kit* kit) override;
    void setKitUploaded(Kit* kit) override;

    // Copies the live status of the application's unit into its copy in every kit listing it.
    void updateDevice(quint64 serial);
    // The unit copies over all kits.
    int getDevicesCount() const;
    // "0" when empty, else the id of the kit in row 0.
    Q_INVOKABLE QString getFirstKitID() const;
    // The measurement's copy of the kit as hexadecimal id; empty for an unknown kit or
    // measurement, or when the measurement already holds the kit.
    Q_INVOKABLE QString addKitToMeasurement(QString kitID, QString measurementID);

public slots:
    void updateAllDevices();
    // Ordered by the lower-case id texts.
    void reorder() override;

signals:
    // After a unit was added to or removed from a kit, and after the model's list was reset.
    void deviceCountChanged();

protected slots:
    void update(const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles = QVector<int>()) override;

private slots:
    void checkDevicesCount();

private:
    MirvoKit* kitAt(int row) const;
    int lastDevicesCount = 0;
};
