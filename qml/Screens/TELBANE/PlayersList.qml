import QtQuick 2.15
import Material 0.3
import DoriKitEnum 1.0
import "../../Components"

// The players of a player-kit list: selection box, identification, name, tags, team, number and
// the two shin blocks per row; editing opens the player dialog of the players tab (signal
// editPlayer), deleting asks first.
Column {
    id: playersList
    objectName: "playersList"

    property var model: null
    property bool kitEditable: false
    property bool kitSelectable: false

    signal editPlayer(string kitID)

    spacing: Units.dp(8)

    readonly property string emptyText: model === kitInMeasurementModel ? qsTr("No Kits in measurement")
                                      : (model === kitsAvailableModel ? qsTr("No Kits available for measurement")
                                                                      : qsTr("No Kits defined"))
    readonly property string emptyExplanation: model === kitInMeasurementModel ? qsTr("No Kits in measurement")
        : (model === kitsAvailableModel
           ? qsTr("There are no available Kits to include in the new measurement. Either your Kits are powered off, not connected to the computer or already running in a different measurement.")
           : qsTr("There are no Kit definitions loaded. Either create your Kits manually or import Velkor Kit definition files."))

    Component.onCompleted: kitModel.setAllKitsSelected(false)

    ExplainedEmptyRow {
        visible: players.count === 0
        text: playersList.emptyText
        explanation: playersList.emptyExplanation
    }

    Repeater {
        id: players
        model: playersList.model
        delegate: View {
            id: row
            objectName: "playerRow_" + KitName
            width: playersList.width
            height: Units.dp(72)
            elevation: 1
            backgroundColor: "white"

            MouseArea {
                anchors.fill: parent
                enabled: playersList.kitEditable
                onClicked: playersList.editPlayer(KitID)
            }
            Row {
                anchors { left: parent.left; leftMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                spacing: Units.dp(10)
                CheckBox {
                    objectName: "playerSelected"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: playersList.kitSelectable
                    checked: KitSelected
                    onClicked: {
                        kitModel.setDataByID(KitID, checked, DoriKitRole.KitSelectedRole)
                        checked = Qt.binding(function () { return KitSelected })
                    }
                }
                IconButton {
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "action/identify"
                    color: "red"
                    onClicked: {
                        setupController.setTimedIdentifyDevice(KitShinLeftSerial)
                        setupController.setTimedIdentifyDevice(KitShinRightSerial)
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Units.dp(160)
                    Label {
                        width: parent.width
                        text: KitName
                        color: Theme.accentColor
                        font.pixelSize: Units.dp(15)
                        wrapMode: Text.Wrap
                    }
                    Label { text: qsTr("EUIs ") + KitTags; style: "caption" }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Label { text: qsTr("Team ") + (KitTeam === "1" ? "A" : "B") }
                    Label { text: qsTr("Player ") + KitNumber }
                }
                ShinBlock { serial: KitShinLeftSerial; online: KitShinLeftOnline; unitColor: "dodgerblue" }
                ShinBlock { serial: KitShinRightSerial; online: KitShinRightOnline; unitColor: "orange" }
            }
            Row {
                anchors { right: parent.right; rightMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                visible: playersList.kitEditable
                IconButton {
                    objectName: "deletePlayerButton"
                    iconName: "content/delete_sweep"
                    onClicked: {
                        deleteDialog.kitID = KitID
                        deleteDialog.playerName = KitName
                        deleteDialog.show()
                    }
                }
                IconButton {
                    iconName: "action/settings"
                    onClicked: playersList.editPlayer(KitID)
                }
            }
        }
    }

    component ShinBlock: Rectangle {
        property string serial
        property bool online
        property color unitColor
        readonly property bool assigned: serial !== ""
        anchors.verticalCenter: parent.verticalCenter
        width: Units.dp(64)
        height: Units.dp(48)
        radius: Units.dp(4)
        color: assigned ? Theme.backgroundColor : "transparent"
        Row {
            anchors.centerIn: parent
            Icon { name: "image/velkor"; color: assigned ? unitColor : Theme.backgroundColor }
            Icon {
                visible: assigned
                size: Units.dp(14)
                name: online ? "device/usb" : "device/usb_unconnected"
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deletePlayerDialog"
        property string kitID
        property string playerName
        title: qsTr("Delete Kit Assignment")
        text: qsTr("Are you sure to delete the following kit assignment?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        Label { text: deleteDialog.playerName; color: Theme.accentColor }
        onAccepted: kitModel.deleteKitByIdQML(kitID)
    }
}
