import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml"
import "../../qml/Screens/BRIXO"

// The mobility monitor page over a stand-in controller, with the main window's members it reads
// provided by this root: the traffic light of every state, the inactivity dots, the alarm
// choices (written only on clicks), calibration, silence, the absence dialog, the warning strip
// and the manual log.
Item {
    id: root
    width: 900
    height: 600

    // What the main window provides to its page.
    property bool onlineStatus: true
    property bool sensorConnectedStatus: true
    readonly property bool hasWarning: !onlineStatus || !sensorConnectedStatus
    property var confirmVisit: visitStandIn
    property var medicationDialog: null
    Scripts { id: commonScripts }
    QtObject {
        id: visitStandIn
        property int shown: 0
        function show() { shown += 1 }
    }

    Component { id: pageComponent; MobilityMonitor { width: 900; height: 560 } }

    TestCase {
        name: "MobilityMonitor"
        when: windowShown

        function init() {
            var c = hospitalController
            c.mobilityState = 2
            c.inactiveHours = 0
            c.bedExitAlarmEnabled = false
            c.bedEdgeAlarmEnabled = false
            c.mobilityAlarmTimeout = 0
            c.alarmSilenceSeconds = 0
            c.absenceUntilSeconds = 0
            c.monitoringStatusText = ""
            c.occupiedBed = false
            c.isSensorConnected = true
            c.calls = []
            root.onlineStatus = true
            root.sensorConnectedStatus = true
            root.medicationDialog = null
            visitStandIn.shown = 0
        }

        function makePage() {
            var page = createTemporaryObject(pageComponent, root)
            verify(page !== null)
            return page
        }

        function child(page, name) {
            var found = findChild(page, name)
            verify(found !== null, name)
            return found
        }

        // The dialog's content lives in the window's overlay.
        function dialogChild(page, name) {
            var found = findChild(child(page, "absenceDialog").contentItem, name)
            verify(found !== null, name)
            return found
        }

        function test_trafficLight_data() {
            return [
                { tag: "0 not occupied", state: 0, image: "images/bed_not_occupied.png" },
                { tag: "1 sensor offline", state: 1, image: "images/signal_warning.jpg" },
                { tag: "2 good", state: 2, image: "images/signal_green.jpg" },
                { tag: "3 warning", state: 3, image: "images/signal_yellow.jpg" },
                { tag: "4 alarm", state: 4, image: "images/signal_red.jpg" },
                { tag: "9 unknown", state: 9, image: "images/signal_warning.jpg" },
                { tag: "-1 unknown", state: -1, image: "images/signal_warning.jpg" }
            ]
        }
        function test_trafficLight(data) {
            hospitalController.mobilityState = data.state
            var page = makePage()
            var light = child(page, "trafficLight")
            verify(String(light.source).endsWith("/qml/Screens/BRIXO/" + data.image), String(light.source))
            // The image set is there and loads.
            tryCompare(light, "status", Image.Ready, 10000)
        }

        function test_inactivityDots_data() {
            return [
                { tag: "0 h", hours: 0, green: [] },
                { tag: "1 h", hours: 1, green: [1] },
                { tag: "2 h", hours: 2, green: [2] },
                { tag: "3 h", hours: 3, green: [3] },
                { tag: "5 h", hours: 5, green: [] }
            ]
        }
        function test_inactivityDots(data) {
            hospitalController.inactiveHours = data.hours
            var page = makePage()
            for (var dot = 1; dot <= 3; ++dot) {
                var expected = data.green.indexOf(dot) >= 0 ? "green" : "white"
                verify(Qt.colorEqual(child(page, "inactivityDot" + dot).color, expected), "dot " + dot)
            }
        }

        function test_timeoutChoice_data() {
            return [
                { tag: "off", timeout: 0 },
                { tag: "1 h, set elsewhere", timeout: 1 },
                { tag: "2 h", timeout: 2 },
                { tag: "3 h", timeout: 3 },
                { tag: "4 h", timeout: 4 }
            ]
        }
        function test_timeoutChoice(data) {
            hospitalController.mobilityAlarmTimeout = data.timeout
            var page = makePage()
            var values = [0, 2, 3, 4]
            for (var i = 0; i < values.length; ++i)
                compare(child(page, "mobilityTimeout" + values[i]).checked, values[i] === data.timeout, "button " + values[i])
        }

        function test_choicesWriteOnlyOnClicks() {
            hospitalController.bedEdgeAlarmEnabled = true
            hospitalController.mobilityAlarmTimeout = 2
            hospitalController.calls = []
            var page = makePage()
            verify(child(page, "bedAlarmEdge").checked)
            verify(!child(page, "bedAlarmNone").checked)
            verify(!child(page, "bedAlarmExit").checked)
            wait(50)
            compare(hospitalController.calls, [])

            // A change made elsewhere is shown and answered by no write.
            hospitalController.bedEdgeAlarmEnabled = false
            hospitalController.calls = []
            verify(child(page, "bedAlarmNone").checked)
            wait(50)
            compare(hospitalController.calls, [])

            mouseClick(child(page, "bedAlarmExit"))
            compare(hospitalController.calls, ["bedExitAlarmEnabled true"])
            verify(child(page, "bedAlarmExit").checked)
            hospitalController.calls = []
            mouseClick(child(page, "bedAlarmEdge"))
            compare(hospitalController.calls, ["bedEdgeAlarmEnabled true", "bedExitAlarmEnabled false"])
            hospitalController.calls = []
            mouseClick(child(page, "bedAlarmNone"))
            compare(hospitalController.calls, ["bedEdgeAlarmEnabled false"])
            verify(child(page, "bedAlarmNone").checked)
            hospitalController.calls = []
            mouseClick(child(page, "mobilityTimeout4"))
            compare(hospitalController.calls, ["mobilityAlarmTimeout 4"])
            mouseClick(child(page, "mobilityTimeout0"))
            compare(hospitalController.mobilityAlarmTimeout, 0)
        }

        // A started calibration restarts the silence at 300 s (the controller ends it with the
        // calibration); on an occupied bed it is asked first, and "Cancel" leaves calibration and
        // silence as they were; without the sensor nothing is asked and nothing silenced.
        function test_calibrateRestartsSilenceAt300_data() {
            var silence = ["silenceAlarmsForCalibration 300", "alarmSilenceSeconds 300"]
            return [
                { tag: "empty bed", occupied: false, answer: "", silence: 300,
                  calls: ["userRequestCalibration"].concat(silence) },
                { tag: "occupied, cancelled", occupied: true, answer: "negativeButton", silence: 100,
                  calls: ["userRequestCalibration"] },
                { tag: "occupied, confirmed", occupied: true, answer: "positiveButton", silence: 300,
                  calls: ["userRequestCalibration", "userRequestCalibration confirmed"].concat(silence) },
                { tag: "no sensor", occupied: false, answer: "", silence: 100, noSensor: true,
                  calls: ["userRequestCalibration"] }
            ]
        }
        function test_calibrateRestartsSilenceAt300(data) {
            hospitalController.alarmSilenceSeconds = 100
            hospitalController.occupiedBed = data.occupied
            hospitalController.isSensorConnected = !data.noSensor
            hospitalController.calls = []
            var page = makePage()
            mouseClick(child(page, "calibrateButton"))
            var dialog = child(page, "forcedCalibrationDialog")
            compare(dialog.opened || dialog.visible, data.occupied)
            if (data.occupied) {
                tryCompare(dialog, "opened", true)
                verify(dialog.text.indexOf("no alarm is raised") >= 0, dialog.text)
                mouseClick(dialog[data.answer])
                tryCompare(dialog, "visible", false)
            }
            compare(hospitalController.alarmSilenceSeconds, data.silence)
            compare(hospitalController.calls, data.calls)
        }

        function test_silence() {
            var page = makePage()
            var line = child(page, "silenceLine")
            compare(line.text, "Alarms not silenced")
            verify(Qt.colorEqual(line.color, "green"))
            mouseClick(child(page, "silenceButton"))
            compare(hospitalController.alarmSilenceSeconds, 120)
            compare(line.text, "Silenced for 2m ")
            verify(Qt.colorEqual(line.color, "red"))
            mouseClick(child(page, "silenceButton"))
            compare(hospitalController.alarmSilenceSeconds, 240)
            hospitalController.alarmSilenceSeconds = 125
            compare(line.text, "Silenced for 2m 5s ")
            mouseClick(child(page, "resetSilenceButton"))
            compare(hospitalController.alarmSilenceSeconds, 0)
            compare(line.text, "Alarms not silenced")
        }

        function test_planAbsence_data() {
            return [ { tag: "1h", hours: 1 }, { tag: "2h", hours: 2 }, { tag: "4h", hours: 4 } ]
        }
        function test_planAbsence(data) {
            var page = makePage()
            mouseClick(child(page, "absenceButton"))
            var dialog = child(page, "absenceDialog")
            tryCompare(dialog, "opened", true, 10000)
            compare(child(page, "absenceState").text, "Patient is in bed")
            var before = Math.floor(Date.now() / 1000)
            hospitalController.calls = []
            mouseClick(dialogChild(page, "absence" + data.hours + "h"))
            var after = Math.floor(Date.now() / 1000)
            // Epoch seconds of the planned return, a whole number.
            var written = hospitalController.absenceUntilSeconds
            compare(written, Math.floor(written))
            verify(written >= before + data.hours * 3600 && written <= after + data.hours * 3600, String(written))
            compare(hospitalController.calls.length, 1)
            dialog.close()
        }

        // Without a planned absence the dialog says what the bed reads: the patient is in bed only
        // in the states of an occupied bed.
        function test_absenceStateByBed_data() {
            return [
                { tag: "0 empty", state: 0, text: "Bed is empty" },
                { tag: "1 sensor offline", state: 1, text: "Bed state unknown" },
                { tag: "2 good", state: 2, text: "Patient is in bed" },
                { tag: "4 alarm", state: 4, text: "Patient is in bed" },
                { tag: "9 unknown", state: 9, text: "Bed state unknown" }
            ]
        }
        function test_absenceStateByBed(data) {
            hospitalController.mobilityState = data.state
            var page = makePage()
            mouseClick(child(page, "absenceButton"))
            tryCompare(child(page, "absenceDialog"), "opened", true, 10000)
            compare(child(page, "absenceState").text, data.text)
            verify(!dialogChild(page, "finishAbsence").enabled)
            verify(dialogChild(page, "absence1h").enabled)
            child(page, "absenceDialog").close()
        }

        function test_absenceShownAndFinished() {
            var page = makePage()
            // The controller reads the seconds left: 1 h 30 min.
            hospitalController.absenceUntilSeconds = 5400
            verify(page.absent)
            var line = child(page, "absenceLine")
            verify(line.visible)
            compare(line.text, "Planned return in: 1h 30m ")
            var strip = child(page, "statusStrip")
            verify(Qt.colorEqual(strip.border.color, "green"))
            compare(strip.border.width, Units.dp(2))

            mouseClick(child(page, "absenceButton"))
            tryCompare(child(page, "absenceDialog"), "opened", true, 10000)
            compare(child(page, "absenceState").text, "Planned return in: 1h 30m ")
            mouseClick(dialogChild(page, "finishAbsence"))
            compare(hospitalController.absenceUntilSeconds, 0)
            compare(child(page, "absenceState").text, "Patient is in bed")
            verify(!line.visible)
            compare(strip.border.width, 0)
            child(page, "absenceDialog").close()
        }

        function test_warningStrip_data() {
            return [
                { tag: "all well", online: true, sensor: true, text: "", shown: false },
                { tag: "offline", online: false, sensor: true, text: "Offline! ", shown: true },
                { tag: "sensor off", online: true, sensor: false, text: "Sensor Disconnected! ", shown: true },
                { tag: "both", online: false, sensor: false, text: "Offline! Sensor Disconnected! ", shown: true }
            ]
        }
        function test_warningStrip(data) {
            root.onlineStatus = data.online
            root.sensorConnectedStatus = data.sensor
            var page = makePage()
            var strip = child(page, "statusStrip")
            compare(strip.border.width, data.shown ? Units.dp(2) : 0)
            compare(child(page, "warningLine").visible, data.shown)
            if (data.shown) {
                compare(child(page, "warningLine").text, data.text)
                verify(Qt.colorEqual(strip.border.color, "orange"))
            }
        }

        // A bed that is not monitored says so in the strip, with or without other warnings.
        function test_notMonitoredShown() {
            var page = makePage()
            verify(!child(page, "monitoringLine").visible)
            hospitalController.monitoringStatusText = "Bed not monitored: the clock is not set"
            var strip = child(page, "statusStrip")
            compare(strip.border.width, Units.dp(2))
            verify(Qt.colorEqual(strip.border.color, "red"))
            verify(child(page, "monitoringLine").visible)
            compare(child(page, "monitoringLine").text, "Bed not monitored: the clock is not set")
            hospitalController.monitoringStatusText = ""
            verify(!child(page, "monitoringLine").visible)
            compare(strip.border.width, 0)
        }

        function test_manualLog() {
            var page = makePage()
            mouseClick(child(page, "visitButton"))
            compare(visitStandIn.shown, 1)
            // Without a medication dialog its button is hidden.
            verify(!child(page, "medicationButton").visible)
            root.medicationDialog = visitStandIn
            verify(child(page, "medicationButton").visible)
            mouseClick(child(page, "medicationButton"))
            compare(visitStandIn.shown, 2)
        }
    }
}
