import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Material 0.3

// The units' event logs: read them from every connected unit, or erase them there (after one
// question naming how many units that reaches).
Item {
    id: eventLog
    objectName: "peltoEventLog"
    width: parent ? parent.width : Units.dp(800)
    height: card.height + Units.dp(20)

    readonly property var frame: QQC2.ApplicationWindow.window
    readonly property real sideMargin: frame && frame.dynamicMargin !== undefined ? frame.dynamicMargin : 0

    Card {
        id: card
        x: eventLog.sideMargin
        y: Units.dp(10)
        width: eventLog.width - 2 * eventLog.sideMargin
        height: Units.dp(72)
        elevation: 1

        Row {
            anchors { left: parent.left; leftMargin: Units.dp(16); verticalCenter: parent.verticalCenter }
            spacing: Units.dp(16)
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Event Logs")
                style: "dialog"
                color: Theme.accentColor
            }
            IconButton {
                objectName: "requestEventLogButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "file/file_upload"
                onClicked: setupController.requestEventLog()
            }
            IconButton {
                objectName: "deleteEventLogButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "content/delete_sweep"
                onClicked: confirm.ask(qsTr("Erase Event Logs"), qsTr("Erase the event log of"), qsTr("Erase"),
                                       function () { setupController.deleteEventLog() })
            }
        }
    }

    ConfirmAllUnits { id: confirm }
}
