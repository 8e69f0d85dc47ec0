import QtQuick 2.15
import Material 0.3
import "../../Components"
import "../../Dialogs"

// The two foot units of each kit of a running-kit list: a foot picture per side with a badge
// for the unit's state (ready, low battery, not answering, connecting, recording away from the
// host, not assigned) and, while the unit is online and answers, its battery and memory. A unit that comes online
// takes its side's colour and blinks. Erasing a unit's recordings asks first, as every erase does.
Column {
    id: sensors
    objectName: "athleteSensors"

    property var model: null
    // A run is recording: an assigned unit away from the host is recording, not lost.
    property bool runInProgress: false
    property alias eraseDialog: eraseDialog

    signal configureKit(string kitID)

    spacing: Units.dp(8)

    // The badge of a foot: "ready", "lowBattery", "notAnswering", "connecting", "recording" or
    // "unassigned". A unit counts as answering unless answering is false.
    function badgeState(assigned, online, battery, running, answering) {
        if (online && answering === false)
            return "notAnswering"
        if (online)
            return battery > 3.6 ? "ready" : "lowBattery"
        if (!assigned)
            return "unassigned"
        return running ? "recording" : "connecting"
    }

    Repeater {
        model: sensors.model
        delegate: Row {
            id: kitRow
            objectName: "kitSensors_" + KitID
            spacing: Units.dp(16)
            readonly property string kitID: KitID
            Foot {
                title: qsTr("Left Foot Sensor")
                side: "left"
                serial: KitLeftSerial
                online: KitLeftOnline
                answering: KitLeftAnswering
                battery: KitLeftBattery
                memory: KitLeftMemory
                unitColor: 0x00FF22
                kitID: kitRow.kitID
            }
            Foot {
                title: qsTr("Right Foot Sensor")
                side: "right"
                serial: KitRightSerial
                online: KitRightOnline
                answering: KitRightAnswering
                battery: KitRightBattery
                memory: KitRightMemory
                unitColor: 0xFF00FF
                kitID: kitRow.kitID
            }
        }
    }

    component Foot: Column {
        id: foot
        property string title
        property string side
        property string serial
        property bool online
        property bool answering: true
        property real battery
        property real memory
        property int unitColor
        property string kitID
        readonly property bool assigned: serial !== ""
        readonly property string badge: sensors.badgeState(assigned, online, battery, sensors.runInProgress, answering)

        objectName: side + "Foot"
        width: Units.dp(220)
        spacing: Units.dp(6)

        onOnlineChanged: {
            if (online && serial !== "") {
                setupController.setDeviceColor(serial, unitColor)
                setupController.setIdentifyDevice(serial, true)
            }
        }

        Label { text: foot.title; color: Theme.accentColor; anchors.horizontalCenter: parent.horizontalCenter }
        Image {
            objectName: "footPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Units.dp(100)
            height: Units.dp(150)
            fillMode: Image.PreserveAspectFit
            // Whole names, so that the asset check finds each picture.
            source: foot.side === "left" ? (foot.assigned ? "left_set.png" : "left_unset.png")
                                         : (foot.assigned ? "right_set.png" : "right_unset.png")

            Rectangle {
                objectName: "badge"
                property string badgeState: foot.badge
                anchors.centerIn: parent
                width: Units.dp(48)
                height: Units.dp(48)
                radius: width / 2
                color: "#eeeeee"

                Icon {
                    objectName: "notAnsweringIcon"
                    anchors.centerIn: parent
                    visible: foot.badge === "notAnswering"
                    name: "alert/warning"
                    color: "orange"
                }
                Icon {
                    anchors.centerIn: parent
                    visible: foot.badge === "ready" || foot.badge === "lowBattery" || foot.badge === "unassigned"
                    name: foot.badge === "ready" ? "action/check_circle"
                          : (foot.badge === "lowBattery" ? "device/battery_alert" : "content/add_circle")
                    color: foot.badge === "ready" ? "yellowgreen" : (foot.badge === "lowBattery" ? "red" : Theme.light.iconColor)
                }
                ProgressCircle {
                    anchors.centerIn: parent
                    width: Units.dp(32)
                    height: Units.dp(32)
                    visible: foot.badge === "connecting"
                    indeterminate: visible
                }
                Icon {
                    id: blinking
                    anchors.centerIn: parent
                    visible: foot.badge === "recording"
                    name: "av/play_circle_outline"
                    readonly property color target: "red"
                    color: target
                    SequentialAnimation on color {
                        running: blinking.visible
                        loops: Animation.Infinite
                        ColorAnimation { from: "#eeeeee"; to: blinking.target; duration: 1000 }
                        ColorAnimation { from: blinking.target; to: "#eeeeee"; duration: 1000 }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: sensors.configureKit(foot.kitID)
                }
            }
        }
        Label {
            objectName: "notAnsweringText"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: foot.badge === "notAnswering"
            text: qsTr("Not answering")
            color: "orange"
        }
        MenuCollapser {
            width: parent.width
            showHeader: false
            expanded: foot.online && foot.answering
            Column {
                width: parent.width
                Row {
                    spacing: Units.dp(8)
                    Label { text: qsTr("Battery"); width: Units.dp(70) }
                    Label { objectName: "batteryText"; text: foot.battery + "V" }
                }
                Row {
                    spacing: Units.dp(8)
                    Label { text: qsTr("Memory"); width: Units.dp(70); anchors.verticalCenter: parent.verticalCenter }
                    IconButton {
                        objectName: "memoryDelete"
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "content/delete_sweep"
                        onClicked: {
                            eraseDialog.deviceSerial = foot.serial
                            eraseDialog.show()
                        }
                    }
                    Label { anchors.verticalCenter: parent.verticalCenter; text: foot.memory + "%" }
                }
            }
        }
    }

    DialogDeleteMeasurements {
        id: eraseDialog
        objectName: "sensorEraseDialog"
    }
}
