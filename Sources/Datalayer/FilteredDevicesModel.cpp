/*
 * Narrows a device list to the units one view shows. Each row has to match the application's unit
 * type, unless all types are allowed, and then the condition of the view's fixed filter. The three
 * ID setters share one list of serials: each replaces its content and has the rows tested again,
 * so the last call decides. Only the unassigned-anchor and unassigned-in-kit views consult that
 * list.
 */
#include "FilteredDevicesModel.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/KitUnitLookup.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>

namespace {
// Index of the unit type letter in a firmware text.
constexpr int kTypeLetterIndex = 12;
}

FilteredDevicesModel::FilteredDevicesModel(QAbstractItemModel* source, DeviceFilter filter,
                                           MeasurementController* measurementController, KitUnitLookup* kitModel,
                                           QObject* parent)
    : QSortFilterProxyModel(parent)
    , measurementController(measurementController)
    , kitModel(kitModel)
    , thisFilter(filter)
{
    // Set before the source is attached, because row tests from then on read it. An empty type
    // text gives a null character.
    const QString type = VelkorHelper::getAppDeviceType();
    deviceType = type.isEmpty() ? QChar() : type.at(0);
    setSourceModel(source);
    // Count follows this view's own rows too: a unit going offline leaves the online view
    // through the re-test of its changed row, without any change of the source's row count.
    StandardModel::announceCountChanges(this, source, &FilteredDevicesModel::modelCountChanged);
}

void FilteredDevicesModel::updateFilter()
{
    // Has to be called after a change of the all-types setting, which does not re-test rows by
    // itself. The count signal is sent even if the number of rows stayed the same.
    qDebug() << "updating device filter";
    invalidateFilter();
    emit modelCountChanged();
}

void FilteredDevicesModel::setDaltKitID(QString kitID)
{
    devsToFilter.clear();
    quint64 left = 0;
    quint64 right = 0;
    if (kitModel && kitModel->getDaltKitSerials(Helper::quint64FromHexString(kitID), &left, &right)) {
        // A serial of 0 means that side has no unit, so it is left out of the list.
        if (left != 0)
            devsToFilter.append(left);
        if (right != 0)
            devsToFilter.append(right);
    }
    // Re-tested also when no kit was found: the hide list was emptied either way.
    updateFilter();
}

void FilteredDevicesModel::setDoriPlaceID(QString kitID)
{
    // Cleared before the lookup, so an unknown place leaves nothing hidden.
    devsToFilter.clear();
    QList<VereravuZuvoro*> anchors;
    if (kitModel && kitModel->getDoriPlaceAnchors(Helper::quint64FromHexString(kitID), &anchors)) {
        for (const VereravuZuvoro* anchor : qAsConst(anchors)) {
            if (!anchor)
                continue;
            devsToFilter.append(anchor->getSerial());
            qDebug() << "Anchor with position " << int(anchor->getDevicePosition()) << " found.";
        }
        qDebug() << "placeID: " << kitID << " has " << devsToFilter.size() << " assigned anchors";
    } else {
        qDebug() << "cleared devices to filter";
    }
    updateFilter();
}

void FilteredDevicesModel::setMeasurementID(QString measurementID)
{
    // Without a controller the list stays empty, and the unassigned-in-kit view then shows every
    // unit of an accepted type.
    devsToFilter.clear();
    if (measurementController)
        devsToFilter = measurementController->getDeviceSerialsInMeasurement(Helper::quint64FromHexString(measurementID));
    VelkorHelper::getInstance()->setLoggingFilter();
    qDebug() << "measurementID: " << measurementID << " has " << devsToFilter.size() << " devices";
    updateFilter();
}

bool FilteredDevicesModel::hidden(const QString& serialText) const
{
    // Compares numbers rather than texts, so the spelling of the hexadecimal serial need not
    // match.
    return devsToFilter.contains(Helper::quint64FromHexString(serialText));
}

bool FilteredDevicesModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const QModelIndex row = source->index(sourceRow, 0, sourceParent);
    // A row without online data compares unequal to true and counts as offline.
    const bool online = source->data(row, DevicesModel::OnlineRole) == QVariant(true);
    const QString firmware = source->data(row, DevicesModel::FirmwareRole).toString();
    // A text of 12 characters or fewer has no letter at index 12 and gives a null character, which
    // matches only a null deviceType.
    const QChar typeLetter = firmware.size() > kTypeLetterIndex ? firmware.at(kTypeLetterIndex) : QChar();

    // Read at every test, so a changed setting shows at the next re-filter.
    const bool showAllTypes = Helper::getInstance()->getSetting("ShowAllDeviceTypes").toBool();
    if (!showAllTypes && typeLetter != deviceType)
        return false;

    // Lambdas delay these reads until a view needs them; the online and offline views need
    // neither.
    auto serialText = [&] { return source->data(row, DevicesModel::DeviceSerialRole).toString(); };
    auto role = [&] { return quint8(source->data(row, DevicesModel::DeviceRole).toUInt()); };

    switch (thisFilter) {
    case SHOW_ONLINE:
        return online;
    case SHOW_OFFLINE:
        return !online;
    case SHOW_UNASSIGNED:
        // Without a kit model every online unit counts as unassigned.
        return online && !(kitModel && kitModel->contains(serialText()));
    case SHOW_DORI_UNASSIGNED_ANCHORS: {
        const quint8 r = role();
        if (r != VereravuZuvoro::ROLE_ANCHOR && r != VereravuZuvoro::ROLE_TIMEMASTER)
            return false;
        // Anchors and time masters pass the role test above; an empty list lets them through
        // without reading the serial.
        return online && (devsToFilter.isEmpty() || !hidden(serialText()));
    }
    case SHOW_DORI_TAGS:
        return online && role() == VereravuZuvoro::ROLE_TAG;
    case SHOW_UNASSIGNED_IN_KIT:
        // The online state is not tested, so offline units appear here too.
        return !hidden(serialText());
    default:
        return true;
    }
}
