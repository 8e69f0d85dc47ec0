import QtQuick 2.15
import Material 0.3

// A location: its pitch with the anchor slots above the player list, with deleting and the
// place set-up as page actions.
Page {
    id: locationScreen
    objectName: "doriKitScreen"

    property alias kitEditable: placeView.kitEditable
    property alias placeView: placeView
    property alias deleteDialog: deleteDialog

    function loadPlace(placeID) {
        placeView.loadPlace(placeID, false)
    }

    title: placeView.place ? placeView.place.PlaceName : ""

    actions: [
        Action {
            name: qsTr("Delete")
            iconName: "content/delete_sweep"
            visible: locationScreen.kitEditable
            onTriggered: deleteDialog.show()
        },
        Action {
            name: qsTr("Edit")
            iconName: "editor/mode_edit"
            visible: locationScreen.kitEditable
            onTriggered: placeView.dialogPlaceSetup.show()
        }
    ]

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height + Units.dp(32)
        clip: true

        Column {
            id: content
            width: flick.width
            spacing: Units.dp(16)
            topPadding: Units.dp(16)

            DoriKitView {
                id: placeView
                width: parent.width - Units.dp(32)
                anchors.horizontalCenter: parent.horizontalCenter
                height: Math.max(Units.dp(300), flick.height * 0.6)
                showPlaceSize: true
            }
            Players {
                width: parent.width
                selectable: true
            }
        }
    }
    Scrollbar { flickableItem: flick }

    Dialog {
        id: deleteDialog
        objectName: "deleteLocationDialog"
        title: qsTr("Delete Location")
        text: qsTr("Are you sure to delete the following location configuration?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        Label {
            width: parent ? parent.width : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: placeView.place ? placeView.place.PlaceName : ""
            color: Theme.accentColor
        }
        property bool deleted: false
        onAccepted: {
            var id = placeView.placeID
            placeView.place = null
            placeView.assignedAnchorsModel = null
            kitModel.deletePlaceQML(id)
            deleted = true
        }
        // The page goes once its dialog has closed.
        onClosed: if (deleted) locationScreen.pop()
    }
}
