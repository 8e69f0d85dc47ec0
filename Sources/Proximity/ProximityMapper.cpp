/*
 * Decides once a second which nurse is at the bed and which room the bed stands in, and writes the
 * result into the bed parameters. Two tables, filled from the hospital controller's lists,
 * translate tag addresses into names and ids. updateProximity() passes the addresses of each table
 * to the detector's getClosestTag() and compares the winner with the matching threshold. The
 * detector must outlive this object, since each tick calls it through a plain pointer.
 */
#include "ProximityMapper.h"

#include "BluetoothTag.h"
#include "Clock.h"
#include "Helper.h"
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Lintra/Datalayer/Restinterfaces/Nurse.h"
#include "Lintra/Datalayer/Restinterfaces/Room.h"
#include "Log/LoggingCategories.h"
#include "ProximityDetector.h"

#include <QDebug>

#include <algorithm>

ProximityMapper::ProximityMapper(QObject* parent, HospitalBedParameters* params, ProximityDetector* detector,
                                 HospitalController* hospitalController)
    : QObject(parent)
    , params(params)
    , detector(detector)
    , hospitalController(hospitalController)
{
    // Fills both tables with what the controller already holds, before the timer starts; the two
    // list signals connected below refill them later.
    updateNurses();
    loadRooms();
    connect(detector, &ProximityDetector::newNextProximity, this, &ProximityMapper::newNextProximity);
    connect(detector, &ProximityDetector::nextProximityGone, this, &ProximityMapper::nextProximityGone);
    connect(&updateTimer, &QTimer::timeout, this, &ProximityMapper::updateProximity);
    updateTimer.setInterval(kUpdateIntervalMs);
    updateTimer.start();
    connect(hospitalController, &HospitalController::nurseListUpdateDone, this, &ProximityMapper::updateNurses);
    connect(hospitalController, &HospitalController::allRoomListUpdateDone, this, &ProximityMapper::loadRooms);
}

void ProximityMapper::newNextProximity(QString tag)
{
    Q_UNUSED(tag)
}

void ProximityMapper::nextProximityGone(QString tag)
{
    Q_UNUSED(tag)
}

void ProximityMapper::updateNurses()
{
    // Rebuilt from nothing, so a nurse who lost a tag or left the list no longer matches. If two
    // nurses carry the same tag, the later one in the list replaces the earlier.
    nurses.clear();
    for (QObject* item : hospitalController->getNurseData()) {
        const auto* nurse = qobject_cast<Nurse*>(item);
        if (nurse && !nurse->getTag().isEmpty())
            nurses.insert(nurse->getTag(), { nurse->getFirstName() + " " + nurse->getLastName(), nurse->getId() });
    }
}

void ProximityMapper::loadRooms()
{
    qDebug() << " Loading rooms for proximityMapper from Rest Data";
    rooms.clear();
    for (QObject* item : hospitalController->getAllRoomData()) {
        const auto* room = qobject_cast<Room*>(item);
        if (room && !room->getTag().isEmpty())
            rooms.insert(room->getTag(), { room->getRoomNumber(), room->getId() });
    }
}

QString ProximityMapper::getTagName(QString Mac)
{
    if (rooms.contains(Mac))
        return rooms.value(Mac).name;
    if (nurses.contains(Mac))
        return nurses.value(Mac).name;
    return Mac;
}

void ProximityMapper::noNurse()
{
    // Resets what updateProximity() sets for a nurse at the bed, except the time of the last
    // visit, which has to survive the nurse's leaving.
    params->setNurseName(QStringLiteral("-"));
    params->indicateNurseAtBed(false);
    params->setNurseID(QStringLiteral("0"));
}

void ProximityMapper::noRoom()
{
    params->setRoomNumberDetected(QStringLiteral("-"));
    params->setRoomDetected(false);
}

void ProximityMapper::updateProximity()
{
    // Read at every tick, so that changes from the settings screen apply within a second.
    const qint8 nextThreshold = qint8(Helper::getInstance()->getSetting("Proximity/thresholdNextProximity").toInt());
    const qint8 roomThreshold =
        qint8(Helper::getInstance()->getSetting("Proximity/thresholdRoomLevelProximity").toInt());

    params->setNurseList(getNursesByProximity());

    QString mac;
    qint8 rssi = -127;
    // Only nurse tags compete here, so a stronger room tag cannot hide a nurse.
    detector->getClosestTag(&mac, &rssi, nurses.keys());
    // The value must exceed the threshold: with -70 set, -69 counts and -70 does not. The lookup
    // also covers the empty address that comes back when no candidate was heard.
    if (rssi > nextThreshold && nurses.contains(mac)) {
        const nurseInfo nurse = nurses.value(mac);
        params->setNurseName(nurse.name);
        params->setNurseID(nurse.id);
        // Written at each tick while the nurse is near, so after she leaves it holds the last
        // second she was detected.
        params->setLastNurseVisit(Clock::instance()->now());
        params->indicateNurseAtBed(true);
    } else {
        noNurse();
    }

    const QStringList roomKeys = rooms.keys();
    // Overwrites both variables even when no room was heard, so nothing of the nurse search
    // carries over.
    detector->getClosestTag(&mac, &rssi, roomKeys);
    qDebug() << "Room keys: " << roomKeys;
    qDebug() << " Room RSSI: " << rssi << " Threshold: " << roomThreshold;
    if (rssi > roomThreshold) {
        if (rooms.contains(mac)) {
            // The same struct serves both tables; for a room, name holds the room number.
            const nurseInfo room = rooms.value(mac);
            params->setRoomIdDetected(room.id);
            params->setRoomNumberDetected(room.name);
            params->setRoomDetected(true);
            qDebug() << "detected room: " << room.name;
        } else {
            noRoom();
            qDebug() << "no room.";
        }
    } else {
        noRoom();
    }

    debugProx();
}

QStringList ProximityMapper::getNursesByProximity() const
{
    // A list of its own, so sorting it leaves the detector's table alone; the tag objects are
    // still the detector's.
    QList<BluetoothTag*> tags = detector->getCurrentBtTags();
    std::sort(tags.begin(), tags.end(), [](BluetoothTag* a, BluetoothTag* b) { return BluetoothTag::closerThan(a, b); });
    QStringList names;
    for (const BluetoothTag* tag : qAsConst(tags)) {
        // Leaves out -127, the value the detector gives a known tag with no sample in its window.
        // Such nurses follow in the alphabetical part.
        if (tag->getRSSI() >= -126 && nurses.contains(tag->getBtAdressString()))
            names.append(nurses.value(tag->getBtAdressString()).name);
    }
    QStringList rest;
    // Takes all nurses, heard ones too; the loop below skips names that the first part already
    // placed.
    for (const nurseInfo& nurse : nurses)
        rest.append(nurse.name);
    std::sort(rest.begin(), rest.end());
    for (const QString& name : qAsConst(rest)) {
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

void ProximityMapper::debugProx()
{
    // Leaves early, so the list is not sorted and formatted each second for output nobody sees.
    if (!vkBT().isDebugEnabled())
        return;
    qCDebug(vkBT) << "==============";
    for (QObject* tag : detector->getTagListSortedByProximity()) {
        // The detector builds this list from BluetoothTag pointers alone, which makes the
        // unchecked cast valid.
        const auto* bt = static_cast<BluetoothTag*>(tag);
        qCDebug(vkBT).noquote() << "tag:" << getTagName(bt->getBtAdressString()) << "\trssi: " << bt->getRSSI();
    }
}
