/*
 * Keeps one place: its settings as kit attributes, and its anchors as copies of units held through
 * shared pointers. AnchorList has the raw pointers in the order the model shows, anchorOwners the
 * share that keeps each of them alive; the two must change together under ModifyMutex, or the list
 * would name freed units. Setters and anchor edits lead to persistentChanged and so to
 * saveToStream. tryLoadFromStream reads the same layout back and, like clone, hands the anchors
 * over through takeAnchors.
 */
#include "DoriPlace.h"

#include "Datalayer/DevicesModel.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QQmlEngine>

DoriPlace::DoriPlace(quint64 id)
    : Kit(id)
{
    init();
}

DoriPlace::DoriPlace(const DoriPlace& other)
    : DoriPlace(other.getID())
{
}

DoriPlace::~DoriPlace()
{
    // The model goes first: it must not see the anchor copies go.
    delete anchorsInPlaceModel;
    anchorsInPlaceModel = nullptr;
}

void DoriPlace::init()
{
    anchorsInPlaceModel = new DevicesModel(nullptr);
    // The copies carry the units' file names: removing one must not erase the unit's record.
    anchorsInPlaceModel->setEraseFileOnRemove(false);
    anchorsInPlaceModel->setUpdateFileOnChange(false);
    anchorsInPlaceModel->setDataList(&AnchorList);
}

// ---- attributes ----

QString DoriPlace::getDoriPlaceName() const { return getKitAttribute(ATTR_PLACE_NAME).toString(); }
QSizeF DoriPlace::getDoriPlaceSize() const { return getKitAttribute(ATTR_PLACE_SIZE).toSizeF(); }
QString DoriPlace::getDoriPlaceConfig() const { return getKitAttribute(ATTR_PLACE_CONFIG).toString(); }
QString DoriPlace::getDoriPlaceRoundTime() const { return getKitAttribute(ATTR_PLACE_ROUNDTIME).toString(); }
QString DoriPlace::getPlacePalyoadConfig() const { return getKitAttribute(ATTR_PAYLOAD_CONFIG).toString(); }
bool DoriPlace::getRecordUWBStats() const { return getKitAttribute(ATTR_PLACE_RECORD_UWB_STATS).toBool(); }

// The signal comes as a member pointer, so one body serves the four text setters. An unset
// attribute reads as an empty text: setting an empty name on a new place stores and emits nothing.
void DoriPlace::setTextAttribute(DoriPlaceAttribute attribute, const QString& value, void (DoriPlace::*changed)())
{
    if (getKitAttribute(attribute).toString() == value)
        return;
    // Storing announces persistentChanged, which saves the place.
    setKitAttribute(attribute, QVariant(value));
    emit(this->*changed)();
}

void DoriPlace::setDoriPlaceName(QString name)
{
    setTextAttribute(ATTR_PLACE_NAME, name, &DoriPlace::placeNameChanged);
}

void DoriPlace::setPlaceConfig(QString config)
{
    setTextAttribute(ATTR_PLACE_CONFIG, config, &DoriPlace::placeConfigChanged);
}

void DoriPlace::setPlaceRoundTime(QString roundTime)
{
    setTextAttribute(ATTR_PLACE_ROUNDTIME, roundTime, &DoriPlace::placeRoundTimeChanged);
}

void DoriPlace::setPlacePalyoadConfig(QString payload)
{
    setTextAttribute(ATTR_PAYLOAD_CONFIG, payload, &DoriPlace::placePayloadChanged);
}

void DoriPlace::setRecordUWBStats(bool record)
{
    if (getRecordUWBStats() == record)
        return;
    setKitAttribute(ATTR_PLACE_RECORD_UWB_STATS, QVariant(record));
    emit placeRecordUWBStatsChanged();
}

void DoriPlace::setDoriPlaceSize(QSizeF size)
{
    const QSizeF stored = getDoriPlaceSize();
    // Against a zero, the fuzzy comparison accepts only an exact zero: stored 0 x 0 and new 0 x 0
    // are equal, 0 against 0.001 is a change. A new place reads -1 x -1, so a first size of 0 x 0
    // is stored and announced.
    if (qFuzzyCompare(stored.width(), size.width()) && qFuzzyCompare(stored.height(), size.height()))
        return;
    setKitAttribute(ATTR_PLACE_SIZE, QVariant(size));
    emit placeSizeChanged();
}

