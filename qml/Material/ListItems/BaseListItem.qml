import QtQuick 2.15
import Material 0.3

// The base of every list row: a View that reacts to clicks and long presses, with a selected
// state, margins for its content and an optional divider at the bottom. Children placed in it
// lie above the click area, so their own buttons keep working.
View {
    id: item

    property bool selected: false
    property bool interactive: true
    property real margins: Units.dp(16)
    property bool showDivider: false
    property real dividerInset: 0
    readonly property bool pressed: area.pressed
    readonly property bool hovered: area.containsMouse

    signal clicked()
    signal pressAndHold()

    implicitWidth: parent ? parent.width : Units.dp(300)
    implicitHeight: Units.dp(48)
    backgroundColor: elevation > 0 ? "white" : "transparent"
    tintColor: selected ? Qt.rgba(0, 0, 0, 0.05)
                        : (interactive && area.pressed ? Qt.rgba(0, 0, 0, 0.1)
                                                       : (interactive && area.containsMouse ? Qt.rgba(0, 0, 0, 0.03) : "transparent"))

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: item.interactive && item.enabled
        hoverEnabled: Device.hoverEnabled
        onClicked: item.clicked()
        onPressAndHold: item.pressAndHold()
    }

    Divider {
        anchors.bottom: parent.bottom
        visible: item.showDivider
        inset: item.dividerInset
    }
}
