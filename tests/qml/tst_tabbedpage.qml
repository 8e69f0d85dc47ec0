import QtQuick 2.15
import QtTest 1.15
import Material 0.3

// The frame of the unit editions: a tabbed page whose navigation drawer replaces the tabs
// below a width threshold, with fewer actions in the bar while the drawer is in use.
Item {
    id: root
    width: 1000
    height: 700

    property var sectionTitles: ["Measurements", "Devices", "Kits"]
    property int triggered: -1

    TabbedPage {
        id: page
        width: root.width
        height: root.height
        title: "Velkor"
        actionBar.maxActionCount: navDrawer.enabled ? 1 : 5

        navDrawer: NavigationDrawer {
            id: drawer
            enabled: page.width < Units.dp(500)
        }

        actions: [
            Action { name: "Synchronization"; iconName: "file/cloud_queue"; onTriggered: root.triggered = 0 },
            Action { name: "Profile"; iconName: "account/settings"; onTriggered: root.triggered = 1 },
            Action { name: "Settings"; iconName: "action/settings"; onTriggered: root.triggered = 2 },
            Action { name: "Version Info"; iconName: "action/info_outline"; onTriggered: root.triggered = 3 },
            Action { name: "Updates"; iconName: "notification/system_update"; onTriggered: root.triggered = 4 }
        ]

        Repeater {
            model: drawer.enabled ? 0 : root.sectionTitles
            delegate: Tab {
                title: modelData
                Label { objectName: "tabContent" + index; text: modelData }
            }
        }
    }

    TestCase {
        name: "TabbedPage"
        when: windowShown

        function init() {
            root.width = 1000
            root.triggered = -1
            drawer.close()
            tryCompare(drawer, "visible", false)
            var menu = findChild(page, "actionBarOverflowMenu")
            menu.close()
            tryCompare(menu, "visible", false)
        }

        function shownActionButtons() {
            var shown = []
            for (var i = 0; i < 10; ++i) {
                var b = findChild(page, "actionBarButton" + i)
                if (b && b.visible)
                    shown.push(b)
            }
            return shown
        }

        function test_actionsAndTabsPerWidth_data() {
            return [
                { tag: "wide: tabs, all five actions", width: 1000, drawer: false, actions: 5, overflow: false, tabs: 3 },
                { tag: "narrow: drawer, one action", width: 480, drawer: true, actions: 1, overflow: true, tabs: 0 }
            ]
        }

        function test_actionsAndTabsPerWidth(data) {
            root.width = data.width
            compare(drawer.enabled, data.drawer)
            tryCompare(page.tabs, "length", data.tabs)
            var shown = shownActionButtons()
            compare(shown.length, data.actions)
            verify(shown.length <= page.actionBar.maxActionCount)
            compare(findChild(page, "actionBarOverflow").visible, data.overflow)
            compare(findChild(page, "tabBar").visible, data.tabs > 0)
            compare(findChild(page, "actionBarLeftKey").visible, data.drawer)
        }

        function test_narrowPageOpensDrawerFromMenuButton() {
            root.width = 480
            var menu = findChild(page, "actionBarLeftKey")
            tryCompare(menu, "visible", true)
            mouseClick(menu)
            tryCompare(drawer, "showing", true)
        }

        function test_overflowMenuTriggersHiddenAction() {
            root.width = 480
            var overflow = findChild(page, "actionBarOverflow")
            mouseClick(overflow)
            var menu = findChild(overflow, "actionBarOverflowMenu")
            tryCompare(menu, "opened", true)
            // The rest of the five actions, in order, starting with "Profile".
            compare(menu.count, 4)
            compare(menu.itemAt(0).text, "Profile")
            menu.itemAt(3).triggered()
            compare(root.triggered, 4)
        }

        function test_barButtonTriggersAction() {
            // The bar's row places rebuilt buttons at the next polish.
            waitForRendering(page)
            mouseClick(shownActionButtons()[2])
            compare(root.triggered, 2)
        }

        function test_invisibleActionIsSkipped() {
            page.actions[0].visible = false
            var shown = shownActionButtons()
            compare(shown.length, 4)
            compare(shown[0].action.text, "Profile")
            page.actions[0].visible = true
        }

        function test_tabSelection() {
            tryCompare(page.tabs, "length", 3)
            compare(page.selectedTabIndex, 0)
            verify(page.tabs[0].visible)
            verify(!page.tabs[1].visible)
            // The bar's buttons follow the tabs once their creation has ended.
            tryVerify(function() { return findChild(page, "tabButton2") !== null })
            mouseClick(findChild(page, "tabButton2"))
            compare(page.selectedTabIndex, 2)
            verify(page.tabs[2].visible)
            verify(!page.tabs[0].visible)
            compare(page.selectedTab.title, "Kits")
            compare(findChild(page, "tabBar").currentIndex, 2)
            page.selectedTabIndex = 0
        }

        function test_rebuiltBarMarksTheShownTab() {
            // Narrow, the tabs leave for the drawer; wide again, they and their buttons are rebuilt.
            tryCompare(page.tabs, "length", 3)
            tryVerify(function() { return findChild(page, "tabButton1") !== null })
            mouseClick(findChild(page, "tabButton1"))
            compare(page.selectedTabIndex, 1)
            root.width = 480
            tryCompare(page.tabs, "length", 0)
            root.width = 1000
            tryCompare(page.tabs, "length", 3)
            tryVerify(function() { return findChild(page, "tabButton2") !== null })
            var bar = findChild(page, "tabBar")
            tryCompare(bar, "count", 3)
            compare(bar.currentIndex, page.selectedTabIndex)
            verify(page.selectedTab.visible)
            page.selectedTabIndex = 0
        }
    }
}
