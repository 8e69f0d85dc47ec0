import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Window 2.15
import Material 0.3
import Material.Extras 0.1
import Material.ListItems 0.1 as ListItem
import "../.."

// The window of the bedside edition: the mobility monitor (or, in expert mode, tabs of debug
// pages), an action bar with the clock and the actions, full-window red alarm bars with
// "Clear Alarms", and the lock screen with its keypad, shown after every start and whenever
// the controller asks for it. The red bars stay in sight above the lock screen, whose panel then
// keeps to the band between them. The window owns the edition's dialogs; those of files that are
// not part of the screen set are null and their actions hidden.
ApplicationWindow {
    id: window
    objectName: "bedsideWindow"
    visible: true
    width: 800
    height: 480
    title: helper.nameHostSoftware()

    property bool expertMode: false
    property string language: "en"
    // Pages of expert mode in tab order; the files that are not there are left out.
    readonly property var __expertPages: [
        { file: "MobilityMonitor.qml", title: qsTr("Moblity Monitor") },
        { file: "WebGui.qml", title: qsTr("Webgui") },
        { file: "Simulation.qml", title: qsTr("Simulation") },
        { file: "PatientData.qml", title: qsTr("Sensor View") },
        { file: "ProximityView.qml", title: qsTr("Proximity") }
    ]
    property var __availableExpertPages: []
    property var basicComponents: expertMode ? __availableExpertPages.map(function (p) { return p.file }) : ["MobilityMonitor.qml"]
    property var sectionTitles: expertMode ? __availableExpertPages.map(function (p) { return p.title }) : [qsTr("Moblity Monitor")]
    property url selectedComponent: basicComponents.length > 0 ? basicComponents[0] : ""

    property real alarmBarHeight: Units.dp(100)
    // The dialogs keep to the band between the red bars while an alarm shows, so that none of
    // their buttons lies under a bar.
    dialogTopMargin: hasAlarm ? alarmBarHeight : 0
    dialogBottomMargin: hasAlarm ? alarmBarHeight : 0
    property date dateTime: new Date()
    readonly property string time: commonScripts.getFormattedTime(dateTime)
    readonly property string date: commonScripts.getFormattedDate(dateTime)
    // The time as the clocks show it: the configured format without its seconds.
    readonly property string shortTime: Qt.formatTime(dateTime, String(helper.getTimeFormat()).replace(/[:.]?s+/g, ""))

    property bool nurseAtBed: hospitalBedParams.nurseAtBed
    property bool bedExitAlarmStatus: hospitalController.bedExitAlarmStatus
    property bool bedEdgeAlarmStatus: hospitalController.bedEdgeAlarmStatus
    property bool mobilityAlarmStatus: hospitalController.mobilityAlarmStatus
    property bool onlineStatus: hospitalController.isOnline
    property bool sensorConnectedStatus: hospitalController.isSensorConnected
    readonly property bool hasAlarm: bedExitAlarmStatus || bedEdgeAlarmStatus || mobilityAlarmStatus
    readonly property bool hasWarning: !onlineStatus || !sensorConnectedStatus
    readonly property bool locked: lockScreen.opened || lockScreen.visible
    // "Clear Alarms" was tapped on the locked screen: the unlock code clears the alarms too.
    property bool clearAlarmsOnUnlock: false

    readonly property real maxWidth: Units.dp(600)
    readonly property real dynamicMargin: width < maxWidth ? 0 : (width - maxWidth) / 2

    // The dialogs the other screens reach by these names. Those of optional files stay null
    // until their file is part of the screen set.
    property alias plotter: plotter
    property alias softwareUpdater: softwareUpdater
    property alias snackbar: snackbar
    property var dialogWiFi: null
    property var medicationDialog: null
    property var confirmVisit: null
    property var versionInfo: null
    property var dialogSettings: null
    property var splashScreen: null
    property var virtualKeyboard: null

    theme {
        primaryColor: "white"
        accentColor: "black"
        tabHighlightColor: "green"
    }

    Scripts { id: commonScripts }

    // ---- functions of the window ----

    // Shows the lock screen; opening it empties the field, showing it clears the error state
    // (a running lock-out of the codes stays shown). The dialogs behind the settings code close:
    // the unlock code alone never reaches them.
    function forceLock() {
        closeProtectedDialogs()
        pinField.showLockout()
        if (!lockScreen.visible) {
            pinField.text = ""
            lockScreen.open()
        }
    }

    function closeProtectedDialogs() {
        if (dialogSettings)
            dialogSettings.logOut()
        if (dialogWiFi)
            dialogWiFi.close()
    }

    // A success and the running calibration's start notice close themselves; a failure (or a
    // refusal) stays until it is read. The calibration's end takes the place of its start notice
    // (calibratingChanged comes before the final result), so that "Starting calibration..." never
    // shows beside the outcome of a calibration that has ended.
    function newCalibResult(result, score, message) {
        if (result)
            snackbar.open(qsTr("Successfully calibrated sensor. Score: ") + score)
        else if (hospitalController.calibrating)
            snackbar.open(message)
        else
            snackbar.openKept(message)
    }

    // The visit dialog chose medication: after the visit dialog closes, the medication dialog.
    function openMedicationDialog() {
        if (confirmVisit)
            confirmVisit.closed.disconnect(openMedicationDialog)
        if (medicationDialog)
            medicationDialog.show()
    }

    function enterDigit(digit) {
        if (pinField.text.length < 6)
            pinField.text += digit
    }

    // The entered code against the stored unlock code; the code itself never reaches the screen.
    // A refusal shows under the field, which is emptied for the next code. The right code also
    // clears the alarms when "Clear Alarms" asked for it.
    function submitPin() {
        if (!pinField.check(false)) {
            pinField.text = ""
            return
        }
        var clear = clearAlarmsOnUnlock
        pinField.text = ""
        lockScreen.close()
        hospitalController.handleUnlock()
        if (clear)
            clearAlarmsNow()
    }

    // On the locked screen the alarm bars' button asks for the unlock code first.
    function clearAlarms() {
        if (locked)
            clearAlarmsOnUnlock = true
        else
            clearAlarmsNow()
    }

    function clearAlarmsNow() {
        clearAlarmsOnUnlock = false
        hospitalController.setBedEdgeAlarmStatus(false)
        hospitalController.clearBedExit()
        hospitalController.clearMobilityAlert()
    }

    function lockDevice() {
        hospitalController.lockScreen()
        forceLock()
    }

    // A dialog of an optional file, created in this window; null when the file is not there.
    function __optionalObject(file, properties) {
        var component = Qt.createComponent(Qt.resolvedUrl(file))
        if (component.status !== Component.Ready)
            return null
        return component.createObject(window, properties || {})
    }

    function __fileExists(file) {
        return Qt.createComponent(Qt.resolvedUrl(file)).status === Component.Ready
    }

    onHasAlarmChanged: if (!hasAlarm) clearAlarmsOnUnlock = false

    onNurseAtBedChanged: {
        if (nurseAtBed) {
            pinField.text = ""
            pinField.clearRefusal()
            lockScreen.close()
            if (confirmVisit)
                confirmVisit.show()
        } else {
            forceLock()
            if (confirmVisit)
                confirmVisit.close()
        }
    }

    Component.onCompleted: {
        hospitalController.forceLock.connect(window.forceLock)
        hospitalController.newCalibrationResult.connect(window.newCalibResult)
        splashScreen = commonScripts.createSplashScreen(window)
        virtualKeyboard = commonScripts.createVirtualKeyboard(window)
        var scaling = parseFloat(helper.getSetting("Gui/GuiScalingFactor"))
        Units.setMultiplier((isNaN(scaling) ? 1.0 : scaling) * commonScripts.getDeviceDpiMul())
        expertMode = String(helper.getSetting("ExpertMode")) === "true"
        var lang = helper.getSetting("Gui/GuiLanguage")
        language = lang === undefined || lang === "" ? "en" : String(lang)
        __availableExpertPages = __expertPages.filter(function (p) { return __fileExists(p.file) })
        dialogSettings = __optionalObject("BrixoSettings.qml", { mainWindow: window })
        dialogWiFi = __optionalObject("DialogWiFi.qml")
        medicationDialog = __optionalObject("DialogMedication.qml", { snackbar: snackbar, notice: reportNotice })
        confirmVisit = __optionalObject("DialogVisit.qml", { medicationDialog: medicationDialog })
        versionInfo = __optionalObject("BrixoVersionInfo.qml")
        // After every start the device is locked.
        forceLock()
        plotterTimer.start()
    }
    Component.onDestruction: {
        hospitalController.forceLock.disconnect(window.forceLock)
        hospitalController.newCalibrationResult.disconnect(window.newCalibResult)
    }

    Timer {
        id: clockTimer
        interval: 1000
        repeat: true
        running: true
        onTriggered: window.dateTime = new Date()
    }

    // The plotter page is built a while after start, when the screen is up.
    Timer {
        id: plotterTimer
        interval: 5000
        onTriggered: {
            var component = Qt.createComponent(Qt.resolvedUrl("BrixoPlotter.qml"))
            if (component.status === Component.Ready)
                plotterLoader.sourceComponent = component
        }
    }

    // ---- the page ----

    initialPage: TabbedPage {
        id: page
        objectName: "bedsideTabbedPage"
        title: helper.nameHostSoftware()
        actionBar.maxActionCount: navDrawer.enabled ? 1 : 5
        actionBar.customContent: barContent

        navDrawer: NavigationDrawer {
            id: drawer
            objectName: "navigationDrawer"
            enabled: page.width < Units.dp(500)

            ListView {
                anchors.fill: parent
                model: window.sectionTitles
                delegate: ListItem.Standard {
                    text: modelData
                    onClicked: {
                        window.selectedComponent = window.basicComponents[index]
                        drawer.close()
                    }
                }
            }
        }

        actions: [
            Action {
                name: qsTr("Lock device")
                iconName: "action/lock"
                onTriggered: window.lockDevice()
            },
            Action {
                name: qsTr("Plotter")
                iconName: "action/timeline"
                visible: plotterLoader.status === Loader.Ready
                onTriggered: plotter.show()
            },
            Action {
                name: qsTr("Settings")
                iconName: "action/settings"
                visible: window.dialogSettings !== null
                onTriggered: window.dialogSettings.show()
            },
            Action {
                name: qsTr("Version Info")
                iconName: "action/info_outline"
                visible: window.versionInfo !== null
                onTriggered: window.versionInfo.show()
            },
            Action {
                name: qsTr("Updates")
                iconName: "notification/system_update"
                onTriggered: softwareUpdater.show()
            }
        ]

        // Expert mode on a wide window: one tab per page.
        Repeater {
            model: window.expertMode && !drawer.enabled ? window.basicComponents : 0
            delegate: Tab {
                title: window.sectionTitles[index] !== undefined ? window.sectionTitles[index] : ""
                ScreenArea { anchors.fill: parent; source: modelData }
            }
        }

        // Outside expert mode the mobility monitor; on a narrow window the drawer's choice.
        ScreenArea {
            objectName: "singlePage"
            anchors.fill: parent
            visible: !window.expertMode || drawer.enabled
            source: visible ? window.selectedComponent : ""
        }
    }

    Item {
        id: barContent
        anchors.fill: parent

        Image {
            objectName: "logo"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            height: Units.dp(45)
            width: Units.dp(192)
            sourceSize.width: width
            sourceSize.height: height
            fillMode: Image.PreserveAspectFit
            source: "images/logo_lintra.svg"
        }
        Row {
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            spacing: Units.dp(8)
            Icon {
                objectName: "onlineClock"
                anchors.verticalCenter: parent.verticalCenter
                name: "action/schedule"
                color: window.onlineStatus ? Theme.light.iconColor : "red"
            }
            Label {
                objectName: "barTime"
                anchors.verticalCenter: parent.verticalCenter
                text: window.shortTime
                style: "title"
            }
            Label {
                objectName: "barDate"
                anchors.verticalCenter: parent.verticalCenter
                text: window.date
                style: "subheading"
            }
        }
    }

    // One page file loaded asynchronously into a scrollable area, with a progress circle while
    // it loads and a scroll bar.
    component ScreenArea: Item {
        property alias source: loader.source
        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(loader.item ? loader.item.implicitHeight : 0, height)
            clip: true
            Loader {
                id: loader
                width: flick.width
                height: flick.contentHeight
                asynchronous: true
            }
        }
        ProgressCircle {
            anchors.centerIn: parent
            visible: loader.status === Loader.Loading
        }
        Scrollbar { flickableItem: flick }
    }

    // ---- alarm bars: above the page and the dialogs, below the lock screen ----
    // Shown while an alarm is and while the bars fade out.
    Item {
        id: alarmBars
        objectName: "alarmBars"
        visible: window.hasAlarm || topBar.opacity > 0 || bottomBar.opacity > 0
    }

    // Each bar is a popup of its own, stacked above the dialogs (which keep to the band between
    // the bars, see dialogTopMargin) and above the lock screen (whose panel keeps to that band
    // too), and takes every touch on its area: the action bar's icons and the page's controls
    // under the red bar are out of reach while it shows. The overlay hands a tap on the bottom
    // bar to "Clear Alarms" also while a modal dialog is open (which would otherwise take the
    // tap, and only close itself or, a dialog a tap does not dismiss, nothing at all) or the
    // screen is locked.
    AlarmBarPopup {
        objectName: "alarmBarTopPopup"
        y: 0
        height: window.alarmBarHeight
        visible: alarmBars.visible

        contentItem: Rectangle {
            id: topBar
            objectName: "alarmBarTop"
            color: "red"
            opacity: window.hasAlarm ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            // What the bar covers and must not hide while an alarm is on the screen: the nurse
            // call that did not go out, and the reports the service has not taken.
            Column {
                anchors.centerIn: parent
                width: parent.width - Units.dp(20)
                Label {
                    objectName: "alarmBarNurseCallFailed"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: hospitalController.nurseCallFailure !== ""
                    text: qsTr("Nurse call failed! ") + hospitalController.nurseCallFailure
                    color: "white"
                    style: "title"
                }
                Label {
                    objectName: "alarmBarUnsent"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    visible: hospitalController.unsentReports !== ""
                    text: hospitalController.unsentReports
                    color: "white"
                    style: "subheading"
                }
            }
        }
    }

    AlarmBarPopup {
        id: alarmBarPopup
        objectName: "alarmBarPopup"
        y: (parent ? parent.height : window.height) - height
        height: window.alarmBarHeight
        visible: alarmBars.visible

        contentItem: Rectangle {
            id: bottomBar
            objectName: "alarmBarBottom"
            color: "red"
            opacity: window.hasAlarm ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            Column {
                anchors.centerIn: parent
                spacing: Units.dp(4)
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Units.dp(10)
                    AlarmIcon { objectName: "alarmIconBedEdge"; visible: window.bedEdgeAlarmStatus; source: "images/icon_bed_edge.svg" }
                    AlarmIcon { objectName: "alarmIconBedExit"; visible: window.bedExitAlarmStatus; source: "images/icon_bed_leaving.svg" }
                    AlarmIcon { objectName: "alarmIconMobility"; visible: window.mobilityAlarmStatus; source: "images/icon_mobility_alarm.svg" }
                }
                SimpleButton {
                    objectName: "clearAlarmsButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: qsTr("Clear Alarms")
                    onClicked: window.clearAlarms()
                }
            }
        }
    }

    // A bar across the window in the overlay: not modal, never closed by a tap or a key, shown
    // and hidden by its `visible` binding at once.
    component AlarmBarPopup: QQC2.Popup {
        parent: QQC2.Overlay.overlay
        x: 0
        width: parent ? parent.width : 0
        z: 11
        modal: false
        focus: false
        padding: 0
        closePolicy: QQC2.Popup.NoAutoClose
        enter: null
        exit: null
        background: Item {}
    }

    component AlarmIcon: Image {
        width: Units.dp(50)
        height: Units.dp(50)
        sourceSize.width: width
        sourceSize.height: height
    }

    // ---- lock screen: above everything but the red bars, swallows every other touch ----
    QQC2.Popup {
        id: lockScreen
        objectName: "lockScreen"
        parent: QQC2.Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : window.width
        height: parent ? parent.height : window.height
        z: 10
        modal: true
        dim: false
        padding: 0
        closePolicy: QQC2.Popup.NoAutoClose
        background: Item {}
        onAboutToShow: window.clearAlarmsOnUnlock = false
        onClosed: window.clearAlarmsOnUnlock = false

        contentItem: Item {
            MouseArea {
                anchors.fill: parent
                onPressed: console.log("Lockscreen consumes touch event")
            }
            // Dark over everything but the alarm bars, which stay in sight while an alarm shows.
            Rectangle {
                objectName: "lockShade"
                anchors.fill: parent
                anchors.topMargin: alarmBars.visible ? window.alarmBarHeight : 0
                anchors.bottomMargin: alarmBars.visible ? window.alarmBarHeight : 0
                color: "#D0000000"
            }

            // Between the red bars while they show, with keys as high as the band leaves room for.
            Rectangle {
                id: lockPanel
                objectName: "lockPanel"
                readonly property bool compact: alarmBars.visible
                readonly property real keySpacing: Units.dp(5)
                readonly property real keyHeight: {
                    if (!compact)
                        return Units.dp(60)
                    var room = height - 2 * border.width - Units.dp(8) - pinField.height - keyColumn.spacing
                    return Math.max(Units.dp(30), Math.min(Units.dp(60), (room - 3 * keySpacing) / 4))
                }
                anchors.centerIn: parent
                width: Units.dp(550)
                height: compact ? Math.min(Units.dp(350), parent.height - 2 * window.alarmBarHeight - Units.dp(8))
                                : Units.dp(350)
                radius: Units.dp(20)
                border.width: Units.dp(10)
                border.color: "#30FFFFFF"
                color: "white"

                Row {
                    anchors.centerIn: parent
                    spacing: Units.dp(30)

                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Units.dp(6)
                        Label {
                            text: qsTr("Device Locked")
                            style: "headline"
                            color: Theme.accentColor
                        }
                        Label {
                            objectName: "lockTime"
                            text: window.shortTime
                            font.pixelSize: Units.dp(70)
                        }
                        Label {
                            objectName: "lockDate"
                            text: window.date
                            font.pixelSize: Units.dp(42)
                        }
                        Label {
                            objectName: "lockAlarmPrompt"
                            width: Units.dp(200)
                            visible: window.clearAlarmsOnUnlock && window.hasAlarm
                            wrapMode: Text.Wrap
                            text: qsTr("Enter the unlock code to clear the alarms")
                            color: "red"
                            style: "body2"
                        }
                    }

                    Column {
                        id: keyColumn
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Units.dp(6)
                        AccessCodeField {
                            id: pinField
                            objectName: "pinField"
                            codeKey: "Hospital/UnlockPin"
                            width: keypad.width
                            readOnly: true
                            maximumLength: 6
                            placeholderText: qsTr("Unlock PIN")
                        }
                        Grid {
                            id: keypad
                            objectName: "keypad"
                            columns: 3
                            spacing: lockPanel.keySpacing
                            Repeater {
                                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", qsTr("Clear"), "0", qsTr("OK")]
                                delegate: SimpleButton {
                                    objectName: "key" + (index === 9 ? "Clear" : (index === 11 ? "OK" : modelData))
                                    width: Math.max(implicitWidth, Units.dp(80))
                                    height: lockPanel.keyHeight
                                    text: modelData
                                    onClicked: {
                                        if (index === 9) {
                                            pinField.text = ""
                                            pinField.showLockout()
                                        }
                                        else if (index === 11)
                                            window.submitPin()
                                        else
                                            window.enterDigit(modelData)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- dialogs owned by the window ----

    Dialog {
        id: plotter
        objectName: "plotterDialog"
        width: window.width
        height: window.height - window.dialogTopMargin - window.dialogBottomMargin
        hasActions: false
        padding: 0
        // Every opening shows the newest data: the window ends at the present.
        onAboutToShow: if (plotterLoader.item) plotterLoader.item.refresh()
        Loader {
            id: plotterLoader
            width: plotter.availableWidth
            height: plotter.availableHeight
        }
        Connections {
            target: plotterLoader.item
            ignoreUnknownSignals: true
            function onClose() { plotter.close() }
        }
    }

    SoftwareUpdater {
        id: softwareUpdater
        showRivedoreUpdate: false
        expertMode: window.expertMode
    }

    // Above the bottom alarm bar while it shows.
    Snackbar {
        id: snackbar
        objectName: "snackbar"
        anchors.bottomMargin: window.dialogBottomMargin
    }

    // A shutdown or restart that did not happen says so, above the settings dialog it came from.
    Dialog {
        id: powerCommandFailed
        objectName: "powerCommandFailedDialog"
        title: qsTr("Device Admin")
        negativeButtonText: ""
    }
    Connections {
        target: hospitalController
        function onPowerCommandFailed(message) {
            powerCommandFailed.text = message
            powerCommandFailed.open()
        }
        function onReportNotRecorded(message) { reportNotice.show(message) }
        function onCalibratingChanged() {
            if (!hospitalController.calibrating)
                snackbar.close()
        }
    }

    // What the service did not record stays on screen until the nurse closes it; messages that
    // come while it is open are added. Made when first needed.
    QtObject {
        id: reportNotice
        function show(message) {
            reportNoticeLoader.active = true
            var dialog = reportNoticeLoader.item
            dialog.text = dialog.visible && dialog.text !== "" ? dialog.text + "\n" + message : message
            dialog.open()
        }
    }
    Loader {
        id: reportNoticeLoader
        active: false
        sourceComponent: Dialog {
            objectName: "reportNoticeDialog"
            title: qsTr("Not recorded")
            negativeButtonText: ""
            onClosed: text = ""
        }
    }
}
