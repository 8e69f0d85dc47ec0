import QtQuick 2.15
import TrackEnum 1.0
import PlottersEnum 1.0
import PlotterTypes 1.0

// The plot catalogue: one entry per kind of plot the chooser can offer. The rows carry the
// scalar roles and the per-measurement flags; the track and processor lists of an entry stay in
// `definitions` (a list model would turn them into nested models) and come back through entry().
ListModel {
    id: model

    // Processor ids of the processor controller (its enumeration is not published to the screens).
    readonly property int kQuaternionProcessorMahony: 2049
    readonly property int kQuaternionProcessorMadgwick: 2050
    readonly property int kMagnetoCompensationProcessor: 2306

    readonly property var rawAccGyr: [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW, TrackIDs.MPU9250_ACC_Z_RAW,
                                      TrackIDs.MPU9250_GYR_X_RAW, TrackIDs.MPU9250_GYR_Y_RAW, TrackIDs.MPU9250_GYR_Z_RAW]
    readonly property var rawMag: [TrackIDs.MPU9250_MAG_X_RAW, TrackIDs.MPU9250_MAG_Y_RAW, TrackIDs.MPU9250_MAG_Z_RAW]
    readonly property var compMag: [TrackIDs.MAG_X_COMP, TrackIDs.MAG_Y_COMP, TrackIDs.MAG_Z_COMP]
    readonly property var earthAcc: [TrackIDs.ACC_X_EARTH_REF, TrackIDs.ACC_Y_EARTH_REF, TrackIDs.ACC_Z_EARTH_REF]

    readonly property var definitions: [
        { name: "Template", plotId: AvailablePlotters.KDummyPlot, qmlFileName: "", plotterType: 0,
          inputTracks: [], outputTracks: [], processorIds: [] },
        { name: qsTr("VideoPlotter"), plotId: AvailablePlotters.KVideoPlotter, qmlFileName: "VideoPlotter.qml",
          plotterType: PlotterTypes.KVideoPlotterType, inputTracks: [], outputTracks: [], processorIds: [] },
        { name: qsTr("GonioMetry Line Series "), plotId: AvailablePlotters.KGonioLineSeries,
          qmlFileName: "GoniometryLineSeries.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: [TrackIDs.DSP_GONIO_YAW, TrackIDs.DSP_GONIO_PITCH, TrackIDs.DSP_GONIO_ROLL],
          outputTracks: [], processorIds: [] },
        { name: qsTr("Absolute Angles Line Series "), plotId: AvailablePlotters.KAbsoluteAngleLineSeries,
          qmlFileName: "AbsoluteAngleLineSeries.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: [TrackIDs.DSP_GONIO_X, TrackIDs.DSP_GONIO_Y], outputTracks: [], processorIds: [] },
        { name: qsTr("Ground Contact "), plotId: AvailablePlotters.KStrideLength, qmlFileName: "GroundContactTimes.qml",
          plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: [TrackIDs.DSP_GROUND_CONTACT_TOE_OFF, TrackIDs.DSP_GROUND_CONTACT_IMPACT],
          outputTracks: [], processorIds: [] },
        { name: qsTr("Accelerometer Line Series "), plotId: AvailablePlotters.KxyzAccLineSeries,
          qmlFileName: "AccelerometerLineSeries.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: rawAccGyr.slice(0, 3), outputTracks: [], processorIds: [] },
        { name: qsTr("Gyroscope Line Series "), plotId: AvailablePlotters.KxyzGyrLineSeries,
          qmlFileName: "GyroLineSeries.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: rawAccGyr.slice(3, 6), outputTracks: [], processorIds: [] },
        { name: qsTr("Magnetometer Line Series "), plotId: AvailablePlotters.KxyzMagLineSeries,
          qmlFileName: "MagnetometerLineSeries.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: rawMag, outputTracks: compMag, processorIds: [kMagnetoCompensationProcessor] },
        { name: qsTr("Air Pressure Line Series "), plotId: AvailablePlotters.KAirPressureSeries,
          qmlFileName: "AirPressureLineSeries.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: [TrackIDs.MS5637_PRESS, TrackIDs.MS5637_ASL], outputTracks: [], processorIds: [] },
        { name: qsTr("Temperature Line Series "), plotId: AvailablePlotters.KTemperature,
          qmlFileName: "TemperatureLineSeries.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: [TrackIDs.MS5637_TEMP], outputTracks: [], processorIds: [] },
        { name: qsTr("Accelerometer Earth Reference Line Series "), plotId: AvailablePlotters.KxyzAccLineSeriesEarthRef,
          qmlFileName: "AccelerometerLineSeriesEarthReferenced.qml", plotterType: PlotterTypes.KLineSeriesType,
          inputTracks: earthAcc, outputTracks: [], processorIds: [] },
        { name: qsTr("Orientation 3D Madgwick"), plotId: AvailablePlotters.KOrientationDSPMadgwick,
          qmlFileName: "OrientationRivedorePlot3D.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: rawAccGyr, outputTracks: [TrackIDs.DSP_QUAT_MADGWICK],
          processorIds: [kQuaternionProcessorMadgwick] },
        { name: qsTr("Orientation 3D Mahony"), plotId: AvailablePlotters.KOrientationDSPMahony,
          qmlFileName: "OrientationRivedorePlot3D.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: rawAccGyr, outputTracks: [TrackIDs.DSP_QUAT_MAHONY],
          processorIds: [kQuaternionProcessorMahony] },
        { name: qsTr("Orientation 3D 6Axis DMP"), plotId: AvailablePlotters.KorientationVelkort6axis,
          qmlFileName: "OrientationRivedorePlot3D.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: [TrackIDs.MPU9250_FUS_Q_DMP], outputTracks: [], processorIds: [] },
        { name: qsTr("Orientation 3D MAD"), plotId: AvailablePlotters.KorientationVelkort_MPU_MAD,
          qmlFileName: "OrientationRivedorePlot3D.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: [TrackIDs.MPU9250_FUS_MAD], outputTracks: [], processorIds: [] },
        { name: qsTr("Orientation 3D MAH"), plotId: AvailablePlotters.KorientationVelkort_MPU_MAH,
          qmlFileName: "OrientationRivedorePlot3D.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: [TrackIDs.MPU9250_FUS_MAH], outputTracks: [], processorIds: [] },
        { name: qsTr("Orientation 3D 9Axis MPL"), plotId: AvailablePlotters.KorientationVelkort9axis,
          qmlFileName: "OrientationRivedorePlot3D.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: [TrackIDs.MPU9250_FUS_Q_FUS], outputTracks: [], processorIds: [] },
        { name: qsTr("Magnetometer Calibration"), plotId: AvailablePlotters.KxyzMagScatter3D,
          qmlFileName: "MagnetoCalibration.qml", plotterType: PlotterTypes.KScatter3DType,
          inputTracks: rawMag, outputTracks: compMag, processorIds: [kMagnetoCompensationProcessor] },
        { name: qsTr("Acceleration Earth referenced 3D "), plotId: AvailablePlotters.KaccXYZrotationEarthReference,
          qmlFileName: "AccelerationEarthReferenced3D.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: earthAcc, outputTracks: [], processorIds: [] },
        { name: qsTr("OrientationProjection"), plotId: AvailablePlotters.KOrientationProjection,
          qmlFileName: "OrientationProjection.qml", plotterType: PlotterTypes.K3DScene,
          inputTracks: [TrackIDs.MPU9250_FUS_Q_DMP], outputTracks: [], processorIds: [] }
    ]

    // Plot items outside the catalogue that a saved layout may name; with the catalogue's files
    // they are the only files a layout can bring onto the page.
    readonly property var layoutOnlyFiles: ["Balldetection.qml", "SpeedEstimation.qml", "TagPiePlotter.qml",
        "LegPlot.qml", "MagnetometerEarthReferenced3D.qml", "GctBars.qml", "TripleLineSeries.qml",
        "MultiLineSeries.qml", "GonioMetry.qml", "OrientationPlot3.qml", "SingleValue3D.qml"]

    function iconFor(type) {
        if (type === PlotterTypes.KLineSeriesType)
            return "action/timeline"
        if (type === PlotterTypes.K3DScene)
            return "action/3d_rotation"
        if (type === PlotterTypes.KVideoPlotterType)
            return "av/videocam"
        return "editor/multiline_chart"
    }

    Component.onCompleted: {
        for (var i = 0; i < definitions.length; ++i) {
            var d = definitions[i]
            var type = d.plotterType === 0 ? PlotterTypes.KLineSeriesType : d.plotterType
            append({ name: d.name, plotId: d.plotId, qmlFileName: d.qmlFileName, plotterType: type,
                     iconName: iconFor(type), allNeeedTracksAvailable: false, inUse: i === 0,
                     showInSelection: false, processed: false })
        }
    }

    // The whole entry at index as a plain object (lists included).
    function entry(index) {
        if (index < 0 || index >= count)
            return null
        var row = get(index)
        var d = definitions[index]
        return { name: row.name, plotId: row.plotId, qmlFileName: row.qmlFileName, plotterType: row.plotterType,
                 iconName: row.iconName, allNeeedTracksAvailable: row.allNeeedTracksAvailable, inUse: row.inUse,
                 showInSelection: row.showInSelection, processed: row.processed, deviceSerials: [],
                 inputTracks: d.inputTracks.slice(), outputTracks: d.outputTracks.slice(),
                 processorIds: d.processorIds.slice() }
    }

    // Index of the catalogue entry with that plot id and file, -1 when there is none.
    function indexOfPlot(plotId, fileName) {
        for (var i = 1; i < count; ++i) {
            if (get(i).plotId === plotId && get(i).qmlFileName === fileName)
                return i
        }
        return -1
    }

    // True for a plain file name of the catalogue or of the other plot items, compared exactly.
    function isKnownFile(fileName) {
        if (typeof fileName !== "string" || fileName === "")
            return false
        for (var i = 1; i < definitions.length; ++i) {
            if (definitions[i].qmlFileName === fileName)
                return true
        }
        return layoutOnlyFiles.indexOf(fileName) >= 0
    }

    function setInUse(plotId, fileName, used) {
        var i = indexOfPlot(plotId, fileName)
        if (i < 0)
            return
        setProperty(i, "inUse", used)
        setProperty(i, "showInSelection", used ? false : get(i).allNeeedTracksAvailable)
    }

    // The three axes of a motion sensor and the vector track a live stream carries them in.
    readonly property var axisVectors: [
        { axes: rawAccGyr.slice(0, 3), vector: TrackIDs.MPU9250_ACC_XYZ_RAW },
        { axes: rawAccGyr.slice(3, 6), vector: TrackIDs.MPU9250_GYR_XYZ_RAW },
        { axes: rawMag, vector: TrackIDs.MPU9250_MAG_XYZ_RAW }
    ]

    function hasAll(measurement, serial, tracks) {
        for (var i = 0; i < tracks.length; ++i) {
            if (!measurement.hasDeviceTrack(serial, tracks[i]))
                return false
        }
        return true
    }

    // True when a live stream of these tracks (ids) fills every one: as itself, or an axis as its
    // sensor's vector track.
    function streamCarriesAll(liveTracks, tracks) {
        for (var i = 0; i < tracks.length; ++i) {
            var carried = liveTracks.indexOf(tracks[i]) >= 0
            for (var v = 0; v < axisVectors.length && !carried; ++v)
                carried = axisVectors[v].axes.indexOf(tracks[i]) >= 0 && liveTracks.indexOf(axisVectors[v].vector) >= 0
            if (!carried)
                return false
        }
        return true
    }

    // Flags of every entry for the unit's tracks in the measurement. With `liveTracks` (a live
    // view) an entry is offered only when the unit's stream carries its tracks: the recording's
    // other tracks stay empty while it streams.
    function updateAvailability(measurement, serial, liveTracks) {
        var live = liveTracks !== undefined && liveTracks !== null
        for (var i = 1; i < count; ++i) {
            var d = definitions[i]
            var available = measurement ? (live ? streamCarriesAll(liveTracks, d.inputTracks)
                                                : hasAll(measurement, serial, d.inputTracks)) : false
            var processed = measurement && !live ? hasAll(measurement, serial, d.outputTracks) : false
            setProperty(i, "allNeeedTracksAvailable", available)
            setProperty(i, "processed", processed)
            setProperty(i, "showInSelection", available && !get(i).inUse)
        }
    }
}
