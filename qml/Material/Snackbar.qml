import QtQuick 2.15

// A short message at the bottom of the window: open(text) shows it for `duration` ms; an
// optional button (`buttonText`) emits clicked(). openKept(text) shows a failure until the user
// closes it with its "Close" button, or a newer message takes its place.
Item {
    id: snackbar

    property string text
    property string buttonText
    property int duration: 2500
    property bool fullWidth: Device.isMobile
    readonly property bool opened: __opened
    readonly property bool kept: __kept
    property bool __opened: false
    property bool __kept: false

    signal clicked()

    function open(message) {
        if (message !== undefined)
            snackbar.text = message
        __kept = false
        __opened = true
        timer.restart()
    }

    function openKept(message) {
        if (message !== undefined)
            snackbar.text = message
        __kept = true
        __opened = true
        timer.stop()
    }

    function close() {
        __opened = false
        __kept = false
        timer.stop()
    }

    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
    height: box.height + (fullWidth ? 0 : Units.dp(16))
    z: 1000
    visible: box.opacity > 0

    Timer {
        id: timer
        interval: snackbar.duration
        onTriggered: snackbar.close()
    }

    Rectangle {
        id: box
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: snackbar.fullWidth ? 0 : Units.dp(16)
        width: snackbar.fullWidth ? parent.width
                                  : Math.min(parent.width - Units.dp(32),
                                             Math.max(Units.dp(288), message.implicitWidth + actionButton.width + Units.dp(48)))
        height: Math.max(Units.dp(48), message.implicitHeight + Units.dp(28))
        radius: snackbar.fullWidth ? 0 : Units.dp(2)
        color: "#323232"
        opacity: snackbar.opened ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Label {
            id: message
            objectName: "snackbarText"
            anchors { left: parent.left; leftMargin: Units.dp(24); right: actionButton.left; rightMargin: Units.dp(24); verticalCenter: parent.verticalCenter }
            text: snackbar.text
            color: Theme.dark.textColor
            wrapMode: Text.Wrap
        }

        Button {
            id: actionButton
            objectName: "snackbarButton"
            anchors { right: parent.right; rightMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
            visible: snackbar.kept || snackbar.buttonText !== ""
            width: visible ? implicitWidth : 0
            text: snackbar.kept ? qsTr("Close") : snackbar.buttonText
            textColor: Theme.accentColor
            onClicked: {
                if (!snackbar.kept)
                    snackbar.clicked()
                snackbar.close()
            }
        }
    }
}
