import QtQuick 2.15
import QtQuick.Controls.impl 2.15 as QQCImpl

// An icon named "group/name" (resolved to the compiled-in "qrc:/icons/group/name.svg") or any
// image `source`, tinted with `color` unless `colorize` is false. The tint is applied to the
// image itself, so it works with the software scene graph backend too.
Item {
    id: icon

    property string name
    property url source: name !== "" ? "qrc:/icons/" + name + ".svg" : ""
    property color color: Theme.light.iconColor
    property real size: Units.dp(24)
    property bool colorize: true
    readonly property bool valid: image.status === Image.Ready

    implicitWidth: size
    implicitHeight: size

    QQCImpl.IconImage {
        id: image
        anchors.fill: parent
        source: icon.source
        sourceSize: Qt.size(Math.max(1, Math.ceil(icon.width)), Math.max(1, Math.ceil(icon.height)))
        fillMode: Image.PreserveAspectFit
        color: icon.colorize ? icon.color : "transparent"
    }
}
