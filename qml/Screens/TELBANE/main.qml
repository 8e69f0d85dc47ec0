import QtQuick 2.15
import "../.."

// The football edition's window: measurements, unit roles, units, players and locations, and
// the bench's test screens.
MainWindowFrame {
    id: telbaneWindow
    objectName: "telbaneWindow"

    readonly property var __screens: presentScreens(
        [Qt.resolvedUrl("../../Measurements.qml"), Qt.resolvedUrl("Ferlo.qml"),
         Qt.resolvedUrl("../../DevicesListModifyable.qml"), Qt.resolvedUrl("Players.qml"),
         Qt.resolvedUrl("KitsTab.qml"), Qt.resolvedUrl("../Pelto/Tests.qml"), Qt.resolvedUrl("../Pelto/EventLog.qml")],
        ["Measurements", "Roles", "Devices", "Players", "Locations", "Tests", "Event Log"])

    edition: "TELBANE"
    basicComponents: __screens.urls
    sectionTitles: __screens.titles

    Connections {
        target: typeof notificationHub !== "undefined" ? notificationHub : null
        ignoreUnknownSignals: true
        function onProgressProcess(InfoString, Progress) { console.log("progress process: + " + Progress) }
    }
}
