import QtQuick 2.15
import Material 0.3

// One annotation marker of a chart: a thin vertical line under a horizontal label. A label's own
// colour wins; otherwise "Correct" labels are green, "False" labels red, all others black.
Item {
    id: label
    objectName: "plotLabel"

    property real sampleNumber: 0
    property string text: ""
    property string labelColor: ""
    property string iconName: ""
    property bool showAcronym: false
    property bool deletable: false
    // Where a deletable label lives: measurement, unit serial and annotation track.
    property var measurementObject: null
    property string serial: ""
    property int trackId: 0

    readonly property color markerColor: labelColor !== "" ? labelColor
                                         : text.indexOf("Correct") >= 0 ? "green"
                                         : text.indexOf("False") >= 0 ? "red" : "black"
    readonly property string shownText: showAcronym ? text.replace(/[^A-Z]/g, "") : text

    width: Units.dp(2)

    Rectangle {
        objectName: "plotLabelMarker"
        anchors.fill: parent
        color: label.markerColor
        opacity: 0.7
    }

    Row {
        x: Units.dp(4)
        y: 0
        spacing: Units.dp(2)

        Icon {
            visible: label.iconName !== ""
            name: label.iconName
            size: Units.dp(14)
            color: label.markerColor
        }
        Text {
            objectName: "plotLabelText"
            text: label.shownText
            color: label.markerColor
            font.pixelSize: Units.dp(11)
        }
        IconButton {
            objectName: "plotLabelDelete"
            visible: label.deletable && label.measurementObject !== null
            iconName: "content/delete_sweep"
            size: Units.dp(14)
            onClicked: label.measurementObject.deleteUserAnnotationQml(label.serial, label.trackId, label.sampleNumber)
        }
    }
}
