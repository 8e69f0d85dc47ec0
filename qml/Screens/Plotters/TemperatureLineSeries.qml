import QtQuick 2.15
import QtCharts 2.15
import TrackEnum 1.0

// "Temp.": the temperature of the unit's air-pressure sensor on the sample axis.
ResizablePlotterItem {
    id: item
    plotter: chart

    ZoomablePlotter {
        id: chart
        anchors.fill: parent

        ValueAxis {
            id: yAxis
            titleText: "Temperature [°C]"
        }
        LineSeries {
            id: temperature
            objectName: "temperatureSeries"
            name: "Temp."
            axisX: chart.xAxisSample
            axisY: yAxis
            useOpenGL: chart.GraphicsInfo.api === GraphicsInfo.OpenGL
        }
    }

    Component.onCompleted: {
        if (plotterController)
            plotterController.registerXYseries(item, [temperature], deviceSerial, TrackIDs.MS5637_TEMP, false, 0, 0, 1)
    }
}
