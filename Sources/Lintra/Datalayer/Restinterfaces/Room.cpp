/*
 * Copies the three texts into the item and logs its destruction.
 */
#include "Room.h"

#include <QDebug>

Room::Room(const QString& Id, const QString& RoomNumber, const QString& Tag)
    : QObject(nullptr)
    , Id(Id)
    , RoomNumber(RoomNumber)
    , Tag(Tag)
{
}

Room::~Room()
{
    qDebug() << " destroying Room";
}
