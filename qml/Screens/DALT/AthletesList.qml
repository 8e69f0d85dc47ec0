import QtQuick 2.15
import Material 0.3
import "../../Components"

// The athletes of a running-kit list: identification, name and the left and right foot blocks
// per row; editable rows open the athlete configuration and can be deleted after a question.
Column {
    id: athletesList
    objectName: "athletesList"

    property var model: null
    property bool kitEditable: false
    property bool kitSelectable: false
    property bool playerEditable: false

    signal editAthlete(string kitID)

    spacing: Units.dp(8)

    Repeater {
        id: athletes
        model: athletesList.model
        delegate: View {
            objectName: "athleteRow_" + KitName
            width: athletesList.width
            height: Units.dp(64)
            elevation: 1
            backgroundColor: "white"

            MouseArea {
                anchors.fill: parent
                enabled: athletesList.kitEditable
                onClicked: athletesList.editAthlete(KitID)
            }
            Row {
                anchors { left: parent.left; leftMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                spacing: Units.dp(12)
                IconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "action/identify"
                    color: "red"
                    onClicked: {
                        setupController.setTimedIdentifyDevice(KitLeftSerial)
                        setupController.setTimedIdentifyDevice(KitRightSerial)
                    }
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.dp(200)
                    text: KitName
                    color: Theme.accentColor
                    font.pixelSize: Units.dp(15)
                    elide: Text.ElideRight
                }
                FootBlock { serial: KitLeftSerial; online: KitLeftOnline; answering: KitLeftAnswering; unitColor: "#00bcd4" }
                FootBlock { serial: KitRightSerial; online: KitRightOnline; answering: KitRightAnswering; unitColor: "#7b60ca" }
            }
            Row {
                anchors { right: parent.right; rightMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                visible: athletesList.kitEditable
                IconButton {
                    objectName: "deleteAthleteButton"
                    iconName: "content/delete_sweep"
                    onClicked: {
                        deleteDialog.kitID = KitID
                        deleteDialog.athleteName = KitName
                        deleteDialog.show()
                    }
                }
                IconButton {
                    iconName: "action/settings"
                    onClicked: athletesList.editAthlete(KitID)
                }
            }
        }
    }

    component FootBlock: Rectangle {
        property string serial
        property bool online
        property bool answering: true
        property color unitColor
        readonly property bool assigned: serial !== ""
        anchors.verticalCenter: parent.verticalCenter
        width: Units.dp(64)
        height: Units.dp(48)
        radius: Units.dp(4)
        color: assigned ? Theme.backgroundColor : "transparent"
        Row {
            anchors.centerIn: parent
            Icon { name: "image/velkor"; color: assigned ? unitColor : Theme.light.hintColor }
            Icon {
                size: Units.dp(14)
                // An online unit whose answers are overdue: a warning in place of its link.
                name: !online ? "device/bluetooth_disabled" : (answering ? "device/bluetooth" : "alert/warning")
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteAthleteDialog"
        property string kitID
        property string athleteName
        title: qsTr("Delete Athlete")
        text: qsTr("Are you sure to delete the following athlete?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        Label { text: deleteDialog.athleteName; color: Theme.accentColor }
        onAccepted: kitModel.deleteKitByIdQML(kitID)
    }
}
