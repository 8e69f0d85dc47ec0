import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "harness/PendingLoads.js" as PendingLoads

// The bedside main window with the real helper (the unlock code stored encrypted, checked by
// helper.checkSecret), the real bed parameters and a stand-in controller: the lock screen after
// start, the keypad, wrong and right codes, the controller's lock request, the nurse at the bed,
// the alarm bars and their "Clear Alarms", and the calibration results.
Item {
    id: root

    // The edition's main file, as the program loads it.
    property Component windowComponent: Qt.createComponent(Qt.resolvedUrl("../../qml/Screens/BRIXO/main.qml"))

    TestCase {
        name: "BedsideScreen"
        when: windowShown

        readonly property string unlockCode: "2580"

        property var lastWindow: null

        // Pages still loading asynchronously when the window goes would be reported at
        // engine destruction: let them finish first.
        function cleanup() {
            if (lastWindow)
                tryVerify(function() { return !PendingLoads.pending(lastWindow.contentItem) }, 20000,
                          "pages still loading")
            lastWindow = null
        }

        function init() {
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("Gui/GuiVirtualKeyboard", "false")
            helper.setSetting("ExpertMode", "false")
            helper.setSetting("Gui/GuiScalingFactor", "1")
            testSecrets.store("Hospital/UnlockPin", unlockCode)
            hospitalBedParams.nurseAtBed = false
            hospitalController.bedExitAlarmStatus = false
            hospitalController.bedEdgeAlarmStatus = false
            hospitalController.mobilityAlarmStatus = false
            hospitalController.isOnline = true
            hospitalController.isSensorConnected = true
            hospitalController.calibrating = false
            hospitalController.calls = []
        }

        function makeWindow() {
            var w = createTemporaryObject(root.windowComponent, root, { width: 900, height: 600 })
            lastWindow = w
            verify(w !== null, root.windowComponent.errorString())
            waitForRendering(w.contentItem)
            return w
        }

        function child(w, name) {
            var found = findChild(w.contentItem, name) || findChild(w.overlay, name)
            verify(found !== null, name)
            return found
        }

        function lockScreen(w) { return child(w, "lockScreen") }
        function pinField(w) { return child(w, "pinField") }

        function press(w, keys) {
            for (var i = 0; i < keys.length; ++i)
                mouseClick(child(w, "key" + keys[i]))
        }

        function unlock(w) {
            press(w, ["Clear"].concat(unlockCode.split("")).concat(["OK"]))
            tryCompare(w, "locked", false, 10000)
        }

        function test_lockedAfterStart() {
            var w = makeWindow()
            // No lock request of the controller was needed.
            verify(w.locked)
            tryCompare(lockScreen(w), "opened", true, 10000)
            compare(pinField(w).text, "")
            compare(pinField(w).echoMode, TextInput.Password)
            compare(pinField(w).placeholderText, "Unlock PIN")
            compare(hospitalController.calls, [])
        }

        function test_keypadTakesSixDigits() {
            var w = makeWindow()
            press(w, ["1", "2", "3", "4", "5", "6", "7", "8", "9"])
            compare(pinField(w).text, "123456")
            press(w, ["Clear"])
            compare(pinField(w).text, "")
            press(w, ["0", "9"])
            compare(pinField(w).text, "09")
        }

        function test_refusedCodeStaysLocked_data() {
            return [
                { tag: "empty field", keys: [], stored: true },
                { tag: "wrong code", keys: ["1", "2", "3", "4"], stored: true },
                { tag: "right code plus a digit", keys: ["2", "5", "8", "0", "0"], stored: true },
                { tag: "no code stored", keys: ["2", "5", "8", "0"], stored: false }
            ]
        }
        function test_refusedCodeStaysLocked(data) {
            if (!data.stored)
                testSecrets.remove("Hospital/UnlockPin")
            var w = makeWindow()
            press(w, data.keys.concat(["OK"]))
            verify(pinField(w).hasError)
            verify(w.locked)
            compare(hospitalController.calls, [])
            if (!data.stored)
                return
            // "Clear" and the right code then unlock.
            unlock(w)
            verify(!pinField(w).hasError)
            compare(hospitalController.calls, ["handleUnlock"])
        }

        function test_rightCodeUnlocksOnce() {
            var w = makeWindow()
            press(w, unlockCode.split("").concat(["OK"]))
            tryCompare(w, "locked", false, 10000)
            compare(pinField(w).text, "")
            compare(hospitalController.calls, ["handleUnlock"])
            // The closed lock screen takes no further key.
            wait(50)
            compare(hospitalController.calls, ["handleUnlock"])
        }

        function test_forceLockShowsLockScreen() {
            var w = makeWindow()
            press(w, ["9", "OK"])
            verify(pinField(w).hasError)
            unlock(w)
            hospitalController.forceLock()
            verify(w.locked)
            verify(!pinField(w).hasError)
            compare(pinField(w).text, "")
            // Showing it again while shown clears the error state and keeps the entry.
            press(w, ["1", "OK"])
            verify(pinField(w).hasError)
            press(w, ["Clear", "7"])
            w.forceLock()
            verify(!pinField(w).hasError)
            compare(pinField(w).text, "7")
            unlock(w)
        }

        function test_lockAction() {
            var w = makeWindow()
            unlock(w)
            hospitalController.calls = []
            mouseClick(child(w, "actionBarButton0"))
            compare(hospitalController.calls, ["lockScreen"])
            verify(w.locked)
        }

        function test_nurseAtBedWhileAlarm() {
            var w = makeWindow()
            hospitalController.bedExitAlarmStatus = true
            var bars = child(w, "alarmBars")
            tryCompare(bars, "visible", true, 10000)
            hospitalBedParams.nurseAtBed = true
            tryCompare(w, "locked", false, 10000)
            verify(bars.visible)
            tryCompare(child(w, "alarmBarTop"), "opacity", 1, 10000)
            hospitalBedParams.nurseAtBed = false
            verify(w.locked)
            verify(bars.visible)
            compare(hospitalController.calls, [])
        }

        function test_lockShadeLeavesTheBarsInSight() {
            var w = makeWindow()
            var shade = child(w, "lockShade")
            compare(shade.height, w.height)
            hospitalController.mobilityAlarmStatus = true
            tryCompare(shade, "height", w.height - 2 * w.alarmBarHeight, 10000)
        }

        function test_alarmIcons_data() {
            return [
                { tag: "bed edge", edge: true, exit: false, mobility: false },
                { tag: "bed exit", edge: false, exit: true, mobility: false },
                { tag: "mobility", edge: false, exit: false, mobility: true },
                { tag: "exit and mobility", edge: false, exit: true, mobility: true },
                { tag: "all three", edge: true, exit: true, mobility: true }
            ]
        }
        function test_alarmIcons(data) {
            var w = makeWindow()
            hospitalController.bedEdgeAlarmStatus = data.edge
            hospitalController.bedExitAlarmStatus = data.exit
            hospitalController.mobilityAlarmStatus = data.mobility
            verify(w.hasAlarm)
            tryCompare(child(w, "alarmBars"), "visible", true, 10000)
            compare(child(w, "alarmIconBedEdge").visible, data.edge)
            compare(child(w, "alarmIconBedExit").visible, data.exit)
            compare(child(w, "alarmIconMobility").visible, data.mobility)
            compare(child(w, "alarmIconBedEdge").width, Units.dp(50))
            compare(child(w, "alarmBarTop").height, w.alarmBarHeight)
        }

        function test_clearAlarmsOnlyWhileUnlocked() {
            var w = makeWindow()
            hospitalController.bedExitAlarmStatus = true
            var button = child(w, "clearAlarmsButton")
            tryCompare(child(w, "alarmBarBottom"), "opacity", 1, 10000)
            // Locked: the tap only asks for the unlock code; nothing is cleared.
            mouseClick(button)
            w.clearAlarms()
            compare(hospitalController.calls, [])

            unlock(w)
            hospitalController.calls = []
            mouseClick(button)
            compare(hospitalController.calls, ["setBedEdgeAlarmStatus false", "clearBedExit", "clearMobilityAlert"])

            // The statuses clear: both bars fade out and the bars hide.
            hospitalController.bedExitAlarmStatus = false
            tryCompare(child(w, "alarmBars"), "visible", false, 10000)
        }

        // The texts of the messages the snackbar shows, oldest first.
        function shownMessages(snackbar) {
            var texts = []
            var walk = function (item) {
                for (var i = 0; i < item.children.length; ++i) {
                    if (item.children[i].objectName === "snackbarText" && item.children[i].visible)
                        texts.push(item.children[i].text)
                    walk(item.children[i])
                }
            }
            walk(snackbar)
            return texts
        }

        // A success and the start notice of the running calibration close themselves; a failure
        // stays until it is closed. The end of a started calibration takes the place of its start
        // notice, which would otherwise still read "Starting calibration..." beside the outcome.
        function test_calibrationResult_data() {
            return [
                { tag: "success", ok: true, score: 87, message: "ignored", running: false, kept: false,
                  text: "Successfully calibrated sensor. Score: 87" },
                { tag: "started", ok: false, score: 0, message: "Starting calibration...", running: true, kept: false,
                  text: "Starting calibration..." },
                { tag: "failure", ok: false, score: 0, message: "Calibration failed: bed not still.", running: false,
                  kept: true, text: "Calibration failed: bed not still." },
                { tag: "success after its start", afterStart: true, ok: true, score: 87, message: "",
                  running: false, kept: false, text: "Successfully calibrated sensor. Score: 87" },
                { tag: "failure after its start", afterStart: true, ok: false, score: 0,
                  message: "Could not calibrate: the bed sensor is not connected.", running: false, kept: true,
                  text: "Could not calibrate: the bed sensor is not connected." }
            ]
        }
        function test_calibrationResult(data) {
            var w = makeWindow()
            if (data.afterStart) {
                hospitalController.calibrating = true
                hospitalController.newCalibrationResult(false, 0, "Starting calibration...")
                compare(shownMessages(w.snackbar), ["Starting calibration..."])
            }
            // The controller ends the calibration before it sends the final result.
            hospitalController.calibrating = data.running
            hospitalController.newCalibrationResult(data.ok, data.score, data.message)
            compare(w.snackbar.text, data.text)
            verify(w.snackbar.opened)
            compare(w.snackbar.kept, data.kept)
            compare(shownMessages(w.snackbar), [data.text])
        }

        function test_mobilityMonitorIsThePage() {
            var w = makeWindow()
            tryVerify(function () { return findChild(w.contentItem, "mobilityMonitor") !== null }, 10000)
            // Dialogs of files that are not there yet are null, their actions hidden.
            compare(w.plotter.visible, false)
            verify(w.softwareUpdater !== null)
            compare(w.softwareUpdater.showRivedoreUpdate, false)
        }

        // The clocks show the configured time without its seconds and the date.
        function test_clock() {
            helper.setSetting("timeFormat", "hh:mm:ss")
            helper.setSetting("dateFormat", "dd.MM.yy")
            var w = makeWindow()
            var now = new Date(2027, 2, 4, 9, 7, 30)
            w.dateTime = now
            compare(w.time, "09:07:30")
            compare(w.date, "04.03.27")
            compare(child(w, "barTime").text, "09:07")
            compare(child(w, "barDate").text, "04.03.27")
            compare(child(w, "lockTime").text, "09:07")
            compare(child(w, "lockDate").text, "04.03.27")
            verify(Qt.colorEqual(child(w, "onlineClock").color, Theme.light.iconColor))
            hospitalController.isOnline = false
            verify(Qt.colorEqual(child(w, "onlineClock").color, "red"))
        }

        function test_narrowWindowUsesTheDrawer() {
            var w = makeWindow()
            w.width = Units.dp(450)
            var page = child(w, "bedsideTabbedPage")
            tryCompare(page.navDrawer, "enabled", true, 10000)
            compare(page.actionBar.maxActionCount, 1)
            w.width = 900
            tryCompare(page.navDrawer, "enabled", false, 10000)
            compare(page.actionBar.maxActionCount, 5)
        }
    }
}
