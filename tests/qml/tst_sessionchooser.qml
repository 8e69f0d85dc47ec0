import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml/Dialogs"

// The profile dialog with its create-session and delete-session dialogs, against the real
// settings store and folders of the test's temporary home.
Item {
    id: root
    width: 1000
    height: 800

    SessionChooser { id: chooser }

    readonly property string base: testHome + "/sessions"
    readonly property string defaultUrl: base + "/Documents"

    TestCase {
        name: "SessionChooser"
        when: windowShown

        function init() {
            helper.setSetting("lastSessionPath", root.base)
            helper.assureDirectoryExists(root.defaultUrl.replace("file://", ""))
            helper.setSessionSetting([root.defaultUrl])
            helper.setSetting("selectedSession", 0)
            helper.setSetting("CloudSync/User", "")
            cloudSync.checkStartCalls = 0
        }

        function cleanup() {
            chooser.createDialog.close()
            chooser.deleteDialog.close()
            chooser.profileDialog.close()
            tryCompare(chooser.profileDialog, "visible", false)
            tryCompare(chooser.createDialog, "visible", false)
        }

        function openProfile() {
            chooser.show()
            tryCompare(chooser.profileDialog, "opened", true)
        }

        function child(name) {
            var item = findChild(chooser.profileDialog.contentItem, name)
                    || findChild(chooser.createDialog.contentItem, name)
                    || findChild(chooser.deleteDialog.contentItem, name)
            verify(item !== null, name)
            return item
        }

        function createSession(name) {
            mouseClick(child("createSessionButton"))
            tryCompare(chooser.createDialog, "opened", true)
            child("sessionNameField").text = name
            var create = findChild(chooser.createDialog.contentItem, "positiveButton")
            if (!create.enabled)
                return false
            mouseClick(create)
            tryCompare(chooser.profileDialog, "opened", true) // the profile dialog comes back
            return true
        }

        function test_singleDefaultSession() {
            openProfile()
            compare(chooser.sessions.length, 1)
            compare(child("sessionMenu").model, ["Documents (default)"])
            verify(!child("deleteSessionButton").enabled)
            compare(child("storageLocation").text, root.base.replace("file://", ""))
        }

        function test_createSession() {
            openProfile()
            verify(createSession("run_1-A"))
            compare(helper.getSessionSetting(), [root.defaultUrl, root.base + "/run_1-A"])
            compare(child("sessionMenu").model, ["Documents (default)", "run_1-A"])
            // Created, not yet active.
            compare(String(helper.getSetting("selectedSession")), "0")

            // Names outside 1 to 20 of letters, digits, "_" and "-" cannot be created.
            var refused = ["a b", "abcdefghijklmnopqrstu", "x/y"]
            for (var i = 0; i < refused.length; ++i) {
                verify(!createSession(refused[i]), refused[i])
                chooser.createDialog.close()
                tryCompare(chooser.profileDialog, "opened", true)
            }

            // An existing folder with content stays out of the list.
            helper.assureDirectoryExists(root.base.replace("file://", "") + "/Photos/2019")
            verify(createSession("Photos"))
            compare(helper.getSessionSetting().length, 2)
        }

        function test_selectAndDeleteSession() {
            openProfile()
            verify(createSession("second"))
            verify(createSession("third"))
            // Select "third" and accept: it becomes the active session.
            chooser.selectedIndex = 2
            mouseClick(findChild(chooser.profileDialog.contentItem, "positiveButton"))
            tryCompare(chooser.profileDialog, "visible", false)
            compare(String(helper.getSetting("selectedSession")), "2")
            compare(helper.getBasePath(), root.base.replace("file://", "") + "/third/")

            // Delete "second" without its data: the stored selection moves with the list at once.
            openProfile()
            chooser.selectedIndex = 1
            verify(child("deleteSessionButton").enabled)
            mouseClick(child("deleteSessionButton"))
            tryCompare(chooser.deleteDialog, "opened", true)
            compare(child("deleteSessionName").text, "second")
            mouseClick(findChild(chooser.deleteDialog.contentItem, "positiveButton"))
            tryCompare(chooser.deleteDialog, "visible", false)
            compare(helper.getSessionSetting(), [root.defaultUrl, root.base + "/third"])
            compare(String(helper.getSetting("selectedSession")), "1")
            compare(helper.getBasePath(), root.base.replace("file://", "") + "/third/")
            verify(helper.assureDirectoryExists(root.base.replace("file://", "") + "/second")) // still there

            // Delete the active "third" with its data: the default session is selected at once.
            chooser.selectedIndex = 1
            mouseClick(child("deleteSessionButton"))
            tryCompare(chooser.deleteDialog, "opened", true)
            child("deleteSessionData").checked = true
            mouseClick(findChild(chooser.deleteDialog.contentItem, "positiveButton"))
            tryCompare(chooser.deleteDialog, "visible", false)
            compare(helper.getSessionSetting(), [root.defaultUrl])
            compare(String(helper.getSetting("selectedSession")), "0")
            compare(chooser.selectedIndex, 0)
            compare(helper.getBasePath(), root.defaultUrl.replace("file://", "") + "/")
            verify(!child("deleteSessionData").checked)
        }

        function test_acceptWithoutChangeStoresCredentials() {
            openProfile()
            var password = child("passwordField")
            compare(password.echoMode, TextInput.Password)
            verify(password.inputMethodHints & Qt.ImhHiddenText)
            verify(password.inputMethodHints & Qt.ImhNoPredictiveText)
            verify(password.inputMethodHints & Qt.ImhSensitiveData)
            child("userNameField").text = "nurse1"
            password.text = "pa55 word"
            mouseClick(findChild(chooser.profileDialog.contentItem, "positiveButton"))
            tryCompare(chooser.profileDialog, "visible", false)
            compare(String(helper.getSetting("CloudSync/User")), "nurse1")
            compare(helper.getCloudPassword(), "pa55 word")
            verify(String(helper.getSetting("CloudSync/Password")).indexOf("pa55") < 0)
            compare(cloudSync.checkStartCalls, 1)
            compare(String(helper.getSetting("selectedSession")), "0")

            // Reopening shows the stored values.
            openProfile()
            compare(child("userNameField").text, "nurse1")
            compare(child("passwordField").text, "pa55 word")
        }
    }
}
