import QtQuick 2.15
import QtTest 1.15
import TrackEnum 1.0
import PlottersEnum 1.0
import "../../qml"
import "../../qml/Screens/Plotters"

// The plotter page over real measurements and the real plotter backend: zoom levels, the cursor
// and its window, plot items from the catalogue with their indexes in the saved layout, the
// layout's round trip through the JSON object store (only known plot files come back), the
// catalogue's offer, and the line items' mouse requests.
Item {
    id: root
    width: 1000
    height: 800

    Component { id: pageComponent; PlotterController { anchors.fill: parent } }
    Component { id: labelComponent; PlotLabel { height: 50 } }

    TestCase {
        name: "PlotterController"
        when: windowShown

        property int unitNumber: 0xb0

        // A fresh unit per test: the saved layouts are named after measurement and unit.
        function freshUnit() {
            unitNumber += 1
            return unitNumber.toString(16)
        }

        function makePage(props) {
            var page = createTemporaryObject(pageComponent, root, props || {})
            verify(page)
            return page
        }

        // A page showing a temperature measurement of a fresh unit.
        function temperaturePage() {
            var serial = freshUnit()
            var measurement = plotFixture.unitMeasurement(serial, [TrackIDs.MS5637_TEMP], 5000, 100)
            verify(measurement)
            var page = makePage({ deviceSerial: serial })
            page.measurementObj = measurement
            page.setMinMaxSampleNumber(0, 4999)
            return page
        }

        function temperatureEntry(page, serial) {
            var index = page.plotterModel.indexOfPlot(AvailablePlotters.KTemperature, "TemperatureLineSeries.qml")
            verify(index > 0)
            var entry = page.plotterModel.entry(index)
            entry.deviceSerials = [serial]
            entry.selectedDevice = 0
            return entry
        }

        function layoutKeys(page, serial) {
            return Object.keys(page.plotterPerDevice[serial] || {}).sort()
        }

        function test_zoom_data() {
            return [
                { tag: "in from 1000", start: 1000, zoomIn: true, lengths: [750, 500, 250, 100, 100] },
                { tag: "out from 1000", start: 1000, zoomIn: false, lengths: [2000, 4000, 10000, 50000, 50000] },
                { tag: "length outside the list stays", start: 1234, zoomIn: true, lengths: [1234, 1234] }
            ]
        }
        function test_zoom(data) {
            var page = makePage({ maxSampleNumber: 100000 })
            page.setDetailLength(data.start)
            page.setCenterSampleNumber(60000, false)
            var seen = []
            for (var i = 0; i < data.lengths.length; ++i) {
                page.changeZoom(data.zoomIn)
                seen.push(page.detailRangeLength)
                compare(page.centerSampleNumber, 60000, "the window keeps its centre")
            }
            compare(seen, data.lengths)
        }

        function test_cursor_data() {
            return [
                { tag: "beyond the extent", live: false, length: 100, request: 950, cursor: 900, left: 850, right: 950, reported: 900 },
                { tag: "below 0", live: false, length: 100, request: -50, cursor: 0, left: -50, right: 50, reported: 0 },
                { tag: "inside", live: false, length: 100, request: 400, cursor: 400, left: 350, right: 450, reported: 400 },
                { tag: "live: newest sample at the right edge", live: true, length: 1000, request: 5000, cursor: 5000,
                  left: 4500, right: 5500, reported: 5499 }
            ]
        }
        function test_cursor(data) {
            var page = makePage({ liveMode: data.live })
            page.setMinMaxSampleNumber(0, 900)
            page.setDetailLength(data.length)
            var spy = createTemporaryQmlObject("import QtTest 1.15; SignalSpy { signalName: 'newSampleNumber' }", root)
            spy.target = page
            page.setCenterSampleNumber(data.request, false)
            compare(page.centerSampleNumber, data.cursor)
            compare(page.detailRangeLeft, data.left)
            compare(page.detailRangeRight, data.right)
            compare(spy.count, 1)
            compare(spy.signalArguments[0][0], data.reported)
            compare(page.bottomBar.currentSampleNumber, data.reported)
        }

        function test_moveXStaysInExtent() {
            var page = makePage()
            page.setMinMaxSampleNumber(0, 900)
            page.setDetailLength(100)
            page.setCenterSampleNumber(50, false)
            page.moveX(false)
            compare(page.centerSampleNumber, 0)
            page.setCenterSampleNumber(850, false)
            page.moveX(true)
            compare(page.centerSampleNumber, 900)
            page.moveX(false)
            compare(page.centerSampleNumber, 800)
        }

        function test_playerRunsToTheEndAndStops() {
            var page = temperaturePage()
            page.setMinMaxSampleNumber(0, 40)
            page.setDetailLength(100)
            page.setCenterSampleNumber(0, false)
            var bar = page.bottomBar
            var spy = createTemporaryQmlObject("import QtTest 1.15; SignalSpy { signalName: 'playerPosition' }", root)
            spy.target = page
            mouseClick(findChild(bar, "playButton"))
            verify(bar.playing)
            // 25 ms steps at 100 samples per second: 2.5 samples, rounded up, until the last sample.
            tryCompare(bar, "playing", false, 10000)
            compare(page.centerSampleNumber, 40)
            compare(bar.currentSampleNumber, 40)
            compare(spy.signalArguments[spy.count - 1][0], 0.4)
            // Play at the end starts again from the first sample.
            mouseClick(findChild(bar, "playButton"))
            verify(bar.playing)
            verify(page.centerSampleNumber < 40)
            bar.stopPlayback()
        }

        function test_smoothTransitionEndsAtTheTarget() {
            var page = makePage()
            page.setMinMaxSampleNumber(0, 100000)
            page.setCenterSampleNumber(1000, false)
            var seen = []
            page.newSampleNumber.connect(function (s) { seen.push(s) })
            page.smoothTransitionToSampleNumber(11000)
            tryCompare(page, "centerSampleNumber", 11000, 10000)
            // Nine steps by the factors 0 … 1 of the distance.
            tryCompare(seen, "length", 9, 10000)
            compare(seen, [1000, 1500, 2000, 3000, 6000, 9000, 10000, 10500, 11000])
        }

        function test_addedItemsTakeTheNextIndex() {
            var page = temperaturePage()
            var serial = page.deviceSerial
            var first = page.addPlotterItem(temperatureEntry(page, serial), true)
            var second = page.addPlotterItem(temperatureEntry(page, serial), true)
            verify(first && second)
            compare(layoutKeys(page, serial), ["0", "1"])
            compare(page.plotters.length, 2)
            // The column has placed both cards.
            tryVerify(function () { return second.y >= first.y + first.height })

            // Closing the first deletes index 0 only, in the page and in the saved layout.
            mouseClick(findChild(first, "closePlotButton"))
            tryCompare(page.plotters, "length", 1)
            compare(layoutKeys(page, serial), ["1"])
            var saved = helper.loadJsObject(page.layoutFileName())
            compare(Object.keys(saved[serial]).sort(), ["1"])

            // The next one goes after the survivor instead of overwriting it.
            verify(page.addPlotterItem(temperatureEntry(page, serial), true))
            compare(layoutKeys(page, serial), ["1", "2"])
            saved = helper.loadJsObject(page.layoutFileName())
            compare(Object.keys(saved[serial]).sort(), ["1", "2"])
        }

        function test_layoutRoundTripLoadsOnlyKnownFiles() {
            var page = temperaturePage()
            var serial = page.deviceSerial
            var entry = temperatureEntry(page, serial)
            var layout = {}
            layout[serial] = {
                "0": entry,
                "1": { name: "frame", qmlFileName: "../../MainWindowFrame.qml", plotterType: 1, deviceSerials: [serial], selectedDevice: 0 },
                "2": { name: "unknown", qmlFileName: "Unknown.qml", plotterType: 1, deviceSerials: [serial], selectedDevice: 0 },
                "3": { name: "nested", qmlFileName: "TemperatureLineSeries.qml/../../../MainWindowFrame.qml", plotterType: 1,
                       deviceSerials: [serial], selectedDevice: 0 },
                "4": entry
            }
            helper.saveJsObject(page.layoutFileName(), layout)

            var restored = makePage({ deviceSerial: serial })
            restored.measurementObj = page.measurementObj
            restored.instantiateStandardPlots()
            compare(restored.plotters.length, 2)
            for (var i = 0; i < restored.plotters.length; ++i)
                compare(restored.plotters[i].plotterObj.modelEntry.qmlFileName, "TemperatureLineSeries.qml")
            compare(layoutKeys(restored, serial), ["0", "1"])
            verify(!restored.chooser.opened)
        }

        function test_rawDataEditionRestoresItsPlotsAtSetUp() {
            var page = temperaturePage()
            var serial = page.deviceSerial
            var layout = {}
            layout[serial] = { "3": temperatureEntry(page, serial) }
            helper.saveJsObject(page.layoutFileName(), layout)
            var saved = helper.getSetting("selectedApp")
            helper.setSetting("selectedApp", 0)
            var fresh = makePage()
            fresh.startSetupPlotter(page.measurementObj, serial)
            helper.setSetting("selectedApp", saved)
            compare(fresh.measurementObj, page.measurementObj)
            compare(fresh.plotters.length, 1)
            compare(layoutKeys(fresh, serial), ["0"])
        }

        function test_emptyLayoutOpensTheChooser() {
            var page = temperaturePage()
            helper.saveJsObject(page.layoutFileName(), {})
            page.instantiateStandardPlots()
            compare(page.plotters.length, 0)
            tryCompare(page.chooser, "opened", true)
            page.chooser.close()
        }

        function test_catalogueOffersWhatTheTracksAllow() {
            var page = temperaturePage()
            var model = page.plotterModel
            var temperature = model.indexOfPlot(AvailablePlotters.KTemperature, "TemperatureLineSeries.qml")
            var acc = model.indexOfPlot(AvailablePlotters.KxyzAccLineSeries, "AccelerometerLineSeries.qml")
            verify(model.get(temperature).showInSelection)
            verify(!model.get(acc).showInSelection, "input tracks missing")
            verify(!model.get(0).showInSelection, "the template is never offered")

            var item = page.addPlotterItem(temperatureEntry(page, page.deviceSerial), false)
            verify(!model.get(temperature).showInSelection, "in use")
            item.destroy()
            tryVerify(function () { return model.get(temperature).showInSelection })
        }

        function test_chooserAddsTheClickedEntry() {
            var page = temperaturePage()
            page.chooser.open()
            tryCompare(page.chooser, "opened", true)
            var cards = findChild(page.chooser.contentItem, "plotterCards")
            var offered = []
            var card = null
            for (var i = 0; i < cards.children.length; ++i) {
                var c = cards.children[i]
                if (c.objectName === "plotterCard" && c.visible) {
                    offered.push(c.plotName)
                    if (c.plotName === "Temperature Line Series ")
                        card = c
                }
            }
            // The video needs no tracks; the temperature's track is there; nothing else is offered.
            compare(offered, ["VideoPlotter", "Temperature Line Series "])
            mouseClick(card)
            compare(page.plotters.length, 1)
            compare(page.plotters[0].plotterObj.modelEntry.qmlFileName, "TemperatureLineSeries.qml")
            // Without a unit list the plot shows the page's unit.
            compare(page.plotters[0].deviceSerial, page.deviceSerial)
        }

        function test_itemSeriesFollowTheCursor() {
            var page = temperaturePage()
            var item = page.addPlotterItem(temperatureEntry(page, page.deviceSerial), false)
            var series = item.plotter.series("Temp.")
            verify(series)
            page.setDetailLength(1000)
            page.setCenterSampleNumber(2000, false)
            // The window 1500..2500 with one sample beyond each edge.
            tryVerify(function () { return series.count === 1003 }, 10000)
            compare(series.at(0).x, 1499)
            compare(series.at(series.count - 1).x, 2501)
            compare(item.sampleNumber, 2000)
            compare(item.plotter.xAxisSample.min, 1500)
            compare(item.plotter.xAxisSample.max, 2500)
            // Autoscale: the window's values 750..1250 with 5 % margins.
            var yAxis = series.axisY
            compare(yAxis.min, 725)
            compare(yAxis.max, 1275)
        }

        // An accelerometer plot of the unit over a measurement that holds `tracks` (track id ->
        // values of samples 0, 1, ...: numbers for the axis tracks, [x, y, z] for the vector).
        function accelerationPlot(tracks) {
            var serial = freshUnit()
            var measurement = plotFixture.emptyUnitMeasurement(serial, 100)
            verify(measurement)
            for (var id in tracks) {
                var numbers = []
                for (var n = 0; n < tracks[id].length; ++n)
                    numbers.push(n)
                verify(plotFixture.addTrack(measurement, serial, Number(id), numbers, tracks[id]))
            }
            var page = makePage({ deviceSerial: serial })
            page.measurementObj = measurement
            page.setMinMaxSampleNumber(0, 999)
            var index = page.plotterModel.indexOfPlot(AvailablePlotters.KxyzAccLineSeries, "AccelerometerLineSeries.qml")
            var entry = page.plotterModel.entry(index)
            entry.deviceSerials = [serial]
            entry.selectedDevice = 0
            var item = page.addPlotterItem(entry, false)
            verify(item)
            page.setDetailLength(1000)
            page.setCenterSampleNumber(500, false)
            return { page: page, item: item }
        }

        // Small accelerations get a y axis near them (the item's series come from its chart),
        // also after "Autoscale Y Axis" was switched off and on.
        function test_autoscaleFitsSmallValues() {
            var x = [], y = [], z = []
            for (var n = 0; n < 1000; ++n) {
                x.push(-1.5 + (n % 10) * 0.1)
                y.push(0.25)
                z.push(1.0 + (n % 4) * 0.25)
            }
            var tracks = {}
            tracks[TrackIDs.MPU9250_ACC_X_RAW] = x
            tracks[TrackIDs.MPU9250_ACC_Y_RAW] = y
            tracks[TrackIDs.MPU9250_ACC_Z_RAW] = z
            var plot = accelerationPlot(tracks)
            // -1.5 .. 1.75 with 5 % of the span on both ends.
            var axis = plot.item.yAxis
            fuzzyCompare(axis.min, -1.6625, 1e-9)
            fuzzyCompare(axis.max, 1.9125, 1e-9)

            var box = findChild(plot.page, "autoscaleYCheck")
            mouseClick(box)
            verify(!plot.page.autoscaleY)
            axis.min = -16
            axis.max = 16
            plot.page.setCenterSampleNumber(600, false)
            compare(axis.min, -16, "no scaling while switched off")
            mouseClick(box)
            verify(plot.page.autoscaleY)
            fuzzyCompare(axis.min, -1.6625, 1e-9)
            fuzzyCompare(axis.max, 1.9125, 1e-9)
        }

        // A unit that stores its three axes as one vector track (as its live stream does): the
        // plot's axis series show the vector's components, and autoscale follows them.
        function test_accelerationFromTheVectorTrack() {
            var samples = []
            for (var n = 0; n < 1000; ++n)
                samples.push([0.01 * (n % 5), -0.5, 1.0])
            var tracks = {}
            tracks[TrackIDs.MPU9250_ACC_XYZ_RAW] = samples
            var plot = accelerationPlot(tracks)
            var chart = plot.item.plotter
            var expected = { "Acc. X": function (n) { return 0.01 * (n % 5) },
                             "Acc. Y": function () { return -0.5 }, "Acc. Z": function () { return 1.0 } }
            for (var name in expected) {
                var series = chart.series(name)
                tryVerify(function () { return series.count > 900 }, 10000, name)
                for (var i = 0; i < series.count; i += 97)
                    fuzzyCompare(series.at(i).y, expected[name](series.at(i).x), 1e-6, name + " at " + series.at(i).x)
            }
            // Shown once in the legends, though two tracks may fill them; scaled to the components.
            var legends = findChild(plot.page, "legendRepeater")
            compare(legends.count, 3)
            fuzzyCompare(plot.item.yAxis.min, -0.575, 1e-9)
            fuzzyCompare(plot.item.yAxis.max, 1.075, 1e-9)
        }

        function test_lineItemMouseRequests() {
            var page = temperaturePage()
            var item = page.addPlotterItem(temperatureEntry(page, page.deviceSerial), false)
            page.setDetailLength(1000)
            page.setCenterSampleNumber(1500, false)
            var chart = item.plotter
            compare(chart.xAxisSample.min, 1000)
            compare(chart.xAxisSample.max, 2000)
            var spy = createTemporaryQmlObject("import QtTest 1.15; SignalSpy { signalName: 'zoomX' }", root)
            spy.target = chart
            var cx = chart.width / 2
            var cy = chart.height / 2

            mouseWheel(chart, cx, cy, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare([spy.signalArguments[0][0], spy.signalArguments[0][1]], [1100, 1900])
            // The page took the request: window 1100..1900 around 1500.
            compare(page.detailRangeLength, 800)
            compare(page.detailRangeLeft, 1100)

            page.setDetailLength(1000)
            page.setCenterSampleNumber(1500, false)
            mouseWheel(chart, cx, cy, 0, -120, Qt.NoButton, Qt.ControlModifier)
            compare([spy.signalArguments[1][0], spy.signalArguments[1][1]], [900, 2100])

            // A rubber band zooms the chart only; a right click restores it.
            page.setDetailLength(1000)
            page.setCenterSampleNumber(1500, false)
            mouseDrag(chart, cx - 100, cy - 50, 200, 100)
            verify(chart.isZoomed())
            mouseClick(chart, cx, cy, Qt.RightButton)
            verify(!chart.isZoomed())
            compare(page.detailRangeLeft, 1000)
            compare(page.detailRangeRight, 2000)
        }

        function test_plotLabel_data() {
            return [
                { tag: "correct is green", text: "evaluation: Correct", color: "", acronym: false, marker: "#008000", shown: "evaluation: Correct" },
                { tag: "false is red", text: "False Negative", color: "", acronym: false, marker: "#ff0000", shown: "False Negative" },
                { tag: "others black", text: "tag", color: "", acronym: false, marker: "#000000", shown: "tag" },
                { tag: "own colour wins", text: "Correct", color: "#1e90ff", acronym: false, marker: "#1e90ff", shown: "Correct" },
                { tag: "acronym", text: "Ball Contact", color: "", acronym: true, marker: "#000000", shown: "BC" }
            ]
        }
        function test_plotLabel(data) {
            var label = createTemporaryObject(labelComponent, root, { text: data.text, labelColor: data.color,
                                                                       showAcronym: data.acronym })
            compare(String(label.markerColor), data.marker)
            compare(findChild(label, "plotLabelText").text, data.shown)
        }
    }
}
