import QtQuick 2.15
import QtQml 2.15
import QtQuick.Controls 1.4 as QQC1
import Material 0.3
import DoriRoleEnum 1.0
import "../.."

// The units of a unit list with their network roles: link, radio figures, battery, state, role
// and address per row; a long press or the settings button opens the unit's settings (Bluetooth,
// memory, anchor or tag role).
Column {
    id: unitList
    objectName: "rolesUnitList"

    property var unitModel: null
    property alias settingsDialog: settingsDialog

    spacing: Units.dp(8)

    Scripts { id: roleScripts }

    function roleIcon(role) {
        if (role === DoriRole.ROLE_TIMEMASTER)
            return "action/schedule"
        if (role === DoriRole.ROLE_ANCHOR)
            return "device/antenna"
        return "account/account"
    }

    function linkIcon(online, usb, bluetooth) {
        if (!online)
            return "device/usb_unconnected"
        if (usb)
            return "device/usb"
        return bluetooth ? "device/bluetooth" : "device/network_wifi"
    }

    // The dialog follows the row's unit while the row is listed (its state answers come in).
    function openSettings(row) {
        settingsDialog.row = row
        settingsDialog.note = ""
        settingsDialog.show()
    }

    Repeater {
        model: unitList.unitModel
        delegate: View {
            id: row
            objectName: "roleRow_" + Name
            width: unitList.width
            height: Units.dp(64)
            elevation: 1
            backgroundColor: "white"

            readonly property var unit: ({ serial: Name, firmware: Firmware, battery: BatteryVoltage, memory: MemoryLevel,
                                           bluetooth: BluetoothEnabled, role: DeviceRole,
                                           silent: Online && Answering === false })

            MouseArea {
                anchors.fill: parent
                onPressAndHold: unitList.openSettings(row)
            }
            Row {
                anchors { left: parent.left; leftMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                spacing: Units.dp(12)
                IconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "image/velkor"
                    color: "red"
                    onClicked: setupController.setTimedIdentifyDevice(Name)
                }
                Label { anchors.verticalCenter: parent.verticalCenter; width: Units.dp(120); text: DeviceLabel; elide: Text.ElideRight }
                Icon {
                    objectName: "linkIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    name: unitList.linkIcon(Online, UsbConnected, BtConnected)
                }
                Label { anchors.verticalCenter: parent.verticalCenter; text: WifiQuality + "%" }
                Label { anchors.verticalCenter: parent.verticalCenter; text: Math.round(PingTime) + "ms" }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: roleScripts.getBatteryLevelIcon(BatteryVoltage, IsCharging)
                    color: roleScripts.getBatteryLevelColor(BatteryVoltage)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.dp(50)
                    text: DevStateString
                    color: Theme.accentColor
                    elide: Text.ElideRight
                }
                Icon {
                    objectName: "roleIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    name: unitList.roleIcon(DeviceRole)
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Label { text: qsTr("Address:"); style: "caption" }
                    Label { text: DoriAddress }
                }
            }
            IconButton {
                objectName: "unitSettingsButton"
                anchors { right: parent.right; rightMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                iconName: "action/settings"
                size: Units.dp(32)
                onClicked: unitList.openSettings(row)
            }
        }
    }

    Dialog {
        id: settingsDialog
        objectName: "deviceSettingsDialog"
        property Item row: null
        // The row's unit while it is listed, then the last state it showed (a unit gone offline).
        property var unit: ({})
        Binding {
            target: settingsDialog
            property: "unit"
            when: settingsDialog.row !== null
            value: settingsDialog.row ? settingsDialog.row.unit : ({})
            restoreMode: Binding.RestoreNone
        }
        // Why the last Bluetooth change did not reach the unit ("" when it was sent).
        property string note: ""
        title: qsTr("Device Settings")
        minimumWidth: Units.dp(400)
        positiveButtonText: qsTr("Save")
        negativeButtonText: qsTr("Abort")
        onAccepted: setupController.setDoriRole(unit.serial, anchorChoice.checked)

        QQC1.ExclusiveGroup { id: roleGroup }

        Column {
            spacing: Units.dp(8)
            Label { text: qsTr("Serial number"); style: "subheading" }
            Label { text: settingsDialog.unit.serial !== undefined ? settingsDialog.unit.serial : "" }
            Label { text: qsTr("Bluetooth"); style: "subheading" }
            Switch {
                objectName: "bluetoothSwitch"
                text: qsTr("Bluetooth Module Enabled")
                // The unit's feature bits masked with the Bluetooth bit: a number, not a boolean.
                // A click asks for the change; the switch shows the unit's answer, not the click.
                checked: !!settingsDialog.unit.bluetooth
                // A unit that does not answer is asked nothing (the change would reach it unseen
                // once it answers again).
                onClicked: {
                    var silent = settingsDialog.row !== null && settingsDialog.unit.silent === true
                    var sent = settingsDialog.row !== null && !silent
                               && setupController.setBluetoothEnabled(settingsDialog.unit.serial, checked)
                    checked = Qt.binding(function () { return !!settingsDialog.unit.bluetooth })
                    settingsDialog.note = sent ? "" : silent ? qsTr("Not changed: the unit does not answer")
                                                             : qsTr("Not changed: the unit is offline.")
                }
            }
            Label {
                objectName: "bluetoothNote"
                visible: text !== ""
                text: settingsDialog.note
                color: Theme.accentColor
            }
            Label { text: qsTr("Firmware revision"); style: "subheading" }
            Label { text: settingsDialog.unit.firmware !== undefined ? settingsDialog.unit.firmware : "" }
            Label { text: qsTr("Battery voltage"); style: "subheading" }
            Label { text: (settingsDialog.unit.battery !== undefined ? settingsDialog.unit.battery : 0) + "V" }
            Label { text: qsTr("Memory level"); style: "subheading" }
            Row {
                spacing: Units.dp(8)
                Slider {
                    width: Units.dp(250)
                    enabled: false
                    from: 0
                    to: 100
                    value: settingsDialog.unit.memory !== undefined ? settingsDialog.unit.memory : 0
                    alwaysShowValueLabel: true
                    knobLabel: value + "%"
                }
                IconButton {
                    objectName: "deleteDeviceDataButton"
                    iconName: "content/delete_sweep"
                    onClicked: {
                        // The unit data delete dialog of the common screens.
                        var component = Qt.createComponent("qrc:/qml/Dialogs/DialogDeleteMeasurements.qml")
                        if (component.status !== Component.Ready) {
                            console.log("Device data dialog unavailable: " + component.errorString())
                            return
                        }
                        var dialog = component.createObject(unitList, { deviceSerial: settingsDialog.unit.serial })
                        dialog.closed.connect(dialog.destroy)
                        dialog.show()
                    }
                }
            }
            Label { text: qsTr("Device Configuration"); style: "subheading" }
            RadioButton {
                id: anchorChoice
                objectName: "anchorRoleChoice"
                text: qsTr("Anchor / Timemaster")
                exclusiveGroup: roleGroup
                checked: settingsDialog.unit.role === DoriRole.ROLE_TIMEMASTER || settingsDialog.unit.role === DoriRole.ROLE_ANCHOR
            }
            RadioButton {
                objectName: "tagRoleChoice"
                text: qsTr("Tag")
                exclusiveGroup: roleGroup
                checked: settingsDialog.unit.role === DoriRole.ROLE_TAG
            }
        }
    }
}
