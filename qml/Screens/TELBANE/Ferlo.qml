import QtQuick 2.15
import Material 0.3

// The roles tab: the online units with their network roles.
Card {
    id: rolesCard
    objectName: "ferlo"

    readonly property real sideMargin: typeof dynamicMargin !== "undefined" ? dynamicMargin : 0

    flat: true
    elevation: 0
    x: sideMargin
    width: parent ? parent.width - 2 * sideMargin : implicitWidth
    height: roles.height + Units.dp(10)

    DeviceList {
        id: roles
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: Units.dp(5) }
        unitModel: devOnlineModel
    }
}
