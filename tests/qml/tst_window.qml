import QtQuick 2.15
import QtTest 1.15
import Material 0.3

// The application window: its theme colours, its page stack with back navigation.
Item {
    id: root

    ApplicationWindow {
        id: window
        width: 800
        height: 600
        visible: true
        theme {
            primaryColor: "#FD0B17"
            accentColor: "#1e697c"
            tabHighlightColor: "white"
        }
        initialPage: Page {
            id: firstPage
            title: "Runs"
        }
    }

    Component {
        id: detailPage
        Page {
            property var activeMeasurement: null
            title: "Run " + (activeMeasurement ? activeMeasurement.label : "new")
        }
    }

    Component {
        id: secondWindow
        // A second window (the visualisation window) that sets no theme of its own.
        ApplicationWindow { width: 200; height: 200 }
    }

    TestCase {
        name: "Window"
        when: windowShown

        function test_themeReachesComponents() {
            verify(Qt.colorEqual(Theme.primaryColor, "#FD0B17"), String(Theme.primaryColor))
            verify(Qt.colorEqual(Theme.accentColor, "#1e697c"), String(Theme.accentColor))
            verify(Qt.colorEqual(Theme.tabHighlightColor, "white"), String(Theme.tabHighlightColor))
            // The title text on the primary-coloured bar is light.
            compare(findChild(firstPage, "actionBarTitle").color, Theme.dark.textColor)
        }

        function test_secondWindowKeepsTheme() {
            var other = createTemporaryObject(secondWindow, root)
            verify(other !== null)
            verify(Qt.colorEqual(Theme.primaryColor, "#FD0B17"), String(Theme.primaryColor))
            verify(Qt.colorEqual(Theme.accentColor, "#1e697c"), String(Theme.accentColor))
        }

        function test_pushAndGoBack() {
            verify(!firstPage.canGoBack)
            verify(!findChild(firstPage, "actionBarLeftKey").visible)

            var page = window.pageStack.push(detailPage, { activeMeasurement: { label: "3" } })
            compare(window.pageStack.depth, 2)
            compare(page.title, "Run 3")
            verify(page.canGoBack)
            var spy = createTemporaryQmlObject("import QtTest 1.15; SignalSpy { signalName: 'goBack' }", root)
            spy.target = page
            var back = findChild(page, "actionBarLeftKey")
            tryCompare(back, "visible", true)
            tryCompare(window.pageStack, "busy", false)
            mouseClick(back)
            compare(spy.count, 1)
            tryCompare(window.pageStack, "depth", 1)
            compare(window.pageStack.currentItem, firstPage)
        }
    }
}
