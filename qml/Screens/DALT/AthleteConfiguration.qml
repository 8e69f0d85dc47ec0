import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import DaltKitEnum 1.0
import "../.."
import "../../Components"

// An athlete: the name (written at every change, kept without the blanks around it at "Ok"; a
// name of blanks is refused) and the left and right foot units, each
// released or chosen from the unassigned units. A new athlete starts as an empty kit, which
// "Cancel" deletes again; "Cancel" on a stored athlete gives it back the name it had when the
// dialog opened, so clearing the name never costs the athlete.
Dialog {
    id: configuration
    objectName: "athleteConfiguration"

    property string kitID: ""
    property string leftName: ""
    property string rightName: ""
    property bool leftAssigned: false
    property bool rightAssigned: false
    property int selectingRole: 0
    // This opening created the kit (a new athlete); else the name the stored athlete had.
    property bool createdHere: false
    property string nameAtOpening: ""
    property alias nameField: nameField
    property alias sensorSelection: sensorSelection

    title: qsTr("Athlete Configuration")
    minimumWidth: Units.dp(400)
    dismissOnTap: false
    // A name of blanks is no name.
    readonly property string enteredName: nameField.text.trim()
    positiveButtonEnabled: enteredName !== ""

    // The dialog for that athlete, or for a new one with an empty id.
    function openFor(id) {
        kitID = id
        createdHere = false
        nameAtOpening = id !== "" ? kitModel.getDataByID(id, DaltKitRole.KitNameRole) : ""
        show()
    }

    function refresh() {
        leftAssigned = configScripts.isKitRoleAssigned(kitID, DaltKitRole.KitLeftDeviceRole)
        rightAssigned = configScripts.isKitRoleAssigned(kitID, DaltKitRole.KitRightDeviceRole)
        leftName = configScripts.getKitDeviceName(kitID, DaltKitRole.KitLeftDeviceRole)
        rightName = configScripts.getKitDeviceName(kitID, DaltKitRole.KitRightDeviceRole)
    }

    function selectOrRelease(role, assigned) {
        if (assigned) {
            kitModel.setDataByID(kitID, "", role)
            refresh()
            devUnassignedModel.updateFilter()
        } else {
            selectingRole = role
            sensorSelection.show()
        }
    }

    onOpened: {
        if (kitID === "") {
            kitID = kitModel.createKitQML("", "", "")
            createdHere = true
        }
        refresh()
        nameField.text = kitModel.getDataByID(kitID, DaltKitRole.KitNameRole)
        nameField.forceActiveFocus()
    }
    // Stored without the blanks around it.
    onAccepted: {
        if (kitModel.getDataByID(kitID, DaltKitRole.KitNameRole) !== enteredName)
            kitModel.setDataByID(kitID, enteredName, DaltKitRole.KitNameRole)
    }
    onRejected: {
        if (createdHere)
            kitModel.deleteKitByIdQML(kitID)
        else if (kitModel.getDataByID(kitID, DaltKitRole.KitNameRole) !== nameAtOpening)
            kitModel.setDataByID(kitID, nameAtOpening, DaltKitRole.KitNameRole)
    }

    Scripts { id: configScripts }

    GridLayout {
        columns: 3
        columnSpacing: Units.dp(12)

        Label { text: qsTr("Athlete name") }
        TextField {
            id: nameField
            objectName: "athleteNameField"
            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr("Please enter an athlete name")
            hasError: text !== "" && configuration.enteredName === ""
            helperText: hasError ? qsTr("Please enter an athlete name") : ""
            onTextChanged: if (configuration.kitID !== "") kitModel.setDataByID(configuration.kitID, text, DaltKitRole.KitNameRole)
        }

        SensorLine {
            title: qsTr("Left Sensor")
            objectName: "leftSensorLine"
            assigned: configuration.leftAssigned
            unitName: configuration.leftName
            assignedColor: "#00bcd4"
            role: DaltKitRole.KitLeftDeviceRole
        }
        SensorLine {
            title: qsTr("Right Sensor")
            objectName: "rightSensorLine"
            assigned: configuration.rightAssigned
            unitName: configuration.rightName
            assignedColor: "#7b60ca"
            role: DaltKitRole.KitRightDeviceRole
        }
    }

    component SensorLine: RowLayout {
        property string title
        property bool assigned
        property string unitName
        property color assignedColor
        property int role
        Layout.columnSpan: 3
        spacing: Units.dp(12)
        Label { text: title; Layout.preferredWidth: Units.dp(100) }
        Icon { name: "image/velkor"; color: assigned ? assignedColor : Theme.backgroundColor }
        Label { objectName: "sensorName"; text: unitName; Layout.fillWidth: true }
        Button {
            objectName: "sensorButton"
            text: assigned ? qsTr("Release") : qsTr("Select")
            onClicked: configuration.selectOrRelease(role, assigned)
        }
    }

    UnitChooserDialog {
        id: sensorSelection
        objectName: "sensorSelection"
        title: qsTr("Sensor Selection")
        unitModel: devUnassignedModel
        showIdentifyAll: false
        showUsbIcon: false
        labelRole: "Name"
        emptyExplanation: qsTr("There are no available devices for assigning to an athlete. Either release a device from an existing kit or connect more devices.")
        onOpened: devUnassignedModel.setDaltKitID(configuration.kitID)
        onUnitChosen: {
            kitModel.setDataByID(configuration.kitID, serial, configuration.selectingRole)
            configuration.refresh()
        }
    }
}
