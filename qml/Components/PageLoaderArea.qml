import QtQuick 2.15
import Material 0.3

// One screen file loaded asynchronously into a flickable area: the content is at least as high
// as the area and 40 px higher than the screen, a progress circle shows while the file loads
// and a scroll bar beside it. Each new source is logged.
Item {
    id: area
    property alias source: loader.source
    readonly property alias item: loader.item

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(loader.item ? loader.item.height + 40 : 0, height)
        clip: true
        Loader {
            id: loader
            width: flick.width
            asynchronous: true
            onSourceChanged: console.log("source changed to " + source)
        }
    }
    ProgressCircle {
        anchors.centerIn: parent
        visible: loader.status === Loader.Loading
    }
    Scrollbar { flickableItem: flick }
}
