import QtQuick 2.15
import QtCharts 2.15

// A line plot item: one line series per entry of `lines` ({ name, trackId, serial (optional),
// vectorTrackId and component (optional) }), created when the item is complete, all on one y
// axis, registered with the plotter page so that every cursor move refills them from their tracks
// (sample axis unless `useTimeAxis`). An entry with a vector track is filled from that track's
// component where the unit stores the axes as one vector track (as its live stream does).
ResizablePlotterItem {
    id: item
    plotter: chart

    property var lines: []
    property string yTitle: ""
    property real yMin: -16
    property real yMax: 16
    property bool useTimeAxis: false
    property alias yAxis: axisY
    property alias chart: chart
    // The created series, in the order of `lines`.
    property var seriesList: []

    ZoomablePlotter {
        id: chart
        anchors.fill: parent

        ValueAxis {
            id: axisY
            titleText: item.yTitle
            min: item.yMin
            max: item.yMax
        }
    }

    Component.onCompleted: {
        var axisX = useTimeAxis ? chart.xAxisTime : chart.xAxisSample
        var made = []
        for (var i = 0; i < lines.length; ++i) {
            var series = chart.createSeries(ChartView.SeriesTypeLine, lines[i].name, axisX, axisY)
            // A series made this way is attached to its axes but does not name them; the y
            // axis is where the plotter page's autoscale finds the scale to set.
            series.axisY = axisY
            series.useOpenGL = chart.GraphicsInfo.api === GraphicsInfo.OpenGL
            made.push(series)
            if (plotterController) {
                var serial = lines[i].serial || deviceSerial
                plotterController.registerXYseries(item, [series], serial, lines[i].trackId, useTimeAxis, 0, 0, 1)
                if (lines[i].vectorTrackId !== undefined)
                    plotterController.registerXYseries(item, [series], serial, lines[i].vectorTrackId, useTimeAxis, 0,
                                                       0, 1, lines[i].component)
            }
        }
        seriesList = made
    }
}
