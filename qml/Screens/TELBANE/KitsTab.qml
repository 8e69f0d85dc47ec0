import QtQuick 2.15
import Material 0.3
import DoriPlaceRoleEnum 1.0

// The locations tab: the location chooser (a location opens its screen) and a new location by
// name.
Item {
    id: locationsTab
    objectName: "locationsTab"

    property alias placeDialog: placeDialog
    property alias chooser: chooser
    // The location screen last opened from here.
    property var locationScreen: null

    readonly property real sideMargin: typeof dynamicMargin !== "undefined" ? dynamicMargin : 0

    width: parent ? parent.width : implicitWidth
    height: content.height + Units.dp(80)

    function openLocation(placeID) {
        if (typeof pageStack === "undefined" || !pageStack)
            return
        locationScreen = pageStack.push(Qt.resolvedUrl("DoriKitScreen.qml"))
        if (locationScreen)
            locationScreen.loadPlace(placeID)
    }

    Column {
        id: content
        x: locationsTab.sideMargin + Units.dp(8)
        width: locationsTab.width - 2 * x
        spacing: Units.dp(12)
        topPadding: Units.dp(8)

        Label {
            text: qsTr("Select the location")
            color: Theme.accentColor
            style: "title"
        }
        DoriLocationChooser {
            id: chooser
            width: parent.width
            onLocationSelected: locationsTab.openLocation(locationID)
        }
    }

    ActionButton {
        objectName: "newLocationButton"
        anchors { right: parent.right; rightMargin: locationsTab.sideMargin + Units.dp(16); bottom: parent.bottom; bottomMargin: Units.dp(16) }
        iconName: "content/add"
        action: Action {
            name: qsTr("&New")
            iconName: "content/add"
            shortcut: "Ctrl+N"
            onTriggered: {
                placeDialog.placeID = ""
                placeDialog.show()
            }
        }
    }

    Dialog {
        id: placeDialog
        objectName: "placeDialog"
        property string placeID: ""
        property alias nameField: placeName
        title: qsTr("Kit Configuration")
        minimumWidth: Units.dp(400)
        dismissOnTap: false
        positiveButtonEnabled: placeName.text !== ""

        onOpened: {
            if (placeID === "")
                placeID = kitModel.createPlaceQML("")
            placeName.text = ""
            placeName.forceActiveFocus()
            console.log("current place: " + placeID)
        }
        onAccepted: kitModel.Places.setDataByID(placeID, placeName.text, DoriPlaceRole.PlaceNameRole)
        onRejected: {
            if (kitModel.Places.getDataByID(placeID, DoriPlaceRole.PlaceNameRole) === "")
                kitModel.deletePlaceQML(placeID)
        }

        TextField {
            id: placeName
            objectName: "placeNameField"
            width: Units.dp(340)
            placeholderText: qsTr("Please enter a Kit place name")
        }
    }
}
