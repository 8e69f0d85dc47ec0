import QtQuick 2.15
import Material 0.3
import DoriAnchorPositionEnum 1.0
import DeviceStateEnum 1.0
import "../.."

// One anchor slot on the pitch overlay (its parent): empty, or showing the unit assigned to
// that position with its link, battery and radio figures. The slot places itself by
// `anchorPosition` along the overlay's edges, `fieldMargin` away from them.
Rectangle {
    id: anchorItem
    objectName: "doriAnchor" + anchorPosition + (anchorSet ? "Set" : "")

    property int anchorPosition: 0
    property real fieldMargin: Units.dp(10)
    property bool anchorSet: false
    property bool anchorEditable: true

    // The assigned unit's columns (unit list roles), set by the view for an assigned anchor.
    property string unitName: ""
    property bool unitOnline: false
    // False while the online unit's answers are overdue.
    property bool unitAnswering: true
    property bool wifiConnected: false
    property bool usbConnected: false
    property int unitState: 0
    property real batteryVoltage: 0
    property bool charging: false
    property real wifiQuality: 0
    property real pingTime: 0

    readonly property bool isTimemaster: anchorPosition === DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER

    signal removeAnchorPosition()
    signal addClicked()

    // The slot's top left corner on an overlay of W x H for an item of w x h and margin m.
    function slotPosition(position, W, H, w, h, m) {
        switch (position) {
        case DoriAnchorPosition.DORI_ANCHOR_POS_TOP_LEFT: return Qt.point(m, m)
        case DoriAnchorPosition.DORI_ANCHOR_POS_TOP_CENTER: return Qt.point(W / 2 - w / 2, m)
        case DoriAnchorPosition.DORI_ANCHOR_POS_TOP_RIGHT: return Qt.point(W - w - m, m)
        case DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_LEFT: return Qt.point(m, H - h - m)
        case DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER: return Qt.point(W / 2 - w / 2, H - h - m)
        case DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_RIGHT: return Qt.point(W - w - m, H - h - m)
        case DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER:
            return Qt.point(W / 2 - w / 2, H - h - m - Units.dp(90))
        default: return Qt.point(0, 0)
        }
    }

    readonly property point __slot: slotPosition(anchorPosition, parent ? parent.width : 0, parent ? parent.height : 0,
                                                 width, height, fieldMargin)
    x: __slot.x
    y: __slot.y
    width: Units.dp(140)
    height: Units.dp(80)
    radius: Units.dp(10)
    color: Theme.backgroundColor

    Scripts { id: anchorScripts }

    Column {
        id: iconColumn
        anchors { left: anchorItem.left; leftMargin: Units.dp(6); verticalCenter: anchorItem.verticalCenter }
        width: Units.dp(36)
        spacing: Units.dp(2)
        Icon {
            objectName: "anchorIcon"
            anchors.horizontalCenter: iconColumn.horizontalCenter
            name: anchorItem.isTimemaster ? "device/timemaster" : "device/antenna"
            color: anchorItem.anchorSet ? "yellowgreen" : "lightgray"
            size: Units.dp(28)
            MouseArea {
                anchors.fill: parent
                enabled: anchorItem.anchorSet
                onClicked: setupController.setTimedIdentifyDevice(anchorItem.unitName)
            }
        }
        Label {
            anchors.horizontalCenter: iconColumn.horizontalCenter
            text: String(anchorItem.anchorPosition)
            style: "caption"
        }
    }

    Rectangle {
        id: panel
        anchors { left: iconColumn.right; leftMargin: Units.dp(4); right: anchorItem.right; rightMargin: Units.dp(6)
                  top: anchorItem.top; topMargin: Units.dp(6); bottom: anchorItem.bottom; bottomMargin: Units.dp(6) }
        radius: Units.dp(10)
        color: "white"

        // An empty slot: one button that assigns a unit.
        IconButton {
            objectName: "addAnchorButton"
            anchors.centerIn: panel
            visible: !anchorItem.anchorSet && anchorItem.anchorEditable
            iconName: "content/add"
            onClicked: anchorItem.addClicked()
        }

        Column {
            visible: anchorItem.anchorSet
            anchors { fill: panel; margins: Units.dp(4) }
            spacing: Units.dp(2)
            Row {
                spacing: Units.dp(4)
                Icon {
                    objectName: "anchorLinkIcon"
                    size: Units.dp(18)
                    name: anchorItem.unitOnline && !anchorItem.unitAnswering ? "alert/warning"
                          : anchorItem.unitOnline && anchorItem.wifiConnected ? "device/network_wifi"
                          : (anchorItem.unitOnline && anchorItem.usbConnected ? "device/usb" : "device/usb_unconnected")
                    color: anchorItem.unitState === DeviceState.STATE_RUNNING ? "orange" : "gray"
                }
                Icon {
                    visible: anchorItem.unitOnline && anchorItem.unitAnswering
                    size: Units.dp(18)
                    name: anchorScripts.getBatteryLevelIcon(anchorItem.batteryVoltage, anchorItem.charging)
                    color: anchorScripts.getBatteryLevelColor(anchorItem.batteryVoltage)
                }
                IconButton {
                    objectName: "removeAnchorButton"
                    visible: anchorItem.anchorEditable
                    size: Units.dp(18)
                    iconName: "navigation/close"
                    onClicked: removeDialog.show()
                }
            }
            // An ended unit in words, as a hanging one.
            Label {
                objectName: "anchorNotConnected"
                visible: !anchorItem.unitOnline
                style: "caption"
                color: "gray"
                text: qsTr("not connected")
            }
            Label {
                objectName: "anchorNotAnswering"
                visible: anchorItem.unitOnline && !anchorItem.unitAnswering
                style: "caption"
                color: "orange"
                text: qsTr("Not answering")
            }
            Label {
                visible: anchorItem.wifiConnected
                style: "caption"
                text: qsTr("Power: ") + anchorItem.wifiQuality + "%"
            }
            Label {
                visible: anchorItem.wifiConnected
                style: "caption"
                text: qsTr("Ping: ") + Math.round(anchorItem.pingTime) + "ms"
            }
        }
    }

    Dialog {
        id: removeDialog
        objectName: "removeAnchorDialog"
        title: qsTr("Remove assignment")
        text: qsTr("Do you really want to remove the assigned anchor position?")
        Label { text: qsTr("Anchor ") + anchorItem.anchorPosition }
        onAccepted: anchorItem.removeAnchorPosition()
    }
}
