/*
 * Keeps, for each edition, the meta-object of its kit class and the functions that create and copy
 * such kits, in one process-wide map behind a mutex. Queries work on a copy of the entry, and an
 * edition without one yields false or null.
 */
#include "KitClasses.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Entry
{
    const QMetaObject* meta = nullptr;
    std::function<Kit*()> make;
    std::function<Kit*(const Kit*)> clone;
};

QMutex s_mutex;
QMap<int, Entry>& entries()
{
    static QMap<int, Entry> map;
    return map;
}

// Copies the entry out so that make() and clone() run after the lock is released; kit code calling
// back into this registry would otherwise block on the non-recursive mutex.
bool lookUp(int edition, Entry* entry)
{
    QMutexLocker l(&s_mutex);
    auto it = entries().constFind(edition);
    if (it == entries().constEnd())
        return false;
    *entry = it.value();
    return true;
}

} // namespace

void KitClasses::registerEntry(int edition, const QMetaObject* meta, std::function<Kit*()> make,
                               std::function<Kit*(const Kit*)> clone)
{
    QMutexLocker l(&s_mutex);
    entries().insert(edition, Entry { meta, std::move(make), std::move(clone) });
}

void KitClasses::unregisterKitClass(int edition)
{
    QMutexLocker l(&s_mutex);
    entries().remove(edition);
}

bool KitClasses::hasKitClass(int edition)
{
    Entry entry;
    return lookUp(edition, &entry);
}

Kit* KitClasses::makePrototype(int edition)
{
    Entry entry;
    return lookUp(edition, &entry) ? entry.make() : nullptr;
}

bool KitClasses::isKitOfEdition(int edition, const Kit* kit)
{
    Entry entry;
    return kit && lookUp(edition, &entry) && kit->metaObject()->inherits(entry.meta);
}

Kit* KitClasses::cloneForEdition(int edition, const Kit* kit)
{
    Entry entry;
    // The class check must precede the copy, because the registered clone function casts without
    // checking.
    if (!kit || !lookUp(edition, &entry) || !kit->metaObject()->inherits(entry.meta))
        return nullptr;
    return entry.clone(kit);
}
