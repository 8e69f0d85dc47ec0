import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15 as QQC2
import QtCharts 2.15
import Material 0.3
import PlotterTypes 1.0
import TrackEnum 1.0
import "../.."
import "../Plotters"

// The cardio edition's measurement page: the host's acceleration ("G Force") and the garment's
// three ECG channels, plotted live on the host's own serial. The recording is driven by a
// garment object (`cardioShirt`) and a live stream publisher (`liveStreamPublisher`) when the
// program publishes them; without them the plots stay empty and the window's start, stop and
// export do nothing. A closed plot is offered again above the plots.
Item {
    id: details
    objectName: "quentorMeasurementDetails"
    implicitWidth: Units.dp(800)
    implicitHeight: Units.dp(640)

    readonly property var shirt: typeof cardioShirt !== "undefined" ? cardioShirt : null
    readonly property var publisher: typeof liveStreamPublisher !== "undefined" ? liveStreamPublisher : null

    property bool running: false
    property var measurementObj: shirt ? shirt.Measurement : null
    property string shirtSerial: shirt ? String(shirt.serialNumber) : ""
    property string mobileDeviceSerial: helper.getMobileDeviceSerialString()
    property var __window: null

    Scripts { id: commonScripts }

    function start() {
        if (running || !measurementObj)
            return
        running = true
        plotter.setupLiveStream(true)
        if (typeof setupController.startDeviceSensors === "function")
            setupController.startDeviceSensors(measurementObj)
        if (publisher) {
            publisher.setCurrentMeasurement(measurementObj)
            publisher.startStream()
        }
    }

    function stop() {
        if (!running)
            return
        running = false
        plotter.setupLiveStream(false)
        if (typeof setupController.stopDeviceSensors === "function")
            setupController.stopDeviceSensors()
        if (publisher)
            publisher.stopStream()
    }

    // The window's "Export" (its signal exportMeasurement(), a name the page leaves to it).
    function exportCsv() {
        if (measurementObj)
            measurementController.exportMeasurement(measurementObj)
    }

    function registerSeries(item, series, tracks) {
        plotter.registerPlotter(item, 1, PlotterTypes.KLineSeriesType, mobileDeviceSerial)
        for (var i = 0; i < tracks.length; ++i)
            plotter.registerXYseries(item, [series[i]], mobileDeviceSerial, tracks[i], false, 0, 0, 1)
    }

    // A measurement to show: its data, the two plots, and the window's actions.
    onMeasurementObjChanged: {
        if (!measurementObj)
            return
        measurementObj.loadMeasurementDataFromDisk()
        plotter.startSetupPlotter(measurementObj, mobileDeviceSerial)
        registerSeries(gForce, [accX, accY, accZ], [TrackIDs.MOBILE_ACC_X, TrackIDs.MOBILE_ACC_Y, TrackIDs.MOBILE_ACC_Z])
        registerSeries(ecg, [ecg1, ecg2, ecg3], [TrackIDs.KQ_ECG_CHANNEL_1, TrackIDs.KQ_ECG_CHANNEL_2,
                                                 TrackIDs.KQ_ECG_CHANNEL_3])
        var appWindow = QQC2.ApplicationWindow.window
        if (appWindow && appWindow.startRecording && !__window) {
            __window = appWindow
            appWindow.startRecording.connect(start)
            appWindow.stopRecording.connect(stop)
            appWindow.exportMeasurement.connect(exportCsv)
        }
    }

    Component.onDestruction: {
        if (__window) {
            __window.startRecording.disconnect(start)
            __window.stopRecording.disconnect(stop)
            __window.exportMeasurement.disconnect(exportCsv)
        }
    }

    PlotterController {
        id: plotter
        objectName: "quentorPlotter"
        anchors.fill: parent
        useSidebar: false
        autoscaleY: false
        autoscaleYGlobal: false
        defaultRangeLength: 1000
        bottomBar.hideBottomBar: true

        // A closed plot is offered here again.
        Row {
            objectName: "closedPlots"
            Layout.fillWidth: true
            visible: gForce.closed || ecg.closed
            spacing: Units.dp(8)
            Repeater {
                model: [gForce, ecg]
                delegate: Button {
                    objectName: "reopenPlot_" + modelData.objectName
                    visible: modelData.closed
                    text: modelData.title
                    elevation: 1
                    onClicked: modelData.closed = false
                }
            }
        }

        // A collapsed plot keeps its header at the top of its row.
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 0
            rowSpacing: 0

            ResizablePlotterItem {
                id: gForce
                objectName: "gForcePlot"
                Layout.alignment: Qt.AlignTop
                keptWhenClosed: true
                title: qsTr("G Force")
                deviceSerial: details.mobileDeviceSerial
                plotter: gForceChart
                ZoomablePlotter {
                    id: gForceChart
                    anchors.fill: parent
                    showCursor: false
                    ValueAxis { id: gForceY; min: -5; max: 5 }
                    LineSeries { id: accX; name: "MOBILE_ACC_X"; axisX: gForceChart.xAxisSample; axisY: gForceY }
                    LineSeries { id: accY; name: "MOBILE_ACC_Y"; axisX: gForceChart.xAxisSample; axisY: gForceY }
                    LineSeries { id: accZ; name: "MOBILE_ACC_Z"; axisX: gForceChart.xAxisSample; axisY: gForceY }
                }
            }
            ResizablePlotterItem {
                id: ecg
                objectName: "ecgPlot"
                Layout.alignment: Qt.AlignTop
                keptWhenClosed: true
                title: qsTr("ECG")
                deviceSerial: details.mobileDeviceSerial
                plotter: ecgChart
                ZoomablePlotter {
                    id: ecgChart
                    anchors.fill: parent
                    showCursor: false
                    ValueAxis { id: ecgY; min: -50; max: 50 }
                    LineSeries { id: ecg1; name: "KQ_ECG_CHANNEL_1"; axisX: ecgChart.xAxisSample; axisY: ecgY }
                    LineSeries { id: ecg2; name: "KQ_ECG_CHANNEL_2"; axisX: ecgChart.xAxisSample; axisY: ecgY }
                    LineSeries { id: ecg3; name: "KQ_ECG_CHANNEL_3"; axisX: ecgChart.xAxisSample; axisY: ecgY }
                }
            }
        }
    }
}
