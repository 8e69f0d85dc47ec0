import QtQuick 2.15

// Stand-in for the hospital controller: the ward lists and tag assignments, and the alarm, lock
// and calibration members of the bedside screens, with the calls of its slots and the writes of
// its properties recorded in order for the test.
QtObject {
    property var roomData: []
    property var nurseData: []
    property var assignments: []

    function assignTagToRoom(tag, roomId) { assignments = assignments.concat(["room " + tag + " " + roomId]) }
    function assignTagToNurse(tag, nurseId) { assignments = assignments.concat(["nurse " + tag + " " + nurseId]) }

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

    signal forceLock()
    signal newCalibrationResult(bool success, int score, string message)

    // "name" for a call, "name value" for a call with an argument or a property write.
    property var calls: []
    function record(entry) { calls = calls.concat([entry]) }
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
    function userRequestCalibration() { record("userRequestCalibration") }
    function loadDepartmentData() { record("loadDepartmentData") }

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
