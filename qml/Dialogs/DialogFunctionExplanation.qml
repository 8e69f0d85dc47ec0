import QtQuick 2.15
import Material 0.3

// Explains a function of a screen: the title and `explanationText`, or the child items given to
// it (placed below the hidden text) when `customContent` is true. Screens set the title and the text and call show().
Dialog {
    id: dialog
    objectName: "dialogExplanation"

    property string explanationText
    property bool customContent: false

    hasActions: false
    positiveButtonText: ""
    negativeButtonText: qsTr("Close")
    minimumWidth: Units.dp(400)

    Label {
        objectName: "explanationText"
        visible: !dialog.customContent
        width: dialog.minimumWidth - dialog.leftPadding - dialog.rightPadding
        text: dialog.explanationText
        wrapMode: Text.Wrap
        font.family: "Roboto"
        font.weight: Font.Light
        font.pixelSize: Units.dp(14)
    }
}
