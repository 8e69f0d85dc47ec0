import QtQuick 2.15
import QtTest 1.15
import "harness/FindItem.js" as FindItem
import Material 0.3
import AppEnum 1.0
import TrackEnum 1.0
import MagnetoCalibrationEnum 1.0
import "../../qml/Dialogs"

// The dialogs of a measurement page over the real objects of a temporary raw-data session:
// export (selection, settings, refusals, files written), filter (periods, the kept and cleared
// date filter, names), processor chooser, unit data erase, calibration steps and video mappings.
// The synchronisation dialog runs on the cloud stand-in: the real share cannot be made to report
// a running synchronisation at will.
Item {
    id: root
    width: 1000
    height: 800

    // What a measurement page gives its dialogs.
    property var activeMeasurement: null
    Snackbar { id: snackbar }
    DialogActiveTask { id: dialogIO; showActions: false; indeterminate: true }

    Component { id: exportComponent; DialogExport {} }
    Component { id: filterComponent; DialogFilterMeasurements { title: "Filter" } }
    Component { id: processorComponent; ProcessorChooser {} }
    Component { id: syncComponent; DialogSynchronization {} }
    Component { id: videoComponent; VideoAssigner {} }
    Component { id: eraseComponent; DialogDeleteMeasurements {} }
    Component { id: calibrationComponent; DialogCalibration { rotationMs: 300 } }

    SignalSpy { id: processSpy; signalName: "progressProcess" }
    SignalSpy { id: ioSpy; signalName: "progressIO" }

    TestCase {
        name: "MeasurementDialogs"
        when: windowShown

        function initTestCase() {
            verify(unitSession.start(VelkorApp.MIRVO))
        }

        function init() {
            unitSession.clear()
            root.activeMeasurement = null
            snackbar.close()
            dialogIO.close()
        }

        function openDialog(component, properties) {
            var dialog = createTemporaryObject(component, root, properties || {})
            verify(dialog !== null)
            dialog.show()
            tryCompare(dialog, "visible", true)
            return dialog
        }

        function exportMeasurement() {
            var now = Date.now()
            var m = unitSession.addMeasurement("Export me", now - 60000, now, ["a1", "b2"],
                                               [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW], 50)
            root.activeMeasurement = m
            return m
        }

        // ---- export ----

        function test_exportListsStartFullAndNeverDuplicate() {
            var m = exportMeasurement()
            var dialog = openDialog(exportComponent, { measurementObj: m })
            compare(dialog.selectedDevices.length, 2)
            compare(dialog.selectedTracks.length, 2)
            var box = FindItem.find(dialog, "trackBox_" + TrackIDs.MPU9250_ACC_Y_RAW)
            compare(box.text, helper.trackLabelFromID(TrackIDs.MPU9250_ACC_Y_RAW))
            verify(box.checked)
            compare(FindItem.find(dialog, "deviceBox_a1").text, helper.getDeviceLabelBySerialString("a1"))

            FindItem.find(dialog, "exportTracksPanel").expanded = true
            FindItem.find(dialog, "exportDevicesPanel").expanded = true
            waitForRendering(dialog.contentItem)
            box.clicked()
            compare(dialog.selectedTracks, [String(TrackIDs.MPU9250_ACC_X_RAW)])
            verify(!box.checked)
            box.clicked()
            FindItem.find(dialog, "tracksAll").clicked()
            FindItem.find(dialog, "tracksAll").clicked()
            compare(dialog.selectedTracks.length, 2)
            FindItem.find(dialog, "devicesNone").clicked()
            compare(dialog.selectedDevices, [])
            verify(!FindItem.find(dialog, "deviceBox_b2").checked)
            FindItem.find(dialog, "deviceBox_b2").clicked()
            FindItem.find(dialog, "devicesAll").clicked()
            compare(dialog.selectedDevices.slice().sort(), ["a1", "b2"])

            // Setting the measurement again starts with full lists.
            FindItem.find(dialog, "tracksNone").clicked()
            dialog.measurementObj = null
            dialog.measurementObj = m
            compare(dialog.selectedTracks.length, 2)
        }

        function test_exportRefusesWhatWouldWriteNothing_data() {
            return [
                { tag: "no file layout", files: false, tracks: true, devices: true,
                  text: "Please select at least one file to export!" },
                { tag: "no track", files: true, tracks: false, devices: true,
                  text: "Please select at least one track to export!" },
                { tag: "no unit", files: true, tracks: true, devices: false,
                  text: "Please select at least one device to export!" },
            ]
        }
        function test_exportRefusesWhatWouldWriteNothing(row) {
            helper.setSetting("Exporter/exportFixedWidth", "false")
            var m = exportMeasurement()
            ioSpy.target = notificationHub
            ioSpy.clear()
            var dialog = openDialog(exportComponent, { measurementObj: m })
            dialog.separateFilesBox.checked = row.files
            dialog.singleFileBox.checked = false
            dialog.fixedWidthBox.checked = true
            if (!row.tracks)
                FindItem.find(dialog, "tracksNone").clicked()
            if (!row.devices)
                FindItem.find(dialog, "devicesNone").clicked()
            // The dialog says why, "Export" cannot be pressed, and the dialog stays open for the
            // choice to be fixed.
            compare(dialog.refusalText, row.text)
            compare(FindItem.find(dialog, "exportRefusal").text, row.text)
            verify(FindItem.find(dialog, "exportRefusal").visible)
            verify(!dialog.positiveButton.enabled)
            mouseClick(dialog.positiveButton)
            wait(300)
            verify(dialog.visible)
            verify(!dialogIO.visible)
            compare(ioSpy.count, 0)
            compare(unitSession.storedFiles("exports"), [])
            // Nothing is stored either.
            compare(String(helper.getSetting("Exporter/exportFixedWidth")), "false")
        }

        function test_exportWritesSettingsAndFiles() {
            helper.setSetting("Exporter/exportSeparateCSVFiles", "false")
            helper.setSetting("Exporter/exportSingleCSVFile", "true")
            helper.setSetting("Exporter/exportSeparationChar", "\t")
            helper.setSetting("Exporter/exportFixedWidth", "false")
            var m = exportMeasurement()
            var dialog = openDialog(exportComponent, { measurementObj: m })
            // The controls show the stored settings.
            verify(!dialog.separateFilesBox.checked)
            verify(dialog.singleFileBox.checked)
            verify(dialog.tabRadio.checked)
            verify(!dialog.commaRadio.checked)
            verify(!dialog.fixedWidthBox.checked)

            dialog.commaRadio.checked = true
            dialog.fixedWidthBox.checked = true
            FindItem.find(dialog, "exportDevicesPanel").expanded = true
            waitForRendering(dialog.contentItem)
            FindItem.find(dialog, "deviceBox_b2").clicked()
            ioSpy.target = notificationHub
            ioSpy.clear()
            dialog.positiveButton.clicked()
            tryCompare(dialogIO, "visible", true)
            compare(String(helper.getSetting("Exporter/exportSeparationChar")), ",")
            compare(String(helper.getSetting("Exporter/exportFixedWidth")), "true")
            compare(String(helper.getSetting("Exporter/exportSingleCSVFile")), "true")
            compare(String(helper.getSetting("Exporter/exportSeparateCSVFiles")), "false")
            // Only the ticked unit is written.
            tryVerify(function () { return ioSpy.count > 0 && ioSpy.signalArguments[ioSpy.count - 1][1] === 1 }, 20000)
            var files = unitSession.storedFiles("exports")
            verify(files.length > 0, "no export file")
            for (var i = 0; i < files.length; ++i)
                verify(files[i].toLowerCase().indexOf("b2") < 0, files[i])

            // The next opening reads what was written.
            var again = openDialog(exportComponent, { measurementObj: m })
            verify(again.commaRadio.checked)
            verify(again.fixedWidthBox.checked)
        }

        // ---- filter ----

        function filterMeasurements() {
            // Sunday 13 December 2026, and the week around it.
            unitSession.addMeasurement("sunday", new Date(2026, 11, 13, 10, 0).getTime(), new Date(2026, 11, 13, 11, 0).getTime(), ["a1"], [])
            unitSession.addMeasurement("monday", new Date(2026, 11, 7, 0, 30).getTime(), new Date(2026, 11, 7, 1, 0).getTime(), ["a1"], [])
            unitSession.addMeasurement("last week", new Date(2026, 11, 6, 23, 0).getTime(), new Date(2026, 11, 6, 23, 30).getTime(), ["a1"], [])
            tryCompare(filteredMeasurementsModel, "Count", 3)
        }

        function applyFilter(setup) {
            var dialog = openDialog(filterComponent)
            dialog.now = function () { return new Date(2026, 11, 13, 15, 0) }
            setup(dialog)
            dialog.positiveButton.clicked()
            tryCompare(dialog, "visible", false)
            return dialog
        }

        function test_filterByPeriod() {
            filterMeasurements()
            applyFilter(function (d) { d.dateBox.checked = true; d.todayRadio.checked = true })
            tryCompare(filteredMeasurementsModel, "Count", 1)
            // A Sunday belongs to the week that began on the Monday before, at midnight.
            applyFilter(function (d) { d.dateBox.checked = true; d.weekRadio.checked = true })
            tryCompare(filteredMeasurementsModel, "Count", 2)
            // Ticked without a period: the filter in force stays.
            applyFilter(function (d) { d.dateBox.checked = true; verify(!d.todayRadio.checked && !d.weekRadio.checked) })
            wait(100)
            compare(filteredMeasurementsModel.Count, 2)
            // Unticked: no date limit.
            applyFilter(function (d) { verify(!d.dateBox.checked) })
            tryCompare(filteredMeasurementsModel, "Count", 3)
        }

        function test_periodsNeedTheDateBox() {
            var dialog = openDialog(filterComponent)
            verify(!dialog.todayRadio.enabled && !dialog.weekRadio.enabled && !dialog.nameMenu.enabled)
            dialog.dateBox.checked = true
            verify(dialog.todayRadio.enabled && dialog.weekRadio.enabled)
        }

        function test_filterByName() {
            filterMeasurements()
            var dialog = applyFilter(function (d) {
                compare(d.nameMenu.model.slice().sort(), ["last week", "monday", "sunday"])
                d.nameBox.checked = true
                d.nameMenu.selectedIndex = d.nameMenu.model.indexOf("monday")
            })
            tryCompare(filteredMeasurementsModel, "Count", 1)
            applyFilter(function (d) {})
            tryCompare(filteredMeasurementsModel, "Count", 3)
        }

        // ---- processor chooser ----

        function test_processorLists_data() {
            return [
                { tag: "raw data", app: VelkorApp.MIRVO, names: ["StrideLength", "Goniometry", "Madgwick Quaternions",
                                                                 "Mahony Quaternions", "Accelerometer EarthReferenced",
                                                                 "Magnetometer Compensation"],
                  ids: [2320, 2314, 2050, 2049, 2308, 2306] },
                { tag: "football", app: VelkorApp.TELBANE, names: ["Dori Position", "Dori Speed", "Detect Sprints", "Ball detection"],
                  ids: [1792, 2312, 2313, 2561] },
                { tag: "activity", app: VelkorApp.KEVRO, names: [], ids: [] },
                { tag: "bedside", app: VelkorApp.BRIXO, names: [], ids: [] },
            ]
        }
        function test_processorLists(row) {
            var dialog = createTemporaryObject(processorComponent, root)
            var entries = dialog.processorEntries(row.app)
            var names = [], ids = []
            for (var i = 0; i < entries.length; ++i) {
                names.push(entries[i].name)
                compare(entries[i].processors.length, 1)
                ids.push(entries[i].processors[0])
            }
            compare(names, row.names)
            compare(ids, row.ids)
        }

        function test_processorTapQueuesForThePageMeasurement() {
            var m = exportMeasurement()
            var dialog = openDialog(processorComponent)
            // This session is the raw-data edition.
            compare(dialog.list.count, 6)
            processSpy.target = notificationHub
            processSpy.clear()
            waitForRendering(dialog.contentItem)
            FindItem.find(dialog, "processorEntry_5").clicked()
            tryCompare(dialogIO, "visible", true)
            tryCompare(dialog, "visible", false)
            // The queued job runs and reports its end.
            tryVerify(function () {
                for (var i = 0; i < processSpy.count; ++i) {
                    if (processSpy.signalArguments[i][1] === 1 || processSpy.signalArguments[i][1] < 0)
                        return true
                }
                return false
            }, 30000)
        }

        // ---- synchronisation (cloud stand-in) ----

        function test_synchronisationButtonOrProgress() {
            cloudSync.stateString = "Idle"
            var calls = cloudSync.autoSyncCalls
            var dialog = openDialog(syncComponent)
            compare(dialog.title, "Velkor Cloud Sync")
            verify(FindItem.find(dialog, "syncIdle").visible)
            verify(!FindItem.find(dialog, "syncRunning").visible)
            FindItem.find(dialog, "syncButton").clicked()
            compare(cloudSync.autoSyncCalls, calls + 1)
            cloudSync.stateString = "Sync: Devices 2/5"
            verify(!FindItem.find(dialog, "syncIdle").visible)
            verify(FindItem.find(dialog, "syncRunning").visible)
            compare(FindItem.find(dialog, "syncState").text, "Sync: Devices 2/5")
            cloudSync.stateString = "Idle"
            dialog.positiveButton.clicked()
            tryCompare(dialog, "visible", false)
        }

        // ---- video mappings ----

        function test_threeChosenVideosAddThreeMappings() {
            var m = exportMeasurement()
            var dialog = openDialog(videoComponent, { measurmentObj: m })
            compare(dialog.list.count, 0)
            dialog.fileChooser.choose([testHome + "/clip1.mp4", testHome + "/clip2.mp4", testHome + "/clip3.mp4"])
            tryCompare(dialog.list, "count", 3)
            compare(m.videoMappings.length, 3)
            compare(m.videoMappings[1].videoFileName, "clip2.mp4")
            waitForRendering(dialog.contentItem)
            FindItem.find(dialog, "videoDelete_0").clicked()
            tryCompare(dialog.list, "count", 2)
            compare(m.videoMappings[0].videoFileName, "clip2.mp4")
            FindItem.find(dialog, "videoDone").clicked()
            tryCompare(dialog, "visible", false)
        }

        // ---- unit data erase and calibration, with a simulated unit ----

        function onlineUnit(serial) {
            verify(unitSession.plugUnit(serial))
            tryVerify(function () { return devModel.getDataBySerial(serial, 264) === "true" }, 30000, "unit not online")
            tryVerify(function () { return unitSession.setupIdle() }, 10000)
        }

        // The erase says that the unit erased, and closes by itself; the unit's state is asked after
        // it, so the memory level shown is fresh.
        function test_eraseSaysItErasedAndAsksTheStateAgain() {
            onlineUnit("d00d01")
            var dialog = openDialog(eraseComponent, { deviceSerial: "d00d01" })
            verify(!dialog.waitText.visible && !dialog.eraseBar.visible && !dialog.resultText.visible)
            var statesBefore = unitSession.requestsOf("d00d01", "<GetState>")
            dialog.deleteButton.clicked()
            verify(dialog.waitText.visible && dialog.eraseBar.visible && dialog.eraseBar.indeterminate)
            verify(!dialog.cancelButton.enabled && !dialog.deleteButton.enabled)
            tryVerify(function () { return unitSession.requestsOf("d00d01", "<DelMeas>") === 1 }, 10000)
            tryVerify(function () { return dialog.resultText.visible }, 10000)
            verify(dialog.resultText.text.indexOf("is erased.") > 0 && dialog.resultText.text.indexOf("(d00d01)") > 0,
                   dialog.resultText.text)
            verify(!dialog.eraseBar.visible)
            tryVerify(function () { return unitSession.requestsOf("d00d01", "<GetState>") > statesBefore }, 10000)
            tryCompare(dialog, "visible", false, 10000)

            // A new opening shows the question again.
            dialog.show()
            tryCompare(dialog, "visible", true)
            verify(!dialog.waitText.visible && dialog.deleteButton.enabled)
        }

        function test_calibrationFollowsTheSteps() {
            onlineUnit("ca1b01")
            var dialog = openDialog(calibrationComponent, { deviceName: "Left shank", deviceSerial: "ca1b01" })
            compare(dialog.title, "Device Calibration")
            compare(FindItem.find(dialog, "calibratingLabel").text, "Calibrating device: Left shank")
            compare(dialog.stepText, "To start calibration, press start")
            compare(String(dialog.picture), "qrc:/qml/images/CalibInit.png")
            compare(dialog.closeButton.text, "Cancel")
            dialog.startButton.clicked()
            verify(!dialog.startButton.visible)
            // The unit records; the user is asked to unplug it.
            tryCompare(dialog, "stepText", "Please unplug device", 30000)
            compare(String(dialog.picture), "qrc:/qml/images/CalibUnplug.png")
            unitSession.unplugUnit("ca1b01")
            tryCompare(dialog, "stepText", "Now rotate device in every direction...", 30000)
            compare(String(dialog.picture), "qrc:/qml/images/CalibRotate.png")
            verify(dialog.rotateBar.visible)
            // The guide bar runs out: plug it in again.
            tryCompare(dialog, "stepText", "Please replug the device", 5000)
            compare(String(dialog.picture), "qrc:/qml/images/CalibPlug.png")
            verify(!dialog.rotateBar.visible)
            // Steps that are not shown change nothing; the last one offers "Done".
            setupController.calibrationStep(MagnetoCalibration.MagCalUpload)
            compare(dialog.stepText, "Please replug the device")
            setupController.calibrationStep(MagnetoCalibration.MagCalFinished)
            compare(dialog.stepText, "Finished!")
            compare(String(dialog.picture), "qrc:/qml/images/CalibFinished.png")
            compare(dialog.closeButton.text, "Done")
            dialog.closeButton.clicked()
            tryCompare(dialog, "visible", false)
            // Opening again starts over.
            dialog.show()
            tryCompare(dialog, "visible", true)
            compare(dialog.stepText, "To start calibration, press start")
            verify(dialog.startButton.visible)
            compare(dialog.closeButton.text, "Cancel")
            // A fit that failed is shown as such, never as finished.
            setupController.calibrationStep(MagnetoCalibration.MagCalFailed)
            compare(dialog.stepText, "Calibration failed: no calibration could be computed from the recording. Please try again.")
            compare(String(dialog.picture), "qrc:/qml/images/CalibInit.png")
            compare(dialog.closeButton.text, "Done")
        }

        function test_calibrationCancelStopsTheUnit() {
            onlineUnit("ca1b02")
            var dialog = openDialog(calibrationComponent, { deviceName: "Right shank", deviceSerial: "ca1b02" })
            dialog.startButton.clicked()
            tryCompare(dialog, "stepText", "Please unplug device", 30000)
            tryVerify(function () { return unitSession.setupIdle() }, 10000)
            var switches = unitSession.requestsOf("ca1b02", "<SetFeature>")
            dialog.closeButton.clicked()
            tryCompare(dialog, "visible", false)
            // Recording off and the identify light off.
            tryVerify(function () { return unitSession.requestsOf("ca1b02", "<SetFeature>") === switches + 2 }, 10000)
        }
    }
}
