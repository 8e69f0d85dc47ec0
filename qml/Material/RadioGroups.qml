pragma Singleton
import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// One Quick Controls ButtonGroup per Quick Controls 1 ExclusiveGroup that radio buttons name,
// so that such buttons are exclusive wherever they sit and a checked one stays checked when
// tapped again. A ButtonGroup is made without a parent: a created object given a parent that no
// loaded module places (an ExclusiveGroup is neither an item nor a 3-D node) is logged as "not
// placed in the graphics scene" once the 3-D module is loaded. This list keeps it alive and lets
// it go once its ExclusiveGroup is gone.
QtObject {
    property var __entries: []
    property Component __factory: Component { QQC2.ButtonGroup { exclusive: true } }

    function groupFor(exclusiveGroup) {
        var kept = []
        var found = null
        for (var i = 0; i < __entries.length; ++i) {
            var entry = __entries[i]
            if (!entry.key || !entry.group)
                continue
            kept.push(entry)
            if (entry.key === exclusiveGroup)
                found = entry.group
        }
        if (!found) {
            found = __factory.createObject(null)
            kept.push({ key: exclusiveGroup, group: found })
        }
        __entries = kept
        return found
    }
}
