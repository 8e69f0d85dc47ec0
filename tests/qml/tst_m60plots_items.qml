import QtQuick 2.15
import QtTest 1.15
import TrackEnum 1.0
import PlottersEnum 1.0
import PlotterTypes 1.0
import "../../qml"
import "../../qml/Screens/Plotters"

// The plot items on the real plotter page over real measurements and the real plotter backend:
// every item file the page can create compiles from the resources; the line items fill their
// series from their tracks and pass the chart's mouse requests to the page; the ground contact
// chart reads its three units; the tag pie relabels its slices; the video synchronisation moves
// video and page against each other.
Item {
    id: root
    width: 1000
    height: 800

    Component { id: pageComponent; PlotterController { anchors.fill: parent } }
    Component { id: multiComponent; MultiLineSeries {} }
    Component { id: gctComponent; GctBars {} }
    Component { id: syncComponent; VideoSync {} }
    // Stands in for the media player: this machine may have no media service to build a real one.
    Component {
        id: playerComponent
        QtObject {
            property real position: 0
            property real duration: 60000
            property bool ready: true
            property var seeks: []
            property bool paused: false
            function seek(ms) { seeks = seeks.concat([ms]); position = ms }
            function pause() { paused = true }
        }
    }

    TestCase {
        name: "PlotItems"
        when: windowShown

        property int unitNumber: 0xc00

        function freshUnit() {
            unitNumber += 1
            return unitNumber.toString(16)
        }

        function makePage(serial, measurement, last) {
            var page = createTemporaryObject(pageComponent, root, { deviceSerial: serial })
            verify(page)
            page.measurementObj = measurement
            page.setMinMaxSampleNumber(0, last)
            return page
        }

        function entryFor(file, serials, type) {
            return { name: file, qmlFileName: file, plotId: AvailablePlotters.KDummyPlot,
                     plotterType: type || PlotterTypes.KLineSeriesType, deviceSerials: serials, selectedDevice: 0,
                     processorIds: [], outputTracks: [] }
        }

        function test_everyPlotFileCompiles() {
            var page = createTemporaryObject(pageComponent, root)
            var model = page.plotterModel
            var files = model.layoutOnlyFiles.slice()
            for (var i = 1; i < model.definitions.length; ++i) {
                if (files.indexOf(model.definitions[i].qmlFileName) < 0)
                    files.push(model.definitions[i].qmlFileName)
            }
            verify(files.length >= 25)
            for (var j = 0; j < files.length; ++j) {
                var component = Qt.createComponent("qrc:/qml/Screens/Plotters/" + files[j])
                compare(component.status, Component.Ready, files[j] + ": " + component.errorString())
            }
        }

        function test_lineItem_data() {
            var acc = [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW, TrackIDs.MPU9250_ACC_Z_RAW]
            var earth = [TrackIDs.ACC_X_EARTH_REF, TrackIDs.ACC_Y_EARTH_REF, TrackIDs.ACC_Z_EARTH_REF]
            return [
                { tag: "accelerometer", file: "AccelerometerLineSeries.qml",
                  tracks: acc.concat([TrackIDs.MPU9250_ACC_X_MPL, TrackIDs.MPU9250_ACC_Y_MPL, TrackIDs.MPU9250_ACC_Z_MPL]),
                  names: ["Acc. X", "Acc. Y", "Acc. Z", "Acc. X MPL", "Acc. Y MPL", "Acc. Z MPL"] },
                { tag: "gyroscope", file: "GyroLineSeries.qml",
                  tracks: [TrackIDs.MPU9250_GYR_X_RAW, TrackIDs.MPU9250_GYR_Y_RAW, TrackIDs.MPU9250_GYR_Z_RAW,
                           TrackIDs.MPU9250_GYR_X_MPL, TrackIDs.MPU9250_GYR_Y_MPL, TrackIDs.MPU9250_GYR_Z_MPL],
                  names: ["Gyr. X", "Gyr. Y", "Gyr. Z", "Gyr. X MPL", "Gyr. Y MPL", "Gyr. Z MPL"] },
                { tag: "magnetometer", file: "MagnetometerLineSeries.qml",
                  tracks: [TrackIDs.MPU9250_MAG_X_RAW, TrackIDs.MPU9250_MAG_Y_RAW, TrackIDs.MPU9250_MAG_Z_RAW,
                           TrackIDs.MPU9250_MAG_X_MPL, TrackIDs.MPU9250_MAG_Y_MPL, TrackIDs.MPU9250_MAG_Z_MPL,
                           TrackIDs.MAG_X_COMP, TrackIDs.MAG_Y_COMP, TrackIDs.MAG_Z_COMP,
                           TrackIDs.DSP_VEC_MAG_MAGNETOMETER, TrackIDs.DSP_VEC_MAG_COMP_MAGNETOMETER],
                  names: ["Mag. X", "Mag. Y", "Mag. Z", "Mag. X MPL", "Mag. Y MPL", "Mag. Z MPL", "Mag. X comp",
                          "Mag. Y comp", "Mag. Z comp", "Mag. Magnitude", "Mag. Magnitude comp"] },
                { tag: "earth-referenced acceleration", file: "AccelerometerLineSeriesEarthReferenced.qml",
                  tracks: earth, names: ["Acc. X earth", "Acc. Y earth", "Acc. Z earth"] },
                { tag: "ground contact", file: "GroundContactTimes.qml",
                  tracks: earth.concat([TrackIDs.DSP_GROUND_CONTACT_TOE_OFF, TrackIDs.DSP_GROUND_CONTACT_IMPACT]),
                  names: ["Acc. X earth", "Acc. Y earth", "Acc. Z earth", "ToeOff", "Impact"] },
                { tag: "air pressure", file: "AirPressureLineSeries.qml", tracks: [TrackIDs.MS5637_PRESS, TrackIDs.MS5637_ASL],
                  names: ["Air Pres.", "ASL"] },
                { tag: "absolute angles", file: "AbsoluteAngleLineSeries.qml", tracks: [TrackIDs.DSP_GONIO_X, TrackIDs.DSP_GONIO_Y],
                  names: ["Angle X", "Angle Y"] },
                { tag: "goniometry lines", file: "GoniometryLineSeries.qml",
                  tracks: [TrackIDs.DSP_GONIO_YAW, TrackIDs.DSP_GONIO_PITCH, TrackIDs.DSP_GONIO_ROLL],
                  names: ["Foot/Shin", "Shin/Upper leg", "Shin/Upper leg"] },
                { tag: "ball detection", file: "Balldetection.qml",
                  tracks: [TrackIDs.FOOTBALL_BALL_CONTACT_INDEX, TrackIDs.DSP_VEC_MAG_COMP_MAGNETOMETER,
                           TrackIDs.MAG_EARTH_ANGLE, TrackIDs.RUNNING_SPEED_ESTIMATION_RAW],
                  names: ["Ball Possession Index", "Mag. Field Magnitude comp", "Mag. Field Angle", "Raw Speed Estimation"] },
                { tag: "speed", file: "SpeedEstimation.qml", tracks: [TrackIDs.RUNNING_SPEED_ESTIMATION],
                  names: ["Speed Estimation"] },
                { tag: "three tracks", file: "TripleLineSeries.qml", tracks: acc, names: ["Acc. X", "Acc. Y", "Acc. Z"] },
                { tag: "many tracks", file: "MultiLineSeries.qml", tracks: [TrackIDs.MS5637_TEMP, TrackIDs.MS5637_PRESS],
                  names: ["Temp", "0x210"] }
            ]
        }
        // Each line fills from its own track; a Ctrl-wheel step asks the page for a window 100
        // samples narrower or wider on each side; a right click restores a rubber-band zoom of the
        // chart and leaves the page's window alone.
        function test_lineItem(data) {
            var serial = freshUnit()
            var measurement = plotFixture.unitMeasurement(serial, data.tracks, 3000, 100)
            verify(measurement)
            var page = makePage(serial, measurement, 2999)
            var item
            if (data.file === "MultiLineSeries.qml") {
                // Placed by an embedding screen, which hands over its tracks.
                // A child of the page's column: it goes with the page.
                item = multiComponent.createObject(findChild(page, "plotColumn"),
                                                   { plotterController: page, deviceSerial: serial,
                                                     trackIds: data.tracks, trackNames: ["Temp"] })
                page.registerPlotter(item, AvailablePlotters.KDummyPlot, PlotterTypes.KLineSeriesType, serial)
            } else {
                item = page.addPlotterItem(entryFor(data.file, [serial]), false)
            }
            verify(item)
            compare(item.seriesList.length, data.names.length)
            page.setDetailLength(1000)
            page.setCenterSampleNumber(1500, false)
            for (var i = 0; i < data.names.length; ++i) {
                var series = item.seriesList[i]
                compare(series.name, data.names[i])
                compare(series.axisX, item.plotter.xAxisSample)
                // The window 1000..2000 with one sample beyond each edge, the track's values n * 0.5.
                tryVerify(function () { return series.count === 1003 }, 10000, data.names[i])
                compare(series.at(0).x, 999)
                compare(series.at(0).y, 499.5)
            }

            var chart = item.plotter
            var spy = createTemporaryQmlObject("import QtTest 1.15; SignalSpy { signalName: 'zoomX' }", root)
            spy.target = chart
            mouseWheel(chart, chart.width / 2, chart.height / 2, 0, 120, Qt.NoButton, Qt.ControlModifier)
            compare([spy.signalArguments[0][0], spy.signalArguments[0][1]], [1100, 1900])
            compare([page.detailRangeLeft, page.detailRangeRight], [1100, 1900])
            mouseWheel(chart, chart.width / 2, chart.height / 2, 0, -120, Qt.NoButton, Qt.ControlModifier)
            compare([spy.signalArguments[1][0], spy.signalArguments[1][1]], [1000, 2000])
            compare([page.detailRangeLeft, page.detailRangeRight], [1000, 2000])

            mouseDrag(chart, chart.width / 2 - 100, chart.height / 2 - 40, 200, 80)
            verify(chart.isZoomed())
            mouseClick(chart, chart.width / 2, chart.height / 2, Qt.RightButton)
            verify(!chart.isZoomed())
            compare([page.detailRangeLeft, page.detailRangeRight], [1000, 2000])
            closeBeforeThePage(page, item)
        }

        // An item the test placed itself leaves the page as the close button would, while the
        // page is still there to hear it.
        function closeBeforeThePage(page, item) {
            item.destroy()
            tryCompare(page.plotters, "length", 0)
        }

        function test_groundContactTimes_data() {
            return [ { tag: "standard", expert: "false", registered: 4 }, { tag: "expert mode", expert: "true", registered: 10 } ]
        }
        // The result unit's ground contact times fill points and line with one request, on the time
        // axis; the feet's own tracks come in only in expert mode.
        function test_groundContactTimes(data) {
            var result = freshUnit()
            var left = freshUnit()
            var right = freshUnit()
            var measurement = plotFixture.emptyUnitMeasurement(result, 100)
            verify(measurement)
            var numbers = [], gct = [], rate = [], acc = []
            for (var n = 0; n < 2000; n += 40) {
                numbers.push(n)
                gct.push(100 + n % 80)
                rate.push(3 + (n % 200) / 100)
                acc.push(n / 1000)
            }
            verify(plotFixture.addTrack(measurement, result, TrackIDs.DSP_GROUND_CONTACT_TIME_LEFT, numbers, gct))
            verify(plotFixture.addTrack(measurement, result, TrackIDs.DSP_GROUND_CONTACT_TIME_RIGHT, numbers, gct))
            verify(plotFixture.addTrack(measurement, result, TrackIDs.DSP_STRIDE_RATE_FILTERED, numbers, rate))
            verify(plotFixture.addTrack(measurement, left, TrackIDs.MPU9250_ACC_Z_RAW, numbers, acc))
            var page = makePage(result, measurement, 1999)
            page.autoscaleY = false

            var saved = helper.getSetting("ExpertMode")
            helper.setSetting("ExpertMode", data.expert)
            var item = gctComponent.createObject(findChild(page, "plotColumn"),
                                                 { plotterController: page, deviceSerials: [result, left, right] })
            helper.setSetting("ExpertMode", saved === undefined ? "false" : saved)
            verify(item)
            page.registerPlotter(item, AvailablePlotters.KGctBarPlot, PlotterTypes.KLineSeriesType, result)
            verify(!item.showHeader, "neither close nor collapse button")
            var mine = page.xySeriesData.filter(function (e) { return e.Plotter === item })
            compare(mine.length, data.registered)

            page.setDetailLength(1000)
            page.setCenterSampleNumber(1000, false)
            var chart = item.plotter
            var points = chart.series("GCT Left [ms]")
            var line = chart.series("GCT Left [ms] ")
            tryVerify(function () { return points.count > 20 && line.count === points.count }, 10000)
            compare(points.axisX, chart.xAxisTime)
            compare(points.axisY.min, 70)
            compare(points.axisY.max, 200)
            var stride = chart.series("Stride Rate [steps/s]")
            tryVerify(function () { return stride.count > 20 }, 10000)
            compare(stride.axisYRight.titleText, "Stride Rate [steps/s]")
            var accLeft = chart.series("Acc. Z Left")
            if (data.expert === "true")
                tryVerify(function () { return accLeft.count > 20 }, 10000, "the left foot's acceleration")
            else
                compare(accLeft.visible, false)
            closeBeforeThePage(page, item)
        }

        // Slices from the tag statistics get short names, their count and their rounded share.
        function test_tagPieLabels() {
            var serial = freshUnit()
            var measurement = plotFixture.emptyUnitMeasurement(serial, 100)
            verify(measurement)
            measurement.insertUserAnnotationQml(serial, TrackIDs.USER_TAG_ONE_STAT, 0, {
                "evaluation: Correct type: BallContact": 3,
                "evaluation: False Negative type: BallContact": 1,
                "evaluation: False Positive type: BallContact": 0.5,
                "other": 7.5
            })
            var page = makePage(serial, measurement, 100)
            var item = page.addPlotterItem(entryFor("TagPiePlotter.qml", [serial], PlotterTypes.KPieChart), false)
            verify(item)
            var pie = findChild(item, "tagPieChart").series(0)
            page.setCenterSampleNumber(0, false)
            tryCompare(pie, "count", 4, 5000)
            var expected = ["BC Correct: 3 (25%)", "BC false negative: 1 (8%)", "BC false positive: 0.5 (4%)", "other: 7.5 (63%)"]
            var labels = function () {
                var l = []
                for (var i = 0; i < pie.count; ++i)
                    l.push(pie.at(i).label)
                return l.sort()
            }
            tryVerify(function () { return String(labels()) === String(expected) }, 5000, String(labels()))
            // The second relabelling (one second after creation) leaves finished labels alone, and so
            // does the next refill's.
            wait(1200)
            compare(labels(), expected)
            page.setCenterSampleNumber(10, false)
            tryCompare(pie, "count", 4, 5000)
            compare(labels(), expected)
        }

        function test_videoSyncPageToVideo_data() {
            return [
                { tag: "locked: page 3 s with offset 2000", locked: true, ready: true, offset: 2000, seconds: 3, position: 0,
                  seeks: [5000], paused: false, offsetAfter: 2000 },
                { tag: "locked: before the video's start", locked: true, ready: true, offset: -5000, seconds: 3, position: 0,
                  seeks: [1], paused: true, offsetAfter: -5000 },
                { tag: "locked: past the video's end", locked: true, ready: true, offset: 2000, seconds: 59, position: 0,
                  seeks: [60000], paused: true, offsetAfter: 2000 },
                { tag: "locked: video not ready", locked: true, ready: false, offset: 2000, seconds: 3, position: 0,
                  seeks: [], paused: false, offsetAfter: 2000 },
                { tag: "unlocked: the offset follows", locked: false, ready: true, offset: 2000, seconds: 3, position: 9000,
                  seeks: [], paused: false, offsetAfter: 6000 }
            ]
        }
        function test_videoSyncPageToVideo(data) {
            // Plain objects, made without a parent item.
            var player = createTemporaryObject(playerComponent, null, { ready: data.ready, position: data.position })
            var sync = createTemporaryObject(syncComponent, null, { player: player, locked: data.locked,
                                                                     offsetMs: data.offset })
            sync.pageMoved(data.seconds)
            compare(player.seeks, data.seeks)
            compare(player.paused, data.paused)
            compare(sync.offsetMs, data.offsetAfter)
        }

        // The whole loop through the real page: its cursor seeks the video; the video's position
        // moves the cursor; the echo of a seek moves nothing.
        function test_videoSyncWithThePage() {
            var serial = freshUnit()
            var measurement = plotFixture.unitMeasurement(serial, [TrackIDs.MS5637_TEMP], 2000, 100)
            var page = makePage(serial, measurement, 1999)
            var player = createTemporaryObject(playerComponent, null)
            var sync = createTemporaryObject(syncComponent, null, { player: player, offsetMs: 2000 })
            page.playerPosition.connect(sync.pageMoved)
            // The playing video reports where it is.
            var toPage = function (position) {
                player.position = position
                var ms = sync.videoMoved(position)
                if (ms >= 0)
                    page.setTime(ms)
            }

            page.setCenterSampleNumber(300, true)
            compare(player.seeks, [5000])
            toPage(5000)
            compare(page.centerSampleNumber, 300, "the seek's echo")
            toPage(8000)
            compare(page.centerSampleNumber, 600)

            sync.locked = false
            toPage(9000)
            compare(page.centerSampleNumber, 600, "unlocked, the video moves alone")
            compare(sync.offsetMs, 3000)
            page.setCenterSampleNumber(700, true)
            compare(player.seeks, [5000])
            compare(sync.offsetMs, 2000)
            page.playerPosition.disconnect(sync.pageMoved)
        }
    }
}
