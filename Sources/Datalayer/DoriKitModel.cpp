/*
 * Turns rows of player kits into values for the screens and keeps three things in agreement: the
 * serial texts stored in a kit, the tag copies made from them, and the live units in the device
 * list. Reads go through data(), which finds the kit afresh each time. Writes go through
 * setData(), which first refuses a unit that another shin holds, then changes the attribute and
 * the tag together. A change in the device list arrives in update(), which copies the unit's state
 * into the matching copies and announces the rows. Serials and ids are hexadecimal text in
 * attributes and towards QML, and quint64 in lookups, where serial 0 means no unit.
 */
#include "DoriKitModel.h"
#include "Gui/QmlRegistration.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QImage>
#include <QQmlEngine>
#include <QVector3D>

#include <limits>

// The places model is made without a QObject parent, so nothing but the destructor frees it.
// Giving it a parent would need a second look at that delete.
DoriKitModel::DoriKitModel(DevicesModel* devModel, MeasurementController* measurementController,
                           bool isKitsInMeasurement, QObject* parent)
    : KitModel(devModel, measurementController, isKitsInMeasurement, parent)
    , placesModel(new DoriPlacesModel(devModel, measurementController, isKitsInMeasurement, nullptr))
{
    // A measurement model must not read the folder here: getMeasurementPlace() answers with the
    // first place in the list, which would then be a place of the folder.
    if (isKitsInMeasurement)
        qDebug().noquote() << " this is a kit in measurement";
    else
        placesModel->scanAndAddPlaces(QString());
}

void DoriKitModel::reloadStorables()
{
    KitModel::reloadStorables();
    // The places belong to the session as the players do.
    if (!isKitsInMeasurement)
        placesModel->reloadPlaces();
}

DoriKitModel::~DoriKitModel()
{
    delete placesModel;
}

void DoriKitModel::registerQmlTypes()
{
    QmlRegistration::enumerations<DoriKitModel>("DoriKitEnum", "DoriKitRole");
}

QObject* DoriKitModel::getPlacesModelQML() const
{
    // The places model has no parent, so a QML engine that counted it as its own could collect it
    // while placesModel still points to it. Marking it as owned by C++ rules that out, and
    // repeating the mark at each read does no harm.
    QQmlEngine::setObjectOwnership(placesModel, QQmlEngine::CppOwnership);
    return placesModel;
}

QHash<int, QByteArray> DoriKitModel::roleNames() const
{
    // Delegates bind to these texts, and some differ from the enum names: KitLocation is
    // "Location", KitOnline is "Online" and KitPlayerNumber is "KitNumber". Renaming one breaks
    // the bindings at run time, not at compile time.
    return {
        { KitIDRole, "KitID" },
        { KitShinLeftSerial, "KitShinLeftSerial" },
        { KitShinRightSerial, "KitShinRightSerial" },
        { KitShinLeftOnline, "KitShinLeftOnline" },
        { KitShinRightOnline, "KitShinRightOnline" },
        { KitNameRole, "KitName" },
        { KitTeamRole, "KitTeam" },
        { KitSelectedRole, "KitSelected" },
        { KitLocation, "Location" },
        { KitBallPossession, "BallPossession" },
        { KitOnline, "Online" },
        { KitPlayerNumber, "KitNumber" },
        { KitTags, "KitTags" },
        { KitHeatmap, "Heatmap" },
        { KitLocationKnown, "LocationKnown" },
    };
}

// Null stands for a row without a player kit, and the callers test for it before they use the
// result.
DoriKit* DoriKitModel::kitAt(int row) const
{
    return entryAt<DoriKit>(row);
}

VereravuZuvoro* DoriKitModel::unitBySerial(quint64 serial) const
{
    // Serial 0 names no unit: no lookup (and no "not found" line) for it.
    return (devModel && serial != 0) ? devModel->getDeviceBySerial(serial) : nullptr;
}

