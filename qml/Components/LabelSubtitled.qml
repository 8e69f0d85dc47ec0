import QtQuick 2.15
import Material 0.3

// A main text with a grey caption below it (the rows of the settings dialogs).
Column {
    property alias maintext: main.text
    property alias subtitled: caption.text

    Label {
        id: main
        objectName: "labelSubtitledMain"
        style: "dialog"
    }
    Label {
        id: caption
        objectName: "labelSubtitledCaption"
        style: "caption"
        color: "#AAAAAA"
        y: main.height - Units.dp(5)
    }
}
