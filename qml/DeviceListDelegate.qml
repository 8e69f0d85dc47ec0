import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import Material.ListItems 0.1 as ListItem
import DeviceStateEnum 1.0
import DeviceRoleEnum 1.0

// One unit in a unit list: identify button, link, label, battery, calibration date, state,
// Bluetooth connect button, the eye button of a measurement's kit and the unit's settings
// dialog (also on press-and-hold). Reads the roles of the unit list model.
ListItem.BaseListItem {
    id: row
    objectName: "deviceRow_" + model.Name

    // The row belongs to a measurement's kit: no calibration date, an eye button to plot the unit.
    property bool kitInMeasurement: false
    // The list's one calibration dialog, shown by the settings dialog's "Calibrate".
    property var calibrationDialog: null

    readonly property string serial: model.Name
    readonly property bool running: model.DevState === DeviceState.STATE_RUNNING
    // An online unit whose answers are overdue shows a warning in place of its link.
    readonly property string linkIcon: !model.Online ? "device/usb_unconnected"
                                                     : model.Answering === false ? "alert/warning"
                                                     : (model.UsbConnected ? "device/usb"
                                                                           : (model.BtConnected ? "device/bluetooth"
                                                                                                : "device/network_wifi"))
    readonly property string calibrationText: qsTr("Calibrated: ") + calibrationDate(model.LastCalib)
    property alias settingsDialog: settingsDialog

    signal eyeIconClicked(var liveMode)

    function calibrationDate(date) {
        if (date === undefined || date === null || isNaN(new Date(date).getTime()))
            return qsTr("(never)")
        var format = helper.getDateFormat()
        return new Date(date).toLocaleDateString(Qt.locale(), format !== "" ? format : Locale.ShortFormat)
    }

    function openSettings() {
        settingsDialog.show()
    }

    width: ListView.view ? ListView.view.width : (parent ? parent.width : Units.dp(600))
    height: Units.dp(56)
    elevation: 1
    margins: Units.dp(2)
    onPressAndHold: openSettings()

    RowLayout {
        anchors { fill: parent; leftMargin: Units.dp(10); rightMargin: Units.dp(10) }
        spacing: Units.dp(8)

        IconButton {
            objectName: "identifyButton"
            iconName: "image/velkor"
            color: "red"
            onClicked: setupController.setTimedIdentifyDevice(row.serial)
        }
        Icon {
            objectName: "linkIcon"
            name: row.linkIcon
        }
        Label {
            objectName: "deviceLabel"
            Layout.fillWidth: true
            text: model.DeviceLabel
            elide: Text.ElideRight
        }
        Icon {
            objectName: "batteryIcon"
            name: commonScripts.getBatteryLevelIcon(parseFloat(model.BatteryVoltage), model.IsCharging)
            color: commonScripts.getBatteryLevelColor(parseFloat(model.BatteryVoltage))
        }
        Label {
            objectName: "calibrationText"
            visible: !row.kitInMeasurement && row.width >= Units.dp(760)
            Layout.preferredWidth: Units.dp(150)
            text: row.calibrationText
            elide: Text.ElideRight
        }
        Label {
            objectName: "stateText"
            visible: row.width >= Units.dp(600)
            Layout.preferredWidth: Units.dp(120)
            text: model.DevStateString
            color: Theme.accentColor
            enabled: false
            elide: Text.ElideRight
        }
        Button {
            objectName: "connectButton"
            Layout.preferredWidth: Units.dp(150)
            text: model.BtConnected ? qsTr("Disconnect Bt") : qsTr("Connect Bt")
            onClicked: {
                if (model.BtConnected)
                    devManager.disconnectDeviceQml(row.serial)
                else
                    devManager.tryConnectToDevice(row.serial)
            }
        }
        IconButton {
            id: eyeButton
            objectName: "eyeButton"
            visible: row.kitInMeasurement
            iconName: "action/visibility"
            onClicked: row.eyeIconClicked(row.running)

            SequentialAnimation on color {
                id: blink
                running: row.running
                loops: Animation.Infinite
                ColorAnimation { to: "dodgerblue"; duration: 1000 }
                ColorAnimation { to: Theme.light.iconColor; duration: 1000 }
                onStopped: eyeButton.color = Theme.light.iconColor
            }
        }
        IconButton {
            objectName: "settingsButton"
            iconName: "action/settings"
            onClicked: row.openSettings()
        }
    }

    Dialog {
        id: settingsDialog
        objectName: "deviceSettingsDialog"
        title: qsTr("Device Settings")
        minimumWidth: Units.dp(550)
        positiveButtonText: qsTr("Close")
        negativeButtonText: ""

        // The memory card: 0 the level, 1 asking before the erase, 2 erasing, 3 how the erase
        // ended (a success returns to the level by itself, a failure stays until "OK").
        property int memoryStage: 0
        property bool memoryErased: false
        property string memoryEraseText: ""
        // Why the last Bluetooth change did not reach the unit ("" when it was sent).
        property string bluetoothNote: ""

        onClosed: if (memoryStage === 1 || memoryStage === 3) memoryStage = 0

        Connections {
            target: typeof setupController !== "undefined" ? setupController : null
            ignoreUnknownSignals: true
            function onMemoryEraseEnded(serial, erased, text) {
                if (serial !== row.serial || settingsDialog.memoryStage !== 2)
                    return
                settingsDialog.memoryErased = erased
                settingsDialog.memoryEraseText = text
                settingsDialog.memoryStage = 3
                if (erased)
                    erasedShown.restart()
            }
        }
        Timer {
            id: erasedShown
            interval: 2000
            onTriggered: if (settingsDialog.memoryStage === 3 && settingsDialog.memoryErased) settingsDialog.memoryStage = 0
        }

        Flow {
            width: parent.width
            spacing: Units.dp(20)

            SettingsCard {
                title: qsTr("Serial number")
                Label { objectName: "serialText"; text: row.serial }
            }
            SettingsCard {
                title: qsTr("Firmware revision")
                Label { objectName: "firmwareText"; width: parent.width; text: model.Firmware; wrapMode: Text.Wrap }
            }
            SettingsCard {
                objectName: "bluetoothCard"
                title: qsTr("Bluetooth")
                height: settingsDialog.bluetoothNote === "" ? Units.dp(90) : Units.dp(130)
                Column {
                    width: parent.width
                    RowLayout {
                        width: parent.width
                        Label {
                            objectName: "bluetoothSwitchText"
                            Layout.fillWidth: true
                            text: qsTr("Bluetooth Module Enabled")
                            wrapMode: Text.Wrap
                        }
                        Switch {
                            objectName: "bluetoothSwitch"
                            // What the unit has: a click asks for the change and shows the unit's
                            // answer once its state comes, not the click.
                            checked: !!model.BluetoothEnabled
                            // A unit that does not answer is asked nothing: the change would
                            // wait and reach it unseen once it answers again.
                            onClicked: {
                                var silent = model.Online && model.Answering === false
                                var sent = !silent && setupController.setBluetoothEnabled(row.serial, checked)
                                checked = Qt.binding(function () { return !!model.BluetoothEnabled })
                                settingsDialog.bluetoothNote = sent ? "" : silent ? qsTr("Not changed: the unit does not answer")
                                                                                  : qsTr("Not changed: the unit is offline.")
                            }
                        }
                    }
                    Label {
                        objectName: "bluetoothNote"
                        width: parent.width
                        visible: text !== ""
                        text: settingsDialog.bluetoothNote
                        wrapMode: Text.Wrap
                        color: Theme.accentColor
                    }
                }
            }
            SettingsCard {
                title: qsTr("Device Label")
                TextField {
                    objectName: "labelField"
                    width: parent.width
                    font.pixelSize: Units.dp(16)
                    placeholderText: model.DeviceLabel
                    // Every keystroke is stored; an emptied field gives the unit its default label.
                    onTextChanged: devModel.setDataBySerial(row.serial, text, DeviceRoles.DeviceLabel)
                }
            }
            SettingsCard {
                title: qsTr("Battery voltage")
                Column {
                    Label { objectName: "voltageText"; text: model.BatteryVoltage + "V" }
                    Label {
                        objectName: "chargingText"
                        visible: model.IsCharging && model.ChargingCurrent > 0
                        text: qsTr("Charging: ") + model.ChargingCurrent + " mA"
                    }
                }
            }
            SettingsCard {
                title: qsTr("Memory level")
                Item {
                    width: parent.width
                    height: Units.dp(56)

                    Row {
                        visible: settingsDialog.memoryStage === 0
                        spacing: Units.dp(4)
                        Slider {
                            objectName: "memorySlider"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Units.dp(180)
                            leftPadding: Units.dp(10)
                            from: 0
                            to: 100
                            stepSize: 1
                            enabled: false
                            value: model.MemoryLevel
                            knobDiameter: Units.dp(30)
                            numericValueLabel: true
                            alwaysShowValueLabel: true
                            knobLabel: Math.round(value) + "%"
                        }
                        IconButton {
                            objectName: "memoryDelete"
                            anchors.verticalCenter: parent.verticalCenter
                            iconName: "content/delete_sweep"
                            onClicked: settingsDialog.memoryStage = 1
                        }
                    }
                    Row {
                        visible: settingsDialog.memoryStage === 1
                        spacing: Units.dp(8)
                        Label { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Really delete data?") }
                        Button {
                            objectName: "memoryDeleteYes"
                            text: qsTr("Yes")
                            onClicked: {
                                settingsDialog.memoryStage = 2
                                setupController.deleteMeasurementsOnDevice(row.serial)
                            }
                        }
                    }
                    // The erase runs until the unit answers, or until the controller gives it
                    // up; its state is asked again after it, so the level is fresh.
                    Column {
                        visible: settingsDialog.memoryStage === 2
                        width: parent.width
                        spacing: Units.dp(4)
                        Label { text: qsTr("Deleting data. Please wait...") }
                        ProgressBar {
                            objectName: "memoryEraseBar"
                            width: parent.width
                            indeterminate: true
                        }
                    }
                    RowLayout {
                        visible: settingsDialog.memoryStage === 3
                        width: parent.width
                        spacing: Units.dp(8)
                        Label {
                            objectName: "memoryEraseResult"
                            Layout.fillWidth: true
                            text: settingsDialog.memoryEraseText
                            color: settingsDialog.memoryErased ? "green" : "red"
                            wrapMode: Text.Wrap
                        }
                        Button {
                            objectName: "memoryEraseDone"
                            text: qsTr("OK")
                            onClicked: settingsDialog.memoryStage = 0
                        }
                    }
                }
            }
            SettingsCard {
                title: qsTr("Calibration")
                Column {
                    width: parent.width
                    Label { objectName: "settingsCalibrationText"; text: row.calibrationText }
                    Button {
                        objectName: "calibrateButton"
                        text: qsTr("Calibrate")
                        onClicked: {
                            settingsDialog.close()
                            if (row.calibrationDialog) {
                                row.calibrationDialog.deviceName = model.DeviceLabel
                                row.calibrationDialog.deviceSerial = row.serial
                                row.calibrationDialog.show()
                            }
                        }
                    }
                }
            }
        }
    }

    // One card of the settings dialog: an accent-coloured title above its content.
    component SettingsCard: Card {
        property string title
        default property alias cardContent: cardBody.data
        width: Units.dp(230)
        height: Units.dp(90)
        elevation: 1

        Label {
            id: cardTitle
            objectName: "cardTitle"
            x: Units.dp(8)
            y: Units.dp(4)
            text: parent.title
            color: Theme.accentColor
            style: "body2"
        }
        Item {
            id: cardBody
            x: Units.dp(8)
            anchors { top: cardTitle.bottom; topMargin: Units.dp(4) }
            width: parent.width - Units.dp(16)
            height: parent.height - cardTitle.height - Units.dp(12)
        }
    }
}
