import QtQuick 2.15
import Material 0.3

// The cloud share's state, with a button that starts a synchronisation while none runs and a
// progress circle while one does (its state text then contains "Sync:").
Dialog {
    id: dialog
    objectName: "dialogSynchronization"

    readonly property string stateText: typeof cloudSync !== "undefined" && cloudSync ? String(cloudSync.stateString) : ""
    readonly property bool syncRunning: stateText.indexOf("Sync:") >= 0

    title: qsTr("Velkor Cloud Sync")
    positiveButtonText: qsTr("Done")
    negativeButtonText: ""
    minimumWidth: Units.dp(450)
    dismissOnTap: false

    Column {
        width: parent.width
        spacing: Units.dp(16)

        Row {
            spacing: Units.dp(8)
            Label { text: qsTr("Status:"); style: "body2" }
            Label { objectName: "syncState"; text: dialog.stateText; wrapMode: Text.Wrap }
        }

        Column {
            objectName: "syncIdle"
            visible: !dialog.syncRunning
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Units.dp(4)
            IconButton {
                objectName: "syncButton"
                anchors.horizontalCenter: parent.horizontalCenter
                iconName: "notification/sync"
                size: Units.dp(32)
                onClicked: cloudSync.autoSync()
            }
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Synchronize") }
        }

        Column {
            objectName: "syncRunning"
            visible: dialog.syncRunning
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Units.dp(4)
            ProgressCircle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Units.dp(32)
                height: Units.dp(32)
                indeterminate: true
            }
            Label { anchors.horizontalCenter: parent.horizontalCenter; text: qsTr("Please wait...") }
        }
    }
}
