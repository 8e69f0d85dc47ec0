/*
 * Builds the request address from the stored department, sends it through the base class and turns
 * each element of the answer into an item with AllRoomData::roomFrom.
 */
#include "RoomData.h"

#include "AllRoomData.h"
#include "Room.h"

RoomData::RoomData(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    update();
}

void RoomData::setDepartmentId(QString id)
{
    DepartmentId = id;
    update();
}

void RoomData::update()
{
    RestApiAddress = baseAddress() + "api/Room";
    if (!DepartmentId.isEmpty())
        RestApiAddress += "?departmentId=" + encodeValue(DepartmentId);
    RestInterface::update();
}

void RoomData::parseServerResponse(QJsonArray array)
{
    appendItems(array, &AllRoomData::roomFrom);
}
