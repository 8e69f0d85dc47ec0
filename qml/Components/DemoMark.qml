import QtQuick 2.15

// The "DEMO" mark of a demonstration run: a band across the top right corner, above every page,
// dialog and lock screen, that lets every touch through.
Item {
    id: mark
    objectName: "demoMark"
    anchors.fill: parent
    z: 2000000
    enabled: false

    Rectangle {
        objectName: "demoMarkBand"
        width: 220
        height: 34
        x: parent.width - width * 0.78
        y: height * 0.9
        rotation: 45
        antialiasing: true
        color: "#C62828"
        opacity: 0.85

        Text {
            objectName: "demoMarkText"
            anchors.centerIn: parent
            text: "DEMO"
            color: "white"
            font.bold: true
            font.pixelSize: 20
            font.letterSpacing: 4
        }
    }
}
