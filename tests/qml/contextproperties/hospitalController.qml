import QtQuick 2.15

// Stand-in for the hospital controller's ward lists and tag assignments, recorded for the test.
QtObject {
    property var roomData: []
    property var nurseData: []
    property var assignments: []

    function assignTagToRoom(tag, roomId) { assignments = assignments.concat(["room " + tag + " " + roomId]) }
    function assignTagToNurse(tag, nurseId) { assignments = assignments.concat(["nurse " + tag + " " + nurseId]) }
}
