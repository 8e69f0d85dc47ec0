import QtQuick 2.15
import QtCharts 2.15
import Material 0.3

// A cardio signal on the sample axis: one line series in millivolts. Its series is not
// registered with the plot page; the item leaves the page's list when it goes.
ResizablePlotterItem {
    id: item
    objectName: "cardioPlotter"
    showHeader: false
    deviceSerial: "456"
    plotter: chart

    property int trackID: 0

    ZoomablePlotter {
        id: chart
        anchors.fill: parent
        showCursor: false

        ValueAxis {
            id: yAxis
            titleText: "Signal [mV]"
            labelsFont.pixelSize: Units.dp(12)
        }
        LineSeries {
            id: signal
            objectName: "cardioSeries"
            axisX: chart.xAxisSample
            axisY: yAxis
            useOpenGL: chart.GraphicsInfo.api === GraphicsInfo.OpenGL
        }
    }

    Component.onDestruction: if (plotterController) plotterController.unRegisterPlotter(item)
}
