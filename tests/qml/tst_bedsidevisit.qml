import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "harness/PendingLoads.js" as PendingLoads

// The bedside main window's roads into the dialogs of its screen set, with the real helper and
// bed parameters and the stand-in controller: a nurse arriving at the bed opens the visit
// dialog (and a medication visit the medication dialog after it), leaving closes it; the
// "Settings" action opens the protected settings, whose "WiFi Config" opens the Wi-Fi dialog;
// the mobility monitor's bottom bar expands the room and patient selector and collapses on Save.
Item {
    id: root

    property Component windowComponent: Qt.createComponent(Qt.resolvedUrl("../../qml/Screens/BRIXO/main.qml"))

    TestCase {
        name: "BedsideVisitPath"
        when: windowShown

        readonly property string settingsCode: "ward-1357"

        property var lastWindow: null

        // Pages still loading asynchronously when the window goes would be reported at
        // engine destruction: let them finish first.
        function cleanup() {
            if (lastWindow)
                tryVerify(function() { return !PendingLoads.pending(lastWindow.contentItem) }, 20000,
                          "pages still loading")
            lastWindow = null
        }

        function init() {
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("Gui/GuiVirtualKeyboard", "false")
            helper.setSetting("ExpertMode", "false")
            helper.setSetting("Gui/GuiScalingFactor", "1")
            helper.setSetting("Hospital/LogNurses", "false")
            testSecrets.store("Hospital/SettingsAccessCode", settingsCode)
            hospitalBedParams.nurseAtBed = false
            hospitalController.reset()
        }

        function makeWindow() {
            var w = createTemporaryObject(root.windowComponent, root, { width: 1000, height: 700 })
            lastWindow = w
            verify(w !== null, root.windowComponent.errorString())
            waitForRendering(w.contentItem)
            return w
        }
        function causeTile(dialog, cause) {
            var pending = [dialog.contentItem]
            while (pending.length > 0) {
                var item = pending.shift()
                if (item.objectName === "causeTile" && item.cause === cause)
                    return item
                for (var i = 0; i < item.children.length; ++i)
                    pending.push(item.children[i])
            }
            fail("no tile for cause " + cause)
        }

        function test_nurseAtBedOpensVisitDialog() {
            var w = makeWindow()
            var visit = w.confirmVisit
            verify(visit !== null)
            verify(!visit.visible)

            hospitalBedParams.nurseAtBed = true
            tryCompare(visit, "opened", true, 10000)
            tryCompare(w, "locked", false, 10000)
            mouseClick(causeTile(visit, 1))
            compare(hospitalController.calls.slice(0, 1), ["logNurseVisit  1"])
            tryCompare(visit, "visible", false, 10000)

            // The nurse leaves while the dialog is open: it closes and the screen locks.
            hospitalBedParams.nurseAtBed = false
            hospitalBedParams.nurseAtBed = true
            tryCompare(visit, "opened", true, 10000)
            hospitalBedParams.nurseAtBed = false
            tryCompare(visit, "visible", false, 10000)
            verify(w.locked)
        }

        function test_medicationVisitOpensMedicationDialog() {
            hospitalController.medicationData = [{ MedicationID: "g-1", MedicationName: "Aspirin" }]
            var w = makeWindow()
            hospitalBedParams.nurseAtBed = true
            tryCompare(w.confirmVisit, "opened", true, 10000)
            mouseClick(causeTile(w.confirmVisit, 2))
            tryCompare(w.confirmVisit, "visible", false, 10000)
            tryCompare(w.medicationDialog, "opened", true, 10000)
            compare(w.medicationDialog.snackbar, w.snackbar)
        }

        function test_settingsActionAndWiFi() {
            var w = makeWindow()
            hospitalBedParams.nurseAtBed = true   // unlocks the screen
            tryCompare(w, "locked", false, 10000)
            w.confirmVisit.close()
            tryCompare(w.confirmVisit, "visible", false, 10000)

            var settingsButton = null
            for (var i = 0; i < 5 && settingsButton === null; ++i) {
                var b = findChild(w.contentItem, "actionBarButton" + i)
                if (b && b.action && b.action.name === "Settings")
                    settingsButton = b
            }
            verify(settingsButton !== null)
            mouseClick(settingsButton)
            var settings = w.dialogSettings
            tryCompare(settings, "opened", true, 10000)
            compare(settings.mainWindow, w)
            verify(!settings.loggedIn)
            var field = findChild(settings, "accessCodeField")
            field.forceActiveFocus()
            for (var k = 0; k < settingsCode.length; ++k)
                keyClick(settingsCode[k])
            verify(settings.loggedIn)

            mouseClick(findChild(settings, "wifiConfigButton"))
            tryCompare(settings, "visible", false, 10000)
            tryCompare(w.dialogWiFi, "opened", true, 10000)
        }

        function test_selectorInTheBottomBar() {
            hospitalController.roomId = "12"
            hospitalController.roomNumber = "101"
            var w = makeWindow()
            hospitalBedParams.nurseAtBed = true
            tryCompare(w, "locked", false, 10000)
            w.confirmVisit.close()
            tryCompare(w.confirmVisit, "visible", false, 10000)

            var selector = null
            tryVerify(function () { selector = findChild(w.contentItem, "roomPatientSelector"); return selector !== null }, 10000)
            var bar = findChild(w.contentItem, "selectorBar")
            verify(!selector.expanded)
            mouseClick(findChild(selector, "editButton"))
            verify(selector.expanded)
            compare(selector.oldRoomNumber, "101")
            var save = findChild(selector, "selectorSaveButton")
            tryVerify(function () { return save.visible && bar.height > w.height / 2 }, 10000)
            hospitalController.calls = []
            mouseClick(save)
            verify(!selector.expanded)
            compare(hospitalController.calls.filter(function (c) { return c.indexOf("setRoom") === 0 }), ["setRoom 12 101"])
        }
    }
}
