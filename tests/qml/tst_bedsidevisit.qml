import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "harness/PendingLoads.js" as PendingLoads

// The bedside main window's roads into the dialogs of its screen set, with the real helper and
// bed parameters and the stand-in controller: a nurse arriving at the bed opens the visit
// dialog (and a medication visit the medication dialog after it), leaving closes it; the
// "Settings" action opens the protected settings, whose "WiFi Config" opens the Wi-Fi dialog;
// the mobility monitor's bottom bar expands the room and patient selector and collapses on Save;
// the highlighted rows of the bedside lists (the chosen medication, the nurse at the bed, the
// detected room, the patient of the bed) stay readable.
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
            hospitalBedParams.NurseID = ""
            hospitalBedParams.roomNumberDetected = ""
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

        // ---- highlighted rows stay readable ----

        // Contrast of a colour drawn over a background (WCAG's ratio; 4.5 reads as body text).
        function luminance(c) {
            function linear(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
            return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
        }
        function contrast(foreground, background) {
            var bg = background.a > 0 ? background : Qt.rgba(1, 1, 1, 1)
            var a = foreground.a
            var fg = Qt.rgba(foreground.r * a + bg.r * (1 - a), foreground.g * a + bg.g * (1 - a),
                             foreground.b * a + bg.b * (1 - a), 1)
            var l1 = luminance(fg), l2 = luminance(bg)
            return (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05)
        }
        // The row's text and, when shown, its check mark against the row's background.
        function verifyReadable(row, checkName) {
            var label = row.itemLabel
            verify(label.visible && label.text !== "")
            verify(contrast(label.color, row.backgroundColor) >= 4.5,
                   row.objectName + " \"" + label.text + "\": " + label.color + " on " + row.backgroundColor)
            if (checkName) {
                var check = findChild(row, checkName)
                verify(check.visible, checkName)
                verify(contrast(check.color, row.backgroundColor) >= 3, checkName + ": " + check.color + " on " + row.backgroundColor)
            }
        }
        function rowsOf(item, name) {
            var found = []
            var pending = [item]
            while (pending.length > 0) {
                var next = pending.shift()
                if (next.objectName === name)
                    found.push(next)
                for (var i = 0; i < next.children.length; ++i)
                    pending.push(next.children[i])
            }
            return found
        }
        function unlockedWindow() {
            var w = makeWindow()
            hospitalBedParams.nurseAtBed = true
            tryCompare(w, "locked", false, 10000)
            w.confirmVisit.close()
            tryCompare(w.confirmVisit, "visible", false, 10000)
            return w
        }

        function test_chosenMedicationReadable() {
            hospitalController.medicationData = [{ MedicationID: "g-1", MedicationName: "Aspirin" },
                                                 { MedicationID: "g-2", MedicationName: "Heparin" }]
            var w = unlockedWindow()
            var button = null
            tryVerify(function () { button = findChild(w.contentItem, "medicationButton"); return button !== null }, 10000)
            mouseClick(button)
            tryCompare(w.medicationDialog, "opened", true, 10000)
            var rows = []
            tryVerify(function () { rows = rowsOf(w.medicationDialog.contentItem, "medicationRow"); return rows.length === 2 }, 10000)
            mouseClick(rows[1])
            compare(w.medicationDialog.selectedID, "g-2")
            compare(rows[1].backgroundColor, Theme.accentColor)
            verifyReadable(rows[1])
            verifyReadable(rows[0])
        }

        function test_nurseAtTheBedReadable() {
            helper.setSetting("Hospital/LogNurses", "true")
            hospitalController.nurseData = [{ Id: "n-3", FirstName: "Ann", LastName: "Lee" },
                                             { Id: "n-4", FirstName: "Bo", LastName: "Kim" }]
            hospitalBedParams.NurseID = "n-4"
            var w = makeWindow()
            // The dialog enters at the size it keeps: the nurse list is laid out when it has
            // opened, so a tap then lands on the row drawn there.
            var heightWhenOpened = -1
            var recordHeight = function () { if (w.confirmVisit.opened) heightWhenOpened = w.confirmVisit.height }
            w.confirmVisit.openedChanged.connect(recordHeight)
            hospitalBedParams.nurseAtBed = true
            tryCompare(w.confirmVisit, "opened", true, 10000)
            w.confirmVisit.openedChanged.disconnect(recordHeight)
            var rows = []
            tryVerify(function () { rows = rowsOf(w.confirmVisit.contentItem, "nurseRow"); return rows.length === 2 }, 10000)
            compare(rows[1].backgroundColor, Theme.accentColor)
            var list = findChild(w.confirmVisit.contentItem, "nurseList")
            var tile = causeTile(w.confirmVisit, 1)
            tryVerify(function () { return tile.mapToItem(list, 0, 0).y >= list.height }, 10000, "dialog laid out")
            compare(w.confirmVisit.height, heightWhenOpened)
            mouseClick(rows[1])
            // The check mark follows the click once the dialog has handled it.
            tryVerify(function () { var check = findChild(rows[1], "nurseCheck"); return check && check.visible }, 5000)
            verifyReadable(rows[1], "nurseCheck")
            verifyReadable(rows[0])
        }

        function test_highlightedWardRowsReadable() {
            hospitalController.roomData = [{ Id: "12", RoomNumber: "101" }, { Id: "13", RoomNumber: "102" }]
            hospitalController.patientData = [{ Id: "p-1", Firstname: "Ann", Lastname: "Lee", RoomNumber: "101", BedNumber: "1" }]
            hospitalController.roomId = "12"
            hospitalController.roomNumber = "101"
            hospitalController.bedNumber = "1"
            hospitalController.patientName = "Ann Lee"
            hospitalBedParams.roomNumberDetected = "101"
            var w = unlockedWindow()
            var selector = null
            tryVerify(function () { selector = findChild(w.contentItem, "roomPatientSelector"); return selector !== null }, 10000)
            mouseClick(findChild(selector, "editButton"))
            var rooms = [], patients = []
            tryVerify(function () {
                rooms = rowsOf(selector, "roomRow")
                patients = rowsOf(selector, "patientRow")
                return rooms.length === 2 && patients.length === 1 && rooms[0].visible
            }, 10000)
            // The detected room and the bed's patient carry the highlight colour.
            compare(rooms[0].backgroundColor, Theme.tabHighlightColor)
            compare(patients[0].backgroundColor, Theme.tabHighlightColor)
            verifyReadable(rooms[0], "roomCheck")
            verifyReadable(patients[0], "patientCheck")
            verifyReadable(rooms[1])
        }
    }
}
