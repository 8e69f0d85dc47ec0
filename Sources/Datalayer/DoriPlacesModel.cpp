/*
 * Lists places and turns the screens' requests, which name a place by its id as hexadecimal text,
 * into calls on the DoriPlace with that id. Places arrive through a folder scan or createPlace. A
 * scan does not sort, so reloadPlaces calls reorder after it. selectedPlace is a guarded pointer
 * to a listed place; copySelectedPlaceToMeasurement clones that place into a measurement's folder,
 * where loadPlaceInMeasurement of a measurement model picks it up.
 */
#include "DoriPlacesModel.h"
#include "Gui/QmlRegistration.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/Measurement.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QQmlEngine>

#include <memory>

DoriPlacesModel::DoriPlacesModel(DevicesModel* devModel, MeasurementController* measurementController,
                                 bool isKitsInMeasurement, QObject* parent)
    : KitModel(devModel, measurementController, isKitsInMeasurement, parent)
{
}

DoriPlacesModel::~DoriPlacesModel() = default;

void DoriPlacesModel::registerQmlTypes()
{
    QmlRegistration::enumerations<DoriPlacesModel>("DoriPlaceRoleEnum", "DoriPlaceRole");
}

QHash<int, QByteArray> DoriPlacesModel::roleNames() const
{
    return {
        { PlaceIDRole, "PlaceID" },
        { PlaceNameRole, "PlaceName" },
        { PlaceSizeRole, "PlaceSize" },
        { PlaceConfigRole, "PlaceConfig" },
        { PlaceRoundTimeRole, "PlaceRoundTime" },
    };
}

QVariant DoriPlacesModel::data(const QModelIndex& index, int role) const
{
    DoriPlace* place = index.isValid() ? entryAt<DoriPlace>(index.row()) : nullptr;
    if (!place)
        return QVariant();
    switch (role) {
    case PlaceIDRole:
        // Hexadecimal text, the form the lookups parse back: 255 goes out as "ff". As a number in
        // QML, a 64-bit id could lose digits above 2^53.
        return QString::number(place->getID(), 16);
    case PlaceNameRole:
        return place->getDoriPlaceName();
    case PlaceSizeRole:
        return place->getDoriPlaceSize();
    case PlaceConfigRole:
        return place->getDoriPlaceConfig();
    case PlaceRoundTimeRole:
        return place->getDoriPlaceRoundTime();
    default:
        return QVariant();
    }
}

void DoriPlacesModel::setData(int row, const QVariant& value, int role)
{
    DoriPlace* place = entryAt<DoriPlace>(row);
    qDebug().nospace() << "Set value in Dori Places model. Role: " << role << " value: " << value
                       << " index: " << row << " Place: " << place;
    if (!place)
        return;
    switch (role) {
    case PlaceNameRole:
        place->setDoriPlaceName(value.toString());
        // Only the name decides the order. Sorting may move the place, so the row passed in may
        // stand for another one afterwards.
        reorder();
        break;
    case PlaceSizeRole:
        place->setDoriPlaceSize(value.toSizeF());
        break;
    case PlaceConfigRole:
        place->setPlaceConfig(value.toString());
        break;
    case PlaceRoundTimeRole:
        place->setPlaceRoundTime(value.toString());
        break;
    default:
        break;
    }
}

void DoriPlacesModel::reorder()
{
    qCInfo(vkData).noquote() << " Before ordering Dori Place Model";
    sortList<QString>(
            [](Storable* item) {
                auto* place = qobject_cast<DoriPlace*>(item);
                // Lower case keeps "alpha" ahead of "Beta"; a plain comparison puts capitals
                // first. An item that is no place yields no key.
                return place ? std::optional<QString>(place->getDoriPlaceName().toLower()) : std::nullopt;
            },
            [](const QString& a, const QString& b) { return a < b; });
    qCInfo(vkData).noquote() << " After ordering Dori Place Model";
}

// ---- lookups and selection ----

DoriPlace* DoriPlacesModel::getPlaceByID(quint64 id) const
{
    return qobject_cast<DoriPlace*>(getKitByID(id));
}

int DoriPlacesModel::getPlaceIndexByID(QString placeID) const
{
    return getKitIndexByID(Helper::quint64FromHexString(placeID));
}

DoriPlace* DoriPlacesModel::getSelectedPlace() const
{
    return selectedPlace.data();
}

QObject* DoriPlacesModel::selectPlace(QString placeID)
{
    DoriPlace* place = getPlaceByID(Helper::quint64FromHexString(placeID));
    if (!place)
        return nullptr;
    selectedPlace = place;
    // The list keeps the place. Without this mark the QML engine could take a returned object
    // without a parent for its own and delete it.
    QQmlEngine::setObjectOwnership(place, QQmlEngine::CppOwnership);
    return place;
}

