import QtQuick 2.15
import QtTest 1.15
import QtCharts 2.15
import Material 0.3

// Charts need a QApplication; this runs offscreen in the QML runner to prove it has one.
Card {
    id: root
    width: 600
    height: 400

    ChartView {
        id: chart
        anchors.fill: parent
        antialiasing: true
        legend.visible: false

        ValueAxis { id: axisX; min: 0; max: 100 }
        ValueAxis { id: axisY; min: -1; max: 1 }

        LineSeries {
            id: series
            name: "Acc X"
            axisX: axisX
            axisY: axisY
        }
    }

    TestCase {
        name: "ChartView"
        when: windowShown

        function test_seriesTakesPointsAndMapsThem() {
            for (var i = 0; i <= 100; ++i)
                series.append(i, Math.sin(i / 10))
            compare(chart.count, 1)
            compare(series.count, 101)
            compare(series.at(50).x, 50)
            // The plot area maps values to positions inside the chart.
            var left = chart.mapToPosition(Qt.point(0, 0), series)
            var right = chart.mapToPosition(Qt.point(100, 0), series)
            verify(right.x > left.x)
            verify(left.x >= chart.plotArea.x - 1 && right.x <= chart.plotArea.x + chart.plotArea.width + 1)
            waitForRendering(chart)
        }
    }
}
