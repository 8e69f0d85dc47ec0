import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import TrackEnum 1.0
import PlottersEnum 1.0
import PlotterTypes 1.0
import "../../../qml"

// The 3-D plot items, the magnetometer scatter and the video item on a real X server, over a
// stored measurement of one unit (orientation, acceleration, magnetometer and goniometry tracks):
// each scene renders (screenshots in "<build>/screenshots/plot_*.png") and gives its row back when
// closed, the orientation follows
// the cursor, the goniometry shows its angles and stores its zeros, the leg plot keeps its
// offsets, the projection drops the vertical, and the video plays a clip made here.
Item {
    id: root

    Window {
        id: window
        width: 1000
        height: 700
        visible: true
    }

    Component { id: pageComponent; PlotterController { anchors.fill: parent } }

    TestCase {
        name: "PlotScenes"
        when: windowShown

        property int unitNumber: 0xd00
        property var preparedLegFiles: []
        readonly property var quaternionTracks: [TrackIDs.DSP_QUAT_MADGWICK, TrackIDs.DSP_QUAT_MAHONY, TrackIDs.MPU9250_FUS_Q_DMP,
                                                 TrackIDs.MPU9250_FUS_Q_FUS, TrackIDs.MPU9250_FUS_MAD, TrackIDs.MPU9250_FUS_MAH]

        function freshUnit() {
            unitNumber += 1
            return unitNumber.toString(16)
        }

        // Rotation by n degrees about z at sample n.
        function quaternionAt(n) {
            var half = n / 2 * Math.PI / 180
            return [Math.cos(half), 0, 0, Math.sin(half)]
        }

        // Samples 0 … 199 at 100 per second: the unit turning about z, a steady acceleration, the
        // magnetic field sweeping a sphere (raw off-centre, ideal and calibrated round), and the
        // goniometry vector from sample 50 on.
        function motionMeasurement(serial) {
            var m = plotFixture.emptyUnitMeasurement(serial, 100)
            verify(m)
            var numbers = [], quats = [], gonio = []
            var field = [[], [], []], raw = [[], [], []], steady = [[], [], []]
            for (var n = 0; n < 200; ++n) {
                numbers.push(n)
                quats.push(quaternionAt(n))
                var theta = n * 0.31, phi = n * 0.07
                var unit = [Math.sin(phi) * Math.cos(theta), Math.sin(phi) * Math.sin(theta), Math.cos(phi)]
                for (var a = 0; a < 3; ++a) {
                    field[a].push(50 * unit[a])
                    raw[a].push(60 * unit[a] + 10 * (a + 1))
                    steady[a].push([0.3, -0.5, 1.0][a])
                }
            }
            for (var q = 0; q < quaternionTracks.length; ++q)
                verify(plotFixture.addTrack(m, serial, quaternionTracks[q], numbers, quats))
            var triples = [
                [[TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW, TrackIDs.MPU9250_ACC_Z_RAW], steady],
                [[TrackIDs.ACC_X_EARTH_REF, TrackIDs.ACC_Y_EARTH_REF, TrackIDs.ACC_Z_EARTH_REF], steady],
                [[TrackIDs.MPU9250_MAG_X_RAW, TrackIDs.MPU9250_MAG_Y_RAW, TrackIDs.MPU9250_MAG_Z_RAW], raw],
                [[TrackIDs.MAG_X_IDEAL, TrackIDs.MAG_Y_IDEAL, TrackIDs.MAG_Z_IDEAL], field],
                [[TrackIDs.MAG_X_COMP, TrackIDs.MAG_Y_COMP, TrackIDs.MAG_Z_COMP], field],
                [[TrackIDs.MAG_X_EARTH_REF, TrackIDs.MAG_Y_EARTH_REF, TrackIDs.MAG_Z_EARTH_REF], field]
            ]
            for (var t = 0; t < triples.length; ++t) {
                for (var c = 0; c < 3; ++c)
                    verify(plotFixture.addTrack(m, serial, triples[t][0][c], numbers, triples[t][1][c]))
            }
            // Foot 190°, shin 280°, upper leg 270°, then the foot, shin and upper-leg quaternions.
            var row = [190, 280, 270, -90, 10, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]
            var gonioNumbers = []
            for (var g = 50; g < 200; ++g) {
                gonioNumbers.push(g)
                gonio.push(row)
            }
            verify(plotFixture.addTrack(m, serial, TrackIDs.DSP_GONIO_VEC, gonioNumbers, gonio))
            return m
        }

        function makePage(serial) {
            var page = createTemporaryObject(pageComponent, window.contentItem, { deviceSerial: serial })
            verify(page)
            page.measurementObj = motionMeasurement(serial)
            page.setMinMaxSampleNumber(0, 1000)
            return page
        }

        function addItem(page, file, plotId, type) {
            // The leg plot reads its saved offsets at once; a missing file would be logged as a warning.
            var legOffsets = page.measurementObj.generateFileName() + "LegPlot" + page.deviceSerial
            if (file === "LegPlot.qml" && preparedLegFiles.indexOf(legOffsets) < 0) {
                helper.saveJsObject(legOffsets, {})
                preparedLegFiles.push(legOffsets)
            }
            var item = page.addPlotterItem({ name: file, qmlFileName: file, plotId: plotId, plotterType: type,
                                             deviceSerials: [page.deviceSerial], selectedDevice: 0,
                                             processorIds: [], outputTracks: [] }, false)
            verify(item, file)
            return item
        }

        // Distinct colours of the grabbed window inside the scene, as far as its card shows it.
        function coloursIn(scene, card, shot) {
            var path = screenshots.grab(scene, shot)
            verify(path !== "", "screenshot written")
            var p = scene.mapToItem(null, 0, 0)
            return screenshots.colourCountIn(path, Math.round(p.x), Math.round(p.y),
                                             Math.floor(Math.min(scene.width, card.width)), Math.floor(scene.height))
        }

        function test_sceneRenders_data() {
            return [
                { tag: "orientation", file: "OrientationRivedorePlot3D.qml", plotId: AvailablePlotters.KOrientationDSPMadgwick,
                  type: PlotterTypes.K3DScene, scene: "sceneView" },
                { tag: "orientation and acceleration", file: "OrientationPlot3.qml", plotId: AvailablePlotters.KDummyPlot,
                  type: PlotterTypes.K3DScene, scene: "sceneView" },
                { tag: "acceleration earth referenced", file: "AccelerationEarthReferenced3D.qml",
                  plotId: AvailablePlotters.KaccXYZrotationEarthReference, type: PlotterTypes.K3DScene, scene: "sceneView" },
                { tag: "magnetometer earth referenced", file: "MagnetometerEarthReferenced3D.qml",
                  plotId: AvailablePlotters.KmagXYZrotationEarthReference, type: PlotterTypes.K3DScene, scene: "sceneView" },
                { tag: "projection", file: "OrientationProjection.qml", plotId: AvailablePlotters.KOrientationProjection,
                  type: PlotterTypes.K3DScene, scene: "sceneView" },
                { tag: "leg", file: "LegPlot.qml", plotId: AvailablePlotters.KlegPlot6axis, type: PlotterTypes.K3DScene,
                  scene: "sceneView" },
                { tag: "goniometry", file: "GonioMetry.qml", plotId: AvailablePlotters.KGonioMetry, type: PlotterTypes.K3DScene,
                  scene: "sceneView" },
                { tag: "magnetometer scatter", file: "MagnetoCalibration.qml", plotId: AvailablePlotters.KxyzMagScatter3D,
                  type: PlotterTypes.KScatter3DType, scene: "magnetoScatter" }
            ]
        }
        function test_sceneRenders(data) {
            var page = makePage(freshUnit())
            var item = addItem(page, data.file, data.plotId, data.type)
            verify(findChild(page, "sceneRow").visible, "3-D items go into the row above the plots")
            page.setCenterSampleNumber(100, false)
            var scene = findChild(item, data.scene)
            verify(scene)
            tryVerify(function () { return scene.width > 100 && scene.height > 100 }, 5000)
            // A blank scene is one colour (its background); meshes, dots and points add shades.
            var shot = "plot_" + data.tag.replace(/ /g, "_")
            tryVerify(function () { return coloursIn(scene, item, shot) > 12 }, 15000, "scene drawn")
            // Closed by its button: the row's band goes with the last 3-D item.
            var row = findChild(page, "sceneRow")
            mouseClick(findChild(item, "closePlotButton"))
            tryVerify(function () { return !row.visible && row.height === 0 }, 5000, "the scene row is given back")
        }

        function test_orientationFollowsTheCursor_data() {
            return [
                { tag: "inside", cursor: 100, degrees: 100 },
                { tag: "beyond the last sample", cursor: 900, degrees: 199 },
                { tag: "before the first sample: unturned", cursor: -5, degrees: 0 }
            ]
        }
        function test_orientationFollowsTheCursor(data) {
            var page = makePage(freshUnit())
            var item = addItem(page, "OrientationRivedorePlot3D.qml", AvailablePlotters.KorientationVelkort6axis,
                               PlotterTypes.K3DScene)
            compare(item.quaternionTrack, TrackIDs.MPU9250_FUS_Q_DMP)
            verify(item.title.indexOf("Orientation (DMP) 6-axis for device ") === 0)
            item.sampleNumber = data.cursor
            var expected = quaternionAt(data.degrees)
            fuzzyCompare(item.orientation.scalar, expected[0], 1e-4)
            fuzzyCompare(item.orientation.z, expected[3], 1e-4)
            var euler = helper.getEulerFromQuaternion(item.orientation)
            compare(findChild(item, "yawText").text, "yaw " + euler.y.toFixed(2))
        }

        // Foot zero 5, foot 190°, shin 280°: foot 5.00 °, shin 10.00 °, ankle 177.00 °; "Set zero"
        // stores the present angles as the zeros.
        function test_goniometryAngles() {
            var page = makePage(freshUnit())
            var m = page.measurementObj
            m.setAttribute("1", 5)
            var item = addItem(page, "GonioMetry.qml", AvailablePlotters.KGonioMetry, PlotterTypes.K3DScene)
            page.setCenterSampleNumber(100, false)
            var texts = function () {
                return [findChild(item, "sampleText").text, findChild(item, "footAngleText").text,
                        findChild(item, "shinAngleText").text, findChild(item, "ankleAngleText").text]
            }
            var shown = ["Sample: 100", "Foot angle: 5.00 °", "Shin angle: 10.00 °", "° Ankle Angle: 177.00 °"]
            compare(texts(), shown)

            page.setCenterSampleNumber(120, false)
            mouseClick(findChild(item, "setZeroButton"))
            compare(Number(m.getAttribute("0", -1)), 10)
            compare(Number(m.getAttribute("1", -1)), 10)
            compare(texts(), ["Sample: 120", "Foot angle: 0.00 °", "Shin angle: 10.00 °", "° Ankle Angle: 182.00 °"])
        }

        // The sliders start from the offsets saved for the measurement and unit.
        function test_legPlotKeepsItsOffsets() {
            var page = makePage(freshUnit())
            var item = addItem(page, "LegPlot.qml", AvailablePlotters.KlegPlot6axis, PlotterTypes.K3DScene)
            compare([item.yawOffset, item.pitchOffset], [0, 0])
            item.yawOffset = 30
            item.pitchOffset = -20
            mouseClick(findChild(item, "saveOffsetsButton"))
            var saved = helper.loadJsObject(page.measurementObj.generateFileName() + "LegPlot" + page.deviceSerial)
            compare(saved.rightLeg.yawOffset, 30)
            compare(saved.rightLeg.pitchOffset, -20)
            compare(saved.leftLeg.yawOffset, 0)
            compare(saved.leftLeg.pitchOffset, 0)
            var second = addItem(page, "LegPlot.qml", AvailablePlotters.KlegPlot6axis, PlotterTypes.K3DScene)
            compare([second.yawOffset, second.pitchOffset], [30, -20])
            compare(findChild(second, "yawSlider").value, 30)

            var q = helper.normalQuat(40, Qt.vector3d(1, 0, 0))
            page.newQuat6Orientation(q)
            fuzzyCompare(second.orientation.scalar, q.scalar, 1e-6)
            fuzzyCompare(second.orientation.x, q.x, 1e-6)
        }

        // The unit's x axis seen from above, scaled to 10; straight up keeps the last dot.
        function test_projection() {
            var page = makePage(freshUnit())
            var item = addItem(page, "OrientationProjection.qml", AvailablePlotters.KOrientationProjection,
                               PlotterTypes.K3DScene)
            var steps = [
                { q: helper.normalQuat(90, Qt.vector3d(0, 0, 1)), dot: [0, 10, 0] },
                { q: helper.normalQuat(90, Qt.vector3d(0, 1, 0)), dot: [0, 10, 0] },
                { q: helper.normalQuat(45, Qt.vector3d(0, 1, 0)), dot: [10, 0, 0] },
                { q: helper.normalQuat(180, Qt.vector3d(0, 0, 1)), dot: [-10, 0, 0] }
            ]
            for (var i = 0; i < steps.length; ++i) {
                page.newMagOrientation(steps[i].q, Qt.vector3d(0, 0, 0), Qt.vector3d(0, 0, 0))
                fuzzyCompare(item.dot.x, steps[i].dot[0], 1e-4)
                fuzzyCompare(item.dot.y, steps[i].dot[1], 1e-4)
                fuzzyCompare(item.dot.z, steps[i].dot[2], 1e-4)
            }
        }

        // A clip made here plays in step with the page: with the offset 2000 ms, page 3 s seeks
        // the video to 5 s, and the playing video moves the cursor on.
        function test_videoPlaysAClip() {
            if (!mediaFixture.mediaServiceAvailable())
                skip("No media service plugin is installed (Debian: libqt5multimedia5-plugins): the video item cannot play here.")
            var page = makePage(freshUnit())
            var clip = mediaFixture.makeClip("plotclip", 100, 10)
            verify(clip !== "")
            page.measurementObj.addVideoMapping(clip)
            page.measurementObj.getVideoMapping(0).offset = 2000
            var item = addItem(page, "VideoPlotter.qml", AvailablePlotters.KVideoPlotter, PlotterTypes.KVideoPlotterType)
            compare(item.sync.offsetMs, 2000)
            tryVerify(function () { return item.player.duration > 0 }, 15000, "the clip loads")
            verify(!findChild(item, "noVideoLabel").visible)
            page.setCenterSampleNumber(300, true)
            tryVerify(function () { return Math.abs(item.player.position - 5000) < 150 }, 10000, "seek to 5 s")
            item.player.play()
            tryVerify(function () { return page.centerSampleNumber > 320 }, 10000, "the video moves the cursor")
            item.player.pause()
            var path = screenshots.grab(item, "plot_video")
            verify(path !== "")
            // The frame is fitted into the output area (bars beside it): the whole area is looked at.
            var output = findChild(item, "videoOutput")
            var p = output.mapToItem(null, 0, 0)
            verify(screenshots.colourCountIn(path, p.x, p.y, output.width, output.height) > 2, "the video shows a frame")
        }
    }
}
