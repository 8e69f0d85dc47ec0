import QtQuick 2.15
import Material 0.3
import "../../Components"

// The protected settings of the bedside monitor. It opens on an access-code field; a code that
// matches the stored one shows device administration, language, registration with
// the hospital web service and the edition's settings. Every field shows its setting at opening;
// "Save" writes them back in a fixed order, and is disabled while a field holds a value its
// reader would not accept.
Dialog {
    id: dialogSettings
    objectName: "dialogSettings"

    property bool loggedIn: false
    property bool registering: false
    property bool registerComplete: false
    property bool registerFailed: false
    // What the service answered to a failed registration, or what kept its answer away.
    property string registerFailure: ""
    // The main window: its expertMode and language, and its Wi-Fi dialog.
    property var mainWindow: null
    // Where the settings are written (the helper; tests put a recorder in front of it).
    property var settingsStore: helper

    // The edited settings: the fields register themselves here by key.
    property var fields: ({})
    property int invalidFields: 0

    readonly property string accessCodeKey: "Hospital/SettingsAccessCode"
    readonly property int maxInt: 2147483647

    title: helper.nameHostSoftware() + qsTr(" Settings")
    minimumWidth: Units.dp(700)
    dismissOnTap: false
    positiveButtonText: loggedIn ? qsTr("Save") : ""
    positiveButtonEnabled: invalidFields === 0
    negativeButtonText: qsTr("Cancel")

    Component.onCompleted: {
        hospitalController.registeringSuccessful.connect(onRegisteringSuccessful)
        hospitalController.registeringFailed.connect(onRegisteringFailed)
    }
    Component.onDestruction: {
        hospitalController.registeringSuccessful.disconnect(onRegisteringSuccessful)
        hospitalController.registeringFailed.disconnect(onRegisteringFailed)
    }

    onOpened: load()
    onAccepted: save()

    function setRegistrationState(running, complete, failed) {
        registering = running
        registerComplete = complete
        registerFailed = failed
    }
    function onRegisteringSuccessful() { setRegistrationState(false, true, false) }
    function onRegisteringFailed(reason) {
        setRegistrationState(false, false, true)
        registerFailure = reason
    }

    function load() {
        setRegistrationState(false, false, false)
        loggedIn = false
        accessCodeField.text = ""
        accessCodeField.showLockout()
        accessCodeField.forceActiveFocus()
        registrationCodeField.text = ""
        // English is the one language the program has texts for, whatever was stored before.
        languageMenu.selectedIndex = 0
        logNurseSwitch.checked = String(helper.getSetting("Hospital/LogNurses")) !== "false"
        expertModeSwitch.checked = String(helper.getSetting("ExpertMode")) === "true"
        for (var key in fields)
            fields[key].text = settingText(key)
    }

    function settingText(key) {
        var value = helper.getSetting(key)
        return value === undefined || value === null ? "" : String(value)
    }

    // Checked on every change of the text: the settings appear the moment it equals the stored
    // code. The check itself counts a code typed key by key as one failed code. A submitted entry
    // (Enter) that is refused shows so; a lock-out after too many wrong codes shows at once.
    function checkAccessCode(submitted) {
        if (loggedIn)
            return
        if (accessCodeField.check(!submitted || accessCodeField.text === "")) {
            loggedIn = true
            // The code does not stay in the hidden field.
            accessCodeField.text = ""
        }
    }

    // The screen locked: the dialog and what it opened close unsaved, and the next opening asks
    // for the code again.
    function logOut() {
        languageMenu.popup.close()
        resetConfirmation.close()
        loggedIn = false
        close()
    }

    function save() {
        if (!loggedIn || invalidFields > 0)
            return
        settingsStore.setSetting("Hospital/LogNurses", logNurseSwitch.checked ? "true" : "false")
        settingsStore.setSetting("Hospital/RestBaseAdress", fields["Hospital/RestBaseAdress"].text)
        if (mainWindow)
            mainWindow.expertMode = expertModeSwitch.checked
        settingsStore.setSetting("ExpertMode", expertModeSwitch.checked ? "true" : "false")
        var ordered = ["Hospital/SensorInitPollTimeOut", "Hospital/AutoSaveTimeoutMs", "Hospital/AlarmOutPulseLength",
                       "Hospital/DisplayTimeoutSeconds", "Screen/BRIGHT_DAYTIME", "Screen/DARK_DAYTIME",
                       "Screen/BRIGHT_NIGHTTIME", "Screen/DARK_NIGHTTIME", "Screen/NightTimeBegins",
                       "Screen/NightTimeEnds", "Proximity/mSecsToAverage", "Proximity/thresholdNextProximity",
                       "Proximity/thresholdRoomLevelProximity"]
        for (var i = 0; i < ordered.length; ++i)
            settingsStore.setSetting(ordered[i], fields[ordered[i]].text)
    }

    function recountInvalid() {
        var count = 0
        for (var key in fields) {
            if (!fields[key].valid)
                ++count
        }
        invalidFields = count
    }

    function openWiFiAfterClose() {
        dialogSettings.closed.disconnect(openWiFiAfterClose)
        // A lock while the dialog closed ended the session.
        if (mainWindow && mainWindow.dialogWiFi && !mainWindow.locked)
            mainWindow.dialogWiFi.open()
    }

    // A whole number within [min, max]; `zeroOrFrom` also accepts 0 below min.
    function wholeNumberIn(text, min, max) {
        if (!/^-?[0-9]+$/.test(text))
            return false
        var n = Number(text)
        return n >= min && n <= max
    }

    // An edited setting: its text, its check and its place in `fields`.
    component SettingField: TextField {
        property string key
        property var accepts: function (text) { return true }
        readonly property bool valid: accepts(text)
        objectName: key
        width: Units.dp(90)
        hasError: !valid
        onValidChanged: dialogSettings.recountInvalid()
        Component.onCompleted: {
            dialogSettings.fields[key] = this
            dialogSettings.recountInvalid()
        }
    }
    // A caption and its controls; the controls wrap onto further lines where the dialog is
    // narrower than they are (a small screen), so that each stays in reach.
    component SettingRow: Row {
        property alias maintext: caption.maintext
        property alias subtitled: caption.subtitled
        default property alias controls: controlFlow.data
        width: parent.width
        spacing: Units.dp(10)
        LabelSubtitled {
            id: caption
            width: Units.dp(330)
            anchors.verticalCenter: parent.verticalCenter
        }
        Flow {
            id: controlFlow
            width: parent.width - caption.width - parent.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: Units.dp(10)
        }
    }

    Column {
        width: parent.width
        spacing: Units.dp(10)

        // ---- access ----
        AccessCodeField {
            id: accessCodeField
            objectName: "accessCodeField"
            codeKey: dialogSettings.accessCodeKey
            visible: !dialogSettings.loggedIn
            width: Units.dp(250)
            placeholderText: qsTr("password")
            onTextChanged: dialogSettings.checkAccessCode(false)
            onAccepted: dialogSettings.checkAccessCode(true)
        }

        // ---- the settings ----
        Column {
            id: settingsColumn
            objectName: "settingsColumn"
            visible: dialogSettings.loggedIn
            width: parent.width
            spacing: Units.dp(10)

            SettingRow {
                maintext: qsTr("Device Admin")
                Button {
                    objectName: "shutdownButton"
                    text: qsTr("Shutdown")
                    onClicked: hospitalController.shutdown()
                }
                Button {
                    objectName: "restartButton"
                    text: qsTr("Restart")
                    onClicked: hospitalController.restart()
                }
                Button {
                    objectName: "wifiConfigButton"
                    text: qsTr("WiFi Config")
                    onClicked: {
                        dialogSettings.closed.connect(dialogSettings.openWiFiAfterClose)
                        dialogSettings.close()
                    }
                }
                Button {
                    objectName: "resetDataButton"
                    text: qsTr("Reset Data")
                    onClicked: resetConfirmation.open()
                }
            }

            SettingRow {
                maintext: qsTr("Language")
                subtitled: qsTr("Applied on next application start")
                MenuField {
                    id: languageMenu
                    objectName: "languageMenu"
                    width: Units.dp(160)
                    // Only the languages the program has texts for: English (it has no translations).
                    model: ["English"]
                    onItemSelected: helper.setSetting("Gui/GuiLanguage", "en")
                }
            }

            SettingRow {
                maintext: qsTr("Device Registration")
                subtitled: qsTr("Register device with web app")
                TextField {
                    id: registrationCodeField
                    objectName: "registrationCodeField"
                    width: Units.dp(180)
                    placeholderText: qsTr("registration code")
                }
                Item {
                    objectName: "registrationStatus"
                    width: Units.dp(30)
                    height: Units.dp(30)
                    ProgressCircle {
                        objectName: "registrationProgress"
                        anchors.fill: parent
                        visible: dialogSettings.registering
                    }
                    Icon {
                        objectName: "registrationComplete"
                        anchors.fill: parent
                        name: "action/check_circle"
                        color: "yellowgreen"
                        visible: dialogSettings.registerComplete
                    }
                    Icon {
                        objectName: "registrationFailed"
                        anchors.fill: parent
                        name: "alert/warning"
                        color: "red"
                        visible: dialogSettings.registerFailed
                    }
                }
                Button {
                    objectName: "registerButton"
                    text: qsTr("Register")
                    enabled: registrationCodeField.text !== ""
                    onClicked: {
                        var code = registrationCodeField.text
                        // The pass code is a secret: it does not stay readable in the field.
                        registrationCodeField.text = ""
                        dialogSettings.setRegistrationState(true, false, false)
                        hospitalController.registerWebTobra(code)
                    }
                }
                Label {
                    objectName: "registrationFailure"
                    width: parent.width
                    visible: dialogSettings.registerFailed
                    wrapMode: Text.Wrap
                    color: "red"
                    text: qsTr("Registration failed: ") + dialogSettings.registerFailure
                }
            }

            SettingRow {
                maintext: qsTr("Expert Mode")
                subtitled: qsTr("Add debug tabs to application")
                Switch { id: expertModeSwitch; objectName: "expertModeSwitch" }
            }
            SettingRow {
                maintext: qsTr("Log Nurse")
                subtitled: qsTr("Log nurse at a visit")
                Switch { id: logNurseSwitch; objectName: "logNurseSwitch" }
            }
            SettingRow {
                maintext: qsTr("Rest Base Address")
                subtitled: qsTr("URL to rest backend")
                SettingField {
                    key: "Hospital/RestBaseAdress"
                    width: Units.dp(300)
                    // Requests carry the bearer token: only TLS to a named host.
                    accepts: function (text) { return /^https:\/\/[^\s\/?#]+(\/\S*)?$/i.test(text) }
                }
            }
            SettingRow {
                maintext: qsTr("Sensor Init Poll Inverval")
                subtitled: qsTr("Interval in ms for sensor polling")
                SettingField {
                    key: "Hospital/SensorInitPollTimeOut"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 1000, dialogSettings.maxInt) }
                }
            }
            SettingRow {
                maintext: qsTr("Alarm Pulse Length")
                subtitled: qsTr("Pulse length in ms for alarm output. 0 = level based")
                SettingField {
                    key: "Hospital/AlarmOutPulseLength"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, dialogSettings.maxInt) }
                }
            }
            SettingRow {
                maintext: qsTr("Auto Save Inverval")
                subtitled: qsTr("Interval in ms for saving measured data")
                SettingField {
                    key: "Hospital/AutoSaveTimeoutMs"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 10000, dialogSettings.maxInt) }
                }
            }
            SettingRow {
                maintext: qsTr("Display Timeout")
                subtitled: qsTr("Timeout in seconds until locked. 0 = never lock")
                SettingField {
                    key: "Hospital/DisplayTimeoutSeconds"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, dialogSettings.maxInt) }
                }
            }
            SettingRow {
                maintext: qsTr("Nighttime Start / Stop")
                subtitled: qsTr("When nighttime values are active")
                SettingField {
                    key: "Screen/NightTimeBegins"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, 23) }
                }
                SettingField {
                    key: "Screen/NightTimeEnds"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, 23) }
                }
            }
            SettingRow {
                maintext: qsTr("Display Brightness Daytime")
                subtitled: qsTr("BRIGHT and DARK brightness values")
                SettingField {
                    key: "Screen/BRIGHT_DAYTIME"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, 255) }
                }
                SettingField {
                    key: "Screen/DARK_DAYTIME"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, 255) }
                }
            }
            SettingRow {
                maintext: qsTr("Display Brightness Nighttime")
                subtitled: qsTr("BRIGHT and DARK brightness values")
                SettingField {
                    key: "Screen/BRIGHT_NIGHTTIME"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, 255) }
                }
                SettingField {
                    key: "Screen/DARK_NIGHTTIME"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 0, 255) }
                }
            }
            SettingRow {
                maintext: qsTr("Beacon Average Interval")
                subtitled: qsTr("Time to average proximity level")
                SettingField {
                    key: "Proximity/mSecsToAverage"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, 1, dialogSettings.maxInt) }
                }
            }
            SettingRow {
                maintext: qsTr("Threshold Beacon Bed / Room")
                subtitled: qsTr("dBm for a beacon assigned next to bed / room")
                SettingField {
                    key: "Proximity/thresholdNextProximity"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, -127, 0) }
                }
                SettingField {
                    key: "Proximity/thresholdRoomLevelProximity"
                    accepts: function (text) { return dialogSettings.wholeNumberIn(text, -127, 0) }
                }
            }
        }

    }

    // Deleting all bed data cannot be undone: it asks first.
    Dialog {
        id: resetConfirmation
        objectName: "resetConfirmation"
        title: qsTr("Reset Data")
        text: qsTr("Delete all measured data of this bed? The application restarts afterwards.")
        positiveButtonText: qsTr("Delete")
        negativeButtonText: qsTr("Cancel")
        onAccepted: hospitalController.deleteAllData()
    }
}
