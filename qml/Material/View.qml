import QtQuick 2.15

// A Material surface: background, optional border and a shadow that grows with `elevation`
// (0 to 5). The shadow is drawn with plain rectangles so it renders with every scene graph
// backend, the software one included. Children are laid over the background.
Item {
    id: view

    property int elevation: 0
    property real radius: 0
    property color backgroundColor: elevation > 0 ? "white" : "transparent"
    property color tintColor: "transparent"
    property alias border: background.border

    readonly property int __level: Math.max(0, Math.min(5, elevation))

    Repeater {
        model: view.__level > 0 ? 2 : 0
        delegate: Rectangle {
            // Two soft layers: a wide faint one and a tight darker one below the surface.
            readonly property real spread: index === 0 ? Units.dp(view.__level * 1.5) : Units.dp(view.__level * 0.5)
            x: -spread / 2
            y: Units.dp(view.__level) * (index === 0 ? 1.0 : 0.5)
            width: view.width + spread
            height: view.height + spread / 2
            radius: view.radius + spread / 2
            color: index === 0 ? Qt.rgba(0, 0, 0, 0.06 + 0.02 * view.__level) : Qt.rgba(0, 0, 0, 0.10)
        }
    }

    Rectangle {
        id: background
        anchors.fill: parent
        radius: view.radius
        color: view.backgroundColor
        border.width: 0

        Rectangle {
            anchors.fill: parent
            radius: view.radius
            color: view.tintColor
        }
    }
}
