/*
 * Passes a row only if it meets the fixed status kind, the start limit and the label. Each setter
 * stores one condition and re-runs the test, so date and label apply together until each is
 * cleared. Count is announced for the source's count signal and for this view's own row changes,
 * so a single change can announce it more than once.
 */
#include "FilteredMeasurementsModel.h"

#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/StandardModel.h"
#include "VelkorHelper.h"

#include <QDebug>

FilteredMeasurementsModel::FilteredMeasurementsModel(QAbstractItemModel* source, Filter filter)
    : QSortFilterProxyModel(nullptr)
    , activeApp(VelkorHelper::getSelectedApp())
    , thisFilter(filter)
{
    setSourceModel(source);
    // A source of another type has no such signal; the connections below still announce Count for
    // it.
    if (auto* list = qobject_cast<StandardModel*>(source))
        connect(list, &StandardModel::modelCountChanged, this, &FilteredMeasurementsModel::modelCountChanged);
    // Count follows this view's own rows as well, e.g. when a changed status moves a row out.
    connect(this, &QAbstractItemModel::rowsInserted, this, &FilteredMeasurementsModel::modelCountChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &FilteredMeasurementsModel::modelCountChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &FilteredMeasurementsModel::modelCountChanged);
}

void FilteredMeasurementsModel::showFromDate(QDateTime dateTime)
{
    showFromDateTime = dateTime;
    updateFilter();
}

void FilteredMeasurementsModel::showFromMeasurementName(QString name)
{
    showName = name;
    updateFilter();
}

void FilteredMeasurementsModel::updateFilter()
{
    qDebug().noquote() << "Filtered measurements model: updating filter";
    invalidateFilter();
    emit modelCountChanged();
}

bool FilteredMeasurementsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex row = source->index(sourceRow, 0, sourceParent);

    // In the running edition role 270 holds the run number: only the any-state view is
    // meaningful there.
    const int status = source->data(row, MeasurementsModel::MeasurementStatusRole).toInt();
    // The stored status is one less than the matching filter value (FILTER_PENDING is 1, its
    // status 0), so the two cannot be compared directly. A row that returns no status reads as 0
    // and passes as pending.
    switch (thisFilter) {
    case FILTER_ANYSTATE:
        break;
    case FILTER_PENDING:
        if (status != 0)
            return false;
        break;
    case FILTER_ACTIVE:
        if (status != 1)
            return false;
        break;
    case FILTER_FINISHED:
        if (status != 2)
            return false;
        break;
    }
    if (showFromDateTime.isValid()) {
        const QDateTime start = source->data(row, MeasurementsModel::StartTimeRole).toDateTime();
        // With a limit of 10:00:00.000, a start at exactly that time is hidden and one at
        // 10:00:00.001 is shown. A row without a valid start is hidden as long as a limit is set.
        if (!start.isValid() || !(start > showFromDateTime))
            return false;
    }
    if (!showName.isEmpty() && source->data(row, MeasurementsModel::LabelRole).toString() != showName)
        return false;
    return true;
}
