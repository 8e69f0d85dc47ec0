/*
 * Turns a row and a role into a field of the Measurement stored there, for the screens to show.
 * Views take the role names from roleNames and call data, which finds the entry through
 * measurementAt and reads the field from it on each call. Both methods ask the same edition check,
 * because the roles from 270 up depend on the edition. Lookups, label collection and deletion walk
 * the rows from the top and skip entries that are not measurements.
 */
#include "MeasurementsModel.h"

#include "Datalayer/Measurement.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QQmlEngine>

#include <cmath>
#include <limits>

namespace {

bool isRunningEdition()
{
    return VelkorHelper::getSelectedApp() == VelkorHelper::DALT;
}

} // namespace

MeasurementsModel::MeasurementsModel()
    : StandardModel(nullptr, true)
{
    setReorder();
    setEraseFileOnRemove(true);
    // The screens' engine resolves the return type of getByIdString by name.
    qRegisterMetaType<Measurement*>();
}

MeasurementsModel::~MeasurementsModel()
{
    qDebug().noquote() << " Measurements model deleted.";
}

// Adds one edition's group to the common roles. Both groups cannot go in: RunNumberRole and
// MeasurementStatusRole are the same number, 270, and a hash keeps one value per key here, so the
// later name would replace the earlier. A new role needs an entry here and a case in data.
QHash<int, QByteArray> MeasurementsModel::roleNames() const
{
    struct RoleName
    {
        int role;
        const char* name;
    };
    static const RoleName common[] = {
        { MeasurementIDRole, "MeasurementID" },   { UserNameRole, "UserName" },
        { LabelRole, "LabelText" },               { AppNameRole, "AppName" },
        { SetupNameRole, "SetupName" },           { StartTimeRole, "StartTime" },
        { StopTimeRole, "StopTime" },             { BtIdentificationsRole, "BtIdentifications" },
        { MeasurementTypeRole, "MeasurementType" }, { NumberKitsRole, "NumberOfKits" },
        { NumberDevsRole, "NumberOfDevices" },    { MeasurementDurationRole, "Duration" },
        { TrackIDsRole, "TrackIDs" },
    };
    static const RoleName status[] = { { MeasurementStatusRole, "MeasurementStatus" } };
    static const RoleName run[] = {
        { RunNumberRole, "RunNumber" },
        { RunDescriptionRole, "RunDescription" },
        { RunStartTimeRole, "RunStartTime" },
        { RunStopTimeRole, "RunStopTime" },
    };
    QHash<int, QByteArray> roles;
    for (const RoleName& r : common)
        roles.insert(r.role, r.name);
    if (isRunningEdition()) {
        for (const RoleName& r : run)
            roles.insert(r.role, r.name);
    } else {
        for (const RoleName& r : status)
            roles.insert(r.role, r.name);
    }
    return roles;
}

// The bounds test also catches row -1, which an invalid QModelIndex reports. An entry of another
// Storable type gives null too, so callers check the result even for rows below rowCount().
Measurement* MeasurementsModel::measurementAt(int row) const
{
    if (!dataList || row < 0 || row >= dataList->size())
        return nullptr;
    return qobject_cast<Measurement*>(dataList->at(row));
}

QVariant MeasurementsModel::durationValue(const QDateTime& start, const QDateTime& stop)
{
    // Equal times, a stop before the start and a missing time all give 0, so no negative length
    // reaches the screens.
    if (!start.isValid() || !stop.isValid() || !(start < stop))
        return QVariant(0);
    // Dividing as double keeps the fraction for the rounding: 90600 ms become 90.6 and then 91,
    // while 1400 ms become 1.
    return QVariant(std::round(double(start.msecsTo(stop)) / 1000.0));
}

QVariant MeasurementsModel::data(const QModelIndex& index, int role) const
{
    if (index.parent().isValid())
        return QVariant();
    const Measurement* m = measurementAt(index.row());
    if (!m)
        return QVariant();

    // Roles 270 to 273 depend on the edition; only they read it.
    if (role >= RunNumberRole && role <= RunStopTimeRole && isRunningEdition())
        return appSpecificRoleData(m, role);

    switch (role) {
    case MeasurementIDRole:
        return m->getMeasurementIDString();
    case UserNameRole:
        return m->getUserName();
    case LabelRole:
        return m->getLabel();
    case AppNameRole:
        return m->getAppName();
    case SetupNameRole:
        return m->getSetupName();
    case StartTimeRole:
        return m->getStartTime();
    case StopTimeRole:
        return m->getStopTime();
    case BtIdentificationsRole:
        return m->getBtIdentificationsInMeasurement();
    case MeasurementTypeRole:
        return m->getMeasurementType();
    case NumberKitsRole:
        return m->getKitIDsInMeasurement().size();
    case NumberDevsRole:
        return m->getDeviceSerialsInMeasurement().size();
    case MeasurementDurationRole:
        return durationValue(m->getStartTime(), m->getStopTime());
    case TrackIDsRole:
        return m->getTrackIDsForMeasurement();
    case MeasurementStatusRole:
        return int(m->getStorableState());
    default:
        return QVariant();
    }
}

