import QtQuick 2.15
import Material 0.3

// The list of locations (places of the kits folder), one card each with the name and the size;
// a tap chooses the location.
Column {
    id: chooser
    objectName: "doriLocationChooser"

    signal locationSelected(string locationID)

    spacing: Units.dp(8)

    Repeater {
        objectName: "locationCards"
        model: kitModel.Places
        delegate: View {
            objectName: "locationCard_" + PlaceName
            width: chooser.width
            height: Units.dp(200)
            elevation: 1
            backgroundColor: hover.containsMouse ? Theme.backgroundColor : "white"

            Rectangle {
                id: square
                width: parent.height
                height: parent.height
                color: "dodgerblue"
            }
            Column {
                anchors { left: square.right; leftMargin: Units.dp(16); verticalCenter: parent.verticalCenter }
                spacing: Units.dp(8)
                Label {
                    text: PlaceName
                    color: Theme.accentColor
                    style: "dialog"
                }
                Label {
                    objectName: "locationSize"
                    text: PlaceSize.width + "x" + PlaceSize.height + qsTr(" meters")
                }
            }
            MouseArea {
                id: hover
                anchors.fill: parent
                hoverEnabled: true
                onClicked: chooser.locationSelected(PlaceID)
            }
        }
    }
}
