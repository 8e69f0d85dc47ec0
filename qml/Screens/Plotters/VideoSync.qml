import QtQml 2.15

// Keeps a video and the plotter page's cursor in step. The video position is the page's time plus
// `offsetMs`. With `locked` (default) the page moves the video and the video moves the page;
// unlocked, each side moves freely and the offset follows their difference instead.
// `player` offers position, duration, ready, seek(ms) and pause().
QtObject {
    id: sync

    property var player: null
    property real offsetMs: 0
    property bool locked: true
    // The page's time in milliseconds, as last reported by either side.
    property real pageMs: 0
    // The last position this object sought to: its echo is no new video position.
    property real pendingSeek: -1

    // The page reports its cursor as seconds.
    function pageMoved(seconds) {
        pageMs = seconds * 1000
        if (!player)
            return
        if (!locked) {
            offsetMs = player.position - pageMs
            return
        }
        if (!player.ready)
            return
        var target = pageMs + offsetMs
        if (target < 0) {
            seek(1)
            player.pause()
        } else if (target > player.duration) {
            seek(player.duration)
            player.pause()
        } else {
            seek(target)
        }
    }

    function seek(position) {
        pendingSeek = Math.round(position)
        player.seek(pendingSeek)
    }

    // The video reports its position; returns the page time to go to (milliseconds), or -1 when
    // the page stays (unlocked, or the echo of our own seek).
    function videoMoved(position) {
        if (pendingSeek >= 0 && Math.abs(position - pendingSeek) < 1) {
            pendingSeek = -1
            return -1
        }
        pendingSeek = -1
        if (!locked) {
            offsetMs = position - pageMs
            return -1
        }
        pageMs = position - offsetMs
        return pageMs
    }
}
