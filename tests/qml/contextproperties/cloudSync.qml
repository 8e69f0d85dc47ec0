import QtQuick 2.15

// Stand-in for the cloud synchronisation object: its state as the screens read it, and the
// calls they make, recorded for the test.
QtObject {
    property bool online: false
    property string stateString: "Idle"
    property bool enabled: false
    property int autoSyncCalls: 0
    property int checkStartCalls: 0

    function autoSync() { autoSyncCalls += 1 }
    function setEnabled(on) { enabled = on }
    function checkStart() { checkStartCalls += 1 }
}
