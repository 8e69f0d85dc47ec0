import QtQuick 2.15

// One line per track id of `trackIds` (named by `trackNames` where given), created at start.
LineSeriesItem {
    property var trackIds: []
    property var trackNames: []

    yTitle: ""
    lines: trackIds.map(function (id, i) {
        var name = i < trackNames.length && trackNames[i] ? trackNames[i] : "0x" + Number(id).toString(16)
        return { name: name, trackId: id }
    })
}
