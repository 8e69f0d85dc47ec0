import QtQuick 2.15
import QtQuick.Controls 1.4 as QQC1
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// A radio button. Buttons of one `exclusiveGroup` (a Quick Controls 1 ExclusiveGroup, which
// also tracks the `current` button) or of one ButtonGroup are exclusive wherever they sit;
// without a group, sibling radio buttons are. A checked button stays checked when tapped again.
QQC2.RadioButton {
    id: radio

    property QQC1.ExclusiveGroup exclusiveGroup: null
    property color color: Theme.accentColor
    property bool darkBackground: false
    property QQC1.ExclusiveGroup __boundGroup: null

    autoExclusive: exclusiveGroup === null
    QQM.Material.accent: color
    QQM.Material.theme: darkBackground ? QQM.Material.Dark : QQM.Material.Light

    function __bindGroup() {
        if (__boundGroup === exclusiveGroup)
            return
        if (__boundGroup)
            __boundGroup.unbindCheckable(radio)
        __boundGroup = exclusiveGroup
        QQC2.ButtonGroup.group = exclusiveGroup ? RadioGroups.groupFor(exclusiveGroup) : null
        if (exclusiveGroup)
            exclusiveGroup.bindCheckable(radio)
    }

    onExclusiveGroupChanged: __bindGroup()
    Component.onCompleted: __bindGroup()
    Component.onDestruction: if (__boundGroup) __boundGroup.unbindCheckable(radio)
}
