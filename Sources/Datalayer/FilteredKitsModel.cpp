/*
 * Tests each kit on two things: what the kit list reports about its units being online, and
 * whether its id is in kitsToShow. setMeasurementID and showWithIDs both replace that one list and
 * end in updateFilter(), so the later call decides and the two never add up. A source that is not
 * a KitModel leaves kitModel null, and the view then stays empty.
 */
#include "FilteredKitsModel.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/Kit.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Helper.h"

#include <QDebug>

FilteredKitsModel::FilteredKitsModel(QAbstractItemModel* source, KitsFilter filter,
                                     MeasurementController* measurementController, DevicesModel* devModel,
                                     QObject* parent)
    : QSortFilterProxyModel(parent)
    , measurementController(measurementController)
    , kitModel(qobject_cast<KitModel*>(source))
    , thisFilter(filter)
{
    Q_UNUSED(devModel)
    setSourceModel(source);
    if (kitModel)
        connect(kitModel, &KitModel::modelCountChanged, this, &FilteredKitsModel::modelCountChanged);
}

bool FilteredKitsModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!kitModel)
        return false;
    const QModelIndex index = kitModel->index(sourceRow, 0, sourceParent);
    Kit* kit = kitModel->getKitByIndex(index.row());
    if (!kit)
        return false;
    const bool listed = kitsToShow.contains(kit->getID());
    switch (thisFilter) {
    case SHOW_ONLINE:
        // A kit with only some units online is neither KIT_FULLY nor KIT_NONE, so it shows here no
        // more than under SHOW_OFFLINE, which ignores the id list.
        return kitModel->isKitOnline(kit) == KitModel::KIT_FULLY && !listed;
    case SHOW_AVAILABLE:
        return !listed;
    case SHOW_OFFLINE:
        // A kit none of whose units is reachable.
        return kitModel->isKitOnline(kit) == KitModel::KIT_NONE;
    case SHOW_WITH_IDS:
        return listed;
    default:
        return false;
    }
}

void FilteredKitsModel::setMeasurementID(QString measurementID)
{
    // Cleared before the lookup: after an unknown id the online and available kinds exclude
    // nothing, while SHOW_WITH_IDS shows nothing.
    kitsToShow.clear();
    Measurement* measurement = measurementController
            ? measurementController->getMeasurementOnHostById(Helper::quint64FromHexString(measurementID))
            : nullptr;
    if (measurement)
        kitsToShow = measurement->getKitIDsInMeasurement();
    qDebug() << "measurementID: " << measurementID << " has " << kitsToShow.size() << " kits";
    updateFilter();
}

void FilteredKitsModel::updateFilter()
{
    qDebug() << "updating device filter";
    invalidateFilter();
    emit modelCountChanged();
}

void FilteredKitsModel::showWithIDs(QStringList ids)
{
    kitsToShow.clear();
    // The list is only searched, so order and duplicates do not matter; "1A" and "2B" list the ids
    // 26 and 43.
    for (const QString& id : qAsConst(ids))
        kitsToShow << Helper::quint64FromHexString(id);
    updateFilter();
}
