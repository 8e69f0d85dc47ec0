#pragma once
// The kit list model of the football edition: the player kits of the kits folder, or those of
// the measurement loaded into it. It shows the players to the screens, creates players and
// places, assigns the shin tags from unit serials, keeps the tag copies of its players and the
// anchor copies of the selected place in step with the units' live state, adds the selected
// players and the selected place to a measurement, moves the players to their recorded
// positions at a sample, and keeps its rows ordered by team.
//
// Each instance owns a places model (the property Places): the places folder for the
// kits-folder model (read when it is made), the place stored with the measurement for the
// measurement model (read by loadPlaceInMeasurement). Everything runs in the GUI thread.

#include "Datalayer/KitModel.h"
#include "Datalayer/VereravuZuvoro.h"

class DoriKit;
class DoriPlace;
class DoriPlacesModel;

class DoriKitModel : public KitModel
{
    Q_OBJECT
    Q_PROPERTY(QObject* Places READ getPlacesModelQML NOTIFY placesModelChanged)

public:
    enum DoriKitRole {
        KitIDRole = Qt::UserRole + 1, // 257
        KitShinLeftSerial,
        KitShinRightSerial,
        KitShinLeftOnline,
        KitShinRightOnline, // 261
        KitNameRole,
        KitTeamRole,
        KitSelectedRole,
        KitLocation, // 265
        KitBallPossession,
        KitOnline,
        KitPlayerNumber,
        KitTags,
        KitHeatmap, // 270
        // The player has a location (a position was read); without one no marker is drawn.
        KitLocationKnown
    };
    Q_ENUM(DoriKitRole)

    explicit DoriKitModel(DevicesModel* devModel = nullptr, MeasurementController* measurementController = nullptr,
                          bool isKitsInMeasurement = false, QObject* parent = nullptr);
    ~DoriKitModel() override;

    // The QML type through which the screens read DoriKitRole ("DoriKitEnum" 1.0).
    static void registerQmlTypes();

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Shin serials (assigning or releasing the tag), the name (then re-ordered) and the
    // selection; other roles are ignored.
    void setData(int row, const QVariant& value, int role) override;
    using KitModel::setData;
    // Player kits keep no upload state.
    void setKitUploaded(Kit* kit) override;

    DoriPlacesModel* getPlacesModel() const { return placesModel; }
    // The places model, kept by the program.
    QObject* getPlacesModelQML() const;

    // A new player with empty shin serials, in the list; its id.
    quint64 createKit();
    Q_INVOKABLE QString createKitQML();
    quint64 createPlace(QString placeName);
    Q_INVOKABLE QString createPlaceQML(QString placeName);
    // The measurement's copy of the kit as hexadecimal id; a null text for an unknown kit or
    // measurement, an empty text when the measurement already holds the kit.
    Q_INVOKABLE QString addKitToMeasurement(QString kitID, QString measurementID);
    // In a measurement model the id of its (first) place; otherwise an empty text.
    Q_INVOKABLE QString getMeasurementPlace();

    // Assigns the unit with that hexadecimal serial as the kit's tag at that position, or, when
    // no unit has the serial (also the empty text), removes the kit's tags at that position.
    void setupKitTag(DoriKit* kit, QString serial, VereravuZuvoro::HumanDevicePosition position);
    // The unit of that serial is a tag of a player other than at this kit's shin of `role`.
    bool isTagElsewhere(DoriKit* kit, const QString& serialText, int role) const;
    // Copies the unit's live state into its copy.
    void updateDevice(VereravuZuvoro* from, VereravuZuvoro* to);

    // ---- KitUnitLookup ----
    bool getDoriPlaceAnchors(quint64 placeId, QList<VereravuZuvoro*>* anchors) override;

public slots:
    // Ordered by team ("1" before "2").
    void reorder() override;
    // The players and, over the kits folder, the places of the session selected now.
    void reloadStorables() override;
    void addSelectedKitsToMeasurement(QString measurementID) override;
    void deletePlaceQML(QString placeID);
    // Refreshes the live values of the place's anchor copies from the unit list.
    void updatePlaceDevices(DoriPlace* place);
    // Moves each player of the measurement to its recorded position at that sample (the last
    // recorded one for 0 or a sample beyond the track).
    void setPlayerLocation(Measurement* currentMeasurement, uint inputSampleNumber);
    // The id of the first place of the places list; empty when there is none.
    QString getFirstPlaceId();

signals:
    void placesModelChanged();

protected slots:
    void update(const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles = QVector<int>()) override;

private:
    DoriKit* kitAt(int row) const;
    // The unit list's online flag of the unit whose serial is that hexadecimal attribute.
    bool isUnitOnline(const QVariant& serialAttribute) const;
    VereravuZuvoro* unitBySerial(quint64 serial) const;

    DoriPlacesModel* placesModel = nullptr;
};
