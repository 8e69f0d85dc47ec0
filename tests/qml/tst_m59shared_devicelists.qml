import QtQuick 2.15
import QtTest 1.15
import "harness/FindItem.js" as FindItem
import Material 0.3
import AppEnum 1.0
import DeviceStateEnum 1.0
import "../../qml"

// The unit lists as the "Devices" tab of the raw-data window and inside a measurement page, over
// the real unit list of a temporary session: link and calibration texts, the empty list, the
// settings dialog (label, memory erase, calibration), the eye button of a measurement's kit, the
// frame's snackbar for the program's warnings and errors, and units going online and offline
// while the tab builds its rows.
Item {
    id: root
    width: 1200
    height: 900

    Component {
        id: frameComponent
        MainWindowFrame {
            width: 1200
            height: 900
            edition: "MIRVO"
            basicComponents: [Qt.resolvedUrl("../../qml/DevicesListModifyable.qml")]
            sectionTitles: ["Devices"]
        }
    }

    // A measurement page holding the kit's unit list.
    Component {
        id: pageComponent
        Item {
            width: 900
            height: 500
            property alias list: deviceList
            DeviceList { id: deviceList }
        }
    }

    // The "Devices" tab as the window's frame loads it: asynchronously, the rows built bit by bit.
    Component {
        id: asyncListsComponent
        Loader {
            width: 1200
            asynchronous: true
            source: Qt.resolvedUrl("../../qml/DevicesListModifyable.qml")
        }
    }

    // What the window gives a measurement page.
    Scripts { id: commonScripts }

    SignalSpy { id: plotterSpy; signalName: "openPlotterForDevice" }
    SignalSpy { id: reloadedUnits; signalName: "modelCountChanged" }

    TestCase {
        name: "DeviceLists"
        when: windowShown

        property var frame: null
        property var lists: null

        function initTestCase() {
            verify(unitSession.start(VelkorApp.MIRVO))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
        }

        function init() {
            unitSession.clear()
        }

        function cleanup() {
            unitSession.holdIncubation(false)
        }

        function openFrame() {
            frame = createTemporaryObject(frameComponent, root)
            verify(frame !== null)
            tryVerify(function () { return FindItem.find(frame, "devicesListModifyable") !== null }, 10000)
            lists = FindItem.find(frame, "devicesListModifyable")
            waitForRendering(frame.contentItem)
            // The frame reloads the stored units at its start (its modal progress dialog closes
            // after "Ready"); units are added after that.
            tryCompare(frame.dialogIO, "visible", false, 10000)
        }

        function rowOf(serial) {
            var row = null
            tryVerify(function () { row = FindItem.find(lists, "deviceRow_" + serial); return row !== null }, 10000,
                      "no row for " + serial)
            return row
        }

        function onlineUnit(serial) {
            verify(unitSession.plugUnit(serial))
            tryVerify(function () { return devModel.getDataBySerial(serial, 264) === "true" }, 30000, "unit not online")
            tryVerify(function () { return unitSession.setupIdle() }, 10000)
        }

        function test_noUnitOnlineExplainsItself() {
            openFrame()
            unitSession.addUnit("0ff1", { online: false })
            compare(lists.onlineCount, 0)
            tryCompare(lists, "offlineCount", 1)
            verify(FindItem.find(lists, "noConnectedDevices").visible)
            FindItem.find(lists, "noConnectedDevicesInfo").clicked()
            tryCompare(frame.dialogExplanation, "visible", true)
            compare(frame.dialogExplanation.title, "No connected devices")
            compare(frame.dialogExplanation.explanationText, "Please connect devices to view them in this list")
        }

        function test_linkIcon_data() {
            return [
                { tag: "offline whatever its flags", values: { online: false, usb: true, bt: true, wifi: true }, icon: "device/usb_unconnected" },
                { tag: "usb before bluetooth", values: { online: true, usb: true, bt: true }, icon: "device/usb" },
                { tag: "bluetooth", values: { online: true, usb: false, bt: true }, icon: "device/bluetooth" },
                { tag: "wifi only", values: { online: true, usb: false, bt: false, wifi: true }, icon: "device/network_wifi" },
            ]
        }
        function test_linkIcon(row) {
            openFrame()
            unitSession.addUnit("11a1", row.values)
            compare(FindItem.find(rowOf("11a1"), "linkIcon").name, row.icon)
        }

        function test_rowTexts() {
            openFrame()
            unitSession.addUnit("c0de", { online: false, label: "<i>Left</i> foot", millivolts: 3950, charging: true })
            var row = rowOf("c0de")
            // Never calibrated.
            compare(FindItem.find(row, "calibrationText").text, "Calibrated: (never)")
            var label = FindItem.find(row, "deviceLabel")
            compare(label.text, "<i>Left</i> foot")
            compare(label.textFormat, Text.PlainText)
            compare(FindItem.find(row, "batteryIcon").name, "device/battery_charging_90")
            compare(FindItem.find(row, "connectButton").text, "Connect Bt")
            verify(!FindItem.find(row, "eyeButton").visible)
        }

        function test_clearingTheLabelGivesTheDefault() {
            openFrame()
            unitSession.addUnit("12345678abcd", { online: false, label: "Right wrist" })
            var row = rowOf("12345678abcd")
            FindItem.find(row, "settingsButton").clicked()
            var dialog = row.settingsDialog
            tryCompare(dialog, "visible", true)
            compare(FindItem.find(dialog, "serialText").text, "12345678abcd")
            var field = FindItem.find(dialog, "labelField")
            compare(field.placeholderText, "Right wrist")
            field.forceActiveFocus()
            keyClick(Qt.Key_X)
            tryCompare(FindItem.find(row, "deviceLabel"), "text", "x")
            keyClick(Qt.Key_Backspace)
            tryCompare(FindItem.find(row, "deviceLabel"), "text", "Rivedore abcd")
            compare(devModel.getDataBySerial("12345678abcd", 271), "Rivedore abcd")
            dialog.positiveButton.clicked()
            tryCompare(dialog, "visible", false)
        }

        function test_pressAndHoldOpensSettings() {
            openFrame()
            unitSession.addUnit("aa01", { online: false })
            var row = rowOf("aa01")
            mousePress(row, 5, 5)
            tryCompare(row.settingsDialog, "visible", true, 3000)
            mouseRelease(row, 5, 5)
        }

        // The card asks first, then erases until the unit has answered, says so naming the unit,
        // and returns to the level by itself; the unit's state is asked after the erase.
        function test_memoryEraseAsksThenSaysItErased() {
            onlineUnit("e7a5e1")
            var page = createTemporaryObject(pageComponent, root)
            var row = null
            tryVerify(function () { row = FindItem.find(page, "deviceRow_e7a5e1"); return row !== null }, 5000)
            FindItem.find(row, "settingsButton").clicked()
            var dialog = row.settingsDialog
            tryCompare(dialog, "visible", true)
            waitForRendering(dialog.contentItem)
            var slider = FindItem.find(dialog, "memorySlider")
            compare(slider.knobLabel, slider.value + "%")
            FindItem.find(dialog, "memoryDelete").clicked()
            compare(dialog.memoryStage, 1)
            compare(unitSession.requestsOf("e7a5e1", "<DelMeas>"), 0)
            FindItem.find(dialog, "memoryDeleteYes").clicked()
            compare(dialog.memoryStage, 2)
            var statesBefore = unitSession.requestsOf("e7a5e1", "<GetState>")
            tryVerify(function () { return unitSession.requestsOf("e7a5e1", "<DelMeas>") === 1 }, 10000)
            tryCompare(dialog, "memoryStage", 3, 10000)
            var result = FindItem.find(dialog, "memoryEraseResult")
            verify(result.text.indexOf("(e7a5e1) is erased.") > 0, result.text)
            tryVerify(function () { return unitSession.requestsOf("e7a5e1", "<GetState>") > statesBefore }, 10000)
            tryCompare(dialog, "memoryStage", 0, 10000)
        }

        function test_calibrateOpensTheListsCalibrationDialog() {
            openFrame()
            unitSession.addUnit("ca12", { online: false, label: "Hip" })
            var row = rowOf("ca12")
            FindItem.find(row, "settingsButton").clicked()
            tryCompare(row.settingsDialog, "visible", true)
            waitForRendering(row.settingsDialog.contentItem)
            FindItem.find(row.settingsDialog, "calibrateButton").clicked()
            tryCompare(row.settingsDialog, "visible", false)
            tryCompare(lists.calibrationDialog, "visible", true)
            compare(lists.calibrationDialog.deviceName, "Hip")
            compare(lists.calibrationDialog.deviceSerial, "ca12")
            lists.calibrationDialog.close()
        }

        function test_warningsAndErrorsShowInTheSnackbar_data() {
            return [ { tag: "warning", signal: "warning" }, { tag: "error", signal: "error" } ]
        }
        function test_warningsAndErrorsShowInTheSnackbar(row) {
            openFrame()
            var text = "Setup of sensor ab12 failed at <SetFeature>: offline"
            notificationHub[row.signal](text)
            tryCompare(frame.snackbar, "opened", true)
            compare(frame.snackbar.text, text)
        }

        // Units go online and offline while the tab is loaded and builds its rows: at every step
        // of the building one unit changes lists, so rows leave and join the lists while they are
        // half built. The lists end with every unit in the list of its state.
        function test_unitsGoOnlineAndOfflineWhileTheRowsAreBuilt() {
            var serials = ["b601", "b602", "b603", "b604", "b605", "b606"]
            var online = {}
            for (var i = 0; i < serials.length; ++i) {
                unitSession.addUnit(serials[i], { online: false, usb: true, label: "Unit " + (i + 1), memory: 40 })
                online[serials[i]] = false
            }
            // Qt says so when a list drops the half-built row of a unit that left it; and when the
            // engine goes, it counts the parts of such rows that were begun but never finished as
            // still being made.
            unitSession.tolerateLogPattern("default", "DelegateModel::cancel: index out range \\d+ \\d+")
            unitSession.tolerateLogPattern("default",
                                           "\"There are still \\\\\"\\d+\\\\\" items in the process of being created at engine destruction\\.\"")
            var flip = function (step) {
                var serial = serials[step % serials.length]
                online[serial] = !online[serial]
                unitSession.setUnit(serial, { online: online[serial] })
            }
            for (var round = 0; round < 2; ++round) {
                unitSession.holdIncubation(true)
                var loader = createTemporaryObject(asyncListsComponent, root)
                // A unit changes lists at each of the first 1000 steps, then the building runs to
                // its end. The lists make further rows when the window lays them out, so events
                // run between the steps.
                var step = 0
                var idleSteps = 0
                while (idleSteps < 20 && step < 20000) {
                    idleSteps = unitSession.incubateStep() ? 0 : idleSteps + 1
                    if (step < 1000)
                        flip(step)
                    ++step
                    wait(0)
                }
                verify(step > 100, "the building took " + step + " steps")
                unitSession.holdIncubation(false)
                tryCompare(loader, "status", Loader.Ready, 30000)
                var lists = loader.item
                var expectedOnline = 0
                for (var j = 0; j < serials.length; ++j)
                    expectedOnline += online[serials[j]] ? 1 : 0
                tryCompare(lists, "onlineCount", expectedOnline, 30000)
                tryCompare(lists, "offlineCount", serials.length - expectedOnline, 30000)
                // Each unit's row shows its state (a row that left a list goes once its removal ends).
                serials.forEach(function (serial) {
                    var icon = online[serial] ? "device/usb" : "device/usb_unconnected"
                    tryVerify(function () {
                        var row = FindItem.find(lists, "deviceRow_" + serial)
                        return row !== null && FindItem.find(row, "linkIcon").name === icon
                    }, 30000, "no row for " + serial + " with " + icon)
                })
                loader.destroy()
                wait(0)
            }
        }

        // ---- the unit list of a measurement page ----

        function test_pageListWithoutKitShowsOnlineUnits() {
            unitSession.addUnit("b0b1", { online: true, usb: true })
            unitSession.addUnit("b0b2", { online: false })
            var page = createTemporaryObject(pageComponent, root)
            var deviceList = page.list
            compare(deviceList.lists.onlineCaption, "Devices to use in measurement")
            verify(!FindItem.find(deviceList, "offlinePanel").visible)
            tryCompare(deviceList.lists, "onlineCount", 1)
            verify(!FindItem.find(deviceList, "eyeButton").visible)
        }

        function test_eyeReportsLiveOnlyWhileRunning_data() {
            return [ { tag: "running", state: DeviceState.STATE_RUNNING, live: true },
                     { tag: "idle", state: DeviceState.STATE_IDLE, live: false } ]
        }
        function test_eyeReportsLiveOnlyWhileRunning(row) {
            // Rows of a kit list, here over the online units of the session.
            unitSession.addUnit("e1e1", { online: true, usb: true, state: row.state })
            var page = createTemporaryObject(pageComponent, root)
            var deviceList = page.list
            deviceList.lists.kitInMeasurement = true
            plotterSpy.target = deviceList
            plotterSpy.clear()
            var rowItem = null
            tryVerify(function () { rowItem = FindItem.find(deviceList, "deviceRow_e1e1"); return rowItem !== null }, 5000)
            var eye = FindItem.find(rowItem, "eyeButton")
            verify(eye.visible)
            verify(!FindItem.find(rowItem, "calibrationText").visible)
            waitForRendering(page)
            eye.clicked()
            compare(plotterSpy.count, 1)
            compare(plotterSpy.signalArguments[0][1], row.live)
            if (row.live) {
                // The button blinks while the unit records, and settles when it stops.
                tryVerify(function () { return !Qt.colorEqual(eye.color, Theme.light.iconColor) }, 3000)
                unitSession.setUnit("e1e1", { state: DeviceState.STATE_IDLE })
                tryVerify(function () { return Qt.colorEqual(eye.color, Theme.light.iconColor) }, 3000)
            }
        }
    }
}
