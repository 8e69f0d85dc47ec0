import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A borderless button that shows only an icon. With an `action` it takes the action's icon,
// visibility, enabled state and tooltip, and clicking triggers the action.
QQC2.AbstractButton {
    id: button

    property string iconName: action && action.iconName !== undefined ? action.iconName : ""
    property url iconSource: iconName !== "" ? "qrc:/icons/" + iconName + ".svg" : ""
    property color color: Theme.light.iconColor
    property real size: Units.dp(24)
    property bool hoverAnimation: action && action.hoverAnimation !== undefined ? action.hoverAnimation : false
    property string tooltip: action && action.summary !== undefined ? action.summary : ""

    visible: action && action.visible !== undefined ? action.visible : true
    implicitWidth: size
    implicitHeight: size
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    display: QQC2.AbstractButton.IconOnly

    contentItem: Icon {
        source: button.iconSource
        size: button.size
        color: button.enabled ? button.color : Theme.alpha(button.color, 0.3)
        scale: button.hoverAnimation && button.hovered ? 1.15 : 1.0
        Behavior on scale { NumberAnimation { duration: 150 } }
    }

    background: Rectangle {
        anchors.centerIn: parent
        width: button.size * 1.7
        height: width
        radius: width / 2
        color: button.pressed ? Theme.alpha(button.color, 0.2) : "transparent"
    }

    QQC2.ToolTip.visible: hovered && tooltip !== ""
    QQC2.ToolTip.text: tooltip
    QQC2.ToolTip.delay: 500
}
