import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import KevroKitEnum 1.0
import "../../qml"

// The activity window's measurements tab over the real measurement registry of a temporary
// session: measurements sorted into the active, pending and finished lists by their times, the
// relative times of the active list, opening and deleting, and the empty lists' explanations.
Item {
    id: root
    width: 1200
    height: 900

    Component {
        id: frameComponent
        MainWindowFrame {
            width: 1200
            height: 900
            edition: "KEVRO"
            basicComponents: [Qt.resolvedUrl("../../qml/Screens/KEVRO/Measurements.qml")]
            sectionTitles: ["Measurements"]
        }
    }

    // Stands in for the measurement screen.
    Component {
        id: detailsStandIn
        Item {
            objectName: "detailsStandIn"
            property var activeMeasurement
        }
    }

    SignalSpy { id: reloaded; signalName: "measurementsChanged" }

    TestCase {
        name: "KevroMeasurementLists"
        when: windowShown

        property var frame: null
        property var screen: null

        function initTestCase() {
            verify(kevroSession.start(true))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
            helper.setSetting("ExpertMode", "false")
        }

        function init() {
            unitSession.clear()
            reloaded.target = measurementController
            reloaded.clear()
            frame = createTemporaryObject(frameComponent, root)
            verify(frame !== null)
            // The frame's start reloads the stored measurements with IO progress in the modal
            // dialogIO; the screen is used once that has closed.
            tryCompare(frame.dialogIO, "visible", false, 10000)
            tryVerify(function () { return reloaded.count > 0 }, 10000)
            tryVerify(function () { return findChild(frame.contentItem, "kevroMeasurementsTab") !== null }, 10000)
            screen = findChild(frame.contentItem, "kevroMeasurementsTab")
            screen.detailsScreen = detailsStandIn
            waitForRendering(frame.contentItem)
            tryCompare(frame.dialogIO, "visible", false, 10000)
        }

        function list(name) {
            return findChild(screen, name)
        }

        function rowIn(listName, measurement) {
            var row = null
            tryVerify(function () {
                row = findChild(list(listName), "measurementRow_" + measurement.MeasurementIdString)
                return row !== null
            }, 5000)
            return row
        }

        function test_emptyListsExplainThemselves_data() {
            return [
                { tag: "active", list: "activeMeasurementsList", text: "No active measurements.",
                  description: "The currently active measurement will show up here." },
                { tag: "pending", list: "pendingMeasurementsList", text: "No pending measurements.",
                  description: "Set a new measurement to show up here." },
                { tag: "finished", list: "finishedMeasurementsList", text: "No finished measurements.",
                  description: "Completed measurements will show up here." }
            ]
        }
        function test_emptyListsExplainThemselves(row) {
            var shown = list(row.list)
            verify(findChild(shown, "emptyListItem").visible)
            compare(findChild(shown, "emptyLabel").text, row.text)
            compare(findChild(shown, "listHeaderText").text.indexOf("(0)") > 0, true)
            mouseClick(findChild(shown, "emptyInfoIcon"))
            tryCompare(frame.dialogExplanation, "visible", true)
            compare(frame.dialogExplanation.title, row.text)
            compare(frame.dialogExplanation.explanationText, row.description)
            frame.dialogExplanation.close()
            tryCompare(frame.dialogExplanation, "visible", false)
        }

        // Planned measurements are listed as pending (their kits decide when they become active or
        // finished) and can be deleted; the active list never offers deletion.
        function test_pendingRowsAndNoDeletionOfActiveOnes() {
            var now = Date.now()
            var later = unitSession.addMeasurement("Later", now + 3 * 3600000, now + 9 * 3600000, [], [])
            var earlier = unitSession.addMeasurement("Earlier", now - 9 * 3600000, now - 3 * 3600000, [], [])
            var laterRow = rowIn("pendingMeasurementsList", later)
            rowIn("pendingMeasurementsList", earlier)
            compare(findChild(list("pendingMeasurementsList"), "listHeaderText").text, "Pending (2)")
            compare(findChild(laterRow, "rowLabel").text, "Later")
            verify(findChild(laterRow, "deleteMeasurementIcon").visible)
            verify(!list("activeMeasurementsList").showDeleteButton)
            verify(list("pendingMeasurementsList").showDeleteButton)
            verify(list("finishedMeasurementsList").showDeleteButton)
            verify(list("activeMeasurementsList").fullEntry)
            verify(!list("finishedMeasurementsList").fullEntry)
        }

        // Full rows of the active list: the distance of start and stop to now in days, hours and
        // minutes (half a minute more, so that the row reads the same while the timer ticks).
        function test_relativeTimes_data() {
            var minute = 60000
            return [
                { tag: "starts in 90 minutes", start: 90.5 * minute, stop: 200.5 * minute,
                  startText: "1h 30m until start", stopText: "3h 20m until finished", list: "pendingMeasurementsList" },
                { tag: "started a day ago", start: -(24 * 60 + 5.5) * minute, stop: 125.5 * minute,
                  startText: "1d 5m ago", stopText: "2h 5m until finished", list: "pendingMeasurementsList" }
            ]
        }
        function test_relativeTimes(row) {
            var now = Date.now()
            var m = unitSession.addMeasurement("Relative", now + row.start, now + row.stop, [], [])
            rowIn(row.list, m)
            var shown = rowIn(row.list, m)
            tryVerify(function () { return findChild(shown, "rowStart").text.indexOf(row.startText) > 0 }, 3000)
            verify(findChild(shown, "rowStop").text.indexOf(row.stopText) > 0)
            compare(findChild(shown, "rowSubjects").text, "Subjects: 0")
        }

        function test_tapOpensTheMeasurementScreen() {
            var now = Date.now()
            var m = unitSession.addMeasurement("Open me", now - 7200000, now - 3600000, [], [])
            var row = rowIn("pendingMeasurementsList", m)
            mouseClick(row)
            tryCompare(frame.pageStack, "depth", 2)
            compare(frame.pageStack.currentItem.objectName, "detailsStandIn")
            compare(frame.pageStack.currentItem.activeMeasurement.MeasurementIdString, m.MeasurementIdString)
            frame.pageStack.pop()
            // The add button floats at the tab's end, below the window here.
            findChild(screen, "newMeasurementButton").clicked()
            tryCompare(frame.pageStack, "depth", 2)
            compare(frame.pageStack.currentItem.activeMeasurement, null)
        }

        function test_deleteAsksThenRemoves() {
            var now = Date.now()
            var m = unitSession.addMeasurement("Remove me", now + 3600000, now + 7200000, [], [])
            var id = m.MeasurementIdString
            var row = rowIn("pendingMeasurementsList", m)
            var dialog = findChild(screen, "deleteMeasurementDialog")
            mouseClick(findChild(row, "deleteMeasurementIcon"))
            tryCompare(dialog, "visible", true)
            compare(dialog.title, "Delete Measurement")
            compare(dialog.text, "Are you sure to delete the following measurement?")
            compare(findChild(screen, "deleteMeasurementLabel").text, "Remove me")
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
            verify(measurementsModel.getByIdString(id) !== null)
            mouseClick(findChild(row, "deleteMeasurementIcon"))
            tryCompare(dialog, "visible", true)
            mouseClick(dialog.positiveButton)
            tryCompare(list("pendingMeasurementsList"), "count", 0)
            compare(measurementsModel.getByIdString(id), null)
        }
    }
}
