import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import AppEnum 1.0
import DaltKitEnum 1.0
import DaltKitAttributeEnum 1.0
import DaltKitStateEnum 1.0
import DALT_MeasurementAttributesEnum 1.0
import DeviceStateEnum 1.0
import KitStateStatusEnum 1.0
import PlotterTypes 1.0
import PlottersEnum 1.0
import ProcessorEnum 1.0
import StateStatusEnum 1.0
import TrackEnum 1.0
import MeasurementStateEnum 1.0 as MeasurementStates
import "../.."
import "../../Components"

// The run screen: choosing the athlete, connecting and programming the foot units, the
// stopwatch with start, splits and end, stopping the units and collecting their data; once the
// run is processed, the ground contact plot, the splits and the report.
Page {
    id: run
    objectName: "daltRunScreen"

    property var activeMeasurement: null
    property string kitID: ""
    property var kit: null
    property real connectTimeout: 20
    property var runStartTime: null
    property var runStopTime: null
    readonly property bool runStarted: runStartTime !== null
    readonly property bool runStopped: runStopTime !== null
    property var splitsModel: []
    property bool showSplitIncrement: true
    property int runningStatus: StateStatus.STATUS_NONE
    property int stoppedStatus: StateStatus.STATUS_NONE
    property int uploadedStatus: StateStatus.STATUS_NONE
    readonly property bool isMeasurementFinished: uploadedStatus === StateStatus.STATUS_COMPLETELY
    readonly property bool isMeasurementRunning: runningStatus === StateStatus.STATUS_COMPLETELY
                                                  && uploadedStatus === StateStatus.STATUS_NONE
    readonly property bool isNew: activeMeasurement === null
    readonly property var activeKitModel: activeMeasurement ? kitInMeasurementModel : kitModel
    readonly property int selectedNumber: activeKitModel.SelectedKitsNumber
    readonly property bool allReady: selectedNumber > 0 && activeKitModel.SelectedKitsReady === selectedNumber
    readonly property bool allOnline: selectedNumber > 0 && activeKitModel.SelectedKitsOnline === selectedNumber
    readonly property bool allCharged: selectedNumber > 0 && activeKitModel.SelectedKitsCharged === selectedNumber
    readonly property bool allRunning: selectedNumber > 0 && activeKitModel.SelectedKitsRunning === selectedNumber
    property int athleteCount: kitModel.rowCount()
    property int runNumber: 1
    property bool resultsShown: false
    // Why the run's last processing failed; empty when it did not.
    property string processingFailure: ""
    // What the last processing of this run did not do although it ended (a unit's magnetometer
    // left uncompensated); shown beside the results until the next processing.
    property string processingNote: ""
    // The time of the stopwatch and the splits: now, or this fixed time when set (tests).
    property var fixedNow: null

    property alias descriptionField: descriptionField
    property alias athleteMenu: athleteMenu
    property alias stopwatchText: stopwatchText
    property alias runningStep: runningStep
    property alias splitStep: splitStep
    property alias endStep: endStep
    property alias stopStep: stopStep
    property alias finalizeStep: finalizeStep
    property alias connectionTimer: connectionTimer
    property alias plotter: plotter
    property alias reportDialog: reportDialog
    property alias splitsList: splitsList

    signal kitConnected()

    title: isNew ? qsTr("New Run") : activeMeasurement.LabelText

    actions: [
        Action {
            name: qsTr("Upload")
            iconName: "file/file_upload"
            visible: run.inExpertMode()
            enabled: !run.isNew
            onTriggered: run.collect()
        },
        Action {
            name: qsTr("Process")
            iconName: "editor/multiline_chart"
            visible: run.inExpertMode()
            enabled: !run.isNew
            onTriggered: run.process()
        },
        Action {
            name: qsTr("Export")
            iconName: "action/assignment"
            visible: run.inExpertMode() || run.isMeasurementFinished
            enabled: !run.isNew
            onTriggered: run.showExport()
        }
    ]

    function inExpertMode() {
        return String(helper.getSetting("ExpertMode")) === "true"
    }
    function notify(text) {
        if (typeof snackbar !== "undefined" && snackbar)
            snackbar.open(text)
    }
    function explain(title, text) {
        if (typeof dialogExplanation === "undefined" || !dialogExplanation)
            return
        dialogExplanation.title = title
        dialogExplanation.explanationText = text
        dialogExplanation.show()
    }
    function hasDialogIO() {
        return typeof dialogIO !== "undefined" && dialogIO !== null
    }
    function now() {
        return fixedNow !== null ? new Date(fixedNow.getTime()) : new Date()
    }
    function runAttribute(attribute) {
        return String(attribute)
    }
    function validDate(value) {
        return value !== undefined && value !== null && value instanceof Date && !isNaN(value.getTime())
    }

    // ---- athlete and kit ----
    onKitIDChanged: {
        kitsFilteredModel.showWithIDs([kitID])
        kit = activeKitModel.getKitByIdString(kitID)
        if (kit) {
            activeKitModel.setAllKitsSelected(false)
            activeKitModel.setKitSelected(kit, true)
            if (isNew)
                connectKit(runningStep)
        } else if (kitID !== "") {
            console.log("FATAL: kit with ID: " + kitID + " could not be loaded!")
        }
    }

    function chooseAthlete(row) {
        var id = athleteMenu.kitIdAt(row)
        if (id === "")
            return
        helper.setSetting("dalt/lastAthleteID", id)
        console.log("selected athlete: " + kitModel.getDataByID(id, DaltKitRole.KitNameRole))
        // The athlete's next run: the number after its stored runs.
        runNumber = kitModel.nextRunNumber(id)
        kitID = id
    }

    // ---- connecting ----
    property var __connectStep: null
    property real __connectElapsed: 0

    function connectKit(step) {
        if (!kit)
            return
        // An athlete without both foot sensors has nothing to connect: said at once.
        var missing = missingSensors()
        if (missing !== "") {
            explain(qsTr("No sensors assigned"), missing + " " + qsTr("Please assign both foot sensors in the athlete configuration."))
            return
        }
        __connectStep = step
        if (!allOnline) {
            setupController.connectKit(kit)
            __connectElapsed = 0
            connectionTimer.restart()
        } else {
            kitConnected()
        }
    }

    // What the athlete lacks of its two foot sensors, as the user is told; empty when both are there.
    function missingSensors() {
        var left = kit.getKitAttributeQML(DaltKitAttribute.ATTR_LEFT_SERIAL) !== ""
        var right = kit.getKitAttributeQML(DaltKitAttribute.ATTR_RIGHT_SERIAL) !== ""
        var name = kit.getKitAttributeQML(DaltKitAttribute.ATTR_KIT_NAME)
        if (left && right)
            return ""
        if (!left && !right)
            return qsTr("%1 has no sensors assigned.").arg(name)
        return (left ? qsTr("%1 has no right foot sensor assigned.") : qsTr("%1 has no left foot sensor assigned.")).arg(name)
    }

    onAllOnlineChanged: {
        if (allOnline && connectionTimer.running) {
            connectionTimer.stop()
            if (__connectStep)
                __connectStep.progress = 0
            kitConnected()
        }
    }

    Timer {
        id: connectionTimer
        objectName: "connectionTimer"
        interval: 33
        repeat: true
        onTriggered: {
            run.__connectElapsed += interval
            var progress = run.__connectElapsed / (run.connectTimeout * 1000)
            if (progress >= 1.0) {
                stop()
                if (run.__connectStep)
                    run.__connectStep.progress = 0
                run.connectionFailed()
            } else if (run.__connectStep) {
                run.__connectStep.progress = progress
            }
        }
    }

    // The kit did not connect in time: the pending action is dropped, unless it must not wait
    // (the stop), and the user is told which sensor did not connect.
    function connectionFailed() {
        var action = __onConnected
        var anyway = __onConnectedAnyway
        __onConnected = null
        __onConnectedAnyway = false
        var missing = kit ? setupController.unitsNotConnected(kit) : ""
        if (missing === "")
            missing = qsTr("A sensor")
        if (action && anyway) {
            action()
            explain(qsTr("Connection unsuccessful"),
                    qsTr("The run is stopped. Not connected: %1. It is stopped once it is back.").arg(missing))
            return
        }
        explain(qsTr("Connection unsuccessful"),
                qsTr("Not connected: %1. Please check both sensors are powered on and try again").arg(missing))
    }

    // Runs `action` once, at the next kitConnected(); a connection that times out drops it, or,
    // with `anyway`, runs it then with the units that are connected.
    property var __onConnected: null
    property bool __onConnectedAnyway: false
    function whenConnected(action, anyway) {
        __onConnected = action
        __onConnectedAnyway = anyway === true
    }
    onKitConnected: {
        var action = __onConnected
        __onConnected = null
        __onConnectedAnyway = false
        if (action)
            action()
    }

    // ---- the run ----
    function startRun() {
        var description = descriptionField.text
        var measurement = measurementController.generateMeasurementOnHost()
        measurement.LabelText = description
        descriptionField.focus = false
        measurement.MeasurementType = VelkorApp.DALT
        console.log("new Measurement: " + measurement + " created")
        measurement.saveToDisk()
        measurementController.addMeasurementOnHostToList(measurement)
        var athlete = kitModel.getDataByID(kitID, DaltKitRole.KitNameRole)
        measurement.LabelText = athlete
        var moment = run.now()
        measurement.StartTime = moment
        measurement.StopTime = moment
        var copyID = kitModel.addKitToMeasurement(measurement, kitID)
        kitInMeasurementModel.loadKitsForMeasurement(measurement)
        activeMeasurement = measurement
        kitID = copyID
        if (hasDialogIO())
            dialogIO.startTask(qsTr("Starting..."), false)
        setupWait.elapsed = 0
        setupWait.restart()
        setupController.setupDalt(measurement, String(runNumber), description, recordRawData.checked)
        setupController.requestAllDeviceState()
        measurement.saveToDisk()
        // "started" once the units have taken the start (runStarted).
    }

    // How long the start may take until both units show that they record (ms).
    property int startLimitMs: 60000

    Timer {
        id: setupWait
        objectName: "setupWait"
        interval: 200
        repeat: true
        property int elapsed: 0
        onTriggered: {
            elapsed += interval
            if (run.kit && kitInMeasurementModel.isKitInDeviceStateQML(run.kit, DeviceState.STATE_RUNNING) === KitStateStatus.KIT_FULLY) {
                setupController.disconnectKit(run.kit)
                console.log("Kit is running!! disconnecting...")
                stop()
                if (run.hasDialogIO())
                    dialogIO.timedClose(1000)
                run.refreshSteps()
            } else if (elapsed >= run.startLimitMs) {
                // The units took their start but do not show that they record: said, not waited for.
                stop()
                run.refreshSteps()
                if (run.hasDialogIO())
                    dialogIO.showFailure(qsTr("The sensors do not report that they record. Please check both sensors."),
                                         qsTr("Starting..."))
            } else {
                console.log("Kit is still setting up...")
            }
        }
    }

    // The end of a start that failed: said until the user closes it; a run that recorded nothing
    // is gone, and the page is a new run of the same athlete again.
    function startFailed(measurementId, reason, kept) {
        if (!activeMeasurement || activeMeasurement.MeasurementIdString !== measurementId)
            return
        setupWait.stop()
        if (hasDialogIO())
            dialogIO.showFailure(reason, qsTr("Run not started"))
        else
            explain(qsTr("Run not started"), reason)
        if (kept) {
            refreshSteps()
            return
        }
        activeMeasurement = null
        kit = null
        kitID = ""
        prepareNewRun()
    }

    function sampleNumberAt(time) {
        var rate = activeMeasurement.SamplingRate
        return Math.round((time.getTime() - activeMeasurement.StartTime.getTime()) * rate / 1000)
    }

    function readSplits() {
        splitsModel = activeMeasurement && kitID !== "" ? activeMeasurement.getAnnotationsQml(kitID, TrackIDs.USER_TAG_ONE) : []
    }

    // The start, or a split once the run has started.
    function takeSplit() {
        var moment = run.now()
        var entry
        if (!runStarted) {
            entry = { text: "Start", time: "00:00.00" }
            runStartTime = moment
            activeMeasurement.setAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_START_TIME), moment)
            startStopwatch(moment)
        } else {
            entry = { text: String(splitsModel.length), time: commonScriptsLocal.msToTimeString(moment.getTime() - runStartTime.getTime()) }
        }
        activeMeasurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, sampleNumberAt(moment), entry)
        readSplits()
    }

    function endRun() {
        var moment = run.now()
        runStopTime = moment
        activeMeasurement.setAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_STOP_TIME), moment)
        startStopwatch(moment)
        activeMeasurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, sampleNumberAt(moment),
            { text: "End", time: commonScriptsLocal.msToTimeString(moment.getTime() - runStartTime.getTime()) })
        readSplits()
    }

    // The units are stopped once connected; a unit that does not connect in time does not hold
    // the stop up: the others are stopped, the stop is stored, and that unit is named and stopped
    // once it is back.
    function stopUnits() {
        whenConnected(function () {
            // A run whose stop is stored already keeps its end; its units are stopped all the same.
            if (activeMeasurement.StopTime.getTime() <= activeMeasurement.StartTime.getTime()) {
                activeMeasurement.StopTime = now()
                activeMeasurement.saveToDisk()
            }
            setupController.stopRecording(activeMeasurement)
            setupController.requestAllDeviceState()
        }, true)
        connectKit(stopStep)
    }

    function collect() {
        whenConnected(function () {
            // The task first: the upload may report its end at once.
            offerUploadAbort()
            uploadController.uploadMeasurement(activeMeasurement)
            setupController.requestAllDeviceState()
        })
        connectKit(finalizeStep)
    }

    // The upload's task on the window's task dialog, with "Abort" for this upload only. The
    // handlers hold the dialog, the controller and the measurement themselves, so they look up
    // no name when they run (also after the page has gone); they leave the dialog when it
    // closes, when "Abort" has run, or when the page goes.
    property var __dropUploadAbort: null
    function offerUploadAbort() {
        dropUploadAbort()
        if (!hasDialogIO())
            return
        var dialog = dialogIO
        var uploads = uploadController
        var measurement = activeMeasurement
        var abort = null
        var connected = true
        var drop = function () {
            if (!connected)
                return
            connected = false
            dialog.aborted.disconnect(abort)
            dialog.closed.disconnect(drop)
        }
        abort = function () {
            drop()
            uploads.cancelAllUploads(measurement)
        }
        dialog.startTask(qsTr("Upload"), true)
        dialog.aborted.connect(abort)
        dialog.closed.connect(drop)
        __dropUploadAbort = drop
    }
    function dropUploadAbort() {
        var drop = __dropUploadAbort
        __dropUploadAbort = null
        if (drop)
            drop()
    }

    function process() {
        processingFailure = ""
        processingNote = ""
        if (hasDialogIO())
            dialogIO.startTask(qsTr("Processing..."), false)
        processorController.processMeasurementQml(activeMeasurement.MeasurementIdString, String(Processors.KDaltProcessor), false)
    }

    // The steps from the kits' states; a run whose collection completes now is processed (not
    // one opened already collected, `opening`).
    function refreshSteps(opening) {
        if (!activeMeasurement || (__waitingForData && !opening))
            return
        runningStatus = activeMeasurement.isInKitStateQML(KitState.STATE_RUNNING)
        stoppedStatus = activeMeasurement.isInKitStateQML(KitState.STATE_STOPPED)
        var uploaded = activeMeasurement.isInKitStateQML(KitState.STATE_UPLOADED)
        var nowComplete = uploaded === StateStatus.STATUS_COMPLETELY && uploadedStatus !== StateStatus.STATUS_COMPLETELY
        uploadedStatus = uploaded
        if (nowComplete && !resultsShown && !opening)
            process()
    }

    // ---- stopwatch ----
    property var __stopwatchBase: null

    function startStopwatch(base) {
        __stopwatchBase = base
        stopwatch.restart()
    }

    Timer {
        id: stopwatch
        interval: 50
        repeat: true
        onTriggered: stopwatchText.text = commonScriptsLocal.msToTimeString(run.now().getTime() - run.__stopwatchBase.getTime())
    }

    // ---- opening ----
    Component.onCompleted: {
        if (hasDialogIO())
            dialogIO.timedClose(1000)
        if (activeMeasurement) {
            __waitingForData = true
            activeMeasurement.loadedMeasurementDataFromDisk.connect(measurementLoaded)
            activeMeasurement.parallelLoadMeasurementDataFromDisk()
        } else {
            prepareNewRun()
        }
    }

    // An existing run until its data are loaded: kit state changes wait for the load.
    property bool __waitingForData: false

    function measurementLoaded() {
        var measurement = activeMeasurement
        measurement.loadedMeasurementDataFromDisk.disconnect(measurementLoaded)
        kitInMeasurementModel.loadKitsForMeasurement(measurement)
        kitID = measurement.getFirstKitIdInMeasurementString()
        runNumber = parseInt(measurement.getAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_NUMBER), "1"), 10) || 1
        descriptionField.text = measurement.getAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_DESCRIPTION), "")
        console.log("selected measurement (name/id): " + measurement.LabelText + "/" + measurement.MeasurementIdString)
        var start = measurement.getAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_START_TIME))
        var stop = measurement.getAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_STOP_TIME))
        runStartTime = validDate(start) ? start : null
        runStopTime = validDate(stop) ? stop : null
        refreshSteps(true)
        __waitingForData = false
        if (isMeasurementFinished) {
            convertSplits()
            showResults()
        } else {
            readSplits()
        }
        if (runStarted && !runStopped)
            startStopwatch(runStartTime)
        else if (runStopped)
            stopwatchText.text = commonScriptsLocal.msToTimeString(runStopTime.getTime() - runStartTime.getTime())
    }

    // Older runs stored other split texts: the first becomes "Start", the middle ones named
    // "Split" their number, the last "End" with the run time.
    function convertSplits() {
        var measurement = activeMeasurement
        if (!runStarted) {
            runStartTime = measurement.StartTime
            measurement.setAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_START_TIME), runStartTime)
        }
        if (!runStopped) {
            runStopTime = measurement.StopTime
            measurement.setAttribute(runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_STOP_TIME), runStopTime)
        }
        var splits = measurement.getAnnotationsQml(kitID, TrackIDs.USER_TAG_ONE)
        for (var i = 0; i < splits.length; ++i) {
            var wanted = null
            if (i === 0)
                wanted = { text: "Start", time: "00:00.00" }
            else if (i === splits.length - 1)
                wanted = { text: "End", time: commonScriptsLocal.msToTimeString(runStopTime.getTime() - runStartTime.getTime()) }
            else if (String(splits[i].text).indexOf("Split") >= 0)
                wanted = { text: String(i), time: splits[i].time }
            if (wanted && (splits[i].text !== wanted.text || splits[i].time !== wanted.time)) {
                measurement.deleteUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, splits[i].sampleNumber)
                measurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, splits[i].sampleNumber, wanted)
            }
        }
        readSplits()
    }

    // The initial screen of a new run (also the next run of the same athlete).
    function prepareNewRun() {
        var last = helper.getSetting("dalt/lastAthleteID")
        athleteCount = kitModel.rowCount()
        if (last !== undefined && last !== "" && kitModel.getKitIndexByIdQML(last) >= 0)
            athleteMenu.selectedIndex = kitModel.getKitIndexByIdQML(last)
        else
            athleteMenu.selectedIndex = athleteCount > 0 ? 0 : -1
        runStartTime = null
        runStopTime = null
        splitsModel = []
        stopwatch.stop()
        stopwatchText.text = "00:00.00"
        runningStatus = StateStatus.STATUS_NONE
        stoppedStatus = StateStatus.STATUS_NONE
        uploadedStatus = StateStatus.STATUS_NONE
        resultsShown = false
        plotter.bottomBar.unloadPreviewSeries()
        if (athleteMenu.selectedIndex >= 0)
            chooseAthlete(athleteMenu.selectedIndex)
    }

    function nextRun() {
        var athlete = kitModel.getKitIndexByIdQML(helper.getSetting("dalt/lastAthleteID"))
        activeMeasurement = null
        kit = null
        kitID = ""
        runNumber = runNumber + 1
        plotter.unregisterAllPlotters()
        gctItem = null
        descriptionField.text = ""
        prepareNewRun()
        if (athlete >= 0)
            athleteMenu.selectedIndex = athlete
    }

    // ---- results ----
    // The results card of the run; each showing replaces it, so a run processed again still
    // shows one card.
    property var gctItem: null

    function showResults() {
        if (hasDialogIO())
            dialogIO.timedClose(1000)
        readSplits()
        resultsShown = true
        var first = splitsModel.length > 0 ? splitsModel[0].sampleNumber : 0
        var last = splitsModel.length > 0 ? splitsModel[splitsModel.length - 1].sampleNumber : 0
        plotter.zoomLevels = [100000, 75000, 50000, 25000, 10000, 8500, 7000, 5000]
        plotter.startSetupPlotter(activeMeasurement, 0)
        plotter.autoscaleYGlobal = true
        plotter.autoscaleY = false
        plotter.setMinMaxSampleNumber(first, last)
        plotter.annotationsDevice = kitID
        if (gctItem) {
            plotter.unRegisterPlotter(gctItem)
            gctItem.destroy()
            gctItem = null
        }
        gctItem = plotter.addPlotterItem({
            name: "GCT Plotter",
            deviceSerials: [kitID, kitInMeasurementModel.getKitAttributeQML(kitID, DaltKitAttribute.ATTR_LEFT_SERIAL),
                            kitInMeasurementModel.getKitAttributeQML(kitID, DaltKitAttribute.ATTR_RIGHT_SERIAL)],
            selectedDevice: 0,
            plotId: AvailablePlotters.KGctBarPlot,
            plotterType: PlotterTypes.KLineSeriesType,
            processorIds: [0],
            outputTracks: [],
            qmlFileName: "GctBars.qml"
        }, false)
        plotter.setMinMaxSampleNumber(first, last)
        plotter.bottomBar.previewTrackIDs = [TrackIDs.DSP_GROUND_CONTACT_TIME_LEFT, TrackIDs.DSP_GROUND_CONTACT_TIME_RIGHT]
        plotter.bottomBar.previewTrackDevices = [kitID, kitID]
        plotter.bottomBar.previewSeriesColors = ["#00bcd4", "#7b60ca"]
        plotter.bottomBar.loadPreviewSeries()
        plotter.smoothTransitionToSampleNumber(first)
    }

    function openReport() {
        reportDialog.measurement = activeMeasurement
        reportDialog.splits = splitsModel
        reportDialog.reportModel = kitInMeasurementModel.getSplitBasedModels(activeMeasurement, kitID)
        reportDialog.show()
    }

    function showExport() {
        var component = Qt.createComponent("qrc:/qml/Dialogs/DialogExport.qml")
        if (component.status !== Component.Ready) {
            console.log("Export dialog unavailable: " + component.errorString())
            return
        }
        var dialog = component.createObject(run, { kitID: run.kitID, measurementObj: run.activeMeasurement,
                                                   devicesSelectable: false, tracksSelectable: false })
        dialog.closed.connect(dialog.destroy)
        dialog.show()
    }

    // ---- leaving ----
    onGoBack: leave()
    Component.onDestruction: leave()
    property bool __left: false
    function leave() {
        if (__left)
            return
        __left = true
        __onConnected = null
        connectionTimer.stop()
        setupWait.stop()
        if (kit) {
            setupController.identifyKit(kit, false)
            setupController.disconnectKit(kit)
        }
        dropUploadAbort()
        if (activeMeasurement) {
            activeMeasurement.loadedMeasurementDataFromDisk.disconnect(measurementLoaded)
            activeMeasurement.parallelUnloadAllData()
        }
    }

    Connections {
        target: processorController
        enabled: !run.__left && !run.isNew
        function onAllProcessingsFinished() {
            if (run.processingFailure === "")
                run.showResults()
        }
        // The window shows the failure for a moment; the page keeps saying it.
        function onProcessingFailed(measurementId, reason) {
            if (run.activeMeasurement && measurementId === run.activeMeasurement.MeasurementIdString) {
                run.processingFailure = reason
                run.resultsShown = false
            }
        }
        function onProcessingNoted(measurementId, note) {
            if (run.activeMeasurement && measurementId === run.activeMeasurement.MeasurementIdString)
                run.processingNote = note
        }
    }
    Connections {
        target: kitInMeasurementModel
        enabled: !run.__left
        function onKitStateChanged() { run.refreshSteps() }
    }
    Connections {
        target: typeof setupController !== "undefined" ? setupController : null
        enabled: !run.__left
        ignoreUnknownSignals: true
        function onRunNotStarted(measurementId, reason, kept) { run.startFailed(measurementId, reason, kept) }
        function onRunStarted(measurementId) {
            if (run.activeMeasurement && run.activeMeasurement.MeasurementIdString === measurementId)
                run.notify(qsTr("Measurement") + " " + run.activeMeasurement.LabelText + " " + qsTr("Run") + " "
                           + run.runNumber + " " + qsTr("started"))
        }
    }
    Connections {
        target: kitModel
        function onRowsInserted() { run.athleteCount = kitModel.rowCount() }
        function onRowsRemoved() { run.athleteCount = kitModel.rowCount() }
        function onModelReset() { run.athleteCount = kitModel.rowCount() }
    }

    Scripts { id: commonScriptsLocal }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + Units.dp(96)
        clip: true

        ColumnLayout {
            id: column
            x: Units.dp(16)
            width: flick.width - Units.dp(32)
            spacing: Units.dp(12)

            GridLayout {
                Layout.topMargin: Units.dp(12)
                columns: 4
                columnSpacing: Units.dp(24)
                rowSpacing: Units.dp(4)

                Label { text: qsTr("Athlete"); color: Theme.accentColor }
                Label { text: qsTr("Description"); color: Theme.accentColor }
                Label { text: qsTr("Run Number"); color: Theme.accentColor }
                Label { text: qsTr("Stopwatch"); color: Theme.accentColor }

                Item {
                    Layout.preferredWidth: Units.dp(200)
                    Layout.preferredHeight: Units.dp(48)
                    MenuField {
                        id: athleteMenu
                        objectName: "athleteMenu"
                        anchors.fill: parent
                        visible: run.isNew
                        model: kitModel
                        textRole: "KitName"
                        helperText: run.athleteCount === 0 ? qsTr("(No Athletes defined)") : ""
                        onItemSelected: run.chooseAthlete(index)
                        function kitIdAt(row) {
                            return row >= 0 ? String(kitModel.data(kitModel.index(row, 0), DaltKitRole.KitIDRole)) : ""
                        }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !run.isNew
                        text: run.activeMeasurement ? run.activeMeasurement.LabelText : ""
                    }
                }
                RowLayout {
                    TextField {
                        id: descriptionField
                        objectName: "descriptionField"
                        Layout.preferredWidth: Units.dp(220)
                        font.pixelSize: Units.dp(16)
                        // The count shows where a description is typed (a new run, or one being
                        // edited); the limit is said once it is reached.
                        characterLimit: run.isNew || activeFocus ? 30 : 0
                        maximumLength: 30
                        helperText: activeFocus && length >= 30 ? qsTr("At most 30 characters") : ""
                        showBorder: activeFocus
                        placeholderText: run.isNew ? qsTr("enter description...") : qsTr("(none)")
                        property string __stored: ""
                        onActiveFocusChanged: {
                            if (activeFocus) {
                                __stored = text
                            } else if (!run.isNew && text !== __stored) {
                                run.activeMeasurement.setAttribute(
                                    run.runAttribute(DALT_MeasurementAttributes.ATTR_DALT_RUN_DESCRIPTION), text)
                            }
                        }
                    }
                    IconButton {
                        objectName: "editDescription"
                        visible: !run.isNew
                        iconName: descriptionField.activeFocus ? "action/done" : "editor/mode_edit"
                        onClicked: {
                            if (descriptionField.activeFocus)
                                descriptionField.focus = false
                            else
                                descriptionField.forceActiveFocus()
                        }
                    }
                }
                RowLayout {
                    IconButton {
                        objectName: "runNumberDown"
                        iconName: "navigation/chevron_left"
                        enabled: run.isNew
                        onClicked: run.runNumber = Math.max(1, run.runNumber - 1)
                    }
                    TextField {
                        objectName: "runNumberField"
                        Layout.preferredWidth: Units.dp(40)
                        readOnly: true
                        horizontalAlignment: Text.AlignHCenter
                        validator: IntValidator { bottom: 1; top: 99 }
                        text: String(run.runNumber)
                    }
                    IconButton {
                        objectName: "runNumberUp"
                        iconName: "navigation/chevron_right"
                        enabled: run.isNew
                        onClicked: run.runNumber = Math.min(99, run.runNumber + 1)
                    }
                }
                RowLayout {
                    Label { id: stopwatchText; objectName: "stopwatchText"; text: "00:00.00"; style: "title" }
                    Label {
                        objectName: "stopwatchState"
                        visible: stopwatch.running
                        text: run.runStopped ? qsTr("(Pause)") : qsTr("(Running)")
                    }
                }
            }

            RowLayout {
                visible: run.isNew && run.allRunning
                Label { text: qsTr("Kit is still running. Stop now?"); color: "red" }
                Button {
                    text: qsTr("Stop")
                    onClicked: {
                        setupController.stopAllRecordingDevices()
                        setupController.requestAllDeviceState()
                    }
                }
            }

            CheckBox {
                id: recordRawData
                objectName: "recordRawData"
                visible: run.runningStatus === StateStatus.STATUS_NONE
                text: qsTr("Record Raw Data")
                checked: true
            }

            RowLayout {
                id: stepRow
                objectName: "stepRow"
                visible: !run.isMeasurementFinished
                Layout.fillWidth: true
                Layout.preferredHeight: Units.dp(56)
                spacing: Units.dp(8)

                readonly property bool needsConnect: run.runningStatus === StateStatus.STATUS_NONE && !run.allOnline

                MeasurementState {
                    id: runningStep
                    objectName: "runningStep"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    iconName: stepRow.needsConnect ? "device/bluetooth" : "av/play_circle_outline"
                    hoverText: stepRow.needsConnect ? qsTr("Connect") : qsTr("Initialize")
                    stateStatus: run.runningStatus
                    actionEnable: stepRow.needsConnect
                    actionDisable: run.athleteCount === 0 || (!run.allReady && !stepRow.needsConnect)
                    onSelected: {
                        if (stepRow.needsConnect)
                            run.connectKit(runningStep)
                        else
                            run.startRun()
                    }
                }
                MeasurementState {
                    id: splitStep
                    objectName: "splitStep"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    prevState: runningStep
                    iconName: run.runStarted ? "action/alarm" : "content/flag"
                    hoverText: run.runStarted ? qsTr("Add Split") : qsTr("Start Run")
                    stateStatus: run.runStarted ? StateStatus.STATUS_COMPLETELY : StateStatus.STATUS_NONE
                    actionEnable: !run.runStopped
                    actionDisable: run.runStopped
                    onSelected: run.takeSplit()
                }
                MeasurementState {
                    id: endStep
                    objectName: "endStep"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    prevState: splitStep
                    iconName: "content/flag"
                    hoverText: qsTr("End Run")
                    stateStatus: run.runStopped ? StateStatus.STATUS_COMPLETELY : StateStatus.STATUS_NONE
                    onSelected: run.endRun()
                }
                MeasurementState {
                    id: stopStep
                    objectName: "stopStep"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    prevState: endStep
                    iconName: "av/stop_circle_outline"
                    hoverText: qsTr("Stop")
                    stateStatus: run.stoppedStatus
                    onSelected: run.stopUnits()
                }
                MeasurementState {
                    id: finalizeStep
                    objectName: "finalizeStep"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    prevState: stopStep
                    iconName: "file/file_upload"
                    hoverText: qsTr("Finalize")
                    stateStatus: run.uploadedStatus
                    onSelected: run.collect()
                }
            }

            Label {
                objectName: "processingFailure"
                Layout.fillWidth: true
                visible: run.processingFailure !== ""
                wrapMode: Text.Wrap
                color: "red"
                text: qsTr("Processing failed: ") + run.processingFailure
            }

            Label {
                objectName: "processingNote"
                Layout.fillWidth: true
                visible: run.processingNote !== ""
                wrapMode: Text.Wrap
                color: "#F57C00"
                text: run.processingNote
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Units.dp(12)

                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: run.isMeasurementFinished ? Units.dp(520) : sensors.height
                    Layout.alignment: Qt.AlignTop
                    AthleteSensors {
                        id: sensors
                        visible: !run.isMeasurementFinished
                        model: run.isNew ? kitsFilteredModel : kitInMeasurementModel
                        runInProgress: run.isMeasurementRunning
                        onConfigureKit: {
                            if (typeof athleteConfiguration !== "undefined" && athleteConfiguration)
                                athleteConfiguration.openFor(kitID)
                        }
                    }
                    PlotterController {
                        id: plotter
                        anchors.fill: parent
                        visible: run.isMeasurementFinished
                        showSidebarZoomControls: false
                        useSidebar: false
                        bottomBar.usePlayerControls: false
                        bottomBar.useXZoomControls: false
                    }
                }

                MenuCollapser {
                    id: splitsPanel
                    objectName: "splitsPanel"
                    Layout.preferredWidth: Units.dp(250)
                    Layout.alignment: Qt.AlignTop
                    title: qsTr("Splits")
                    expandedHeight: Units.dp(300)
                    Column {
                        width: parent.width
                        spacing: Units.dp(8)
                        Button {
                            objectName: "reportButton"
                            visible: run.resultsShown
                            text: qsTr("Report")
                            elevation: 1
                            onClicked: run.openReport()
                        }
                        ListView {
                            id: splitsList
                            objectName: "splitsList"
                            width: parent.width
                            height: Units.dp(250)
                            clip: true
                            model: run.splitsModel
                            onCountChanged: positionViewAtEnd()
                            // The whole line, its texts included, moves the plot to the split.
                            delegate: Item {
                                id: splitLine
                                objectName: "split_" + index
                                width: ListView.view.width
                                height: Math.max(Units.dp(20), splitTexts.height)
                                readonly property string increment: index > 0 && run.showSplitIncrement
                                    ? " (+" + commonScriptsLocal.msToTimeString(modelData.sampleNumber - run.splitsModel[index - 1].sampleNumber) + ")" : ""
                                Row {
                                    id: splitTexts
                                    spacing: Units.dp(8)
                                    Label {
                                        width: Units.dp(50)
                                        horizontalAlignment: Text.AlignRight
                                        text: modelData.text
                                        color: Theme.accentColor
                                    }
                                    Label { objectName: "splitTime"; text: modelData.time + splitLine.increment }
                                }
                                MouseArea {
                                    objectName: "splitArea"
                                    anchors.fill: parent
                                    enabled: run.isMeasurementFinished
                                    onClicked: run.plotter.smoothTransitionToSampleNumber(modelData.sampleNumber)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    Scrollbar { flickableItem: flick }

    ActionButton {
        objectName: "nextRunButton"
        anchors { right: parent.right; bottom: parent.bottom; margins: Units.dp(16) }
        visible: run.isMeasurementFinished
        iconName: "content/add"
        action: Action {
            name: qsTr("&New")
            iconName: "content/add"
            shortcut: "Ctrl+N"
            enabled: run.isMeasurementFinished
            onTriggered: run.nextRun()
        }
    }

    DialogReport {
        id: reportDialog
    }
}
