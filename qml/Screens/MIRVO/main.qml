import QtQuick 2.15
import "../.."

// The main window of the raw-data edition: the stored measurements, the units, and in expert mode
// the bench tests, on the shared window frame. Connection reports also go to the log.
MainWindowFrame {
    id: mirvoWindow
    objectName: "mirvoWindow"

    edition: "MIRVO"

    basicComponents: expertMode
                     ? ["qrc:/qml/Measurements.qml", "qrc:/qml/DevicesListModifyable.qml", "qrc:/qml/Screens/Pelto/Tests.qml"]
                     : ["qrc:/qml/Measurements.qml", "qrc:/qml/DevicesListModifyable.qml"]
    sectionTitles: expertMode ? [qsTr("Measurements"), qsTr("Devices"), qsTr("Tests")]
                              : [qsTr("Measurements"), qsTr("Devices")]

    Connections {
        target: typeof notificationHub !== "undefined" ? notificationHub : null
        ignoreUnknownSignals: true
        function onProgressConnection(InfoString, Progress) {
            console.log("Info from notificationHub: " + InfoString + " " + Progress)
        }
    }
}
