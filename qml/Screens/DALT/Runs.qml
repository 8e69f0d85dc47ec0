import QtQuick 2.15
import Material 0.3
import "../.."
import "../../Components"

// The runs tab: the stored runs (athlete, run time, number, description, start) with the run
// filter; a tap opens a run, the add button a new run of the last athlete.
Item {
    id: runsTab
    objectName: "runsTab"

    readonly property real sideMargin: typeof dynamicMargin !== "undefined" ? dynamicMargin : 0

    width: parent ? parent.width : implicitWidth
    height: column.height + Units.dp(96)

    function isValidDate(value) {
        return runScripts.__isValidDate(value)
    }

    // The run time of a listed run: from the run's own start and end when both are stored, else
    // from the measurement's; "Running..." until the measurement has ended.
    function runTimeText(startTime, stopTime, runStartTime, runStopTime) {
        if (!isValidDate(startTime) || !isValidDate(stopTime) || stopTime.getTime() <= startTime.getTime())
            return qsTr("Running...")
        if (isValidDate(runStartTime) && isValidDate(runStopTime))
            return runScripts.msToTimeString(runStopTime.getTime() - runStartTime.getTime())
        return runScripts.msToTimeString(stopTime.getTime() - startTime.getTime())
    }

    // A run as the list shows it: its number, its description and when it began.
    function runText(number, description, start) {
        var text = qsTr("Run") + " " + (number !== undefined ? number : "")
        if (description !== undefined && String(description) !== "")
            text += ": " + description
        if (isValidDate(start))
            text += ", " + runScripts.getFormattedDate(start) + " " + runScripts.getFormattedTime(start)
        return text
    }

    function openRun(measurement) {
        if (typeof pageStack === "undefined" || !pageStack)
            return null
        return pageStack.push(Qt.resolvedUrl("MeasurementDetails.qml"), { activeMeasurement: measurement })
    }

    function openFilter() {
        var component = Qt.createComponent("qrc:/qml/Dialogs/DialogFilterMeasurements.qml")
        if (component.status !== Component.Ready) {
            console.log("Run filter unavailable: " + component.errorString())
            return
        }
        var dialog = component.createObject(runsTab, { title: qsTr("Filter Runs") })
        dialog.closed.connect(dialog.destroy)
        dialog.show()
    }

    Scripts { id: runScripts }

    Column {
        id: column
        x: runsTab.sideMargin + Units.dp(8)
        y: Units.dp(8)
        width: runsTab.width - 2 * x
        spacing: Units.dp(8)

        Rectangle {
            width: parent.width
            height: Units.dp(40)
            color: Theme.primaryColor
            Row {
                anchors { left: parent.left; leftMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                Label { width: (column.width - Units.dp(200)) * 0.3; text: qsTr("Athlete"); color: "white" }
                Label { width: (column.width - Units.dp(200)) * 0.7; text: qsTr("Run Info"); color: "white" }
                Label { width: Units.dp(150); text: qsTr("Date"); color: "white" }
            }
            IconButton {
                objectName: "runFilterButton"
                anchors { right: parent.right; rightMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                iconName: "action/settings"
                color: "white"
                onClicked: runsTab.openFilter()
            }
        }

        ExplainedEmptyRow {
            visible: runs.count === 0
            text: qsTr("No Runs yet")
            explanation: qsTr("This list will display all your Runs.")
        }

        Repeater {
            id: runs
            objectName: "runRows"
            model: filteredMeasurementsModel
            delegate: View {
                objectName: "runRow_" + MeasurementID
                width: column.width
                height: Units.dp(64)
                elevation: 1
                backgroundColor: "white"

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        if (typeof dialogIO !== "undefined" && dialogIO)
                            dialogIO.show()
                        runsTab.openRun(measurementsModel.getByIdString(MeasurementID))
                    }
                }
                Row {
                    anchors { left: parent.left; leftMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                    Column {
                        width: (column.width - Units.dp(200)) * 0.3
                        Label {
                            width: parent.width
                            text: LabelText
                            font.pixelSize: Units.dp(16)
                            color: Theme.accentColor
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "runTime"
                            text: runsTab.runTimeText(StartTime, StopTime, RunStartTime, RunStopTime)
                        }
                    }
                    Row {
                        width: (column.width - Units.dp(200)) * 0.7
                        spacing: Units.dp(8)
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Units.dp(30)
                            height: Units.dp(30)
                            radius: Units.dp(4)
                            color: Theme.backgroundColor
                            Label { objectName: "runNumber"; anchors.centerIn: parent; text: RunNumber !== undefined ? RunNumber : "" }
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: RunDescription !== undefined ? RunDescription : ""
                        }
                    }
                    Column {
                        width: Units.dp(150)
                        Label { text: runScripts.getFormattedDate(RunStartTime) }
                        Label { text: runScripts.getFormattedTime(RunStartTime) }
                    }
                }
                IconButton {
                    objectName: "deleteRunButton"
                    anchors { right: parent.right; rightMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                    iconName: "content/delete_sweep"
                    onClicked: {
                        deleteDialog.measurementID = MeasurementID
                        deleteDialog.label = LabelText
                        deleteDialog.runText = runsTab.runText(RunNumber, RunDescription, RunStartTime)
                        deleteDialog.show()
                    }
                }
            }
        }
    }

    ActionButton {
        objectName: "newRunButton"
        anchors { right: parent.right; rightMargin: runsTab.sideMargin + Units.dp(16); bottom: parent.bottom; bottomMargin: Units.dp(16) }
        iconName: "content/add"
        action: Action {
            name: qsTr("&New")
            iconName: "content/add"
            shortcut: "Ctrl+N"
            onTriggered: runsTab.openRun(null)
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteRunDialog"
        property string measurementID
        property string label
        property string runText
        title: qsTr("Delete Run")
        text: qsTr("Are you sure to delete the following Run?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        // The athlete, and below it which of the athlete's runs.
        Column {
            spacing: Units.dp(4)
            Label { objectName: "deleteRunAthlete"; text: deleteDialog.label; color: Theme.accentColor }
            Label { objectName: "deleteRunInfo"; text: deleteDialog.runText }
        }
        onAccepted: measurementsModel.deleteMeasurement(measurementID)
    }
}
