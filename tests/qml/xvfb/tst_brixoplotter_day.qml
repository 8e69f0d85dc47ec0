import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import "../../../qml/Screens/BRIXO"

// The bedside plotter over a synthetic day of bed data on a real X server: traffic-light areas
// and the microactivity with two pauses, grabbed to "<build>/screenshots/bedside_plotter_day.png",
// and the day scrolled back hour by hour.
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

        readonly property real start: Date.UTC(2026, 11, 13, 23, 0, 0)

        // The minutes without microactivity: 30 minutes from 03:00 and 2 hours from 14:00.
        function pausedMinutes() {
            var pauses = []
            for (var m = 240; m < 270; ++m)
                pauses.push(m)
            for (m = 900; m < 1020; ++m)
                pauses.push(m)
            return pauses
        }

        function test_dayScreenshot() {
            var pauses = pausedMinutes()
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

        // "<" steps back an hour at a time through the whole day. The microactivity has a sample
        // every minute (1200 samples) and a pause longer than 100 s drops to 0: a window over
        // continuous data starts at the sample left of it, without a drop at its left edge; a
        // window after a pause starts with the drop; the first hour has no sample left of it.
        function test_scrollTheDay() {
            var pauses = pausedMinutes()
            var present = function (minute) { return minute >= 0 && minute < 1440 && pauses.indexOf(minute) < 0 }
            var x = function (minute) { return start + minute * 1200 * 50 }
            var point = function (minute) { return Qt.point(x(minute), 1 + (minute * 7 % 80) / 10) }
            var drop = function (xValue) { return Qt.point(xValue, 0) }
            hospitalController.measurement = plotFixture.bedMeasurement(start, 24 * 3600, pauses)
            verify(hospitalController.measurement)
            plotter.refresh()
            mouseClick(findChild(plotter, "zoomButton_1h"))
            var controller = plotter.plotterController
            var micro = findChild(plotter, "microactivityPlot").plotter.series("Microactivity 15min")
            var continuous = 0
            for (var hour = 23; hour >= 0; --hour) {
                if (hour < 23)
                    mouseClick(findChild(plotter, "backButton"))
                tryCompare(controller, "detailRangeRight", (hour + 1) * 72000, 10000)
                var first = 60 * hour
                while (first <= 60 * (hour + 1) && !present(first))
                    ++first
                if (first > 60 * (hour + 1))
                    continue // no sample in the window: the series stays as it was
                var last = 60 * (hour + 1)
                while (!present(last))
                    --last
                var before = first - 1
                while (before >= 0 && !present(before))
                    --before
                var after = last + 1
                while (after < 1440 && !present(after))
                    ++after
                // The series holds this window once it has an hour's points (at most 61 samples,
                // two edge points and the drops) and ends with the window's end.
                var end = after >= 1440 ? point(last) : (after - last) * 1200 > 2000 ? drop(x(60 * (hour + 1)))
                                                                                         : point(after)
                tryVerify(function () {
                    var n = micro.count
                    return n > 1 && n <= 70 && micro.at(n - 1).x === end.x && micro.at(n - 1).y === end.y
                }, 10000, "hour " + hour)
                var head = [point(first)]
                if (hour > 0 && (first - before) * 1200 > 2000)
                    head = [drop(x(60 * hour)), drop(x(first) - 1), point(first)]
                else if (hour > 0)
                    head = [point(before), point(first)]
                for (var i = 0; i < head.length; ++i) {
                    compare(micro.at(i).x, head[i].x, "hour " + hour + ", x of point " + i)
                    compare(micro.at(i).y, head[i].y, "hour " + hour + ", y of point " + i)
                }
                if (head.length === 2) {
                    verify(micro.at(0).y !== 0 && micro.at(1).y !== 0, "no drop at the left edge of hour " + hour)
                    ++continuous
                }
            }
            // Every hour but the first, those right after the pauses and the one inside.
            compare(continuous, 19)
            hospitalController.measurement = null
        }
    }
}
