import QtQuick 2.15
import Material 0.3

// The one row of an empty list: its text and an info button that opens the window's
// explanation dialog with `title` (the row's text unless set) and `explanation`.
Row {
    id: emptyRow
    objectName: "emptyListRow"

    property string text
    property string title: text
    property string explanation

    spacing: Units.dp(8)

    function explain() {
        if (typeof dialogExplanation === "undefined" || !dialogExplanation)
            return
        dialogExplanation.title = emptyRow.title
        dialogExplanation.explanationText = emptyRow.explanation
        dialogExplanation.show()
    }

    Label {
        objectName: "emptyListText"
        anchors.verticalCenter: parent.verticalCenter
        text: emptyRow.text
        style: "subheading"
    }
    IconButton {
        objectName: "emptyListInfo"
        anchors.verticalCenter: parent.verticalCenter
        iconName: "action/info_outline"
        onClicked: emptyRow.explain()
    }
}
