import QtQuick 2.15
import Material 0.3

// The heading of a group of rows, in the accent colour.
View {
    id: header

    property string text
    property color textColor: Theme.accentColor
    property string style: "body2"
    property real margins: Units.dp(16)

    width: parent ? parent.width : implicitWidth
    implicitWidth: label.implicitWidth + 2 * margins
    implicitHeight: Units.dp(48)

    Label {
        id: label
        anchors { left: parent.left; right: parent.right; leftMargin: header.margins; rightMargin: header.margins; verticalCenter: parent.verticalCenter }
        text: header.text
        style: header.style
        color: header.textColor
        elide: Text.ElideRight
    }
}
