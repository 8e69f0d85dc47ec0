/*
 * Decides row by row whether a belt is shown: the kind is fixed at construction, and the kit list
 * is asked about the address found in the row. The source's count signal is passed on as this
 * view's own.
 */
#include "FilteredHrBeltModel.h"

#include "Datalayer/HrBeltModel.h"
#include "Datalayer/KitModel.h"

#include <QDebug>

FilteredHrBeltModel::FilteredHrBeltModel(QAbstractItemModel* source, HrFilter filter, KitModel* kitModel,
                                         QObject* parent)
    : QSortFilterProxyModel(parent)
    , kitModel(kitModel)
    , thisFilter(filter)
{
    setSourceModel(source);
    if (auto* list = qobject_cast<StandardModel*>(source))
        connect(list, &StandardModel::modelCountChanged, this, &FilteredHrBeltModel::modelCountChanged);
}

bool FilteredHrBeltModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (thisFilter != SHOW_UNASSIGNED || !kitModel || !sourceModel())
        return true;
    const QString address =
            sourceModel()->data(sourceModel()->index(sourceRow, 0, sourceParent), HrBeltModel::BtAddressRole).toString();
    return !kitModel->isHrAssigned(address);
}

void FilteredHrBeltModel::updateFilter()
{
    qDebug() << "updating heartrate filter";
    // The rows are re-tested first, so a listener that reads Count on the signal gets the new
    // number.
    invalidateFilter();
    emit modelCountChanged();
}
