import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "../../../qml/Screens/BRIXO"

// The bedside plotter over a synthetic day of bed data on a real X server: traffic-light areas
// and the microactivity with two pauses, grabbed to "<build>/screenshots/bedside_plotter_day.png".
Item {
    id: root

    Window {
        id: window
        width: 1024
        height: 600
        visible: true

        BrixoPlotter {
            id: plotter
            anchors.fill: parent
            now: function () { return Date.UTC(2026, 11, 14, 23, 0, 0) }
        }
    }

    TestCase {
        name: "BrixoPlotterDay"
        when: windowShown

        function test_dayScreenshot() {
            var start = Date.UTC(2026, 11, 13, 23, 0, 0)
            // 24 hours; the microactivity pauses for 30 minutes at 03:00 and 2 hours at 14:00.
            var pauses = []
            for (var m = 240; m < 270; ++m)
                pauses.push(m)
            for (m = 900; m < 1020; ++m)
                pauses.push(m)
            hospitalController.measurement = plotFixture.bedMeasurement(start, 24 * 3600, pauses)
            verify(hospitalController.measurement)
            plotter.refresh()
            var micro = findChild(plotter, "microactivityPlot").plotter.series("Microactivity 15min")
            var green = findChild(plotter, "statePlot").plotter.series("Good Activity").upperSeries
            tryVerify(function () { return micro.count >= 1440 - pauses.length && green.count > 0 }, 20000)
            waitForRendering(plotter, 10000)
            var path = screenshots.grab(plotter, "bedside_plotter_day")
            verify(path !== "", "screenshot written")
            verify(screenshots.colourCount(path) > 8, "areas, lines and labels drawn")
            hospitalController.measurement = null
        }
    }
}
