#pragma once
// A place of the football edition: the ultra-wideband installation of one pitch. Its units are
// the anchors standing around the pitch (copies of units, each with its anchor position and
// network role), and its kit attributes hold the name, the pitch size in metres and the radio
// settings with which the set-up configures the anchors.
//
// Places live in the places folder; the place used for a recording is copied (with a new id)
// into the measurement's folder. A place's record holds its anchors before its attribute map.
//
// The anchor copies are shared with the place's clones (a clone copies the list, not the
// units); a copy lives while some place holds it. The place and its anchors model live in the
// thread that made them (the GUI thread).

#include "Datalayer/Kit.h"
#include "Datalayer/VereravuZuvoro.h"

#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

#include <memory>

class DevicesModel;

class DoriPlace : public Kit
{
    Q_OBJECT
    Q_PROPERTY(QSizeF PlaceSize READ getDoriPlaceSize WRITE setDoriPlaceSize NOTIFY placeSizeChanged)
    Q_PROPERTY(QString PlaceName READ getDoriPlaceName WRITE setDoriPlaceName NOTIFY placeNameChanged)
    Q_PROPERTY(QString PlaceConfig READ getDoriPlaceConfig WRITE setPlaceConfig NOTIFY placeConfigChanged)
    Q_PROPERTY(QString PlaceRoundTime READ getDoriPlaceRoundTime WRITE setPlaceRoundTime NOTIFY placeRoundTimeChanged)
    Q_PROPERTY(QString PlacePayload READ getPlacePalyoadConfig WRITE setPlacePalyoadConfig NOTIFY placePayloadChanged)
    Q_PROPERTY(bool PlaceRecordUWBStats READ getRecordUWBStats WRITE setRecordUWBStats NOTIFY
                       placeRecordUWBStatsChanged)

public:
    enum DoriPlaceAttribute {
        ATTR_PLACE_NAME = 0,
        ATTR_PLACE_SIZE = 1,
        ATTR_PLACE_CONFIG = 2,
        ATTR_PLACE_ROUNDTIME = 3,
        ATTR_PLACE_RECORD_UWB_STATS = 4,
        ATTR_PAYLOAD_CONFIG = 5
    };
    Q_ENUM(DoriPlaceAttribute)

    // No anchors, an anchors model over the (empty) anchor list.
    explicit DoriPlace(quint64 id = 0);
    // A place with the same id only.
    DoriPlace(const DoriPlace& other);
    ~DoriPlace() override;

    QString getDoriPlaceName() const;
    void setDoriPlaceName(QString name);
    // An unset size reads as an invalid size (-1 x -1).
    QSizeF getDoriPlaceSize() const;
    // Sizes are compared per component with Qt's fuzzy comparison: a difference within a
    // 10^-12 share of the value is no change.
    void setDoriPlaceSize(QSizeF size);
    QString getDoriPlaceConfig() const;
    void setPlaceConfig(QString config);
    QString getDoriPlaceRoundTime() const;
    void setPlaceRoundTime(QString roundTime);
    QString getPlacePalyoadConfig() const;
    void setPlacePalyoadConfig(QString payload);
    // An unset flag reads false.
    bool getRecordUWBStats() const;
    void setRecordUWBStats(bool record);

    // Prepends a copy of the unit at that position (role time master at the time-master
    // position, anchor elsewhere) and saves; nothing when that very unit object is an anchor.
    void addAnchor(VereravuZuvoro* unit, VereravuZuvoro::DoriAnchorPosition position);
    // Takes every anchor copy with that serial out of the place, saving once per copy; the unit's
    // own record stays.
    void removeAnchor(quint64 serial);
    QList<VereravuZuvoro*> getAnchors() const;
    bool hasAnchorPosition(VereravuZuvoro::DoriAnchorPosition position) const;
    // Sets each placed anchor's location from its position and the pitch size (origin at the
    // bottom centre, x right, y up, metres).
    void calculateAnchorLocations();
    // The anchors model, pointed at the anchor list again; kept by the place.
    Q_INVOKABLE QObject* getAnchorsModel();

    // A new place with a new id, the same anchor copies and a copy of the attribute map; not in
    // a measurement.
    DoriPlace* clone() const;

    // ---- stored object ----
    QString displayName() const override { return QStringLiteral("Place Name"); }
    // The custom path while the place is a measurement's copy, else the places folder.
    QString storagePath() const override;
    QString entityName() const override { return QStringLiteral("DoriPlace"); }
    QString fileEnding() const override { return QStringLiteral("dpl"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

signals:
    void placeSizeChanged();
    void placeNameChanged();
    void placeConfigChanged();
    void placeRoundTimeChanged();
    void placePayloadChanged();
    void placeRecordUWBStatsChanged();
    void loadedDoriPlaceFromDisk(DoriPlace* place);

private:
    // Makes the anchors model and points it at the anchor list.
    void init();
    // Stores a text attribute when it differs and announces it.
    void setTextAttribute(DoriPlaceAttribute attribute, const QString& value, void (DoriPlace::*changed)());
    QList<VereravuZuvoro*> anchorCopies() const;
    void takeAnchors(const QList<std::shared_ptr<VereravuZuvoro>>& anchors);

    DevicesModel* anchorsInPlaceModel = nullptr;
    // The anchor list as the anchors model shows it, and the owners of its units.
    QList<Storable*> AnchorList;
    QHash<Storable*, std::shared_ptr<VereravuZuvoro>> anchorOwners;
};
