import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// A screen with an action bar on top. Its `actions` appear in the bar (up to
// actionBar.maxActionCount, the rest in an overflow menu). A page on a page stack gets a back
// button, and Escape leaves it as that button does; otherwise an enabled navigation drawer gets
// a menu button.
QQC2.Page {
    id: page

    property list<QtObject> actions
    property alias actionBar: bar
    property NavigationDrawer navDrawer: null
    property color backgroundColor: Theme.backgroundColor
    readonly property bool canGoBack: QQC2.StackView.view !== null && QQC2.StackView.index > 0

    // Emitted before the page leaves the stack through its back button.
    signal goBack()

    function push(component, properties) {
        return QQC2.StackView.view ? QQC2.StackView.view.push(component, properties || {}) : null
    }

    function pop() {
        if (canGoBack)
            QQC2.StackView.view.pop()
    }

    // What the back button does: goBack(), then off the stack.
    function back() {
        if (!canGoBack)
            return
        goBack()
        pop()
    }

    // Only the page on top of the stack takes Escape, and only while no dialog is open (an open
    // modal dialog blocks the window's shortcuts and takes Escape itself).
    Shortcut {
        sequence: "Esc"
        enabled: page.canGoBack && page.QQC2.StackView.status === QQC2.StackView.Active
        onActivated: page.back()
    }

    padding: 0
    header: ActionBar {
        id: bar
        page: page
        title: page.title
    }
    background: Rectangle { color: page.backgroundColor }
}
