import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// Text in one of the Material type styles. Label text often comes from outside (unit names,
// measurement labels, server answers), so it is shown as plain text: markup is never
// interpreted unless a screen sets textFormat itself.
QQC2.Label {
    id: label

    // display4, display3, display2, display1, headline, title, subheading, body2, body1,
    // caption, button, menu, dialog or tooltip.
    property string style: "body1"

    readonly property var __styles: ({
        "display4": { size: 112, weight: Font.Light },
        "display3": { size: 56, weight: Font.Normal },
        "display2": { size: 45, weight: Font.Normal },
        "display1": { size: 34, weight: Font.Normal },
        "headline": { size: 24, weight: Font.Normal },
        "title": { size: 20, weight: Font.DemiBold },
        "dialog": { size: 18, weight: Font.Normal },
        "subheading": { size: 16, weight: Font.Normal },
        "body2": { size: 14, weight: Font.DemiBold },
        "body1": { size: 14, weight: Font.Normal },
        "menu": { size: 14, weight: Font.DemiBold },
        "button": { size: 14, weight: Font.DemiBold },
        "tooltip": { size: 14, weight: Font.DemiBold },
        "caption": { size: 12, weight: Font.Normal }
    })
    readonly property var __style: __styles[style] !== undefined ? __styles[style] : __styles["body1"]

    textFormat: Text.PlainText
    color: Theme.light.textColor
    font.pixelSize: Units.dp(__style.size)
    font.weight: __style.weight
    font.capitalization: style === "button" ? Font.AllUppercase : Font.MixedCase
}
