#pragma once
// A player kit of the football edition: one player with an ultra-wideband tag on each shin
// (copies of the units, each with its body position and the tag role), the player's name,
// team, shirt number, age, weight and height as kit attributes, and, while a recording is
// shown, the live location on the pitch and the ball possession (never stored).
//
// A kit can draw a heat map of its player's positions (200 pixels per metre); the picture is
// saved beside the kit's record and shown by the player list.
//
// The kit's record holds its attribute map before its tags. The tag copies are shared with the
// kit's clones (a measurement's copy of the kit sees the same live values); a copy lives while
// some kit holds it.

#include "Datalayer/Kit.h"
#include "Datalayer/VereravuZuvoro.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QVector3D>

#include <memory>

class GradientPalette;
class HeatMapper;

class DoriKit : public Kit
{
    Q_OBJECT

public:
    enum DoriKitAttribute {
        ATTR_KIT_STATE = 0,
        ATTR_KIT_NAME = 1,
        ATTR_SHIN_LEFT_SERIAL = 2,
        ATTR_SHIN_RIGHT_SERIAL = 3,
        ATTR_AGE = 4,
        ATTR_TEAM = 5,
        ATTR_WEIGHT = 6,
        ATTR_HEIGHT = 7,
        ATTR_PLAYER_NUMBER = 8
    };
    Q_ENUM(DoriKitAttribute)

    enum KitState {
        STATE_CONFIGURED = 0,
        STATE_RUNNING = 1,
        STATE_STOPPED = 2,
        STATE_UPLOADED = 3,
        STATE_PROCESSED = 4
    };
    Q_ENUM(KitState)

    // Heat-map pixels per metre.
    static constexpr int kHeatmapFactor = 200;

    // No tags, no heat-map renderer, location (1, 2, 3), ball possession 0.
    explicit DoriKit(quint64 id = 0);
    ~DoriKit() override;

    // The QML types through which the screens read the attributes ("DoriKitAttributeEnum" 1.0)
    // and the states ("DoriKitStateEnum" 1.0).
    static void registerQmlTypes();

    // Appends a copy of the unit at that body position with the tag role and saves; nothing when
    // that very unit object is a tag.
    void addTag(VereravuZuvoro* unit, VereravuZuvoro::HumanDevicePosition position);
    // Takes every tag copy at that position out of the kit, saving once per copy.
    void removeTag(VereravuZuvoro::HumanDevicePosition position);
    QList<VereravuZuvoro*> getTags() const;
    // The first tag copy with that serial; null, with a critical log line, when none has it.
    VereravuZuvoro* getTag(quint64 serial) const;
    bool hasTag(quint64 serial) const;
    QList<quint64> getTagSerials() const;
    // The tags' serials: a unit that is a tag of a player is in that player's kit, so the kit
    // list's unit queries (among them "contains", which keeps a unit from being offered twice)
    // see it.
    QList<quint64> getKitDeviceSerials() const override { return getTagSerials(); }
    // At least one tag copy reports online.
    bool isOnline() const;

    QString getPlayerName() const;
    QVector3D getPlayerLocation() const;
    // A location was set (from the player's position track); before that the player has none.
    bool hasPlayerLocation() const;
    // A location that differs in any component is stored and announced (VelkorHelper's
    // playerLocationChanged and volatileChanged); nothing is saved.
    void setPlayerLocation(const QVector3D& location);
    quint8 getBallPossession() const;
    void setBallPossession(quint8 possession);

    // ---- heat map ----
    // The renderer's picture when the kit has a renderer, otherwise the picture saved beside the
    // kit's record (an empty image when there is none).
    QImage getHeatmap() const;
    // Makes the renderer for a place of that size in metres (replacing an earlier one).
    void initHeatmap(QSizeF placeSize);
    // Counts the player's position (metres) on the heat map; nothing without a renderer.
    void addPlayerHeatmapPoint(QPointF position);
    // Paints the heat map and saves it beside the kit's record; nothing without a renderer.
    void saveHeatmap();
    // "heatmap_" + id + ".png" in the kit's storage folder.
    QString heatmapFileName() const;

    // The same id, the same tag copies and a copy of the attribute map; live values and the
    // renderer start fresh.
    DoriKit* clone() const;

    // ---- stored object ----
    QString displayName() const override { return QStringLiteral("Dori Kit"); }
    QString fileEnding() const override { return QStringLiteral("zddk"); }
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

public slots:
    // A player kit offers no unit list model.
    QObject* getDevicesModel() { return nullptr; }

private:
    QList<std::shared_ptr<VereravuZuvoro>> TagList;
    QVector3D playerLocation { 1, 2, 3 };
    bool playerLocationKnown = false;
    quint8 ballPossession = 0;

    // The renderer draws on the canvas through the palette; all three live as long as the kit.
    std::unique_ptr<GradientPalette> heatmapPalette;
    std::unique_ptr<QImage> heatmapCanvas;
    std::unique_ptr<HeatMapper> mapper;
};
