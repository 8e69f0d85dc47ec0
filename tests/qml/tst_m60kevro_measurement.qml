import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import KevroKitEnum 1.0
import KevroKitStateEnum 1.0
import KevroKitAttributeEnum 1.0
import SoldierValueSourceEnum 1.0
import StateStatusEnum 1.0
import TrackEnum 1.0
import "../../qml"
import "harness/FindItem.js" as FindItem

// The activity measurement screen in manual mode over the real kit, unit and measurement objects
// of a temporary session: the initialisation dialog (start, duration, memory warning and the
// erase that asks the units again), stopping, the step row, collection and processing progress,
// the kit rows of a measurement, the personal values and the sports lessons.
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
            basicComponents: []
            sectionTitles: []
        }
    }

    TestCase {
        name: "KevroMeasurement"
        when: windowShown

        property var frame: null
        property var page: null
        property string kit: ""
        property var measurement: null

        readonly property real minute: 60000

        function initTestCase() {
            verify(kevroSession.start(false))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
        }

        function init() {
            helper.setSetting("ExpertMode", "false")
            unitSession.clear()
            var ids = kitModel.getKitIDs()
            for (var i = 0; i < ids.length; ++i)
                kitModel.deleteKitByIdQML(ids[i])
            frame = createTemporaryObject(frameComponent, root)
            verify(frame !== null)
            // The frame's start reloads the stored measurements with IO progress in the modal
            // dialogIO; the screen is used once that has closed.
            tryCompare(frame.dialogIO, "visible", false, 10000)
            waitForRendering(frame.contentItem)
        }

        function cleanup() {
            if (frame && frame.pageStack.depth > 1) {
                frame.pageStack.pop()
                tryCompare(frame.pageStack, "busy", false)
                tryCompare(frame.pageStack, "depth", 1)
            }
            page = null
        }

        // Units of one kit (hip and backpack records, online and idle) with that memory use, the
        // kit, a measurement from start to stop (ms from now) holding it, and its screen.
        function openMeasurement(memory, startOffset, stopOffset) {
            unitSession.addUnit("a1", { online: true, usb: true, state: 2, millivolts: 4100, memory: memory })
            unitSession.addUnit("b1", { online: true, usb: true, state: 2, millivolts: 4100, memory: 5 })
            kit = kitModel.createKitQML("Delta", "a1", "b1", "", "", "")
            var now = Date.now()
            measurement = unitSession.addMeasurement("Plan", now + startOffset, now + stopOffset, [], [])
            kitModel.setAvailableKitsSelected(null)
            kitModel.addSelectedKitsToMeasurement(measurement.MeasurementIdString)
            frame.pageStack.push(Qt.resolvedUrl("../../qml/Screens/KEVRO/MeasurementDetails.qml"),
                                 { activeMeasurement: measurement })
            tryCompare(frame.pageStack, "busy", false)
            page = frame.pageStack.currentItem
            compare(page.objectName, "kevroMeasurementDetails")
            // The data load shows and closes the IO dialog.
            tryCompare(frame.dialogIO, "visible", false, 10000)
            tryVerify(function () { return findChild(page, "kitRow_" + kit) !== null }, 5000)
            // Opening the page keeps the planned times the measurement holds.
            compare(measurement.StartTime.getTime(), now + startOffset)
            compare(measurement.StopTime.getTime(), now + stopOffset)
            compare(page.startDateTime.getTime(), now + startOffset)
            compare(page.stopDateTime.getTime(), now + stopOffset)
            return page
        }

        function setKitState(state) {
            kitInMeasurementModel.setKitAttributeQML(kit, KevroKitAttribute.ATTR_KIT_STATE, String(state))
            page.refreshSteps()
        }

        // A new measurement exists only after "Save", with the kits that were selected.
        function test_newMeasurementSavesSelectedKits() {
            unitSession.addUnit("a1", { online: true, usb: true, state: 2, millivolts: 4100, memory: 1 })
            unitSession.addUnit("b1", { online: true, usb: true, state: 2, millivolts: 4100, memory: 1 })
            kit = kitModel.createKitQML("Delta", "a1", "b1", "", "", "")
            var offline = kitModel.createKitQML("Offline", "c1", "", "", "", "")
            var listed = measurementsModel.Count
            frame.pageStack.push(Qt.resolvedUrl("../../qml/Screens/KEVRO/MeasurementDetails.qml"), { activeMeasurement: null })
            tryCompare(frame.pageStack, "busy", false)
            page = frame.pageStack.currentItem
            compare(page.title, "New Measurement")
            verify(page.addingKits)
            // Start today 06:00, stop seven days later 23:00.
            compare(page.startDateTime.getHours(), 6)
            compare(page.stopDateTime.getHours(), 23)
            compare(Math.round((page.stopDateTime.getTime() - page.startDateTime.getTime()) / 3600000), 7 * 24 + 17)
            // Every kit not yet in a measurement is offered; only the available one (online, idle,
            // charged) is selected.
            tryVerify(function () { return findChild(page, "kitRow_" + kit) !== null }, 5000)
            tryCompare(findChild(findChild(page, "kitRow_" + kit), "kitSelectedCheck"), "checked", true)
            compare(findChild(page, "measurementKitsList").count, 2)
            compare(findChild(findChild(page, "kitRow_" + offline), "kitSelectedCheck").checked, false)
            var save = findChild(page, "saveButton")
            verify(!save.enabled)
            var label = findChild(page, "measurementLabelField")
            label.forceActiveFocus()
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_K)
            verify(save.enabled)
            compare(measurementsModel.Count, listed)
            mouseClick(save)
            verify(page.activeMeasurement !== null)
            compare(page.activeMeasurement.LabelText, "wk")
            compare(page.activeMeasurement.MeasurementType, 1)
            compare(measurementsModel.Count, listed + 1)
            verify(!page.addingKits)
            tryVerify(function () { return findChild(page, "kitRow_" + kit) !== null }, 5000)
            compare(findChild(page, "measurementKitsList").count, 1)
            compare(findChild(page, "kitsHeaderText").text, "Kits in measurement (1 Kit)")
            compare(findChild(page, "readyText").text, "1 Kit is ready to be started.")
        }

        // ---- initialisation ----

        // The texts count whole minutes from the moment the dialog opens: the planned times carry
        // half a minute of slack for a busy machine.
        function test_pastStartInitialisesImmediately_data() {
            return [
                { tag: "start passed", start: -60 * minute, stop: 120.5 * minute, startIn: "Immediately", duration: "2 hours " },
                { tag: "start ahead", start: 90.5 * minute, stop: 210.5 * minute, startIn: "1 hour 30 minutes ",
                  duration: "2 hours " },
                { tag: "stop before start", start: 60.5 * minute, stop: 30 * minute, startIn: "1 hour ",
                  duration: "Measurement stop time before start time, please adjust accordingly!" }
            ]
        }
        function test_pastStartInitialisesImmediately(row) {
            openMeasurement(10, row.start, row.stop)
            var dialog = page.initDialog
            page.initDialog.show()
            tryCompare(dialog, "visible", true)
            compare(findChild(dialog, "startInText").text, row.startIn)
            compare(findChild(dialog, "durationText").text, row.duration)
            compare(dialog.title, "Initialize Kits")
            // A duration that is not positive disables "Initialize".
            if (row.stop < row.start)
                verify(!dialog.positiveButtonEnabled)
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
        }

        function test_memoryWarningAboveSeventyPercent_data() {
            return [ { tag: "71 %", memory: 71, warned: true }, { tag: "70 %", memory: 70, warned: false } ]
        }
        function test_memoryWarningAboveSeventyPercent(row) {
            openMeasurement(row.memory, 60 * minute, 120 * minute)
            tryCompare(page, "readyKitsFullestMemory", row.memory)
            var dialog = page.initDialog
            dialog.show()
            tryCompare(dialog, "visible", true)
            compare(findChild(dialog, "memoryText").text, (100 - row.memory) + "% available")
            compare(findChild(dialog, "memoryWarningBlock").visible, row.warned)
            compare(findChild(dialog, "deleteMemoryButton").visible, row.warned)
            if (row.warned)
                compare(findChild(dialog, "memoryWarning").text,
                        "Your Kits have low available memory. It is advised to clean the memory before starting a new measurement.")
            mouseClick(dialog.negativeButton)
        }

        // After the erase the units' state is asked again: success only when the fullest kit is then
        // at 70 % or below; otherwise the kits that still hold data are named and "Delete" can be
        // pressed again.
        function test_eraseReportsWhatTheUnitsAnswer() {
            openMeasurement(80, 60 * minute, 120 * minute)
            page.eraseDuration = 300
            page.eraseAnswerDelay = 200
            tryCompare(page, "readyKitsFullestMemory", 80)
            var dialog = page.initDialog
            dialog.show()
            tryCompare(dialog, "visible", true)
            var remove = findChild(dialog, "deleteMemoryButton")
            var text = findChild(dialog, "memoryWarning")

            mouseClick(remove)
            compare(text.text, "Please wait...")
            verify(!remove.enabled)
            verify(!dialog.positiveButtonEnabled)
            verify(!dialog.negativeButtonEnabled)
            // The unit still holds its data when asked again.
            tryVerify(function () { return !dialog.erasing }, 5000)
            compare(text.text, "Old data is still stored on these Kits: Delta")
            verify(remove.enabled)
            verify(dialog.negativeButtonEnabled)

            // This time the unit answers with its memory emptied.
            mouseClick(remove)
            unitSession.setUnit("a1", { memory: 3 })
            tryVerify(function () { return !dialog.erasing }, 5000)
            compare(text.text, "Finished deleting old data on Kits.")
            verify(!findChild(dialog, "eraseBar").visible)
            verify(dialog.negativeButtonEnabled)
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
            // Opened again, the warning and "Delete" are back as they were.
            unitSession.setUnit("a1", { memory: 75 })
            dialog.show()
            tryCompare(dialog, "visible", true)
            verify(remove.enabled)
            compare(text.text,
                    "Your Kits have low available memory. It is advised to clean the memory before starting a new measurement.")
            mouseClick(dialog.negativeButton)
        }

        // ---- stopping and the step row ----

        function test_stopBeforePlannedStartSetsStartAndStopToNow() {
            openMeasurement(10, 60 * minute, 120 * minute)
            var before = Date.now()
            page.stopMeasurement()
            var after = Date.now()
            verify(measurement.StartTime.getTime() >= before - 1000 && measurement.StartTime.getTime() <= after + 1000)
            verify(measurement.StopTime.getTime() >= before - 1000 && measurement.StopTime.getTime() <= after + 1000)
            compare(page.startDateTime.getTime(), measurement.StartTime.getTime())
            verify(!page.stopDateTimeInFuture)
        }

        function test_stopStepOnlyWhileStopIsAhead_data() {
            return [ { tag: "stop ahead", stop: 60 * minute, active: true },
                     { tag: "stop passed", stop: -1 * minute, active: false } ]
        }
        function test_stopStepOnlyWhileStopIsAhead(row) {
            openMeasurement(10, -120 * minute, row.stop)
            setKitState(KitState.STATE_RUNNING)
            tryCompare(page, "runningStatus", StateStatus.STATUS_COMPLETELY)
            tryCompare(findChild(page, "stoppedStep"), "active", row.active)
            // Past the stop the step reads as (partly) stopped: the units stop by themselves.
            if (!row.active)
                verify(page.stoppedStatus !== StateStatus.STATUS_NONE)
        }

        // Manual mode: the upload and process steps are there; progress goes to the page's dialogs
        // and never to the bottom sheet.
        function test_manualModeUploadProgress() {
            openMeasurement(10, -120 * minute, -60 * minute)
            verify(!page.useAutomaticMode)
            verify(findChild(page, "uploadedStep").visible)
            verify(findChild(page, "processedStep").visible)
            var upload = page.dialogUploading

            notificationHub.progressUpload("Delta", 0.42, 2048)
            tryCompare(upload, "visible", true)
            compare(upload.taskProgressValue.text, "42%")
            compare(upload.taskProgressContent.text, "Speed: 2.00 MB/s")
            verify(!page.bottomSheet.visible)

            // -1: incomplete, the dialog stays with the units named.
            notificationHub.progressUpload("a1, b1", -1, 0)
            compare(upload.taskProgressLabel.text, "Upload incomplete from: \na1, b1")
            wait(300)
            verify(upload.visible)

            // -2: no unit online, "Failed." until the user closes the dialog ("Close", which
            // aborts nothing).
            notificationHub.progressUpload("No unit online", -2, 0)
            compare(upload.taskProgressLabel.text, "Failed.")
            compare(upload.taskProgressValue.text, "0%")
            compare(upload.taskProgressContent.text, "No unit online")
            compare(upload.negativeButtonText, "Close")
            verify(upload.negativeButtonEnabled)
            upload.timedClose(10)
            wait(300)
            verify(upload.visible)
            var aborted = 0
            var count = function () { aborted++ }
            upload.aborted.connect(count)
            mouseClick(upload.negativeButton)
            upload.aborted.disconnect(count)
            tryCompare(upload, "visible", false)
            compare(aborted, 0)
            verify(!page.bottomSheet.visible)

            // -3: the units hold nothing of the measurement: said under the upload's title, kept
            // until closed.
            notificationHub.progressUpload("Rivedore a1 holds no recording of this measurement", -3, 0)
            tryCompare(upload, "visible", true)
            compare(upload.taskProgressLabel.text, "Nothing to upload")
            compare(upload.taskProgressContent.text, "Rivedore a1 holds no recording of this measurement")
            compare(upload.title, "Upload")
            upload.timedClose(10)
            wait(300)
            verify(upload.visible)
            mouseClick(upload.negativeButton)
            tryCompare(upload, "visible", false)
        }

        function test_processingProgress() {
            openMeasurement(10, -120 * minute, -60 * minute)
            var dialog = page.dialogProcessing
            // The hub's processing state as the page receives it (one kit at 40 %).
            page.handleProcessingState(1, 3, [{ KitName: "Echo", KitProcess: "40" }])
            tryCompare(dialog, "visible", true)
            compare(findChild(dialog, "processedKitsText").text, "Processed 1 of 3 Kits")
            var name = null
            tryVerify(function () { name = FindItem.find(dialog, "kitProgressName"); return name !== null })
            compare(name.text, "Processing Echo...")
            compare(FindItem.find(dialog, "kitProgressPercent").text, "40%")
            tryCompare(findChild(dialog, "processingTimeText"), "text", "1 second ", 3000)
            // All kits done stops the clock; the hub's end closes the dialog after 2 s.
            page.handleProcessingState(3, 3, [])
            var frozen = dialog.timeProcessing
            wait(1200)
            compare(dialog.timeProcessing, frozen)
            // A failure stays until the user closes the dialog with "Done".
            notificationHub.progressProcess("Processing failed", -1)
            compare(dialog.statusLabel.text, "Processing failed")
            compare(dialog.actionButton.text, "Done")
            verify(dialog.actionButton.enabled)
            dialog.timedClose(10)
            wait(300)
            verify(dialog.visible)
            mouseClick(dialog.actionButton)
            tryCompare(dialog, "visible", false)
            verify(!page.bottomSheet.visible)
        }

        // ---- kits of the measurement ----

        function test_kitRowIconsFollowTheKitState_data() {
            return [
                { tag: "configured", state: KitState.STATE_CONFIGURED, view: false, viewEnabled: false, remove: true },
                { tag: "running", state: KitState.STATE_RUNNING, view: false, viewEnabled: false, remove: false },
                { tag: "uploading", state: KitState.STATE_UPLOADING, view: false, viewEnabled: false, remove: false },
                { tag: "uploaded", state: KitState.STATE_UPLOADED, view: true, viewEnabled: false, remove: false },
                { tag: "processing", state: KitState.STATE_PROCESSING, view: true, viewEnabled: false, remove: false },
                { tag: "processed", state: KitState.STATE_PROCESSED, view: true, viewEnabled: true, remove: false }
            ]
        }
        function test_kitRowIconsFollowTheKitState(row) {
            openMeasurement(10, -120 * minute, -60 * minute)
            setKitState(row.state)
            var kitRow = findChild(page, "kitRow_" + kit)
            tryCompare(findChild(kitRow, "viewKitIcon"), "visible", row.view)
            compare(findChild(kitRow, "viewKitIcon").enabled, row.viewEnabled)
            compare(findChild(kitRow, "deleteKitIcon").visible, row.remove)
            verify(findChild(kitRow, "personalValuesIcon").visible)
            // The process icon is for expert mode only.
            verify(!findChild(kitRow, "processKitIcon").visible)
            compare(findChild(kitRow, "kitState").text, kitInMeasurementModel.kitStateToString(row.state))
        }

        function test_personalValuesUnchangedDoNotReset() {
            openMeasurement(10, -120 * minute, -60 * minute)
            setKitState(KitState.STATE_PROCESSED)
            var kitRow = findChild(page, "kitRow_" + kit)
            mouseClick(findChild(kitRow, "personalValuesIcon"))
            var form = findChild(page, "soldierDetailsForm")
            tryCompare(form, "visible", true)
            compare(form.title, "Soldier Details")
            var age = findChild(findChild(form, "ageRow"), "valueField")
            compare(age.text, "")
            compare(age.placeholderText, String(kitInMeasurementModel.getAge(kit).value))
            compare(age.helperText, "default value")
            mouseClick(form.positiveButton)
            tryCompare(form, "visible", false)
            verify(!form.resetKitState)
            compare(kitInMeasurementModel.getKitAttributeQML(kit, KevroKitAttribute.ATTR_KIT_STATE), String(KitState.STATE_PROCESSED))

            // A value typed in is written and sends the kit back to be processed.
            mouseClick(findChild(kitRow, "personalValuesIcon"))
            tryCompare(form, "visible", true)
            age.forceActiveFocus()
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_2)
            compare(age.helperText, "user value")
            mouseClick(form.positiveButton)
            tryCompare(form, "visible", false)
            compare(kitInMeasurementModel.getAge(kit).value, 42)
            compare(kitInMeasurementModel.getAge(kit).source, SoldierValueSource.VALUE_USER)
            compare(kitInMeasurementModel.getKitAttributeQML(kit, KevroKitAttribute.ATTR_KIT_STATE), String(KitState.STATE_UPLOADED))
        }

        // Cleared at once (the row shows the value that takes its place); "Cancel" gives the user
        // value back, so the processed kit's results still follow the values in force.
        function test_clearedRestingRateComesBackOnCancel() {
            openMeasurement(10, -120 * minute, -60 * minute)
            kitInMeasurementModel.setKitAttributeQML(kit, KevroKitAttribute.ATTR_RESTING_HR_USER, "48")
            setKitState(KitState.STATE_PROCESSED)
            compare(kitInMeasurementModel.getRestingHR(kit).source, SoldierValueSource.VALUE_USER)
            mouseClick(findChild(findChild(page, "kitRow_" + kit), "personalValuesIcon"))
            var form = findChild(page, "soldierDetailsForm")
            tryCompare(form, "visible", true)
            var resting = findChild(form, "restingRow")
            compare(findChild(resting, "valueField").helperText, "user value")
            var clear = findChild(resting, "clearValueIcon")
            verify(clear.visible)
            // The maximum is not the user's: no clear icon.
            verify(!findChild(findChild(form, "maximumRow"), "clearValueIcon").visible)
            mouseClick(clear)
            compare(kitInMeasurementModel.getKitAttributeQML(kit, KevroKitAttribute.ATTR_RESTING_HR_USER), "")
            verify(kitInMeasurementModel.getRestingHR(kit).source !== SoldierValueSource.VALUE_USER)
            verify(!clear.visible)
            mouseClick(form.negativeButton)
            tryCompare(form, "visible", false)
            compare(kitInMeasurementModel.getKitAttributeQML(kit, KevroKitAttribute.ATTR_RESTING_HR_USER), "48")
            compare(kitInMeasurementModel.getKitAttributeQML(kit, KevroKitAttribute.ATTR_KIT_STATE), String(KitState.STATE_PROCESSED))
        }

        // ---- sports lessons ----

        function test_sportsHandlesMoveByMinutesAndSeconds() {
            openMeasurement(10, -120 * minute, -60 * minute)
            var dialog = page.sportsDialog
            dialog.show()
            tryCompare(dialog, "visible", true)
            var slider = dialog.slider
            // One hour at 64 Hz.
            compare(slider.to, 230400)
            compare(findChild(dialog, "durationText").text, "Duration: 1h ")
            dialog.editedHandle = "first"
            verify(!findChild(dialog, "minuteBackButton").enabled)
            mouseClick(findChild(dialog, "minuteForwardButton"))
            compare(slider.first.value, 3840)
            mouseClick(findChild(dialog, "secondForwardButton"))
            compare(slider.first.value, 3904)
            mouseClick(findChild(dialog, "secondBackButton"))
            compare(slider.first.value, 3840)
            verify(findChild(dialog, "minuteBackButton").enabled)
            compare(findChild(dialog, "durationText").text, "Duration: 59m ")
            dialog.editedHandle = "second"
            verify(!findChild(dialog, "secondForwardButton").enabled)
            mouseClick(findChild(dialog, "minuteBackButton"))
            compare(slider.second.value, 230400 - 3840)
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
        }

        function test_cancelBringsBackDeletedLesson() {
            openMeasurement(10, -120 * minute, -60 * minute)
            var id = measurement.MeasurementIdString
            measurement.insertUserAnnotationQml(id, TrackIDs.USER_TAG_ONE, 6400,
                                                { title: "Football", tagID: 0, duration: 3840, kitIDs: [kit] })
            var dialog = page.sportsDialog
            dialog.show()
            tryCompare(dialog, "visible", true)
            compare(findChild(dialog, "entriesText").text, "1 entries")
            var row = null
            tryVerify(function () { row = FindItem.find(dialog, "lessonRow_0"); return row !== null })
            // A tap loads the lesson into the form.
            mouseClick(row)
            tryCompare(dialog.titleField, "text", "Football")
            compare(dialog.slider.first.value, 6400)
            compare(dialog.slider.second.value, 6400 + 3840)
            compare(dialog.formKits, [kit])
            mouseClick(findChild(row, "deleteLessonIcon"))
            tryVerify(function () { return measurement.getAnnotationsQml(id, TrackIDs.USER_TAG_ONE).length === 0 })
            compare(findChild(dialog, "entriesText").text, "0 entries")
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
            var lessons = measurement.getAnnotationsQml(id, TrackIDs.USER_TAG_ONE)
            compare(lessons.length, 1)
            compare(lessons[0].title, "Football")
            compare(lessons[0].sampleNumber, 6400)
            compare(lessons[0].duration, 3840)
        }

        // A lesson is stored under its first sample: a second lesson starting at the same sample
        // (a new one, or one moved there) is refused with a message and the first stays as it
        // was; a start one second later is taken. Saved, left and opened again, the page shows
        // both lessons.
        function test_lessonAtTheSameStartIsRefused_data() {
            return [
                { tag: "new lesson", modify: false },
                { tag: "lesson moved onto another's start", modify: true },
            ]
        }
        function test_lessonAtTheSameStartIsRefused(row) {
            openMeasurement(10, -120 * minute, -60 * minute)
            var id = measurement.MeasurementIdString
            measurement.insertUserAnnotationQml(id, TrackIDs.USER_TAG_ONE, 0,
                                                { title: "Football", tagID: 0, duration: 3840, kitIDs: [kit] })
            if (row.modify)
                measurement.insertUserAnnotationQml(id, TrackIDs.USER_TAG_ONE, 12800,
                                                    { title: "Tennis", tagID: 0, duration: 640, kitIDs: [kit] })
            var dialog = page.sportsDialog
            dialog.show()
            tryCompare(dialog, "opened", true)
            if (row.modify) {
                var tennis = null
                tryVerify(function () { tennis = FindItem.find(dialog, "lessonRow_1"); return tennis !== null })
                mouseClick(tennis)
                tryCompare(dialog.titleField, "text", "Tennis")
                dialog.editedHandle = "first"
                dialog.slider.first.value = 0
            } else {
                // The new entry's first handle starts at the slider's start, where "Football" is.
                compare(dialog.slider.first.value, 0)
                dialog.titleField.text = "Run"
                mouseClick(findChild(dialog, "selectAllKitsButton"))
            }
            var title = dialog.titleField.text
            mouseClick(findChild(dialog, "saveLessonButton"))
            var lessons = measurement.getAnnotationsQml(id, TrackIDs.USER_TAG_ONE)
            compare(lessons.length, row.modify ? 2 : 1)
            compare(lessons[0].title, "Football")
            compare(lessons[0].duration, 3840)
            var refused = findChild(dialog, "lessonRefusedText")
            verify(refused !== null && refused.visible)
            compare(refused.text, "The lesson \"Football\" starts at the same time. Please choose another start.")
            compare(dialog.titleField.text, title)

            // One second later it is taken, beside the first.
            dialog.editedHandle = "first"
            mouseClick(findChild(dialog, "secondForwardButton"))
            verify(!refused.visible)
            mouseClick(findChild(dialog, "saveLessonButton"))
            verify(!refused.visible)
            mouseClick(dialog.positiveButton)
            tryCompare(dialog, "visible", false)

            frame.pageStack.pop()
            tryCompare(frame.pageStack, "busy", false)
            tryCompare(frame.dialogIO, "visible", false, 10000)
            frame.pageStack.push(Qt.resolvedUrl("../../qml/Screens/KEVRO/MeasurementDetails.qml"),
                                 { activeMeasurement: measurement })
            tryCompare(frame.pageStack, "busy", false)
            page = frame.pageStack.currentItem
            tryCompare(frame.dialogIO, "visible", false, 10000)
            dialog = page.sportsDialog
            dialog.show()
            tryCompare(dialog, "opened", true)
            compare(dialog.lessons.length, 2)
            compare(dialog.lessons[0].title, "Football")
            compare(dialog.lessons[0].sampleNumber, 0)
            compare(dialog.lessons[0].duration, 3840)
            compare(dialog.lessons[1].title, title)
            compare(dialog.lessons[1].sampleNumber, 64)
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
        }

        // "Save" stores the form as a new lesson; "Apply" sends the lessons' kits to be processed again.
        function test_saveAndApplyLesson() {
            openMeasurement(10, -120 * minute, -60 * minute)
            setKitState(KitState.STATE_PROCESSED)
            var id = measurement.MeasurementIdString
            var dialog = page.sportsDialog
            dialog.show()
            tryCompare(dialog, "visible", true)
            verify(!findChild(dialog, "saveLessonButton").enabled)
            dialog.titleField.text = "Run"
            dialog.slider.setValues(640, 1280)
            mouseClick(findChild(dialog, "selectAllKitsButton"))
            compare(dialog.formKits, [kit])
            mouseClick(findChild(dialog, "saveLessonButton"))
            var lessons = measurement.getAnnotationsQml(id, TrackIDs.USER_TAG_ONE)
            compare(lessons.length, 1)
            compare(lessons[0].title, "Run")
            compare(lessons[0].sampleNumber, 640)
            compare(lessons[0].duration, 640)
            compare(lessons[0].tagID, 0)
            // The form is ready for the next entry.
            compare(dialog.titleField.text, "")
            mouseClick(dialog.positiveButton)
            tryCompare(dialog, "visible", false)
            compare(kitInMeasurementModel.getKitAttributeQML(kit, KevroKitAttribute.ATTR_KIT_STATE), String(KitState.STATE_UPLOADED))
        }
    }
}
