import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtMultimedia 5.15
import Material 0.3

// "VideoPlotter": the video of the measurement's first video mapping, played in step with the
// data. With "Lock sync." the page's cursor moves the video (position = page time + offset) and
// the playing video moves the cursor; unlocked, the offset follows instead. The controls set the
// speed, step and seek the video, shift data or video against each other, and "Save" keeps the
// offset in the mapping.
ResizablePlotterItem {
    id: item
    contentHeight: Units.dp(420)
    title: qsTr("VideoPlotter")
    focus: true

    readonly property var mapping: measurementObject && measurementObject.videoMappings !== undefined
                                   ? measurementObject.getVideoMapping(0) : null
    readonly property bool hasVideo: player.duration > 0
    property alias player: player
    property alias sync: sync

    function togglePlayback() {
        if (player.playbackState === MediaPlayer.PlayingState)
            player.pause()
        else
            player.play()
    }

    function moveVideo(step) {
        player.seek(Math.max(0, player.position + step))
        sync.offsetMs += step
    }

    onMappingChanged: sync.offsetMs = mapping ? mapping.offset : 0
    Keys.onSpacePressed: togglePlayback()

    MediaPlayer {
        id: player
        objectName: "videoPlayer"
        source: item.mapping ? item.mapping.videoUrl : ""
        notifyInterval: 100
        loops: MediaPlayer.Infinite
        autoPlay: false
        onPositionChanged: {
            var pageMs = sync.videoMoved(position)
            if (pageMs >= 0 && item.plotterController)
                item.plotterController.setTime(pageMs)
        }
        onError: console.log("Video error: " + errorString)
    }

    // What the synchronisation needs of the player.
    QtObject {
        id: playerState
        readonly property real position: player.position
        readonly property real duration: player.duration
        readonly property bool ready: player.duration > 0 && player.seekable
        function seek(ms) { player.seek(ms) }
        function pause() { player.pause() }
    }

    VideoSync {
        id: sync
        player: playerState
        locked: lockCheck.checked
    }

    Connections {
        target: item.plotterController
        function onPlayerPosition(position) { sync.pageMoved(position) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Units.dp(2)

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "black"

            VideoOutput {
                objectName: "videoOutput"
                anchors.fill: parent
                source: player
                fillMode: VideoOutput.PreserveAspectFit
            }
            Label {
                objectName: "noVideoLabel"
                anchors.centerIn: parent
                visible: !item.hasVideo
                text: qsTr("no video available / video error")
                color: "white"
            }
            MouseArea {
                objectName: "videoArea"
                anchors.fill: parent
                onClicked: {
                    item.forceActiveFocus()
                    item.togglePlayback()
                }
            }
        }

        Slider {
            objectName: "positionSlider"
            Layout.fillWidth: true
            from: 0
            to: Math.max(1, player.duration)
            value: player.position
            onMoved: player.seek(value)
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Units.dp(8)
            Layout.rightMargin: Units.dp(8)
            spacing: Units.dp(4)

            IconButton {
                objectName: "stepBackButton"
                iconName: "av/fast_rewind"
                onClicked: player.seek(Math.max(0, player.position - 10))
            }
            IconButton {
                objectName: "playButton"
                iconName: player.playbackState === MediaPlayer.PlayingState ? "av/stop_circle_outline" : "av/play_circle_outline"
                onClicked: item.togglePlayback()
            }
            IconButton {
                objectName: "stepForwardButton"
                iconName: "av/fast_forward"
                onClicked: player.seek(player.position + 10)
            }
            Label {
                objectName: "positionText"
                text: helper.msToTimeString(Math.max(0, player.position)) + "  " + Math.round(player.position) + " ms"
            }
            Item { Layout.fillWidth: true }
            Label { objectName: "speedText"; text: "x " + player.playbackRate.toFixed(1) }
            Slider {
                objectName: "speedSlider"
                Layout.preferredWidth: Units.dp(120)
                from: 0.1
                to: 5
                value: 1
                onMoved: player.playbackRate = value
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Units.dp(8)
            Layout.rightMargin: Units.dp(8)
            spacing: Units.dp(4)

            CheckBox {
                id: lockCheck
                objectName: "lockCheck"
                text: qsTr("Lock sync.")
                checked: true
            }
            Label { text: qsTr("Offset") }
            TextField {
                objectName: "offsetField"
                Layout.preferredWidth: Units.dp(90)
                text: String(Math.round(sync.offsetMs))
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                validator: IntValidator {}
                onAccepted: sync.offsetMs = parseInt(text, 10)
            }
            Label { text: qsTr("Move data") }
            Repeater {
                model: [-100, -10, 10, 100]
                delegate: Button {
                    objectName: "moveData" + modelData
                    text: (modelData > 0 ? "+" : "") + modelData
                    onClicked: sync.offsetMs -= modelData
                }
            }
            Label { text: qsTr("Move video") }
            Repeater {
                model: [-100, -10, 10, 100]
                delegate: Button {
                    objectName: "moveVideo" + modelData
                    text: (modelData > 0 ? "+" : "") + modelData
                    onClicked: item.moveVideo(modelData)
                }
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "saveOffsetButton"
                text: qsTr("Save")
                enabled: item.mapping !== null
                onClicked: item.mapping.offset = Math.round(sync.offsetMs)
            }
        }
    }
}
