import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import "../.."

// Progress of the processing of a measurement's kits: the kits done of all, one line per kit
// being processed with its percentage, and the time since the dialog opened. "Abort" stops the
// processor; timedClose() shows the finished state and closes later; showFailure() shows why
// the processing failed until the user closes the dialog with "Done".
Dialog {
    id: dialog
    objectName: "dialogKevroProcessing"

    property int kitsProcessed: 0
    property int kitsTotal: 0
    property var kitsProcessingModel: []
    property string activeLabelText: qsTr("Please wait...")
    property string finishedLabelText: qsTr("Finished.")
    property string activeButtonText: qsTr("Abort")
    property string finishedButtonText: qsTr("Done")
    property int timeProcessing: 0
    property alias progressCircle: circle
    property alias percentageLabel: percentage
    property alias statusLabel: label
    property alias actionButton: button

    positiveButtonText: ""
    negativeButtonText: ""
    hasActions: false
    dismissOnTap: false
    minimumWidth: Units.dp(400)

    Scripts { id: commonScripts }

    property bool __failed: false

    function showFailure(text) {
        if (!showing)
            show()
        __failed = true
        closeTimer.stop()
        elapsedTimer.stop()
        button.text = finishedButtonText
        button.enabled = true
        circle.indeterminate = false
        circle.value = 0
        percentage.text = "0%"
        label.text = text
    }

    function timedClose(delay) {
        if (__failed)
            return
        button.text = finishedButtonText
        button.enabled = false
        circle.indeterminate = false
        circle.value = 1
        percentage.text = "100%"
        label.text = finishedLabelText
        elapsedTimer.stop()
        closeTimer.interval = delay
        closeTimer.restart()
    }

    onAboutToShow: {
        __failed = false
        closeTimer.stop()
        button.text = activeButtonText
        button.enabled = true
        circle.indeterminate = true
        circle.value = 0
        percentage.text = ""
        label.text = activeLabelText
        timeProcessing = 0
        elapsedTimer.restart()
    }
    onKitsProcessedChanged: if (kitsProcessed === kitsTotal) elapsedTimer.stop()
    onKitsTotalChanged: if (kitsProcessed === kitsTotal) elapsedTimer.stop()

    Timer {
        id: elapsedTimer
        objectName: "processingElapsedTimer"
        interval: 1000
        repeat: true
        onTriggered: dialog.timeProcessing++
    }
    Timer {
        id: closeTimer
        repeat: false
        onTriggered: dialog.close()
    }

    ColumnLayout {
        width: dialog.minimumWidth - dialog.leftPadding - dialog.rightPadding
        spacing: Units.dp(12)

        RowLayout {
            spacing: Units.dp(16)
            ProgressCircle {
                id: circle
                objectName: "processingCircle"
                width: Units.dp(40)
                height: Units.dp(40)
                Label {
                    id: percentage
                    objectName: "processingPercentage"
                    anchors.centerIn: parent
                    style: "caption"
                }
            }
            Label {
                id: label
                objectName: "processingLabel"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                style: "subheading"
            }
        }
        Label {
            objectName: "processedKitsText"
            visible: dialog.kitsTotal > 0
            text: qsTr("Processed ") + dialog.kitsProcessed + qsTr(" of ") + dialog.kitsTotal + qsTr(" Kits")
        }
        Repeater {
            objectName: "kitProgressRepeater"
            model: dialog.kitsProcessingModel
            delegate: RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "kitProgressName"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: qsTr("Processing ") + modelData.KitName + "..."
                }
                Label {
                    objectName: "kitProgressPercent"
                    horizontalAlignment: Text.AlignRight
                    text: modelData.KitProcess + "%"
                }
            }
        }
        RowLayout {
            visible: dialog.kitsTotal > 0
            Label { text: qsTr("Processing time:") }
            Label {
                objectName: "processingTimeText"
                text: commonScripts.secsToTimeString(dialog.timeProcessing, 3)
            }
        }
        Button {
            id: button
            objectName: "processingButton"
            Layout.alignment: Qt.AlignRight
            text: dialog.activeButtonText
            onClicked: {
                if (dialog.__failed) {
                    dialog.close()
                    return
                }
                text = qsTr("Aborting...")
                processorController.abortProcessing()
            }
        }
    }
}
