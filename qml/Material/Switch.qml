import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// An on/off switch in the accent colour (or `color`).
QQC2.Switch {
    property color color: Theme.accentColor
    property bool darkBackground: false

    QQM.Material.accent: color
    QQM.Material.theme: darkBackground ? QQM.Material.Dark : QQM.Material.Light
}
