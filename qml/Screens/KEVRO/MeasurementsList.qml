import QtQuick 2.15
import Material 0.3
import "../.."

// One list of measurements of the measurements tab: a coloured header band with the row count,
// short rows (subjects, duration, start and stop) or full rows (with the distance of start and
// stop to `dateTime`), an optional delete icon per row, and a text with an explanation when the
// list is empty. The page that holds it opens and deletes the measurements.
Item {
    id: list
    objectName: "measurementsList"

    property string header
    property string emptyLabel: qsTr("No items")
    property string emptyDescription: qsTr("No items to show in this view.")
    property var model: null
    property color itemColor: "white"
    property bool fullEntry: false
    property date dateTime: new Date()
    property bool showDeleteButton: true
    // A fixed height lets the rows scroll inside the list; 0 makes the list as high as its rows.
    property real fixedHeight: 0

    readonly property int count: view.count
    readonly property real rowHeight: fullEntry ? Units.dp(170) : Units.dp(80)

    signal measurementClicked(string measurementId)
    signal deleteClicked(string measurementId, string label)

    implicitHeight: fixedHeight > 0 ? fixedHeight
                                    : headerBand.height + Math.max(Units.dp(60), view.contentHeight) + Units.dp(8)

    Scripts { id: commonScripts }

    // Whole seconds between the instant and now, as days, hours and minutes, and which way.
    function relativeText(instant, pastWord, futureWord) {
        if (!(instant instanceof Date) || isNaN(instant.getTime()))
            return ""
        var seconds = Math.round((instant.getTime() - dateTime.getTime()) / 1000)
        return commonScripts.secsToDHMString(Math.abs(seconds), 2) + (seconds < 0 ? pastWord : futureWord)
    }

    function dateText(value) {
        return commonScripts.getFormattedDate(value) + " " + commonScripts.getFormattedTime(value)
    }

    Rectangle {
        id: headerBand
        objectName: "listHeader"
        width: parent.width
        height: Units.dp(40)
        color: list.itemColor
        Label {
            objectName: "listHeaderText"
            anchors.verticalCenter: parent.verticalCenter
            x: Units.dp(16)
            style: "title"
            text: list.header + " (" + view.count + ")"
        }
    }

    ListView {
        id: view
        objectName: "measurementsView"
        anchors.top: headerBand.bottom
        anchors.topMargin: Units.dp(4)
        width: parent.width
        height: list.fixedHeight > 0 ? list.height - headerBand.height - Units.dp(4) : contentHeight
        interactive: list.fixedHeight > 0
        clip: true
        spacing: Units.dp(4)
        model: list.model

        delegate: Rectangle {
            id: row
            objectName: "measurementRow_" + model.MeasurementID
            width: view.width
            height: list.rowHeight
            color: list.itemColor
            radius: Units.dp(2)

            MouseArea {
                anchors.fill: parent
                onClicked: list.measurementClicked(model.MeasurementID)
            }

            Column {
                anchors.left: parent.left
                anchors.right: deleteIcon.left
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: Units.dp(16)
                spacing: Units.dp(4)

                Label {
                    objectName: "rowLabel"
                    width: parent.width
                    text: model.LabelText
                    style: "subheading"
                    color: Theme.accentColor
                    elide: Text.ElideRight
                }
                // Short rows.
                Label {
                    objectName: "rowSummary"
                    visible: !list.fullEntry
                    text: model.NumberOfKits + " " + qsTr("Subjects") + "   "
                          + commonScripts.secsToDHMString(model.Duration, 2)
                }
                Label {
                    objectName: "rowPeriod"
                    visible: !list.fullEntry
                    width: parent.width
                    elide: Text.ElideRight
                    text: list.dateText(model.StartTime) + " " + qsTr("to") + " " + list.dateText(model.StopTime)
                }
                // Full rows.
                Label {
                    objectName: "rowSubjects"
                    visible: list.fullEntry
                    text: qsTr("Subjects:") + " " + model.NumberOfKits
                }
                Label {
                    objectName: "rowStart"
                    visible: list.fullEntry
                    text: qsTr("Start:") + " " + list.dateText(model.StartTime) + "   "
                          + list.relativeText(model.StartTime, qsTr("ago"), qsTr("until start"))
                }
                Label {
                    objectName: "rowStop"
                    visible: list.fullEntry
                    text: qsTr("Stop:") + " " + list.dateText(model.StopTime) + "   "
                          + list.relativeText(model.StopTime, qsTr("ago"), qsTr("until finished"))
                }
            }

            IconButton {
                id: deleteIcon
                objectName: "deleteMeasurementIcon"
                anchors.right: parent.right
                anchors.rightMargin: Units.dp(16)
                anchors.verticalCenter: parent.verticalCenter
                visible: list.showDeleteButton
                width: visible ? implicitWidth : 0
                iconName: "content/delete_sweep"
                onClicked: list.deleteClicked(model.MeasurementID, model.LabelText)
            }
        }
    }

    Row {
        objectName: "emptyListItem"
        visible: view.count === 0
        anchors.top: headerBand.bottom
        anchors.topMargin: Units.dp(16)
        x: Units.dp(16)
        spacing: Units.dp(8)
        Label {
            objectName: "emptyLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: list.emptyLabel
            style: "subheading"
        }
        IconButton {
            objectName: "emptyInfoIcon"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "action/info"
            onClicked: {
                dialogExplanation.title = list.emptyLabel
                dialogExplanation.explanationText = list.emptyDescription
                dialogExplanation.show()
            }
        }
    }
}
