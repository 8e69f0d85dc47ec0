import QtQuick 2.15
import Material 0.3

// A main text with a grey caption below it, moved up by dp(5) (the rows of the settings dialogs).
Item {
    property alias maintext: main.text
    property alias subtitled: caption.text

    implicitWidth: Math.max(main.implicitWidth, caption.implicitWidth)
    implicitHeight: caption.y + caption.implicitHeight

    Label {
        id: main
        objectName: "labelSubtitledMain"
        style: "dialog"
    }
    Label {
        id: caption
        objectName: "labelSubtitledCaption"
        y: main.implicitHeight - Units.dp(5)
        style: "caption"
        color: "#AAAAAA"
    }
}
