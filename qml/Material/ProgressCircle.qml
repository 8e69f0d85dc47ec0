import QtQuick 2.15
import QtQml 2.15

// A circular progress indicator: an arc for `value` (0 to 1) or, while `indeterminate`, a
// turning arc. Children (for example a percentage label) sit in its middle.
Item {
    id: circle

    property bool indeterminate: true
    property real value: 0
    property color color: Theme.accentColor
    property real dashThickness: Units.dp(3)

    readonly property real __clamped: Math.max(0, Math.min(1, value))

    implicitWidth: Units.dp(48)
    implicitHeight: Units.dp(48)

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true

        property real sweep: circle.indeterminate ? 0.75 : circle.__clamped
        onSweepChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()

        Connections {
            target: circle
            function onColorChanged() { canvas.requestPaint() }
            function onDashThicknessChanged() { canvas.requestPaint() }
        }

        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = Math.min(width, height) / 2 - circle.dashThickness / 2
            if (r <= 0 || sweep <= 0)
                return
            ctx.lineWidth = circle.dashThickness
            ctx.strokeStyle = circle.color
            ctx.lineCap = "round"
            ctx.beginPath()
            var start = -Math.PI / 2
            ctx.arc(width / 2, height / 2, r, start, start + sweep * 2 * Math.PI, false)
            ctx.stroke()
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
            running: circle.indeterminate && circle.visible
        }
    }

    Binding {
        target: canvas
        property: "rotation"
        value: 0
        when: !circle.indeterminate
        restoreMode: Binding.RestoreBindingOrValue
    }
}
