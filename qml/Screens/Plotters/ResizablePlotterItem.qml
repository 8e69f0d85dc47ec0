import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3

// The card every plot item is built on: a header with the title, a collapse and a close button,
// and the item's chart or scene below. Closing destroys the item (its destruction tells the
// plotter page, which drops the item's series and its place in the saved layout), or only hides
// it where the page keeps its items to show them again.
Card {
    id: item
    objectName: "plotterItem"

    property real sampleNumber: 0
    property var modelEntry: null
    property var measurementObject: null
    property string deviceSerial: modelEntry && modelEntry.deviceSerials
                                  ? (modelEntry.deviceSerials[modelEntry.selectedDevice] || "") : ""
    property bool showTitle: true
    property string title: modelEntry && modelEntry.name ? modelEntry.name : ""
    // The page that registered the item.
    property var plotterController: null
    // The chart (line items) or scene of the item.
    property Item plotter: null
    property bool showHeader: true
    property bool closable: true
    // Closing hides the item instead of destroying it, so that its page can show it again
    // (`closed` false); a page that makes its items afresh leaves this off.
    property bool keptWhenClosed: false
    property bool closed: false
    property bool collapsed: false
    property real contentHeight: Units.dp(280)
    // Index of the item in the page's saved layout (set by the page).
    property int layoutIndex: -1

    default property alias content: body.data

    Layout.fillWidth: true
    visible: !closed
    implicitWidth: Units.dp(400)
    implicitHeight: (showHeader ? header.height : 0) + (collapsed ? 0 : contentHeight)

    Item {
        id: header
        visible: item.showHeader
        width: parent.width
        height: visible ? Units.dp(32) : 0

        Label {
            objectName: "plotterItemTitle"
            anchors.left: parent.left
            anchors.leftMargin: Units.dp(8)
            anchors.verticalCenter: parent.verticalCenter
            visible: item.showTitle
            text: item.title + (item.deviceSerial !== "" ? " (" + item.deviceSerial + ")" : "")
            style: "subheading"
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.dp(4)
            IconButton {
                objectName: "collapsePlotButton"
                iconName: item.collapsed ? "navigation/expand_more" : "navigation/expand_less"
                onClicked: item.collapsed = !item.collapsed
            }
            IconButton {
                objectName: "closePlotButton"
                visible: item.closable
                iconName: "navigation/close"
                onClicked: {
                    if (item.keptWhenClosed)
                        item.closed = true
                    else
                        item.destroy()
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !item.collapsed
        clip: true
    }

    Component.onDestruction: {
        if (plotterController)
            plotterController.unRegisterPlotter(item)
    }
}
