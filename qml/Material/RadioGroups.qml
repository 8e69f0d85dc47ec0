pragma Singleton
import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// One Quick Controls ButtonGroup per Quick Controls 1 ExclusiveGroup that radio buttons name,
// so that such buttons are exclusive wherever they sit and a checked one stays checked when
// tapped again. The ButtonGroup is a child of the ExclusiveGroup and goes with it.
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
            found = __factory.createObject(exclusiveGroup)
            kept.push({ key: exclusiveGroup, group: found })
        }
        __entries = kept
        return found
    }
}
