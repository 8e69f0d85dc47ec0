import QtQuick 2.15

// Stand-in for the hospital controller's ward lists and tag assignments, recorded for the test.
QtObject {
    property var roomData: []
    property var nurseData: []
    property var assignments: []

    function assignTagToRoom(tag, roomId) { assignments = assignments.concat(["room " + tag + " " + roomId]) }
    function assignTagToNurse(tag, nurseId) { assignments = assignments.concat(["nurse " + tag + " " + nurseId]) }

    // The bed measurement and its unit, for the plotter page; the simulation page's calls, in order.
    property var measurement: null
    property string sensorID: "7b"
    property var calls: []

    function record(name) { calls = calls.concat([name]) }
    function processAllData() { record("processAllData") }
    function exportMeasurement() { record("exportMeasurement") }
    function logToRestInterface() { record("logToRestInterface") }
    function bedExit() { record("bedExit") }
    function clearBedExit() { record("clearBedExit") }
    function mobilityAlert() { record("mobilityAlert") }
    function clearMobilityAlert() { record("clearMobilityAlert") }
    function setBedEdgeAlarmStatus(on) { record("setBedEdgeAlarmStatus " + on) }
}