// ---- anchors ----

void DoriPlace::addAnchor(VereravuZuvoro* unit, VereravuZuvoro::DoriAnchorPosition position)
{
    if (!unit)
        return;
    {
        ModifyLocker l(&ModifyMutex);
        // Compares addresses, not serials. The list holds copies, so passing the same outside unit
        // twice makes two copies with one serial, which removeAnchor takes out together.
        if (AnchorList.contains(unit))
            return;
    }
    std::shared_ptr<VereravuZuvoro> copy = VereravuZuvoro::shareEmbeddedCopy(unit->clone());
    copy->setDevicePosition(quint8(position));
    copy->setDeviceRole(position == VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER
                                ? VereravuZuvoro::ROLE_TIMEMASTER
                                : VereravuZuvoro::ROLE_ANCHOR);
    {
        ModifyLocker l(&ModifyMutex);
        // The owner goes in before the row: clone looks up the share of each listed pointer, and a
        // pointer without one would give it a null anchor.
        anchorOwners.insert(copy.get(), copy);
        anchorsInPlaceModel->prependItem(copy.get());
    }
    emit persistentChanged(this);
}

void DoriPlace::removeAnchor(quint64 serial)
{
    // Each pass takes out one copy and searches again from row 0, since rows shift and the lock is
    // released for the signal in between. With serials 5, 7, 5 and a call for 5, the first pass
    // removes row 0, the second row 1 of 7, 5, and the third finds nothing and returns.
    for (;;) {
        {
            ModifyLocker l(&ModifyMutex);
            int row = -1;
            for (int i = 0; i < AnchorList.size() && row < 0; ++i) {
                auto* anchor = qobject_cast<VereravuZuvoro*>(AnchorList.at(i));
                if (anchor && anchor->getSerial() == serial)
                    row = i;
            }
            if (row < 0)
                return;
            // Read before removeRow, after which this row holds another anchor or none. The share
            // is dropped last, because it may be the final one and would free the copy while the
            // model still lists it.
            Storable* anchor = AnchorList.at(row);
            anchorsInPlaceModel->removeRow(row);
            // Another place (a clone) may still hold the copy.
            anchorOwners.remove(anchor);
        }
        emit persistentChanged(this);
    }
}

// Takes a snapshot under the lock. The pointers carry no share: they stay valid only while this
// place or a clone keeps the copy.
QList<VereravuZuvoro*> DoriPlace::anchorCopies() const
{
    QList<VereravuZuvoro*> anchors;
    ModifyLocker l(&ModifyMutex);
    for (Storable* item : AnchorList) {
        if (auto* anchor = qobject_cast<VereravuZuvoro*>(item))
            anchors << anchor;
    }
    return anchors;
}

QList<VereravuZuvoro*> DoriPlace::getAnchors() const
{
    const QList<VereravuZuvoro*> anchors = anchorCopies();
    qDebug().noquote() << "Return anchorslist: ";
    for (VereravuZuvoro* anchor : qAsConst(anchors))
        qDebug().noquote() << "Anchor label: " + anchor->getDeviceLabel();
    return anchors;
}

bool DoriPlace::hasAnchorPosition(VereravuZuvoro::DoriAnchorPosition position) const
{
    ModifyLocker l(&ModifyMutex);
    for (Storable* item : AnchorList) {
        auto* anchor = qobject_cast<VereravuZuvoro*>(item);
        if (anchor && anchor->getDevicePosition() == quint8(position))
            return true;
    }
    return false;
}

// For a pitch of 68 x 105 the half width is 34: top left gets (-34, 105, 0), bottom right (34, 0,
// 0). The size has to be set first, as an unset one counts as -1 x -1. Clones share the copies, so
// their anchors move too.
void DoriPlace::calculateAnchorLocations()
{
    const QSizeF size = getDoriPlaceSize();
    const float halfWidth = float(size.width() / 2);
    const float height = float(size.height());
    for (VereravuZuvoro* anchor : anchorCopies()) {
        switch (anchor->getDevicePosition()) {
        case VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT:
            anchor->setDeviceLocation(QVector3D(-halfWidth, height, 0));
            break;
        case VereravuZuvoro::DORI_ANCHOR_POS_TOP_CENTER:
            anchor->setDeviceLocation(QVector3D(0, height, 0));
            break;
        case VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT:
            anchor->setDeviceLocation(QVector3D(halfWidth, height, 0));
            break;
        case VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_LEFT:
            anchor->setDeviceLocation(QVector3D(-halfWidth, 0, 0));
            break;
        case VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER:
        case VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER:
            anchor->setDeviceLocation(QVector3D(0, 0, 0));
            break;
        case VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_RIGHT:
            anchor->setDeviceLocation(QVector3D(halfWidth, 0, 0));
            break;
        default:
            // An anchor without a position keeps its location.
            break;
        }
    }
}

