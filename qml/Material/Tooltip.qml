import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A hint shown while the pointer rests over `mouseArea` (a MouseArea with hoverEnabled).
QQC2.ToolTip {
    id: tooltip

    property MouseArea mouseArea: null

    delay: 500
    visible: mouseArea !== null && mouseArea.containsMouse && text !== ""
}