void DoriPlacesModel::deselectPlace()
{
    selectedPlace = nullptr;
}

void DoriPlacesModel::setDataByID(QString placeID, QVariant value, int roleName)
{
    const int row = getPlaceIndexByID(placeID);
    if (row >= 0)
        setData(row, value, roleName);
}

// ---- places and anchors ----

void DoriPlacesModel::addDoriPlace(DoriPlace* place)
{
    if (!place)
        return;
    place->setIsInMeasurement(isKitsInMeasurement);
    addKit(place);
}

quint64 DoriPlacesModel::createPlace(QString name)
{
    const quint64 id = Helper::generateId64Bit();
    auto* place = new DoriPlace(id);
    place->setDoriPlaceName(name);
    place->setDoriPlaceSize(QSizeF(0, 0));
    addKit(place);
    reorder();
    return id;
}

void DoriPlacesModel::deletePlace(quint64 id)
{
    DoriPlace* place = getPlaceByID(id);
    if (!place)
        return;
    // A place that is gone is no longer the one set up and recorded.
    if (selectedPlace == place)
        selectedPlace = nullptr;
    // Out of the list first, then deleted by the event loop, so that code still handling the place
    // during this call does not hold a dead pointer.
    removeItem(place);
    place->deleteLater();
}

void DoriPlacesModel::addAnchorToPlace(QString placeID, QString device, int devicePosition)
{
    DoriPlace* place = getPlaceByID(Helper::quint64FromHexString(placeID));
    // A missing place or device model gives row -1, which like any negative row leaves the unit
    // null and adds nothing.
    const int row = (place && devModel) ? devModel->getDeviceIndexBySerial(device) : -1;
    VereravuZuvoro* unit = row >= 0 ? devModel->getDeviceByIndex(row) : nullptr;
    if (unit)
        place->addAnchor(unit, VereravuZuvoro::DoriAnchorPosition(devicePosition));
}

void DoriPlacesModel::removeAnchorFromPlace(QString placeID, QString serial)
{
    if (DoriPlace* place = getPlaceByID(Helper::quint64FromHexString(placeID)))
        place->removeAnchor(Helper::quint64FromHexString(serial));
}

// ---- folders and measurements ----

void DoriPlacesModel::scanAndAddPlaces(QString customPath)
{
    // The prototype is not listed itself; it only carries the folder, reads the files and emits
    // loadedDoriPlaceFromDisk for each place loaded. The connection must stand before the scan
    // starts, and the scan must be over when this method returns, as the prototype is then
    // destroyed.
    std::unique_ptr<DoriPlace> prototype(new DoriPlace(0));
    if (!customPath.isEmpty()) {
        prototype->setStoragePath(customPath);
        prototype->setIsInMeasurement(true);
    }
    connect(prototype.get(), &DoriPlace::loadedDoriPlaceFromDisk, this, &DoriPlacesModel::addDoriPlace);
    prototype->scanForFilesAndLoad();
}

void DoriPlacesModel::reloadPlaces()
{
    // Keeps the pointers, since clear empties the list and the old places still have to be
    // deleted. The selection is reset by hand: its pointer would turn null by itself only when the
    // deferred deletion runs.
    const QList<Storable*> listed = dataList ? *dataList : QList<Storable*>();
    selectedPlace = nullptr;
    clear();
    // Later: a screen may still show a place while the list lets go of it.
    for (Storable* place : listed) {
        if (place)
            place->deleteLater();
    }
    scanAndAddPlaces(QString());
    reorder();
}

void DoriPlacesModel::loadPlaceInMeasurement(QString measurementID)
{
    if (!isKitsInMeasurement || !measurementController)
        return;
    Measurement* measurement = measurementController->getMeasurementOnHostById(Helper::quint64FromHexString(measurementID));
    if (!measurement)
        return;
    // The measurement's own id names its folder, whatever form the text had.
    scanAndAddPlaces(measurement->storagePath() + measurement->getMeasurementIDString());
}

quint64 DoriPlacesModel::copySelectedPlaceToMeasurement(Measurement* measurement)
{
    if (!measurement || !selectedPlace)
        return 0;
    const QString folder = measurement->storagePath() + measurement->getMeasurementIDString();
    // The clone lives only until its file is written. Path and mark both come before saveToDisk:
    // storagePath uses the custom folder only for a place marked as in a measurement, and would
    // otherwise name the places folder. The anchor copies outlive the clone because the selected
    // place holds shares as well.
    std::unique_ptr<DoriPlace> copy(selectedPlace->clone());
    copy->setStoragePath(folder);
    copy->setIsInMeasurement(true);
    copy->saveToDisk();
    // The measurement's places model finds the copy in the folder.
    return copy->getID();
}
