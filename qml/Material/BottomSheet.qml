import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A panel that slides up from the bottom edge of the window, as high as its content but at most
// `maxHeight`. With `dismissOnTap` it is modal and a tap on the shaded window closes it;
// otherwise it leaves the window usable and stays until closed.
QQC2.Popup {
    id: sheet

    property real maxHeight: parent ? parent.height * 0.6 : Units.dp(300)
    property bool dismissOnTap: true
    readonly property bool showing: visible
    default property alias sheetContent: content.data

    parent: QQC2.Overlay.overlay
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 0
    height: Math.min(maxHeight, content.childrenRect.height + topPadding + bottomPadding)
    padding: Units.dp(16)
    modal: dismissOnTap
    closePolicy: dismissOnTap ? (QQC2.Popup.CloseOnEscape | QQC2.Popup.CloseOnPressOutside) : QQC2.Popup.NoAutoClose

    background: View {
        elevation: 3
        backgroundColor: "white"
    }

    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200 } }
    exit: Transition { NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 0; duration: 200 } }

    contentItem: Item {
        id: content
        clip: true
    }
}
