import QtQuick 2.15
import QtQuick.Window 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem
import "../.."
import "../../Components"
import "../../Dialogs"

// The cardio edition's window: the measurement page of the garment and the host's own motion
// sensors, shown directly, or in expert mode as tabs with the current-state page. The actions
// start, stop and export the recording through the window's signals, which the measurement page
// follows once it has a measurement. That needs the garment object (`cardioShirt`), which this
// program does not publish: Start says that recording is not available.
ApplicationWindow {
    id: window
    objectName: "quentorWindow"

    property bool expertMode: false
    property string language: "en"
    property bool useCloud: false
    property bool useHTTPS: false
    property var basicComponents: null
    property var sectionTitles: null
    property url selectedComponent: basicComponents && basicComponents.length > 0 ? basicComponents[0] : ""
    property var plotterWindowComponent: null
    readonly property real maxWidth: Units.dp(1000)
    readonly property real dynamicMargin: width < maxWidth ? 0 : (width - maxWidth) / 2

    property var cloud: typeof cloudSync !== "undefined" ? cloudSync : null
    readonly property bool cloudOnline: cloud !== null && cloud.online === true

    property alias commonScripts: commonScripts
    property alias snackbar: snackbar
    property alias dialogIO: dialogIO
    property alias dialogExplanation: dialogExplanation
    property alias dialogSettings: dialogSettings
    property alias sessionChooser: sessionChooser
    property var synchronizationDialog: null
    property alias tabbedPage: page
    property alias measurementPage: directPage

    // The page list follows a later change of expert mode; the start sets its own.
    property bool __started: false
    // Recording needs the garment object, which only a program that publishes it has.
    readonly property bool recordingAvailable: typeof cardioShirt !== "undefined" && cardioShirt !== null

    signal startRecording()
    signal stopRecording()
    signal exportMeasurement()

    minimumWidth: Math.min(Units.dp(1000), Screen.width - 100)
    minimumHeight: Math.min(Units.dp(800), Screen.height - 100)
    visible: true
    title: helper.nameHostSoftware()

    theme {
        primaryColor: "#016ecb"
        accentColor: "#00caac"
        tabHighlightColor: "white"
    }

    Scripts { id: commonScripts }

    // The expert tabs: the measurement page and the current state.
    function showExpertPages() {
        basicComponents = [Qt.resolvedUrl("MeasurementDetails.qml"), Qt.resolvedUrl("ShowCurrentState.qml")]
        sectionTitles = [qsTr("Measurement"), qsTr("CurrentState")]
    }

    onExpertModeChanged: {
        if (!__started)
            return
        basicComponents = []
        sectionTitles = []
        if (expertMode)
            showExpertPages()
    }

    Component.onCompleted: {
        var scaling = parseFloat(helper.getSetting("Gui/GuiScalingFactor"))
        Units.setMultiplier((isNaN(scaling) ? 1.0 : scaling) * commonScripts.getDeviceDpiMul())
        expertMode = String(helper.getSetting("ExpertMode")) === "true"
        useCloud = String(helper.getSetting("CloudSync/Enabled")) !== "false"
        useHTTPS = String(helper.getSetting("CloudSync/UseHTTPS")) !== "false"
        var lang = helper.getSetting("Gui/GuiLanguage")
        language = lang === undefined || lang === "" ? "en" : String(lang)
        devManager.reloadStorables()
        hrBeltModel.reloadStorables()
        kitModel.reloadStorables()
        if (expertMode)
            showExpertPages()
        var sync = Qt.createComponent(Qt.resolvedUrl("../../Dialogs/DialogSynchronization.qml"))
        if (sync.status === Component.Ready)
            synchronizationDialog = sync.createObject(window)
        __started = true
    }

    initialPage: TabbedPage {
        id: page
        objectName: "quentorTabbedPage"
        title: helper.nameHostSoftware()
        actionBar.maxActionCount: drawer.enabled ? 1 : 5
        actionBar.customContent: Row {
            spacing: Units.dp(10)
            Image {
                objectName: "quentorBanner"
                anchors.verticalCenter: parent.verticalCenter
                width: Units.dp(155)
                height: Units.dp(30)
                mipmap: true
                source: "banner.png"
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: helper.nameHostSoftware()
                style: "headline"
                color: "white"
            }
        }

        navDrawer: NavigationDrawer {
            id: drawer
            objectName: "navigationDrawer"
            enabled: page.width < Units.dp(500)

            ListView {
                anchors.fill: parent
                model: window.sectionTitles ? window.sectionTitles : []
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
                visible: window.useCloud
                enabled: window.cloudOnline
                hoverAnimation: true
                iconName: window.cloudOnline ? "file/cloud_queue" : "file/cloud_off"
                onTriggered: if (window.synchronizationDialog) window.synchronizationDialog.show()
            },
            Action {
                name: qsTr("Start")
                iconName: "av/play_circle_outline"
                hoverAnimation: true
                onTriggered: {
                    if (!window.recordingAvailable)
                        snackbar.open(qsTr("recording is not available in this build"))
                    window.startRecording()
                }
            },
            Action {
                name: qsTr("Stop")
                iconName: "av/stop_circle_outline"
                hoverAnimation: true
                onTriggered: window.stopRecording()
            },
            Action {
                name: qsTr("Export")
                iconName: "action/assignment"
                hoverAnimation: true
                onTriggered: window.exportMeasurement()
            },
            Action {
                name: qsTr("Session")
                iconName: "account/settings"
                hoverAnimation: true
                onTriggered: sessionChooser.show()
            },
            Action {
                name: qsTr("Settings")
                iconName: "action/settings"
                hoverAnimation: true
                onTriggered: dialogSettings.show()
            }
        ]

        Repeater {
            model: drawer.enabled || !window.basicComponents ? 0 : window.basicComponents
            delegate: Tab {
                title: window.sectionTitles && window.sectionTitles[index] !== undefined ? window.sectionTitles[index] : ""
                PageLoaderArea { anchors.fill: parent; source: modelData }
            }
        }

        PageLoaderArea {
            objectName: "drawerScreen"
            anchors.fill: parent
            visible: drawer.enabled && window.expertMode
            source: visible ? window.selectedComponent : ""
        }

        // Outside expert mode the window shows the measurement page itself.
        MeasurementDetails {
            id: directPage
            objectName: "quentorDirectPage"
            anchors.fill: parent
            visible: !window.expertMode
        }
    }

    Snackbar { id: snackbar; objectName: "snackbar" }
    DialogActiveTask { id: dialogIO; objectName: "dialogIO"; showActions: false; indeterminate: true }
    DialogFunctionExplanation { id: dialogExplanation }
    SessionChooser { id: sessionChooser }
    DialogSettings { id: dialogSettings; frame: window; scripts: commonScripts }
}
