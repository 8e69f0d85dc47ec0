import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Layouts 1.15

// A modal dialog centred in its window: title, optional text, the children as content (they
// scroll when the window is too small) and a positive and a negative button. The positive
// button emits accepted(), the negative one rejected(); both then close the dialog (closed()).
// A tap outside or Escape closes it only when `dismissOnTap` is true and emits neither accepted()
// nor rejected(), so a programmatic or dismissing close never counts as "Cancel". A dialog that a
// tap cannot dismiss takes Escape as a click on its negative button while that button is shown
// and enabled (a progress dialog's "Abort", a form's "Cancel"); otherwise Escape does nothing.
QQC2.Popup {
    id: dialog

    property string title
    property string text
    property string positiveButtonText: qsTr("Ok")
    property string negativeButtonText: qsTr("Cancel")
    property bool positiveButtonEnabled: true
    property bool negativeButtonEnabled: true
    property alias positiveButton: positiveButton
    property alias negativeButton: negativeButton
    property bool hasActions: true
    property bool dismissOnTap: true
    property real minimumWidth: Units.dp(270)
    property real minimumHeight: 0
    // Widest line of title and text before they wrap.
    property real textWidth: Units.dp(400)
    readonly property bool showing: visible
    default property alias dialogContent: content.data

    signal accepted()
    signal rejected()

    function show() {
        open()
    }

    parent: QQC2.Overlay.overlay
    // Centred in the window, or in the band its window leaves to the dialogs.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round(__topInset + (parent.height - __topInset - __bottomInset - height) / 2) : 0
    modal: true
    focus: true
    padding: Units.dp(24)
    bottomPadding: hasActions ? Units.dp(8) : Units.dp(24)
    closePolicy: dismissOnTap ? (QQC2.Popup.CloseOnEscape | QQC2.Popup.CloseOnPressOutside) : QQC2.Popup.NoAutoClose

    readonly property var __window: QQC2.ApplicationWindow.window
    readonly property real __topInset: __window && __window.dialogTopMargin > 0 ? __window.dialogTopMargin : 0
    readonly property real __bottomInset: __window && __window.dialogBottomMargin > 0 ? __window.dialogBottomMargin : 0
    readonly property real __maxWidth: parent ? parent.width - Units.dp(32) : Units.dp(600)
    // Between bars the dialog may come close to them: the band is narrow already.
    readonly property real __verticalMargin: __topInset > 0 || __bottomInset > 0 ? Units.dp(8) : Units.dp(32)
    readonly property real __maxHeight: parent ? parent.height - __topInset - __bottomInset - __verticalMargin : Units.dp(600)

    // The size the content asks for, summed from its rows as the column layout below arranges
    // them (title, body and buttons, its spacing between the rows shown). Not the layouts' own
    // implicit sizes: a layout brings them up to date when they are read, and the change it
    // reports then re-enters the size binding that read them. For the same reason the title and
    // the text wrap at the dialog's width itself, not at the width the layout hands their rows
    // while it arranges them (also in the middle of a change of the dialog's height).
    readonly property bool __titleShown: title !== ""
    readonly property real __actionsWidth: (negativeButton.text !== "" ? negativeButton.implicitWidth : 0)
                                          + (positiveButton.text !== "" ? positiveButton.implicitWidth : 0)
                                          + (negativeButton.text !== "" && positiveButton.text !== "" ? actions.spacing : 0)
    readonly property real __actionsHeight: Math.max(negativeButton.text !== "" ? negativeButton.implicitHeight : 0,
                                                     positiveButton.text !== "" ? positiveButton.implicitHeight : 0)
    readonly property bool __actionsShown: hasActions
    readonly property real __contentWidth: Math.max(__titleShown ? titleRow.implicitWidth : 0, body.implicitWidth,
                                                    __actionsShown ? __actionsWidth : 0)
    readonly property real __contentHeight: (__titleShown ? titleRow.implicitHeight + layout.spacing : 0)
                                            + body.implicitHeight
                                            + (__actionsShown ? layout.spacing + __actionsHeight : 0)

    width: Math.min(__maxWidth, Math.max(minimumWidth, __contentWidth + leftPadding + rightPadding))
    height: Math.min(__maxHeight, Math.max(minimumHeight, __contentHeight + topPadding + bottomPadding))

    background: View {
        elevation: 5
        radius: Units.dp(2)
        backgroundColor: "white"
    }

    contentItem: ColumnLayout {
        id: layout
        spacing: Units.dp(16)
        // Holds the focus inside the dialog, so that Escape reaches the handler below also from
        // a field of the content (the field leaves Escape to its parents).
        focus: true

        Keys.onEscapePressed: {
            if (!dialog.dismissOnTap && dialog.hasActions && negativeButton.visible && negativeButton.enabled) {
                event.accepted = true
                negativeButton.clicked()
            } else {
                event.accepted = false
            }
        }

        // Title and text wrap instead of widening the dialog beyond `textWidth`.
        Item {
            id: titleRow
            Layout.fillWidth: true
            visible: dialog.title !== ""
            implicitWidth: Math.min(titleLine.implicitWidth, dialog.textWidth)
            implicitHeight: titleLabel.height

            Label {
                id: titleLabel
                objectName: "dialogTitle"
                width: dialog.availableWidth
                text: dialog.title
                style: "title"
                wrapMode: Text.Wrap
            }
            // The title on one line, unseen: a wrapped label's implicit width follows the width
            // it is given, here the dialog's, which follows this implicit width.
            Label {
                id: titleLine
                visible: false
                text: dialog.title
                style: "title"
            }
        }

        // The content scrolls when the window is too small for it. The dialog is as wide as its
        // text and as the natural width of each item of its content (a month calendar's seven
        // columns): the column below takes the dialog's width, so its own implicit width, and the
        // width of items that fill it, would only repeat that.
        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitWidth: Math.max(dialog.text !== "" ? textBlock.implicitWidth : 0, content.implicitWidth)
            implicitHeight: column.implicitHeight

            Flickable {
                id: flickable
                anchors.fill: parent
                contentWidth: width
                contentHeight: column.implicitHeight
                clip: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: column
                    width: flickable.width
                    spacing: Units.dp(16)

                    Item {
                        id: textBlock
                        width: parent.width
                        visible: dialog.text !== ""
                        implicitWidth: Math.min(textLine.implicitWidth, dialog.textWidth)
                        height: textLabel.height

                        Label {
                            id: textLabel
                            objectName: "dialogText"
                            width: dialog.availableWidth
                            text: dialog.text
                            style: "subheading"
                            color: Theme.light.subTextColor
                            wrapMode: Text.Wrap
                        }
                        // The text on one line, unseen (as the title's).
                        Label {
                            id: textLine
                            visible: false
                            text: dialog.text
                            style: "subheading"
                        }
                    }

                    Item {
                        id: content
                        width: parent.width
                        implicitWidth: {
                            var widest = 0
                            for (var i = 0; i < children.length; ++i)
                                widest = Math.max(widest, children[i].implicitWidth)
                            return widest
                        }
                        height: childrenRect.height
                    }
                }
            }

            // In the dialog's right padding where it fits there, so that it covers no control at
            // the content's right edge.
            Scrollbar {
                objectName: "dialogScrollbar"
                flickableItem: flickable
                x: dialog.rightPadding >= width ? flickable.width + (dialog.rightPadding - width) / 2
                                                : flickable.width - width
            }
        }

        RowLayout {
            id: actions
            Layout.alignment: Qt.AlignRight
            visible: dialog.hasActions
            spacing: Units.dp(8)

            Button {
                id: negativeButton
                objectName: "negativeButton"
                visible: dialog.negativeButtonText !== ""
                enabled: dialog.negativeButtonEnabled
                text: dialog.negativeButtonText
                onClicked: {
                    dialog.rejected()
                    dialog.close()
                }
            }

            Button {
                id: positiveButton
                objectName: "positiveButton"
                visible: dialog.positiveButtonText !== ""
                enabled: dialog.positiveButtonEnabled
                text: dialog.positiveButtonText
                onClicked: {
                    dialog.accepted()
                    dialog.close()
                }
            }
        }
    }
}
