import QtQuick 2.15
import Material 0.3
import "../.."

// The main window of the activity edition: the window frame with the measurement, kit and belt
// tabs (in expert mode also the unit list and the test screen). The visualisation window of a
// processed kit is made from `plotterWindowComponent`, built once at start.
MainWindowFrame {
    id: window
    objectName: "kevroMainWindow"

    edition: "KEVRO"
    // Until the welcome dialog of a first start has closed, IO progress is not shown.
    ioProgressEnabled: !(typeof isFirstStart !== "undefined" && isFirstStart)

    property var plotterWindowComponent: null

    basicComponents: {
        var screens = [Qt.resolvedUrl("Measurements.qml"), Qt.resolvedUrl("KitsTab.qml"),
                       Qt.resolvedUrl("HeartRateBelts.qml")]
        if (expertMode)
            screens.push(Qt.resolvedUrl("../../DevicesListModifyable.qml"), Qt.resolvedUrl("../Pelto/Tests.qml"))
        return screens
    }
    sectionTitles: {
        var titles = [qsTr("Measurements"), qsTr("Kits"), qsTr("Heart Rate Belts")]
        if (expertMode)
            titles.push(qsTr("Devices"), qsTr("Tests"))
        return titles
    }

    Component.onCompleted: {
        var component = Qt.createComponent(Qt.resolvedUrl("PlotterWindow.qml"))
        if (component.status === Component.Ready)
            plotterWindowComponent = component
        else
            console.log("Error:" + component.errorString())
    }
}
