import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtTest 1.15
import Material 0.3
import AppEnum 1.0
import DaltKitEnum 1.0
import DALT_MeasurementAttributesEnum 1.0
import TrackEnum 1.0
import "../../qml/Dialogs"
import "../../qml/Screens/DALT"

// The running edition's screens over the real models and controllers of a temporary session:
// the athlete configuration's "Cancel", the run screen without athletes, the run number, the
// stopwatch's splits, an old finished run's splits and its results card when processed again, a
// kit that does not connect, the stored runs, the foot badges and a foot unit's memory erase, and
// the report.
Item {
    id: root
    width: 1000
    height: 800

    DialogFunctionExplanation { id: dialogExplanation }
    DialogActiveTask { id: dialogIO; showActions: false }
    Snackbar { id: snackbar }

    Component {
        id: runComponent
        MeasurementDetails { width: 1000; height: 800 }
    }
    Component {
        id: runsComponent
        Runs { width: 1000 }
    }
    Component {
        id: sensorsComponent
        AthleteSensors {}
    }
    Component {
        id: reportComponent
        DialogReport {}
    }
    Component {
        id: configurationComponent
        AthleteConfiguration {}
    }

    QQC2.StackView {
        id: pageStack
        anchors.fill: parent
    }

    TestCase {
        name: "DaltScreens"
        when: windowShown

        readonly property double t0: Date.UTC(2026, 5, 1, 9, 0, 0)

        function initTestCase() {
            Units.setMultiplier(1)
            verify(unitSession.start(VelkorApp.DALT))
        }

        // The previous test's screens are gone by now: the session is emptied under none of them.
        function init() {
            // A run of an athlete without sensors says so at once; that dialog is not this test's.
            dialogExplanation.close()
            pageStack.clear()
            var ids = kitModel.getKitIDs()
            for (var i = 0; i < ids.length; ++i)
                kitModel.deleteKitByIdQML(ids[i])
            helper.setSetting("dalt/lastAthleteID", "")
            unitSession.clear()
        }

        function newRunScreen(properties) {
            var screen = createTemporaryObject(runComponent, root, properties || {})
            verify(screen !== null)
            return screen
        }

        // A run started on the screen, without units: the measurement with its kit copy.
        function startedRun(athlete) {
            kitModel.createKitQML(athlete, "", "")
            var screen = newRunScreen({ connectTimeout: 600 })
            screen.fixedNow = new Date(t0)
            screen.connectionTimer.stop()
            screen.startRun()
            findChild(screen, "setupWait").stop()
            verify(screen.activeMeasurement !== null)
            compare(screen.activeMeasurement.SamplingRate, 1000)
            return screen
        }

        function test_noAthletes() {
            var screen = newRunScreen()
            compare(screen.title, "New Run")
            compare(screen.athleteMenu.helperText, "(No Athletes defined)")
            verify(screen.runningStep.actionDisable)
            verify(!screen.runningStep.active)
        }

        function test_runNumber() {
            kitModel.createKitQML("Ida", "", "")
            var screen = newRunScreen({ connectTimeout: 600 })
            screen.connectionTimer.stop()
            compare(findChild(screen, "runNumberField").text, "1")
            findChild(screen, "runNumberDown").clicked()
            compare(screen.runNumber, 1)
            findChild(screen, "runNumberUp").clicked()
            findChild(screen, "runNumberUp").clicked()
            compare(findChild(screen, "runNumberField").text, "3")

            // Fixed once the run exists.
            screen.startRun()
            findChild(screen, "setupWait").stop()
            verify(!findChild(screen, "runNumberUp").enabled)
            verify(!findChild(screen, "runNumberDown").enabled)
            compare(screen.activeMeasurement.getAttribute(String(DALT_MeasurementAttributes.ATTR_DALT_RUN_NUMBER)), "3")
        }

        // Start, a split at 61.5 s and the end: texts, times and increments of the splits.
        function test_splits() {
            var screen = startedRun("Noor")
            screen.fixedNow = new Date(t0 + 2000)
            screen.takeSplit()
            screen.fixedNow = new Date(t0 + 2000 + 61500)
            screen.takeSplit()
            screen.fixedNow = new Date(t0 + 2000 + 70000)
            screen.endRun()
            var splits = screen.splitsModel
            compare(splits.length, 3)
            compare(splits[0].text, "Start")
            compare(splits[0].time, "00:00.00")
            compare(splits[0].sampleNumber, 2000)
            compare(splits[1].text, "1")
            compare(splits[1].time, "01:01.50")
            compare(splits[2].text, "End")
            compare(splits[2].time, "01:10.00")
            var split1 = null
            tryVerify(function () { split1 = findChild(screen.splitsList, "split_1"); return split1 !== null })
            compare(findChild(split1, "splitTime").text, "01:01.50 (+01:01.50)")
            compare(findChild(screen, "stopwatchState").text, "(Pause)")
            verify(screen.activeMeasurement.getAttribute(String(DALT_MeasurementAttributes.ATTR_DALT_RUN_STOP_TIME)) !== undefined)
        }

        // An old finished run whose splits carry other texts is rewritten when it is opened.
        function test_oldFinishedRunSplitsRewritten() {
            var started = startedRun("Oskar")
            var measurement = started.activeMeasurement
            var kitID = started.kitID
            measurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, 100, { text: "Begin", time: "00:00.10" })
            measurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, 5100, { text: "Split 1", time: "00:05.00" })
            measurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, 9100, { text: "Finish", time: "00:09.00" })
            measurement.StopTime = new Date(t0 + 9000)
            // The first screen leaves (as its page would) before the kit state changes.
            started.leave()
            started.destroy()
            wait(0)
            // Collected: the kit copy is in the uploaded state.
            kitInMeasurementModel.setKitAttributeQML(kitID, 0, "3")
            measurement.saveToDisk()

            var screen = newRunScreen({ activeMeasurement: measurement })
            tryVerify(function () { return screen.isMeasurementFinished }, 10000)
            var splits = screen.splitsModel
            compare(splits.length, 3)
            compare(splits[0].text, "Start")
            compare(splits[0].time, "00:00.00")
            compare(splits[0].sampleNumber, 100)
            compare(splits[1].text, "1")
            compare(splits[1].time, "00:05.00")
            compare(splits[2].text, "End")
            compare(splits[2].time, "00:09.00")
            verify(!findChild(screen, "stepRow").visible)
            compare(screen.title, "Oskar")
        }

        // The "GCT Plotter" cards on the finished run's page: those registered with the plot
        // controller and those in its column.
        function gctCards(screen) {
            var registered = screen.plotter.plotters.filter(function (p) {
                return p.plotterObj.modelEntry && p.plotterObj.modelEntry.name === "GCT Plotter"
            }).length
            var column = findChild(screen.plotter, "plotColumn")
            var shown = 0
            for (var i = 0; i < column.children.length; ++i) {
                var entry = column.children[i].modelEntry
                if (entry && entry.name === "GCT Plotter")
                    shown += 1
            }
            return registered + "/" + shown
        }

        // Each "Process" of a finished run ends in allProcessingsFinished: the page still shows
        // one results card.
        function test_processingAgainShowsOneResultsCard() {
            var started = startedRun("Xena")
            var measurement = started.activeMeasurement
            var kitID = started.kitID
            measurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, 100, { text: "Start", time: "00:00.00" })
            measurement.insertUserAnnotationQml(kitID, TrackIDs.USER_TAG_ONE, 9100, { text: "End", time: "00:09.00" })
            measurement.StopTime = new Date(t0 + 9000)
            started.leave()
            started.destroy()
            wait(0)
            kitInMeasurementModel.setKitAttributeQML(kitID, 0, "3")
            measurement.saveToDisk()

            var screen = newRunScreen({ activeMeasurement: measurement })
            tryVerify(function () { return screen.resultsShown }, 10000)
            compare(gctCards(screen), "1/1")
            processorController.allProcessingsFinished()
            processorController.allProcessingsFinished()
            tryVerify(function () { return gctCards(screen) === "1/1" }, 5000, gctCards(screen))
        }

        // A kit whose units do not come online in time: "Connection unsuccessful", naming the
        // units that did not connect; the step stays available for another try.
        function test_connectionTimeout() {
            kitModel.createKitQML("Pia", "d0c1", "d0c2")
            var screen = newRunScreen({ connectTimeout: 0.2 })
            verify(screen.kit !== null)
            tryCompare(dialogExplanation, "opened", true, 5000)
            compare(dialogExplanation.title, "Connection unsuccessful")
            compare(dialogExplanation.explanationText, "Not connected: Left Foot Sensor (d0c1), Right Foot Sensor (d0c2). "
                                                       + "Please check both sensors are powered on and try again")
            compare(screen.runningStep.progress, 0)
            compare(screen.runningStep.hoverText, "Connect")
            verify(screen.runningStep.active)
            dialogExplanation.close()
            tryCompare(dialogExplanation, "visible", false)
            screen.runningStep.click()
            verify(screen.connectionTimer.running)
            screen.connectionTimer.stop()
        }

        // Stored runs: athlete, run time, number and description; an unfinished one is running.
        function test_storedRuns() {
            var finished = unitSession.addMeasurement("Rosa", t0, t0 + 120000, [], [])
            finished.setAttribute(String(DALT_MeasurementAttributes.ATTR_DALT_RUN_NUMBER), "4")
            finished.setAttribute(String(DALT_MeasurementAttributes.ATTR_DALT_RUN_DESCRIPTION), "Hill sprint")
            finished.setAttribute(String(DALT_MeasurementAttributes.ATTR_DALT_RUN_START_TIME), new Date(t0 + 10000))
            finished.setAttribute(String(DALT_MeasurementAttributes.ATTR_DALT_RUN_STOP_TIME), new Date(t0 + 52500))
            var running = unitSession.addMeasurement("Sam", t0, t0, [], [])
            var runs = createTemporaryObject(runsComponent, root)
            var row = null
            tryVerify(function () { row = findChild(runs, "runRow_" + finished.MeasurementIdString); return row !== null })
            compare(findChild(row, "runTime").text, "00:42.50")
            compare(findChild(row, "runNumber").text, "4")
            var other = findChild(runs, "runRow_" + running.MeasurementIdString)
            compare(findChild(other, "runTime").text, "Running...")
            verify(!findChild(runs, "emptyListRow").visible)
        }

        // "Cancel" (the name is written at every keystroke): a stored athlete whose name was
        // cleared keeps its name, units and file; a new athlete is gone, also with a name.
        function test_cancelConfiguration_data() {
            return [
                { tag: "stored athlete, name cleared", stored: true, typed: "" },
                { tag: "new athlete, name typed", stored: false, typed: "Nia" },
            ]
        }
        function test_cancelConfiguration(row) {
            var kit = row.stored ? kitModel.createKitQML("Vera", "d0a1", "d0a2") : ""
            var files = unitSession.storedFiles("kits")
            compare(files.length, row.stored ? 1 : 0)
            var configuration = createTemporaryObject(configurationComponent, root)
            configuration.openFor(kit)
            tryCompare(configuration, "opened", true)
            kit = configuration.kitID
            compare(configuration.nameField.text, row.stored ? "Vera" : "")
            configuration.nameField.text = row.typed
            compare(kitModel.getDataByID(kit, DaltKitRole.KitNameRole), row.typed)
            compare(configuration.positiveButtonEnabled, row.typed !== "")
            mouseClick(configuration.negativeButton)
            tryCompare(configuration, "visible", false)
            if (!row.stored) {
                compare(kitModel.rowCount(), 0)
                compare(unitSession.storedFiles("kits"), [])
                return
            }
            compare(kitModel.rowCount(), 1)
            compare(kitModel.getDataByID(kit, DaltKitRole.KitNameRole), "Vera")
            compare(unitSession.storedFiles("kits"), files)
            // Read again from its file, as at the next start.
            kitModel.reloadStorables()
            tryVerify(function () { return kitModel.rowCount() === 1 && kitModel.getKitIDs()[0] === kit }, 10000)
            compare(kitModel.getDataByID(kit, DaltKitRole.KitNameRole), "Vera")
            compare(kitModel.getDataByID(kit, DaltKitRole.KitLeftDeviceRole), "d0a1")
            compare(kitModel.getDataByID(kit, DaltKitRole.KitRightDeviceRole), "d0a2")
        }

        // The memory erase of a foot unit asks first: "Cancel" sends nothing, "Delete" sends the
        // erase to the unit.
        function test_memoryEraseAsksFirst() {
            verify(unitSession.plugUnit("d0000000000e01"))
            tryVerify(function () { return devOnlineModel.Count === 1 }, 60000)
            kitModel.createKitQML("Wim", "d0000000000e01", "")
            var sensors = createTemporaryObject(sensorsComponent, root, { model: kitModel })
            var foot = null
            tryVerify(function () { foot = findChild(sensors, "leftFoot"); return foot !== null && foot.online }, 30000)
            var eraseIcon = findChild(foot, "memoryDelete")
            var question = sensors.eraseDialog
            waitForRendering(sensors)
            mouseClick(eraseIcon)
            tryCompare(question, "opened", true)
            compare(question.deviceSerial, "d0000000000e01")
            mouseClick(question.cancelButton)
            tryCompare(question, "visible", false)
            compare(unitSession.requestsOf("d0000000000e01", "<DelMeas>"), 0)

            mouseClick(eraseIcon)
            tryCompare(question, "opened", true)
            compare(unitSession.requestsOf("d0000000000e01", "<DelMeas>"), 0)
            mouseClick(question.deleteButton)
            tryVerify(function () { return unitSession.requestsOf("d0000000000e01", "<DelMeas>") === 1 }, 10000)
            // It says that the unit erased, then closes by itself.
            tryVerify(function () { return question.resultText.text.indexOf("(d0000000000e01) is erased.") > 0 }, 10000)
            tryCompare(question, "visible", false, 10000)
        }

        function test_footBadges_data() {
            return [
                { tag: "online, charged", assigned: true, online: true, battery: 3.8, running: false, badge: "ready" },
                { tag: "online, at 3.6 V", assigned: true, online: true, battery: 3.6, running: false, badge: "lowBattery" },
                { tag: "online, answers overdue", assigned: true, online: true, battery: 3.99, running: true, answering: false, badge: "notAnswering" },
                { tag: "offline, no run", assigned: true, online: false, battery: 0, running: false, badge: "connecting" },
                { tag: "offline, recording", assigned: true, online: false, battery: 0, running: true, badge: "recording" },
                { tag: "not assigned", assigned: false, online: false, battery: 0, running: true, badge: "unassigned" }
            ]
        }

        function test_footBadges(data) {
            var sensors = createTemporaryObject(sensorsComponent, root)
            compare(sensors.badgeState(data.assigned, data.online, data.battery, data.running, data.answering), data.badge)
        }

        // The report: "Result" is the time of the "End" split, the step length shows no figures,
        // and the image is saved under a safe name in the session's export folder.
        function test_report() {
            var measurement = unitSession.addMeasurement("../Ana Maria/x", t0, t0 + 70000, [], [])
            var gct = JSON.stringify([{ LabelText: "Start - Finish", Both: 0.2345, Left: 0.2, Right: 0.25 }])
            var steps = JSON.stringify([{ LabelText: "Start - Finish", Steps: 120, Rate: 2.856 }])
            var report = createTemporaryObject(reportComponent, root, {
                measurement: measurement, reportModel: { gct: gct, steps: steps },
                splits: [{ text: "Start", time: "00:00.00", sampleNumber: 0 },
                         { text: "1", time: "00:30.00", sampleNumber: 30000 },
                         { text: "End", time: "01:10.00", sampleNumber: 70000 }] })
            report.show()
            tryCompare(report, "opened", true)
            compare(findChild(findChild(report.page, "resultLine"), "value").text, "01:10.00")
            var last = findChild(report.page, "resultSplit_2")
            compare(findChild(last, "cell_0").text, "Finish")
            compare(findChild(last, "cell_2").text, "+00:40.00")
            var gctLine = null
            tryVerify(function () { gctLine = findChild(report.page, "gctLine_0"); return gctLine !== null })
            compare(findChild(gctLine, "cell_1").text, "0.23")
            var frequency = findChild(report.page, "frequencyLine_0")
            compare(findChild(frequency, "cell_2").text, "2.86")
            var length = findChild(report.page, "stepLengthLine_0")
            compare(findChild(length, "cell_1").text, "\u2013")
            compare(findChild(length, "cell_2").text, "\u2013")

            mouseClick(findChild(report, "reportExportButton"))
            tryVerify(function () { return report.savedPath !== "" }, 10000)
            verify(!report.saveFailed)
            var exports = helper.getBasePath() + "Exports/"
            compare(report.savedPath.indexOf(exports), 0)
            var name = report.savedPath.substring(exports.length)
            verify(name.indexOf("Report_DALT_Ana_Mariax_") === 0, name)
            verify(/^[A-Za-z0-9_-]+\.png$/.test(name), name)
            verify(findChild(report, "reportSavedText").visible)
            report.close()
            tryCompare(report, "visible", false)
        }
    }
}
