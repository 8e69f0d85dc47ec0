import QtQuick 2.15
import QtQuick.Window 2.15
import Material 0.3
import KevroKitAttributeEnum 1.0
import "../../Dialogs"

// The visualisation window of one processed kit of a measurement: the dashboard of its daily
// statistics and the detailed data plot. Both tabs are plotter pages that register here; the
// window hands them the measurement and the kit and asks them to redraw when the measurement's
// data are loaded or processed again.
ApplicationWindow {
    id: plotWindow
    objectName: "kevroPlotterWindow"

    property var measurementObj: null
    property string selectedKitID: ""
    property string deviceSerial: ""
    property real plotterDetailLength: 1000000
    property var zoomLevels: [2000000, 1500000, 1000000, 500000, 100000]
    property var plotterControllers: []
    // The window's own reading of expert mode (it may be made outside the main window).
    property bool expertMode: String(helper.getSetting("ExpertMode")) === "true"
    property alias explanationDialog: explanation
    property alias dashboard: dashboardPage
    property alias detailPlot: detailPage

    signal requestReplot()

    minimumWidth: Math.min(Units.dp(1000), Screen.width - 100)
    minimumHeight: Math.min(Units.dp(800), Screen.height - 100)
    width: minimumWidth
    height: minimumHeight
    title: helper.nameHostSoftware() + " " + qsTr("Visualization")

    theme {
        primaryColor: "#424756"
        accentColor: "#4d784e"
        tabHighlightColor: "white"
    }

    onSelectedKitIDChanged: deviceSerial = kitInMeasurementModel.getKitAttributeQML(selectedKitID,
                                                                                     KevroKitAttribute.ATTR_HIP_SERIAL)
    onRequestReplot: console.log("replot requested")
    onClosing: console.log("closing")

    // The measurement's data were loaded or its kits processed again: the dashboard reads its
    // figures and the wearer's values anew, the plots their series.
    function replot() {
        dashboardPage.loadStatistics()
        detailPage.bottomBar.loadPreviewSeries()
        requestReplot()
    }

    function registerPlotterController(controller) {
        if (!measurementObj)
            return
        var list = plotterControllers.slice()
        list.push(controller)
        plotterControllers = list
        for (var i = 0; i < list.length; ++i) {
            list[i].selectedKitID = selectedKitID
            list[i].measurementObj = measurementObj
            list[i].initKevro()
        }
        requestReplot()
    }

    property var connectedMeasurement: null
    Component.onCompleted: {
        if (selectedKitID !== "" && deviceSerial === "")
            deviceSerial = kitInMeasurementModel.getKitAttributeQML(selectedKitID, KevroKitAttribute.ATTR_HIP_SERIAL)
        if (measurementObj) {
            connectedMeasurement = measurementObj
            measurementObj.loadedMeasurementDataFromDisk.connect(replot)
            measurementObj.signalProcessingComplete.connect(replot)
        }
        dashboardPage.start()
        detailPage.start()
    }
    Component.onDestruction: {
        if (connectedMeasurement) {
            connectedMeasurement.loadedMeasurementDataFromDisk.disconnect(replot)
            connectedMeasurement.signalProcessingComplete.disconnect(replot)
        }
    }

    initialPage: TabbedPage {
        id: tabs
        objectName: "visualisationTabs"
        title: helper.nameHostSoftware() + " " + qsTr("Visualization")
        actionBar.customContent: Row {
            spacing: Units.dp(8)
            Image {
                width: Units.dp(30)
                height: Units.dp(30)
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/qml/images/imagelogo_100.png"
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: helper.nameHostSoftware() + " " + qsTr("Visualization")
                style: "headline"
                color: "white"
            }
        }

        Tab {
            title: qsTr("Dashboard")
            Dashboard {
                id: dashboardPage
                anchors.fill: parent
                plotWindow: plotWindow
            }
        }
        Tab {
            title: qsTr("Detailed Data")
            DetailDataPlot {
                id: detailPage
                anchors.fill: parent
                plotWindow: plotWindow
            }
        }
    }

    DialogFunctionExplanation { id: explanation; objectName: "dashboardExplanation" }
}
