import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml"

// The activity measurement screen in automatic mode over the real kit, unit and measurement
// objects of a temporary session: a running upload shows in the collecting row of the active
// tasks, and an upload's end that is not a success (a kit's unit that was not uploaded) shows in
// the page's upload dialog with its final title, what was uploaded and what not, and "Close",
// until the user closes it.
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
        name: "KevroAutomaticUpload"
        when: windowShown

        property var frame: null
        property var page: null

        function initTestCase() {
            verify(kevroSession.start(true))
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("CloudSync/Enabled", "false")
            helper.setSetting("ExpertMode", "false")
        }

        function init() {
            unitSession.clear()
            frame = createTemporaryObject(frameComponent, root)
            verify(frame !== null)
            tryCompare(frame.dialogIO, "visible", false, 10000)
            waitForRendering(frame.contentItem)
            unitSession.addUnit("a1", { online: true, usb: true, state: 2, millivolts: 4100, memory: 10 })
            unitSession.addUnit("b1", { online: true, usb: true, state: 2, millivolts: 4100, memory: 5 })
            kitModel.createKitQML("Delta", "a1", "b1", "", "", "")
            var now = Date.now()
            var measurement = unitSession.addMeasurement("Plan", now - 7200000, now - 3600000, [], [])
            kitModel.setAvailableKitsSelected(null)
            kitModel.addSelectedKitsToMeasurement(measurement.MeasurementIdString)
            frame.pageStack.push(Qt.resolvedUrl("../../qml/Screens/KEVRO/MeasurementDetails.qml"),
                                 { activeMeasurement: measurement })
            tryCompare(frame.pageStack, "busy", false)
            page = frame.pageStack.currentItem
            compare(page.objectName, "kevroMeasurementDetails")
            tryCompare(frame.dialogIO, "visible", false, 10000)
        }

        function cleanup() {
            if (frame && frame.pageStack.depth > 1) {
                frame.pageStack.pop()
                tryCompare(frame.pageStack, "busy", false)
            }
            page = null
        }

        function test_uploadEndThatIsNoSuccessStaysInTheDialog_data() {
            return [
                { tag: "incomplete", progress: -4, text: "Upload incomplete\nUploaded: a1\nNot uploaded: b1 stopped answering",
                  label: "Upload incomplete", content: "Uploaded: a1\nNot uploaded: b1 stopped answering" },
                { tag: "failed", progress: -2, text: "b1 does not hold the measurement",
                  label: "Failed.", content: "b1 does not hold the measurement" }
            ]
        }

        function test_uploadEndThatIsNoSuccessStaysInTheDialog(row) {
            verify(page.useAutomaticMode)
            var upload = page.dialogUploading
            // While it runs: the collecting row, no dialog; a unit named at -1 waits for the end.
            notificationHub.progressUpload("Upload in Progress", 0.3, 100)
            tryCompare(page.bottomSheet, "visible", true)
            compare(findChild(page, "collectingRow").value, 0.3)
            notificationHub.progressUpload("b1 stopped answering", -1, 0)
            wait(100)
            verify(!upload.visible)

            notificationHub.progressUpload(row.text, row.progress, 0)
            tryCompare(upload, "visible", true)
            compare(upload.title, "Upload")
            compare(upload.taskProgressLabel.text, row.label)
            compare(upload.taskProgressContent.text, row.content)
            compare(upload.negativeButtonText, "Close")
            verify(upload.negativeButtonEnabled)
            wait(2500)
            verify(upload.visible)
            mouseClick(upload.negativeButton)
            tryCompare(upload, "visible", false)
        }
    }
}
