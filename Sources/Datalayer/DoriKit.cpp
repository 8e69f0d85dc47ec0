/*
 * Keeps a player's tags, live values and heat map, and reads and writes the kit's record. The tag
 * list and live values are guarded by ModifyMutex; setters change them under the lock and emit
 * after releasing it, so connected slots do not run with the mutex held. Tag changes emit
 * persistentChanged, whereas location and possession emit volatileChanged. The heat map needs its
 * calls in order: initHeatmap builds the renderer, addPlayerHeatmapPoint feeds it, saveHeatmap
 * paints and writes the picture. Until initHeatmap has run, the other two do nothing.
 */
#include "DoriKit.h"
#include "Gui/QmlRegistration.h"

#include "DSP/heatmap/GradientPalette.h"
#include "DSP/heatmap/HeatMapper.h"
#include "Datalayer/StoredStream.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QQmlEngine>

namespace {

// Heat-map look: blob radius in metres, the highest opacity, the palette's width and stops.
constexpr double kHeatmapRadiusMetres = 0.15;
constexpr int kHeatmapOpacity = 128;
constexpr int kHeatmapPaletteWidth = 255;

} // namespace

DoriKit::DoriKit(quint64 id)
    : Kit(id)
{
}

// Defined here because the header only forward-declares the palette and renderer classes, and
// unique_ptr needs the complete types to delete them.
DoriKit::~DoriKit()
{
    // The renderer draws through the palette onto the canvas: it goes first.
    mapper.reset();
}

void DoriKit::registerQmlTypes()
{
    QmlRegistration::enumerations<DoriKit>("DoriKitAttributeEnum", "DoriKitAttribute");
    QmlRegistration::enumerations<DoriKit>("DoriKitStateEnum", "KitState");
}

// ---- tags ----

void DoriKit::addTag(VereravuZuvoro* unit, VereravuZuvoro::HumanDevicePosition position)
{
    if (!unit)
        return;
    {
        ModifyLocker l(&ModifyMutex);
        // Compares objects, not serials. As the list holds copies, this stops one of the kit's own
        // copies from being added a second time.
        for (const auto& tag : qAsConst(TagList)) {
            if (tag.get() == unit)
                return;
        }
    }
    // Position and role go onto the copy before it joins the list, so the source unit keeps its
    // own values and other threads never see a half-prepared tag.
    std::shared_ptr<VereravuZuvoro> copy = VereravuZuvoro::shareEmbeddedCopy(unit->clone());
    copy->setDevicePosition(quint8(position));
    copy->setDeviceRole(VereravuZuvoro::ROLE_TAG);
    {
        ModifyLocker l(&ModifyMutex);
        TagList.append(copy);
    }
    emit persistentChanged(this);
}

void DoriKit::removeTag(VereravuZuvoro::HumanDevicePosition position)
{
    // Takes one tag per round so that each signal is sent without the lock. Two tags at the
    // position make three rounds: two removals with a signal each, then one that finds nothing and
    // returns. The local pointer keeps the tag alive until its signal has been delivered.
    for (;;) {
        std::shared_ptr<VereravuZuvoro> removed;
        {
            ModifyLocker l(&ModifyMutex);
            for (int i = 0; i < TagList.size() && !removed; ++i) {
                if (TagList.at(i)->getDevicePosition() == quint8(position))
                    removed = TagList.takeAt(i);
            }
        }
        if (!removed)
            return;
        emit persistentChanged(this);
    }
}

// The pointers are borrowed: the list is a snapshot, and a tag taken out afterwards is deleted
// once no kit holds it. Do not store them.
QList<VereravuZuvoro*> DoriKit::getTags() const
{
    QList<VereravuZuvoro*> tags;
    ModifyLocker l(&ModifyMutex);
    for (const auto& tag : TagList)
        tags << tag.get();
    return tags;
}

VereravuZuvoro* DoriKit::getTag(quint64 serial) const
{
    for (VereravuZuvoro* tag : getTags()) {
        if (tag->getSerial() == serial)
            return tag;
    }
    // A miss is logged as critical, so use hasTag where an unknown serial is an ordinary case.
    qCCritical(vkData).noquote() << "Tag with id " + QString::number(serial, 16) + " not found, returing NULL";
    return nullptr;
}

bool DoriKit::hasTag(quint64 serial) const
{
    return getTagSerials().contains(serial);
}

QList<quint64> DoriKit::getTagSerials() const
{
    QList<quint64> serials;
    for (VereravuZuvoro* tag : getTags())
        serials << tag->getSerial();
    return serials;
}

// A kit without tags counts as offline.
bool DoriKit::isOnline() const
{
    for (VereravuZuvoro* tag : getTags()) {
        if (tag->isOnline())
            return true;
    }
    return false;
}

// ---- player ----

QString DoriKit::getPlayerName() const
{
    return getKitAttribute(ATTR_KIT_NAME).toString();
}

QVector3D DoriKit::getPlayerLocation() const
{
    ModifyLocker l(&ModifyMutex);
    return playerLocation;
}

bool DoriKit::hasPlayerLocation() const
{
    ModifyLocker l(&ModifyMutex);
    return playerLocationKnown;
}

void DoriKit::setPlayerLocation(const QVector3D& location)
{
    {
        ModifyLocker l(&ModifyMutex);
        // Set before the comparison on purpose of order: a first location equal to the initial (1,
        // 2, 3) returns early without signals, yet the player counts as located from then on.
        playerLocationKnown = true;
        // Exact comparison: every new value from the position track moves the player.
        if (playerLocation.x() == location.x() && playerLocation.y() == location.y()
            && playerLocation.z() == location.z())
            return;
        playerLocation = location;
    }
    emit VelkorHelper::getInstance()->playerLocationChanged(getID(), location);
    emit volatileChanged(this);
}

