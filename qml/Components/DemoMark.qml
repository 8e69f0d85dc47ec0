import QtQuick 2.15

// The "DEMO" mark of a demonstration run: a tag hanging from the top edge in the middle of the
// window, above every page, dialog and lock screen, that lets every touch through. The middle of
// the title bar holds no control (the bars keep their keys and actions at their ends, the
// tabs lie below it), so the mark hides nothing the user needs.
Item {
    id: mark
    objectName: "demoMark"
    anchors.fill: parent
    z: 2000000
    enabled: false

    // Placed by the ids, not by `parent`: the parents go first when the window closes.
    Rectangle {
        id: band
        objectName: "demoMarkBand"
        // The top corners lie above the window: only the lower ones show rounded.
        x: (mark.width - width) / 2
        y: -radius
        width: label.implicitWidth + 32
        height: 24 + radius
        radius: 6
        antialiasing: true
        color: "#C62828"
        opacity: 0.85

        Text {
            id: label
            objectName: "demoMarkText"
            x: (band.width - width) / 2
            y: band.height - height - 2
            text: "DEMO"
            color: "white"
            font.bold: true
            font.pixelSize: 16
            font.letterSpacing: 4
        }
    }
}
