import QtQuick 2.15
import QtQml.Models 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls 1.4 as QQC1
import Material 0.3
import AppEnum 1.0
import TrackEnum 1.0
import MirvoKitStateEnum 1.0
import MirvoKitAttributeEnum 1.0
import DeviceStateEnum 1.0
import "../.."
import "../../Dialogs"

// The page of one raw-data measurement. Without a measurement it is the form of a new recording
// (name, sensor channels, sensitivity, rate, advanced choices and a planned start); "Start"
// programs every online unit and the page turns into the measurement's facts, its workflow steps
// (running, stopped, uploaded, exported) and the units of its kit.
Page {
    id: page
    objectName: "mirvoMeasurementDetails"
    title: qsTr("Measurement Details")

    property var activeMeasurement: null
    readonly property bool isNew: activeMeasurement === null || activeMeasurement === undefined
    property string kitID: ""
    property var kit: null
    property string samplingModeText: ""

    // The window and what the page takes from it. The page declares no name of a window member
    // (dialogIO, snackbar, expertMode, dynamicMargin, ...): the shared dialogs on this page
    // reach those through the page's scope, where a page name would hide the window's.
    readonly property var appWindow: QQC2.ApplicationWindow.window
    readonly property bool expertView: appWindow !== null && appWindow.expertMode === true
    readonly property real sideMargin: appWindow !== null && appWindow.dynamicMargin !== undefined ? appWindow.dynamicMargin : 0
    readonly property var onlineModel: typeof devOnlineModel !== "undefined" && devOnlineModel ? devOnlineModel : null
    // Online units that can record this measurement: a unit that records (or waits to) is busy
    // with another one, a unit shown as not answering is silent; the set-up leaves both out.
    property int onlineUnits: 0
    property int busyUnits: 0
    property int silentUnits: 0
    // The name as it is used: without leading and trailing blanks.
    readonly property string enteredName: measurementLabelField.text.trim()
    // The longest name a new measurement takes.
    readonly property int nameLimit: 60

    // The start and stop of a planned recording and the fields the date and time helpers of
    // the script library act on.
    property var startDateTime: new Date()
    property var stopDateTime: new Date()
    property var activeDateField: null
    property var activeTimeField: null

    readonly property var allFrequencies: ["1000 Hz", "500 Hz", "250 Hz", "200 Hz", "100 Hz", "50 Hz", "25 Hz",
                                          "10 Hz", "5 Hz", "1 Hz"]
    readonly property bool quaternionsChosen: quat6Box.checked || quat9Box.checked

    // Step states: how many kits of the measurement reached running, stopped and uploaded.
    property int runningStatus: 2
    property int stoppedStatus: 2
    property int uploadedStatus: 2

    property bool abortConnected: false

    Scripts { id: commonScripts }

    function snack(text) {
        if (appWindow && appWindow.snackbar)
            appWindow.snackbar.open(text)
    }

    // The window's task dialog (progress of uploads, processing and exports).
    function taskDialog() {
        return appWindow && appWindow.dialogIO ? appWindow.dialogIO : null
    }

    function chosenFrequency() {
        return parseInt(String(frequencyMenu.selectedText).replace(" Hz", ""), 10)
    }

    // ---- opening ----

    function refreshKit() {
        kit = kitID !== "" ? kitInMeasurementModel.getKitByIdString(kitID) : null
        samplingModeText = kit && kit.getKitAttributeQML(MirvoKitAttribute.ATTR_KIT_SENSOR_CONFIG) === "true"
                ? qsTr("High Sensitivity (2G, 1000dps)") : qsTr("High Range (16G, 2000dps)")
    }

    function refreshSteps() {
        if (isNew)
            return
        runningStatus = activeMeasurement.isInKitStateQML(KitState.STATE_RUNNING)
        stoppedStatus = activeMeasurement.isInKitStateQML(KitState.STATE_STOPPED)
        uploadedStatus = activeMeasurement.isInKitStateQML(KitState.STATE_UPLOADED)
    }

    onKitIDChanged: refreshKit()
    // Quaternions are computed in high sensitivity only.
    onQuaternionsChosenChanged: if (quaternionsChosen) highSensitivityButton.checked = true

    Component.onCompleted: {
        if (isNew) {
            commonScripts.loadFormFieldDefaults()
            measurementLabelField.forceActiveFocus()
            return
        }
        activeMeasurement.parallelLoadMeasurementDataFromDisk()
        kitInMeasurementModel.loadKitsForMeasurement(activeMeasurement)
        kitID = activeMeasurement.getFirstKitIdInMeasurementString()
        measurementLabelField.text = activeMeasurement.LabelText
        kitInMeasurementModel.updateAllDevices()
        refreshSteps()
        console.log("selected measurement (name/id): " + activeMeasurement.LabelText + "/"
                    + activeMeasurement.MeasurementIdString)
    }

    Component.onDestruction: dropAbortConnection()

    Connections {
        target: kitInMeasurementModel
        function onKitStateChanged() { page.refreshSteps() }
    }

    // ---- starting, stopping, collecting ----

    function countUnits() {
        var busy = 0
        var silent = 0
        var free = 0
        for (var i = 0; i < unitStates.count; ++i) {
            var unit = unitStates.objectAt(i)
            if (!unit)
                continue
            if (!unit.answering)
                silent += 1
            else if (unit.busy)
                busy += 1
            else
                free += 1
        }
        busyUnits = busy
        silentUnits = silent
        onlineUnits = free
    }

    // The state of every online unit, counted into onlineUnits, busyUnits and silentUnits.
    Instantiator {
        id: unitStates
        model: page.onlineModel
        delegate: QtObject {
            readonly property int unitState: model.DevState
            readonly property bool answering: model.Answering !== false
            readonly property bool busy: unitState === DeviceState.STATE_WAIT_RECORD
                                         || unitState === DeviceState.STATE_RUNNING
                                         || unitState === DeviceState.STATE_PAUSED
            onBusyChanged: page.countUnits()
            onAnsweringChanged: page.countUnits()
        }
        onObjectAdded: page.countUnits()
        onObjectRemoved: page.countUnits()
    }

    // What the page says while no unit can record: none online, every one busy, or silent.
    function noUnitText() {
        if (busyUnits > 0)
            return qsTr("A connected sensor is already recording, please stop it first.")
        if (silentUnits > 0)
            return qsTr("No connected sensor answers, please check the sensors.")
        return qsTr("Please connect at least one device")
    }

    // Why a new measurement may not start now, or "" when it may. A planned start in the past
    // becomes now; a planned end must lie after that start (the units would otherwise start
    // recording at once, with no end).
    function startRefusal(now) {
        if (enteredName === "")
            return qsTr("Please enter a name for the measurement")
        if (onlineUnits === 0)
            return noUnitText()
        if (timedBox.checked && stopDateTime.getTime() <= Math.max(startDateTime.getTime(), now.getTime()))
            return qsTr("The end of a timed measurement must lie after its start")
        return ""
    }

    function startMeasurement() {
        if (!isNew)
            return
        var now = new Date()
        var refusal = startRefusal(now)
        if (refusal !== "") {
            snack(refusal)
            return
        }
        var name = enteredName
        measurementLabelField.text = name
        var highSensitivity = highSensitivityButton.checked
        var measurement = measurementController.generateMeasurementOnHost()
        measurement.LabelText = name
        measurement.MeasurementType = VelkorApp.MIRVO
        console.log("new Measurement: " + measurement + " created")
        measurement.saveToDisk()
        measurementController.addMeasurementOnHostToList(measurement)

        if (timedBox.checked) {
            var start = startDateTime < now ? now : startDateTime
            measurement.StartTime = start
            measurement.StopTime = stopDateTime
        } else {
            measurement.StartTime = now
            measurement.StopTime = now
        }

        var newKitID = setupController.setupMirvo(measurement, accBox.checked, gyroBox.checked, magBox.checked,
                                                  quat6Box.checked, quat9Box.checked, pressureBox.checked,
                                                  temperatureBox.checked, highSensitivity, wipeBox.checked,
                                                  syncBox.checked, ledsBox.checked, chosenFrequency())
        activeMeasurement = measurement
        kitInMeasurementModel.loadKitsForMeasurement(measurement)
        var newKit = kitInMeasurementModel.getKitByIdString(newKitID)
        if (newKit)
            newKit.setKitAttributeQML(MirvoKitAttribute.ATTR_KIT_SENSOR_CONFIG, highSensitivity ? "true" : "false")
        kitID = newKitID
        refreshKit()
        kitInMeasurementModel.updateAllDevices()
        setupController.requestAllDeviceState()
        measurement.saveToDisk()
        refreshSteps()
        // "started" once the units have taken the start (recordingStarted below).
    }

    Connections {
        target: typeof setupController !== "undefined" ? setupController : null
        ignoreUnknownSignals: true
        function onRecordingStarted(measurementId, leftOut) {
            if (page.isNew || page.activeMeasurement.MeasurementIdString !== measurementId)
                return
            var text = qsTr("Measurement") + " " + page.activeMeasurement.LabelText + " " + qsTr("started")
            // Units left out are said until the user closes the message.
            if (leftOut !== undefined && leftOut !== "" && page.appWindow && page.appWindow.snackbar)
                page.appWindow.snackbar.openKept(text + ". " + leftOut)
            else
                page.snack(text)
        }
        function onRecordingNotStarted(measurementId, reason, kept) {
            if (page.isNew || page.activeMeasurement.MeasurementIdString !== measurementId)
                return
            startFailedDialog.title = qsTr("Measurement %1 did not start").arg(page.activeMeasurement.LabelText)
            startFailedDialog.text = reason
            startFailedDialog.show()
            if (kept) {
                page.refreshSteps()
                return
            }
            // Nothing was recorded and the measurement is gone: back to the form, as filled in.
            page.kitID = ""
            page.activeMeasurement = null
        }
    }

    // The step: a planned start still ahead moves to the moment of the stop. A finished
    // measurement keeps its stored end.
    function stopFromStep() {
        if (!commonScripts.isRecordingOpen(activeMeasurement))
            return
        var now = new Date()
        if (activeMeasurement.StartTime > now)
            activeMeasurement.StartTime = now
        stopMeasurement(now)
    }

    function stopMeasurement(now) {
        if (isNew)
            return
        setupController.stopRecording(activeMeasurement)
        activeMeasurement.StopTime = now !== undefined ? now : new Date()
        setupController.requestAllDeviceState()
        activeMeasurement.saveToDisk()
    }

    function abortUpload() {
        if (!isNew)
            uploadController.cancelAllUploads(activeMeasurement)
    }

    function dropAbortConnection() {
        var dialog = taskDialog()
        if (abortConnected && dialog) {
            dialog.aborted.disconnect(abortUpload)
            dialog.closed.disconnect(dropAbortConnection)
        }
        abortConnected = false
    }

    // The upload's task first (it may report its end at once), with "Abort" for this upload:
    // the dialog's next task (an export, a processing) offers none.
    function collect() {
        if (isNew)
            return
        var dialog = taskDialog()
        if (dialog) {
            dialog.startTask(qsTr("Upload"), true)
            if (!abortConnected) {
                dialog.aborted.connect(abortUpload)
                dialog.closed.connect(dropAbortConnection)
                abortConnected = true
            }
        }
        uploadController.uploadMeasurement(activeMeasurement)
    }

    function openExport(withTracks) {
        exportDialog.tracksSelectable = withTracks
        exportDialog.measurementObj = activeMeasurement
        exportDialog.show()
    }

    // A unit's eye button: the plot page for this measurement and unit, live or over the stored
    // samples with the three raw accelerometer axes as preview. The plotter comes on a page of
    // its own, which its back arrow and Escape leave.
    function openPlotterForDevice(unit, live) {
        if (isNew || !appWindow || !appWindow.pageStack)
            return
        var plotPage = appWindow.pageStack.push("qrc:/qml/PlotterPage.qml")
        var plotter = plotPage ? plotPage.plotterController : null
        if (!plotter)
            return
        plotter.startSetupPlotter(activeMeasurement, unit)
        if (live) {
            plotter.setupLiveStream(true)
            return
        }
        plotter.bottomBar.previewTrackIDs = [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW,
                                             TrackIDs.MPU9250_ACC_Z_RAW]
        plotter.bottomBar.previewTrackDevices = [unit, unit, unit]
        plotter.bottomBar.previewSeriesColors = ["#00bcd4", "#7b60ca", "#1b60aa"]
        plotter.setMinMaxSampleNumber(activeMeasurement.MinSample, activeMeasurement.MaxSample)
    }

    function durationText() {
        if (isNew)
            return ""
        var start = activeMeasurement.StartTime
        var stop = activeMeasurement.StopTime
        var text = qsTr("From ") + commonScripts.getFormattedDate(start) + "-" + commonScripts.getFormattedTime(start)
        if (stop.getTime() !== start.getTime())
            text += qsTr(" to ") + commonScripts.getFormattedDate(stop) + "-" + commonScripts.getFormattedTime(stop)
        return text
    }

    actions: [
        Action {
            name: qsTr("Stop")
            iconName: "av/stop_circle_outline"
            visible: page.expertView
            // Only a recording that has not ended: a finished one keeps its stored end.
            enabled: !page.isNew && commonScripts.isRecordingOpen(page.activeMeasurement)
            onTriggered: if (commonScripts.isRecordingOpen(page.activeMeasurement)) page.stopMeasurement()
        },
        Action {
            name: qsTr("Upload")
            iconName: "file/file_upload"
            visible: page.expertView
            enabled: !page.isNew
            onTriggered: page.collect()
        },
        Action {
            name: qsTr("Process")
            iconName: "action/timeline"
            visible: page.expertView
            enabled: !page.isNew
            onTriggered: processorChooser.show()
        },
        Action {
            name: qsTr("Export")
            iconName: "action/assignment"
            visible: page.expertView
            enabled: !page.isNew
            onTriggered: page.openExport(true)
        },
        Action {
            name: qsTr("AssignVideo")
            iconName: "av/videocam"
            visible: !page.isNew
            onTriggered: videoAssigner.show()
        }
    ]

    Flickable {
        id: flick
        objectName: "mirvoDetailsFlick"
        anchors.fill: parent
        contentWidth: width
        contentHeight: card.height + Units.dp(20)
        clip: true

        View {
            id: card
            objectName: "mirvoDetailsCard"
            x: page.sideMargin + Units.dp(10)
            y: Units.dp(10)
            width: flick.width - 2 * page.sideMargin - Units.dp(20)
            height: content.height + Units.dp(32)
            elevation: 1

            ColumnLayout {
                id: content
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: Units.dp(16) }
                spacing: Units.dp(12)

                // ---- name ----
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Units.dp(16)
                    Label {
                        text: qsTr("Measurement Name")
                        style: "dialog"
                    }
                    TextField {
                        id: measurementLabelField
                        objectName: "measurementLabelField"
                        Layout.fillWidth: true
                        font.pixelSize: Units.dp(20)
                        placeholderText: qsTr("Please enter a name for the measurement")
                        // The name names the export files and stays after the start: it is
                        // limited where it is typed, with the count shown.
                        characterLimit: page.isNew ? page.nameLimit : 0
                        showBorder: page.isNew
                        enabled: page.isNew
                        focus: page.isNew
                        Keys.onReturnPressed: page.startMeasurement()
                        Keys.onEnterPressed: page.startMeasurement()
                    }
                }

                // ---- facts of an existing measurement ----
                GridLayout {
                    objectName: "measurementFacts"
                    visible: !page.isNew
                    columns: 2
                    columnSpacing: Units.dp(16)
                    rowSpacing: Units.dp(6)

                    Label { text: qsTr("Tracks:"); style: "subheading" }
                    Row {
                        objectName: "trackIcons"
                        spacing: Units.dp(6)
                        Repeater {
                            model: page.isNew ? [] : commonScripts.recordedTrackIDs(page.activeMeasurement.MeasurementTrackIDs.map(Number))
                            delegate: Icon {
                                name: commonScripts.getTrackIdIcon(modelData)
                                size: Units.dp(24)
                            }
                        }
                    }
                    Label { text: qsTr("Number of Devices:"); style: "subheading" }
                    Label {
                        objectName: "devicesCountText"
                        text: typeof kitInMeasurementModel !== "undefined" && kitInMeasurementModel
                              ? String(kitInMeasurementModel.DevicesCount) : "0"
                    }
                    Label { text: qsTr("Sampling Rate:"); style: "subheading" }
                    Label {
                        objectName: "samplingRateText"
                        text: page.isNew ? "" : page.activeMeasurement.SamplingRate + "Hz"
                    }
                    Label { text: qsTr("Sampling Mode:"); style: "subheading" }
                    Label {
                        objectName: "samplingModeText"
                        text: page.samplingModeText
                    }
                    Label { text: qsTr("Duration:"); style: "subheading" }
                    Label {
                        objectName: "durationText"
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: page.isNew ? "" : page.durationText()
                    }
                }

                // ---- recording choices of a new measurement ----
                GridLayout {
                    id: choices
                    objectName: "recordingChoices"
                    visible: page.isNew
                    Layout.fillWidth: true
                    columns: card.width < 800 ? 2 : 3
                    columnSpacing: Units.dp(24)
                    rowSpacing: Units.dp(12)

                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 0
                        Label { text: qsTr("Motion Sensor Tracks"); style: "title" }
                        ChoiceBox { id: accBox; objectName: "accelerometerBox"; text: qsTr("Accelerometer"); icon: "sensor/accelerometer"; checked: true }
                        ChoiceBox { id: gyroBox; objectName: "gyroscopeBox"; text: qsTr("Gyroscope"); icon: "sensor/gyro"; checked: true }
                        ChoiceBox { id: magBox; objectName: "magnetometerBox"; text: qsTr("Magnetometer"); icon: "sensor/compass"; checked: true }
                        ChoiceBox { id: quat6Box; objectName: "quaternions6Box"; text: qsTr("Quaternions 6 Axis"); icon: "action/3d_rotation" }
                        ChoiceBox { id: quat9Box; objectName: "quaternions9Box"; text: qsTr("Quaternions 9 Axis"); icon: "action/3d_rotation" }
                        ChoiceBox { id: pressureBox; objectName: "pressureBox"; text: qsTr("Air Pressure"); icon: "sensor/barometer" }
                        ChoiceBox { id: temperatureBox; objectName: "temperatureBox"; text: qsTr("Temperature"); icon: "sensor/temperature" }
                    }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 0
                        Label { text: qsTr("Motion Sensor Setup"); style: "title" }
                        QQC1.ExclusiveGroup { id: setupGroup }
                        RadioButton {
                            id: highSensitivityButton
                            objectName: "highSensitivityButton"
                            text: qsTr("High Sensitivity (2g, 1000dps)")
                            exclusiveGroup: setupGroup
                            checked: true
                        }
                        RadioButton {
                            id: highRangeButton
                            objectName: "highRangeButton"
                            text: qsTr("High Range (16g, 2000dps)")
                            exclusiveGroup: setupGroup
                            enabled: !page.quaternionsChosen
                        }
                        Label { text: qsTr("Sampling Frequency"); style: "title"; Layout.topMargin: Units.dp(12) }
                        MenuField {
                            id: frequencyMenu
                            objectName: "frequencyMenu"
                            Layout.preferredWidth: Units.dp(160)
                            model: page.quaternionsChosen ? ["200 Hz"] : page.allFrequencies
                            onModelChanged: selectedIndex = 0
                        }
                    }

                    ColumnLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 0
                        Label { text: qsTr("Advanced"); style: "title" }
                        CheckBox { id: wipeBox; objectName: "wipeBox"; text: qsTr("Wipe Device Memory") }
                        CheckBox { id: syncBox; objectName: "syncBox"; text: qsTr("Start Sync Pattern") }
                        CheckBox { id: ledsBox; objectName: "ledsBox"; text: qsTr("Disable LEDs") }
                        CheckBox { id: timedBox; objectName: "timedBox"; text: qsTr("Timed Measurement") }
                        GridLayout {
                            visible: timedBox.checked
                            columns: 5
                            columnSpacing: Units.dp(6)
                            Label { text: qsTr("Start") }
                            Label { id: startDateField; objectName: "startDateField"; text: commonScripts.getFormattedDate(page.startDateTime) }
                            IconButton { objectName: "startDateButton"; iconName: "action/date_range"; onClicked: commonScripts.dateSelection(startDateField) }
                            Label { id: startTimeField; objectName: "startTimeField"; text: commonScripts.getFormattedTime(page.startDateTime) }
                            IconButton { objectName: "startTimeButton"; iconName: "action/schedule"; onClicked: commonScripts.timeSelection(startTimeField) }
                            Label { text: qsTr("End") }
                            Label { id: stopDateField; objectName: "stopDateField"; text: commonScripts.getFormattedDate(page.stopDateTime) }
                            IconButton { objectName: "stopDateButton"; iconName: "action/date_range"; visible: page.isNew; onClicked: commonScripts.dateSelection(stopDateField) }
                            Label { id: stopTimeField; objectName: "stopTimeField"; text: commonScripts.getFormattedTime(page.stopDateTime) }
                            IconButton { objectName: "stopTimeButton"; iconName: "action/schedule"; onClicked: commonScripts.timeSelection(stopTimeField) }
                        }
                    }
                }

                // ---- workflow steps of an existing measurement ----
                Label {
                    visible: !page.isNew
                    text: qsTr("Measurement State")
                    style: "title"
                }
                RowLayout {
                    objectName: "stepRow"
                    visible: !page.isNew
                    Layout.fillWidth: true
                    Layout.preferredHeight: Units.dp(56)
                    spacing: Units.dp(8)

                    MeasurementState {
                        id: runningStep
                        objectName: "runningStep"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        iconName: "av/play_circle_outline"
                        hoverText: qsTr("Start")
                        stateStatus: page.runningStatus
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
                        onSelected: page.stopFromStep()
                    }
                    MeasurementState {
                        id: uploadedStep
                        objectName: "uploadedStep"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        iconName: "file/file_upload"
                        hoverText: qsTr("Upload")
                        stateStatus: page.uploadedStatus
                        prevState: stoppedStep
                        onSelected: page.collect()
                    }
                    MeasurementState {
                        id: exportedStep
                        objectName: "exportedStep"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        iconName: "action/assignment"
                        hoverText: qsTr("Export")
                        stateStatus: page.uploadedStatus
                        prevState: uploadedStep
                        actionEnable: true
                        onSelected: page.openExport(false)
                    }
                }

                // ---- units ----
                Item {
                    Layout.fillWidth: true
                    // A fixed share of the page: the list scrolls inside it.
                    Layout.preferredHeight: Units.dp(300)
                    DeviceList {
                        id: deviceList
                        objectName: "measurementDeviceList"
                        kitID: page.kitID
                        kitInMeasurement: !page.isNew
                        onOpenPlotterForDevice: page.openPlotterForDevice(device, liveMode)
                    }
                }

                // ---- lower right ----
                RowLayout {
                    Layout.alignment: Qt.AlignRight
                    spacing: Units.dp(8)
                    Button {
                        objectName: "startLiveStreamButton"
                        visible: page.expertView && !page.isNew
                        text: qsTr("start liveStream ")
                        onClicked: {
                            liveController.startLiveStream(page.activeMeasurement)
                            plotterBackend.startUpdateExternalPlottersQml(page.activeMeasurement.MeasurementIdString, 100)
                        }
                    }
                    Button {
                        objectName: "stopLiveStreamButton"
                        visible: page.expertView && !page.isNew
                        text: qsTr("stop liveStream ")
                        onClicked: {
                            liveController.stopLiveStream()
                            plotterBackend.stopUpdateExternalPlotters()
                        }
                    }
                    Label {
                        objectName: "noDeviceHint"
                        visible: page.isNew && page.onlineUnits === 0
                        text: page.noUnitText()
                        color: Theme.light.subTextColor
                    }
                    // A unit that still records (such as one that missed its stop) can be stopped here.
                    Button {
                        objectName: "stopRecordingUnitsButton"
                        visible: page.isNew && page.busyUnits > 0
                        text: qsTr("Stop recording sensors")
                        onClicked: {
                            setupController.stopAllRecordingDevices()
                            setupController.requestAllDeviceState()
                        }
                    }
                    Button {
                        objectName: "startButton"
                        visible: page.isNew
                        text: qsTr("Start")
                        textColor: Theme.accentColor
                        enabled: page.enteredName !== "" && page.onlineUnits > 0
                        onClicked: page.startMeasurement()
                    }
                }
            }
        }
    }
    Scrollbar { flickableItem: flick }

    // ---- dialogs of the page ----
    DialogExport {
        id: exportDialog
        objectName: "mirvoExportDialog"
        kitID: page.kitID
        devicesSelectable: true
        tracksSelectable: true
    }
    ProcessorChooser { id: processorChooser; objectName: "mirvoProcessorChooser" }
    VideoAssigner { id: videoAssigner; objectName: "mirvoVideoAssigner"; measurmentObj: page.activeMeasurement }

    // A start that failed: which unit refused, until the user closes it.
    Dialog {
        id: startFailedDialog
        objectName: "startFailedDialog"
        negativeButtonText: ""
    }
    Dialog {
        id: datePickerDialog
        objectName: "datePickerDialog"
        title: qsTr("Choose a date")
        onAccepted: commonScripts.updateDate(datePicker.selectedDate)
        DatePicker { id: datePicker; objectName: "datePicker"; frameVisible: false }
    }
    Dialog {
        id: timePickerDialog
        objectName: "timePickerDialog"
        title: qsTr("Choose a time")
        onAccepted: commonScripts.updateTime(timePicker.getCurrentTime())
        TimePicker { id: timePicker; prefer24Hour: true }
    }

    // A recording choice: a check box with the sensor's icon.
    component ChoiceBox: RowLayout {
        property alias text: box.text
        property alias checked: box.checked
        property string icon: ""
        spacing: Units.dp(4)
        Icon { name: parent.icon; size: Units.dp(20) }
        CheckBox { id: box }
    }
}
