import QtQuick 2.15

// One page of a TabbedPage, declared as its child (also through a Repeater). Only the selected
// tab is visible; it fills the tabbed page's content area.
Item {
    id: tab

    property string title
    property string iconName
    // Set by the tabbed page.
    property int index: -1
    property bool selected: false
    readonly property bool __materialTab: true

    anchors.fill: parent
    visible: selected
}
