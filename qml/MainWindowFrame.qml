import QtQuick 2.15
import QtQuick.Window 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem
import "Components"
import "Dialogs"

// The main window of the unit editions (KEVRO, DALT, MIRVO): tabs of the edition's screens (or
// a navigation drawer on narrow screens), the action bar with synchronisation, profile,
// settings, version and updates, and the dialogs every screen shares. An edition's main.qml
// sets `edition`, `basicComponents` and `sectionTitles` (bound to `expertMode` where the tabs
// depend on it). Objects the program may not have (cloud sync, updaters, device and kit
// models) are used only when they exist.
ApplicationWindow {
    id: window
    objectName: "mainWindowFrame"

    property string edition: "KEVRO"
    readonly property bool isKevro: edition === "KEVRO"
    readonly property bool isDalt: edition === "DALT"
    readonly property bool isMirvo: edition === "MIRVO"
    readonly property bool isTelbane: edition === "TELBANE"

    // Read from "ExpertMode" as the window is built, before its tabs are: the tab list depends on
    // it, and a list changed later at start would destroy the first tabs while their screens
    // still load. The settings dialog sets it later.
    property bool expertMode: String(helper.getSetting("ExpertMode")) === "true"
    // IO progress reaches dialogIO only while this holds (the Kevro window holds it back until
    // the welcome dialog of a first start has closed).
    property bool ioProgressEnabled: true
    property string language: "en"
    property bool useCloud: isDalt
    property bool useHTTPS: isDalt
    property var basicComponents: []
    property var sectionTitles: []
    property url selectedComponent: basicComponents.length > 0 ? basicComponents[0] : ""
    readonly property real maxWidth: isDalt && Device.isMobile ? Units.dp(4000) : Units.dp(isTelbane ? 800 : 1000)
    readonly property real dynamicMargin: width < maxWidth ? 0 : (width - maxWidth) / 2

    property var cloud: typeof cloudSync !== "undefined" ? cloudSync : null
    readonly property bool cloudOnline: cloud !== null && cloud.online === true

    property alias commonScripts: scripts
    property alias dialogIO: dialogIO
    property alias snackbar: snackbar
    property alias dialogExplanation: dialogExplanation
    property alias versionInfo: versionInfo
    property alias softwareUpdater: softwareUpdater
    property alias dialogSettings: dialogSettings
    property alias sessionChooser: sessionChooser
    property var synchronizationDialog: null
    property alias tabbedPage: page
    property var splashScreen: null
    property var virtualKeyboard: null

    minimumWidth: Math.min(Units.dp(1000), Screen.width - 100)
    minimumHeight: Math.min(Units.dp(isTelbane ? 900 : 800), Screen.height - 100)
    visible: true
    title: helper.nameHostSoftware()

    theme {
        primaryColor: isKevro ? "#424756" : (isDalt ? "#FD0B17" : (isTelbane ? "blue" : "#008CA0"))
        accentColor: isKevro ? "#4d784e" : (isDalt ? "#1e697c" : (isTelbane ? "red" : "#3f535c"))
        tabHighlightColor: "white"
    }

    Scripts { id: scripts }

    // ---- notification handlers ----

    // IO (loading, import, export): 1 closes after 1 s with the text as the finished label, a
    // negative value is a failure that stays, any other value is the running task's title.
    function handleProgressIO(text, progress) {
        if (progress === 1) {
            dialogIO.finishedLabelText = text
            dialogIO.timedClose(1000)
        } else if (progress < 0) {
            dialogIO.showFailure(text)
        } else {
            dialogIO.showRunning(text)
        }
    }

    // Connection news (the running edition shows its units' links on its own screens): a failure
    // (a negative value, "No Bluetooth adapter: ...") stays until the user closes it, other news
    // closes by itself.
    function handleProgressConnection(text, progress) {
        if (isDalt)
            return
        if (progress < 0)
            snackbar.openKept(text)
        else
            snackbar.open(text)
    }

    function handleProgressUpload(text, progress, speed) {
        scripts.showUploadProgress(dialogIO, text, progress, speed)
    }

    // Processing: 1 closes after 2 s, a failure stays under the title "Processing".
    function handleProgressProcess(text, progress) {
        if (progress === 1)
            dialogIO.timedClose(2000)
        else if (progress < 0)
            dialogIO.showFailure(text, qsTr("Processing"))
        else
            dialogIO.showRunning(text)
    }

    Connections {
        target: typeof notificationHub !== "undefined" ? notificationHub : null
        ignoreUnknownSignals: true
        function onProgressIO(InfoString, Progress) {
            if (window.ioProgressEnabled)
                window.handleProgressIO(InfoString, Progress)
        }
        function onProgressConnection(InfoString, Progress) { window.handleProgressConnection(InfoString, Progress) }
        // The activity and football editions show uploads in their measurement page's dialog.
        function onProgressUpload(InfoString, Progress, speed) {
            if (!window.isKevro && !window.isTelbane)
                window.handleProgressUpload(InfoString, Progress, speed)
        }
        function onProgressProcess(InfoString, Progress) {
            if (!window.isKevro)
                window.handleProgressProcess(InfoString, Progress)
        }
    }

    // Warnings and errors of the program (a refused set-up, a failed erase or calibration step)
    // are never silent: each shows in the snackbar until the user closes it, whatever news
    // comes after it.
    Connections {
        target: typeof notificationHub !== "undefined" ? notificationHub : null
        ignoreUnknownSignals: true
        // News of the program's own doing (a unit that missed a stop has now stopped recording).
        function onInfo(InfoString) { snackbar.open(InfoString) }
        function onWarning(InfoString) { snackbar.openKept(InfoString) }
        function onError(InfoString) { snackbar.openKept(InfoString) }
    }

    // The entries of `urls` whose screen files are compiled in, with their titles, as
    // { urls, titles }: a screen set without one of them still starts. A file that is there but
    // does not compile stays, so its errors show.
    function presentScreens(urls, titles) {
        var present = { urls: [], titles: [] }
        for (var i = 0; i < urls.length; ++i) {
            var component = Qt.createComponent(urls[i])
            if (component.status !== Component.Error || component.errorString().indexOf("No such file") < 0) {
                present.urls.push(urls[i])
                present.titles.push(titles[i])
            }
        }
        return present
    }

    function __reloadStorables(object) {
        if (object && typeof object.reloadStorables === "function")
            object.reloadStorables()
    }

    Component.onCompleted: {
        splashScreen = scripts.createSplashScreen(window)
        virtualKeyboard = scripts.createVirtualKeyboard(window)
        var scaling = parseFloat(helper.getSetting("Gui/GuiScalingFactor"))
        Units.setMultiplier((isNaN(scaling) ? 1.0 : scaling) * scripts.getDeviceDpiMul())
        useCloud = String(helper.getSetting("CloudSync/Enabled")) !== "false"
        useHTTPS = String(helper.getSetting("CloudSync/UseHTTPS")) !== "false"
        var lang = helper.getSetting("Gui/GuiLanguage")
        language = lang === undefined || lang === "" ? "en" : String(lang)
        __reloadStorables(typeof measurementController !== "undefined" ? measurementController : null)
        __reloadStorables(typeof devManager !== "undefined" ? devManager : null)
        if (isKevro)
            __reloadStorables(typeof hrBeltModel !== "undefined" ? hrBeltModel : null)
        __reloadStorables(typeof kitModel !== "undefined" ? kitModel : null)

        var sync = Qt.createComponent(Qt.resolvedUrl("Dialogs/DialogSynchronization.qml"))
        // Placed by its parent item, not made a child of the window: a created object with a
        // parent that no loaded module places is logged as "not placed in the graphics scene"
        // once the 3-D module is loaded. The property keeps it alive.
        if (sync.status === Component.Ready)
            synchronizationDialog = sync.createObject(null, { parent: window.contentItem })
        if (isKevro && typeof isFirstStart !== "undefined" && isFirstStart)
            firstStart.show()
    }

    initialPage: TabbedPage {
        id: page
        objectName: "mainTabbedPage"
        title: helper.nameHostSoftware()
        actionBar.maxActionCount: navDrawer.enabled ? (isKevro ? 1 : 3) : (isKevro ? 5 : 4)
        actionBar.customContent: isMirvo || isTelbane ? null : barContent

        navDrawer: NavigationDrawer {
            id: drawer
            objectName: "navigationDrawer"
            enabled: window.isDalt ? Device.isMobile : page.width < Units.dp(500)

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

        actions: [
            Action {
                name: qsTr("Synchronization")
                visible: window.useCloud && !window.isTelbane
                enabled: window.isDalt || window.cloudOnline
                iconName: window.cloudOnline ? "file/cloud_queue" : "file/cloud_off"
                onTriggered: if (window.synchronizationDialog) window.synchronizationDialog.show()
            },
            Action {
                name: window.isMirvo || window.isTelbane ? qsTr("Session") : qsTr("Profile")
                iconName: "account/settings"
                onTriggered: sessionChooser.show()
            },
            Action {
                name: qsTr("Settings")
                iconName: "action/settings"
                onTriggered: dialogSettings.show()
            },
            Action {
                name: qsTr("Version Info")
                iconName: "action/info_outline"
                onTriggered: versionInfo.show()
            },
            Action {
                name: qsTr("Updates")
                iconName: "notification/system_update"
                onTriggered: softwareUpdater.show()
            }
        ]

        Repeater {
            model: drawer.enabled ? 0 : window.basicComponents
            delegate: Tab {
                title: window.sectionTitles[index] !== undefined ? window.sectionTitles[index] : ""
                ScreenArea { anchors.fill: parent; source: modelData }
            }
        }

        ScreenArea {
            objectName: "drawerScreen"
            anchors.fill: parent
            visible: drawer.enabled
            source: drawer.enabled ? window.selectedComponent : ""
        }
    }

    Row {
        id: barContent
        visible: !window.isMirvo && !window.isTelbane
        spacing: Units.dp(8)
        Image {
            visible: window.isKevro
            width: visible ? Units.dp(30) : 0
            height: Units.dp(30)
            anchors.verticalCenter: parent.verticalCenter
            source: window.isKevro ? "qrc:/qml/images/imagelogo_100.png" : ""
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: helper.nameHostSoftware()
            style: "headline"
            color: "white"
        }
    }

    // One screen file loaded asynchronously into a flickable area, with a progress circle while
    // it loads and a scroll bar.
    component ScreenArea: Item {
        property alias source: loader.source
        Flickable {
            id: flick
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(loader.item ? loader.item.height + 40 : 0, height)
            clip: true
            Loader {
                id: loader
                width: flick.width
                asynchronous: true
            }
        }
        ProgressCircle {
            anchors.centerIn: parent
            visible: loader.status === Loader.Loading
        }
        Scrollbar { flickableItem: flick }
    }

    // ---- shared dialogs ----
    DialogActiveTask { id: dialogIO; objectName: "dialogIO"; showActions: false; indeterminate: true }
    Snackbar { id: snackbar; objectName: "snackbar" }
    VersionInfo { id: versionInfo }
    SoftwareUpdater { id: softwareUpdater; expertMode: window.expertMode }
    DialogSettings { id: dialogSettings; frame: window; scripts: scripts }
    DialogFunctionExplanation { id: dialogExplanation }
    SessionChooser { id: sessionChooser }
    FirstStart { id: firstStart; onClosed: window.ioProgressEnabled = true }
}
