import QtQuick 2.15
import QtTest 1.15
import "../../qml/Screens/BRIXO"

// The simulation page (calls reach the controller; the stress test and the alarms ask first,
// naming the web service's address) and the version dialog.
Item {
    id: root
    width: 1000
    height: 800

    Component { id: simulationComponent; Simulation { anchors.fill: parent } }
    Component { id: versionComponent; BrixoVersionInfo {} }

    TestCase {
        name: "BedsidePages"
        when: windowShown

        readonly property string address: "https://ward.example.test/wsDev/"

        function init() {
            helper.setSetting("Hospital/RestBaseAdress", address)
            hospitalController.calls = []
        }

        function makeSimulation() {
            var page = createTemporaryObject(simulationComponent, root)
            verify(page)
            return page
        }

        function confirmDialog(page) {
            return findChild(page, "simulationConfirmDialog")
        }

        function answer(page, accept) {
            var dialog = confirmDialog(page)
            tryCompare(dialog, "opened", true)
            verify(findChild(dialog.contentItem, "dialogText").text.indexOf(address) >= 0, "names the address")
            mouseClick(findChild(dialog.contentItem, accept ? "positiveButton" : "negativeButton"))
            tryCompare(dialog, "visible", false)
        }

        function test_directCalls_data() {
            return [
                { tag: "reprocess", button: "reprocessButton", calls: ["processAllData"] },
                { tag: "export", button: "exportButton", calls: ["exportMeasurement"] },
                { tag: "log to web", button: "logToWebButton", calls: ["logToRestInterface"] }
            ]
        }
        function test_directCalls(data) {
            var page = makeSimulation()
            mouseClick(findChild(page, data.button))
            compare(hospitalController.calls, data.calls)
            verify(!confirmDialog(page).opened)
        }

        function test_alarmButtons_data() {
            return [
                { tag: "set bed exit", button: "setBedExitButton", call: "bedExit" },
                { tag: "clear bed exit", button: "clearBedExitButton", call: "clearBedExit" },
                { tag: "set mobility", button: "setMobilityButton", call: "mobilityAlert" },
                { tag: "clear mobility", button: "clearMobilityButton", call: "clearMobilityAlert" },
                { tag: "set bed edge", button: "setBedEdgeButton", call: "setBedEdgeAlarmStatus true" },
                { tag: "clear bed edge", button: "clearBedEdgeButton", call: "setBedEdgeAlarmStatus false" }
            ]
        }
        function test_alarmButtons(data) {
            var page = makeSimulation()
            mouseClick(findChild(page, data.button))
            answer(page, true)
            compare(hospitalController.calls, [data.call, "logToRestInterface"])
        }

        function test_cancelledAlarmReachesNothing() {
            var page = makeSimulation()
            mouseClick(findChild(page, "setBedExitButton"))
            answer(page, false)
            compare(hospitalController.calls, [])
        }

        function test_stressTest() {
            var page = makeSimulation()
            var button = findChild(page, "stressTestButton")
            var timer = findChild(page, "stressTestTimer")
            compare(button.text, "Enable StressTest")
            mouseClick(button)
            answer(page, false)
            verify(!timer.running)

            mouseClick(button)
            answer(page, true)
            verify(timer.running)
            compare(timer.interval, 160)
            compare(button.text, "Disable StressTest")
            tryVerify(function () { return hospitalController.calls.length >= 3 }, 10000)
            verify(hospitalController.calls.every(function (c) { return c === "logToRestInterface" }))

            // Switching off asks nothing and stops the reports.
            mouseClick(button)
            verify(!confirmDialog(page).opened)
            verify(!timer.running)
            compare(button.text, "Enable StressTest")
        }

        // Reprocessing and export report through the hub: the page shows how a request of its own
        // ended; a failure also in a dialog that stays. Reports while none is asked for are not its.
        function test_taskOutcome_data() {
            return [
                { tag: "reprocess done", button: "reprocessButton", text: "Done processing all data", progress: 1, failed: false },
                { tag: "reprocess aborted", button: "reprocessButton", text: "Processing all data aborted", progress: -1, failed: true },
                { tag: "export done", button: "exportButton", text: "Done Exporting measurement", progress: 1, failed: false },
                { tag: "export refused", button: "exportButton", text: "An export is already running", progress: -1, failed: true }
            ]
        }
        function test_taskOutcome(data) {
            var page = makeSimulation()
            var status = findChild(page, "taskStatus")
            var failed = findChild(page, "taskFailedDialog")
            notificationHub.progressIO("Finished", 1)
            compare(status.text, "")
            mouseClick(findChild(page, data.button))
            notificationHub.progressIO("Working", 2)
            compare(status.text, "Working")
            notificationHub.progressIO(data.text, data.progress)
            compare(status.text, data.text)
            tryCompare(failed, "opened", data.failed)
            if (data.failed)
                compare(findChild(failed.contentItem, "dialogText").text, data.text)
            // The request has ended: later reports are not the page's.
            notificationHub.progressIO("Finished", 1)
            compare(status.text, data.text)
            failed.close()
            tryCompare(failed, "visible", false)
        }

        function test_logVisitOpensTheWindowsDialog() {
            var page = makeSimulation()
            var opened = 0
            page.visitDialog = { open: function () { opened += 1 } }
            mouseClick(findChild(page, "logVisitButton"))
            compare(opened, 1)
        }

        function test_versionDialog() {
            var dialog = createTemporaryObject(versionComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(dialog.networkList, helper.getInterfacesAndAddresses())
            compare(findChild(dialog.contentItem, "productText").text, helper.nameHostSoftware())
            compare(findChild(dialog.contentItem, "versionText").text, helper.buildDateHostSoftware())
            compare(findChild(dialog.contentItem, "revisionText").text, helper.revisionHostSoftware())
            verify(dialog.width >= 300)
            mouseClick(findChild(dialog.contentItem, "positiveButton"))
            tryCompare(dialog, "visible", false)
        }
    }
}
