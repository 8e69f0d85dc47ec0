import QtQuick 2.15
import Material 0.3
import ImageItemType 1.0

// A player's marker on the pitch overlay (it fills its parent): the marker at the player's
// location and, while expanded, the coordinates and the player's heat map over the pitch.
// Locations are metres with the origin at the bottom centre of the pitch.
Item {
    id: tag
    objectName: "doriTag"

    property int ballPossession: 0
    property real markerOpacity: 0
    property vector3d position: Qt.vector3d(0, 0, 0)
    // A player without a position (none recorded or computed) has no marker on the pitch.
    property bool positionKnown: false
    property size playFieldSize: Qt.size(1, 1)
    property size playFieldImageSize: Qt.size(1, 1)

    // The player's columns, set by the view.
    property string playerName: ""
    property string team: ""
    property string playerNumber: ""
    property var heatmap: null
    // The measurement shown; its processing brings a new heat map.
    property var measurement: null

    property bool expanded: false

    // The marker's top left corner for a location on a pitch of w x h metres painted W x H,
    // kept on the overlay.
    function markerLeft(x, w, W) {
        var left = (x + w / 2) * (W / w) - Units.dp(10)
        return left < 0 ? 0 : (left > tag.width ? W : left)
    }
    function markerTop(y, h, H) {
        var top = (h - y) * (H / h) - Units.dp(10)
        return top < 0 ? 0 : (top > tag.height ? H : top)
    }

    function reloadHeatmap() {
        if (tag.heatmap)
            heatImage.image = tag.heatmap
    }

    anchors.fill: parent

    Connections {
        target: tag.measurement
        ignoreUnknownSignals: true
        function onSignalProcessingComplete() { tag.reloadHeatmap() }
    }
    Component.onCompleted: reloadHeatmap()

    ImageItem {
        id: heatImage
        objectName: "heatmap"
        anchors.fill: parent
        opacity: tag.expanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }

    Item {
        id: marker
        objectName: "marker"
        visible: tag.positionKnown
        x: tag.markerLeft(tag.position.x, tag.playFieldSize.width, tag.playFieldImageSize.width)
        y: tag.markerTop(tag.position.y, tag.playFieldSize.height, tag.playFieldImageSize.height)
        width: tag.expanded ? Units.dp(90) : Units.dp(20)
        height: tag.expanded ? Units.dp(40) : Units.dp(20)
        Behavior on width { NumberAnimation { duration: 200 } }
        Behavior on height { NumberAnimation { duration: 200 } }

        Rectangle {
            anchors.fill: parent
            opacity: 0.8
            radius: Units.dp(4)
            color: "white"
        }
        Label {
            objectName: "markerName"
            anchors { bottom: marker.top; horizontalCenter: marker.horizontalCenter }
            text: tag.playerName
            color: "black"
            style: "body2"
        }
        Rectangle {
            id: circle
            width: Units.dp(20)
            height: Units.dp(20)
            radius: Units.dp(10)
            color: tag.team === "1" ? Theme.accentColor : "dodgerblue"
            Label {
                anchors.centerIn: parent
                text: tag.playerNumber
                color: Theme.backgroundColor
                style: "caption"
            }
        }
        Column {
            anchors { left: circle.right; leftMargin: Units.dp(4); verticalCenter: marker.verticalCenter }
            visible: tag.expanded
            opacity: tag.expanded ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            Label {
                objectName: "markerX"
                style: "caption"
                text: "X: " + Math.round(tag.position.x * 100) / 100 + "m"
            }
            Label {
                objectName: "markerY"
                style: "caption"
                text: "Y: " + Math.round(tag.position.y * 100) / 100 + "m"
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: tag.expanded = !tag.expanded
        }
    }
}
