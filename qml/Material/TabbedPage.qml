import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// A page whose Tab children are chosen from a tab bar under the action bar. The tab bar hides
// while the page's navigation drawer is enabled (the drawer then offers the sections).
Page {
    id: page

    property int selectedTabIndex: 0
    readonly property var tabs: __tabs
    readonly property Item selectedTab: selectedTabIndex >= 0 && selectedTabIndex < __tabs.length
                                        ? __tabs[selectedTabIndex] : null
    property var __tabs: []
    // The number of tab buttons: follows the tabs once the current creation has ended. A tab can
    // be added while another component is still being created (a Repeater of tabs placing its
    // delegate); building the bar's buttons inside that creation is what Qt does not survive.
    property int __buttonCount: 0

    function __countButtons() {
        __buttonCount = __tabs.length
        // Rebuilt, the bar marks the selected tab again.
        tabBar.currentIndex = Qt.binding(function() { return page.selectedTabIndex })
    }

    function __collectTabs() {
        var found = []
        var kids = page.contentItem.children
        for (var i = 0; i < kids.length; ++i)
            if (kids[i].__materialTab === true)
                found.push(kids[i])
        __tabs = found
        Qt.callLater(page.__countButtons)
        if (selectedTabIndex >= found.length)
            selectedTabIndex = Math.max(0, found.length - 1)
        __updateSelection()
    }

    function __updateSelection() {
        for (var i = 0; i < __tabs.length; ++i) {
            __tabs[i].index = i
            __tabs[i].selected = (i === selectedTabIndex)
        }
    }

    onSelectedTabIndexChanged: __updateSelection()
    Component.onCompleted: __collectTabs()

    Connections {
        target: page.contentItem
        function onChildrenChanged() { page.__collectTabs() }
    }

    actionBar.extendedContent: QQC2.TabBar {
        id: tabBar
        objectName: "tabBar"
        visible: page.__tabs.length > 0 && !(page.navDrawer !== null && page.navDrawer.enabled)
        height: visible ? implicitHeight : 0
        currentIndex: page.selectedTabIndex
        background: Rectangle { color: Theme.primaryColor }
        QQM.Material.accent: Theme.tabHighlightColor

        Repeater {
            model: page.__buttonCount
            delegate: QQC2.TabButton {
                objectName: "tabButton" + index
                // The page follows the user's choice only: the bar moves its own current index
                // while its buttons are rebuilt, which is no choice.
                onClicked: page.selectedTabIndex = index
                text: page.__tabs[index] ? page.__tabs[index].title : ""
                // An equal share of the bar, less the spacing between the buttons (without it the
                // last button reaches past the bar's end).
                width: Math.max(implicitWidth, (tabBar.width - tabBar.spacing * Math.max(0, page.__tabs.length - 1))
                                               / Math.max(1, page.__tabs.length))
                QQM.Material.foreground: Theme.lightDark(Theme.primaryColor, Theme.light.textColor, Theme.dark.textColor)
            }
        }
    }
}
