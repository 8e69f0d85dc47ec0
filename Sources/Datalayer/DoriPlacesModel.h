#pragma once
// The list of places of the football edition: the places of the places folder, or the place
// stored with one measurement. One place at a time is selected for set-up, recording and the
// network statistics (not stored); the selected place is copied into a measurement's folder,
// with a new id, when the player kits are added to it. Rows are ordered by name.
//
// The places of the list belong to the model. All operations run in the GUI thread, folder
// scans included.

#include "Datalayer/KitModel.h"

#include <QPointer>

class DoriPlace;

class DoriPlacesModel : public KitModel
{
    Q_OBJECT

public:
    enum DoriPlaceRole {
        PlaceIDRole = Qt::UserRole + 1, // 257
        PlaceNameRole,
        PlaceSizeRole,
        PlaceConfigRole,
        PlaceRoundTimeRole // 261
    };
    Q_ENUM(DoriPlaceRole)

    // An empty list, no place selected.
    explicit DoriPlacesModel(DevicesModel* devModel = nullptr, MeasurementController* measurementController = nullptr,
                             bool isKitsInMeasurement = false, QObject* parent = nullptr);
    ~DoriPlacesModel() override;

    // The QML type through which the screens read DoriPlaceRole ("DoriPlaceRoleEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Name, size, configuration and round time; other roles are ignored.
    void setData(int row, const QVariant& value, int role) override;
    using KitModel::setData;

    DoriPlace* getPlaceByID(quint64 id) const;
    int getPlaceIndexByID(QString placeID) const;
    DoriPlace* getSelectedPlace() const;
    // A new place with that name and size 0 x 0 at the front of the list, then ordered; its id.
    quint64 createPlace(QString name);
    // Removes the place from the list, erases its file and lets it go; nothing for an unknown id.
    void deletePlace(quint64 id);
    // Reads every place file of that folder (a measurement's copies) or, for an empty text, of
    // the places folder, and adds each place.
    void scanAndAddPlaces(QString customPath);
    // Stores a copy of the selected place (new id) in the measurement's folder; the copy's id, or
    // 0 when no place is selected.
    quint64 copySelectedPlaceToMeasurement(Measurement* measurement);

public slots:
    // Ascending by name, compared in lower case.
    void reorder() override;
    void setDataByID(QString placeID, QVariant value, int roleName);
    void removeAnchorFromPlace(QString placeID, QString serial);
    void addAnchorToPlace(QString placeID, QString device, int devicePosition);
    // The place becomes the selected one and is returned (kept by the program); an unknown id
    // returns null and keeps the selection.
    QObject* selectPlace(QString placeID);
    // Gives the place the model's in-measurement mark and puts it at row 0; the list takes it over.
    void addDoriPlace(DoriPlace* place);
    // In a measurement model: adds the places stored in that measurement's folder.
    void loadPlaceInMeasurement(QString measurementID);
    void deselectPlace();
    // Lists the places of the session selected now instead of the ones listed (no selection).
    void reloadPlaces();

private:
    QPointer<DoriPlace> selectedPlace;
};
