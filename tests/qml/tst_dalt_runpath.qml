import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import AppEnum 1.0
import StateStatusEnum 1.0
import "../../qml"

// A run end to end with two simulated foot units on pseudo-terminals: the run screen in the
// running edition's window connects the athlete's kit, programs and starts it, takes the start,
// a split and the end, stops the units and collects their recordings with the upload progress
// in the window's task dialog. (Processing is left out here: the running edition's end-to-end path
// and the run set-up's test process runs of the simulated feet.)
Item {
    id: root
    width: 1000
    height: 800

    Component {
        id: frameComponent
        MainWindowFrame {
            width: 1000
            height: 800
            edition: "DALT"
            basicComponents: []
            sectionTitles: []
        }
    }

    SignalSpy { id: uploadProgress; signalName: "progressUpload" }
    SignalSpy { id: taskShown; signalName: "opened" }

    // The units' states, asked again while the test waits (the session asks nothing by itself).
    Timer {
        id: stateQueries
        interval: 500
        repeat: true
        onTriggered: setupController.requestAllDeviceState()
    }

    TestCase {
        name: "DaltRunPath"
        when: windowShown

        function initTestCase() {
            verify(unitSession.start(VelkorApp.DALT))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
            helper.setSetting("Gui/GuiScalingFactor", "1")
        }

        function cleanupTestCase() {
            stateQueries.stop()
        }

        function test_runConnectsRecordsStopsAndCollects() {
            verify(unitSession.plugUnit("d0000000000a01"))
            verify(unitSession.plugUnit("d0000000000a02"))
            tryVerify(function () { return devOnlineModel.Count === 2 }, 60000)
            var kitID = kitModel.createKitQML("Runner", "d0000000000a01", "d0000000000a02")
            helper.setSetting("dalt/lastAthleteID", kitID)

            var frame = createTemporaryObject(frameComponent, root)
            waitForRendering(frame.contentItem)
            uploadProgress.target = notificationHub
            taskShown.target = frame.dialogIO
            var run = frame.pageStack.push(Qt.resolvedUrl("../../qml/Screens/DALT/MeasurementDetails.qml"))
            verify(run !== null)
            stateQueries.start()

            // Connected (the units are online already), then ready for "Initialize".
            tryVerify(function () { return run.kit !== null && run.allOnline }, 30000)
            tryVerify(function () { return run.runningStep.active && run.runningStep.hoverText === "Initialize" }, 60000)
            run.runningStep.click()
            verify(run.activeMeasurement !== null)
            tryCompare(run, "runningStatus", StateStatus.STATUS_COMPLETELY, 60000)

            // Start, one split, end.
            tryVerify(function () { return run.splitStep.active }, 10000)
            run.splitStep.click()
            wait(300)
            run.splitStep.click()
            wait(300)
            run.endStep.click()
            compare(run.splitsModel.length, 3)
            compare(run.splitsModel[1].text, "1")
            compare(run.splitsModel[2].text, "End")

            tryVerify(function () { return run.stopStep.active }, 10000)
            run.stopStep.click()
            tryCompare(run, "stoppedStatus", StateStatus.STATUS_COMPLETELY, 60000)

            tryVerify(function () { return run.finalizeStep.active }, 10000)
            // Marked as shown, the results are not asked for: the collected run is not processed.
            run.resultsShown = true
            run.finalizeStep.click()
            tryCompare(run, "uploadedStatus", StateStatus.STATUS_COMPLETELY, 120000)
            // The upload's progress reached the window's task dialog.
            verify(uploadProgress.count > 0)
            verify(taskShown.count > 0)
            // No failure among the reports (a small recording may come in one step).
            for (var i = 0; i < uploadProgress.count; ++i)
                verify(uploadProgress.signalArguments[i][1] >= 0, uploadProgress.signalArguments[i][0])
            // Collected: the run is finished, the step row gone.
            verify(run.isMeasurementFinished)
            verify(!findChild(run, "stepRow").visible)
            stateQueries.stop()
        }
    }
}