// Attribute keys are the decimal text of the enum values. The run number falls back to 0 and the
// description to an empty text; the two times pass no fallback.
QVariant MeasurementsModel::appSpecificRoleData(const Measurement* measurement, int role) const
{
    switch (role) {
    case RunNumberRole:
        return measurement->getAttribute(QString::number(Measurement::ATTR_DALT_RUN_NUMBER), 0);
    case RunDescriptionRole:
        return measurement->getAttribute(QString::number(Measurement::ATTR_DALT_RUN_DESCRIPTION), QString());
    case RunStartTimeRole:
        return measurement->getAttribute(QString::number(Measurement::ATTR_DALT_RUN_START_TIME));
    case RunStopTimeRole:
        return measurement->getAttribute(QString::number(Measurement::ATTR_DALT_RUN_STOP_TIME));
    default:
        return QVariant();
    }
}

// The comparison is turned round, so larger keys come first: a start at 2000 ms precedes one at
// 1000 ms. Entries of another type return no key at all, which keeps them distinct from
// measurements without a start time.
void MeasurementsModel::reorder()
{
    // Keys are the start times in milliseconds; a measurement without a valid start time sorts
    // as the oldest.
    sortList<qint64>(
        [](Storable* item) -> std::optional<qint64> {
            const Measurement* m = qobject_cast<Measurement*>(item);
            if (!m)
                return std::nullopt;
            const QDateTime start = m->getStartTime();
            return start.isValid() ? start.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        },
        [](qint64 a, qint64 b) { return b < a; });
}

void MeasurementsModel::addMeasurement(Measurement* measurement)
{
    prependItem(measurement);
}

Measurement* MeasurementsModel::findById(quint64 id) const
{
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        Measurement* m = measurementAt(row);
        if (m && m->getMeasurementID() == id)
            return m;
    }
    return nullptr;
}

Measurement* MeasurementsModel::getByIdString(QString Id)
{
    const quint64 id = Helper::quint64FromHexString(Id);
    if (Measurement* m = findById(id)) {
        // The screens' engine must never collect an object the program still lists.
        QQmlEngine::setObjectOwnership(m, QQmlEngine::CppOwnership);
        return m;
    }
    qDebug().noquote() << " MeasurementController was asked for non-existing measurement: " + QString::number(id, 16);
    return nullptr;
}

// Labels keep the order of their first row: rows labelled A, B, A give A, B. An empty label is
// listed too.
QStringList MeasurementsModel::getMeasurementNames()
{
    QStringList names;
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        const Measurement* m = measurementAt(row);
        if (!m)
            continue;
        const QString label = m->getLabel();
        if (!names.contains(label))
            names.append(label);
    }
    return names;
}

// Compares the id as text, unlike getByIdString, so the caller has to pass the exact spelling that
// MeasurementIDRole delivers.
void MeasurementsModel::deleteMeasurement(QString measurementID)
{
    const int rows = rowCount();
    for (int row = 0; row < rows; ++row) {
        const Measurement* m = measurementAt(row);
        if (m && m->getMeasurementIDString() == measurementID) {
            // The row count taken above no longer holds after a removal, so the walk ends here.
            // The signal comes after the removal, so directly connected receivers see the
            // shortened list.
            removeRow(row);
            emit measurementDeleted();
            return;
        }
    }
}

void MeasurementsModel::updateMeasurementsStatus()
{
    if (!dataList)
        return;
    // A status change saves the measurement and may re-sort the list: walk a copy.
    const QList<Storable*> items = *dataList;
    for (Storable* item : items) {
        auto* m = qobject_cast<Measurement*>(item);
        // One signal per changed measurement: three changes in one call give three signals.
        if (m && m->updateMeasurementStatus())
            emit modelCountChanged();
    }
}