bool DoriKitModel::isUnitOnline(const QVariant& serialAttribute) const
{
    const quint64 serial = Helper::quint64FromHexString(serialAttribute.toString());
    if (!devModel || serial == 0)
        return false;
    // Going through the number gives the text one spelling: "00AB" becomes 171 and is looked up as
    // "ab".
    const int row = devModel->getDeviceIndexBySerial(QString::number(serial, 16));
    // A negative row means that the list has no such unit, which counts as offline. It is tested
    // first so that no index is built from it.
    return row >= 0 && devModel->data(devModel->index(row, 0), DevicesModel::OnlineRole).toBool();
}

QVariant DoriKitModel::data(const QModelIndex& index, int role) const
{
    // The index is tested before its row is used, so an invalid index and a row without a kit both
    // end in an invalid variant.
    DoriKit* kit = index.isValid() ? kitAt(index.row()) : nullptr;
    if (!kit)
        return QVariant();
    switch (role) {
    case KitIDRole:
        // Ids leave as text because a JavaScript number is exact for integers only up to 2^53, and
        // a 64-bit id can be larger.
        return QString::number(kit->getID(), 16);
    case KitShinLeftSerial:
        return kit->getKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL);
    case KitShinRightSerial:
        return kit->getKitAttribute(DoriKit::ATTR_SHIN_RIGHT_SERIAL);
    case KitShinLeftOnline:
        // The two shin columns ask the device list at each read and store nothing in the kit,
        // whereas KitOnline asks the kit itself. A view therefore sees a change here only once the
        // row is announced.
        return isUnitOnline(kit->getKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL));
    case KitShinRightOnline:
        return isUnitOnline(kit->getKitAttribute(DoriKit::ATTR_SHIN_RIGHT_SERIAL));
    case KitNameRole:
        return kit->getKitAttribute(DoriKit::ATTR_KIT_NAME);
    case KitTeamRole:
        return kit->getKitAttribute(DoriKit::ATTR_TEAM);
    case KitSelectedRole:
        return kit->isSelected();
    case KitLocation:
        return kit->getPlayerLocation();
    case KitLocationKnown:
        return kit->hasPlayerLocation();
    case KitBallPossession:
        return int(kit->getBallPossession());
    case KitOnline:
        return kit->isOnline();
    case KitPlayerNumber:
        return kit->getKitAttribute(DoriKit::ATTR_PLAYER_NUMBER);
    case KitTags: {
        QString tags;
        // Each tag adds its number in decimal and a comma, so the text ends in a comma: tags 5 and
        // 7 give "5,7,". A reader that splits it gets one empty part at the end. Without tags the
        // text is empty.
        for (VereravuZuvoro* tag : kit->getTags())
            tags += QString::number(tag->getDoriEUI()) + ",";
        return tags;
    }
    case KitHeatmap:
        return kit->getHeatmap();
    default:
        return QVariant();
    }
}

void DoriKitModel::setData(int row, const QVariant& value, int role)
{
    DoriKit* kit = kitAt(row);
    qDebug().nospace() << "Set value in Dori Kitsmodel. Role: " << role << " value: " << value << " index: " << row
                       << " Kit: " << kit;
    if (!kit)
        return;
    // Tested before the switch, so that a refused unit leaves both the stored serial and the tag
    // copies as they were.
    if ((role == KitShinLeftSerial || role == KitShinRightSerial) && isTagElsewhere(kit, value.toString(), role)) {
        // One unit is one shin of one player: a unit that is already a tag is not taken again.
        qCWarning(vkData).noquote() << "Unit " + value.toString() + " is already a tag of a player; not assigned";
        return;
    }
    switch (role) {
    case KitShinLeftSerial:
        // The text is stored whether or not a unit has that serial. For an unknown serial
        // setupKitTag() then takes the tag away, so a kit can hold a serial without a tag.
        kit->setKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL, value);
        setupKitTag(kit, value.toString(), VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        break;
    case KitShinRightSerial:
        kit->setKitAttribute(DoriKit::ATTR_SHIN_RIGHT_SERIAL, value);
        setupKitTag(kit, value.toString(), VereravuZuvoro::HUMAN_POS_RIGHT_SHIN);
        break;
    case KitNameRole:
        kit->setKitAttribute(DoriKit::ATTR_KIT_NAME, value);
        reorder();
        break;
    case KitSelectedRole:
        kit->setSelected(value.toBool());
        break;
    default:
        break;
    }
}

