import QtQuick 2.15
import QtQuick.Window 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem
import "../.."
import "../../Components"
import "../../Dialogs"

// The bench edition's window: the units' event logs and the test page, as tabs (or a drawer on
// a narrow window), over the stored objects of the session. Connection reports show in the
// snackbar.
ApplicationWindow {
    id: window
    objectName: "peltoWindow"

    property var basicComponents: ["qrc:/qml/Screens/Pelto/EventLog.qml", "qrc:/qml/Screens/Pelto/Tests.qml"]
    property var sectionTitles: [qsTr("Event Log"), qsTr("Tests")]
    property url selectedComponent: basicComponents[0]
    readonly property real maxWidth: Units.dp(1000)
    readonly property real dynamicMargin: width < maxWidth ? 0 : (width - maxWidth) / 2
    property alias snackbar: snackbar
    property alias dialogExplanation: dialogExplanation
    property alias dialogIO: dialogIO
    property alias tabbedPage: page

    minimumWidth: Math.min(Units.dp(1000), Screen.width - 100)
    minimumHeight: Math.min(Units.dp(800), Screen.height - 100)
    visible: true
    title: helper.nameHostSoftware()

    theme {
        primaryColor: "blue"
        accentColor: "red"
        tabHighlightColor: "white"
    }

    Scripts { id: commonScripts }

    // A failure stays until the user closes it; other reports close by themselves.
    function showConnectionInfo(text, progress) {
        if (progress < 0)
            snackbar.openKept(text)
        else
            snackbar.open(text)
    }

    // The session's stored objects are listed when the window opens: a unit that came online
    // without its stored record listed would get a new one, written over the stored record
    // (label and all).
    Component.onCompleted: {
        notificationHub.progressConnection.connect(showConnectionInfo)
        measurementController.reloadStorables()
        devManager.reloadStorables()
        kitModel.reloadStorables()
    }
    Component.onDestruction: notificationHub.progressConnection.disconnect(showConnectionInfo)

    initialPage: TabbedPage {
        id: page
        objectName: "peltoTabbedPage"
        title: helper.nameHostSoftware()
        actionBar.maxActionCount: drawer.enabled ? 3 : 4

        navDrawer: NavigationDrawer {
            id: drawer
            objectName: "navigationDrawer"
            enabled: page.width < Units.dp(500)

            ListView {
                anchors.fill: parent
                model: window.sectionTitles
                delegate: ListItem.Standard {
                    text: modelData
                    onClicked: {
                        window.selectedComponent = window.basicComponents[index]
                        drawer.close()
                    }
                }
            }
        }

        Repeater {
            model: drawer.enabled ? 0 : window.basicComponents
            delegate: Tab {
                title: window.sectionTitles[index]
                PageLoaderArea { anchors.fill: parent; source: modelData }
            }
        }

        PageLoaderArea {
            objectName: "drawerScreen"
            anchors.fill: parent
            visible: drawer.enabled
            source: drawer.enabled ? window.selectedComponent : ""
        }
    }

    Snackbar { id: snackbar; objectName: "snackbar" }
    DialogFunctionExplanation { id: dialogExplanation }
    DialogActiveTask { id: dialogIO; objectName: "dialogIO"; showActions: false; indeterminate: true }
}
