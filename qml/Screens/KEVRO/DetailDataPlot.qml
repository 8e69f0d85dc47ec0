import QtQuick 2.15
import QtCharts 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import PlotterTypes 1.0
import TrackEnum 1.0
import "../.."
import "../Plotters"

// The detailed data of the hip unit of a processed kit: the activity class of every minute as
// blocks on a class axis, total energy and heart rate (in expert mode also the raw heart rate,
// counts and speed) over time, with the total energy as preview in the bottom bar.
PlotterController {
    id: detail
    objectName: "kevroDetailDataPlot"

    readonly property string title: qsTr("Detailed Data")
    readonly property var classNames: [qsTr("Inactivity"), qsTr("Low Activity"), qsTr("Walking"),
        qsTr("March with Backpack"), qsTr("Material Handling"), qsTr("Moderate Activity"), qsTr("Running"),
        qsTr("Sport"), qsTr("Intense Activity")]
    readonly property string hipSerial: plotWindow ? plotWindow.deviceSerial : ""

    zoomLevels: plotWindow ? plotWindow.zoomLevels : [1000000]
    defaultRangeLength: plotWindow ? plotWindow.plotterDetailLength : 1000000
    detailRangeLength: plotWindow ? plotWindow.plotterDetailLength : 1000000
    autoscaleY: false
    autoscaleYGlobal: false
    showSidebarZoomControls: false
    bottomBar.useMsPrecision: false
    bottomBar.useXZoomControls: true
    deviceSerial: hipSerial

    onDetailRangeLengthChanged: if (plotWindow && plotWindow.plotterDetailLength !== detailRangeLength)
                                    plotWindow.plotterDetailLength = detailRangeLength

    // The decimals that give ticks `span / (ticks - 1)` apart labels of their own: the last
    // digit at most half a step.
    function tickDecimals(span, ticks) {
        var step = span / Math.max(1, ticks - 1)
        if (!(step > 0))
            return 0
        return Math.max(0, Math.min(6, Math.ceil(-Math.log(step / 2) / Math.LN10)))
    }

    // Registers with the window, then shows the whole measurement centred.
    function start() {
        if (!plotWindow)
            return
        plotWindow.registerPlotterController(detail)
        if (!measurementObj)
            return
        registerPlotter(plotItem, 2, PlotterTypes.KLineSeriesType, hipSerial)
        registerXYseries(plotItem, [activitySeries], hipSerial, TrackIDs.DSP_KEVRO_CLASS_60s, true, 0, 0, 1)
        registerXYseries(plotItem, [energySeries], hipSerial, TrackIDs.DSP_KEVRO_TOTAL_EE, true, 0, 0, 1)
        registerXYseries(plotItem, [heartRateSeries], hipSerial, TrackIDs.DSP_KEVRO_HEARTRATE_AVG_2s, true, 300, 0, 1)
        registerXYseries(plotItem, [restingSeries], hipSerial, TrackIDs.DSP_KEVRO_HEARTRATE_RESTING_HR, true, 0, 0, 1)
        if (expertMode) {
            registerXYseries(plotItem, [rawHeartRateSeries], hipSerial, TrackIDs.BLE_HEARTRATE, true, 10, 0, 1)
            registerXYseries(plotItem, [countsSeries], hipSerial, TrackIDs.DSP_KEVRO_COUNTS_RELEVANT, true, 10, 0, 1)
            registerXYseries(plotItem, [speedSeries], hipSerial, TrackIDs.DSP_KEVRO_SPEED, true, 10, 0, 1)
        }
        var first = measurementObj.MinSample
        var last = measurementObj.MaxSample
        bottomBar.previewTrackIDs = [TrackIDs.DSP_KEVRO_TOTAL_EE]
        bottomBar.previewTrackDevices = [hipSerial]
        bottomBar.previewSeriesColors = ["#00bcd4"]
        setMinMaxSampleNumber(first, last)
        bottomBar.loadPreviewSeries()
        setDetailLength(Math.max(1, last - first))
        setCenterSampleNumber(first + Math.floor((last - first) / 2), false)
    }

    ResizablePlotterItem {
        id: plotItem
        objectName: "detailPlotItem"
        Layout.fillWidth: true
        showHeader: false
        closable: false
        contentHeight: Math.max(Units.dp(300), detail.height - Units.dp(160))
        plotter: chart

        ZoomablePlotter {
            id: chart
            objectName: "detailChart"
            anchors.fill: parent
            legend.visible: true

            CategoryAxis {
                id: classAxis
                min: -0.5
                max: 8.5
                gridVisible: false
                labelsFont.pixelSize: Units.dp(12)
                labelsPosition: CategoryAxis.AxisLabelsPositionOnValue
                CategoryRange { label: detail.classNames[0]; endValue: 0 }
                CategoryRange { label: detail.classNames[1]; endValue: 1 }
                CategoryRange { label: detail.classNames[2]; endValue: 2 }
                CategoryRange { label: detail.classNames[3]; endValue: 3 }
                CategoryRange { label: detail.classNames[4]; endValue: 4 }
                CategoryRange { label: detail.classNames[5]; endValue: 5 }
                CategoryRange { label: detail.classNames[6]; endValue: 6 }
                CategoryRange { label: detail.classNames[7]; endValue: 7 }
                CategoryRange { label: detail.classNames[8]; endValue: 8 }
            }
            ValueAxis {
                id: valueAxis
                min: 0
                max: 225
                // As many decimals as tell neighbouring ticks apart: the axis is scaled to the
                // series, and a total energy of a few kJ/min in whole numbers read "5 5 5 4 4".
                labelFormat: "%." + detail.tickDecimals(max - min, tickCount) + "f"
                tickCount: 10
                minorTickCount: 1
                titleText: qsTr("Total Energy [kJ/min]") + ", " + qsTr("Heart Rate [bpm]")
            }
            ScatterSeries {
                id: activitySeries
                name: qsTr("Activities")
                axisX: chart.xAxisTime
                axisYRight: classAxis
                markerShape: ScatterSeries.MarkerShapeRectangle
                markerSize: Math.max(1, 4200 * chart.plotArea.width / Math.max(1, detail.detailRangeLength))
                borderColor: "transparent"
            }
            LineSeries { id: energySeries; name: qsTr("Total Energy"); axisX: chart.xAxisTime; axisY: valueAxis }
            LineSeries { id: heartRateSeries; name: qsTr("Heart Rate"); axisX: chart.xAxisTime; axisY: valueAxis }
            LineSeries { id: restingSeries; name: qsTr("Resting Heart Rate"); axisX: chart.xAxisTime; axisY: valueAxis }
            LineSeries {
                id: rawHeartRateSeries; name: qsTr("Heart Rate Raw"); visible: expertMode
                axisX: chart.xAxisTime; axisY: valueAxis
            }
            LineSeries {
                id: countsSeries; name: qsTr("Counts"); visible: expertMode
                axisX: chart.xAxisTime; axisY: valueAxis
            }
            LineSeries {
                id: speedSeries; name: qsTr("Speed"); visible: expertMode
                axisX: chart.xAxisTime; axisY: valueAxis
            }
        }
    }
}
