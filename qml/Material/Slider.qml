import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// A slider with an optional value bubble over the knob (`numericValueLabel`, shown while
// dragging or always with `alwaysShowValueLabel`; its text is `knobLabel`) and optional tick
// marks at every step.
QQC2.Slider {
    id: slider

    property color color: Theme.accentColor
    property bool numericValueLabel: false
    property bool alwaysShowValueLabel: false
    property string knobLabel: Math.round(value)
    property real knobDiameter: Units.dp(20)
    property bool tickmarksEnabled: false
    property bool darkBackground: false

    readonly property color __knobColor: enabled ? color : Theme.light.hintColor
    readonly property int __tickCount: tickmarksEnabled && stepSize > 0 ? Math.floor((to - from) / stepSize) + 1 : 0

    QQM.Material.accent: color
    QQM.Material.theme: darkBackground ? QQM.Material.Dark : QQM.Material.Light
    topPadding: numericValueLabel ? knobDiameter + Units.dp(12) : 6

    // Nothing inside the handle carries an id: Qt then leaves the handle to the slider, which
    // makes it when it completes and deletes it after itself. An id in here makes Qt build the
    // handle at once, beside the slider; when a list drops a row whose building is still under
    // way (its unit went online or offline meanwhile), the handle is deleted before the slider,
    // whose destructor then reaches the deleted handle.
    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + slider.availableHeight / 2 - height / 2
        implicitWidth: slider.knobDiameter
        implicitHeight: slider.knobDiameter
        radius: width / 2
        color: slider.__knobColor
        scale: slider.pressed ? 1.2 : 1.0
        Behavior on scale { NumberAnimation { duration: 100 } }

        // The value bubble: the label on a round background of the knob's colour.
        Label {
            objectName: "knobLabel"
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.top; bottomMargin: Units.dp(4) }
            visible: slider.numericValueLabel && (slider.pressed || slider.alwaysShowValueLabel)
            leftPadding: Units.dp(4)
            rightPadding: Units.dp(4)
            topPadding: Units.dp(2)
            bottomPadding: Units.dp(2)
            width: Math.max(implicitWidth, implicitHeight)
            horizontalAlignment: Text.AlignHCenter
            text: slider.knobLabel
            style: "caption"
            color: Theme.lightDark(slider.__knobColor, Theme.light.textColor, Theme.dark.textColor)
            background: Rectangle {
                radius: height / 2
                color: slider.__knobColor
            }
        }
    }

    Repeater {
        model: slider.__tickCount
        delegate: Rectangle {
            x: slider.leftPadding + slider.knobDiameter / 2
               + index / Math.max(1, slider.__tickCount - 1) * (slider.availableWidth - slider.knobDiameter) - width / 2
            y: slider.topPadding + slider.availableHeight / 2 - height / 2
            width: Units.dp(2)
            height: Units.dp(2)
            color: Theme.light.textColor
            z: -1
        }
    }
}
