#pragma once
// The serials of a list of units, in list order: how the kit and place tests compare anchor and
// tag lists.

#include "Datalayer/VereravuZuvoro.h"

#include <QList>

inline QList<quint64> serialsOf(const QList<VereravuZuvoro*>& units)
{
    QList<quint64> serials;
    for (VereravuZuvoro* unit : units)
        serials << unit->getSerial();
    return serials;
}
