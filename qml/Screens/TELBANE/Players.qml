import QtQuick 2.15
import QtQuick.Controls 1.4 as QQC1
import QtQuick.Dialogs 1.3 as QD
import QtQuick.Layouts 1.15
import Material 0.3
import DoriKitEnum 1.0
import DoriKitAttributeEnum 1.0
import "../.."
import "../../Components"

// The players tab: the player list over the kits folder, kit archive import and export, and the
// player dialog with the two shin tags.
Item {
    id: playersTab
    objectName: "playersTab"

    property bool selectable: false
    property alias playerDialog: playerDialog
    property alias deviceSelection: deviceSelection
    property alias list: list

    readonly property real sideMargin: typeof dynamicMargin !== "undefined" ? dynamicMargin : 0

    width: parent ? parent.width : implicitWidth
    height: content.height + Units.dp(80)

    function notify(text) {
        if (typeof snackbar !== "undefined" && snackbar)
            snackbar.open(text)
    }

    // The end of a kit import or export as the program reports it (`why` empty: done).
    function reportArchive(successText, failureTitle, why) {
        archiveScripts.reportResult(typeof snackbar !== "undefined" ? snackbar : null,
                                    typeof dialogExplanation !== "undefined" ? dialogExplanation : null,
                                    successText, failureTitle, why)
    }

    Scripts { id: archiveScripts }

    // The player dialog for that player, or for a new one with an empty id.
    function editPlayer(kitID) {
        playerDialog.kitID = kitID
        playerDialog.createdHere = false
        playerDialog.show()
    }

    Column {
        id: content
        x: playersTab.sideMargin + Units.dp(8)
        width: playersTab.width - 2 * x
        spacing: Units.dp(12)
        topPadding: Units.dp(8)

        PlayersList {
            id: list
            width: parent.width
            model: kitModel
            kitEditable: true
            kitSelectable: playersTab.selectable
            onEditPlayer: playersTab.editPlayer(kitID)
        }
        Row {
            spacing: Units.dp(8)
            Button {
                text: qsTr("Import Kits")
                elevation: 1
                onClicked: importDialog.open()
            }
            Button {
                objectName: "exportKitsButton"
                text: qsTr("Export Kits")
                elevation: 1
                onClicked: exportDialog.open()
            }
        }
    }

    ActionButton {
        objectName: "newPlayerButton"
        anchors { right: parent.right; rightMargin: playersTab.sideMargin + Units.dp(16); bottom: parent.bottom; bottomMargin: Units.dp(16) }
        iconName: "content/add"
        action: Action {
            name: qsTr("&New")
            iconName: "content/add"
            shortcut: "Ctrl+N"
            onTriggered: playersTab.editPlayer("")
        }
    }

    QD.FileDialog {
        id: importDialog
        objectName: "importKitsDialog"
        title: qsTr("Choose Kit definition file")
        folder: shortcuts.home
        selectMultiple: false
        nameFilters: [qsTr("Velkor kit definition (*.zip)"), qsTr("All files (*)")]
        onAccepted: {
            var why = kitModel.importKitsFrom(fileUrl)
            playersTab.reportArchive(qsTr("Kits imported from file: ") + fileUrl, qsTr("Kits not imported"),
                                     why === "" ? "" : why + "\n" + fileUrl)
        }
    }
    QD.FileDialog {
        id: exportDialog
        objectName: "exportKitsDialog"
        title: qsTr("Choose where to store Kit definition")
        folder: shortcuts.home
        selectFolder: true
        // The folder chosen is the dialog's file; `folder` is only where it was browsing.
        onAccepted: {
            var why = kitModel.exportKitsTo(fileUrl)
            playersTab.reportArchive(qsTr("Kits exported to: ") + fileUrl, qsTr("Kits not exported"), why)
        }
    }

    Dialog {
        id: playerDialog
        objectName: "playerDialog"

        property string kitID: ""
        property string leftSerial: ""
        property string rightSerial: ""
        property int selectingRole: 0
        // This opening created the player (a new one).
        property bool createdHere: false
        property alias nameField: nameField
        property alias numberField: numberField
        property alias teamA: teamA
        property alias teamB: teamB
        property alias ageField: ageField
        property alias heightField: heightField
        property alias weightField: weightField

        // "Team B" is no default: the team is asked for, as is a number within each field's range.
        readonly property bool teamChosen: teamA.checked || teamB.checked
        readonly property bool numbersInRange: !numberField.outOfRange && !ageField.outOfRange
                                               && !heightField.outOfRange && !weightField.outOfRange

        title: qsTr("Player Configuration")
        dismissOnTap: false
        minimumWidth: Units.dp(400)
        positiveButtonEnabled: nameField.text !== "" && teamChosen && numbersInRange

        function refresh() {
            leftSerial = kitModel.getDataByID(kitID, DoriKitRole.KitShinLeftSerial)
            rightSerial = kitModel.getDataByID(kitID, DoriKitRole.KitShinRightSerial)
        }
        function fill() {
            refresh()
            nameField.text = kitModel.getDataByID(kitID, DoriKitRole.KitNameRole)
            var team = kitModel.getKitAttributeQML(kitID, DoriKitAttribute.ATTR_TEAM)
            teamA.checked = team === "1"
            teamB.checked = team === "2"
            ageField.text = kitModel.getKitAttributeQML(kitID, DoriKitAttribute.ATTR_AGE)
            heightField.text = kitModel.getKitAttributeQML(kitID, DoriKitAttribute.ATTR_HEIGHT)
            weightField.text = kitModel.getKitAttributeQML(kitID, DoriKitAttribute.ATTR_WEIGHT)
            numberField.text = kitModel.getKitAttributeQML(kitID, DoriKitAttribute.ATTR_PLAYER_NUMBER)
        }
        function identifyShins(enabled) {
            if (leftSerial !== "")
                setupController.setIdentifyDevice(leftSerial, enabled)
            if (rightSerial !== "")
                setupController.setIdentifyDevice(rightSerial, enabled)
        }
        // "Release" of an assigned shin, else the unit selection for it.
        function selectOrRelease(role) {
            var serial = kitModel.getDataByID(kitID, role)
            if (serial !== "") {
                setupController.setDeviceColor(serial, 0x00FFFFFF)
                setupController.setIdentifyDevice(serial, false)
                kitModel.setDataByID(kitID, "", role)
                refresh()
                devUnassignedModel.updateFilter()
            } else {
                selectingRole = role
                deviceSelection.show()
            }
        }

        onOpened: {
            if (kitID === "") {
                kitID = kitModel.createKitQML()
                createdHere = true
            }
            refresh()
            identifyShins(true)
            fill()
            nameField.forceActiveFocus()
        }
        onAccepted: {
            kitModel.setKitAttributeQML(kitID, DoriKitAttribute.ATTR_TEAM, teamA.checked ? "1" : "2")
            kitModel.setKitAttributeQML(kitID, DoriKitAttribute.ATTR_AGE, ageField.text)
            kitModel.setKitAttributeQML(kitID, DoriKitAttribute.ATTR_HEIGHT, heightField.text)
            kitModel.setKitAttributeQML(kitID, DoriKitAttribute.ATTR_WEIGHT, weightField.text)
            kitModel.setKitAttributeQML(kitID, DoriKitAttribute.ATTR_KIT_NAME, nameField.text)
            kitModel.setKitAttributeQML(kitID, DoriKitAttribute.ATTR_PLAYER_NUMBER, numberField.text)
        }
        onRejected: {
            // An abandoned new player leaves nothing behind (its fields are stored only by
            // "Ok"); a stored player stays as it was, whatever the fields hold.
            if (createdHere)
                kitModel.deleteKitByIdQML(kitID)
        }
        onClosed: identifyShins(false)

        QQC1.ExclusiveGroup { id: teamGroup }

        GridLayout {
            columns: 2
            columnSpacing: Units.dp(16)

            Label { text: qsTr("Player name") }
            TextField {
                id: nameField
                objectName: "playerNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("Please enter a Player name")
            }
            Label { text: qsTr("Player number") }
            RangeField { id: numberField; objectName: "playerNumberField"; placeholderText: qsTr("Please enter a Player number"); lowest: 0; highest: 99 }
            Label { text: qsTr("Team") }
            Row {
                RadioButton { id: teamA; objectName: "teamA"; text: qsTr("Team A"); exclusiveGroup: teamGroup }
                RadioButton { id: teamB; objectName: "teamB"; text: qsTr("Team B"); exclusiveGroup: teamGroup }
                Label {
                    objectName: "teamHint"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !playerDialog.teamChosen
                    text: qsTr("Choose a team")
                    color: Theme.accentColor
                }
            }
            Label { text: qsTr("Age in years") }
            RangeField { id: ageField; objectName: "playerAgeField"; placeholderText: qsTr("age"); lowest: 1; highest: 120 }
            Label { text: qsTr("Height in cm") }
            RangeField { id: heightField; objectName: "playerHeightField"; placeholderText: qsTr("height"); lowest: 1; highest: 250 }
            Label { text: qsTr("Weight in kg") }
            RangeField { id: weightField; objectName: "playerWeightField"; placeholderText: qsTr("weight"); lowest: 1; highest: 200 }

            Label { text: qsTr("Shin Left") }
            ShinRow { objectName: "shinLeftRow"; serial: playerDialog.leftSerial; unitColor: "dodgerblue"; role: DoriKitRole.KitShinLeftSerial }
            Label { text: qsTr("Shin Right") }
            ShinRow { objectName: "shinRightRow"; serial: playerDialog.rightSerial; unitColor: "orange"; role: DoriKitRole.KitShinRightSerial }
        }
    }

    // A whole number of the player: a text outside its range (such as an age of 0) is marked
    // with the range and keeps the dialog from being accepted.
    component RangeField: TextField {
        property int lowest
        property int highest
        readonly property bool outOfRange: text !== "" && !acceptableInput
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhDigitsOnly
        validator: IntValidator { bottom: lowest; top: highest }
        hasError: outOfRange
        helperText: outOfRange ? qsTr("Range: %1 to %2").arg(lowest).arg(highest) : ""
    }

    component ShinRow: Row {
        property string serial
        property color unitColor
        property int role
        spacing: Units.dp(8)
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "image/velkor"
            color: serial !== "" ? unitColor : Theme.backgroundColor
        }
        Label {
            objectName: "shinSerial"
            anchors.verticalCenter: parent.verticalCenter
            width: Units.dp(140)
            text: serial !== "" ? serial : qsTr("(not assigned)")
        }
        Button {
            objectName: "shinButton"
            text: serial !== "" ? qsTr("Release") : qsTr("Select")
            onClicked: playerDialog.selectOrRelease(role)
        }
    }

    UnitChooserDialog {
        id: deviceSelection
        objectName: "playerDeviceSelection"
        unitModel: devUnassignedModel
        emptyExplanation: qsTr("There are no available devices for assigning to a kit. Either release a device from an existing kit or connect more devices.")
        onOpened: devUnassignedModel.updateFilter()
        onUnitTapped: setupController.setTimedIdentifyDevice(serial)
        onIdentifyAll: setupController.identifyAllUnassignedDevices(kitModel)
        onUnitChosen: {
            kitModel.setDataByID(playerDialog.kitID, serial, playerDialog.selectingRole)
            // The unit is taken now: the list and its count leave it out from here on.
            devUnassignedModel.updateFilter()
            setupController.setDeviceColor(serial, playerDialog.selectingRole === DoriKitRole.KitShinLeftSerial ? 0x001F8FFF : 0x00FFA600)
            setupController.setIdentifyDevice(serial, true)
            playerDialog.refresh()
        }
    }
}
