import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15
import QtCharts 2.15
import QtQuick.Window 2.15
import Material 0.3

// The bar under the plots: the player (25 ms steps of the cursor), a preview chart of the whole
// measurement with the detail window left clear and the cursor marked, optional zoom buttons,
// and in live mode the update-rate selector.
Rectangle {
    id: bar
    objectName: "plotterBottomBar"

    property var plotterController: null
    property var measurementObj: null
    property real currentSampleNumber: 0
    property real minSampleNumber: 0
    property real maxSampleNumber: 0
    property real detailRangeLength: 1000
    property bool usePlayerControls: true
    property bool useXZoomControls: false
    property bool usePreviewBar: true
    property bool useSampleTime: false
    property bool useSampleRelativeTime: false
    property bool useMsPrecision: false
    property bool liveStreamMode: false
    property bool hideBottomBar: false
    property var previewTrackIDs: []
    property var previewTrackDevices: []
    property var previewSeriesColors: []
    property real streamInterval: 33
    property int correctGapsAfterSecs: 0
    // Player time in milliseconds.
    property real playerTimeMs: 0
    readonly property bool playing: playerTimer.running
    readonly property real samplingRate: measurementObj ? measurementObj.SamplingRate : 0

    signal newSampleNumber(real sampleNumber)
    signal zoomChanged(bool zoomIn)
    signal moveX(bool forward)

    height: hideBottomBar ? 0 : Units.dp(120)
    color: "#f5f5f5"

    function setMinMaxSampleNumber(min, max) {
        var rebuild = max !== maxSampleNumber
        minSampleNumber = min
        maxSampleNumber = max
        if (rebuild)
            loadPreviewSeries()
    }
    function setDetailLength(length) {
        detailRangeLength = length
    }
    // The page moved its cursor: show it without reporting it back.
    function setSampleNumberExternal(sampleNumber) {
        currentSampleNumber = sampleNumber
        if (samplingRate > 0)
            playerTimeMs = sampleNumber * 1000 / samplingRate
    }

    function report(sampleNumber) {
        currentSampleNumber = sampleNumber
        newSampleNumber(sampleNumber)
    }

    // ---- player ----

    function stopPlayback() {
        playerTimer.stop()
    }
    function togglePlay() {
        if (playerTimer.running) {
            playerTimer.stop()
            return
        }
        if (currentSampleNumber >= maxSampleNumber)
            jumpTo(minSampleNumber)
        playerTimer.start()
    }
    function jumpTo(sampleNumber) {
        var s = Math.max(minSampleNumber, Math.min(maxSampleNumber, sampleNumber))
        playerTimeMs = samplingRate > 0 ? s * 1000 / samplingRate : 0
        report(s)
    }
    function step(forward) {
        jumpTo(currentSampleNumber + (forward ? 1 : -1))
    }

    Timer {
        id: playerTimer
        interval: 25
        repeat: true
        onTriggered: {
            bar.playerTimeMs += 25
            var s = Math.ceil(bar.playerTimeMs * bar.samplingRate / 1000)
            if (s >= bar.maxSampleNumber) {
                stop()
                s = bar.maxSampleNumber
            }
            bar.report(s)
        }
    }

    // Live mode: the newest sample sits at the right edge of the window: the newest one the page's
    // plots hold, else the measurement's clock.
    Timer {
        id: streamTimer
        interval: bar.streamInterval
        repeat: true
        running: bar.liveStreamMode && bar.measurementObj !== null
        onTriggered: {
            var newest = bar.plotterController && bar.plotterController.newestLiveSample
                    ? bar.plotterController.newestLiveSample() : -1
            bar.newSampleNumber((newest >= 0 ? newest : bar.measurementObj.SampleNumberLive) - bar.detailRangeLength / 2)
        }
    }

    Keys.onPressed: {
        if (event.key === Qt.Key_Left)
            step(false)
        else if (event.key === Qt.Key_Right)
            step(true)
        else if (event.key === Qt.Key_Space)
            togglePlay()
        else
            return
        event.accepted = true
    }

    // ---- preview ----

    property var previewSeries: []

    function unloadPreviewSeries() {
        for (var i = 0; i < previewSeries.length; ++i)
            preview.removeSeries(previewSeries[i])
        previewSeries = []
    }

    function loadPreviewSeries() {
        unloadPreviewSeries()
        if (!measurementObj || !plotterController || !usePreviewBar)
            return
        var yMin = 2000000000
        var yMax = -2000000000
        var created = []
        for (var i = 0; i < previewTrackIDs.length; ++i) {
            var device = previewTrackDevices[i] !== undefined ? previewTrackDevices[i] : plotterController.deviceSerial
            var track = previewTrackIDs[i]
            var series = preview.createSeries(ChartView.SeriesTypeLine, "preview" + i, previewX, previewY)
            if (previewSeriesColors[i] !== undefined)
                series.color = previewSeriesColors[i]
            var samples = measurementObj.getNumberOfSamplesQML(device, track)
            var screen = Math.max(Screen.width, Screen.height)
            var downsampling = Math.max(1, Math.floor(samples / Math.max(1, screen)))
            plotterController.loadPreviewSeries(series, device, track, minSampleNumber, maxSampleNumber,
                                                correctGapsAfterSecs, 0, downsampling)
            var lo = measurementObj.getMinSampleValue(device, track, 0, 0xFFFFFFFF)
            var hi = measurementObj.getMaxSampleValue(device, track, 0, 0xFFFFFFFF)
            if (lo.found)
                yMin = Math.min(yMin, lo.value)
            if (hi.found)
                yMax = Math.max(yMax, hi.value)
            created.push(series)
        }
        previewSeries = created
        previewX.min = minSampleNumber
        previewX.max = Math.max(minSampleNumber + 1, maxSampleNumber)
        // The tracks' extremes with a tenth of their span to spare on each side. (Scaling the
        // extremes themselves by 1.2 moved a range of positive values above all of them.)
        if (yMax >= yMin) {
            var spare = (yMax - yMin) / 10
            if (spare === 0)
                spare = Math.max(1, Math.abs(yMax) / 10)
            previewY.min = yMin - spare
            previewY.max = yMax + spare
        }
    }

    function sampleAt(x) {
        var s
        if (previewSeries.length > 0)
            s = preview.mapToValue(Qt.point(x, preview.plotArea.y), previewSeries[0]).x
        else
            s = minSampleNumber + (maxSampleNumber - minSampleNumber) * (x / Math.max(1, previewArea.width))
        return Math.round(Math.max(minSampleNumber, Math.min(maxSampleNumber, s)))
    }
    function xOf(sampleNumber) {
        var span = Math.max(1, maxSampleNumber - minSampleNumber)
        return (sampleNumber - minSampleNumber) / span * previewArea.width
    }

    function timeText(sampleNumber) {
        if (!useSampleTime || !measurementObj)
            return String(Math.round(sampleNumber))
        var format = helper.getDateFormat() + " " + helper.getTimeFormat()
        if (useMsPrecision)
            format = format.replace(":ss", ":ss.zzz")
        var time = measurementObj.getSampleDateTime(Math.round(sampleNumber), useSampleRelativeTime)
        return Qt.formatDateTime(time, format)
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: Units.dp(4)
        visible: !bar.hideBottomBar
        spacing: Units.dp(4)

        Row {
            objectName: "playerControls"
            visible: bar.usePlayerControls && !bar.liveStreamMode
            IconButton { objectName: "firstSampleButton"; iconName: "av/skip_previous"; onClicked: bar.jumpTo(bar.minSampleNumber) }
            IconButton { objectName: "stepBackButton"; iconName: "av/fast_rewind"; onClicked: bar.step(false) }
            IconButton {
                objectName: "playButton"
                iconName: bar.playing ? "av/stop_circle_outline" : "av/play_circle_outline"
                onClicked: bar.togglePlay()
            }
            IconButton { objectName: "stepForwardButton"; iconName: "av/fast_forward"; onClicked: bar.step(true) }
            IconButton { objectName: "lastSampleButton"; iconName: "av/skip_next"; onClicked: bar.jumpTo(bar.maxSampleNumber) }
        }

        Row {
            objectName: "liveControls"
            visible: bar.liveStreamMode
            spacing: Units.dp(8)
            Label {
                objectName: "liveModeLabel"
                text: qsTr("Live Mode")
                color: "red"
                SequentialAnimation on opacity {
                    running: bar.liveStreamMode
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.3; duration: 600 }
                    NumberAnimation { to: 1.0; duration: 600 }
                }
            }
            Label { text: qsTr("Update Rate:") }
            QQC2.ComboBox {
                objectName: "updateRateSelector"
                model: [qsTr("Fast (60fps)"), qsTr("Medium (30 fps)"), qsTr("Slow (15fps)")]
                onActivated: bar.streamInterval = 1000 / [60, 30, 10][index]
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: bar.usePreviewBar
            spacing: 0

            Item {
                id: previewArea
                objectName: "previewArea"
                Layout.fillWidth: true
                Layout.fillHeight: true

                ChartView {
                    id: preview
                    anchors.fill: parent
                    backgroundColor: "#333333"
                    legend.visible: false
                    antialiasing: false
                    margins { left: 0; right: 0; top: 0; bottom: 0 }
                    ValueAxis { id: previewX; visible: false }
                    ValueAxis { id: previewY; visible: false }
                }
                Rectangle {
                    color: "#88FFFFFF"
                    x: 0
                    width: Math.max(0, Math.min(parent.width, bar.xOf(bar.currentSampleNumber - bar.detailRangeLength / 2)))
                    height: parent.height
                }
                Rectangle {
                    color: "#88FFFFFF"
                    x: Math.max(0, Math.min(parent.width, bar.xOf(bar.currentSampleNumber + bar.detailRangeLength / 2)))
                    width: parent.width - x
                    height: parent.height
                }
                Rectangle {
                    objectName: "previewCursor"
                    color: "red"
                    width: Units.dp(2)
                    height: parent.height
                    x: bar.xOf(bar.currentSampleNumber) - width / 2
                    Label {
                        anchors.left: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: Units.dp(2)
                        color: "white"
                        text: bar.timeText(bar.currentSampleNumber)
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onPressed: bar.report(bar.sampleAt(mouse.x))
                    onPositionChanged: bar.report(bar.sampleAt(mouse.x))
                    onWheel: {
                        if (wheel.modifiers & Qt.ControlModifier)
                            bar.zoomChanged(wheel.angleDelta.y > 0)
                        else
                            bar.moveX(wheel.angleDelta.y < 0)
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label { objectName: "firstSampleLabel"; text: bar.timeText(bar.minSampleNumber) }
                Item { Layout.fillWidth: true }
                Label { objectName: "lastSampleLabel"; text: bar.timeText(bar.maxSampleNumber) }
            }
        }

        Column {
            objectName: "zoomControls"
            visible: bar.useXZoomControls
            IconButton { objectName: "zoomInButton"; iconName: "content/add"; onClicked: bar.zoomChanged(true) }
            Label { text: qsTr("Zoom X") }
            IconButton { objectName: "zoomOutButton"; iconName: "navigation/expand_more"; onClicked: bar.zoomChanged(false) }
        }
    }

    Component.onDestruction: {
        playerTimer.stop()
        unloadPreviewSeries()
    }
}
