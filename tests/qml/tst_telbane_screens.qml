import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtTest 1.15
import Material 0.3
import AppEnum 1.0
import DoriKitEnum 1.0
import DoriKitAttributeEnum 1.0
import "../../qml"
import "../../qml/Dialogs"
import "../../qml/Screens/TELBANE"

// The football screens over the real models and controllers of a temporary session: the player
// dialog and its "Cancel", releasing a shin tag of a simulated unit, the empty player lists, the measurement
// page's start, live recording and stop, the narrow window, and failures in the task dialog.
Item {
    id: root
    width: 1000
    height: 800

    DialogFunctionExplanation { id: dialogExplanation }
    DialogActiveTask { id: dialogIO; showActions: false }
    Snackbar { id: snackbar }

    Component {
        id: playersComponent
        Players { width: 900 }
    }
    Component {
        id: listComponent
        PlayersList { width: 900 }
    }
    Component {
        id: detailsComponent
        MeasurementDetails { width: 1000; height: 800 }
    }
    Component {
        id: windowComponent
        MainWindowFrame {
            edition: "TELBANE"
            // No tabs: the window's frame alone (its tabs load asynchronously).
            basicComponents: []
            sectionTitles: []
        }
    }

    QQC2.StackView {
        id: pageStack
        anchors.fill: parent
    }

    TestCase {
        name: "TelbaneScreens"
        when: windowShown

        function initTestCase() {
            Units.setMultiplier(1)
            verify(unitSession.start(VelkorApp.TELBANE))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
        }

        // The previous test's screens are gone by now: the session is emptied under none of them.
        function init() {
            pageStack.clear()
            var ids = kitModel.getKitIDs()
            for (var i = 0; i < ids.length; ++i)
                kitModel.deleteKitByIdQML(ids[i])
            for (var j = kitModel.Places.rowCount() - 1; j >= 0; --j)
                kitModel.deletePlaceQML(kitModel.Places.data(kitModel.Places.index(j, 0), 257))
            unitSession.clear()
        }

        function openDialog(dialog) {
            dialog.show()
            tryCompare(dialog, "opened", true)
        }

        // A new player: "Ok" only with a name; cancelled without one it is gone again, with one
        // it is stored with its team and number.
        function test_playerDialog() {
            var tab = createTemporaryObject(playersComponent, root)
            var before = kitModel.rowCount()
            tab.editPlayer("")
            var dialog = tab.playerDialog
            tryCompare(dialog, "opened", true)
            compare(kitModel.rowCount(), before + 1)
            verify(!dialog.positiveButtonEnabled)
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
            compare(kitModel.rowCount(), before)

            tab.editPlayer("")
            tryCompare(dialog, "opened", true)
            dialog.nameField.text = "Lina"
            dialog.numberField.text = "9"
            dialog.teamB.checked = true
            verify(dialog.positiveButtonEnabled)
            mouseClick(dialog.positiveButton)
            tryCompare(dialog, "visible", false)
            compare(kitModel.rowCount(), before + 1)
            var row = null
            tryVerify(function () { row = findChild(tab, "playerRow_Lina"); return row !== null })
            compare(kitModel.getDataByID(dialog.kitID, DoriKitRole.KitTeamRole), "2")
            compare(String(kitModel.getDataByID(dialog.kitID, DoriKitRole.KitPlayerNumber)), "9")

            // Cancelling an existing player keeps it as it was.
            tab.editPlayer(dialog.kitID)
            tryCompare(dialog, "opened", true)
            compare(dialog.nameField.text, "Lina")
            dialog.nameField.text = "Other"
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
            compare(kitModel.getDataByID(dialog.kitID, DoriKitRole.KitNameRole), "Lina")
        }

        // "Cancel": a stored player whose name field was cleared stays as it was, with its file;
        // a new player is gone even with a name typed (its name is stored only by "Ok").
        function test_cancelPlayer_data() {
            return [
                { tag: "stored player, name cleared", stored: true, typed: "" },
                { tag: "new player, name typed", stored: false, typed: "Kai" },
            ]
        }
        function test_cancelPlayer(row) {
            var kit = ""
            if (row.stored) {
                kit = kitModel.createKitQML()
                kitModel.setKitAttributeQML(kit, DoriKitAttribute.ATTR_KIT_NAME, "Mo")
                kitModel.setKitAttributeQML(kit, DoriKitAttribute.ATTR_PLAYER_NUMBER, "7")
            }
            var files = unitSession.storedFiles("kits")
            compare(files.length, row.stored ? 1 : 0)
            var tab = createTemporaryObject(playersComponent, root)
            tab.editPlayer(kit)
            var dialog = tab.playerDialog
            tryCompare(dialog, "opened", true)
            kit = dialog.kitID
            compare(dialog.nameField.text, row.stored ? "Mo" : "")
            dialog.nameField.text = row.typed
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
            if (!row.stored) {
                compare(kitModel.rowCount(), 0)
                compare(unitSession.storedFiles("kits"), [])
                return
            }
            compare(kitModel.rowCount(), 1)
            compare(kitModel.getDataByID(kit, DoriKitRole.KitNameRole), "Mo")
            compare(unitSession.storedFiles("kits"), files)
            // Read again from its file, as at the next start.
            kitModel.reloadStorables()
            tryVerify(function () { return kitModel.rowCount() === 1 && kitModel.getKitIDs()[0] === kit }, 10000)
            compare(kitModel.getDataByID(kit, DoriKitRole.KitNameRole), "Mo")
            compare(String(kitModel.getDataByID(kit, DoriKitRole.KitPlayerNumber)), "7")
        }

        // Releasing the left shin of a simulated unit: serial cleared, "(not assigned)" with
        // "Select", and the unit told its new colour.
        function test_releaseLeftShin() {
            verify(unitSession.plugUnit("a5e1e1e1e1"))
            tryVerify(function () { return devOnlineModel.Count === 1 }, 30000)
            var kitID = kitModel.createKitQML()
            kitModel.setKitAttributeQML(kitID, 1, "Mo")
            kitModel.setKitAttributeQML(kitID, DoriKitAttribute.ATTR_TEAM, "1")
            kitModel.setDataByID(kitID, "a5e1e1e1e1", DoriKitRole.KitShinLeftSerial)
            compare(kitModel.getDataByID(kitID, DoriKitRole.KitShinLeftSerial), "a5e1e1e1e1")

            var tab = createTemporaryObject(playersComponent, root)
            tab.editPlayer(kitID)
            var dialog = tab.playerDialog
            tryCompare(dialog, "opened", true)
            var left = findChild(dialog.contentItem, "shinLeftRow")
            compare(findChild(left, "shinSerial").text, "a5e1e1e1e1")
            compare(findChild(left, "shinButton").text, "Release")
            var colours = unitSession.requestsOf("a5e1e1e1e1", "<SetDeviceColor>")
            mouseClick(findChild(left, "shinButton"))
            compare(kitModel.getDataByID(kitID, DoriKitRole.KitShinLeftSerial), "")
            compare(findChild(left, "shinSerial").text, "(not assigned)")
            compare(findChild(left, "shinButton").text, "Select")
            tryVerify(function () { return unitSession.requestsOf("a5e1e1e1e1", "<SetDeviceColor>") > colours }, 10000)
            dialog.nameField.text = "Mo"
            mouseClick(dialog.positiveButton)
            tryCompare(dialog, "visible", false)
        }

        function test_emptyPlayerLists_data() {
            return [
                { tag: "kits folder", model: "kitModel", text: "No Kits defined" },
                { tag: "available", model: "kitsAvailableModel", text: "No Kits available for measurement" },
                { tag: "in measurement", model: "kitInMeasurementModel", text: "No Kits in measurement" }
            ]
        }

        function test_emptyPlayerLists(data) {
            var models = { kitModel: kitModel, kitsAvailableModel: kitsAvailableModel,
                           kitInMeasurementModel: kitInMeasurementModel }
            var list = createTemporaryObject(listComponent, root, { model: models[data.model] })
            var empty = findChild(list, "emptyListRow")
            verify(empty.visible)
            compare(findChild(empty, "emptyListText").text, data.text)
            mouseClick(findChild(empty, "emptyListInfo"))
            tryCompare(dialogExplanation, "opened", true)
            compare(dialogExplanation.title, data.text)
            dialogExplanation.close()
            tryCompare(dialogExplanation, "visible", false)
        }

        // The start button needs a name and a location; the page has no "Test" action.
        function test_startNeedsNameAndLocation() {
            var page = createTemporaryObject(detailsComponent, root)
            compare(page.title, "New Measurement")
            verify(!page.startButton.visible)
            page.nameField.text = "Friday"
            verify(!page.startButton.visible)
            var placeID = kitModel.createPlaceQML("Home")
            page.locationMenu.selectedIndex = 0
            page.locationMenu.itemSelected(0)
            compare(page.placeView.placeID, placeID)
            verify(page.startButton.visible)
            page.nameField.text = ""
            verify(!page.startButton.visible)
            for (var i = 0; i < page.actions.length; ++i)
                verify(page.actions[i].name !== "Test")
        }

        // A live recording shows the radio statistics; "Stop" ends the stream, the live
        // processing and the statistics and reopens the measurement with the plotter bar. (The
        // recording is put into live mode directly: a started live processing of a measurement
        // without any recorded position warns about its missing tracks.)
        function test_stopEndsLiveRecording() {
            // One instant for start and stop (an open recording): two readings of the clock may
            // differ by a millisecond, which makes a finished one.
            var started = Date.now() - 60000
            var measurement = unitSession.addMeasurement("Cup final", started, started, [], [])
            var page = createTemporaryObject(detailsComponent, root)
            page.activeMeasurement = measurement
            page.liveMode = true
            doriNetworkStatsModel.startNetworkStats(measurement)
            page.plotter.bottomBar.liveStreamMode = true
            verify(page.statsTable.visible)
            verify(page.plotter.bottomBar.hideBottomBar)

            page.stop()
            verify(!page.liveMode)
            verify(!liveController.isRunning)
            verify(!page.statsTable.visible)
            verify(!page.plotter.bottomBar.liveStreamMode)
            verify(!page.plotter.bottomBar.hideBottomBar)
            compare(page.title, "Measurement Cup final")
            verify(!page.nameField.enabled)
            verify(measurement.StopTime > measurement.StartTime)
            tryCompare(page.nameField, "text", "Cup final", 10000)
        }

        // At 480 dp the sections move into the drawer and the measurement page shows one action.
        function test_narrowWindow() {
            var frame = createTemporaryObject(windowComponent, root, { width: 480, height: 800 })
            waitForRendering(frame.contentItem)
            verify(findChild(frame, "navigationDrawer").enabled)
            var page = createTemporaryObject(detailsComponent, root, { width: 480 })
            compare(page.actionBar.maxActionCount, 1)
            var wide = createTemporaryObject(detailsComponent, root, { width: 900 })
            compare(wide.actionBar.maxActionCount, 7)
        }

        function test_failuresStayOnTheTaskDialog_data() {
            return [
                { tag: "storage", signalName: "progressIO" },
                { tag: "processing", signalName: "progressProcess" }
            ]
        }

        // A negative progress is a failure: shown as such until the user closes the dialog.
        function test_failuresStayOnTheTaskDialog(data) {
            var frame = createTemporaryObject(windowComponent, root, { width: 1000, height: 800 })
            waitForRendering(frame.contentItem)
            var dialog = frame.dialogIO
            notificationHub[data.signalName]("Exporting", 0.4)
            tryCompare(dialog, "visible", true)
            notificationHub[data.signalName]("Export failed: disk full", -1)
            compare(dialog.taskProgressLabel.text, "Failed.")
            compare(dialog.taskProgressContent.text, "Export failed: disk full")
            compare(dialog.negativeButtonText, "Done")
            verify(dialog.negativeButtonEnabled)
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
        }
    }
}
