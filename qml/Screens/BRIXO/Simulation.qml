import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3

// Expert page "Simulation": buttons that drive the bed monitor by hand – reprocessing, export,
// visits, reports to the web service and the alarms. The stress test and the alarm buttons reach
// the hospital's live web service, so each asks first, naming the service's address. How a
// reprocessing or an export runs and ends is shown under the buttons; a failure also in a dialog
// that stays until it is closed.
Item {
    id: page
    objectName: "simulationPage"

    property bool stressTestRunning: false
    // The visit dialog to open; without one the window's, else the page's own when the file exists.
    property var visitDialog: null
    // The action waiting for the user's confirmation.
    property var pendingAction: null

    readonly property string serviceAddress: String(helper.getSetting("Hospital/RestBaseAdress") || "")
    // Reprocessings and exports asked for here whose end has not been reported yet, and what was
    // last reported of them.
    property int awaitedResults: 0
    property string taskStatus: ""

    // The controller reports both through the notification hub's I/O progress: 1 when done, -1
    // when failed (with the reason), anything else while running.
    function startTask(task) {
        awaitedResults += 1
        taskStatus = ""
        task()
    }

    function taskProgress(text, progress) {
        taskStatus = text
        if (progress !== 1 && progress >= 0)
            return
        awaitedResults = Math.max(0, awaitedResults - 1)
        if (progress < 0) {
            taskFailedDialog.text = text
            taskFailedDialog.open()
        }
    }

    function confirm(what, action) {
        pendingAction = action
        confirmDialog.text = what + "\n" + qsTr("This is reported to the hospital web service at ")
                             + serviceAddress + ".\n" + qsTr("Continue?")
        confirmDialog.open()
    }

    // An alarm change is always followed by a report to the web service.
    function changeAlarm(alarm) {
        switch (alarm) {
        case "setBedExit": hospitalController.bedExit(); break
        case "clearBedExit": hospitalController.clearBedExit(); break
        case "setMobility": hospitalController.mobilityAlert(); break
        case "clearMobility": hospitalController.clearMobilityAlert(); break
        case "setBedEdge": hospitalController.setBedEdgeAlarmStatus(true); break
        case "clearBedEdge": hospitalController.setBedEdgeAlarmStatus(false); break
        default: return
        }
        hospitalController.logToRestInterface()
    }

    function setStressTest(on) {
        stressTestRunning = on
    }

    function openVisitDialog() {
        // The bedside window's visit dialog ("confirmVisit"), when the page sits in that window.
        var dialog = visitDialog
        if (!dialog && typeof window !== "undefined" && window && window.confirmVisit)
            dialog = window.confirmVisit
        if (dialog) {
            dialog.open()
            return
        }
        var component = Qt.createComponent("DialogVisit.qml")
        if (component.status !== Component.Ready) {
            console.log("Visit dialog not available: " + component.errorString())
            return
        }
        var dialog = component.createObject(page)
        if (dialog)
            dialog.open()
    }

    Connections {
        target: typeof notificationHub !== "undefined" ? notificationHub : null
        ignoreUnknownSignals: true
        enabled: page.awaitedResults > 0
        function onProgressIO(InfoString, Progress) { page.taskProgress(InfoString, Progress) }
    }

    Timer {
        id: stressTimer
        objectName: "stressTestTimer"
        interval: 160
        repeat: true
        running: page.stressTestRunning
        onTriggered: hospitalController.logToRestInterface()
    }

    Card {
        anchors.centerIn: parent
        width: Math.min(parent.width - Units.dp(32), Units.dp(520))
        height: grid.implicitHeight + Units.dp(32)

        GridLayout {
            id: grid
            anchors.fill: parent
            anchors.margins: Units.dp(16)
            columns: 2
            columnSpacing: Units.dp(8)
            rowSpacing: Units.dp(8)

            SimpleButton {
                objectName: "stressTestButton"
                Layout.fillWidth: true
                Layout.columnSpan: 2
                text: page.stressTestRunning ? qsTr("Disable StressTest") : qsTr("Enable StressTest")
                onClicked: {
                    if (page.stressTestRunning)
                        page.setStressTest(false)
                    else
                        page.confirm(qsTr("Start the stress test (a report every 160 ms)?"),
                                     function () { page.setStressTest(true) })
                }
            }
            SimpleButton {
                objectName: "reprocessButton"
                Layout.fillWidth: true
                text: qsTr("Reprocess all data")
                onClicked: page.startTask(function () { hospitalController.processAllData() })
            }
            SimpleButton {
                objectName: "exportButton"
                Layout.fillWidth: true
                text: qsTr("Export data")
                onClicked: page.startTask(function () { hospitalController.exportMeasurement() })
            }
            SimpleButton {
                objectName: "logVisitButton"
                Layout.fillWidth: true
                text: qsTr("Log visit")
                onClicked: page.openVisitDialog()
            }
            SimpleButton {
                objectName: "logToWebButton"
                Layout.fillWidth: true
                text: qsTr("Log to web")
                onClicked: hospitalController.logToRestInterface()
            }

            Repeater {
                model: [
                    { name: "setBedExitButton", text: qsTr("Set Bed Exit Alarm"), alarm: "setBedExit" },
                    { name: "clearBedExitButton", text: qsTr("Clear Bed Exit Alarm"), alarm: "clearBedExit" },
                    { name: "setMobilityButton", text: qsTr("Set Mobility Alert"), alarm: "setMobility" },
                    { name: "clearMobilityButton", text: qsTr("Clear Mobility Alarm"), alarm: "clearMobility" },
                    { name: "setBedEdgeButton", text: qsTr("Set Bed Edge Alarm"), alarm: "setBedEdge" },
                    { name: "clearBedEdgeButton", text: qsTr("Clear Bed Edge Alarm"), alarm: "clearBedEdge" }
                ]
                delegate: SimpleButton {
                    objectName: modelData.name
                    Layout.fillWidth: true
                    text: modelData.text
                    onClicked: {
                        var alarm = modelData.alarm
                        page.confirm(modelData.text + "?", function () { page.changeAlarm(alarm) })
                    }
                }
            }

            Label {
                objectName: "taskStatus"
                Layout.fillWidth: true
                Layout.columnSpan: 2
                visible: text !== ""
                text: page.taskStatus
                wrapMode: Text.Wrap
            }
        }
    }

    Dialog {
        id: taskFailedDialog
        objectName: "taskFailedDialog"
        title: qsTr("Bed data")
        positiveButtonText: qsTr("Close")
        negativeButtonText: ""
        dismissOnTap: false
    }

    Dialog {
        id: confirmDialog
        objectName: "simulationConfirmDialog"
        title: qsTr("Hospital web service")
        positiveButtonText: qsTr("Continue")
        negativeButtonText: qsTr("Cancel")
        onAccepted: {
            var action = page.pendingAction
            page.pendingAction = null
            if (action)
                action()
        }
        onRejected: page.pendingAction = null
    }
}
