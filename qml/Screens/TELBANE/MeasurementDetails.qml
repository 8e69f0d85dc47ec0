import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import AppEnum 1.0
import DoriKitEnum 1.0
import DoriPlaceRoleEnum 1.0
import ProcessorEnum 1.0
import TrackEnum 1.0
import "../.."
import "../../Components"
import "../../Dialogs"

// A football measurement: a new recording (name, location, players, start) followed live on the
// pitch with the radio statistics, or an existing one with its players replayed on the pitch.
Page {
    id: details
    objectName: "telbaneMeasurementDetails"

    property var activeMeasurement: null
    property bool liveMode: false
    readonly property bool isNew: activeMeasurement === null
    property alias nameField: nameField
    property alias locationMenu: locationMenu
    property alias placeView: placeView
    property alias plotter: plotter
    property alias startButton: startButton
    property alias uploadDialog: uploadDialog
    property alias playersList: playersList
    property alias statsTable: statsTable

    readonly property var shownPlace: placeView.place
    // The page's own script library (the window's is not needed for these helpers).
    Scripts { id: pageScripts }
    // The measurement shown is still recording (only then "Stop" has something to end).
    readonly property bool recordingOpen: !isNew && pageScripts.isRecordingOpen(activeMeasurement)

    // Why a start now would record nothing (no unit would take part); empty when it may start.
    // Re-read whenever the players' selection or the location's anchors change.
    readonly property string startRefusal: { __startInputs; return whyStartRefused() }
    property int __startInputs: 0

    title: isNew ? qsTr("New Measurement") : qsTr("Measurement ") + activeMeasurement.LabelText
    actionBar.maxActionCount: width < Units.dp(500) ? 1 : 7

    actions: [
        Action {
            name: qsTr("Stop")
            iconName: "av/stop_circle_outline"
            enabled: details.recordingOpen
            onTriggered: details.stop()
        },
        Action {
            name: qsTr("Upload")
            iconName: "file/file_upload"
            enabled: !details.isNew
            // The dialog first: the upload may report its end at once (nothing to upload).
            onTriggered: {
                uploadDialog.startTask(qsTr("Uploading"), true)
                uploadController.uploadTelbaneMeasurement(details.activeMeasurement)
            }
        },
        Action {
            name: qsTr("Process")
            iconName: "editor/multiline_chart"
            enabled: !details.isNew
            onTriggered: details.showProcessorChooser()
        },
        Action {
            name: qsTr("Export")
            iconName: "action/assignment"
            enabled: !details.isNew
            // The task dialog names the folder the files go to (the exports folder itself).
            onTriggered: {
                if (typeof dialogIO !== "undefined") {
                    dialogIO.startTask(qsTr("Exporting measurement"), false)
                    dialogIO.taskProgressContent.text = qsTr("Files are written to: ") + helper.getExportPath()
                }
                measurementController.exportMeasurement(details.activeMeasurement)
            }
        }
    ]

    // A refusal (`kept`) stays until the user closes it; other news closes by itself.
    function notify(text, kept) {
        if (typeof snackbar === "undefined" || !snackbar)
            return
        if (kept)
            snackbar.openKept(text)
        else
            snackbar.open(text)
    }

    function showProcessorChooser() {
        var component = Qt.createComponent("qrc:/qml/Dialogs/ProcessorChooser.qml")
        if (component.status !== Component.Ready) {
            console.log("Processor chooser unavailable: " + component.errorString())
            return
        }
        var chooser = component.createObject(details)
        chooser.closed.connect(chooser.destroy)
        chooser.show()
    }

    // ---- selection of an existing measurement ----
    function selectMeasurement(measurement) {
        activeMeasurement = measurement
        nameField.enabled = false
        configuration.expanded = false
        __loading = measurement
        measurement.loadedMeasurementDataFromDisk.connect(finishSelection)
        measurement.parallelLoadMeasurementDataFromDisk()
    }

    // The measurement whose data are being loaded; its end finishes the selection, unless the
    // page went first.
    property var __loading: null
    Component.onDestruction: {
        if (__loading)
            __loading.loadedMeasurementDataFromDisk.disconnect(finishSelection)
    }

    function finishSelection() {
        var measurement = activeMeasurement
        if (__loading)
            __loading.loadedMeasurementDataFromDisk.disconnect(finishSelection)
        __loading = null
        if (!measurement)
            return
        nameField.text = measurement.LabelText
        var first = measurement.getMinSample(TrackIDs.DW1000_3DPOSITION)
        var last = measurement.getMaxSample(TrackIDs.DW1000_3DPOSITION)
        plotter.startSetupPlotter(measurement, 0)
        plotter.setMinMaxSampleNumber(first, last)
        kitInMeasurementModel.loadKitsForMeasurement(measurement)
        kitInMeasurementModel.Places.loadPlaceInMeasurement(measurement.MeasurementIdString)
        placeView.loadPlace(kitInMeasurementModel.getMeasurementPlace(), true)
        console.log("selected measurement (name/id): " + measurement.LabelText + "/" + measurement.MeasurementIdString)
    }

    // ---- a new recording ----
    // Only the location's anchors record a match (the shins get no command): a match needs a
    // location with anchors and at least one player.
    function whyStartRefused() {
        if (!placeView.place)
            return qsTr("Choose a location")
        if (!placeView.assignedAnchorsModel || placeView.assignedAnchorsModel.rowCount() === 0)
            return qsTr("This location has no anchors")
        for (var row = 0; row < kitModel.rowCount(); ++row) {
            if (kitModel.data(kitModel.index(row, 0), DoriKitRole.KitSelectedRole))
                return ""
        }
        return qsTr("Choose at least one player")
    }

    function start() {
        if (startRefusal !== "") {
            notify(startRefusal, true)
            return
        }
        var measurement = measurementController.generateMeasurementOnHost()
        measurement.LabelText = nameField.text
        nameField.enabled = false
        measurement.MeasurementType = VelkorApp.TELBANE
        measurement.saveToDisk()
        measurementController.addMeasurementOnHostToList(measurement)
        var now = new Date()
        measurement.StartTime = now
        measurement.StopTime = now
        activeMeasurement = measurement
        plotter.startSetupPlotter(measurement, 0)
        // Said first: an anchor that does not take its start is named after it, and that stays.
        notify(qsTr("Measurement") + " " + nameField.text + " " + qsTr("started"))
        addPlayers(measurement)
        setLiveMode(true)
    }

    function addPlayers(measurement) {
        // The location shown is the one the match takes.
        kitModel.Places.selectPlace(placeView.placeID)
        kitModel.addSelectedKitsToMeasurement(measurement.MeasurementIdString)
        kitInMeasurementModel.loadKitsForMeasurement(measurement)
        kitInMeasurementModel.Places.loadPlaceInMeasurement(measurement.MeasurementIdString)
        placeView.loadPlace(kitInMeasurementModel.getMeasurementPlace(), true)
        setupController.setupFerlo(measurement)
        measurement.saveToDisk()
    }

    function stop() {
        var measurement = activeMeasurement
        // A finished measurement keeps its stored end.
        if (!pageScripts.isRecordingOpen(measurement))
            return
        setupController.stopDoriRecording(measurement)
        measurement.StopTime = new Date()
        setLiveMode(false)
        measurement.saveToDisk()
        selectMeasurement(measurement)
    }

    function setLiveMode(on) {
        if (on === liveMode)
            return
        liveMode = on
        if (on) {
            liveController.startLiveStream(activeMeasurement)
            processorController.processMeasurementQml(activeMeasurement.MeasurementIdString,
                                                      String(Processors.KDoriProcessor), true)
            doriNetworkStatsModel.startNetworkStats(activeMeasurement)
        } else {
            doriNetworkStatsModel.stopNetworkStats()
            processorController.stopLiveMode()
            liveController.stopLiveStream()
        }
        plotter.bottomBar.liveStreamMode = on
        setupController.setStateRefreshEnabled(!on)
    }

    Component.onCompleted: {
        nameField.forceActiveFocus()
        if (activeMeasurement)
            selectMeasurement(activeMeasurement)
        else
            placeView.loadPlace(kitModel.getFirstPlaceId(), false)
    }
    onGoBack: {
        setLiveMode(false)
        placeView.unloadPlace()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + Units.dp(80)
        clip: true

        ColumnLayout {
            id: column
            x: Units.dp(16)
            width: flick.width - Units.dp(32)
            spacing: Units.dp(12)

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Units.dp(12)
                spacing: Units.dp(24)
                ColumnLayout {
                    Label { text: qsTr("Measurement Name"); color: Theme.accentColor }
                    TextField {
                        id: nameField
                        objectName: "measurementNameField"
                        Layout.preferredWidth: Units.dp(240)
                        font.pixelSize: Units.dp(20)
                        placeholderText: qsTr("Enter measurement name")
                        showBorder: details.isNew
                    }
                }
                ColumnLayout {
                    Label { text: qsTr("Measurement Location"); color: Theme.accentColor }
                    MenuField {
                        id: locationMenu
                        objectName: "locationMenu"
                        visible: details.isNew
                        Layout.preferredWidth: Units.dp(220)
                        model: kitModel.Places
                        textRole: "PlaceName"
                        onItemSelected: {
                            placeView.loadPlace(kitModel.Places.data(kitModel.Places.index(index, 0),
                                                                     DoriPlaceRole.PlaceIDRole), false)
                            helper.setSetting("Network/lastDoriPlace", index)
                        }
                    }
                    Label {
                        visible: !details.isNew
                        text: qsTr("Name:") + " " + (details.shownPlace ? details.shownPlace.PlaceName : "")
                    }
                    Label {
                        objectName: "placeDimensions"
                        visible: !details.isNew
                        text: qsTr("Dimensions:") + " " + (details.shownPlace
                              ? details.shownPlace.PlaceSize.width + "x" + details.shownPlace.PlaceSize.height + " " + qsTr("meters") : "")
                    }
                }
                ColumnLayout {
                    Label { text: qsTr("Dori Config"); color: Theme.accentColor }
                    Label { text: details.shownPlace ? details.shownPlace.PlaceConfig : "" }
                }
                ColumnLayout {
                    Label { text: qsTr("Round Time"); color: Theme.accentColor }
                    Label { text: details.shownPlace ? details.shownPlace.PlaceRoundTime : "" }
                }
            }

            DoriKitView {
                id: placeView
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(Units.dp(200), details.height - plotter.height - configuration.height
                                                 - (details.isNew ? Units.dp(150) : Units.dp(100)))
                kitEditable: false
                showPlaceSize: details.isNew
                measurement: details.activeMeasurement
            }

            PlotterController {
                id: plotter
                Layout.fillWidth: true
                Layout.preferredHeight: bottomBar.height
                useSidebar: false
                defaultRangeLength: 1
                bottomBar.streamInterval: 100
                bottomBar.hideBottomBar: details.isNew || details.liveMode
                onNewSampleNumber: {
                    if (details.activeMeasurement)
                        kitInMeasurementModel.setPlayerLocation(details.activeMeasurement, sampleNumber)
                }
            }

            MenuCollapser {
                id: configuration
                objectName: "configurationSection"
                Layout.fillWidth: true
                title: qsTr("Configuration")
                expanded: details.isNew
                expandedHeight: Units.dp(300)

                ListView {
                    id: statsTable
                    objectName: "networkStatsTable"
                    visible: details.liveMode
                    width: parent.width
                    height: Units.dp(270)
                    clip: true
                    model: details.liveMode ? doriNetworkStatsModel : null
                    header: Row {
                        Repeater {
                            model: ["Stat", "A1", "A2", "A3", "A4", "A5", "A6"]
                            Label { width: Units.dp(100); text: modelData; color: Theme.accentColor }
                        }
                    }
                    delegate: Row {
                        Label { width: Units.dp(100); text: Num }
                        Label { width: Units.dp(100); text: A1 }
                        Label { width: Units.dp(100); text: A2 }
                        Label { width: Units.dp(100); text: A3 }
                        Label { width: Units.dp(100); text: A4 }
                        Label { width: Units.dp(100); text: A5 }
                        Label { width: Units.dp(100); text: A6 }
                    }
                }

                Column {
                    visible: !details.liveMode
                    width: parent.width
                    spacing: Units.dp(8)
                    Row {
                        spacing: Units.dp(8)
                        Label { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Players to add to measurement") }
                        Button { text: qsTr("Select all"); onClicked: kitModel.setAllKitsSelected(true) }
                        Button { text: qsTr("Select none"); onClicked: kitModel.setAllKitsSelected(false) }
                    }
                    PlayersList {
                        id: playersList
                        width: parent.width
                        model: details.isNew ? kitModel : kitInMeasurementModel
                        kitSelectable: true
                    }
                }
            }
        }
    }
    Scrollbar { flickableItem: flick }

    Connections {
        target: details.isNew ? kitModel : null
        function onDataChanged() { ++details.__startInputs }
        function onModelReset() { ++details.__startInputs }
        function onRowsInserted() { ++details.__startInputs }
        function onRowsRemoved() { ++details.__startInputs }
    }
    Connections {
        target: details.isNew ? placeView.assignedAnchorsModel : null
        ignoreUnknownSignals: true
        function onModelReset() { ++details.__startInputs }
        function onRowsInserted() { ++details.__startInputs }
        function onRowsRemoved() { ++details.__startInputs }
    }

    // What keeps the match from starting, beside the start button (also while it is hidden).
    Label {
        objectName: "startRefusal"
        anchors { right: startButton.left; rightMargin: Units.dp(16); verticalCenter: startButton.verticalCenter }
        visible: details.isNew && details.startRefusal !== ""
        text: details.startRefusal
        style: "subheading"
        color: Theme.accentColor
    }

    ActionButton {
        id: startButton
        objectName: "startButton"
        anchors { right: parent.right; bottom: parent.bottom; margins: Units.dp(16) }
        visible: details.isNew && nameField.text !== "" && details.shownPlace !== null
        iconName: "av/play_circle_outline"
        onClicked: details.start()
    }

    DialogActiveTask {
        id: uploadDialog
        objectName: "uploadDialog"
        title: qsTr("Uploading")
        indeterminate: false
        dismissOnTap: false
        positiveButtonText: ""
        negativeButtonText: qsTr("Abort")
        activeLabelText: qsTr("Speed:")
        onAborted: uploadController.cancelAllUploads(details.activeMeasurement)
    }
    Connections {
        target: typeof notificationHub !== "undefined" ? notificationHub : null
        ignoreUnknownSignals: true
        function onProgressUpload(InfoString, Progress, speed) {
            pageScripts.showUploadProgress(uploadDialog, InfoString, Progress, speed)
        }
    }
}
