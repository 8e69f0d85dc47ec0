import QtQuick 2.15
import Material 0.3

// The progress dialog that many screens reuse: a progress circle with a percentage, a label
// beside it and a content text below. A task starts with startTask() (its title, and whether it
// offers "Abort", whose click emits aborted()); timedClose() shows a success and closes later;
// showFailure() shows a failure with its reason, and showKept() an end that is neither (such as
// nothing to do), each staying until the user closes it with "Done".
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
    // Set once the task has ended (timedClose(), showFailure()) until the next one starts.
    readonly property bool taskEnded: __ended
    readonly property bool taskFailed: __failed
    property bool __ended: false
    property bool __failed: false
    // The end shown stays until the user closes it (a failure, or an end shown by showKept()).
    property bool __kept: false

    // The negative button clicked while the task runs ("Abort"); its "Done" after the end only
    // closes the dialog.
    signal aborted()

    positiveButtonText: ""
    negativeButtonText: activeButtonText
    dismissOnTap: false
    hasActions: showActions

    onRejected: {
        if (!__ended)
            aborted()
    }

    // Starts a task: its title and the running state, also over the end of the task before
    // that the dialog may still show. Only an abortable task shows "Abort".
    function startTask(taskTitle, abortable) {
        title = taskTitle
        if (showing)
            __reset()
        else
            show()
        hasActions = abortable === true
    }

    // A report of the running task under that title; the dialog is shown. A failure on screen
    // stays as it is until the user has closed it (then false).
    function showRunning(taskTitle) {
        if (__kept && showing)
            return false
        title = taskTitle
        if (!showing)
            show()
        return true
    }

    // The task failed: "Failed." with the reason, under `taskTitle` when given, kept on screen
    // with "Done" enabled (also where the dialog has no buttons while tasks run).
    function showFailure(reason, taskTitle) {
        showKept(qsTr("Failed."), reason, taskTitle)
        __failed = true
    }

    // The task ended as `labelText` says, with `reason` below, under `taskTitle` when given;
    // kept on screen with "Done" enabled until the user closes it.
    function showKept(labelText, reason, taskTitle) {
        if (!showing)
            show()
        closeTimer.stop()
        __ended = true
        __kept = true
        if (taskTitle !== undefined)
            title = taskTitle
        finishedLabelText = labelText
        hasActions = true
        negativeButtonText = finishedButtonText
        negativeButtonEnabled = true
        circle.indeterminate = false
        circle.value = 0
        percentage.text = "0%"
        label.text = finishedLabelText
        contentText.text = reason
    }

    // The task succeeded: its end shown, the dialog closed after `delay` ms. An end kept on
    // screen (a failure, showKept()) is not closed by it.
    function timedClose(delay) {
        if (__kept)
            return
        __ended = true
        negativeButtonText = finishedButtonText
        negativeButtonEnabled = false
        circle.indeterminate = false
        circle.value = 1
        percentage.text = "100%"
        label.text = finishedLabelText
        closeTimer.interval = delay
        closeTimer.restart()
    }

    onAboutToShow: __reset()

    function __reset() {
        closeTimer.stop()
        __ended = false
        __failed = false
        __kept = false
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
