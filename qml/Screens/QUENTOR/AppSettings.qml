import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15 as QQC2
import Material 0.3
import "../../Components"

// The cardio edition's block of the settings dialog: expert mode, the garment's and the heart
// rate belt's Bluetooth addresses and the MQTT rate. A field is stored once it is whole (Return,
// or the field left, as when the dialog closes) and valid (an address as six hexadecimal pairs
// separated by ":", a rate as whole milliseconds above 0 that the whole-number setting can
// hold): never the beginning of what is still being typed. An invalid text is marked and not
// stored; the block shows what is stored each time the dialog opens.
GridLayout {
    id: appSettings
    objectName: "quentorAppSettings"
    Layout.preferredWidth: Units.dp(450)
    width: parent ? parent.width : Units.dp(450)
    columns: 2
    columnSpacing: Units.dp(16)

    readonly property var addressPattern: /^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$/
    readonly property var ratePattern: /^[0-9]+$/
    // The largest rate the setting holds as a whole number.
    readonly property real highestRate: 2147483647

    function isAddress(text) {
        return addressPattern.test(text)
    }

    function isRate(text) {
        return ratePattern.test(text) && parseInt(text, 10) > 0 && parseInt(text, 10) <= highestRate
    }

    onVisibleChanged: if (visible) loadGUI()

    function loadGUI() {
        expertSwitch.checked = String(helper.getSetting("ExpertMode")) !== "false"
        shirtField.text = String(helper.getSetting("Cardio/deviceAddress"))
        hrField.text = String(helper.getSetting("LocalSensors/HrMac"))
        rateField.text = String(helper.getSetting("Network/MQTTrate"))
    }

    LabelSubtitled {
        Layout.fillWidth: true
        maintext: qsTr("Expert Mode")
        subtitled: qsTr("Add debug tabs to application")
    }
    Switch {
        id: expertSwitch
        objectName: "expertSwitch"
        onToggled: {
            var window = QQC2.ApplicationWindow.window
            if (window && window.expertMode !== undefined)
                window.expertMode = checked
            helper.setSetting("ExpertMode", checked ? "true" : "false")
        }
    }

    LabelSubtitled {
        Layout.fillWidth: true
        maintext: qsTr("Cardio Shirt")
        subtitled: qsTr("The cardio shirt to connect to")
    }
    TextField {
        id: shirtField
        objectName: "shirtAddressField"
        Layout.preferredWidth: Units.dp(200)
        font.pixelSize: Units.dp(14)
        placeholderText: qsTr("Cardio shirt BT address")
        hasError: text !== "" && !appSettings.isAddress(text)
        helperText: hasError ? qsTr("Not a Bluetooth address") : ""
        onEditingFinished: if (appSettings.isAddress(text)) helper.setSetting("Cardio/deviceAddress", text)
    }

    LabelSubtitled {
        Layout.fillWidth: true
        maintext: qsTr("Heart Rate Sensor")
        subtitled: qsTr("BTLE HR sensor address")
    }
    TextField {
        id: hrField
        objectName: "hrAddressField"
        Layout.preferredWidth: Units.dp(200)
        placeholderText: qsTr("Heart rate sensor address")
        hasError: text !== "" && !appSettings.isAddress(text)
        helperText: hasError ? qsTr("Not a Bluetooth address") : ""
        onEditingFinished: if (appSettings.isAddress(text)) helper.setSetting("LocalSensors/HrMac", text)
    }

    LabelSubtitled {
        Layout.fillWidth: true
        maintext: qsTr("MQTT Rate")
        subtitled: qsTr("The MQTT update rate in ms")
    }
    TextField {
        id: rateField
        objectName: "mqttRateField"
        Layout.preferredWidth: Units.dp(200)
        placeholderText: qsTr("MQTT update rate in ms")
        hasError: text !== "" && !appSettings.isRate(text)
        helperText: hasError ? qsTr("Whole milliseconds above 0") : ""
        // As its decimal text: a number passed on would be stored as a floating-point value
        // ("4e+08") that the setting's readers take for no number.
        onEditingFinished: if (appSettings.isRate(text)) helper.setSetting("Network/MQTTrate", String(parseInt(text, 10)))
    }
}
