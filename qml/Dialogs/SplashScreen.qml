import QtQuick 2.15
import QtQuick.Window 2.15
import Material 0.3

// The splash window of the edition: its image with an owner notice, hidden after
// `timeoutInterval` ms. A click on the image ends it early (timeout() without hiding). An edition
// without an image shows the notice alone on a window of its own colour, sized to the notice: a
// transparent window with nothing to draw is shown black by a display without a compositor.
Window {
    id: splash
    objectName: "splashWindow"

    property int timeoutInterval: 2000
    readonly property string edition: helper.getAppCodeName()

    signal timeout()

    title: "Splash Window"
    flags: Qt.SplashScreen
    modality: Qt.ApplicationModal
    color: hasImage ? "transparent" : Theme.backgroundColor
    width: hasImage ? (image.item && image.item.implicitWidth > 0 ? image.item.implicitWidth : Units.dp(400))
                    : notice.implicitWidth + 100
    height: hasImage ? (image.item && image.item.implicitHeight > 0 ? image.item.implicitHeight : Units.dp(300))
                     : notice.implicitHeight + 100
    x: (Screen.width - width) / 2
    y: (Screen.height - height) / 2
    visible: true

    // The editions whose screen folder holds a splash image ("splash_" + code + ".png"); the
    // others show the notice alone.
    readonly property bool hasImage: ["MIRVO", "KEVRO", "DALT", "BRIXO"].indexOf(edition) >= 0

    Loader {
        id: image
        active: splash.hasImage
        sourceComponent: Image {
            objectName: "splashImage"
            source: "../Screens/" + splash.edition + "/splash_" + splash.edition + ".png"
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: splash.timeout()
    }
    Label {
        id: notice
        objectName: "splashNotice"
        x: 50
        y: splash.height - 50 - height
        style: "dialog"
        text: qsTr("Velkor %1 \u00a9 Velkor. All rights reserved.").arg(splash.edition)
    }

    Timer {
        objectName: "splashTimer"
        interval: splash.timeoutInterval
        running: true
        repeat: false
        onTriggered: {
            splash.hide()
            splash.timeout()
        }
    }
}
