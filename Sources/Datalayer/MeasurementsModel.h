#pragma once
// The list of measurements for the screens: one row per measurement, newest start time first,
// the measurement's fields as roles. The measurement controller keeps one for the host's
// measurements and one per unit for the recordings the unit announced. Removing a row erases
// the measurement's files unless the owner switched that off.

#include "Datalayer/StandardModel.h"

#include <QStringList>

class Measurement;

class MeasurementsModel : public StandardModel
{
    Q_OBJECT

public:
    enum MeasurementRole {
        MeasurementIDRole = Qt::UserRole + 1, // 257
        UserNameRole,
        LabelRole,
        AppNameRole,
        SetupNameRole,
        StartTimeRole, // 262
        StopTimeRole,
        BtIdentificationsRole,
        MeasurementTypeRole,
        NumberKitsRole,
        NumberDevsRole,
        MeasurementDurationRole, // 268
        TrackIDsRole,
        MeasurementStatusRole // 270
    };
    Q_ENUM(MeasurementRole)

    // In the running edition roles 270 to 273 carry the run instead of the status.
    enum RunRole {
        RunNumberRole = MeasurementStatusRole, // 270
        RunDescriptionRole,
        RunStartTimeRole,
        RunStopTimeRole // 273
    };
    Q_ENUM(RunRole)

    MeasurementsModel();
    ~MeasurementsModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Newest start time first; entries that are not measurements go to the end.
    void reorder() override;

    // Prepends the measurement: a new one shows first until the next re-sort.
    void addMeasurement(Measurement* measurement);
    // The first listed measurement whose id is the hexadecimal text (a text that is not a
    // number looks for id 0); null, with a log line, when none is listed. The result stays
    // owned by the program when handed to the screens.
    Q_INVOKABLE Measurement* getByIdString(QString Id);
    // The labels of all rows in row order, each once.
    Q_INVOKABLE QStringList getMeasurementNames();

    // The row's measurement, null outside the list.
    Measurement* measurementAt(int row) const;
    // The first listed measurement with that id, or null.
    Measurement* findById(quint64 id) const;

    // Seconds from start to stop, rounded to the nearest whole second (halves away from zero),
    // as a double; the integer 0 unless the start lies before the stop.
    static QVariant durationValue(const QDateTime& start, const QDateTime& stop);

public slots:
    // Removes the row of the measurement with that id text (erasing its files when erasing is
    // on) and emits measurementDeleted; an id that is not listed changes nothing.
    void deleteMeasurement(QString measurementID);
    // Brings every measurement's status up to date; each change emits modelCountChanged so the
    // filtered lists re-read their rows.
    void updateMeasurementsStatus();

signals:
    void measurementDeleted();

private:
    QVariant appSpecificRoleData(const Measurement* measurement, int role) const;
};
