import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import Material 0.3
import PlotterTypes 1.0
import TrackEnum 1.0
import "Models"
import "Dialogs"

// The plotter page: a stack of plot items that follow one cursor (a centre sample number and a
// detail window around it), the plot catalogue with its chooser, the saved plot layout per
// measurement and unit, and the bottom bar with the player and the preview of the measurement.
// Plot items register their series here; every cursor move refills them through the plotter
// backend.
Item {
    id: page
    objectName: "plotterController"

    property var measurementObj: null
    property string deviceSerial: ""
    property bool liveMode: false
    property real minSampleNumber: 0
    property real maxSampleNumber: 0
    property var zoomLevels: [50000, 10000, 4000, 2000, 1000, 750, 500, 250, 100]
    property real defaultRangeLength: zoomLevels[Math.floor(zoomLevels.length / 2)]
    property real detailRangeLeft: 0
    property real detailRangeLength: 1000
    property real detailRangeRight: detailRangeLeft + detailRangeLength
    property real centerSampleNumber: 0
    // The lowest cursor; embedding screens whose window ends at the present allow it below 0.
    property real lowestCenterSampleNumber: 0
    property bool xAxisRelative: false
    property int correctGapsAfterSecs: 0
    property bool autoscaleY: true
    property bool autoscaleYGlobal: false
    property int scrollSpeed: 100
    property real zoomFactor: 0.3
    property bool useSidebar: true
    property bool sidebarOpen: true
    property bool showSidebarZoomControls: true
    // Samples per second; follows the measurement unless the embedding screen sets it.
    property real samplingRate: measurementObj ? measurementObj.SamplingRate : 0
    // Unit whose annotations (user tags) the items show; empty: the page's unit.
    property string annotationsDevice: ""
    property string selectedKitID: ""
    property bool closing: false
    property var navigationTagetPlotter: null

    // Registries of the plot items and their series.
    property var plotters: []
    property var xySeriesData: []
    property var xyzSeriesData: []
    property var barSetSeriesData: []
    property var pieSeriesData: []
    property var plotterPerDevice: ({})

    property alias plotterModel: catalogue
    property alias bottomBar: bar
    property alias chooser: chooserDialog
    // Embedding screens place their own plot items in the page's column.
    default property alias plotItems: plotColumn.data
    property alias sidebarItems: sidebarExtraColumn.data
    // Hides the sidebar's track legends (pages that register no line series of their own).
    property bool showLegends: true

    readonly property bool backendAvailable: typeof plotterBackend !== "undefined" && plotterBackend !== null
    readonly property string titleText: helper.getAppCodeName() + " " + qsTr("Plotter (")
                                        + (liveMode ? qsTr("Live ") : qsTr("Offline ")) + qsTr("Mode)")

    signal newAccOrientation(var quaternion, var accSensor, var accEarth)
    signal newMagOrientation(var quaternion, var magValues, var magEarth)
    signal newQuat6Orientation(var quaternion)
    signal newQuat9Orientation(var quaternion)
    signal playerPosition(real position)
    signal newSampleNumber(real sampleNumber)
    signal keyPress(var event)

    focus: true

    PlotterModel { id: catalogue }

    // ---- measurement and set-up ----

    // The tracks the unit's live stream carries (its stream header's), while in live mode.
    property var liveTracks: []

    // The catalogue's offer: the unit's tracks, or in live mode what its stream carries.
    function updateAvailability() {
        catalogue.updateAvailability(measurementObj, deviceSerial, liveMode ? liveTracks : null)
    }

    onMeasurementObjChanged: {
        updateAvailability()
        if (measurementObj)
            initPlotters()
    }
    onDeviceSerialChanged: updateAvailability()

    Connections {
        target: page.liveMode && typeof liveController !== "undefined" ? liveController : null
        function onLiveTracksFound(device) {
            if (device !== page.deviceSerial)
                return
            page.liveTracks = liveController.liveTrackIds(device)
            page.updateAvailability()
        }
    }

    function startSetupPlotter(measurement, device) {
        if (!measurement) {
            console.log("FAIL: called startSetupPlotter() without measurement object set")
            return
        }
        deviceSerial = device
        measurementObj = measurement
        if (liveMode) {
            setupPlotter()
            return
        }
        measurementObj.loadedMeasurementDataFromDisk.connect(setupPlotter)
        measurementObj.loadMeasurementDataFromDisk()
    }

    function setupPlotter() {
        if (!measurementObj)
            return
        measurementObj.loadedMeasurementDataFromDisk.disconnect(setupPlotter)
        updateAvailability()
        if (helper.getAppCodeName() === "MIRVO")
            instantiateStandardPlots()
        bar.setDetailLength(detailRangeLength)
        bar.loadPreviewSeries()
    }

    function setMinMaxSampleNumber(min, max) {
        minSampleNumber = min
        maxSampleNumber = max
        rescaleY()
        bar.setMinMaxSampleNumber(min, max)
    }

    function setTime(time) {
        setCenterSampleNumber(Math.round(time / 1000 * samplingRate), false)
    }

    // ---- cursor ----

    function setCenterSampleNumber(sampleNumber, updateVideo) {
        var s = Math.round(Number(sampleNumber))
        if (!isFinite(s))
            return
        if (!liveMode && s > maxSampleNumber)
            s = maxSampleNumber
        if (s < lowestCenterSampleNumber)
            s = lowestCenterSampleNumber
        centerSampleNumber = s
        if (updateVideo && samplingRate > 0)
            playerPosition(s / samplingRate)
        var half = Math.floor(detailRangeLength / 2)
        detailRangeLeft = s - half
        detailRangeRight = s - half + detailRangeLength
        if (measurementObj && backendAvailable)
            plotterBackend.updateExternalPlottersQml(measurementObj.MeasurementIdString, detailRangeRight)
        var startTime = measurementObj ? measurementObj.getSampleDateTime(detailRangeLeft, xAxisRelative) : null
        var endTime = measurementObj ? measurementObj.getSampleDateTime(detailRangeRight, xAxisRelative) : null
        for (var i = 0; i < plotters.length; ++i) {
            var p = plotters[i]
            if (isChartType(p.plotterType) && p.plotterObj.plotter)
                p.plotterObj.plotter.applyAxisScale(detailRangeLeft, detailRangeRight, startTime, endTime)
        }
        updateSeries()
        if (autoscaleY)
            rescaleY()
        var reported = liveMode ? s + half - 1 : s
        newSampleNumber(reported)
        bar.setSampleNumberExternal(reported)
        for (var j = 0; j < plotters.length; ++j)
            plotters[j].plotterObj.sampleNumber = reported
        repositionAnnotations()
    }

    // Cursor from a plot item's touch drag.
    function centerFromPlot(sampleNumber) {
        setCenterSampleNumber(sampleNumber, true)
    }

    function moveX(forward) {
        var s = centerSampleNumber + (forward ? 100 : -100)
        s = Math.max(minSampleNumber, Math.min(maxSampleNumber, s))
        setCenterSampleNumber(s, true)
    }

    function setDetailLength(length) {
        detailRangeLength = Math.max(1, Math.round(length))
        bar.setDetailLength(detailRangeLength)
    }

    function changeZoom(zoomIn) {
        var index = zoomLevels.indexOf(detailRangeLength)
        if (index < 0)
            return
        index = zoomIn ? Math.min(index + 1, zoomLevels.length - 1) : Math.max(index - 1, 0)
        setDetailLength(zoomLevels[index])
        setCenterSampleNumber(centerSampleNumber, false)
    }

    function zoomXChanged(from, to) {
        if (!(to > from))
            return
        setDetailLength(to - from)
        setCenterSampleNumber(from + (to - from) / 2, true)
    }

    property real transitionStart: 0
    property real transitionTarget: 0
    property int transitionStep: 0
    readonly property var transitionFactors: [0, 0.05, 0.1, 0.2, 0.5, 0.8, 0.9, 0.95, 1.0]

    function smoothTransitionToSampleNumber(target) {
        transitionStart = centerSampleNumber
        transitionTarget = target
        transitionStep = 0
        transitionTimer.restart()
    }

    Timer {
        id: transitionTimer
        interval: 100
        repeat: true
        onTriggered: {
            var f = page.transitionFactors[page.transitionStep]
            page.setCenterSampleNumber(page.transitionStart + (page.transitionTarget - page.transitionStart) * f, true)
            page.transitionStep += 1
            if (page.transitionStep >= page.transitionFactors.length)
                stop()
        }
    }

    function initPlotters() {
        setDetailLength(defaultRangeLength)
        for (var i = 0; i < plotters.length; ++i) {
            if (plotters[i].plotterObj.plotter && plotters[i].plotterObj.plotter.initAxis)
                plotters[i].plotterObj.plotter.initAxis()
        }
        setCenterSampleNumber(centerSampleNumber, false)
    }

    // ---- series ----

    function isChartType(type) {
        return type === PlotterTypes.KLineSeriesType || type === PlotterTypes.KAreaSeries
    }

    function updateSeries() {
        if (!measurementObj || !backendAvailable)
            return
        var id = measurementObj.MeasurementIdString
        for (var i = 0; i < xySeriesData.length; ++i) {
            var e = xySeriesData[i]
            var visible = e.Objects.filter(function (s) { return s.visible !== false })
            if (visible.length === 0)
                continue
            var p = plotterBackend.getParams()
            p.series2D = e.Objects
            p.MeasurementIdStr = id
            p.DeviceIdStr = e.deviceSerial
            p.trackId = e.trackId
            p.xAxisTimeFormat = e.UseTimeAxis
            p.rangeLeft = detailRangeLeft
            p.rangeRight = detailRangeRight
            p.xAxisRelative = xAxisRelative
            p.correctGapsAfterSecs = e.CorrectGapsAfterSecs
            p.gapCorrectionValue = e.GapCorrectionValues
            p.downsamplingFactor = e.Downsampling
            p.vectorComponent = e.Component
            plotterBackend.updateXYParallel(p)
        }
        for (var j = 0; j < xyzSeriesData.length; ++j) {
            var z = xyzSeriesData[j]
            var q = plotterBackend.getParams()
            q.series3D = z.Object
            q.MeasurementIdStr = id
            q.DeviceIdStr = deviceSerial
            q.trackXId = z.trackIdX
            q.trackYId = z.trackIdY
            q.trackZId = z.trackIdZ
            q.rangeLeft = detailRangeLeft
            q.rangeRight = detailRangeRight
            q.xAxisRelative = xAxisRelative
            plotterBackend.updateXYZ(q)
        }
        for (var k = 0; k < barSetSeriesData.length; ++k) {
            var b = barSetSeriesData[k]
            plotterBackend.updateBarSet(b.Object, id, b.deviceSerial, b.trackId)
        }
        for (var m = 0; m < pieSeriesData.length; ++m) {
            var pie = pieSeriesData[m]
            var r = plotterBackend.getParams()
            r.seriesPie = pie.Object
            r.MeasurementIdStr = id
            r.DeviceIdStr = pie.deviceSerial
            r.trackId = pie.trackId
            plotterBackend.updatePieSeries(r)
        }
        annotationTimer.restart()
    }

    // `component` (optional): the series show that component of a vector track. A unit may store
    // its three axes as one vector track (a live stream does): an item registers its series for
    // the axis tracks and for the vector's components, and the track the unit holds fills them.
    function registerXYseries(plotter, series, serial, trackId, useTimeAxis, gapSecs, gapValue, downsampling, component) {
        var chart = plotter.plotter
        var axis = chart ? (useTimeAxis ? chart.xAxisTime : chart.xAxisSample) : null
        for (var i = 0; i < series.length; ++i) {
            // Series inside an area series take their axes from it.
            if (axis && seriesInChart(chart, series[i]))
                series[i].axisX = axis
        }
        if (axis)
            axis.visible = true
        xySeriesData.push({ trackId: trackId, Objects: series, UseTimeAxis: useTimeAxis, Plotter: plotter,
                            CorrectGapsAfterSecs: gapSecs, GapCorrectionValues: gapValue,
                            Downsampling: downsampling, deviceSerial: serial,
                            Component: component !== undefined && component >= 0 ? component : -1 })
        xySeriesDataChanged()
    }

    // The series entries the legends list: newest first, those of tracks the unit holds, each
    // set of series once.
    function legendEntries(entries) {
        var shown = []
        var seen = []
        for (var i = entries.length - 1; i >= 0; --i) {
            var e = entries[i]
            if (!measurementObj || !measurementObj.hasDeviceTrack(e.deviceSerial, e.trackId))
                continue
            var first = e.Objects.length > 0 ? e.Objects[0] : null
            if (first !== null && seen.indexOf(first) >= 0)
                continue
            seen.push(first)
            shown.push(e)
        }
        return shown
    }

    function seriesInChart(chart, series) {
        for (var i = 0; i < chart.count; ++i) {
            if (chart.series(i) === series)
                return true
        }
        return false
    }

    function registerXYZseries(plotter, series, trackIdX, trackIdY, trackIdZ) {
        xyzSeriesData.push({ trackIdX: trackIdX, trackIdY: trackIdY, trackIdZ: trackIdZ, Object: series,
                             Plotter: plotter })
    }

    function registerBarSet(series, serial, trackId) {
        barSetSeriesData.push({ trackId: trackId, Object: series, deviceSerial: serial })
    }

    function registerPieSeries(plotter, series, serial, trackId) {
        pieSeriesData.push({ trackId: trackId, Object: series, Plotter: plotter, deviceSerial: serial })
    }

    function loadPreviewSeries(series, device, trackID, rangeLeft, rangeRight, gapSecs, gapValue, downsampling) {
        if (!measurementObj || !backendAvailable)
            return
        var p = plotterBackend.getParams()
        p.series2D = [series]
        p.MeasurementIdStr = measurementObj.MeasurementIdString
        p.DeviceIdStr = device
        p.trackId = trackID
        p.xAxisTimeFormat = false
        p.rangeLeft = rangeLeft
        p.rangeRight = rangeRight
        p.correctGapsAfterSecs = gapSecs
        p.gapCorrectionValue = gapValue
        p.downsamplingFactor = downsampling
        plotterBackend.updateXYParallel(p)
    }

    // ---- y axes ----

    function rescaleY() {
        if (!measurementObj)
            return
        for (var i = 0; i < plotters.length; ++i) {
            if (plotters[i].plotterType === PlotterTypes.KLineSeriesType)
                rescaleItem(plotters[i].plotterObj)
        }
    }

    function rescaleItem(item) {
        var from = autoscaleYGlobal ? minSampleNumber : detailRangeLeft
        var to = autoscaleYGlobal ? maxSampleNumber : detailRangeRight
        from = Math.max(0, from)
        to = Math.max(0, to)
        var axes = []
        for (var i = 0; i < xySeriesData.length; ++i) {
            var e = xySeriesData[i]
            if (e.Plotter !== item || !measurementObj.hasDeviceTrack(e.deviceSerial, e.trackId))
                continue
            for (var j = 0; j < e.Objects.length; ++j) {
                var s = e.Objects[j]
                if (!s.visible || !s.axisY)
                    continue
                var lo = measurementObj.getMinSampleValue(e.deviceSerial, e.trackId, from, to, e.Component)
                var hi = measurementObj.getMaxSampleValue(e.deviceSerial, e.trackId, from, to, e.Component)
                var a = null
                for (var k = 0; k < axes.length; ++k) {
                    if (axes[k].axis === s.axisY)
                        a = axes[k]
                }
                if (!a) {
                    if (!lo.found || !hi.found)
                        continue
                    axes.push({ axis: s.axisY, min: lo.value, max: hi.value })
                } else {
                    if (lo.found)
                        a.min = Math.min(a.min, lo.value)
                    if (hi.found)
                        a.max = Math.max(a.max, hi.value)
                }
            }
        }
        for (var n = 0; n < axes.length; ++n) {
            var span = axes[n].max - axes[n].min
            var margin = span === 0 ? 1 : span * 0.05
            axes[n].axis.min = axes[n].min - margin
            axes[n].axis.max = axes[n].max + margin
        }
    }

    // ---- annotations ----

    Timer {
        id: annotationTimer
        interval: 100
        onTriggered: page.refreshAnnotations()
    }

    function refreshAnnotations() {
        if (!measurementObj)
            return
        var serial = annotationsDevice !== "" ? annotationsDevice : deviceSerial
        var left = Math.max(0, detailRangeLeft)
        var right = Math.max(0, detailRangeRight)
        var labels = right > left ? measurementObj.getAnnotationsQml(serial, TrackIDs.USER_TAG_ONE, left, right) : []
        for (var i = 0; i < plotters.length; ++i) {
            var chart = plotters[i].plotterObj.plotter
            if (!chart || !chart.annotationsModel || plotters[i].plotterObj.showAnnotations === false)
                continue
            chart.annotationsModel.clear()
            for (var j = 0; j < labels.length; ++j) {
                var l = labels[j]
                chart.annotationsModel.append({ sampleNumber: l.sampleNumber, text: String(l.text || l.name || ""),
                                                color: String(l.color || ""), icon: String(l.icon || "") })
            }
        }
        repositionAnnotations()
    }

    function repositionAnnotations() {
        for (var i = 0; i < plotters.length; ++i) {
            var chart = plotters[i].plotterObj.plotter
            if (chart && chart.repositionAnnotations)
                chart.repositionAnnotations()
        }
    }

    // ---- plot items ----

    // Records an item placed on the page (by the catalogue or by the embedding screen).
    function registerPlotter(item, plotId, plotterType, serial) {
        plotters.push({ plotterObj: item, plotterId: plotId, plotterType: plotterType, deviceSerial: serial })
        item.showTitle = false
        item.deviceSerial = serial
        item.plotterController = page
        var chart = item.plotter
        if (isChartType(plotterType) && chart) {
            chart.zoomX.connect(zoomXChanged)
            chart.moveX.connect(moveX)
            chart.setCenterSampleNumber.connect(centerFromPlot)
        }
        plottersChanged()
    }

    function addPlotterItem(itemEntry, saveToMeasurement) {
        if (!itemEntry || !catalogue.isKnownFile(itemEntry.qmlFileName)) {
            console.log("Refused plot item file: " + (itemEntry ? itemEntry.qmlFileName : ""))
            return null
        }
        var component = Qt.createComponent("Screens/Plotters/" + itemEntry.qmlFileName)
        if (component.status !== Component.Ready) {
            console.log("Error creating plotter component: " + component.errorString())
            return null
        }
        var type = itemEntry.plotterType === 0 ? PlotterTypes.KLineSeriesType : itemEntry.plotterType
        var scene = type === PlotterTypes.K3DScene || type === PlotterTypes.KScatter3DType
        var serials = itemEntry.deviceSerials || []
        var serial = serials[itemEntry.selectedDevice] || deviceSerial
        var item = component.createObject(scene ? sceneRow : plotColumn,
                                          { measurementObject: measurementObj, modelEntry: itemEntry,
                                            plotterController: page })
        if (!item) {
            console.log("Error plotter creating object")
            return null
        }
        registerPlotter(item, itemEntry.plotId, type, serial)
        catalogue.setInUse(itemEntry.plotId, itemEntry.qmlFileName, true)

        // Processing whose first output track the unit lacks is queued.
        var processors = itemEntry.processorIds || []
        var outputs = itemEntry.outputTracks || []
        if (measurementObj && outputs.length > 0 && typeof processorController !== "undefined") {
            for (var p = 0; p < processors.length; ++p) {
                for (var u = 0; u < serials.length; ++u) {
                    if (!measurementObj.hasDeviceTrack(serials[u], outputs[0]))
                        processorController.addProcessingToQueueQml(measurementObj.MeasurementIdString, serials[u],
                                                                    processors[p], false)
                }
            }
        }

        var layout = plotterPerDevice[serial] || {}
        var index = nextLayoutIndex(layout)
        layout[index] = itemEntry
        plotterPerDevice[serial] = layout
        item.layoutIndex = index
        setCenterSampleNumber(centerSampleNumber, false)
        if (saveToMeasurement)
            saveLayout()
        return item
    }

    // Largest index + 1: a count would reuse the index of a surviving item after a close.
    function nextLayoutIndex(layout) {
        var next = 0
        for (var key in layout) {
            var n = parseInt(key, 10)
            if (!isNaN(n) && n >= next)
                next = n + 1
        }
        return next
    }

    function layoutFileName() {
        return measurementObj.generateFileName() + "PlotterSettings" + deviceSerial
    }

    function saveLayout() {
        if (measurementObj)
            helper.saveJsObject(layoutFileName(), plotterPerDevice)
    }

    function instantiateStandardPlots() {
        if (!measurementObj)
            return
        var saved = helper.loadJsObject(layoutFileName())
        var added = 0
        for (var serial in saved) {
            var layout = saved[serial]
            var keys = Object.keys(layout).sort(function (a, b) { return parseInt(a, 10) - parseInt(b, 10) })
            for (var i = 0; i < keys.length; ++i) {
                if (addPlotterItem(layout[keys[i]], false))
                    added += 1
            }
        }
        if (added === 0)
            chooserDialog.open()
    }

    function unRegisterPlotter(plotter) {
        var found = -1
        for (var i = 0; i < plotters.length; ++i) {
            if (plotters[i].plotterObj === plotter)
                found = i
        }
        if (found < 0)
            return
        var entry = plotters[found]
        var chart = plotter.plotter
        if (isChartType(entry.plotterType) && chart) {
            chart.zoomX.disconnect(zoomXChanged)
            chart.moveX.disconnect(moveX)
            chart.setCenterSampleNumber.disconnect(centerFromPlot)
        }
        plotters.splice(found, 1)
        xySeriesData = xySeriesData.filter(function (e) { return e.Plotter !== plotter })
        xyzSeriesData = xyzSeriesData.filter(function (e) { return e.Plotter !== plotter })
        pieSeriesData = pieSeriesData.filter(function (e) { return e.Plotter !== plotter })
        if (plotter.modelEntry)
            catalogue.setInUse(entry.plotterId, plotter.modelEntry.qmlFileName, false)
        var layout = plotterPerDevice[entry.deviceSerial]
        if (layout && plotter.layoutIndex >= 0) {
            delete layout[plotter.layoutIndex]
            if (!closing)
                saveLayout()
        }
        if (navigationTagetPlotter === plotter)
            navigationTagetPlotter = null
        plottersChanged()
    }

    function unregisterAllPlotters() {
        var items = plotters.map(function (p) { return p.plotterObj })
        for (var i = 0; i < items.length; ++i) {
            unRegisterPlotter(items[i])
            items[i].destroy()
        }
    }

    // ---- live mode ----

    // The newest sample of the page's unit in the tracks its plots read; -1 while there is none.
    // A live stream numbers its samples on from where the unit's data end (from 0 in a recording
    // still running), not from the measurement's start: the measurement's clock may lie far
    // beyond them, so the live window follows the samples that came.
    function newestLiveSample() {
        var newest = -1
        if (!measurementObj)
            return newest
        for (var i = 0; i < xySeriesData.length; ++i) {
            var e = xySeriesData[i]
            if (e.deviceSerial === deviceSerial)
                newest = Math.max(newest, measurementObj.getLastSampleNumberQML(e.deviceSerial, e.trackId))
        }
        return newest
    }

    function setupLiveStream(enabled) {
        if (enabled === liveMode)
            return
        plotSnackbar.open(qsTr("Livestream for measurement") + " " + (measurementObj ? measurementObj.LabelText : "")
                          + ": " + enabled)
        liveMode = enabled
        bar.liveStreamMode = enabled
        var streaming = typeof liveController !== "undefined" && measurementObj
        liveTracks = streaming && enabled ? liveController.liveTrackIds(deviceSerial) : []
        updateAvailability()
        if (!streaming)
            return
        if (enabled)
            liveController.startLiveStream(measurementObj, deviceSerial)
        else
            liveController.stopLiveStream(deviceSerial)
    }

    // The Kevro plot window that hosts the page (it asks for redraws through requestReplot).
    property var plotWindow: null
    // KevroKitAttribute ATTR_KIT_NAME (attribute 0 is the kit state in every kit class).
    readonly property int kitNameAttribute: 1

    function initKevro() {
        bar.usePlayerControls = false
        autoscaleY = false
        if (plotWindow && plotWindow.requestReplot) {
            plotWindow.requestReplot.disconnect(updateSeries)
            plotWindow.requestReplot.connect(updateSeries)
        }
        kitLabel.visible = selectedKitID !== ""
        if (selectedKitID !== "" && typeof kitInMeasurementModel !== "undefined")
            kitLabel.text = kitInMeasurementModel.getKitAttributeQML(selectedKitID, kitNameAttribute)
        updateSeries()
    }

    // Keys go to the focused plot item: plus and minus zoom it, arrows scroll it.
    Keys.onPressed: {
        keyPress(event)
        var chart = navigationTagetPlotter ? navigationTagetPlotter.plotter : null
        if (!chart)
            return
        if (event.key === Qt.Key_Plus) {
            chart.doZoom(1 + zoomFactor)
        } else if (event.key === Qt.Key_Minus) {
            chart.doZoom(1 - zoomFactor)
        } else if (event.key === Qt.Key_Left) {
            chart.scrollLeft(scrollSpeed)
        } else if (event.key === Qt.Key_Right) {
            chart.scrollRight(scrollSpeed)
        } else if (event.key === Qt.Key_Up) {
            chart.scrollUp(scrollSpeed)
        } else if (event.key === Qt.Key_Down) {
            chart.scrollDown(scrollSpeed)
        } else {
            return
        }
        event.accepted = true
    }

    Component.onDestruction: {
        closing = true
        if (plotWindow && plotWindow.requestReplot)
            plotWindow.requestReplot.disconnect(updateSeries)
        bar.stopPlayback()
        if (liveMode && typeof liveController !== "undefined")
            liveController.stopLiveStream(deviceSerial)
    }

    // ---- layout ----

    Item {
        id: plotArea
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.right: sidebar.visible ? sidebar.left : parent.right
        anchors.bottom: bar.visible ? bar.top : parent.bottom

        Flickable {
            id: flick
            anchors.fill: parent
            contentHeight: plotStack.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            QQC2.ScrollBar.vertical: QQC2.ScrollBar { id: plotScrollBar }

            // The scroll bar keeps its own strip, so it never covers the cards' buttons.
            Column {
                id: plotStack
                width: flick.width - plotScrollBar.width

                // Shown while it holds a 3-D item: closing the last one gives its band back.
                RowLayout {
                    id: sceneRow
                    objectName: "sceneRow"
                    visible: page.plotters.some(function (p) {
                        return p.plotterType === PlotterTypes.K3DScene || p.plotterType === PlotterTypes.KScatter3DType
                    })
                    width: parent.width
                    height: visible ? Units.dp(300) : 0
                }
                ColumnLayout {
                    id: plotColumn
                    objectName: "plotColumn"
                    width: parent.width
                    spacing: Units.dp(4)
                }
            }
        }
    }

    Rectangle {
        id: sidebar
        objectName: "plotterSidebar"
        visible: page.useSidebar && page.sidebarOpen
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.visible ? bar.top : parent.bottom
        width: Units.dp(250)
        color: "white"

        Flickable {
            anchors.fill: parent
            anchors.margins: Units.dp(8)
            contentHeight: sideColumn.height
            clip: true

            Column {
                id: sideColumn
                width: parent.width
                spacing: Units.dp(6)

                Label { objectName: "plotterTitle"; text: page.titleText; style: "title"; width: parent.width; wrapMode: Text.Wrap }
                Label { text: qsTr("Measurement"); style: "subheading" }
                Label {
                    objectName: "measurementLabel"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: page.measurementObj ? page.measurementObj.LabelText : qsTr("Error: measurement not set")
                }
                Label { text: qsTr("Kit"); style: "subheading"; visible: kitLabel.visible }
                Label { id: kitLabel; visible: false }
                Label { text: qsTr("Device"); style: "subheading"; visible: deviceLabel.visible }
                Label {
                    id: deviceLabel
                    visible: helper.getAppCodeName() === "MIRVO" && page.deviceSerial !== ""
                    text: visible ? helper.getDeviceLabelBySerialString(page.deviceSerial) : ""
                }
                Label { text: qsTr("Legends"); style: "subheading"; visible: page.showLegends }
                Repeater {
                    objectName: "legendRepeater"
                    // Newest registration first; tracks the measurement lacks are left out, and
                    // series filled from two tracks (an axis, a vector's component) show once.
                    model: !page.showLegends ? [] : page.legendEntries(page.xySeriesData)
                    delegate: CheckBox {
                        text: modelData.Objects.length > 0 ? modelData.Objects[0].name : String(modelData.trackId)
                        checked: true
                        onClicked: {
                            for (var i = 0; i < modelData.Objects.length; ++i)
                                modelData.Objects[i].visible = checked
                            page.rescaleY()
                        }
                    }
                }
                Label { text: qsTr("Zoom"); style: "subheading"; visible: page.showSidebarZoomControls }
                CheckBox {
                    objectName: "autoscaleYCheck"
                    visible: page.showSidebarZoomControls
                    text: qsTr("Autoscale Y Axis")
                    checked: page.autoscaleY
                    onClicked: {
                        page.autoscaleY = checked
                        if (checked)
                            page.rescaleY()
                    }
                }
                Button {
                    objectName: "resetZoomButton"
                    visible: page.showSidebarZoomControls
                    text: qsTr("Reset Zoom")
                    onClicked: page.initPlotters()
                }
                ActionButton {
                    objectName: "addPlotButton"
                    visible: helper.getAppCodeName() === "MIRVO"
                    iconName: "content/add"
                    onClicked: chooserDialog.open()
                }
                // Sections an embedding screen adds below the page's own.
                Column {
                    id: sidebarExtraColumn
                    width: parent.width
                    spacing: Units.dp(6)
                }
            }
        }
    }

    QQC2.Action {
        shortcut: "Ctrl+N"
        enabled: helper.getAppCodeName() === "MIRVO"
        onTriggered: chooserDialog.open()
    }

    PlotterBottomBar {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !hideBottomBar
        plotterController: page
        measurementObj: page.measurementObj
        useSampleTime: true
        useMsPrecision: true
        correctGapsAfterSecs: page.correctGapsAfterSecs
        onNewSampleNumber: page.setCenterSampleNumber(sampleNumber, true)
        onZoomChanged: page.changeZoom(zoomIn)
        onMoveX: page.moveX(forward)
    }

    PlotterChooser {
        id: chooserDialog
        plottermodel: catalogue
        devicesModel: typeof devModel !== "undefined" ? devModel : null
        measurementObj: page.measurementObj
        deviceSerial: page.deviceSerial
        onAddPlotter: page.addPlotterItem(itemEntry, true)
    }

    // The page's own snackbar (its id leaves the window's `snackbar` to the plot items).
    Snackbar { id: plotSnackbar; objectName: "plotSnackbar" }
}
