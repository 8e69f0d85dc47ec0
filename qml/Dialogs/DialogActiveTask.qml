import QtQuick 2.15
import Material 0.3

// The progress dialog that many screens reuse: a progress circle with a percentage, a label
// beside it and a content text below. Each user sets the title, the texts and the negative
// button's action before showing it; timedClose() shows the finished state and closes later.
Dialog {
    id: dialog
    objectName: "dialogActiveTask"

    property alias taskProgressContent: contentText
    property alias taskProgressValue: percentage
    property alias taskProgressLabel: label
    property alias taskProgressCircle: circle
    property bool showActions: true
    property string activeLabelText: qsTr("Please wait...")
    property string finishedLabelText: qsTr("Finished")
    property string activeButtonText: qsTr("Abort")
    property string finishedButtonText: qsTr("Done")
    property bool indeterminate: true

    positiveButtonText: ""
    negativeButtonText: activeButtonText
    dismissOnTap: false
    hasActions: showActions

    function timedClose(delay) {
        negativeButtonText = finishedButtonText
        negativeButtonEnabled = false
        circle.indeterminate = false
        circle.value = 1
        percentage.text = "100%"
        label.text = finishedLabelText
        closeTimer.interval = delay
        closeTimer.restart()
    }

    onAboutToShow: {
        finishedLabelText = qsTr("Finished")
        negativeButtonText = activeButtonText
        negativeButtonEnabled = true
        circle.indeterminate = indeterminate
        circle.value = 0
        percentage.text = ""
        contentText.text = ""
        label.text = activeLabelText
        hasActions = showActions
    }

    Timer {
        id: closeTimer
        objectName: "dialogActiveTaskCloseTimer"
        repeat: false
        onTriggered: dialog.close()
    }

    minimumWidth: Units.dp(350)

    Column {
        width: dialog.minimumWidth - dialog.leftPadding - dialog.rightPadding
        spacing: Units.dp(16)

        Row {
            spacing: Units.dp(16)
            ProgressCircle {
                id: circle
                objectName: "taskProgressCircle"
                width: Units.dp(40)
                height: Units.dp(40)
                Label {
                    id: percentage
                    objectName: "taskProgressValue"
                    anchors.centerIn: parent
                    style: "caption"
                }
            }
            Label {
                id: label
                objectName: "taskProgressLabel"
                anchors.verticalCenter: parent.verticalCenter
                style: "subheading"
                text: dialog.activeLabelText
            }
        }
        Label {
            id: contentText
            objectName: "taskProgressContent"
            width: parent.width
            wrapMode: Text.Wrap
        }
    }
}
