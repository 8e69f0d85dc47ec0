import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Material 0.3

// The units' event logs: read them from every connected unit, or erase them there (after one
// question naming how many units that reaches). Below, what the last read or erase did: each
// unit's entries (or that it has none), which units erased, which did not answer.
Item {
    id: eventLog
    objectName: "peltoEventLog"
    width: parent ? parent.width : Units.dp(800)
    height: card.height + report.height + Units.dp(30)

    readonly property var frame: QQC2.ApplicationWindow.window
    readonly property real sideMargin: frame && frame.dynamicMargin !== undefined ? frame.dynamicMargin : 0

    // What the last read or erase did: the entries read per unit, or which units erased their
    // log; it stays until the next one.
    property string reportText: ""
    // The number of the round a command sent from this page awaits (0: none); reports of other
    // rounds (another page's, a set-up's) are not this page's.
    property int __awaitedRound: 0

    function send(name, action) {
        reportText = qsTr("%1: sent, waiting for the units' answers...").arg(name)
        __awaitedRound = action()
    }

    Connections {
        target: setupController
        function onCommandRoundEnded(round, command, report, allAnswered) {
            if (round !== eventLog.__awaitedRound)
                return
            eventLog.__awaitedRound = 0
            eventLog.reportText = report
        }
    }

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
                onClicked: eventLog.send(qsTr("Event log read"), function () { return setupController.requestEventLog() })
            }
            IconButton {
                objectName: "deleteEventLogButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "content/delete_sweep"
                onClicked: confirm.ask(qsTr("Erase Event Logs"), qsTr("Erase the event log of"), qsTr("Erase"),
                                       function () {
                                           eventLog.send(qsTr("Event log erase"), function () { return setupController.deleteEventLog() })
                                       })
            }
        }
    }

    Label {
        id: report
        objectName: "eventLogReport"
        x: eventLog.sideMargin + Units.dp(16)
        y: card.y + card.height + Units.dp(10)
        width: eventLog.width - 2 * eventLog.sideMargin - Units.dp(32)
        visible: text !== ""
        text: eventLog.reportText
        wrapMode: Text.Wrap
    }

    ConfirmAllUnits { id: confirm }
}
