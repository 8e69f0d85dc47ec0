import QtQuick 2.15
import Material 0.3

// Erases every recording on one unit after asking. The erase runs until the unit answers or the
// set-up controller gives it up; then the dialog says how it ended, naming the unit: an erase
// closes the dialog after a moment, a failure stays until "Close".
Dialog {
    id: dialog
    objectName: "dialogDeleteMeasurements"

    property string deviceSerial
    property alias waitText: waitLabel
    property alias eraseBar: bar
    property alias resultText: resultLabel
    property alias cancelButton: cancelButton
    property alias deleteButton: deleteButton
    readonly property bool erasing: __erasing
    property bool __erasing: false

    title: qsTr("Delete Device Data")
    hasActions: false
    dismissOnTap: false

    onAboutToShow: {
        erasedShown.stop()
        __erasing = false
        waitLabel.visible = false
        bar.visible = false
        resultLabel.text = ""
        cancelButton.text = qsTr("Cancel")
        cancelButton.enabled = true
        deleteButton.visible = true
        deleteButton.enabled = true
    }

    Connections {
        target: typeof setupController !== "undefined" ? setupController : null
        ignoreUnknownSignals: true
        function onMemoryEraseEnded(serial, erased, text) {
            if (!dialog.__erasing || serial !== dialog.deviceSerial)
                return
            dialog.__erasing = false
            waitLabel.visible = false
            bar.visible = false
            resultLabel.text = text
            resultLabel.color = erased ? "green" : "red"
            deleteButton.visible = false
            cancelButton.text = qsTr("Close")
            cancelButton.enabled = true
            if (erased)
                erasedShown.restart()
        }
    }
    Timer {
        id: erasedShown
        interval: 2000
        onTriggered: dialog.close()
    }

    Column {
        width: parent.width
        spacing: Units.dp(8)

        Label {
            width: parent.width
            text: qsTr("Are you sure to delete all measurement data on device?")
            wrapMode: Text.Wrap
        }
        Label {
            id: waitLabel
            objectName: "deleteWaitText"
            visible: false
            text: qsTr("Please wait...")
        }
        ProgressBar {
            id: bar
            objectName: "deleteBar"
            width: parent.width
            visible: false
            indeterminate: true
        }
        Label {
            id: resultLabel
            objectName: "deleteResult"
            width: parent.width
            visible: text !== ""
            wrapMode: Text.Wrap
        }
        Row {
            anchors.right: parent.right
            spacing: Units.dp(8)
            Button {
                id: cancelButton
                objectName: "deleteCancel"
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
            Button {
                id: deleteButton
                objectName: "deleteConfirm"
                text: qsTr("Delete")
                onClicked: {
                    waitLabel.visible = true
                    bar.visible = true
                    cancelButton.enabled = false
                    deleteButton.enabled = false
                    dialog.__erasing = true
                    setupController.deleteMeasurementsOnDevice(dialog.deviceSerial)
                }
            }
        }
    }
}
