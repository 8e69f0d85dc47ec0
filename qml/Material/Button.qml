import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// A text button: flat at elevation 0 (dialog and bar buttons), raised above it.
QQC2.Button {
    id: button

    property int elevation: 0
    property color textColor: elevation > 0 && backgroundColor.a > 0
                              ? Theme.lightDark(backgroundColor, Theme.light.textColor, Theme.dark.textColor)
                              : Theme.accentColor
    property color backgroundColor: elevation > 0 ? "white" : "transparent"

    flat: elevation === 0
    QQM.Material.elevation: elevation
    QQM.Material.foreground: textColor
    QQM.Material.background: backgroundColor
}
