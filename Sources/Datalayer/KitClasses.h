#pragma once
// The kit class of each edition, as the kit lists, the measurements and the status rule need it:
// a prototype (id 0) to scan a folder or load one file, whether a kit is of the class, and the
// class's own copy. An edition without a registered class has no kits (its lists stay empty and
// its measurements copy no kits).
//
// Each edition's kit class registers itself once at start (registerKitClass<MirvoKit>(MIRVO)
// and so on), before any list loads kits.

#include "Datalayer/Kit.h"

#include <QMetaObject>

#include <functional>

class KitClasses
{
public:
    // Registers T (derived from Kit, constructible from an id, with its own clone()) as the kit
    // class of that edition ("selectedApp"), replacing an earlier one.
    template<typename T>
    static void registerKitClass(int edition)
    {
        registerEntry(edition, &T::staticMetaObject, [] { return static_cast<Kit*>(new T(0)); },
                      [](const Kit* kit) { return static_cast<Kit*>(static_cast<const T*>(kit)->clone()); });
    }
    // Forgets the class of that edition.
    static void unregisterKitClass(int edition);

    static bool hasKitClass(int edition);
    // A new kit with id 0 of the edition's class, without parent; null when the edition has none.
    static Kit* makePrototype(int edition);
    // Whether the kit is of the edition's class (or derived from it).
    static bool isKitOfEdition(int edition, const Kit* kit);
    // The class's copy of the kit; null when the kit is not of the edition's class or the
    // edition has none.
    static Kit* cloneForEdition(int edition, const Kit* kit);

private:
    static void registerEntry(int edition, const QMetaObject* meta, std::function<Kit*()> make,
                              std::function<Kit*(const Kit*)> clone);
};