void DoriKitModel::setKitUploaded(Kit* kit)
{
    Q_UNUSED(kit)
}

// ---- kits and places ----

quint64 DoriKitModel::createKit()
{
    const quint64 id = Helper::generateId64Bit();
    auto* kit = new DoriKit(id);
    kit->setKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL, QString());
    kit->setKitAttribute(DoriKit::ATTR_SHIN_RIGHT_SERIAL, QString());
    // Empty serials are no change: the new player is written here.
    kit->saveToDisk();
    // The kit joins the list before the sort, so that it gets its place among the teams. As the
    // sort may move it, callers receive the id and not a row.
    addKit(kit);
    reorder();
    return id;
}

QString DoriKitModel::createKitQML()
{
    return QString::number(createKit(), 16);
}

quint64 DoriKitModel::createPlace(QString placeName)
{
    return placesModel->createPlace(placeName);
}

QString DoriKitModel::createPlaceQML(QString placeName)
{
    return QString::number(createPlace(placeName), 16);
}

void DoriKitModel::deletePlaceQML(QString placeID)
{
    placesModel->deletePlace(Helper::quint64FromHexString(placeID));
}

QString DoriKitModel::getFirstPlaceId()
{
    // qobject_cast turns a null pointer or an entry of another type into null, so both give a null
    // text instead of a crash.
    auto* place = qobject_cast<DoriPlace*>(placesModel->getKitByIndex(0));
    return place ? QString::number(place->getID(), 16) : QString();
}

QString DoriKitModel::getMeasurementPlace()
{
    // A kits-folder model may well have a first place, but that place belongs to no measurement,
    // so it is not given out here.
    if (!isKitsInMeasurement)
        return QString();
    return getFirstPlaceId();
}

bool DoriKitModel::getDoriPlaceAnchors(quint64 placeId, QList<VereravuZuvoro*>* anchors)
{
    // The result tells whether the place exists. A caller that wants just this may pass null for
    // `anchors`; for an unknown place the caller's list is left untouched.
    DoriPlace* place = placesModel->getPlaceByID(placeId);
    if (!place)
        return false;
    if (anchors)
        *anchors = place->getAnchors();
    return true;
}

QString DoriKitModel::addKitToMeasurement(QString kitID, QString measurementID)
{
    Kit* kit = getKitByIdString(kitID);
    // The controller is asked only when the kit was found, so an unknown kit, a missing controller
    // and an unknown measurement all meet in the one null test below.
    Measurement* measurement = (kit && measurementController)
            ? measurementController->getMeasurementOnHostById(Helper::quint64FromHexString(measurementID))
            : nullptr;
    if (!measurement)
        return QString();
    Kit* copy = measurement->copyKitToMeasurement(kit);
    // QStringLiteral("") is empty but not null, so a C++ caller can tell this case from the
    // QString() above with isNull().
    return copy ? QString::number(copy->getID(), 16) : QStringLiteral("");
}

