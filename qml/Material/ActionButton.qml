import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// The round floating button of a screen's main action (for example "&New" with "Ctrl+N").
// Its `action` provides icon, shortcut and the triggered() signal.
QQC2.RoundButton {
    id: button

    property string iconName: action && action.iconName !== undefined ? action.iconName : ""
    property color backgroundColor: Theme.accentColor
    property color iconColor: Theme.lightDark(backgroundColor, Theme.light.iconColor, Theme.dark.iconColor)
    property bool isMiniSize: false

    visible: action && action.visible !== undefined ? action.visible : true
    implicitWidth: isMiniSize ? Units.dp(40) : Units.dp(56)
    implicitHeight: implicitWidth
    padding: 0
    display: QQC2.AbstractButton.IconOnly

    // Drawn by our View so the button shows with every scene graph backend.
    background: View {
        implicitWidth: button.implicitWidth
        implicitHeight: button.implicitHeight
        radius: width / 2
        elevation: button.pressed ? 4 : 2
        backgroundColor: button.enabled ? button.backgroundColor : Theme.light.hintColor
        tintColor: button.pressed ? Qt.rgba(1, 1, 1, 0.2) : (button.hovered ? Qt.rgba(1, 1, 1, 0.1) : "transparent")
    }

    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: button.iconName
            color: button.iconColor
        }
    }

    QQC2.ToolTip.visible: hovered && action !== null && action.summary !== undefined && action.summary !== ""
    QQC2.ToolTip.text: action && action.summary !== undefined ? action.summary : ""
    QQC2.ToolTip.delay: 500
}
