import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem

// The list of stored measurements: one card per measurement with its label, unit count,
// duration, recorded tracks and time span. A tap opens the edition's measurement page with that
// measurement; the add button opens it for a new one; the delete icon asks before the
// measurement and its files go. Expects the main window frame around it (`pageStack`,
// `dynamicMargin`, `dialogExplanation`, `commonScripts`).
Item {
    id: measurementsScreen
    objectName: "measurementsScreen"

    // The page a tap opens; the edition's own measurement page.
    property var detailsScreen: Qt.resolvedUrl("Screens/" + helper.getAppCodeName() + "/MeasurementDetails.qml")
    readonly property int count: measurementList.count
    readonly property bool rawData: helper.getAppCodeName() === "MIRVO"
    property alias deleteDialog: deleteDialog

    width: parent ? parent.width : Units.dp(1000)
    height: card.y + card.height + addButton.height + Units.dp(32)

    // Opens the measurement page for the row's measurement (null for a new one, and for an id
    // the model no longer knows: the page then starts a new measurement).
    function openMeasurement(idText) {
        var measurement = idText === "" ? null : measurementsModel.getByIdString(idText)
        pageStack.push(detailsScreen, { activeMeasurement: measurement })
    }

    function askDelete(idText, label) {
        deleteDialog.measurementID = idText
        deleteDialog.measurementLabel = label
        deleteDialog.show()
    }

    Card {
        id: card
        objectName: "measurementsCard"
        flat: true
        x: dynamicMargin + Units.dp(8)
        y: Units.dp(8)
        width: measurementsScreen.width - 2 * dynamicMargin - Units.dp(16)
        height: Math.max(measurementList.count === 0 ? emptyRow.height + Units.dp(16) : 0,
                         measurementList.contentHeight + Units.dp(16))

        ListItem.Standard {
            id: emptyRow
            objectName: "noMeasurementsRow"
            visible: measurementList.count === 0
            y: Units.dp(8)
            width: parent.width
            text: qsTr("No measurements yet")
            interactive: false
            secondaryItem: IconButton {
                objectName: "noMeasurementsInfo"
                y: parent ? (parent.height - height) / 2 : 0
                iconName: "action/info_outline"
                onClicked: {
                    dialogExplanation.title = qsTr("No measurements yet")
                    dialogExplanation.explanationText = qsTr("This list will display all your measurements.")
                    dialogExplanation.show()
                }
            }
        }

        ListView {
            id: measurementList
            objectName: "measurementList"
            x: Units.dp(8)
            y: Units.dp(8)
            width: parent.width - Units.dp(16)
            height: contentHeight
            interactive: false
            spacing: Units.dp(10)
            model: filteredMeasurementsModel
            delegate: measurementRow
        }

        Scrollbar { flickableItem: measurementList }
    }

    Component {
        id: measurementRow

        ListItem.BaseListItem {
            id: row
            objectName: "measurementRow_" + MeasurementID
            width: ListView.view.width
            height: rowContent.height + Units.dp(16)
            elevation: 1
            margins: Units.dp(8)
            onClicked: measurementsScreen.openMeasurement(MeasurementID)

            Column {
                id: rowContent
                anchors { left: parent.left; right: deleteButton.left; leftMargin: row.margins; rightMargin: row.margins }
                y: Units.dp(8)
                spacing: Units.dp(4)

                Label {
                    objectName: "measurementLabel"
                    width: parent.width
                    text: LabelText
                    color: Theme.accentColor
                    style: "subheading"
                    wrapMode: Text.Wrap
                }
                Flow {
                    width: parent.width
                    spacing: Units.dp(16)
                    Label {
                        objectName: "measurementDevices"
                        text: NumberOfDevices + qsTr(" devices")
                    }
                    Label {
                        objectName: "measurementDuration"
                        text: commonScripts.secsToTimeString(Duration, 3)
                    }
                    Row {
                        objectName: "measurementTracks"
                        spacing: Units.dp(4)
                        Repeater {
                            // As the raw-data page shows them (a live view's unit state left out).
                            model: measurementsScreen.rawData ? commonScripts.recordedTrackIDs(TrackIDs)
                                                              : commonScripts.filterTrackIDs(TrackIDs)
                            delegate: Icon {
                                // The role lists the ids as decimal texts.
                                name: commonScripts.getTrackIdIcon(parseInt(modelData, 10))
                                size: Units.dp(20)
                            }
                        }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: Units.dp(16)
                    Label {
                        objectName: "measurementFrom"
                        text: qsTr("From") + " " + commonScripts.getFormattedDate(StartTime) + " "
                              + commonScripts.getFormattedTime(StartTime)
                    }
                    Label {
                        objectName: "measurementTo"
                        text: qsTr("To") + " " + commonScripts.getFormattedDate(StopTime) + " "
                              + commonScripts.getFormattedTime(StopTime)
                    }
                }
            }

            IconButton {
                id: deleteButton
                objectName: "measurementDelete"
                anchors { right: parent.right; rightMargin: row.margins; verticalCenter: parent.verticalCenter }
                iconName: "content/delete_sweep"
                onClicked: measurementsScreen.askDelete(MeasurementID, LabelText)
            }
        }
    }

    ActionButton {
        id: addButton
        objectName: "addMeasurementButton"
        anchors { right: card.right; top: card.bottom; topMargin: Units.dp(16) }
        action: Action {
            name: qsTr("&New")
            iconName: "content/add"
            shortcut: "Ctrl+N"
            onTriggered: measurementsScreen.openMeasurement("")
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "deleteMeasurementDialog"

        property string measurementID
        property string measurementLabel

        title: qsTr("Delete Measurement")
        text: qsTr("Are you sure to delete the following measurement?")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")

        Label {
            objectName: "deleteMeasurementLabel"
            width: parent.width
            text: deleteDialog.measurementLabel
            style: "subheading"
            wrapMode: Text.Wrap
        }

        onAccepted: measurementsModel.deleteMeasurement(measurementID)
    }
}
