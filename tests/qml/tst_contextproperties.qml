import QtQuick 2.15
import QtTest 1.15

// The runner publishes what the screens read: the real settings helper, the start-up values and
// one shared fake per object the program does not provide to tests.
Item {
    id: root
    property string lastConnectionText

    Connections {
        target: notificationHub
        function onProgressConnection(text, progress) { root.lastConnectionText = text + " " + progress }
    }

    TestCase {
        name: "ContextProperties"

        function test_valuesAndObjects() {
            compare(isFirstStart, false)
            compare(runningPlatform, 1)
            verify(notificationHub !== null)
            verify(cloudSync !== null)
            verify(screenshots !== null)
        }

        function test_settingsGoThroughTheRealHelper() {
            helper.setSetting("Gui/GuiScalingFactor", "1.2")
            compare(String(helper.getSetting("Gui/GuiScalingFactor")), "1.2")
        }

        function test_fakeHubDrivesScreens() {
            notificationHub.sendProgressConnection("Connected", 2)
            compare(root.lastConnectionText, "Connected 1")
        }
    }
}
