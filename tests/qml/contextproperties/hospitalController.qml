import QtQuick 2.15

// Stand-in for the hospital controller: the ward lists, ward position, tag assignments, visits,
// medication, registration, Wi-Fi networks and device actions, and the alarm, lock and
// calibration members of the bedside screens, with the calls of its slots and the writes of its
// properties recorded in order for the test.
QtObject {
    property var roomData: []
    property var nurseData: []
    property var departmentData: []
    property var patientData: []
    property var medicationData: []
    property var assignments: []
    // "name" for a call, "name value" for a call with an argument or a property write.
    property var calls: []

    property string departmentID: ""
    property string departmentName: ""
    property string roomId: ""
    property string roomNumber: ""
    property string bedNumber: ""
    property string bedId: ""
    property string patientId: ""
    property string patientName: ""
    property double weightFactor: 1.0
    property var lastRelevantMovement: null
    // The stored Wi-Fi networks as lines "SSID\tpassword\tpriority"; the listing keys them by line.
    property var wifiLines: []
    // The refusal addWiFiConfig answers with (empty: stored).
    property string wifiRefusal: ""
    // The bed reads occupied: a calibration request needs the confirmation.
    property bool occupiedBed: false
    // A calibration asked for on the screens runs.
    property bool calibrating: false

    signal liveSensorData(int s1, int s2, int s3, int s4, int s5, int s6, int s7, int s8)
    signal newRelevantMovement()
    signal medicationLogged()
    signal medicationLogFailed(string reason)
    signal medicationPending()
    signal reportNotRecorded(string message)
    signal registeringSuccessful()
    signal registeringFailed(string reason)
    signal powerCommandFailed(string message)

    function record(text) { calls = calls.concat([text]) }
    function reset() {
        calls = []
        assignments = []
        departmentID = ""; departmentName = ""; roomId = ""; roomNumber = ""
        bedNumber = ""; bedId = ""; patientId = ""; patientName = ""
        weightFactor = 1.0
        lastRelevantMovement = null
        wifiLines = []
        wifiRefusal = ""
        occupiedBed = false
        calibrating = false
        isSensorConnected = true
        roomData = []; nurseData = []; departmentData = []; patientData = []; medicationData = []
    }

    function assignTagToRoom(tag, roomId) { assignments = assignments.concat(["room " + tag + " " + roomId]) }
    function assignTagToNurse(tag, nurseId) { assignments = assignments.concat(["nurse " + tag + " " + nurseId]) }

    function setDepartment(id, name) { departmentID = id; departmentName = name; record("setDepartment " + id + " " + name) }
    function setRoom(id, number) { roomId = id; roomNumber = number; record("setRoom " + id + " " + number) }
    function setPatient(id, name) { patientId = id; patientName = name; record("setPatient " + id + " " + name) }
    function setBedNumber(number) { bedNumber = number; record("setBedNumber " + number) }
    function setBedId(id) { bedId = id; record("setBedId " + id) }

    function logNurseVisit(nurseId, cause) { record("logNurseVisit " + nurseId + " " + cause) }
    function visitCauseToString(cause) { return ["Alarm", "Repositioning", "Medication", "Absence Of Patient", "Alarm Suppression"][cause] }
    function loadMedicationData() { record("loadMedicationData") }
    function logMedication(id) { record("logMedication " + id) }
    // Refused without the sensor, and while `occupiedBed` holds unless confirmed.
    function userRequestCalibration(confirmed) {
        record(confirmed ? "userRequestCalibration confirmed" : "userRequestCalibration")
        return isSensorConnected && (confirmed || !occupiedBed)
    }
    function silenceAlarmsForCalibration(seconds) {
        record("silenceAlarmsForCalibration " + seconds)
        alarmSilenceSeconds = seconds
    }
    function getLastRelevantMovement() { return lastRelevantMovement }

    function registerWebTobra(code) { record("registerWebTobra " + code) }
    function shutdown() { record("shutdown") }
    function restart() { record("restart") }
    function deleteAllData() { record("deleteAllData") }

    function getWifiConfigurations() {
        var listing = {}
        for (var i = 0; i < wifiLines.length; ++i) {
            var fields = wifiLines[i].split("\t")
            if (fields.length === 3)
                listing[String(i)] = { SSID: fields[0], Priority: fields[2] }
        }
        return listing
    }
    function addWiFiConfig(ssid, password, priority) {
        record("addWiFiConfig " + ssid + " " + priority)
        if (wifiRefusal === "")
            wifiLines = wifiLines.concat([ssid + "\t" + password + "\t" + priority])
        return wifiRefusal
    }
    function deleteWifiConfig(ssid) {
        record("deleteWifiConfig " + ssid)
        wifiLines = wifiLines.filter(function (line) { return line.split("\t")[0] !== ssid })
    }
    // The network listed under that key, when it still has that name.
    function deleteWifiConfigAt(line, ssid) {
        record("deleteWifiConfigAt " + line + " " + ssid)
        var fields = line >= 0 && line < wifiLines.length ? wifiLines[line].split("\t") : []
        if (fields.length !== 3 || fields[0] !== ssid)
            return false
        wifiLines = wifiLines.filter(function (text, i) { return i !== line && text.split("\t").length === 3 })
        return true
    }

    // ---- bedside state, set by the tests ----
    property int mobilityState: 1
    property int inactiveHours: 0
    property bool isOnline: true
    property bool isSensorConnected: true
    property bool bedExitAlarmStatus: false
    property bool bedEdgeAlarmStatus: false
    property bool mobilityAlarmStatus: false
    property bool bedExitAlarmEnabled: false
    property bool bedEdgeAlarmEnabled: false
    property int mobilityAlarmTimeout: 0
    property int alarmSilenceSeconds: 0
    // Read: the seconds left of a planned absence; written: its end in epoch seconds.
    property real absenceUntilSeconds: 0
    property string monitoringStatusText: ""
    property string nurseCallFailure: ""
    property string unsentReports: ""

    signal forceLock()
    signal newCalibrationResult(bool success, int score, string message)

    onBedExitAlarmEnabledChanged: record("bedExitAlarmEnabled " + bedExitAlarmEnabled)
    onBedEdgeAlarmEnabledChanged: record("bedEdgeAlarmEnabled " + bedEdgeAlarmEnabled)
    onMobilityAlarmTimeoutChanged: record("mobilityAlarmTimeout " + mobilityAlarmTimeout)
    onAlarmSilenceSecondsChanged: record("alarmSilenceSeconds " + alarmSilenceSeconds)
    onAbsenceUntilSecondsChanged: record("absenceUntilSeconds " + absenceUntilSeconds)

    function handleUnlock() { record("handleUnlock") }
    function lockScreen() { record("lockScreen") }
    function setBedEdgeAlarmStatus(value) { record("setBedEdgeAlarmStatus " + value) }
    function clearBedExit() { record("clearBedExit") }
    function clearMobilityAlert() { record("clearMobilityAlert") }
    function addSecsToSilenceAlarms(seconds) {
        record("addSecsToSilenceAlarms " + seconds)
        alarmSilenceSeconds += seconds
    }
    function loadDepartmentData() { record("loadDepartmentData") }
    function loadRoomData() { record("loadRoomData") }
    function loadPatientData() { record("loadPatientData") }
    function loadRoomsOfDepartment(id) { record("loadRoomsOfDepartment " + id) }
    function loadPatientsOfRoom(number) { record("loadPatientsOfRoom " + number) }

    // ---- plotter and simulation pages ----
    // The bed measurement and its unit, for the plotter page.
    property var measurement: null
    property string sensorID: "7b"
    function processAllData() { record("processAllData") }
    function exportMeasurement() { record("exportMeasurement") }
    function logToRestInterface() { record("logToRestInterface") }
    function bedExit() { record("bedExit") }
    function mobilityAlert() { record("mobilityAlert") }
}
