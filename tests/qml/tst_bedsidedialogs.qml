import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml/Screens/BRIXO"

// The bedside dialogs over the stand-in controller and the real bed parameters: the room and
// patient selector (copies at opening, clicks only choose, Cancel writes nothing, Save, Auto
// select), the visit dialog with and without nurse logging, the medication dialog answering only
// on the service's reply, and the sensor page's marker, force text and live bars.
Item {
    id: root
    width: 1200
    height: 900

    Component { id: selectorComponent; RoomPatientSelector { width: 1000 } }
    Component { id: visitComponent; DialogVisit {} }
    Component { id: medicationComponent; DialogMedication {} }
    Component { id: sensorComponent; PatientData { anchors.fill: parent } }
    Component {
        id: snackbarComponent
        QtObject {
            property var texts: []
            function open(text) { texts = texts.concat([text]) }
            function show(text) { open(text) }
        }
    }

    TestCase {
        name: "BedsideDialogs"
        when: windowShown

        function init() {
            hospitalController.reset()
            hospitalBedParams.NurseID = ""
            hospitalBedParams.roomIdDetected = ""
            hospitalBedParams.roomNumberDetected = ""
            hospitalBedParams.totalForce = 0
            hospitalBedParams.centerOfMass = 0
        }

        // Every item below `item` with that objectName, in tree order.
        function all(item, name) {
            var found = []
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.objectName === name)
                    found.push(child)
                found = found.concat(all(child, name))
            }
            return found
        }
        function one(item, name) {
            var found = findChild(item, name)
            verify(found !== null, name)
            return found
        }
        function callsStartingWith(prefix) {
            return hospitalController.calls.filter(function (c) { return c.indexOf(prefix) === 0 })
        }
        function click(item) {
            verify(item.visible, item.objectName + " visible")
            mouseClick(item)
        }

        // ---- room and patient selector ----

        function wardLists() {
            hospitalController.departmentData = [{ DepartmentID: "7", DepartmentName: "Cardiology" },
                                                 { DepartmentID: "8", DepartmentName: "Surgery" }]
            hospitalController.roomData = [{ Id: "12", RoomNumber: "101" }, { Id: "13", RoomNumber: "102" }]
            hospitalController.patientData = [
                { Id: "p-1", Firstname: "Ann", Lastname: "Lee", RoomNumber: "101", BedNumber: "1" },
                { Id: "p-2", Firstname: "Bo", Lastname: "Kim", RoomNumber: "102", BedNumber: "2" }]
            hospitalController.departmentID = "7"
            hospitalController.departmentName = "Cardiology"
            hospitalController.roomId = "12"
            hospitalController.roomNumber = "101"
            hospitalController.patientId = "p-1"
            hospitalController.patientName = "Ann Lee"
        }

        // The edit button asks the bar to expand; the bar (here the test) expands it and opens it.
        function openSelector(selector) {
            selector = selector || createTemporaryObject(selectorComponent, root)
            verify(selector)
            var requests = 0
            var count = function () { requests += 1 }
            selector.toggleRequested.connect(count)
            click(one(selector, "editButton"))
            selector.toggleRequested.disconnect(count)
            compare(requests, 1)
            selector.expanded = true
            selector.onOpen()
            verify(!one(selector, "editButton").visible)
            return selector
        }

        function test_selectorOpenCopiesControllerValues() {
            wardLists()
            hospitalController.bedNumber = "1"
            hospitalController.bedId = "bed-9"
            var selector = createTemporaryObject(selectorComponent, root)
            one(selector, "patientNameField").text = "typed"
            selector.onOpen()
            compare(selector.oldDepartmentID, "7")
            compare(selector.oldDepartmentName, "Cardiology")
            compare(selector.oldRoomId, "12")
            compare(selector.oldRoomNumber, "101")
            compare(selector.oldSectionsName, "1")
            compare(selector.oldSectionsID, "bed-9")
            compare(selector.oldPatientId, "p-1")
            compare(selector.oldPatientName, "Ann Lee")
            compare(one(selector, "patientNameField").text, "")
            compare(hospitalController.calls, [])
        }

        function test_selectorCancelWritesNothing() {
            wardLists()
            hospitalController.bedNumber = "1"
            hospitalController.bedId = "bed-9"
            var selector = openSelector()

            // A click only chooses, and lists the rooms and patients of the choice.
            click(all(selector, "departmentRow")[1])
            click(all(selector, "roomRow")[1])
            var patientRow = all(selector, "patientRow")[1]
            click(patientRow)
            compare(hospitalController.calls, ["loadRoomsOfDepartment 8", "loadPatientsOfRoom 102"])
            // Chosen as first name, blank, last name; the row reads last name first and shows
            // its check mark.
            compare(selector.patientName, "Bo Kim")
            compare(patientRow.text, "Kim Bo")
            verify(one(patientRow, "patientCheck").visible)
            verify(!one(all(selector, "patientRow")[0], "patientCheck").visible)
            verify(one(all(selector, "roomRow")[1], "roomCheck").visible)
            verify(one(all(selector, "departmentRow")[1], "departmentCheck").visible)

            hospitalController.calls = []
            var accepted = 0
            selector.accepted.connect(function () { accepted += 1 })
            click(one(selector, "selectorCancelButton"))
            // The lists show the stored choice again; nothing is written.
            compare(hospitalController.calls, ["loadRoomData", "loadPatientData"])
            compare(hospitalController.roomNumber, "101")
            compare(hospitalController.patientId, "p-1")
            compare(hospitalController.bedId, "bed-9")
            compare(accepted, 1)
        }

        function test_selectorSaveWritesChoices() {
            wardLists()
            hospitalController.bedId = "bed-9"
            var selector = openSelector()
            // Save without a click keeps the ward position; no bed number is held, none written.
            click(one(selector, "selectorSaveButton"))
            compare(hospitalController.calls,
                    ["setDepartment 7 Cardiology", "setRoom 12 101", "setBedId bed-9", "setPatient p-1 Ann Lee"])

            // Another room takes neither the patient nor the bed of the old one.
            selector.expanded = false
            openSelector(selector)
            click(all(selector, "roomRow")[1])
            compare(selector.patientId, "")
            compare(selector.patientName, "")
            hospitalController.calls = []
            click(one(selector, "selectorSaveButton"))
            compare(hospitalController.calls,
                    ["setDepartment 7 Cardiology", "setRoom 13 102", "setBedNumber ", "setBedId ", "setPatient  "])

            selector.expanded = false
            openSelector(selector)
            click(all(selector, "roomRow")[0])
            click(all(selector, "patientRow")[0])
            hospitalController.calls = []
            click(one(selector, "selectorSaveButton"))
            compare(hospitalController.calls,
                    ["setDepartment 7 Cardiology", "setRoom 12 101", "setBedNumber ", "setBedId ", "setPatient p-1 Ann Lee"])
        }

        function test_selectorAutoSelectTakesDetectedRoom() {
            wardLists()
            hospitalBedParams.roomIdDetected = "13"
            hospitalBedParams.roomNumberDetected = "102"
            var selector = openSelector()
            var auto = one(selector, "autoSelectButton")
            compare(auto.text, "Auto select: 102")
            // The detected room is highlighted, the chosen room carries the check mark.
            var rooms = all(selector, "roomRow")
            compare(rooms[1].backgroundColor, Theme.tabHighlightColor)
            verify(one(rooms[0], "roomCheck").visible)

            click(auto)
            compare(selector.roomId, "13")
            compare(selector.roomNumber, "102")
            compare(selector.departmentID, "")
            compare(selector.departmentName, "")
            compare(selector.patientId, "")
            compare(hospitalController.calls, ["loadRoomsOfDepartment ", "loadPatientsOfRoom 102"])
            compare(hospitalController.roomNumber, "101")
            verify(one(rooms[1], "roomCheck").visible)
            verify(!one(rooms[0], "roomCheck").visible)
        }

        // ---- visit dialog ----

        function openVisit(logNurses) {
            helper.setSetting("Hospital/LogNurses", logNurses)
            var dialog = createTemporaryObject(visitComponent, root)
            verify(dialog)
            dialog.open()
            tryCompare(dialog, "opened", true)
            return dialog
        }
        function causeTile(dialog, cause) {
            var tiles = all(dialog.contentItem, "causeTile")
            compare(tiles.length, 5)
            for (var i = 0; i < tiles.length; ++i) {
                if (tiles[i].cause === cause)
                    return tiles[i]
            }
            fail("no tile for cause " + cause)
        }

        function test_visitWithoutNurseLoggingLogsOnOneTap_data() {
            return [
                { tag: "alarm", cause: 0, extra: [], medication: false },
                { tag: "repositioning", cause: 1, extra: [], medication: false },
                { tag: "medication", cause: 2, extra: [], medication: true },
                { tag: "absence", cause: 3, extra: [], medication: false },
                { tag: "alarm suppression", cause: 4, extra: ["addSecsToSilenceAlarms 300"], medication: false }
            ]
        }
        function test_visitWithoutNurseLoggingLogsOnOneTap(data) {
            var medication = createTemporaryObject(medicationComponent, root)
            var dialog = openVisit("false")
            dialog.medicationDialog = medication
            verify(!one(dialog.contentItem, "nurseList").visible)
            verify(!one(dialog.contentItem, "visitOkButton").visible)

            click(causeTile(dialog, data.cause))
            compare(hospitalController.calls.slice(0, 1 + data.extra.length),
                    ["logNurseVisit  " + data.cause].concat(data.extra))
            tryCompare(dialog, "visible", false)
            if (data.medication) {
                tryCompare(medication, "opened", true)
                compare(callsStartingWith("loadMedicationData").length, 1)
            } else {
                wait(50)
                verify(!medication.visible)
            }
        }

        function test_visitWithNurseLogging() {
            hospitalController.nurseData = [{ Id: "n-3", FirstName: "Ann", LastName: "Lee" },
                                             { Id: "n-4", FirstName: "Bo", LastName: "Kim" }]
            hospitalBedParams.NurseID = "n-4"
            var dialog = openVisit("true")
            var rows = all(dialog.contentItem, "nurseRow")
            compare(rows.length, 2)
            compare(rows[0].text, "Ann Lee")
            // The nurse at the bed stands out.
            compare(rows[1].backgroundColor, Theme.accentColor)
            compare(rows[0].backgroundColor, Qt.rgba(0, 0, 0, 0))

            // A list update while the dialog is open does not move the rows.
            hospitalController.nurseData = [{ Id: "n-5", FirstName: "Cy", LastName: "Orr" }]
            compare(all(dialog.contentItem, "nurseRow").length, 2)

            var ok = one(dialog.contentItem, "visitOkButton")
            verify(ok.visible)
            verify(!ok.enabled)
            click(causeTile(dialog, 1))
            verify(!ok.enabled)
            compare(hospitalController.calls, [])
            click(rows[0])
            // A click on a list row may be handed on after a turn of the event loop.
            tryVerify(function () { return one(rows[0], "nurseCheck").visible }, 5000, "nurse check mark")
            verify(!one(rows[1], "nurseCheck").visible)
            verify(ok.enabled)
            click(ok)
            compare(hospitalController.calls, ["logNurseVisit n-3 1"])
            tryCompare(dialog, "visible", false)
        }

        function test_visitReopensWithoutChoices() {
            hospitalController.nurseData = [{ Id: "n-3", FirstName: "Ann", LastName: "Lee" }]
            var dialog = openVisit("true")
            click(all(dialog.contentItem, "nurseRow")[0])
            click(causeTile(dialog, 0))
            dialog.close()
            tryCompare(dialog, "visible", false)
            helper.setSetting("Hospital/LogNurses", "false")
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(dialog.visitCause, -1)
            compare(dialog.nurseSeleced, "")
            verify(!dialog.logNurses)
        }

        // ---- medication dialog ----

        // Success and waiting are told in passing; a refusal stays with the notice.
        function test_medicationNeedsChoiceAndShowsAnswer_data() {
            return [
                { tag: "service accepts", answer: "logged", text: "Successfully logged medication." },
                { tag: "service away", answer: "pending",
                  text: "Medication saved, not sent yet: it is sent when the service answers again." },
                { tag: "not recorded", answer: "failed", notice: "No patient is chosen." }
            ]
        }
        function test_medicationNeedsChoiceAndShowsAnswer(data) {
            hospitalController.medicationData = [{ MedicationID: "g-1", MedicationName: "Aspirin" },
                                                 { MedicationID: "g-2", MedicationName: "Heparin" }]
            var snackbar = createTemporaryObject(snackbarComponent, root)
            var notice = createTemporaryObject(snackbarComponent, root)
            var dialog = createTemporaryObject(medicationComponent, root, { snackbar: snackbar, notice: notice })
            dialog.open()
            tryCompare(dialog, "opened", true)
            compare(hospitalController.calls, ["loadMedicationData"])
            var ok = one(dialog.contentItem, "positiveButton")
            verify(!ok.enabled)

            var rows = all(dialog.contentItem, "medicationRow")
            compare(rows.length, 2)
            click(rows[1])
            tryCompare(rows[1], "backgroundColor", Theme.accentColor)
            compare(rows[0].backgroundColor, Qt.rgba(1, 1, 1, 1))
            verify(ok.enabled)
            click(ok)
            compare(hospitalController.calls, ["loadMedicationData", "logMedication g-2"])
            // Nothing is claimed before the service answers.
            compare(snackbar.texts, [])
            if (data.answer === "logged")
                hospitalController.medicationLogged()
            else if (data.answer === "pending")
                hospitalController.medicationPending()
            else
                hospitalController.medicationLogFailed(data.notice)
            compare(snackbar.texts, data.text ? [data.text] : [])
            compare(notice.texts, data.notice ? [data.notice] : [])
            // Once decided, a later answer belongs to no application of this dialog.
            if (data.answer !== "pending") {
                hospitalController.medicationLogged()
                compare(snackbar.texts.length, data.text ? 1 : 0)
            }
        }

        function test_medicationEmptyList() {
            var dialog = createTemporaryObject(medicationComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            verify(one(dialog.contentItem, "noMedications").visible)
            verify(!one(dialog.contentItem, "positiveButton").enabled)
        }

        // ---- sensor page ----

        function test_sensorMarker_data() {
            return [
                { tag: "-162.5 mm: right end", com: -162.5, centre: 1 },
                { tag: "+162.5 mm: left end", com: 162.5, centre: 0 },
                { tag: "0 mm: middle", com: 0, centre: 0.5 },
                { tag: "-81.25 mm: three quarters", com: -81.25, centre: 0.75 }
            ]
        }
        function test_sensorMarker(data) {
            var page = createTemporaryObject(sensorComponent, root)
            hospitalBedParams.centerOfMass = data.com
            var bar = one(page, "centerBar")
            var marker = one(page, "centerMarker")
            fuzzyCompare(marker.x + marker.width / 2, bar.x + bar.width * data.centre, 0.001)
            compare(one(page, "positionText").text, Math.round(data.com) + " mm")
        }

        function test_sensorTexts() {
            var page = createTemporaryObject(sensorComponent, root)
            hospitalController.weightFactor = 2.5
            hospitalBedParams.totalForce = 1234.3
            compare(one(page, "totalForceText").text, "3086 g")
            hospitalBedParams.bedOccupied = true
            compare(one(page, "bedOccupiedText").text, "true")

            hospitalController.lastRelevantMovement = { displacement: 41.6 }
            hospitalController.newRelevantMovement()
            compare(one(page, "displacementText").text, "42 mm")

            hospitalController.liveSensorData(0, 1000, 2000, 3000, 4000, 5000, 6000, 70000)
            var bars = all(page, "channelBar")
            compare(bars.length, 8)
            compare(bars[0].y, 0)
            compare(bars[3].y, Units.dp(3))
            compare(bars[7].y, Units.dp(70))

            click(one(page, "calibrateButton"))
            compare(hospitalController.calls, ["userRequestCalibration"])
        }
    }
}
