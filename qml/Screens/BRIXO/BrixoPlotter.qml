import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtCharts 2.15
import Material 0.3
import PlotterTypes 1.0
import TrackEnum 1.0
import "../.."
import "../Plotters"

// The bed's history: the traffic-light states as areas and the microactivity of the last
// 15 minutes as a line, over a window that ends at the present (24 hours at first). The tool row
// moves the window by its length, picks its length and switches the 5-second auto refresh.
Item {
    id: root
    objectName: "brixoPlotter"

    property bool autorefresh: false
    readonly property int samplingRate: 20
    // The top of the microactivity's scale.
    readonly property real microactivityMax: 9
    readonly property real samplesIn24h: 20 * 3600 * 24
    readonly property var zoomButtons: [
        { text: qsTr("15min"), length: samplesIn24h / 96 },
        { text: qsTr("1h"), length: samplesIn24h / 24 },
        { text: qsTr("6h"), length: samplesIn24h / 4 },
        { text: qsTr("12h"), length: samplesIn24h / 2 },
        { text: qsTr("24h"), length: samplesIn24h }
    ]
    // Milliseconds since the epoch; the tests move the present.
    property var now: function () { return Date.now() }
    property alias plotterController: plotterPage

    signal close()

    // The window ends at the present: the extent is the measurement up to now.
    function refresh() {
        var measurement = plotterPage.measurementObj
        if (!measurement)
            return
        var start = measurement.StartTime
        if (!start || isNaN(start.getTime()))
            return
        var largest = Math.floor((now() - start.getTime()) / 1000 * samplingRate)
        plotterPage.setMinMaxSampleNumber(0, largest)
        // A new extent fits the y axes to the data; the microactivity keeps its scale of 0 to 9,
        // whose integer labels a fitted axis of a few tenths would read as "1 0 0 0".
        activityAxis.min = 0
        activityAxis.max = root.microactivityMax
        plotterPage.setCenterSampleNumber(largest - Math.floor(plotterPage.detailRangeLength / 2), false)
    }

    function setWindowLength(length) {
        plotterPage.setDetailLength(length)
        refresh()
    }

    function shiftWindow(forward) {
        autorefresh = false
        var length = plotterPage.detailRangeLength
        plotterPage.smoothTransitionToSampleNumber(plotterPage.centerSampleNumber + (forward ? length : -length))
    }

    Timer {
        id: refreshTimer
        objectName: "autoRefreshTimer"
        interval: 5000
        repeat: true
        running: root.autorefresh
        onTriggered: root.refresh()
    }

    Rectangle {
        anchors.fill: parent
        color: "blue"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "toolRow"
            Layout.fillWidth: true
            Layout.preferredHeight: Units.dp(50)
            Layout.leftMargin: Units.dp(8)
            Layout.rightMargin: Units.dp(8)
            spacing: Units.dp(6)

            SimpleButton {
                objectName: "backButton"
                text: "<"
                onClicked: root.shiftWindow(false)
            }
            SimpleButton {
                objectName: "forwardButton"
                text: ">"
                onClicked: root.shiftWindow(true)
            }
            Repeater {
                model: root.zoomButtons
                delegate: SimpleButton {
                    objectName: "zoomButton_" + modelData.text
                    text: modelData.text
                    isHighlighted: plotterPage.detailRangeLength === modelData.length
                    onClicked: root.setWindowLength(modelData.length)
                }
            }
            CheckBox {
                objectName: "autoRefreshCheck"
                text: qsTr("Auto Refresh")
                checked: root.autorefresh
                darkBackground: true
                onClicked: root.autorefresh = checked
            }
            Item { Layout.fillWidth: true }
            SimpleButton {
                objectName: "closeButton"
                text: qsTr("Close")
                onClicked: {
                    root.autorefresh = false
                    root.close()
                }
            }
        }

        PlotterController {
            id: plotterPage
            Layout.fillWidth: true
            Layout.fillHeight: true
            measurementObj: hospitalController.measurement
            deviceSerial: hospitalController.sensorID
            annotationsDevice: hospitalController.sensorID
            samplingRate: root.samplingRate
            zoomLevels: [root.samplesIn24h, root.samplesIn24h / 2, root.samplesIn24h / 4, root.samplesIn24h / 24]
            defaultRangeLength: root.samplesIn24h
            detailRangeLength: root.samplesIn24h
            lowestCenterSampleNumber: -root.samplesIn24h
            autoscaleY: false
            autoscaleYGlobal: false
            showSidebarZoomControls: false
            sidebarOpen: false
            bottomBar.hideBottomBar: true
            bottomBar.useMsPrecision: false
            bottomBar.useXZoomControls: true

            ResizablePlotterItem {
                id: statePlot
                objectName: "statePlot"
                showHeader: false
                closable: false
                // The two plots share the page's height.
                contentHeight: Math.max(Units.dp(150), (plotterPage.height - Units.dp(8)) / 2)
                plotter: stateChart

                ZoomablePlotter {
                    id: stateChart
                    anchors.fill: parent
                    legend.visible: true
                    touchInput: true

                    ValueAxis {
                        id: stateAxis
                        titleText: qsTr("State")
                        min: 0
                        max: 1.2
                        tickCount: 2
                        labelFormat: "%d"
                    }
                    AreaSeries {
                        id: redArea
                        name: qsTr("No Activity")
                        color: "crimson"
                        borderColor: "crimson"
                        axisX: stateChart.xAxisTime
                        axisY: stateAxis
                        upperSeries: LineSeries { id: redLine }
                    }
                    AreaSeries {
                        name: qsTr("Minimal Activity")
                        color: "gold"
                        borderColor: "gold"
                        axisX: stateChart.xAxisTime
                        axisY: stateAxis
                        upperSeries: LineSeries { id: orangeLine }
                    }
                    AreaSeries {
                        name: qsTr("Sensor Offline")
                        color: "fuchsia"
                        borderColor: "fuchsia"
                        borderWidth: 2
                        axisX: stateChart.xAxisTime
                        axisY: stateAxis
                        upperSeries: LineSeries { id: offlineLine; style: Qt.DashLine }
                    }
                    AreaSeries {
                        name: qsTr("Bed Empty")
                        color: "lightgray"
                        borderColor: "lightgray"
                        axisX: stateChart.xAxisTime
                        axisY: stateAxis
                        upperSeries: LineSeries { id: emptyLine }
                    }
                    AreaSeries {
                        name: qsTr("Good Activity")
                        color: "yellowgreen"
                        borderColor: "yellowgreen"
                        axisX: stateChart.xAxisTime
                        axisY: stateAxis
                        upperSeries: LineSeries { id: greenLine }
                    }
                }
            }

            ResizablePlotterItem {
                id: activityPlot
                objectName: "microactivityPlot"
                showHeader: false
                closable: false
                contentHeight: Math.max(Units.dp(150), (plotterPage.height - Units.dp(8)) / 2)
                plotter: activityChart
                // Tags of the bed are shown on the state plot only.
                property bool showAnnotations: false

                ZoomablePlotter {
                    id: activityChart
                    anchors.fill: parent
                    touchInput: true
                    xAxisTime.format: "hh:mm"
                    xAxisTime.tickCount: 13

                    ValueAxis {
                        id: activityAxis
                        objectName: "microactivityAxis"
                        titleText: qsTr("Microactivity")
                        min: 0
                        max: root.microactivityMax
                        tickCount: 4
                        labelFormat: "%d"
                    }
                    LineSeries {
                        id: microactivity
                        objectName: "microactivitySeries"
                        name: qsTr("Microactivity 15min")
                        axisX: activityChart.xAxisTime
                        axisY: activityAxis
                    }
                }
            }
        }
    }

    Component.onCompleted: {
        var serial = hospitalController.sensorID
        plotterPage.registerPlotter(statePlot, 0, PlotterTypes.KAreaSeries, serial)
        var states = [[redLine, TrackIDs.K77_STATE_RED], [orangeLine, TrackIDs.K77_STATE_ORANGE],
                      [offlineLine, TrackIDs.K77_STATE_SYSTEM_ERROR], [emptyLine, TrackIDs.K77_STATE_BED_EMPTY],
                      [greenLine, TrackIDs.K77_STATE_GREEN]]
        for (var i = 0; i < states.length; ++i)
            plotterPage.registerXYseries(statePlot, [states[i][0]], serial, states[i][1], true, 0, 0, 1)
        stateChart.xAxisTime.visible = false

        plotterPage.registerPlotter(activityPlot, 0, PlotterTypes.KLineSeriesType, serial)
        plotterPage.registerXYseries(activityPlot, [microactivity], serial, TrackIDs.K77_MICROACTIVITY_15min, true, 100, 0, 1)

        setWindowLength(samplesIn24h)
    }
}
