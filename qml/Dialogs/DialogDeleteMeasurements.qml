import QtQuick 2.15
import Material 0.3

// Erases every recording on one unit after asking. The erase takes the unit a while: a 5 s bar
// runs, then the unit's state is asked again (so its memory level is fresh) and the dialog closes.
Dialog {
    id: dialog
    objectName: "dialogDeleteMeasurements"

    property string deviceSerial
    property alias waitText: waitLabel
    property alias eraseBar: bar
    property alias cancelButton: cancelButton
    property alias deleteButton: deleteButton
    // How long the erase bar runs.
    property int eraseMs: 5000

    title: qsTr("Delete Device Data")
    hasActions: false
    dismissOnTap: false

    onAboutToShow: {
        barAnimation.stop()
        bar.value = 0
        waitLabel.visible = false
        bar.visible = false
        cancelButton.enabled = true
        deleteButton.enabled = true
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
            from: 0
            to: 1
            NumberAnimation on value {
                id: barAnimation
                running: false
                from: 0
                to: 1
                duration: dialog.eraseMs
                onFinished: {
                    setupController.requestAllDeviceState(0)
                    dialog.close()
                }
            }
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
                    setupController.deleteMeasurementsOnDevice(dialog.deviceSerial)
                    barAnimation.restart()
                }
            }
        }
    }
}
