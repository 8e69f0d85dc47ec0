import QtQuick 2.15
import QtCharts 2.15
import Material 0.3

// The chart of every line plot item: a date-time and a sample-number x axis (hidden until a
// series uses one), annotation markers, the page's cursor in the middle, and mouse or touch
// navigation that asks the plotter page to move or zoom its window.
ChartView {
    id: chart
    objectName: "zoomablePlotter"

    property alias xAxisTime: axisTime
    property alias xAxisSample: axisSample
    property alias annotationsModel: annotations
    property bool showCursor: true
    property int scrollSpeed: 2
    // Touch gestures instead of the mouse (the bedside screens have a touch panel).
    property bool touchInput: false
    // Deletable annotations are removed through the measurement.
    property var measurementObject: null
    property string annotationsSerial: ""
    property int annotationsTrackId: 0
    property bool annotationsDeletable: false

    signal zoomX(real from, real to)
    signal moveX(bool forward)
    signal repositionAnnotations()
    signal setCenterSampleNumber(real sampleNumber)

    legend.visible: false
    animationOptions: ChartView.NoAnimation
    antialiasing: false
    backgroundColor: "transparent"
    margins { left: 0; right: 0; top: 0; bottom: 0 }

    // ⌊span / step⌋ ticks, made odd so that one tick sits in the middle under the cursor.
    function oddTicks(span, step) {
        var n = Math.max(1, Math.floor(span / step))
        return n % 2 === 0 ? n + 1 : n
    }

    DateTimeAxis {
        id: axisTime
        visible: false
        format: helper.getDateTimeFormat()
        tickCount: chart.oddTicks(chart.width, 200)
    }
    ValueAxis {
        id: axisSample
        visible: false
        labelFormat: "%.0f"
        tickCount: chart.oddTicks(chart.width, 150)
    }
    ValueAxis {
        id: anchorY
        visible: false
        min: 0
        max: 1
    }
    // Invisible series on the sample axis: it maps sample numbers to x positions for the labels.
    LineSeries {
        id: anchorSeries
        axisX: axisSample
        axisY: anchorY
        visible: false
    }

    function initAxis() {
        chart.zoomReset()
    }

    function applyAxisScale(minSample, maxSample, startTime, endTime) {
        axisSample.min = minSample
        axisSample.max = maxSample
        if (startTime && endTime && !isNaN(startTime.getTime()) && !isNaN(endTime.getTime())) {
            axisTime.min = startTime
            axisTime.max = endTime
        }
        repositionAnnotations()
    }

    function doZoom(factor) {
        if (factor > 0)
            chart.zoom(factor)
    }
    function doZoomXIn() {
        zoomX(axisSample.min + 100, axisSample.max - 100)
    }
    function doZoomXOut() {
        zoomX(axisSample.min - 100, axisSample.max + 100)
    }

    function xOfSample(sampleNumber) {
        return chart.mapToPosition(Qt.point(sampleNumber, 0), anchorSeries).x
    }
    function visibleSamples() {
        return axisSample.max - axisSample.min
    }

    onWidthChanged: repositionAnnotations()

    ListModel { id: annotations }

    Item {
        id: labelLayer
        x: chart.plotArea.x
        y: chart.plotArea.y
        width: chart.plotArea.width
        height: chart.plotArea.height
        clip: true

        Repeater {
            id: labelRepeater
            model: annotations
            delegate: PlotLabel {
                property real position: chart.xOfSample(model.sampleNumber)
                x: position - labelLayer.x
                height: labelLayer.height
                sampleNumber: model.sampleNumber
                text: model.text
                labelColor: model.color !== undefined ? model.color : ""
                iconName: model.icon !== undefined ? model.icon : ""
                deletable: chart.annotationsDeletable
                measurementObject: chart.measurementObject
                serial: chart.annotationsSerial
                trackId: chart.annotationsTrackId
                Connections {
                    target: chart
                    function onRepositionAnnotations() { position = chart.xOfSample(model.sampleNumber) }
                }
            }
        }
    }

    Rectangle {
        objectName: "plotCursor"
        visible: chart.showCursor
        x: chart.plotArea.x + chart.plotArea.width / 2 - width / 2
        y: chart.plotArea.y
        width: Units.dp(2)
        height: chart.plotArea.height
        color: "red"
    }

    // Mouse: wheel moves the cursor (Ctrl: x range, Shift: vertical scroll), left drag zooms the
    // chart to a rectangle (Ctrl: x only), right click resets the chart's zoom.
    MouseArea {
        id: mouse
        objectName: "plotMouseArea"
        anchors.fill: parent
        enabled: !chart.touchInput
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point start
        property bool xOnly: false

        onWheel: {
            var up = wheel.angleDelta.y > 0
            if (wheel.modifiers & Qt.ControlModifier) {
                if (up)
                    chart.doZoomXIn()
                else
                    chart.doZoomXOut()
            } else if (wheel.modifiers & Qt.ShiftModifier) {
                if (up)
                    chart.scrollUp(chart.scrollSpeed)
                else
                    chart.scrollDown(chart.scrollSpeed)
            } else {
                chart.moveX(!up)
            }
        }
        onPressed: {
            if (mouse.button === Qt.RightButton) {
                chart.zoomReset()
                return
            }
            start = Qt.point(mouse.x, mouse.y)
            xOnly = (mouse.modifiers & Qt.ControlModifier) !== 0
            band.x = mouse.x
            band.y = xOnly ? chart.plotArea.y : mouse.y
            band.width = 0
            band.height = xOnly ? chart.plotArea.height : 0
            band.visible = true
        }
        onPositionChanged: {
            if (!band.visible)
                return
            band.x = Math.min(start.x, mouse.x)
            band.width = Math.abs(mouse.x - start.x)
            if (!xOnly) {
                band.y = Math.min(start.y, mouse.y)
                band.height = Math.abs(mouse.y - start.y)
            }
        }
        onReleased: {
            if (!band.visible)
                return
            band.visible = false
            if (band.width > 2 && band.height > 2)
                chart.zoomIn(Qt.rect(band.x, band.y, band.width, band.height))
        }
    }

    Rectangle {
        id: band
        objectName: "zoomBand"
        visible: false
        color: "black"
        opacity: 0.4
    }

    // Touch: one finger drags the cursor, two fingers zoom around the gesture's centre; the page
    // hears at most ten updates a second.
    MultiPointTouchArea {
        anchors.fill: parent
        enabled: chart.touchInput
        minimumTouchPoints: 1
        maximumTouchPoints: 2
        touchPoints: [ TouchPoint { id: p1 }, TouchPoint { id: p2 } ]
        property real lastUpdate: 0
        property real startCenter: 0
        property real startSpan: 0
        property real startDistance: 0
        property real startX: 0

        onPressed: {
            startCenter = (axisSample.min + axisSample.max) / 2
            startSpan = chart.visibleSamples()
            startX = p1.x
            startDistance = Math.abs(p2.x - p1.x)
        }
        onUpdated: {
            var now = Date.now()
            if (now - lastUpdate < 100 || chart.plotArea.width <= 0)
                return
            lastUpdate = now
            if (p1.pressed && p2.pressed) {
                var distance = Math.abs(p2.x - p1.x)
                if (startDistance > 0 && distance > 0) {
                    var span = startSpan * startDistance / distance
                    chart.zoomX(startCenter - span / 2, startCenter + span / 2)
                }
            } else if (p1.pressed) {
                var samples = (p1.x - startX) * (startSpan / chart.plotArea.width)
                chart.setCenterSampleNumber(Math.round(startCenter - samples))
            }
        }
    }
}