quint8 DoriKit::getBallPossession() const
{
    ModifyLocker l(&ModifyMutex);
    return ballPossession;
}

void DoriKit::setBallPossession(quint8 possession)
{
    {
        ModifyLocker l(&ModifyMutex);
        if (ballPossession == possession)
            return;
        ballPossession = possession;
    }
    emit volatileChanged(this);
}

// ---- heat map ----

QString DoriKit::heatmapFileName() const
{
    return storagePath() + "/heatmap_" + getName() + ".png";
}

QImage DoriKit::getHeatmap() const
{
    // A live renderer takes precedence over the saved file, even when nothing has been counted on
    // it yet.
    if (mapper && mapper->getHeatmap())
        return *mapper->getHeatmap();
    const QString file = heatmapFileName();
    if (!hasStorage() || !QFile::exists(file))
        return QImage();
    return QImage(file);
}

void DoriKit::initHeatmap(QSizeF placeSize)
{
    // The old renderer points at the palette and canvas that are replaced below, so it has to go
    // before them.
    mapper.reset();
    heatmapPalette = std::make_unique<GradientPalette>(kHeatmapPaletteWidth);
    heatmapPalette->setColorAt(0.45, Qt::blue);
    heatmapPalette->setColorAt(0.55, Qt::cyan);
    heatmapPalette->setColorAt(0.65, Qt::green);
    heatmapPalette->setColorAt(0.85, Qt::yellow);
    heatmapPalette->setColorAt(1.0, Qt::red);
    // A place of no or negative size gives an empty picture rather than a failed allocation.
    const int width = qMax(0, int(kHeatmapFactor * placeSize.width()));
    // At 200 pixels per metre a 40 by 20 metre place needs 8000 by 4000 pixels, which is 128
    // million bytes at four bytes each.
    const int height = qMax(0, int(kHeatmapFactor * placeSize.height()));
    heatmapCanvas = std::make_unique<QImage>(width, height, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; without this fill, leftover memory would show
    // through as colour.
    heatmapCanvas->fill(QColor(0, 0, 0, 0));
    // The renderer gets plain pointers, so both objects must exist first and outlive it. The
    // radius comes to 200 * 0.15 = 30 pixels.
    mapper = std::make_unique<HeatMapper>(heatmapCanvas.get(), heatmapPalette.get(),
                                          int(kHeatmapFactor * kHeatmapRadiusMetres), kHeatmapOpacity);
}

void DoriKit::addPlayerHeatmapPoint(QPointF position)
{
    // Positions share the canvas origin, with no offset: (12.5, 3.25) metres becomes pixel (2500,
    // 650). The cast cuts toward zero, so -0.004 metres, or -0.8 pixels, still lands on pixel 0.
    if (mapper)
        mapper->addPoint(int(kHeatmapFactor * position.x()), int(kHeatmapFactor * position.y()));
}

void DoriKit::saveHeatmap()
{
    if (!mapper)
        return;
    mapper->redraw();
    QImage* picture = mapper->getHeatmap();
    // A place without area has a null canvas, and a kit without storage has no folder: both end
    // here, and a picture saved earlier stays as it is.
    if (!picture || picture->isNull() || !hasStorage())
        return;
    const QString file = heatmapFileName();
    // QImage::save does not create folders, so the path is made first.
    QDir().mkpath(storagePath());
    if (!picture->save(file))
        qWarning().noquote() << " Could not save heat map " + file;
}

// ---- copies and stored record ----

DoriKit* DoriKit::clone() const
{
    // The id 0 is a placeholder until copyRecordTo has run. The lists are separate afterwards, so
    // adding or removing a tag affects one kit only, while a change inside a tag shows in both.
    // The caller owns the new kit.
    auto* copy = new DoriKit(0);
    copyRecordTo(copy);
    ModifyLocker l(&ModifyMutex);
    copy->TagList = TagList;
    return copy;
}

void DoriKit::saveToStream(QDataStream& stream)
{
    // getTags locks the same mutex again further down, so ModifyMutex has to allow repeated
    // locking by one thread. The order version, id, attributes, tags must match tryLoadFromStream.
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << getID();
    if (!StoredStream::writeVariantMap(stream, AttributeMap))
        return;
    VereravuZuvoro::writeList(stream, getTags());
}

bool DoriKit::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    DoriKit* target = replaceOwnValues ? this : new DoriKit(0);
    target->setLoadMode(loadMode);

    // Everything is read into locals first, so a record that breaks off halfway leaves the
    // target's id, attributes and tags unchanged.
    quint64 version = 0;
    quint64 id = 0;
    QVariantMap attributes;
    QList<VereravuZuvoro*> tags;
    if (StoredStream::readVersion(stream, version)) {
        stream >> id;
        if (StoredStream::ok(stream) && StoredStream::readVariantMap(stream, attributes))
            VereravuZuvoro::readList(stream, tags);
    }
    if (!StoredStream::ok(stream)) {
        // No kit has taken over the tags read so far, so they are deleted here.
        qDeleteAll(tags);
    } else {
        QList<std::shared_ptr<VereravuZuvoro>> owned;
        for (VereravuZuvoro* tag : qAsConst(tags)) {
            // Read in the scanning thread, the copies go where the kit goes.
            checkIfMoveToMainThread(tag);
            owned << VereravuZuvoro::shareEmbeddedCopy(tag);
        }
        target->setID(id);
        ModifyLocker l(&target->ModifyMutex);
        target->AttributeMap = attributes;
        target->TagList = owned;
    }
    // Runs for a failed stream too, with the target left unfilled; loadedKitFromDisk is sent only
    // after success, when the target is complete and its lock released.
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    emit loadedKitFromDisk(target);
    return true;
}