QObject* DoriPlace::getAnchorsModel()
{
    anchorsInPlaceModel->setDataList(&AnchorList);
    // A parentless object returned from an invokable method would otherwise pass to the QML
    // engine, whose garbage collector could delete it while the place still uses it.
    QQmlEngine::setObjectOwnership(anchorsInPlaceModel, QQmlEngine::CppOwnership);
    return anchorsInPlaceModel;
}

void DoriPlace::takeAnchors(const QList<std::shared_ptr<VereravuZuvoro>>& anchors)
{
    ModifyLocker l(&ModifyMutex);
    QList<Storable*> list;
    QHash<Storable*, std::shared_ptr<VereravuZuvoro>> owners;
    for (const auto& anchor : anchors) {
        list << anchor.get();
        owners.insert(anchor.get(), anchor);
    }
    // The list changes before the owners: replacing the owners may free the former copies, which
    // must no longer be listed by then.
    AnchorList = list;
    anchorOwners = owners;
    anchorsInPlaceModel->setDataList(&AnchorList);
}

DoriPlace* DoriPlace::clone() const
{
    auto* copy = new DoriPlace(Helper::generateId64Bit());
    QList<std::shared_ptr<VereravuZuvoro>> anchors;
    {
        ModifyLocker l(&ModifyMutex);
        for (Storable* item : AnchorList)
            anchors << anchorOwners.value(item);
    }
    copy->takeAnchors(anchors);
    const QMap<QString, QVariant> attributes = getAttributeMap();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        copy->setAttribute(it.key(), it.value());
    return copy;
}

// ---- stored record ----

QString DoriPlace::storagePath() const
{
    // The kit base gives the custom path of a measurement's copy.
    if (getIsInMeasurement())
        return Kit::storagePath();
    return VelkorHelper::getDoriPlacePath();
}

void DoriPlace::saveToStream(QDataStream& stream)
{
    // anchorCopies locks the same mutex again inside this scope, so it has to be a recursive one.
    // The order written here is the order tryLoadFromStream reads.
    ModifyLocker l(&ModifyMutex);
    StoredStream::writeVersion(stream);
    stream << getID();
    VereravuZuvoro::writeList(stream, anchorCopies());
    StoredStream::writeVariantMap(stream, AttributeMap);
}

bool DoriPlace::tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable)
{
    DoriPlace* target = replaceOwnValues ? this : new DoriPlace(0);
    target->setLoadMode(loadMode);

    // Everything is read into locals first, so a broken record does not overwrite the target's id,
    // anchors or attributes.
    quint64 version = 0;
    quint64 id = 0;
    QList<VereravuZuvoro*> anchors;
    QVariantMap attributes;
    if (StoredStream::readVersion(stream, version)) {
        stream >> id;
        if (StoredStream::ok(stream) && VereravuZuvoro::readList(stream, anchors))
            StoredStream::readVariantMap(stream, attributes);
    }
    if (!StoredStream::ok(stream)) {
        qDeleteAll(anchors);
        anchors.clear();
    } else {
        QList<std::shared_ptr<VereravuZuvoro>> owned;
        for (VereravuZuvoro* anchor : qAsConst(anchors))
            owned << VereravuZuvoro::shareEmbeddedCopy(anchor);
        target->setID(id);
        {
            ModifyLocker l(&target->ModifyMutex);
            // Assigned directly, not through setKitAttribute, which would announce a change and
            // save the record while it is being loaded.
            target->AttributeMap = attributes;
        }
        target->takeAnchors(owned);
    }
    if (!finishStreamLoad(stream, target, createdStorable))
        return false;
    // The reader's folder passes to the loaded place, which saves back there once it is marked as
    // in a measurement. The signal comes from the reader, not the target, because listeners are
    // connected to the object that scans.
    target->setStoragePath(storagePath());
    emit loadedDoriPlaceFromDisk(target);
    return true;
}
