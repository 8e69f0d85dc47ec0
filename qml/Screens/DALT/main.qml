import QtQuick 2.15
import "../.."

// The running edition's window: runs and athletes, in expert mode also the units and the bench's
// test screens; the athlete configuration belongs to the window.
MainWindowFrame {
    id: daltWindow
    objectName: "daltWindow"

    readonly property var __screens: expertMode
        ? presentScreens([Qt.resolvedUrl("Runs.qml"), Qt.resolvedUrl("Athletes.qml"),
                          Qt.resolvedUrl("../../DevicesListModifyable.qml"), Qt.resolvedUrl("../Pelto/Tests.qml")],
                         ["Runs", "Athletes", "Devices", "Tests"])
        : { urls: [Qt.resolvedUrl("Runs.qml"), Qt.resolvedUrl("Athletes.qml")], titles: ["Runs", "Athletes"] }

    property alias athleteConfiguration: athleteConfiguration

    edition: "DALT"
    basicComponents: __screens.urls
    sectionTitles: __screens.titles

    // On Android the back key only leaves pages above the first.
    onClosing: {
        if (Qt.platform.os === "android" && pageStack.depth > 1) {
            close.accepted = false
            pageStack.pop()
        }
    }

    Component.onCompleted: {
        if (!helper.isBasePathWritable()) {
            dialogExplanation.title = qsTr("Error")
            dialogExplanation.explanationText = qsTr("Storage path not writable: ") + helper.getBasePath()
            dialogExplanation.show()
        }
    }

    AthleteConfiguration {
        id: athleteConfiguration
    }
}
