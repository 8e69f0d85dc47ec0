import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Material 0.3
import AppEnum 1.0
import DeviceRoleEnum 1.0
import KevroKitEnum 1.0
import KevroKitStateEnum 1.0
import MeasurementStatusEnum 1.0
import ProcessorEnum 1.0
import StateStatusEnum 1.0
import "../.."
import "../../Dialogs"

// The measurement screen of the activity edition: plans a measurement of several kits, initialises
// the kits for the planned start and stop, stops them, has their data collected and processed
// (by the kit model itself in automatic mode, by the "Upload" and "Process" steps in manual
// mode), enters sports lessons and exports the results.
Page {
    id: page
    objectName: "kevroMeasurementDetails"

    property var activeMeasurement: null
    readonly property bool measurementCreated: activeMeasurement !== null
    readonly property int measurementStatus: activeMeasurement ? activeMeasurement.MeasurementStatus
                                                               : MeasurementStatus.MEASUREMENT_PENDING
    readonly property bool measurementPending: measurementStatus === MeasurementStatus.MEASUREMENT_PENDING
    readonly property bool measurementStarted: measurementStatus === MeasurementStatus.MEASUREMENT_ACTIVE
    readonly property bool measurementStopped: measurementStatus === MeasurementStatus.MEASUREMENT_FINISHED

    property date startDateTime: new Date()
    property date stopDateTime: new Date()
    property bool startDateTimeInFuture: false
    property bool stopDateTimeInFuture: true
    // Set once the page holds the measurement's own start and stop; only changes after that are
    // written back (the initial values of the two properties would otherwise overwrite the
    // stored plan with the page's creation time).
    property bool timesTaken: false
    property bool addingKits: false

    readonly property int kitsReady: kitInMeasurementModel.SelectedKitsReady
    readonly property int kitsOnline: kitInMeasurementModel.SelectedKitsOnline
    readonly property int kitsCharged: kitInMeasurementModel.SelectedKitsCharged
    readonly property int kitsRunning: kitInMeasurementModel.SelectedKitsRunning
    readonly property int selectedKitsNumber: kitInMeasurementModel.SelectedKitsNumber
    readonly property int readyKitsFullestMemory: kitInMeasurementModel.MemoryLevel
    readonly property int kitsRunningOtherMeasurement: kitInMeasurementModel.SelectedKitsRunningOtherMeasurement
    // The mode the program runs in (the setting as it was at the start), not the setting now.
    readonly property bool useAutomaticMode: kitInMeasurementModel.AutomaticMode === true
    readonly property int kitsProcessed: kitInMeasurementModel.KitsProcessed

    property alias dialogUploading: uploadDialog
    property alias dialogProcessing: processingDialog
    property alias initDialog: initializeDialog
    property alias earlyStopDialog: stopDialog
    property alias bottomSheet: tasksSheet
    property alias exportDialog: kevroExportDialog
    property alias sportsDialog: enterSportsDialog

    // Step states of the step row.
    property int runningStatus: StateStatus.STATUS_NONE
    property int stoppedStatus: StateStatus.STATUS_NONE
    property int uploadedStatus: StateStatus.STATUS_NONE
    property int processedStatus: StateStatus.STATUS_NONE
    readonly property bool runningComplete: runningStatus === StateStatus.STATUS_COMPLETELY

    // Fields the script library's date helpers act on.
    property var activeDateField: null
    property var activeTimeField: null
    property bool handlersConnected: false
    property bool loadingData: false
    property bool waitingForLoadedClose: false

    // Unit colours and memory limit of the initialisation.
    readonly property int memoryWarningLevel: 70
    property int eraseDuration: 8000
    // Time the units get to answer the state query after the erase.
    property int eraseAnswerDelay: 1500

    title: measurementCreated ? activeMeasurement.LabelText : qsTr("New Measurement")

    Scripts { id: commonScripts }

    // ---- the measurement ----

    function refreshFutureFlags() {
        var now = new Date()
        startDateTimeInFuture = startDateTime.getTime() > now.getTime()
        stopDateTimeInFuture = stopDateTime.getTime() > now.getTime()
    }

    function refreshSteps() {
        if (!activeMeasurement) {
            runningStatus = stoppedStatus = uploadedStatus = processedStatus = StateStatus.STATUS_NONE
            return
        }
        runningStatus = activeMeasurement.isInKitStateQML(KitState.STATE_RUNNING)
        if (stopDateTimeInFuture) {
            stoppedStatus = StateStatus.STATUS_NONE
        } else {
            var stopped = activeMeasurement.isInKitStateQML(KitState.STATE_STOPPED)
            stoppedStatus = stopped === StateStatus.STATUS_NONE ? StateStatus.STATUS_PARTLY : stopped
        }
        uploadedStatus = activeMeasurement.isInKitStateQML(KitState.STATE_UPLOADED)
        processedStatus = activeMeasurement.isInKitStateQML(KitState.STATE_PROCESSED)
    }

    function reloadKits() {
        kitInMeasurementModel.loadKitsForMeasurement(activeMeasurement)
        kitInMeasurementModel.forceUpdate()
    }

    function loadMeasurement() {
        measurementLabelField.text = activeMeasurement.LabelText
        startDateTime = activeMeasurement.StartTime
        stopDateTime = activeMeasurement.StopTime
        timesTaken = true
        kitInMeasurementModel.loadKitsForMeasurement(activeMeasurement)
        setupController.requestDevicesState(activeMeasurement)
        refreshSteps()
        dialogIO.title = qsTr("Loading")
        dialogIO.show()
        loadingData = true
        activeMeasurement.loadedMeasurementDataFromDisk.connect(dataLoaded)
        activeMeasurement.parallelLoadMeasurementDataFromDisk()
    }

    function dataLoaded() {
        if (!activeMeasurement || !loadingData)
            return
        loadingData = false
        activeMeasurement.loadedMeasurementDataFromDisk.disconnect(dataLoaded)
        waitingForLoadedClose = true
        dialogIO.closed.connect(loadedDialogClosed)
        dialogIO.timedClose(1000)
        console.log("selected measurement (name/id): " + activeMeasurement.LabelText + "/"
                    + activeMeasurement.MeasurementIdString)
    }

    // A kit whose upload or processing was interrupted continues (in automatic mode).
    function loadedDialogClosed() {
        waitingForLoadedClose = false
        dialogIO.closed.disconnect(loadedDialogClosed)
        kitInMeasurementModel.updateAllKitStates()
    }

    function saveMeasurement() {
        if (!activeMeasurement) {
            var created = measurementController.generateMeasurementOnHost()
            created.StartTime = startDateTime
            created.StopTime = stopDateTime
            activeMeasurement = created
            timesTaken = true
            activeMeasurement.kitInMeasurementDeleted.connect(reloadKits)
            kitInMeasurementModel.loadKitsForMeasurement(activeMeasurement)
            activeMeasurement.LabelText = measurementLabelField.text.trim()
            activeMeasurement.MeasurementType = VelkorApp.KEVRO
            console.log("new Measurement: " + activeMeasurement + " created")
            measurementController.addMeasurementOnHostToList(activeMeasurement)
        }
        addingKits = false
        kitModel.addSelectedKitsToMeasurement(activeMeasurement.MeasurementIdString)
        kitInMeasurementModel.loadKitsForMeasurement(activeMeasurement)
        setupController.requestDevicesState(activeMeasurement)
        kitInMeasurementModel.forceUpdate()
        refreshSteps()
    }

    function addMoreKits() {
        kitsAvailableModel.setMeasurementID(activeMeasurement.MeasurementIdString)
        kitModel.setAvailableKitsSelected(activeMeasurement)
        addingKits = true
    }

    // Start and stop later than now become now; then the kits are stopped. A finished
    // measurement keeps its stored end.
    function stopMeasurement() {
        if (!commonScripts.isRecordingOpen(activeMeasurement))
            return
        var now = new Date()
        if (startDateTime.getTime() > now.getTime())
            startDateTime = now
        if (stopDateTime.getTime() > now.getTime())
            stopDateTime = now
        activeMeasurement.StartTime = startDateTime
        activeMeasurement.StopTime = stopDateTime
        setupController.stopKEVRORecording(activeMeasurement)
        setupController.requestDevicesState(activeMeasurement)
        kitInMeasurementModel.updateAllKitStates()
        refreshFutureFlags()
    }

    function stopStepSelected() {
        if (useAutomaticMode)
            stopDialog.show()
        else
            stopMeasurement()
    }

    function processAll(force) {
        processingDialog.show()
        processorController.processMeasurementQml(activeMeasurement, Processors.KKevroProcessor, false, force)
    }

    // The units start at the planned start, or when they take it if that is later: the stored
    // start follows them, and the page with it.
    Connections {
        target: page.activeMeasurement
        function onStartTimeChanged() {
            if (page.timesTaken && page.activeMeasurement.StartTime.getTime() !== page.startDateTime.getTime())
                page.startDateTime = page.activeMeasurement.StartTime
        }
    }

    onStartDateTimeChanged: {
        if (timesTaken && activeMeasurement && activeMeasurement.StartTime.getTime() !== startDateTime.getTime())
            activeMeasurement.StartTime = startDateTime
        refreshFutureFlags()
    }
    onStopDateTimeChanged: {
        if (timesTaken && activeMeasurement && activeMeasurement.StopTime.getTime() !== stopDateTime.getTime())
            activeMeasurement.StopTime = stopDateTime
        refreshFutureFlags()
    }
    onStopDateTimeInFutureChanged: refreshSteps()

    Component.onCompleted: {
        measurementLabelField.forceActiveFocus()
        handlersConnected = true
        if (activeMeasurement) {
            loadMeasurement()
            activeMeasurement.kitInMeasurementDeleted.connect(reloadKits)
            setupController.requestDevicesState(activeMeasurement)
            refreshFutureFlags()
        } else {
            commonScripts.loadFormFieldDefaults()
            addingKits = true
            kitsAvailableModel.setMeasurementID("0")
        }
        // After the kit list, which deselects every kit when it is made.
        Qt.callLater(selectAvailableKits)
    }

    function selectAvailableKits() {
        if (!activeMeasurement)
            kitModel.setAvailableKitsSelected(null)
        kitModel.forceUpdate()
        kitInMeasurementModel.forceUpdate()
    }

    Component.onDestruction: {
        if (activeMeasurement) {
            activeMeasurement.kitInMeasurementDeleted.disconnect(reloadKits)
            if (loadingData)
                activeMeasurement.loadedMeasurementDataFromDisk.disconnect(dataLoaded)
            if (waitingForLoadedClose && dialogIO)
                dialogIO.closed.disconnect(loadedDialogClosed)
            if (dialogIO) {
                dialogIO.title = qsTr("Unloading")
                dialogIO.show()
            }
            activeMeasurement.parallelUnloadAllData()
            kitInMeasurementModel.clearKitsInMeasurementList()
        }
        handlersConnected = false
    }

    Timer {
        objectName: "futureFlagTimer"
        interval: 500
        repeat: true
        running: true
        onTriggered: page.refreshFutureFlags()
    }

    // ---- progress of collection and processing ----

    // The automatic mode shows a running upload in its collecting row; its end, when not every
    // unit was uploaded, in the page's task dialog as every edition does (it stays until closed).
    // Otherwise the dialog shows the whole upload.
    function handleUpload(text, progress, speed) {
        if (useAutomaticMode && progress >= 0) {
            collectingRow.show(progress)
            return
        }
        if (useAutomaticMode && progress === -1)
            return
        commonScripts.showUploadProgress(uploadDialog, text, progress, speed)
    }

    function handleProcessingState(kitsDone, kitsTotal, states) {
        if (useAutomaticMode) {
            var sum = 0
            for (var i = 0; i < states.length; ++i) {
                var percent = parseInt(states[i].KitProcess, 10)
                sum += isNaN(percent) ? 0 : percent
            }
            var kits = activeMeasurement ? activeMeasurement.NumberOfKits : 0
            processingRow.show(kits > 0 ? (kitsProcessed * 100 + sum) / (100 * kits) : 0)
        } else if (!processingDialog.showing) {
            processingDialog.show()
        }
        processingDialog.kitsProcessed = kitsDone
        processingDialog.kitsTotal = kitsTotal
        processingDialog.kitsProcessingModel = states
    }

    // The processing's end: done closes the dialog after 2 s, a failure (or an abort) stays.
    function handleProcess(text, progress) {
        if (progress === 1) {
            processingDialog.finishedLabelText = text
            processingDialog.timedClose(2000)
        } else if (progress === -1) {
            processingDialog.showFailure(text)
        }
    }

    Connections {
        target: page.handlersConnected ? notificationHub : null
        ignoreUnknownSignals: true
        function onProgressUpload(InfoString, Progress, speed) { page.handleUpload(InfoString, Progress, speed) }
        function onProgressProcess(InfoString, Progress) { page.handleProcess(InfoString, Progress) }
        function onNewProcessingState(kitsProcessed, kitsTotal, currentlyProcessedKits) {
            page.handleProcessingState(kitsProcessed, kitsTotal, currentlyProcessedKits)
        }
    }
    Connections {
        target: page.handlersConnected ? kitInMeasurementModel : null
        function onKitStateChanged() { page.refreshSteps() }
    }

    // ---- page actions (expert mode) ----

    actions: [
        Action {
            name: qsTr("Stop")
            iconName: "av/stop_circle_outline"
            visible: expertMode
            enabled: page.measurementCreated
            onTriggered: page.stopMeasurement()
        },
        Action {
            name: qsTr("Upload")
            iconName: "file/file_upload"
            visible: expertMode
            enabled: page.measurementCreated
            onTriggered: uploadController.uploadKevroMeasurement(page.activeMeasurement, true)
        },
        Action {
            name: qsTr("Process all")
            iconName: "editor/multiline_chart"
            visible: expertMode
            enabled: page.measurementCreated
            onTriggered: page.processAll(false)
        },
        Action {
            name: qsTr("Process")
            iconName: "editor/multiline_chart_force"
            visible: expertMode
            enabled: page.measurementCreated
            onTriggered: page.processAll(true)
        },
        Action {
            name: qsTr("Export")
            iconName: "action/assignment"
            visible: expertMode
            enabled: page.measurementCreated
            onTriggered: kevroExportDialog.show()
        }
    ]

    // ---- content ----

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: content.implicitHeight + Units.dp(32)
        clip: true

        ColumnLayout {
            id: content
            x: dynamicMargin + Units.dp(16)
            y: Units.dp(16)
            width: flick.width - 2 * dynamicMargin - Units.dp(32)
            spacing: Units.dp(12)

            TextField {
                id: measurementLabelField
                objectName: "measurementLabelField"
                Layout.fillWidth: true
                visible: !page.measurementCreated
                enabled: !page.measurementCreated
                font.pixelSize: Units.dp(20)
                characterLimit: 60
                placeholderText: qsTr("Please enter a name for the measurement")
            }

            // Start, step row and stop.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: Units.dp(90)
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: Units.dp(8)
                    spacing: Units.dp(8)

                    DateTimeField {
                        id: startDateField
                        objectName: "startDateField"
                        caption: qsTr("Start Date")
                        text: commonScripts.getFormattedDate(page.startDateTime)
                        iconName: "action/date_range"
                        onPick: commonScripts.dateSelection(startDateField)
                    }
                    DateTimeField {
                        id: startTimeField
                        objectName: "startTimeField"
                        caption: qsTr("Start Time")
                        text: commonScripts.getFormattedTime(page.startDateTime)
                        iconName: "action/schedule"
                        onPick: commonScripts.timeSelection(startTimeField)
                    }
                    RowLayout {
                        objectName: "stepRow"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        spacing: Units.dp(4)

                        MeasurementState {
                            id: runningStep
                            objectName: "runningStep"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            iconName: "av/play_circle_outline"
                            hoverText: qsTr("Recording")
                            stateStatus: page.runningStatus
                            actionDisable: true
                        }
                        MeasurementState {
                            id: stoppedStep
                            objectName: "stoppedStep"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            iconName: "av/stop_circle_outline"
                            hoverText: qsTr("Stop")
                            stateStatus: page.stoppedStatus
                            prevState: runningStep
                            actionDisable: !page.stopDateTimeInFuture
                            onSelected: page.stopStepSelected()
                        }
                        MeasurementState {
                            id: uploadedStep
                            objectName: "uploadedStep"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            visible: !page.useAutomaticMode
                            iconName: "file/file_upload"
                            hoverText: qsTr("Upload")
                            stateStatus: page.uploadedStatus
                            prevState: stoppedStep
                            onSelected: uploadController.uploadKevroMeasurement(page.activeMeasurement, false)
                        }
                        MeasurementState {
                            id: processedStep
                            objectName: "processedStep"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            visible: !page.useAutomaticMode
                            iconName: "editor/multiline_chart"
                            hoverText: qsTr("Process")
                            stateStatus: page.processedStatus
                            prevState: uploadedStep
                            onSelected: page.processAll(false)
                        }
                        MeasurementState {
                            id: exportedStep
                            objectName: "exportedStep"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            iconName: "action/assignment"
                            hoverText: qsTr("Export")
                            stateStatus: page.processedStatus
                            prevState: processedStep
                            actionEnable: true
                            onSelected: kevroExportDialog.show()
                        }
                    }
                    DateTimeField {
                        id: stopDateField
                        objectName: "stopDateField"
                        caption: qsTr("Stop Date")
                        text: commonScripts.getFormattedDate(page.stopDateTime)
                        iconName: "action/date_range"
                        onPick: commonScripts.dateSelection(stopDateField)
                    }
                    DateTimeField {
                        id: stopTimeField
                        objectName: "stopTimeField"
                        caption: qsTr("Stop Time")
                        text: commonScripts.getFormattedTime(page.stopDateTime)
                        iconName: "action/schedule"
                        onPick: commonScripts.timeSelection(stopTimeField)
                    }
                }
            }

            // Options of the initialisation.
            Flow {
                objectName: "optionsRow"
                Layout.fillWidth: true
                visible: !page.runningComplete && !page.addingKits
                spacing: Units.dp(8)
                CheckBox { id: powerSaveCheck; objectName: "powerSaveCheck"; text: qsTr("Bluetooth power save"); checked: true }
                IconButton {
                    iconName: "action/info"
                    onClicked: page.explain(qsTr("Bluetooth power save"),
                        qsTr("To allow long term measurements of up to one week, this feature reduces Bluetooth power consumption with a less aggressive reconnect behaviour when the connection to the heart rate sensor has been lost. When unable to connect (eg. when the heart rate sensor is not worn for sleeping, reconnecting tries will be more often when unckecked with the cost of higher power consumption.)"))
                }
                CheckBox { id: statusLedCheck; objectName: "statusLedCheck"; text: qsTr("Status LED active"); checked: expertMode }
                IconButton {
                    iconName: "action/info"
                    onClicked: page.explain(qsTr("Status LED active"),
                        qsTr("For minimum power consumption, the Velkor KEVRO devices just blink in their role dependent color before the measurement start. For short measurements, this feature can be used to illustrate the current status of the device. For a detailed description of the blink codes please consult the Velkor KEVRO User Manual."))
                }
                CheckBox { id: rawMotionCheck; objectName: "rawMotionCheck"; visible: expertMode; text: qsTr("Record Raw Motion"); checked: false }
                CheckBox { id: pressureCheck; objectName: "pressureCheck"; visible: expertMode; text: qsTr("Record Air Pressure"); checked: false }
            }

            // Kits header. A selection recounts the kits at once (kits without units too).
            RowLayout {
                objectName: "kitsHeader"
                Layout.fillWidth: true
                Label {
                    objectName: "kitsHeaderText"
                    Layout.fillWidth: true
                    style: "title"
                    text: page.addingKits ? qsTr("Kits selection (") + kitModel.SelectedKitsNumber + qsTr(" selected)")
                                          : qsTr("Kits in measurement (") + kitList.count
                                            + (kitList.count === 1 ? qsTr(" Kit)") : qsTr(" Kits)"))
                }
                Button {
                    objectName: "selectAllButton"
                    visible: page.addingKits
                    text: qsTr("Select all")
                    onClicked: {
                        kitModel.setAllKitsNotInMeasurementSelected(page.activeMeasurement)
                        kitModel.forceUpdate()
                    }
                }
                Button {
                    objectName: "selectOnlineButton"
                    visible: page.addingKits
                    text: qsTr("Select online")
                    onClicked: {
                        kitModel.setAvailableKitsSelected(page.activeMeasurement)
                        kitModel.forceUpdate()
                    }
                }
                Button {
                    objectName: "selectNoneButton"
                    visible: page.addingKits
                    text: qsTr("Select none")
                    onClicked: {
                        kitModel.setAllKitsSelected(false)
                        kitModel.forceUpdate()
                    }
                }
                Button {
                    objectName: "enterSportsButton"
                    visible: !page.addingKits && page.stoppedStatus !== StateStatus.STATUS_NONE
                    text: qsTr("Enter sports")
                    onClicked: enterSportsDialog.show()
                }
            }

            // Status of the kits before the start.
            ColumnLayout {
                objectName: "statusBlock"
                Layout.fillWidth: true
                visible: page.measurementCreated && (!page.runningComplete || page.kitsRunningOtherMeasurement > 0)
                Label {
                    objectName: "readyText"
                    text: page.kitsReady > 0
                          ? page.kitsReady + (page.kitsReady === 1 ? qsTr(" Kit is ") : qsTr(" Kits are ")) + qsTr("ready to be started.")
                          : (page.selectedKitsNumber > 0 ? qsTr("No Kit is ready to be started.") : qsTr("No Kits in measurement!"))
                }
                Label {
                    objectName: "otherMeasurementText"
                    visible: page.kitsRunningOtherMeasurement > 0
                    color: "red"
                    text: qsTr("Some kits are active in another measurement.\nActive kits have to be stopped first to be included in a new measurement.\nOtherwise remove active kits from measurement to start it.")
                }
                Button {
                    objectName: "stopOtherKitsButton"
                    visible: page.kitsRunningOtherMeasurement > 0
                    text: qsTr("Stop ") + page.kitsRunningOtherMeasurement
                          + (page.kitsRunningOtherMeasurement === 1 ? qsTr(" Kit") : qsTr(" Kits"))
                    onClicked: setupController.stopRunningKevroKitsOtherMeasurement(page.activeMeasurement, kitInMeasurementModel)
                }
            }

            KitsList {
                id: kitList
                objectName: "measurementKitsList"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                model: (!page.measurementCreated || page.addingKits) ? kitsAvailableModel : kitInMeasurementModel
                kitSelectable: !page.measurementCreated || page.addingKits
                isInMeasurement: page.measurementCreated && !page.addingKits
            }

            RowLayout {
                objectName: "buttonRow"
                Layout.fillWidth: true
                visible: page.measurementPending || page.startDateTimeInFuture
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "addKitsButton"
                    visible: page.measurementCreated
                    text: page.addingKits ? qsTr("Cancel") : qsTr("Add more Kits")
                    onClicked: {
                        if (page.addingKits)
                            page.addingKits = false
                        else
                            page.addMoreKits()
                    }
                }
                Button {
                    objectName: "saveButton"
                    visible: page.addingKits
                    enabled: measurementLabelField.text.trim() !== ""
                    text: qsTr("Save")
                    onClicked: page.saveMeasurement()
                }
                Button {
                    objectName: "initializeButton"
                    visible: !page.addingKits
                    enabled: page.kitsRunningOtherMeasurement === 0 && !page.runningComplete
                             && measurementLabelField.text.trim() !== ""
                    text: qsTr("Initialize")
                    onClicked: initializeDialog.show()
                }
            }
        }
    }
    Scrollbar { flickableItem: flick }

    function explain(title, text) {
        dialogExplanation.title = title
        dialogExplanation.explanationText = text
        dialogExplanation.show()
    }

    // A date or time of the band: caption, value and, while the measurement is pending, the
    // picker icon.
    component DateTimeField: ColumnLayout {
        id: field
        property string caption
        property string text
        property string iconName
        property bool pickable: true
        signal pick()
        Layout.preferredWidth: Units.dp(110)
        Label { text: field.caption; style: "caption" }
        RowLayout {
            Label { objectName: "value"; text: field.text; style: "subheading" }
            IconButton {
                objectName: "pickerIcon"
                visible: field.pickable
                iconName: field.iconName
                onClicked: field.pick()
            }
        }
    }
    Binding { target: startDateField; property: "pickable"; value: page.measurementPending }
    Binding { target: startTimeField; property: "pickable"; value: page.measurementPending }
    Binding { target: stopDateField; property: "pickable"; value: page.measurementPending }
    Binding { target: stopTimeField; property: "pickable"; value: page.measurementPending }

    // ---- pickers ----

    Dialog {
        id: datePickerDialog
        objectName: "datePickerDialog"
        hasActions: true
        positiveButtonText: qsTr("Ok")
        negativeButtonText: qsTr("Cancel")
        DatePicker { id: datePicker; objectName: "datePicker" }
        onAccepted: commonScripts.updateDate(datePicker.selectedDate)
    }
    Dialog {
        id: timePickerDialog
        objectName: "timePickerDialog"
        hasActions: true
        positiveButtonText: qsTr("Ok")
        negativeButtonText: qsTr("Cancel")
        TimePicker { id: timePicker; objectName: "timePicker"; prefer24Hour: commonScripts.use24hClock() }
        onAccepted: commonScripts.updateTime(timePicker.getCurrentTime())
    }

    // ---- initialisation ----

    // The kits of the measurement whose fullest online unit uses more than the warning level.
    function kitsHoldingData() {
        var names = []
        var ids = kitInMeasurementModel.getKitIDs()
        for (var i = 0; i < ids.length; ++i) {
            var fullest = 0
            var units = [kitInMeasurementModel.getDataByID(ids[i], KevroKitRole.HipDeviceRole),
                         kitInMeasurementModel.getDataByID(ids[i], KevroKitRole.BackpackDeviceRole)]
            for (var u = 0; u < units.length; ++u) {
                if (units[u] === "" || devModel.getDataBySerial(units[u], DeviceRoles.OnlineRole) !== "true")
                    continue
                fullest = Math.max(fullest, parseInt(devModel.getDataBySerial(units[u], DeviceRoles.MemoryLevelRole), 10) || 0)
            }
            if (fullest > memoryWarningLevel)
                names.push(kitInMeasurementModel.getDataByID(ids[i], KevroKitRole.KitNameRole))
        }
        return names
    }

    Dialog {
        id: initializeDialog
        objectName: "initializeDialog"
        title: qsTr("Initialize Kits")
        minimumWidth: Units.dp(400)
        dismissOnTap: false
        positiveButtonText: qsTr("Initialize ") + page.kitsReady + qsTr(" Kits")
        negativeButtonText: qsTr("Cancel")
        positiveButtonEnabled: duration > 0 && page.kitsReady > 0 && !erasing
        negativeButtonEnabled: !erasing

        property real delay: 0
        property real duration: 0
        property bool erasing: false
        property alias memoryText: memoryWarning.text

        onAboutToShow: {
            var now = new Date()
            var start = page.startDateTime.getTime() < now.getTime() ? now : page.startDateTime
            delay = Math.round((start.getTime() - now.getTime()) / 1000)
            duration = Math.round((page.stopDateTime.getTime() - start.getTime()) / 1000)
            erasing = false
            eraseBar.visible = true
            eraseBar.value = 0
            memoryWarning.text = qsTr("Your Kits have low available memory. It is advised to clean the memory before starting a new measurement.")
            deleteButton.enabled = true
        }
        onAccepted: {
            var now = new Date()
            if (page.startDateTime.getTime() < now.getTime())
                page.startDateTime = now
            // Said before the set-up, so that a kit or unit it refuses is named after it and stays in view.
            snackbar.open(qsTr("Measurement") + " " + page.activeMeasurement.LabelText + " " + qsTr("started"))
            setupController.setupKEVRO(page.activeMeasurement, false, powerSaveCheck.checked, statusLedCheck.checked,
                                       rawMotionCheck.checked, pressureCheck.checked)
        }

        function startErase() {
            memoryWarning.text = qsTr("Please wait...")
            erasing = true
            deleteButton.enabled = false
            setupController.deleteSelectedKevroKitsMemory(kitModel)
            eraseBar.value = 0
            eraseAnimation.restart()
        }

        // After the erase the units' state is asked again; success is reported only when the
        // fullest ready kit is then at or below the warning level.
        function eraseTimeUp() {
            setupController.requestDevicesState(page.activeMeasurement)
            answerTimer.restart()
        }

        function judgeErase() {
            erasing = false
            if (page.readyKitsFullestMemory <= page.memoryWarningLevel) {
                memoryWarning.text = qsTr("Finished deleting old data on Kits.")
                eraseBar.visible = false
            } else {
                var names = page.kitsHoldingData()
                memoryWarning.text = qsTr("Old data is still stored on these Kits:") + " "
                                     + (names.length > 0 ? names.join(", ") : qsTr("unknown"))
                deleteButton.enabled = true
            }
        }

        Timer {
            id: answerTimer
            objectName: "eraseAnswerTimer"
            interval: page.eraseAnswerDelay
            onTriggered: initializeDialog.judgeErase()
        }

        GridLayout {
            width: initializeDialog.minimumWidth - initializeDialog.leftPadding - initializeDialog.rightPadding
            columns: 2
            columnSpacing: Units.dp(8)

            Label { text: qsTr("Start in:") }
            Label {
                objectName: "startInText"
                Layout.fillWidth: true
                text: initializeDialog.delay <= 0 ? qsTr("Immediately") : commonScripts.secsToTimeString(initializeDialog.delay, 2)
            }
            Label { text: qsTr("Duration:") }
            Label {
                objectName: "durationText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: initializeDialog.duration > 0 ? Theme.light.textColor : "red"
                text: initializeDialog.duration > 0 ? commonScripts.secsToTimeString(initializeDialog.duration, 2)
                                                    : qsTr("Measurement stop time before start time, please adjust accordingly!")
            }
            Label { text: qsTr("Kits to initialize:") }
            Label {
                objectName: "kitsToInitializeText"
                Layout.fillWidth: true
                color: page.kitsReady > 0 ? Theme.light.textColor : "red"
                text: page.kitsReady + qsTr(" of ") + page.selectedKitsNumber + qsTr(" Kits in measurement")
            }
            Label { text: qsTr("Memory:") }
            Label {
                objectName: "memoryText"
                Layout.fillWidth: true
                text: (100 - page.readyKitsFullestMemory) + "% " + qsTr("available")
            }
            ColumnLayout {
                objectName: "memoryWarningBlock"
                Layout.columnSpan: 2
                Layout.fillWidth: true
                visible: page.readyKitsFullestMemory > page.memoryWarningLevel || initializeDialog.erasing
                         || memoryWarning.text === qsTr("Finished deleting old data on Kits.")
                Label {
                    id: memoryWarning
                    objectName: "memoryWarning"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                ProgressBar {
                    id: eraseBar
                    objectName: "eraseBar"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    NumberAnimation on value {
                        id: eraseAnimation
                        running: false
                        from: 0
                        to: 1
                        duration: page.eraseDuration
                        onFinished: initializeDialog.eraseTimeUp()
                    }
                }
                Button {
                    id: deleteButton
                    objectName: "deleteMemoryButton"
                    text: qsTr("Delete")
                    onClicked: initializeDialog.startErase()
                }
            }
        }
    }

    // ---- early stop, progress dialogs, bottom sheet, export, sports ----

    Dialog {
        id: stopDialog
        objectName: "earlyStopDialog"
        title: qsTr("Manually Stop Measurement")
        minimumWidth: Units.dp(500)
        positiveButtonText: qsTr("Proceed")
        negativeButtonText: qsTr("Cancel")
        onAccepted: page.stopMeasurement()
        ColumnLayout {
            width: stopDialog.minimumWidth - stopDialog.leftPadding - stopDialog.rightPadding
            RowLayout {
                Icon { name: "action/info"; color: Theme.accentColor }
                Label { text: qsTr("Measurement Stop Time not yet reached."); color: Theme.accentColor }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: qsTr("Do you want to override planned stop time? Please note that data analysis will only provide data up to current time when proceeding.")
            }
        }
    }

    DialogActiveTask {
        id: uploadDialog
        objectName: "uploadDialog"
        title: qsTr("Uploading")
        indeterminate: false
        onAborted: uploadController.cancelAllUploads(page.activeMeasurement)
    }

    DialogKEVROProcessing {
        id: processingDialog
        objectName: "processingDialog"
        title: qsTr("Processing")
    }

    BottomSheet {
        id: tasksSheet
        objectName: "tasksSheet"
        maxHeight: Units.dp(150)
        dismissOnTap: false

        function rowStopped() {
            if (!collectingRow.running && !processingRow.running)
                close()
        }

        Column {
            width: tasksSheet.width - tasksSheet.leftPadding - tasksSheet.rightPadding
            spacing: Units.dp(8)
            Label { text: qsTr("Active Tasks"); style: "title" }
            TaskRow {
                id: collectingRow
                objectName: "collectingRow"
                text: qsTr("Collecting")
                onActivated: if (!tasksSheet.showing) tasksSheet.open()
                onStopped: tasksSheet.rowStopped()
            }
            TaskRow {
                id: processingRow
                objectName: "processingRow"
                text: qsTr("Processing") + " (" + page.kitsProcessed + "/"
                      + (page.activeMeasurement ? page.activeMeasurement.NumberOfKits : 0) + ")"
                onActivated: if (!tasksSheet.showing) tasksSheet.open()
                onStopped: tasksSheet.rowStopped()
            }
        }
    }

    // One activity of the bottom sheet: shown while values arrive, for 2000 ms after the last.
    // It counts as running until its time is up; the sheet hears of the end only after that.
    component TaskRow: RowLayout {
        id: task
        property string text
        property real value: 0
        property bool running: false
        signal stopped()

        signal activated()

        function show(progress) {
            value = progress
            running = true
            activeTimer.restart()
            activated()
        }

        width: parent ? parent.width : 0
        visible: running
        Label { text: task.text; Layout.preferredWidth: Units.dp(160) }
        ProgressBar { Layout.fillWidth: true; from: 0; to: 1; value: task.value }
        ProgressCircle {
            visible: task.value < 1
            width: Units.dp(32)
            height: Units.dp(32)
            indeterminate: false
            value: task.value
            Label { anchors.centerIn: parent; style: "caption"; text: Math.round(100 * task.value) + "%" }
        }
        Icon { visible: task.value >= 1; name: "action/check_circle"; color: "yellowgreen" }
        Timer {
            id: activeTimer
            interval: 2000
            onTriggered: {
                task.running = false
                task.stopped()
            }
        }
    }

    KevroExportDialog { id: kevroExportDialog }
    DialogEnterSports { id: enterSportsDialog; activeMeasurement: page.activeMeasurement }
}
