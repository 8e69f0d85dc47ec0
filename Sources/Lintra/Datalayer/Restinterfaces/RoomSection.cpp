/*
 * Copies both texts into the item and logs its destruction.
 */
#include "RoomSection.h"

#include <QDebug>

RoomSection::RoomSection(const QString& Id, const QString& Name)
    : QObject(nullptr)
    , Id(Id)
    , Name(Name)
{
}

RoomSection::~RoomSection()
{
    qDebug() << " destroying RoomSection";
}
