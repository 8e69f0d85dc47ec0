import QtQuick 2.15
import Material 0.3

// A thin horizontal rule across its parent, indented on the left by `inset`.
Item {
    property color color: Theme.light.dividerColor
    property real inset: 0

    width: parent ? parent.width : 0
    height: Units.dp(1)

    Rectangle {
        anchors { fill: parent; leftMargin: parent.inset }
        color: parent.color
    }
}
