import QtQuick 2.15
import QtCharts 2.15
import TrackEnum 1.0

// "Ground Contact Time" of a running kit on the time axis: the left and right ground contact
// times as labelled points joined by lines, the filtered stride rate and flight time, and in
// expert mode their raw values and the feet's vertical acceleration and rotation. `deviceSerials`
// holds the kit's result unit, then the left and the right foot unit. The card has neither a
// close nor a collapse button.
ResizablePlotterItem {
    id: item
    plotter: chart
    showHeader: false
    closable: false

    property var deviceSerials: modelEntry && modelEntry.deviceSerials ? modelEntry.deviceSerials : []
    // With the raw series, as expert mode shows them.
    property bool showRawSeries: String(helper.getSetting("ExpertMode")) === "true"
    readonly property color leftColor: "#00bcd4"
    readonly property color rightColor: "#7b60ca"

    ZoomablePlotter {
        id: chart
        anchors.fill: parent
        title: qsTr("Ground Contact Time")

        ValueAxis { id: gctAxis; titleText: "GCT [ms]"; min: 70; max: 200 }
        ValueAxis { id: rateAxis; titleText: "Stride Rate [steps/s]"; min: 2; max: 8 }
        ValueAxis { id: flightAxis; titleText: "Flight Time [ms]"; min: 70; max: 200 }
        ValueAxis { id: accAxis; titleText: "Acceleration [g]"; min: -16; max: 16; visible: item.showRawSeries }
        ValueAxis { id: gyrAxis; titleText: "Rotation [deg/s]"; min: -2000; max: 2000; visible: item.showRawSeries }

        ScatterSeries {
            id: gctLeft
            name: "GCT Left [ms]"
            color: item.leftColor
            borderColor: item.leftColor
            markerShape: ScatterSeries.MarkerShapeRectangle
            markerSize: 10
            pointLabelsVisible: true
            pointLabelsFormat: "@yPoint"
            pointLabelsClipping: false
            axisX: chart.xAxisTime
            axisY: gctAxis
        }
        LineSeries { id: gctLeftLine; name: "GCT Left [ms] "; color: item.leftColor; axisX: chart.xAxisTime; axisY: gctAxis }
        ScatterSeries {
            id: gctRight
            name: "GCT Right [ms]"
            color: item.rightColor
            borderColor: item.rightColor
            markerShape: ScatterSeries.MarkerShapeCircle
            markerSize: 10
            pointLabelsVisible: true
            pointLabelsFormat: "@yPoint"
            pointLabelsClipping: false
            axisX: chart.xAxisTime
            axisY: gctAxis
        }
        LineSeries { id: gctRightLine; name: "GCT Right [ms] "; color: item.rightColor; axisX: chart.xAxisTime; axisY: gctAxis }
        LineSeries { id: strideRate; name: "Stride Rate [steps/s]"; color: "red"; axisX: chart.xAxisTime; axisYRight: rateAxis }
        LineSeries { id: flightTime; name: "Flight Time [ms]"; color: "green"; axisX: chart.xAxisTime; axisYRight: flightAxis }

        // Expert mode only: raw rate and flight time, the feet's vertical acceleration and rotation.
        LineSeries { id: strideRateRaw; name: "Stride Rate Raw [steps/s]"; color: "orange"; visible: item.showRawSeries; axisX: chart.xAxisTime; axisYRight: rateAxis }
        LineSeries { id: flightTimeRaw; name: "Flight Time Raw [ms]"; color: "blue"; visible: item.showRawSeries; axisX: chart.xAxisTime; axisYRight: flightAxis }
        LineSeries { id: accLeft; name: "Acc. Z Left"; color: item.leftColor; visible: item.showRawSeries; axisX: chart.xAxisTime; axisY: accAxis }
        LineSeries { id: accRight; name: "Acc. Z Right"; color: item.rightColor; visible: item.showRawSeries; axisX: chart.xAxisTime; axisY: accAxis }
        LineSeries { id: gyrLeft; name: "Gyr. Y Left"; color: "darkcyan"; visible: item.showRawSeries; axisX: chart.xAxisTime; axisY: gyrAxis }
        LineSeries { id: gyrRight; name: "Gyr. Y Right"; color: "purple"; visible: item.showRawSeries; axisX: chart.xAxisTime; axisY: gyrAxis }
    }

    function register(series, unitIndex, trackId) {
        var serial = deviceSerials[unitIndex]
        if (plotterController && serial)
            plotterController.registerXYseries(item, series, serial, trackId, true, 0, 0, 1)
    }

    Component.onCompleted: {
        // Points and their line share one registration: one request fills both.
        register([gctLeft, gctLeftLine], 0, TrackIDs.DSP_GROUND_CONTACT_TIME_LEFT)
        register([gctRight, gctRightLine], 0, TrackIDs.DSP_GROUND_CONTACT_TIME_RIGHT)
        register([strideRate], 0, TrackIDs.DSP_STRIDE_RATE_FILTERED)
        register([flightTime], 0, TrackIDs.DSP_FLIGHT_TIME_FILTERED)
        if (showRawSeries) {
            register([strideRateRaw], 0, TrackIDs.DSP_STRIDE_RATE)
            register([flightTimeRaw], 0, TrackIDs.DSP_FLIGHT_TIME)
            register([accLeft], 1, TrackIDs.MPU9250_ACC_Z_RAW)
            register([accRight], 2, TrackIDs.MPU9250_ACC_Z_RAW)
            register([gyrLeft], 1, TrackIDs.DSP_GYR_Y_COMP)
            register([gyrRight], 2, TrackIDs.DSP_GYR_Y_COMP)
        }
    }
}
