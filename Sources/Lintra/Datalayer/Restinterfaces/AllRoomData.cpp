/*
 * Requests the room list on construction and on each update(), and turns the answer's elements
 * into Room items.
 */
#include "AllRoomData.h"

#include "Room.h"

#include <QDebug>

AllRoomData::AllRoomData(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    update();
}

Room* AllRoomData::roomFrom(const QJsonValue& element)
{
    return new Room(textMember(element, "Id"), textMember(element, "RoomNumber"), textMember(element, "AssignedTag"));
}

void AllRoomData::update()
{
    qDebug() << "Updating all Room data.";
    // Set before the base update(), and rebuilt each time so that it follows the current base
    // address.
    RestApiAddress = baseAddress() + "api/Room";
    RestInterface::update();
}

void AllRoomData::parseServerResponse(QJsonArray array)
{
    appendItems(array, &AllRoomData::roomFrom);
}
