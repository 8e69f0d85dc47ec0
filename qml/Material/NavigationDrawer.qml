import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// The side panel that replaces the tabs on narrow windows. A page shows a menu button for it
// while it is `enabled`; a disabled drawer closes and cannot be swiped open.
QQC2.Drawer {
    id: drawer

    readonly property bool showing: visible

    function toggle() {
        if (visible)
            close()
        else if (enabled)
            open()
    }

    edge: Qt.LeftEdge
    interactive: enabled
    width: Math.min(Units.dp(300), (parent ? parent.width : Units.dp(300)) * 0.85)
    height: parent ? parent.height : 0
    onEnabledChanged: if (!enabled) close()
}
