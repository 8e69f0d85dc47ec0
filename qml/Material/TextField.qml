import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// A one-line text input with Material extras: a helper (or error) text below the line and a
// character limit that refuses input beyond it and shows the count.
QQC2.TextField {
    id: field

    property string helperText
    property bool hasError: characterLimit > 0 && length > characterLimit
    property int characterLimit: 0
    property bool showBorder: true
    property color color: Theme.accentColor
    property color errorColor: "#F44336"
    property bool floatingLabel: false

    readonly property bool __hasFooter: helperText !== "" || characterLimit > 0

    maximumLength: characterLimit > 0 ? characterLimit : 32767
    selectByMouse: true
    bottomPadding: __hasFooter ? Units.dp(8) + footer.implicitHeight + Units.dp(4) : Units.dp(8)
    QQM.Material.accent: hasError ? errorColor : color
    background.visible: showBorder

    Item {
        id: footer
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        anchors.leftMargin: field.leftPadding
        anchors.rightMargin: field.rightPadding
        implicitHeight: Math.max(helper.implicitHeight, counter.implicitHeight)
        height: implicitHeight
        visible: field.__hasFooter

        Label {
            id: helper
            objectName: "helperText"
            anchors { left: parent.left; right: counter.left; rightMargin: Units.dp(8) }
            text: field.helperText
            style: "caption"
            color: field.hasError ? field.errorColor : Theme.light.hintColor
            elide: Text.ElideRight
        }

        Label {
            id: counter
            objectName: "characterCount"
            anchors.right: parent.right
            visible: field.characterLimit > 0
            text: field.length + " / " + field.characterLimit
            style: "caption"
            color: field.hasError ? field.errorColor : Theme.light.hintColor
        }
    }
}
