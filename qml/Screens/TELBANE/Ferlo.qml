import QtQuick 2.15
import Material 0.3

// The roles tab: the online units with their network roles, in a card as wide as the window's
// content column. The page itself spans the area (its loader gives it the whole width), so the
// card, not the page, keeps to the middle.
Item {
    id: rolesTab
    objectName: "ferlo"

    readonly property real sideMargin: typeof dynamicMargin !== "undefined" ? dynamicMargin : 0

    width: parent ? parent.width : implicitWidth
    implicitWidth: rolesCard.implicitWidth
    height: rolesCard.height

    Card {
        id: rolesCard
        flat: true
        elevation: 0
        x: rolesTab.sideMargin
        width: rolesTab.width - 2 * rolesTab.sideMargin
        height: roles.height + Units.dp(10)

        DeviceList {
            id: roles
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: Units.dp(5) }
            unitModel: devOnlineModel
        }
    }
}
