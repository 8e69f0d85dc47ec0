import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import QtQuick.Controls 2.15 as QQC2
import "../Components"

// The general settings of the program, with the edition's own settings below them (the
// edition's AppSettings.qml, when it has one). Language and format write at selection; the
// rest is written at "Close".
Dialog {
    id: dialogSettings
    objectName: "dialogSettings"

    // The window frame whose `useCloud`, `useHTTPS` and `language` the dialog shows and sets.
    property var frame: null
    property var scripts: null
    property var appSettings: null

    title: helper.nameHostSoftware() + " " + qsTr("Settings")
    positiveButtonText: ""
    negativeButtonText: qsTr("Close")
    minimumWidth: Units.dp(450)
    dismissOnTap: false

    function dpiMul() {
        return scripts ? scripts.getDeviceDpiMul() : 1.0
    }

    function load() {
        var scaling = parseFloat(helper.getSetting("Gui/GuiScalingFactor"))
        scalingSlider.value = isNaN(scaling) ? 100 : scaling * 100
        splashSwitch.checked = String(helper.getSetting("Gui/GuiShowSplashScreen")) !== "false"
        welcomeSwitch.checked = String(helper.getSetting("Gui/GuiShowWelcomeScreen")) !== "false"
        cloudSwitch.checked = frame ? frame.useCloud : false
        httpsSwitch.checked = frame ? frame.useHTTPS : false
        languageMenu.selectedIndex = 0
        formatMenu.selectedIndex = helper.getSetting("dateFormat") === "dd.MM.yy" ? 0 : 1
    }

    function store() {
        helper.setSetting("Gui/GuiScalingFactor", scalingSlider.value / 100)
        helper.setSetting("Gui/GuiShowSplashScreen", splashSwitch.checked ? "true" : "false")
        helper.setSetting("Gui/GuiShowWelcomeScreen", welcomeSwitch.checked ? "true" : "false")
        helper.setSetting("CloudSync/Enabled", cloudSwitch.checked ? "true" : "false")
        helper.setSetting("CloudSync/UseHTTPS", httpsSwitch.checked ? "true" : "false")
        Units.setMultiplier(scalingSlider.value * dpiMul() / 100)
        if (typeof cloudSync !== "undefined" && cloudSync && typeof cloudSync.setEnabled === "function")
            cloudSync.setEnabled(cloudSwitch.checked)
    }

    onAboutToShow: load()
    onRejected: store()

    Component.onCompleted: {
        var component = Qt.createComponent(Qt.resolvedUrl("../Screens/" + helper.getAppCodeName() + "/AppSettings.qml"))
        if (component.status === Component.Ready) {
            appSettings = component.createObject(editionColumn)
            if (appSettings && typeof appSettings.loadGUI === "function")
                appSettings.loadGUI()
        }
    }

    Column {
        width: dialogSettings.minimumWidth - dialogSettings.leftPadding - dialogSettings.rightPadding
        spacing: Units.dp(8)

        Label { text: qsTr("General Settings"); style: "title" }

        GridLayout {
            width: parent.width
            columns: 2
            columnSpacing: Units.dp(16)

            LabelSubtitled {
                Layout.fillWidth: true
                maintext: qsTr("Language")
                subtitled: qsTr("Applied on next application start")
            }
            // Only the languages the program has texts for: English (it has no translations).
            MenuField {
                id: languageMenu
                objectName: "languageMenu"
                model: ["English"]
                onItemSelected: {
                    helper.setSetting("Gui/GuiLanguage", "en")
                    if (dialogSettings.frame)
                        dialogSettings.frame.language = "en"
                }
            }

            LabelSubtitled {
                Layout.fillWidth: true
                maintext: qsTr("Date and time format")
                subtitled: qsTr("Applied on next application start")
            }
            MenuField {
                id: formatMenu
                objectName: "formatMenu"
                model: ["31.12.17 15:30:01", "17/12/31 03:30:01 PM"]
                onItemSelected: {
                    helper.setSetting("dateFormat", index === 0 ? "dd.MM.yy" : "yy/MM/dd")
                    helper.setSetting("timeFormat", index === 0 ? "hh:mm:ss" : "hh:mm:ss AP")
                }
            }

            LabelSubtitled {
                Layout.fillWidth: true
                visible: !Device.isMobile
                maintext: qsTr("Show Splash Screen")
                subtitled: qsTr("Applied on next application start")
            }
            Switch {
                id: splashSwitch
                objectName: "splashSwitch"
                visible: !Device.isMobile
            }

            LabelSubtitled {
                Layout.fillWidth: true
                maintext: qsTr("Show Welcome Screen")
                subtitled: qsTr("Applied on next application start")
            }
            Switch {
                id: welcomeSwitch
                objectName: "welcomeSwitch"
            }

            LabelSubtitled {
                Layout.fillWidth: true
                maintext: qsTr("Enable Cloud Storage")
                subtitled: qsTr("Use Velkor Cloud to mirror application data")
            }
            Switch {
                id: cloudSwitch
                objectName: "cloudSwitch"
                onClicked: if (dialogSettings.frame) dialogSettings.frame.useCloud = checked
            }

            LabelSubtitled {
                Layout.fillWidth: true
                maintext: qsTr("Use Secure Connection")
                subtitled: qsTr("HTTPS connection for Velkor Cloud ")
            }
            Switch {
                id: httpsSwitch
                objectName: "httpsSwitch"
                enabled: cloudSwitch.checked
                onClicked: if (dialogSettings.frame) dialogSettings.frame.useHTTPS = checked
            }

            LabelSubtitled {
                Layout.fillWidth: true
                maintext: qsTr("Interface Scaling")
                subtitled: qsTr("Overall size of program elements")
            }
            RowLayout {
                Slider {
                    id: scalingSlider
                    objectName: "scalingSlider"
                    from: 60
                    to: 140
                    stepSize: 10
                    snapMode: QQC2.Slider.SnapAlways
                    tickmarksEnabled: true
                    numericValueLabel: true
                    knobLabel: Math.round(value) + "%"
                }
                Button {
                    objectName: "applyScaling"
                    text: qsTr("Apply")
                    onClicked: Units.setMultiplier(scalingSlider.value * dialogSettings.dpiMul() / 100)
                }
            }
        }

        Column {
            id: editionColumn
            objectName: "editionSettings"
            width: parent.width
            visible: dialogSettings.appSettings !== null
        }
    }
}
