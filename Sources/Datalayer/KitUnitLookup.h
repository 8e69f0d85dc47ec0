#pragma once
// What the filtered unit and belt lists ask of the edition's kit list: whether a kit holds a
// unit, the two units of a running kit, the anchors of a football place, and whether a kit holds
// a heart-rate belt. The edition's kit list model answers through its kits and places; an
// edition without running kits, places or belts has none.

#include <QList>
#include <QString>

class VereravuZuvoro;

class KitUnitLookup
{
public:
    virtual ~KitUnitLookup() = default;

    // Whether some kit of the list holds the unit with that hexadecimal serial.
    virtual bool contains(QString serial) = 0;

    // The left and right unit serials (0 when not set) of the running kit with that id; false
    // when the list has no running kit of that id.
    virtual bool getDaltKitSerials(quint64 kitId, quint64* left, quint64* right)
    {
        Q_UNUSED(kitId)
        Q_UNUSED(left)
        Q_UNUSED(right)
        return false;
    }

    // The anchors of the place with that id, in the place's order; false when there is no such
    // place. The units stay the place's.
    virtual bool getDoriPlaceAnchors(quint64 placeId, QList<VereravuZuvoro*>* anchors)
    {
        Q_UNUSED(placeId)
        Q_UNUSED(anchors)
        return false;
    }

    // Whether a kit of the list holds exactly that text as its heart-rate belt address. Only the
    // activity edition's kits carry belts; every other list holds none.
    virtual bool isHrAssigned(QString hrAddress)
    {
        Q_UNUSED(hrAddress)
        return false;
    }
};
