import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3

// The bedside screens' button: a framed rectangle with an optional icon and a text, filled with
// the accent colour while pressed and light blue under the pointer or while highlighted.
Rectangle {
    id: button

    // Icon file (empty: no icon), resolved against this folder like the screens' own images.
    property string iconSource: ""
    property string text: ""
    property bool isHighlighted: false
    readonly property bool hasMouse: mouseArea.containsMouse
    readonly property bool isClicked: mouseArea.pressed

    signal clicked()

    radius: Units.dp(2)
    border.width: Units.dp(2)
    border.color: Theme.accentColor
    color: isClicked ? Theme.accentColor : (hasMouse || isHighlighted ? "lightblue" : "whitesmoke")
    Behavior on color { ColorAnimation { duration: 200 } }
    // A disabled button takes no click and looks faded.
    opacity: enabled ? 1.0 : 0.4

    implicitHeight: Units.dp(35)
    implicitWidth: content.implicitWidth + Units.dp(20)
    Layout.preferredHeight: Units.dp(35)
    Layout.minimumWidth: content.implicitWidth + Units.dp(20)

    Row {
        id: content
        anchors.centerIn: parent
        // Hidden items take no place in a row.
        spacing: Units.dp(5)

        Image {
            id: icon
            objectName: "simpleButtonIcon"
            anchors.verticalCenter: parent.verticalCenter
            width: Units.dp(20)
            height: Units.dp(20)
            sourceSize.width: Units.dp(20)
            sourceSize.height: Units.dp(20)
            fillMode: Image.PreserveAspectFit
            visible: button.iconSource !== ""
            source: button.iconSource
        }

        Label {
            id: label
            objectName: "simpleButtonText"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.text !== ""
            text: button.text
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
