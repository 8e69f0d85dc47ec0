import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 1.4 as QQC1
import Material 0.3
import "../Components"

// Exports a measurement as CSV files: which tracks and units, in separate files or one, with
// comma or tab, fixed width or not. The file choices are settings, read again at each opening.
// Both selections start full whenever `measurementObj` is set; an export that would write
// nothing (no file layout, no track or no unit ticked) cannot be started: the dialog says why
// and stays open for the choice to be fixed.
Dialog {
    id: dialog
    objectName: "dialogExport"

    property var measurementObj: null
    // Set by callers; the export itself does not use it.
    property string kitID: ""
    property bool devicesSelectable: true
    property bool tracksSelectable: true

    // The whole lists of the measurement and the ids ticked now (each id at most once).
    property var allDevices: []
    property var allTracks: []
    property var selectedDevices: []
    property var selectedTracks: []

    property alias separateFilesBox: separateFiles
    property alias singleFileBox: singleFile
    property alias commaRadio: commaSeparated
    property alias tabRadio: tabSeparated
    property alias fixedWidthBox: fixedWidth
    // Why the export cannot start now; empty when it can.
    readonly property string refusalText: refusal()

    title: qsTr("Export Measurement")
    positiveButtonText: qsTr("Export")
    positiveButtonEnabled: refusalText === ""
    dismissOnTap: false
    minimumWidth: Units.dp(450)

    onMeasurementObjChanged: {
        allDevices = measurementObj ? measurementObj.getDeviceSerialsStringInMeasurement() : []
        allTracks = measurementObj ? measurementObj.getTrackIDsForMeasurement() : []
        selectedDevices = allDevices.slice()
        selectedTracks = allTracks.slice()
    }

    // Adds or removes one id; the list never holds an id twice.
    function withId(list, id, on) {
        var result = []
        for (var i = 0; i < list.length; ++i) {
            if (String(list[i]) !== String(id))
                result.push(list[i])
        }
        if (on)
            result.push(id)
        return result
    }

    function setTrack(id, on) { selectedTracks = withId(selectedTracks, id, on) }
    function setDevice(serial, on) { selectedDevices = withId(selectedDevices, serial, on) }
    function contains(list, id) {
        for (var i = 0; i < list.length; ++i) {
            if (String(list[i]) === String(id))
                return true
        }
        return false
    }

    function loadSettings() {
        separateFiles.checked = String(helper.getSetting("Exporter/exportSeparateCSVFiles")) === "true"
        singleFile.checked = String(helper.getSetting("Exporter/exportSingleCSVFile")) === "true"
        if (String(helper.getSetting("Exporter/exportSeparationChar")) === "\t")
            tabSeparated.checked = true
        else
            commaSeparated.checked = true
        fixedWidth.checked = String(helper.getSetting("Exporter/exportFixedWidth")) === "true"
    }

    function saveSettings() {
        helper.setSetting("Exporter/exportSeparateCSVFiles", separateFiles.checked ? "true" : "false")
        helper.setSetting("Exporter/exportSingleCSVFile", singleFile.checked ? "true" : "false")
        helper.setSetting("Exporter/exportSeparationChar", tabSeparated.checked ? "\t" : ",")
        helper.setSetting("Exporter/exportFixedWidth", fixedWidth.checked ? "true" : "false")
    }

    // The reason an export may not start, or "" when it may.
    function refusal() {
        if (!separateFiles.checked && !singleFile.checked)
            return qsTr("Please select at least one file to export!")
        // An empty list would reach the exporter as "everything".
        if (selectedTracks.length === 0)
            return qsTr("Please select at least one track to export!")
        if (selectedDevices.length === 0)
            return qsTr("Please select at least one device to export!")
        return ""
    }

    // Hands the export to the program and shows its task; false (the dialog open with the
    // reason) when it may not start.
    function startExport() {
        if (refusal() !== "") {
            if (!showing)
                show()
            return false
        }
        var measurement = typeof activeMeasurement !== "undefined" && activeMeasurement ? activeMeasurement
                                                                                         : measurementObj
        dialogIO.startTask(qsTr("Exporting measurement"), false)
        saveSettings()
        measurementController.exportMeasurement(measurement, selectedDevices, selectedTracks)
        return true
    }

    onAboutToShow: loadSettings()
    onAccepted: startExport()

    QQC1.ExclusiveGroup { id: separatorGroup }

    Column {
        width: parent.width
        spacing: Units.dp(8)

        MenuCollapser {
            id: tracksPanel
            objectName: "exportTracksPanel"
            width: parent.width
            visible: dialog.tracksSelectable
            title: qsTr("Exported Tracks")
            expanded: false
            animated: false

            Column {
                width: tracksPanel.width
                Row {
                    spacing: Units.dp(8)
                    Button {
                        objectName: "tracksAll"
                        text: qsTr("All")
                        onClicked: dialog.selectedTracks = dialog.allTracks.slice()
                    }
                    Button {
                        objectName: "tracksNone"
                        text: qsTr("None")
                        onClicked: dialog.selectedTracks = []
                    }
                }
                Repeater {
                    objectName: "trackBoxes"
                    model: dialog.allTracks
                    delegate: CheckBox {
                        objectName: "trackBox_" + modelData
                        text: helper.trackLabelFromID(parseInt(modelData))
                        // The box shows the selection; a click changes the selection, not the box.
                        checkable: false
                        checked: dialog.contains(dialog.selectedTracks, modelData)
                        onClicked: dialog.setTrack(modelData, !checked)
                    }
                }
            }
        }

        MenuCollapser {
            id: devicesPanel
            objectName: "exportDevicesPanel"
            width: parent.width
            visible: dialog.devicesSelectable
            title: qsTr("Exported Devices")
            expanded: false
            animated: false

            Column {
                width: devicesPanel.width
                Row {
                    spacing: Units.dp(8)
                    Button {
                        objectName: "devicesAll"
                        text: qsTr("All")
                        onClicked: dialog.selectedDevices = dialog.allDevices.slice()
                    }
                    Button {
                        objectName: "devicesNone"
                        text: qsTr("None")
                        onClicked: dialog.selectedDevices = []
                    }
                }
                Repeater {
                    objectName: "deviceBoxes"
                    model: dialog.allDevices
                    delegate: CheckBox {
                        objectName: "deviceBox_" + modelData
                        text: helper.getDeviceLabelBySerialString(modelData)
                        checkable: false
                        checked: dialog.contains(dialog.selectedDevices, modelData)
                        onClicked: dialog.setDevice(modelData, !checked)
                    }
                }
            }
        }

        Label { text: qsTr("Exported files:"); style: "body2" }
        CheckBox { id: separateFiles; objectName: "separateFilesBox"; text: qsTr("Tracks in separate files") }
        CheckBox { id: singleFile; objectName: "singleFileBox"; text: qsTr("All tracks in one file") }
        Label { text: qsTr("Separator to use:"); style: "body2" }
        RadioButton {
            id: commaSeparated
            objectName: "commaRadio"
            text: qsTr("Comma separated")
            checked: true
            exclusiveGroup: separatorGroup
        }
        RadioButton {
            id: tabSeparated
            objectName: "tabRadio"
            text: qsTr("Tab separated")
            exclusiveGroup: separatorGroup
        }
        CheckBox { id: fixedWidth; objectName: "fixedWidthBox"; text: qsTr("Fixed width export") }
        Label {
            objectName: "exportRefusal"
            width: parent.width
            visible: dialog.refusalText !== ""
            text: dialog.refusalText
            color: "#F44336"
            wrapMode: Text.Wrap
        }
    }
}
