import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3

// A collapsible panel: a header with the title, an expand/collapse icon and an optional close
// icon above its content. In a layout it takes its content's height while expanded and only the
// header's height while collapsed; its width is the user's to lay out (Layout.fillWidth where it
// should fill the row or column, a preferred width beside items that share a row).
Item {
    id: collapser

    property string title
    property bool expanded: true
    property bool showHeader: true
    property bool showCloseButton: false
    property bool showExpandButton: true
    property bool animated: true
    property real collapsedHeight: header.height
    property real expandedHeight: content.childrenRect.height + header.height
    property alias headerItems: headerExtra.data
    default property alias contentItems: content.data

    signal closeClicked()

    clip: true
    Layout.minimumHeight: collapsedHeight
    Layout.maximumHeight: expanded ? expandedHeight + header.height : collapsedHeight
    implicitHeight: Layout.maximumHeight

    Behavior on Layout.maximumHeight {
        enabled: collapser.animated
        NumberAnimation { duration: 200 }
    }

    onExpandedChanged: console.log("collapsed: " + collapsedHeight + " expanded: " + expandedHeight
                                   + " forced: " + Layout.maximumHeight)

    Item {
        id: header
        objectName: "menuCollapserHeader"
        width: parent.width
        height: collapser.showHeader ? Units.dp(30) : 0
        visible: collapser.showHeader

        Label {
            objectName: "menuCollapserTitle"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: collapser.title
            color: Theme.accentColor
            style: "subheading"
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.dp(8)
            Row { id: headerExtra; anchors.verticalCenter: parent.verticalCenter }
            IconButton {
                objectName: "menuCollapserExpand"
                visible: collapser.showExpandButton
                iconName: collapser.expanded ? "navigation/expand_less" : "navigation/expand_more"
                onClicked: collapser.expanded = !collapser.expanded
            }
            IconButton {
                objectName: "menuCollapserClose"
                visible: collapser.showCloseButton
                iconName: "navigation/close"
                onClicked: collapser.closeClicked()
            }
        }
    }

    Item {
        id: content
        objectName: "menuCollapserContent"
        anchors.top: header.bottom
        width: parent.width
        height: childrenRect.height
    }
}
