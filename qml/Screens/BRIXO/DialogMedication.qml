import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem

// A medication given to the patient: one medication is chosen from the service's list and
// logged. "Ok" needs a choice; success is shown when the service has answered, a medication
// that waits for the service says so, and one that is not recorded (no patient chosen, refused
// by the service) says so until the nurse closes the message.
Dialog {
    id: medicationDialog
    objectName: "medicationDialog"

    property string selectedID: ""
    property int selectedIndex: -1
    // Where the outcome is shown (the main window's snackbar; anything with open(text)), and
    // where a failure stays shown (anything with show(text)).
    property var snackbar: null
    property var notice: null
    // A logged application waits for the service's answer.
    property bool awaitingAnswer: false

    title: qsTr("Log Medication")
    minimumWidth: Units.dp(550)
    positiveButtonEnabled: selectedID !== ""

    onOpened: {
        selectedIndex = -1
        selectedID = ""
        hospitalController.loadMedicationData()
    }

    onAccepted: {
        if (selectedID === "")
            return
        awaitingAnswer = true
        hospitalController.logMedication(selectedID)
    }

    function report(text) {
        awaitingAnswer = false
        if (snackbar)
            snackbar.open(text)
    }

    function fail(reason) {
        awaitingAnswer = false
        if (notice)
            notice.show(reason)
        else if (snackbar)
            snackbar.open(reason)
    }

    Connections {
        target: hospitalController
        enabled: medicationDialog.awaitingAnswer
        function onMedicationLogged() { medicationDialog.report(qsTr("Successfully logged medication.")) }
        function onMedicationLogFailed(reason) { medicationDialog.fail(reason) }
        // Still awaited: the service's answer comes when it is back.
        function onMedicationPending() {
            if (medicationDialog.snackbar)
                medicationDialog.snackbar.open(qsTr("Medication saved, not sent yet: it is sent when the service answers again."))
        }
    }

    Item {
        width: parent.width
        height: Units.dp(200)

        ListView {
            id: medicationList
            objectName: "medicationList"
            anchors.fill: parent
            clip: true
            model: hospitalController.medicationData

            delegate: ListItem.Standard {
                objectName: "medicationRow"
                width: medicationList.width
                text: modelData.MedicationName
                backgroundColor: index === medicationDialog.selectedIndex ? Theme.accentColor : "white"
                onClicked: {
                    medicationDialog.selectedIndex = index
                    medicationDialog.selectedID = modelData.MedicationID
                }
            }
        }

        Scrollbar {
            flickableItem: medicationList
        }

        Label {
            objectName: "noMedications"
            anchors.centerIn: parent
            visible: medicationList.count === 0
            text: qsTr("No medications defined")
        }
    }
}
