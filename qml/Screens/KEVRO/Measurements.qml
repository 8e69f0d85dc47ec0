import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Material 0.3

// The measurements tab: the active, pending and finished measurements in three lists. A timer
// moves the measurements between the lists as their times pass and keeps the relative times
// current; a tap opens the measurement screen, the add button plans a new measurement.
Item {
    id: tab
    objectName: "kevroMeasurementsTab"

    property date now: new Date()
    // The screen a tap opens (the measurement screen).
    property var detailsScreen: Qt.resolvedUrl("MeasurementDetails.qml")
    readonly property int count: activeList.count + pendingList.count + finishedList.count

    width: parent ? parent.width : Units.dp(1000)
    // Room below the card for the add button, so that it covers no row of the lists.
    implicitHeight: card.y + card.height + Units.dp(16) + newButton.height + Units.dp(24)
    height: implicitHeight

    function openMeasurement(measurementId) {
        var measurement = measurementId === "" ? null : measurementsModel.getByIdString(measurementId)
        pageStack.push(detailsScreen, { activeMeasurement: measurement })
    }

    function askDelete(measurementId, label) {
        deleteDialog.measurementId = measurementId
        deleteDialog.label = label
        deleteDialog.show()
    }

    Timer {
        id: statusTimer
        objectName: "measurementStatusTimer"
        interval: 1000
        repeat: true
        running: true
        triggeredOnStart: true
        onTriggered: {
            measurementsModel.updateMeasurementsStatus()
            tab.now = new Date()
        }
    }

    Card {
        id: card
        objectName: "measurementsCard"
        x: dynamicMargin + Units.dp(16)
        y: Units.dp(16)
        width: parent.width - 2 * dynamicMargin - Units.dp(32)
        height: grid.implicitHeight + Units.dp(32)

        GridLayout {
            id: grid
            anchors.fill: parent
            anchors.margins: Units.dp(16)
            columns: 2
            columnSpacing: Units.dp(16)
            rowSpacing: Units.dp(16)

            MeasurementsList {
                id: activeList
                objectName: "activeMeasurementsList"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                Layout.preferredHeight: Units.dp(230)
                fixedHeight: Units.dp(230)
                header: qsTr("Active")
                model: filteredMeasurementsActiveModel
                itemColor: "#fff1a7"
                fullEntry: true
                dateTime: tab.now
                showDeleteButton: false
                emptyLabel: qsTr("No active measurements.")
                emptyDescription: qsTr("The currently active measurement will show up here.")
                onMeasurementClicked: tab.openMeasurement(measurementId)
            }
            MeasurementsList {
                id: pendingList
                objectName: "pendingMeasurementsList"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.preferredHeight: implicitHeight
                header: qsTr("Pending")
                model: filteredMeasurementsPendingModel
                itemColor: "#ccf5ff"
                // Full rows: a planned measurement shows how long until it starts.
                fullEntry: true
                dateTime: tab.now
                emptyLabel: qsTr("No pending measurements.")
                emptyDescription: qsTr("Set a new measurement to show up here.")
                onMeasurementClicked: tab.openMeasurement(measurementId)
                onDeleteClicked: tab.askDelete(measurementId, label)
            }
            MeasurementsList {
                id: finishedList
                objectName: "finishedMeasurementsList"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                Layout.preferredHeight: implicitHeight
                header: qsTr("Finished")
                model: filteredMeasurementsFinishedModel
                itemColor: "#DAFFC7"
                dateTime: tab.now
                emptyLabel: qsTr("No finished measurements.")
                emptyDescription: qsTr("Completed measurements will show up here.")
                onMeasurementClicked: tab.openMeasurement(measurementId)
                onDeleteClicked: tab.askDelete(measurementId, label)
            }
        }
    }

    ActionButton {
        id: newButton
        objectName: "newMeasurementButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Units.dp(24)
        iconName: "content/add"
        onClicked: tab.openMeasurement("")
    }
    // Only while the tab is shown: the kits tab binds the same keys.
    QQC2.Action {
        text: qsTr("&New")
        shortcut: "Ctrl+N"
        enabled: tab.visible
        onTriggered: tab.openMeasurement("")
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteMeasurementDialog"
        property string measurementId
        property string label
        title: qsTr("Delete Measurement")
        text: qsTr("Are you sure to delete the following measurement?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        Label {
            objectName: "deleteMeasurementLabel"
            text: deleteDialog.label
            style: "subheading"
        }
        onAccepted: measurementsModel.deleteMeasurement(measurementId)
    }
}
