import QtQuick 2.15
import QtTest 1.15
import "../../qml/Screens/BRIXO"

// The bedside plotter over a real bed measurement and the real plotter backend: the window ends
// at the present, "<" and ">" stop the auto refresh, the zoom buttons' lengths and highlight,
// the microactivity's gaps for pauses, and "Close".
Item {
    id: root
    width: 1100
    height: 800

    Component { id: plotterComponent; BrixoPlotter { anchors.fill: parent } }

    TestCase {
        name: "BrixoPlotter"
        when: windowShown

        readonly property real present: Date.UTC(2026, 11, 14, 12, 0, 0)

        // A page over a bed measurement started `secondsAgo` before the fixed present.
        function makePlotter(secondsAgo, pauses) {
            hospitalController.measurement = plotFixture.bedMeasurement(present - secondsAgo * 1000, secondsAgo,
                                                                         pauses || [])
            verify(hospitalController.measurement)
            var page = createTemporaryObject(plotterComponent, root, { now: function () { return present } })
            verify(page)
            return page
        }

        function button(page, name) {
            var b = findChild(page, name)
            verify(b, name)
            return b
        }

        function cleanup() {
            hospitalController.measurement = null
        }

        function test_windowEndsAtThePresent() {
            var page = makePlotter(600)
            var plotter = page.plotterController
            // At first the 24-hour window.
            compare(plotter.detailRangeLength, 1728000)
            compare(plotter.detailRangeRight, 12000)
            mouseClick(button(page, "zoomButton_1h"))
            compare(plotter.minSampleNumber, 0)
            compare(plotter.maxSampleNumber, 12000)
            compare(plotter.detailRangeLeft, -60000)
            compare(plotter.detailRangeRight, 12000)
        }

        function test_zoomButtons_data() {
            return [
                { tag: "15min", length: 18000 },
                { tag: "1h", length: 72000 },
                { tag: "6h", length: 432000 },
                { tag: "12h", length: 864000 },
                { tag: "24h", length: 1728000 }
            ]
        }
        function test_zoomButtons(data) {
            var page = makePlotter(7200)
            mouseClick(button(page, "zoomButton_" + data.tag))
            compare(page.plotterController.detailRangeLength, data.length)
            compare(page.plotterController.detailRangeRight, 7200 * 20)
            var names = ["15min", "1h", "6h", "12h", "24h"]
            for (var i = 0; i < names.length; ++i)
                compare(button(page, "zoomButton_" + names[i]).isHighlighted, names[i] === data.tag, names[i])
        }

        function test_backStopsAutoRefresh() {
            var page = makePlotter(7200)
            var plotter = page.plotterController
            mouseClick(button(page, "zoomButton_1h"))
            mouseClick(findChild(page, "autoRefreshCheck"))
            verify(page.autorefresh)
            verify(findChild(page, "autoRefreshTimer").running)

            mouseClick(button(page, "backButton"))
            verify(!page.autorefresh)
            verify(!findChild(page, "autoRefreshTimer").running, "no refresh pulls the window back")
            // One window length back, smoothly.
            tryCompare(plotter, "detailRangeRight", 144000 - 72000, 10000)
            verify(button(page, "zoomButton_1h").isHighlighted)

            mouseClick(button(page, "forwardButton"))
            tryCompare(plotter, "detailRangeRight", 144000, 10000)
            verify(!page.autorefresh)
            verify(button(page, "zoomButton_1h").isHighlighted)
        }

        function test_autoRefreshFollowsThePresent() {
            var page = makePlotter(3600)
            var plotter = page.plotterController
            mouseClick(button(page, "zoomButton_1h"))
            var timer = findChild(page, "autoRefreshTimer")
            page.autorefresh = true
            // The present moves on by a minute; the next tick moves the window with it.
            page.now = function () { return present + 60000 }
            timer.triggered()
            compare(plotter.detailRangeRight, 3660 * 20)
        }

        function test_microactivityGaps_data() {
            return [
                { tag: "no pause", pauses: [], gaps: 0 },
                { tag: "pause of 5 minutes", pauses: [20, 21, 22, 23], gaps: 1 },
                { tag: "two pauses", pauses: [10, 30, 31], gaps: 2 }
            ]
        }
        function test_microactivityGaps(data) {
            var page = makePlotter(3600, data.pauses)
            var series = findChild(page, "microactivityPlot").plotter.series("Microactivity 15min")
            verify(series)
            mouseClick(button(page, "zoomButton_1h"))
            // Samples once a minute; a pause longer than 100 s adds a drop to 0 at both ends.
            tryVerify(function () { return series.count >= 60 - data.pauses.length }, 10000)
            var zeros = 0
            for (var i = 0; i < series.count; ++i) {
                if (series.at(i).y === 0)
                    zeros += 1
            }
            compare(zeros, data.gaps * 2)
        }

        function test_statesFilled() {
            var page = makePlotter(4 * 3600)
            var chart = findChild(page, "statePlot").plotter
            // Five area series (and the chart's hidden label anchor).
            var names = ["No Activity", "Minimal Activity", "Sensor Offline", "Bed Empty", "Good Activity"]
            for (var i = 0; i < names.length; ++i) {
                var area = chart.series(names[i])
                verify(area, names[i])
                tryVerify(function () { return area.upperSeries.count > 0 }, 10000, names[i])
            }
            // The good state holds the first 90 minutes.
            var green = chart.series("Good Activity").upperSeries
            compare(green.at(0).y, 1)
        }

        function test_closeStopsRefreshAndSignals() {
            var page = makePlotter(600)
            var spy = createTemporaryQmlObject("import QtTest 1.15; SignalSpy { signalName: 'close' }", root)
            spy.target = page
            page.autorefresh = true
            mouseClick(button(page, "closeButton"))
            compare(spy.count, 1)
            verify(!page.autorefresh)
        }
    }
}
