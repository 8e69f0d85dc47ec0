import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml/Screens/BRIXO"

// The device administration row of the settings dialog over the stand-in controller (the access
// code and the fields run against the real controller in hospital_tst_bedsidesettings): power
// off and reboot at once, "Reset Data" only after its confirmation.
Item {
    id: root
    width: 1000
    height: 900

    Component { id: settingsComponent; BrixoSettings {} }

    TestCase {
        name: "BedsideSettingsAdmin"
        when: windowShown

        function init() {
            hospitalController.reset()
        }

        function openLoggedIn() {
            var dialog = createTemporaryObject(settingsComponent, root)
            dialog.open()
            tryCompare(dialog, "opened", true)
            // The code check itself needs an encrypted stored code: the C++ test covers it.
            dialog.loggedIn = true
            return dialog
        }
        function button(dialog, name) {
            var b = findChild(dialog.contentItem, name) || findChild(dialog, name)
            verify(b !== null, name)
            verify(b.visible)
            return b
        }

        function test_powerActions_data() {
            return [
                { tag: "Shutdown", name: "shutdownButton", call: "shutdown" },
                { tag: "Restart", name: "restartButton", call: "restart" }
            ]
        }
        function test_powerActions(data) {
            var dialog = openLoggedIn()
            mouseClick(button(dialog, data.name))
            compare(hospitalController.calls, [data.call])
        }

        function test_resetDataAsksFirst() {
            var dialog = openLoggedIn()
            var confirmation = findChild(dialog, "resetConfirmation")
            verify(confirmation)

            mouseClick(button(dialog, "resetDataButton"))
            tryCompare(confirmation, "opened", true)
            compare(hospitalController.calls, [])
            mouseClick(findChild(confirmation.contentItem, "negativeButton"))
            tryCompare(confirmation, "visible", false)
            compare(hospitalController.calls, [])

            mouseClick(button(dialog, "resetDataButton"))
            tryCompare(confirmation, "opened", true)
            mouseClick(findChild(confirmation.contentItem, "positiveButton"))
            compare(hospitalController.calls, ["deleteAllData"])
        }
    }
}