void DoriKitModel::addSelectedKitsToMeasurement(QString measurementID)
{
    Measurement* measurement = measurementController
            ? measurementController->getMeasurementOnHostById(Helper::quint64FromHexString(measurementID))
            : nullptr;
    if (!measurement)
        return;
    // Index by index, as each kit's selection change refreshes its row.
    for (int row = 0; row < rowCount(); ++row) {
        DoriKit* kit = kitAt(row);
        if (!kit || !kit->isSelected())
            continue;
        // The selection and the state are changed before copyKitToMeasurement(), so that the copy
        // is taken from a kit that is already deselected and configured.
        kit->setSelected(false);
        qDebug().noquote() << "adding kit " + kit->getPlayerName() + " to measurement";
        kit->setKitAttribute(DoriKit::ATTR_KIT_STATE, QVariant(int(DoriKit::STATE_CONFIGURED)));
        measurement->copyKitToMeasurement(kit);
    }
    // Saved once after the loop and not for each kit. This and the copy of the place also happen
    // when no player was selected.
    measurement->saveToDisk();
    placesModel->copySelectedPlaceToMeasurement(measurement);
}

// ---- tags and live values ----

bool DoriKitModel::isTagElsewhere(DoriKit* kit, const QString& serialText, int role) const
{
    const quint64 serial = Helper::quint64FromHexString(serialText);
    // An empty shin conflicts with nothing, so the serial of many players can be cleared.
    if (serial == 0)
        return false;
    // The shin that holds the unit already keeps it (writing the same serial again is no change).
    const int attribute = role == KitShinLeftSerial ? DoriKit::ATTR_SHIN_LEFT_SERIAL : DoriKit::ATTR_SHIN_RIGHT_SERIAL;
    // Compared as numbers, so a different spelling of the same serial still counts as the same
    // unit.
    const bool sameShin = Helper::quint64FromHexString(kit->getKitAttribute(attribute).toString()) == serial;
    for (int row = 0; row < rowCount(); ++row) {
        DoriKit* other = kitAt(row);
        if (!other || !other->hasTag(serial))
            continue;
        // This kit itself counts as elsewhere if the unit sits on its other shin. With unit "ab"
        // on the left shin of a kit, writing "ab" to that left shin is allowed, while writing it
        // to the right shin, or to a shin of another player, is refused.
        if (other != kit || !sameShin)
            return true;
    }
    return false;
}

// The question whether the unit is already taken is not asked here: setData() asks
// isTagElsewhere() first, and any other caller has to do the same.
void DoriKitModel::setupKitTag(DoriKit* kit, QString serial, VereravuZuvoro::HumanDevicePosition position)
{
    if (!kit)
        return;
    VereravuZuvoro* unit = unitBySerial(Helper::quint64FromHexString(serial));
    if (!unit) {
        kit->removeTag(position);
        return;
    }
    // The shin that has this unit keeps its one tag (the tags are copies, so the kit would take it
    // once more).
    for (VereravuZuvoro* tag : kit->getTags()) {
        // Serial and position must both match. The same unit at another position does not count as
        // already assigned.
        if (tag->getSerial() == unit->getSerial() && tag->getDevicePosition() == quint8(position))
            return;
    }
    kit->addTag(unit, position);
}

void DoriKitModel::updateDevice(VereravuZuvoro* from, VereravuZuvoro* to)
{
    // update() passes a null source when the list has no such unit; the copy then keeps its last
    // values.
    if (!from || !to)
        return;
    // Just live state is copied. The serial and the device position stay as they are, since they
    // tell which unit the copy stands for and where it is worn or mounted, and the lookups here
    // depend on them.
    to->setOnline(from->isOnline());
    to->setAnswering(from->isAnswering());
    to->setUsbConnected(from->isUsbConnected());
    to->setBtConnected(from->isBtConnected());
    to->setBatVoltage(from->getBatVoltage());
    to->setWifiConnected(from->isWifiConnected());
    to->newWifiLinkQuality(from->getWifiLinkQuality());
    to->newPingTime(from->getPingTime());
    to->setState(from->getState());
    to->setDoriEUI(from->getDoriEUI());
}

