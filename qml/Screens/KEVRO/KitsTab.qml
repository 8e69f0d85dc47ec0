import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Dialogs 1.3 as QD
import QtQuick.Layouts 1.15
import Material 0.3
import KevroKitEnum 1.0
import "../.."

// The kits tab: the stored kits, their import and export as kit archives, and the kit
// configuration with the unit and belt selection. The configuration and the two selections work
// as one flow with one dialog open at a time; every assignment is written when it is chosen, so
// a cancelled configuration of a stored kit keeps them and gives the kit back the label it had
// when the flow began; a cancelled configuration of a new kit removes the kit, so an abandoned
// new kit leaves nothing behind.
Item {
    id: tab
    objectName: "kevroKitsTab"

    // Unit colours (0xRRGGBB) while a unit holds a role.
    readonly property int hipColour: 0x1F8FFF
    readonly property int backpackColour: 0xFFA600
    readonly property int neutralColour: 0xFFFFFF

    // The kit being configured (hexadecimal id); empty opens the configuration for a new kit.
    property string currentKitId: ""
    // The flow created the kit (a new kit); else the label the stored kit had when it began.
    property bool kitCreatedHere: false
    property string labelAtOpening: ""
    // The role being chosen in a selection dialog.
    property int pendingRole: -1
    // "unit" or "belt": the selection to open once the configuration dialog has closed.
    property string reopenRequest: ""
    // Bumped to refresh the role lines after a change.
    property int refresh: 0

    width: parent ? parent.width : Units.dp(1000)
    implicitHeight: card.height + Units.dp(32)
    height: implicitHeight

    Scripts { id: commonScripts }

    function openConfiguration(kitId) {
        currentKitId = kitId
        kitCreatedHere = false
        labelAtOpening = kitId !== "" ? kitModel.getDataByID(kitId, KevroKitRole.KitNameRole) : ""
        configDialog.show()
    }

    function roleColour(role) {
        return role === KevroKitRole.HipDeviceRole ? hipColour : backpackColour
    }

    function assigned(role) {
        return refresh >= 0 && currentKitId !== "" && commonScripts.isKitRoleAssigned(currentKitId, role)
    }

    function deviceName(role) {
        return refresh >= 0 && currentKitId !== "" ? commonScripts.getKitDeviceName(currentKitId, role) : ""
    }

    function unitOf(role) {
        return currentKitId === "" ? "" : String(kitModel.getDataByID(currentKitId, role))
    }

    function setBlinking(on) {
        var roles = [KevroKitRole.HipDeviceRole, KevroKitRole.BackpackDeviceRole]
        for (var i = 0; i < roles.length; ++i) {
            var serial = unitOf(roles[i])
            if (serial !== "")
                setupController.setIdentifyDevice(serial, on)
        }
    }

    function release(role) {
        if (role === KevroKitRole.HrAddressRole) {
            kitModel.setDataByID(currentKitId, "", KevroKitRole.HrAddressRole)
            kitModel.setDataByID(currentKitId, "", KevroKitRole.HrNameRole)
            kitModel.setDataByID(currentKitId, "", KevroKitRole.HrTypeRole)
        } else {
            var serial = unitOf(role)
            if (serial !== "") {
                setupController.setDeviceColor(serial, neutralColour)
                setupController.setIdentifyDevice(serial, false)
            }
            kitModel.setDataByID(currentKitId, "", role)
        }
        refresh++
        devUnassignedModel.updateFilter()
        hrUnassignedModel.updateFilter()
    }

    function select(role) {
        pendingRole = role
        reopenRequest = role === KevroKitRole.HrAddressRole ? "belt" : "unit"
        configDialog.close()
    }

    Card {
        id: card
        objectName: "kitsCard"
        x: dynamicMargin + Units.dp(16)
        y: Units.dp(16)
        width: parent.width - 2 * dynamicMargin - Units.dp(32)
        height: column.implicitHeight + Units.dp(32)

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: Units.dp(16)
            spacing: Units.dp(16)

            KitsList {
                id: kitsList
                objectName: "kitsTabList"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                model: kitModel
                kitEditable: true
                onEditKit: tab.openConfiguration(kitId)
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Units.dp(8)
                Button {
                    objectName: "importKitsButton"
                    text: qsTr("Import Kits")
                    onClicked: importChooser.open()
                }
                Button {
                    objectName: "exportKitsButton"
                    text: qsTr("Export Kits")
                    onClicked: exportChooser.open()
                }
                Item { Layout.fillWidth: true }
                ActionButton {
                    objectName: "newKitButton"
                    iconName: "content/add"
                    onClicked: tab.openConfiguration("")
                }
            }
        }
    }

    // Only while the tab is shown: the measurements tab binds the same keys.
    QQC2.Action {
        text: qsTr("&New")
        shortcut: "Ctrl+N"
        enabled: tab.visible
        onTriggered: tab.openConfiguration("")
    }

    QD.FileDialog {
        id: importChooser
        title: qsTr("Choose Kit definition file")
        folder: shortcuts.home
        selectMultiple: false
        nameFilters: [qsTr("Velkor kit definition (*.zip)"), qsTr("All files (*)")]
        onAccepted: {
            var why = kitModel.importKitsFrom(fileUrl)
            commonScripts.reportResult(snackbar, dialogExplanation, qsTr("Kits imported from file: ") + fileUrl,
                                       qsTr("Kits not imported"), why === "" ? "" : why + "\n" + fileUrl)
        }
    }
    QD.FileDialog {
        id: exportChooser
        title: qsTr("Choose where to store Kit definition")
        folder: shortcuts.home
        selectFolder: true
        onAccepted: {
            var why = kitModel.exportKitsTo(fileUrl)
            commonScripts.reportResult(snackbar, dialogExplanation, qsTr("Kits exported to: ") + fileUrl,
                                       qsTr("Kits not exported"), why)
        }
    }

    // ---- kit configuration ----

    Dialog {
        id: configDialog
        objectName: "kitConfigurationDialog"
        title: qsTr("Kit Configuration")
        minimumWidth: Units.dp(400)
        dismissOnTap: false
        positiveButtonText: qsTr("Ok")
        negativeButtonText: qsTr("Cancel")
        positiveButtonEnabled: labelField.text !== ""

        property bool finished: false

        onAboutToShow: {
            finished = false
            reopenRequest = ""
            if (currentKitId === "") {
                currentKitId = kitModel.createKitQML("", "", "", "", "", "")
                kitCreatedHere = true
            }
            setBlinking(true)
            refresh++
            labelField.text = kitModel.getDataByID(currentKitId, KevroKitRole.KitNameRole)
            labelField.forceActiveFocus()
        }
        onAccepted: finished = true
        onRejected: {
            finished = true
            if (kitCreatedHere)
                kitModel.deleteKitByIdQML(currentKitId)
            else if (kitModel.getDataByID(currentKitId, KevroKitRole.KitNameRole) !== labelAtOpening)
                kitModel.setDataByID(currentKitId, labelAtOpening, KevroKitRole.KitNameRole)
        }
        onClosed: {
            setBlinking(false)
            if (reopenRequest === "unit")
                unitDialog.show()
            else if (reopenRequest === "belt")
                beltDialog.show()
            else if (finished)
                currentKitId = ""
        }

        ColumnLayout {
            width: configDialog.minimumWidth - configDialog.leftPadding - configDialog.rightPadding
            spacing: Units.dp(8)

            Label { text: qsTr("Kit Label"); style: "subheading" }
            TextField {
                id: labelField
                objectName: "kitLabelField"
                Layout.fillWidth: true
                placeholderText: qsTr("Please enter a Kit label")
                onTextEdited: kitModel.setDataByID(currentKitId, text, KevroKitRole.KitNameRole)
            }
            RoleLine {
                objectName: "hipLine"
                title: qsTr("Hip Sensor")
                iconName: "action/accessibility"
                roleColor: "dodgerblue"
                assigned: tab.assigned(KevroKitRole.HipDeviceRole)
                name: tab.deviceName(KevroKitRole.HipDeviceRole)
                onButtonClicked: assigned ? tab.release(KevroKitRole.HipDeviceRole) : tab.select(KevroKitRole.HipDeviceRole)
            }
            RoleLine {
                objectName: "backpackLine"
                title: qsTr("Backpack Sensor")
                iconName: "action/backpack"
                roleColor: "orange"
                assigned: tab.assigned(KevroKitRole.BackpackDeviceRole)
                name: tab.deviceName(KevroKitRole.BackpackDeviceRole)
                onButtonClicked: assigned ? tab.release(KevroKitRole.BackpackDeviceRole)
                                          : tab.select(KevroKitRole.BackpackDeviceRole)
            }
            RoleLine {
                objectName: "beltLine"
                title: qsTr("Heartrate Belt")
                iconName: "device/heart_pulse"
                roleColor: "red"
                assigned: tab.assigned(KevroKitRole.HrAddressRole)
                name: assigned ? tab.deviceName(KevroKitRole.HrNameRole) : qsTr("(not assigned)")
                onButtonClicked: assigned ? tab.release(KevroKitRole.HrAddressRole) : tab.select(KevroKitRole.HrAddressRole)
            }
        }
    }

    // One role of the kit: its title, icon (in the role colour when assigned), the unit or belt
    // name and "Release" or "Select".
    component RoleLine: ColumnLayout {
        id: line
        property string title
        property string iconName
        property color roleColor
        property bool assigned: false
        property string name
        signal buttonClicked()

        Layout.fillWidth: true
        Label { text: line.title; style: "subheading" }
        RowLayout {
            Layout.fillWidth: true
            Icon {
                objectName: "roleIcon"
                name: line.iconName
                color: line.assigned ? line.roleColor : Theme.backgroundColor
            }
            Label {
                objectName: "roleName"
                Layout.fillWidth: true
                text: line.name
                elide: Text.ElideRight
            }
            Button {
                objectName: "roleButton"
                text: line.assigned ? qsTr("Release") : qsTr("Select")
                onClicked: line.buttonClicked()
            }
        }
    }

    // ---- unit selection ----

    Dialog {
        id: unitDialog
        objectName: "unitSelectionDialog"
        title: qsTr("Device selection")
        minimumWidth: Units.dp(420)
        minimumHeight: configDialog.height
        dismissOnTap: false
        positiveButtonEnabled: chosenSerial !== ""

        property string chosenSerial: ""

        onAboutToShow: {
            reopenRequest = ""
            chosenSerial = ""
            devUnassignedModel.updateFilter()
        }
        onAccepted: {
            if (chosenSerial === "")
                return
            kitModel.setDataByID(currentKitId, chosenSerial, pendingRole)
            setupController.setDeviceColor(chosenSerial, tab.roleColour(pendingRole))
            setupController.setIdentifyDevice(chosenSerial, true)
            refresh++
        }
        onClosed: configDialog.show()

        ColumnLayout {
            width: unitDialog.minimumWidth - unitDialog.leftPadding - unitDialog.rightPadding
            spacing: Units.dp(8)

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "unassignedCount"
                    Layout.fillWidth: true
                    text: devUnassignedModel.Count + " " + qsTr("unassigned Devices")
                    style: "subheading"
                }
                Button {
                    objectName: "identifyAllButton"
                    text: qsTr("Identify all")
                    onClicked: setupController.identifyAllUnassignedDevices(kitModel)
                }
            }
            ListView {
                id: unitView
                objectName: "unassignedUnitsView"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(Units.dp(200), contentHeight)
                clip: true
                model: devUnassignedModel
                delegate: Rectangle {
                    objectName: "unitRow_" + model.Name
                    width: unitView.width
                    height: Units.dp(48)
                    color: unitDialog.chosenSerial === model.Name ? Theme.backgroundColor : "white"
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: Units.dp(4)
                        Icon { name: "image/velkor"; color: "red" }
                        Icon { name: model.UsbConnected ? "device/usb" : "device/usb_unconnected" }
                        Label { Layout.fillWidth: true; text: model.Name }
                        Icon {
                            name: commonScripts.getBatteryLevelIcon(Number(model.BatteryVoltage), model.IsCharging)
                            color: commonScripts.getBatteryLevelColor(Number(model.BatteryVoltage))
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            unitDialog.chosenSerial = model.Name
                            setupController.setDeviceColor(model.Name, tab.neutralColour)
                            setupController.setTimedIdentifyDevice(model.Name)
                        }
                    }
                }
                Column {
                    objectName: "noUnassignedUnits"
                    visible: unitView.count === 0
                    width: parent.width
                    Label { text: qsTr("No unassigned devices"); style: "subheading" }
                    Label {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: qsTr("Please release or connect more devices.")
                    }
                }
            }
        }
    }

    // ---- belt selection ----

    Dialog {
        id: beltDialog
        objectName: "beltSelectionDialog"
        title: qsTr("Heartrate Belt selection")
        minimumWidth: Units.dp(420)
        width: Units.dp(420)
        minimumHeight: configDialog.height
        dismissOnTap: false
        positiveButtonEnabled: chosenAddress !== ""

        property string chosenAddress: ""
        property string chosenName: ""
        property string chosenType: ""

        onAboutToShow: {
            reopenRequest = ""
            chosenAddress = ""
            chosenName = ""
            chosenType = ""
            hrUnassignedModel.updateFilter()
        }
        onAccepted: {
            if (chosenAddress === "")
                return
            kitModel.setDataByID(currentKitId, chosenAddress, KevroKitRole.HrAddressRole)
            kitModel.setDataByID(currentKitId, chosenName, KevroKitRole.HrNameRole)
            kitModel.setDataByID(currentKitId, chosenType, KevroKitRole.HrTypeRole)
            refresh++
        }
        onClosed: configDialog.show()

        ColumnLayout {
            width: beltDialog.width - beltDialog.leftPadding - beltDialog.rightPadding
            spacing: Units.dp(8)

            Label {
                objectName: "unassignedBeltCount"
                text: hrUnassignedModel.Count + " " + qsTr("unassigned heart rate belts")
                style: "subheading"
            }
            ListView {
                id: beltView
                objectName: "unassignedBeltsView"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(Units.dp(200), contentHeight)
                clip: true
                model: hrUnassignedModel
                delegate: Rectangle {
                    objectName: "beltRow_" + model.BtAddress
                    width: beltView.width
                    height: Units.dp(56)
                    color: beltDialog.chosenAddress === model.BtAddress ? Theme.backgroundColor : "white"
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: Units.dp(4)
                        Column {
                            Layout.fillWidth: true
                            Label { text: model.Name; style: "subheading" }
                            Label {
                                width: parent.width
                                elide: Text.ElideRight
                                style: "caption"
                                text: commonScripts.btleStatusText(model.SecondsSinceLastUpdate, model.LastUpdate, model.Rssi)
                            }
                        }
                        Icon {
                            size: Units.dp(32)
                            name: commonScripts.getSignalStrengthIcon(model.SecondsSinceLastUpdate, model.Rssi)
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            beltDialog.chosenAddress = model.BtAddress
                            beltDialog.chosenName = model.Name
                            beltDialog.chosenType = model.Type
                            console.log("selected device: A: " + model.BtAddress + " N: " + model.Name + "T: " + model.Type)
                        }
                    }
                }
                Column {
                    objectName: "noUnassignedBelts"
                    visible: beltView.count === 0
                    width: parent.width
                    Label { text: qsTr("No unassigned heart rate belts"); style: "subheading" }
                    Label {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: qsTr("Please release or scan for new heart rate belts.")
                    }
                }
            }
        }
    }
}
