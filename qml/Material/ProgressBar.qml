import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// A linear progress indicator (value from `from` to `to`, or indeterminate) in `color`.
QQC2.ProgressBar {
    property color color: Theme.accentColor

    QQM.Material.accent: color
}
