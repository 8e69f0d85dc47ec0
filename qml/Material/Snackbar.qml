import QtQuick 2.15

// Messages at the bottom of the window, newest lowest. open(text) shows a passing message for
// `duration` ms (a newer passing message takes its place); its optional button (`buttonText`)
// emits clicked(). openKept(text) shows a failure that stays, with a "Close" button of its own,
// until the user closes it: kept messages stack, and neither a passing message nor another kept
// one takes their place (the same text kept again moves down as the newest). The stack takes half
// of the window at most: a longer one scrolls, showing the newest at the bottom.
Item {
    id: snackbar

    // The newest message opened.
    property string text
    property string buttonText
    property int duration: 2500
    property bool fullWidth: Device.isMobile
    readonly property bool opened: messages.count > 0
    readonly property bool kept: keptCount > 0
    readonly property int keptCount: __keptCount
    property int __keptCount: 0

    signal clicked()

    function open(message) {
        if (message !== undefined)
            snackbar.text = message
        __removePassing()
        messages.append({ "message": snackbar.text, "keptMessage": false })
        timer.restart()
    }

    function openKept(message) {
        if (message !== undefined)
            snackbar.text = message
        for (var i = messages.count - 1; i >= 0; --i) {
            if (messages.get(i).keptMessage && messages.get(i).message === snackbar.text)
                messages.remove(i)
        }
        messages.append({ "message": snackbar.text, "keptMessage": true })
        __countKept()
    }

    // Closes the passing message; kept messages stay until the user closes each.
    function close() {
        timer.stop()
        __removePassing()
    }

    // The texts of the kept messages, oldest first.
    function keptTexts() {
        var texts = []
        for (var i = 0; i < messages.count; ++i) {
            if (messages.get(i).keptMessage)
                texts.push(messages.get(i).message)
        }
        return texts
    }

    function __removePassing() {
        for (var i = messages.count - 1; i >= 0; --i) {
            if (!messages.get(i).keptMessage)
                messages.remove(i)
        }
    }

    function __closeKept(row) {
        messages.remove(row)
        __countKept()
    }

    function __countKept() {
        __keptCount = keptTexts().length
    }

    anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
    height: opened ? view.height + (fullWidth ? 0 : Units.dp(16)) : 0
    z: 1000
    visible: opened

    ListModel { id: messages }

    Timer {
        id: timer
        interval: snackbar.duration
        onTriggered: snackbar.close()
    }

    Flickable {
        id: view
        anchors.bottom: parent.bottom
        anchors.bottomMargin: snackbar.fullWidth ? 0 : Units.dp(16)
        width: parent.width
        height: Math.min(stack.height, snackbar.parent ? snackbar.parent.height / 2 - anchors.bottomMargin : stack.height)
        contentWidth: width
        contentHeight: stack.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        // The newest message (the lowest) in view whenever the stack changes.
        function showNewest() {
            contentY = Math.max(0, contentHeight - height)
        }
        onContentHeightChanged: showNewest()
        onHeightChanged: showNewest()

        Column {
            id: stack
            width: parent.width
            spacing: snackbar.fullWidth ? 0 : Units.dp(8)

            Repeater {
                model: messages

                Rectangle {
                    id: box
                    readonly property bool keptBox: model.keptMessage
                    anchors.horizontalCenter: parent.horizontalCenter
                    // Sized by the text's one-line width (measured apart from the wrapped label, whose
                    // width follows the box).
                    width: snackbar.fullWidth ? stack.width
                                              : Math.min(stack.width - Units.dp(32),
                                                         Math.max(Units.dp(288), oneLine.implicitWidth + actionButton.width + Units.dp(48)))
                    height: Math.max(Units.dp(48), messageLabel.implicitHeight + Units.dp(28))
                    radius: snackbar.fullWidth ? 0 : Units.dp(2)
                    color: "#323232"

                    Label {
                        id: oneLine
                        visible: false
                        text: model.message
                        font: messageLabel.font
                    }

                    Label {
                        id: messageLabel
                        objectName: "snackbarText"
                        anchors { left: parent.left; leftMargin: Units.dp(24); right: actionButton.left; rightMargin: Units.dp(24); verticalCenter: parent.verticalCenter }
                        text: model.message
                        color: Theme.dark.textColor
                        wrapMode: Text.Wrap
                    }

                    Button {
                        id: actionButton
                        objectName: "snackbarButton"
                        anchors { right: parent.right; rightMargin: Units.dp(8); verticalCenter: parent.verticalCenter }
                        visible: box.keptBox || snackbar.buttonText !== ""
                        width: visible ? implicitWidth : 0
                        text: box.keptBox ? qsTr("Close") : snackbar.buttonText
                        textColor: Theme.accentColor
                        // The kept message's delegate goes with it: the snackbar removes it.
                        onClicked: {
                            if (box.keptBox) {
                                snackbar.__closeKept(index)
                            } else {
                                snackbar.clicked()
                                snackbar.close()
                            }
                        }
                    }
                }
            }
        }
    }
}
