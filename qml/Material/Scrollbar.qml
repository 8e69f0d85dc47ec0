import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A scroll bar for `flickableItem`, declared as the flickable's sibling: it lies along the
// flickable's right (or bottom) edge, shows while the content moves or the pointer is over
// it, and dragging it scrolls the content.
QQC2.ScrollBar {
    id: scrollbar

    property Flickable flickableItem: null

    readonly property bool __vertical: orientation === Qt.Vertical

    orientation: Qt.Vertical
    visible: flickableItem !== null && size < 1.0
    hoverEnabled: true
    active: hovered || pressed || (flickableItem !== null && flickableItem.moving)
    z: flickableItem ? flickableItem.z + 1 : 1

    x: flickableItem ? (__vertical ? flickableItem.x + flickableItem.width - width : flickableItem.x) : 0
    y: flickableItem ? (__vertical ? flickableItem.y : flickableItem.y + flickableItem.height - height) : 0
    width: __vertical ? implicitWidth : (flickableItem ? flickableItem.width : 0)
    height: __vertical ? (flickableItem ? flickableItem.height : 0) : implicitHeight

    size: !flickableItem ? 1.0 : (__vertical ? flickableItem.visibleArea.heightRatio : flickableItem.visibleArea.widthRatio)
    position: !flickableItem ? 0 : (__vertical ? flickableItem.visibleArea.yPosition : flickableItem.visibleArea.xPosition)

    onPositionChanged: {
        if (!pressed || !flickableItem)
            return
        if (__vertical)
            flickableItem.contentY = position * flickableItem.contentHeight + flickableItem.originY
        else
            flickableItem.contentX = position * flickableItem.contentWidth + flickableItem.originX
    }
}
