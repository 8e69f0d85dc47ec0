import QtQuick 2.15
import QtTest 1.15
import "harness/FindItem.js" as FindItem
import Material 0.3
import AppEnum 1.0
import TrackEnum 1.0
import "../../qml"

// The measurement list as the "Measurements" tab of the raw-data window, over the real
// measurement registry of a temporary session: its rows, opening a measurement, the new
// measurement button, deleting with confirmation, and the empty list.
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
            basicComponents: [Qt.resolvedUrl("../../qml/Measurements.qml")]
            sectionTitles: ["Measurements"]
        }
    }

    // Stands in for the edition's measurement page.
    Component {
        id: detailsStandIn
        Item {
            objectName: "detailsStandIn"
            property var activeMeasurement
        }
    }

    SignalSpy { id: reloaded; signalName: "measurementsChanged" }

    TestCase {
        name: "Measurements"
        when: windowShown

        property var frame: null
        property var screen: null

        function initTestCase() {
            verify(unitSession.start(VelkorApp.MIRVO))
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
            // The frame loads the session's stored measurements at its start.
            tryVerify(function () { return reloaded.count > 0 }, 10000)
            tryVerify(function () { return FindItem.find(frame, "measurementsScreen") !== null }, 10000)
            screen = FindItem.find(frame, "measurementsScreen")
            screen.detailsScreen = detailsStandIn
            waitForRendering(frame.contentItem)
            // The load's progress dialog is modal; it closes after "Ready".
            tryCompare(frame.dialogIO, "visible", false, 10000)
        }

        function rowOf(measurement) {
            var row = null
            tryVerify(function () {
                row = FindItem.find(screen, "measurementRow_" + measurement.MeasurementIdString)
                return row !== null
            }, 5000)
            return row
        }

        function test_emptyListExplainsItself() {
            compare(screen.count, 0)
            var empty = FindItem.find(screen, "noMeasurementsRow")
            verify(empty.visible)
            compare(empty.text, "No measurements yet")
            mouseClick(FindItem.find(screen, "noMeasurementsInfo"))
            tryCompare(frame.dialogExplanation, "visible", true)
            compare(frame.dialogExplanation.title, "No measurements yet")
            compare(frame.dialogExplanation.explanationText, "This list will display all your measurements.")
        }

        function test_rowShowsTheMeasurement() {
            var start = new Date(2026, 10, 3, 9, 15, 0)
            var stop = new Date(start.getTime() + 3725 * 1000)
            var m = unitSession.addMeasurement("<b>Hill</b> run", start.getTime(), stop.getTime(), ["a1b2", "c3d4"],
                                               [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW,
                                                TrackIDs.MPU9250_ACC_Z_RAW, TrackIDs.MPU9250_GYR_X_RAW,
                                                TrackIDs.MS5637_PRESS])
            verify(m !== null)
            var row = rowOf(m)
            verify(!FindItem.find(screen, "noMeasurementsRow").visible)
            var label = FindItem.find(row, "measurementLabel")
            // Labels are data: shown as written, never as markup.
            compare(label.text, "<b>Hill</b> run")
            compare(label.textFormat, Text.PlainText)
            compare(FindItem.find(row, "measurementDevices").text, "2 devices")
            compare(FindItem.find(row, "measurementDuration").text, frame.commonScripts.secsToTimeString(3725, 3))
            verify(FindItem.find(row, "measurementDuration").text.indexOf("1 hour") === 0)
            // One icon per group of axes: acceleration, gyroscope, pressure.
            var icons = FindItem.find(row, "measurementTracks")
            tryCompare(icons.children[0], "name", "sensor/accelerometer")
            var names = []
            for (var i = 0; i < icons.children.length; ++i) {
                if (icons.children[i].name !== undefined)
                    names.push(icons.children[i].name)
            }
            compare(names, ["sensor/accelerometer", "sensor/gyro", "sensor/barometer"])
            compare(FindItem.find(row, "measurementFrom").text,
                    "From " + frame.commonScripts.getFormattedDate(start) + " " + frame.commonScripts.getFormattedTime(start))
            compare(FindItem.find(row, "measurementTo").text,
                    "To " + frame.commonScripts.getFormattedDate(stop) + " " + frame.commonScripts.getFormattedTime(stop))
        }

        function test_tapOpensTheMeasurement() {
            var now = Date.now()
            var first = unitSession.addMeasurement("First", now - 7200000, now - 3600000, ["a1"], [])
            var second = unitSession.addMeasurement("Second", now - 600000, now, ["a1"], [])
            mouseClick(rowOf(first))
            tryCompare(frame.pageStack, "depth", 2)
            compare(frame.pageStack.currentItem.objectName, "detailsStandIn")
            compare(frame.pageStack.currentItem.activeMeasurement.MeasurementIdString, first.MeasurementIdString)
            frame.pageStack.pop()
            tryCompare(frame.pageStack, "depth", 1)
            tryCompare(frame.pageStack, "busy", false)
            waitForRendering(frame.contentItem)
            mouseClick(rowOf(second))
            tryCompare(frame.pageStack, "depth", 2)
            compare(frame.pageStack.currentItem.activeMeasurement.LabelText, "Second")
        }

        function test_newMeasurementAndUnknownIdOpenWithoutMeasurement_data() {
            return [ { tag: "add button", unknown: false }, { tag: "id the model no longer knows", unknown: true } ]
        }
        function test_newMeasurementAndUnknownIdOpenWithoutMeasurement(row) {
            if (row.unknown)
                screen.openMeasurement("5eadbeef")
            else
                mouseClick(FindItem.find(screen, "addMeasurementButton"))
            tryCompare(frame.pageStack, "depth", 2)
            compare(frame.pageStack.currentItem.activeMeasurement, null)
        }

        function test_deleteAsksThenRemovesRowAndRecord() {
            var now = Date.now()
            var keep = unitSession.addMeasurement("Keep me", now - 60000, now, ["a1"], [TrackIDs.MPU9250_ACC_X_RAW])
            var gone = unitSession.addMeasurement("Remove me", now - 30000, now, ["a1"], [TrackIDs.MPU9250_ACC_X_RAW])
            var goneId = gone.MeasurementIdString
            var row = rowOf(gone)
            var dialog = screen.deleteDialog

            // Cancel keeps everything.
            mouseClick(FindItem.find(row, "measurementDelete"))
            tryCompare(dialog, "visible", true)
            compare(dialog.title, "Delete Measurement")
            compare(dialog.text, "Are you sure to delete the following measurement?")
            compare(FindItem.find(dialog, "deleteMeasurementLabel").text, "Remove me")
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
            compare(screen.count, 2)

            mouseClick(FindItem.find(row, "measurementDelete"))
            tryCompare(dialog, "visible", true)
            compare(dialog.positiveButton.text, "Delete")
            mouseClick(dialog.positiveButton)
            tryCompare(screen, "count", 1)
            compare(measurementsModel.getByIdString(goneId), null)
            verify(measurementsModel.getByIdString(keep.MeasurementIdString) !== null)

            // The record is gone from storage too: a fresh scan finds only the other one.
            reloaded.clear()
            measurementController.reloadStorables()
            tryVerify(function () { return reloaded.count > 0 }, 10000)
            tryCompare(measurementsModel, "Count", 1)
            compare(measurementsModel.getMeasurementNames(), ["Keep me"])
        }
    }
}