void DoriKitModel::updatePlaceDevices(DoriPlace* place)
{
    if (!place)
        return;
    // Each anchor is matched to its unit by serial. An anchor whose unit is not in the list is
    // left out and keeps what it last had.
    for (VereravuZuvoro* anchor : place->getAnchors()) {
        if (VereravuZuvoro* unit = unitBySerial(anchor->getSerial()))
            updateDevice(unit, anchor);
    }
}

void DoriKitModel::update(const QModelIndex& first, const QModelIndex& last, const QVector<int>& roles)
{
    Q_UNUSED(last)
    Q_UNUSED(roles)
    const QString serialText = changedUnitSerial(first);
    // The serial is needed in both forms: anchors are compared by text below, tags by number. The
    // text must therefore be spelled as getSerialString() spells it, or no anchor matches.
    const quint64 serial = Helper::quint64FromHexString(serialText);
    VereravuZuvoro* unit = unitBySerial(serial);

    // Only the selected place is followed here. The anchors of other places stay as they were
    // until updatePlaceDevices() is called for them.
    if (DoriPlace* place = placesModel->getSelectedPlace()) {
        for (VereravuZuvoro* anchor : place->getAnchors()) {
            if (anchor->getSerialString() == serialText)
                updateDevice(unit, anchor);
        }
    }
    // Every row is announced, so that the online columns are read again.
    for (int row = 0; row < rowCount(); ++row) {
        DoriKit* kit = kitAt(row);
        if (kit && unit && kit->hasTag(serial))
            updateDevice(unit, kit->getTag(serial));
        // The empty role list tells views that any role may have changed. The signal is sent even
        // when the unit was not found, because its online column may just have turned false.
        emit dataChanged(index(row, 0), index(row, 0), QVector<int>());
    }
}

void DoriKitModel::setPlayerLocation(Measurement* currentMeasurement, uint inputSampleNumber)
{
    if (!currentMeasurement || !currentMeasurement->getKitList() || currentMeasurement->getKitList()->isEmpty())
        return;
    // The loop runs over its own copy of the list, so a change to the measurement's list during
    // the loop does not disturb it. The kits themselves are not copied.
    const QList<Storable*> kits = *currentMeasurement->getKitList();
    for (Storable* item : kits) {
        auto* kit = qobject_cast<DoriKit*>(item);
        if (!kit)
            continue;
        // The player's positions are stored under the kit's id, not a unit's serial.
        TrackList* tracks = currentMeasurement->getTrackListConst(kit->getID());
        Track* track = tracks ? tracks->getTrackById(Track::DW1000_3DPOSITION, false) : nullptr;
        if (!track)
            continue;
        const quint32 maxSample = track->getMaxSampleNumber();
        // With a last sample of 500, a request for 120 reads 120, while 0 and 900 both read 500.
        const quint32 sample = (inputSampleNumber != 0 && inputSampleNumber <= maxSample) ? inputSampleNumber : maxSample;
        bool exact = false;
        bool inexact = false;
        const QList<double> values = track->getVectorSample(sample, &exact, &inexact,
                                                            std::numeric_limits<quint32>::max(), QList<double>());
        // A position needs three components. With fewer, the player stays at the previous location
        // and is not moved to a made-up point.
        if (values.size() < 3)
            continue;
        kit->setPlayerLocation(QVector3D(float(values.at(0)), float(values.at(1)), float(values.at(2))));
    }
}

// ---- order ----

void DoriKitModel::reorder()
{
    qCInfo(vkData).noquote() << " Before ordering Dori Kits Model";
    sortList<QString>(
            [](Storable* item) {
                auto* kit = qobject_cast<DoriKit*>(item);
                // The key is in lower case, so "Blue" and "blue" sort as one team. An entry that
                // is not a player kit yields no key.
                return kit ? std::optional<QString>(kit->getKitAttribute(DoriKit::ATTR_TEAM).toString().toLower())
                           : std::nullopt;
            },
            [](const QString& a, const QString& b) { return a < b; });
    qCInfo(vkData).noquote() << " After ordering Dori Kits Model";
}
