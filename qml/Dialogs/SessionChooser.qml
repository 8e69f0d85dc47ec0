import QtQuick 2.15
import QtQuick.Dialogs 1.3 as QD
import QtQuick.Layouts 1.15
import Material 0.3

// The "Profile" dialog: cloud credentials and the storage session. A changed selection becomes
// active at accept (the stored objects of the new session are loaded then); sessions created or
// removed in the sub-dialogs are stored at once. A created session comes back chosen, beside
// the credentials as they were typed. A name a session folder cannot have is refused where it
// is typed, with the reason. New sessions are new, empty folders; a removed
// session's folder is deleted only when the program created it (see helper.removeSession).
Item {
    id: chooser
    objectName: "sessionChooser"

    property var sessions: []
    property int selectedIndex: 0
    // Set while the create-session dialog hands back to the profile dialog, whose entries (typed
    // credentials, the chosen session) then stay as they are instead of being read again.
    property bool __keepEntries: false
    property alias profileDialog: profile
    property alias createDialog: createSession
    property alias deleteDialog: deleteSession

    function show() { profile.show() }
    function open() { profile.open() }
    function close() { profile.close() }

    function sessionName(url) {
        var parts = String(url).split(/[\/\\]/)
        return parts[parts.length - 1]
    }

    // The longest session name; a session name is a folder's name of letters, digits, "_" and "-".
    readonly property int nameLimit: 20

    // Why `name` cannot be a session's name, or "" when it can (an empty name is not refused,
    // only not created).
    function nameRefusal(name) {
        var refused = []
        for (var i = 0; i < name.length; ++i) {
            var c = name.charAt(i)
            if (!/[A-Za-z0-9_-]/.test(c) && refused.indexOf(c) < 0)
                refused.push(c)
        }
        if (refused.length > 0) {
            var quoted = refused.map(function (c) { return "\"" + c + "\"" })
            var list = quoted.length === 1 ? quoted[0]
                                           : quoted.slice(0, -1).join(", ") + " " + qsTr("and") + " " + quoted[quoted.length - 1]
            return qsTr("Not allowed: %1. A session name holds letters, digits, \"_\" and \"-\".").arg(list)
        }
        if (name.length > nameLimit)
            return qsTr("At most %1 characters.").arg(nameLimit)
        return ""
    }

    function localFolderOf(url) {
        var local = decodeURIComponent(String(url).replace(/^file:\/\//, ""))
        var cut = Math.max(local.lastIndexOf("/"), local.lastIndexOf("\\"))
        return cut >= 0 ? local.substring(0, cut) : local
    }

    function rebuildMenu() {
        var names = []
        for (var i = 0; i < sessions.length; ++i)
            names.push(sessionName(sessions[i]) + (i === 0 ? " " + qsTr("(default)") : ""))
        sessionMenu.model = names
        sessionMenu.selectedIndex = selectedIndex
    }

    function reload() {
        sessions = helper.getSessionSetting()
        var stored = parseInt(helper.getSetting("selectedSession"))
        selectedIndex = isNaN(stored) || stored < 0 || stored >= sessions.length ? 0 : stored
        rebuildMenu()
        var user = helper.getSetting("CloudSync/User")
        userField.text = user === undefined ? "" : String(user)
        passwordField.text = helper.getCloudPassword()
    }

    function reloadStorables() {
        var objects = [typeof measurementController !== "undefined" ? measurementController : null,
                       typeof devManager !== "undefined" ? devManager : null,
                       typeof hrBeltModel !== "undefined" ? hrBeltModel : null,
                       typeof kitModel !== "undefined" ? kitModel : null]
        for (var i = 0; i < objects.length; ++i) {
            if (objects[i] && typeof objects[i].reloadStorables === "function")
                objects[i].reloadStorables()
        }
    }

    function accept() {
        var stored = parseInt(helper.getSetting("selectedSession"))
        if (selectedIndex !== stored) {
            helper.selectSession(selectedIndex)
            reloadStorables()
        }
        helper.setSetting("CloudSync/User", userField.text)
        helper.setCloudPassword(passwordField.text)
        if (typeof cloudSync !== "undefined" && cloudSync && typeof cloudSync.checkStart === "function")
            cloudSync.checkStart()
    }

    Dialog {
        id: profile
        objectName: "profileDialog"
        title: qsTr("Profile")
        positiveButtonText: qsTr("Ok")
        negativeButtonText: qsTr("Cancel")
        minimumWidth: Units.dp(400)
        dismissOnTap: false

        onAboutToShow: {
            if (!chooser.__keepEntries)
                chooser.reload()
            chooser.__keepEntries = false
        }
        onAccepted: chooser.accept()

        ColumnLayout {
            width: profile.minimumWidth - profile.leftPadding - profile.rightPadding
            spacing: Units.dp(8)

            Label { text: qsTr("Credentials"); color: Theme.accentColor; style: "subheading" }
            TextField {
                id: userField
                objectName: "userNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("User name")
            }
            TextField {
                id: passwordField
                objectName: "passwordField"
                Layout.fillWidth: true
                placeholderText: qsTr("Password")
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                  | Qt.ImhNoAutoUppercase
            }

            Label { text: qsTr("Session"); color: Theme.accentColor; style: "subheading" }
            RowLayout {
                Layout.fillWidth: true
                MenuField {
                    id: sessionMenu
                    objectName: "sessionMenu"
                    Layout.fillWidth: true
                    onItemSelected: {
                        chooser.selectedIndex = index
                        console.log("selected session: " + chooser.sessions[index])
                    }
                }
                IconButton {
                    objectName: "deleteSessionButton"
                    iconName: "content/delete_sweep"
                    enabled: chooser.selectedIndex > 0
                    onClicked: deleteSession.show()
                }
            }

            Label { text: qsTr("Storage location"); color: Theme.accentColor; style: "subheading" }
            Label {
                objectName: "storageLocation"
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
                text: chooser.sessions.length > chooser.selectedIndex
                      ? chooser.localFolderOf(chooser.sessions[chooser.selectedIndex]) : ""
            }

            Button {
                objectName: "createSessionButton"
                text: qsTr("Create Session")
                onClicked: {
                    profile.close()
                    createSession.show()
                }
            }
        }
    }

    Dialog {
        id: createSession
        objectName: "createSessionDialog"
        title: qsTr("Create Session")
        positiveButtonText: qsTr("Create")
        negativeButtonText: qsTr("Cancel")
        minimumWidth: profile.minimumWidth
        positiveButtonEnabled: nameField.text !== "" && refusal === ""
        dismissOnTap: false

        property string parentUrl: ""
        // Why the typed name cannot name a session folder ("" when it can). The name is kept as
        // typed, never made into another one: a refused character is named, not dropped.
        readonly property string refusal: chooser.nameRefusal(nameField.text)

        onAboutToShow: {
            // As high as the profile dialog (taken once: a binding would make the two dialogs' heights loop).
            minimumHeight = profile.height
            var last = helper.getSetting("lastSessionPath")
            parentUrl = last === undefined ? "" : String(last)
            nameField.text = ""
        }
        onAccepted: {
            var url = helper.createSession(parentUrl, nameField.text)
            if (url !== "") {
                chooser.sessions = helper.getSessionSetting()
                chooser.selectedIndex = chooser.sessions.length - 1
                chooser.rebuildMenu()
            }
        }
        onClosed: {
            chooser.__keepEntries = true
            profile.show()
        }

        ColumnLayout {
            width: profile.minimumWidth - profile.leftPadding - profile.rightPadding
            spacing: Units.dp(8)
            Label { text: qsTr("Session name:") }
            TextField {
                id: nameField
                objectName: "sessionNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("New session name")
                hasError: createSession.refusal !== ""
            }
            // The reason in full (a field's helper line would cut it).
            Label {
                objectName: "sessionNameRefusal"
                Layout.fillWidth: true
                visible: text !== ""
                text: createSession.refusal
                wrapMode: Text.Wrap
                style: "caption"
                color: "#F44336"
            }
            Label { text: qsTr("Storage location") }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "newSessionLocation"
                    Layout.fillWidth: true
                    wrapMode: Text.WrapAnywhere
                    text: decodeURIComponent(createSession.parentUrl.replace(/^file:\/\//, ""))
                }
                IconButton {
                    objectName: "chooseSessionFolder"
                    iconName: "content/add"
                    onClicked: folderChooser.open()
                }
            }
        }
    }

    QD.FileDialog {
        id: folderChooser
        title: qsTr("Choose session folder")
        selectFolder: true
        selectMultiple: false
        folder: createSession.parentUrl
        onAccepted: {
            createSession.parentUrl = String(fileUrl)
            helper.setSetting("lastSessionPath", createSession.parentUrl)
        }
    }

    Dialog {
        id: deleteSession
        objectName: "deleteSessionDialog"
        title: qsTr("Delete Session")
        text: qsTr("Are you sure to delete the following session?")
        positiveButtonText: qsTr("Delete")
        minimumWidth: profile.minimumWidth
        negativeButtonText: qsTr("Cancel")

        onClosed: deleteData.checked = false
        onAccepted: {
            helper.removeSession(chooser.sessions[chooser.selectedIndex], deleteData.checked)
            chooser.sessions = helper.getSessionSetting()
            chooser.selectedIndex = 0
            chooser.rebuildMenu()
        }

        Column {
            width: profile.minimumWidth - profile.leftPadding - profile.rightPadding
            spacing: Units.dp(8)
            Label {
                objectName: "deleteSessionName"
                color: Theme.accentColor
                text: chooser.sessions.length > chooser.selectedIndex
                      ? chooser.sessionName(chooser.sessions[chooser.selectedIndex]) : ""
            }
            CheckBox {
                id: deleteData
                objectName: "deleteSessionData"
                text: qsTr("Delete all session data? This can not be undone!")
            }
        }
    }
}
