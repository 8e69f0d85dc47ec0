import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml"

// The main window frame of the unit editions: progress of IO, uploads and processing in the
// shared progress dialog, connection messages, the action bar, and start without the objects
// of other parts (updaters, device and kit models).
Item {
    id: root

    Component {
        id: frameComponent
        MainWindowFrame {
            width: 1200
            height: 900
            basicComponents: [Qt.resolvedUrl("screens/SampleScreen.qml"), Qt.resolvedUrl("screens/SampleScreen.qml")]
            sectionTitles: ["Measurements", "Devices"]
        }
    }

    // The measurement list's first load reports while the window is being completed, before
    // its first frame.
    Component {
        id: loadingFrameComponent
        MainWindowFrame {
            width: 1200
            height: 900
            basicComponents: [Qt.resolvedUrl("screens/SampleScreen.qml")]
            sectionTitles: ["Measurements"]
            Component.onCompleted: notificationHub.progressIO("Initializing...", 0)
        }
    }

    TestCase {
        name: "MainWindowFrame"
        when: windowShown

        function init() {
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("ExpertMode", "false")
            helper.setSetting("CloudSync/Enabled", "false")
            helper.setSetting("Gui/GuiScalingFactor", "1")
        }

        function makeFrame(edition) {
            var frame = createTemporaryObject(frameComponent, root, { edition: edition })
            verify(frame !== null)
            // The dialogs size themselves against the laid-out window.
            waitForRendering(frame.contentItem)
            return frame
        }

        function test_settingsReadAtStart() {
            helper.setSetting("ExpertMode", "true")
            helper.setSetting("CloudSync/Enabled", "true")
            helper.setSetting("CloudSync/UseHTTPS", "false")
            helper.setSetting("Gui/GuiLanguage", "ge")
            var frame = makeFrame("KEVRO")
            verify(frame.expertMode)
            verify(frame.useCloud)
            verify(!frame.useHTTPS)
            compare(frame.language, "ge")
            compare(frame.splashScreen, null)
            compare(frame.virtualKeyboard, null)
            fuzzyCompare(Units.multiplier, frame.commonScripts.getDeviceDpiMul(), 0.0001)
            helper.setSetting("Gui/GuiLanguage", "en")
            helper.setSetting("CloudSync/UseHTTPS", "true")
        }

        function test_dynamicMargin() {
            // Cards are at most maxWidth wide and centred in a wider window.
            var frame = makeFrame("MIRVO")
            compare(frame.maxWidth, Units.dp(1000))
            verify(frame.width > frame.maxWidth)
            fuzzyCompare(frame.dynamicMargin * 2 + frame.maxWidth, frame.width, 0.001)
        }

        function test_progressIO() {
            var frame = makeFrame("MIRVO")
            var dialog = frame.dialogIO
            notificationHub.progressIO("Loading measurements", 0.3)
            tryCompare(dialog, "visible", true)
            compare(dialog.title, "Loading measurements")
            notificationHub.progressIO("Loaded.", 1)
            compare(dialog.taskProgressLabel.text, "Loaded.")
            compare(dialog.taskProgressValue.text, "100%")
            // Closed after 1000 ms.
            verify(dialog.visible)
            tryCompare(dialog, "visible", false, 10000)
        }

        // A load under way at start is shown as such, titled, while the window takes its size,
        // narrows and gets shorter than the frame's tallest dialogs (no binding loop on the way).
        function test_loadAtStartShowsProgress() {
            var frame = createTemporaryObject(loadingFrameComponent, root, { edition: "MIRVO" })
            verify(frame !== null)
            var dialog = frame.dialogIO
            verify(dialog.visible)
            compare(dialog.title, "Initializing...")
            compare(dialog.taskProgressLabel.text, "Please wait...")
            waitForRendering(frame.contentItem)
            frame.width = 1000
            waitForRendering(frame.contentItem)
            frame.height = 600
            waitForRendering(frame.contentItem)
            frame.width = Units.dp(400)
            waitForRendering(frame.contentItem)
            verify(dialog.width <= frame.width)
            compare(dialog.taskProgressLabel.text, "Please wait...")
            notificationHub.progressIO("Ready", 1)
            compare(dialog.taskProgressLabel.text, "Ready")
            tryCompare(dialog, "visible", false, 10000)
        }

        // The dialog's failure: "Done" enabled (an upload's: "Close"); a later success report
        // does not close it, the button does.
        function verifyFailureStays(dialog, title, reason) {
            compare(dialog.title, title)
            compare(dialog.taskProgressLabel.text, "Failed.")
            compare(dialog.taskProgressValue.text, "0%")
            compare(dialog.taskProgressContent.text, reason)
            verify(dialog.hasActions)
            compare(dialog.negativeButtonText, title === "Upload" ? "Close" : "Done")
            verify(dialog.negativeButtonEnabled)
            // A success reported after it does not close it.
            dialog.timedClose(10)
            wait(100)
            verify(dialog.visible)
            compare(dialog.taskProgressLabel.text, "Failed.")
            mouseClick(dialog.negativeButton)
            tryCompare(dialog, "visible", false)
        }

        function test_negativeProgressShowsFailureUntilClosed_data() {
            return [ { tag: "io", signal: "progressIO", title: "Working" },
                     { tag: "processing", signal: "progressProcess", title: "Processing" } ]
        }
        function test_negativeProgressShowsFailureUntilClosed(row) {
            var frame = makeFrame("DALT")
            var dialog = frame.dialogIO
            notificationHub[row.signal]("Working", 0.5)
            tryCompare(dialog, "visible", true)
            notificationHub[row.signal]("Could not read the folder", -1)
            verifyFailureStays(dialog, row.title, "Could not read the folder")
        }

        function test_processingProgress() {
            var frame = makeFrame("DALT")
            var dialog = frame.dialogIO
            notificationHub.progressProcess("Processing gait", 0.2)
            tryCompare(dialog, "visible", true)
            compare(dialog.title, "Processing gait")
            notificationHub.progressProcess("done", 1)
            compare(dialog.taskProgressValue.text, "100%")
            tryCompare(dialog, "visible", false, 10000)
        }

        function test_uploadProgress() {
            var frame = makeFrame("MIRVO")
            var dialog = frame.dialogIO
            // Any other value: the running upload with its speed.
            notificationHub.progressUpload("Uploading unit 1a", 0.456, 1536)
            tryCompare(dialog, "visible", true)
            compare(dialog.title, "Uploading unit 1a")
            compare(dialog.taskProgressContent.text, "Speed: 1.50 MB/s")
            compare(dialog.taskProgressValue.text, "45%")
            verify(!dialog.taskProgressCircle.indeterminate)
            compare(dialog.taskProgressCircle.value, 0.456)

            // -1: incomplete, the dialog stays.
            notificationHub.progressUpload("1a, 2b", -1, 0)
            compare(dialog.finishedLabelText, "Upload incomplete from: \n1a, 2b")
            wait(50)
            verify(dialog.visible)

            // 1: closed after 2000 ms.
            notificationHub.progressUpload("done", 1, 0)
            compare(dialog.taskProgressValue.text, "100%")
            tryCompare(dialog, "visible", false, 10000)

            // -2: no unit online, a failure under the upload's title (not the one of the task
            // before) that stays until the user closes it.
            notificationHub.progressIO("Initializing...", 0)
            notificationHub.progressIO("Ready", 1)
            tryCompare(dialog, "visible", false, 10000)
            notificationHub.progressUpload("No unit online", -2, 0)
            tryCompare(dialog, "visible", true)
            compare(dialog.taskProgressCircle.value, 0)
            verifyFailureStays(dialog, "Upload", "No unit online")
        }

        function test_kevroLeavesUploadToItsScreen() {
            var frame = makeFrame("KEVRO")
            notificationHub.progressUpload("Uploading", 0.5, 10)
            wait(50)
            verify(!frame.dialogIO.visible)
        }

        // The message labels the snackbar shows, oldest (highest) first, and their texts.
        function messageItems(snackbar) {
            var found = []
            var walk = function (item) {
                for (var i = 0; i < item.children.length; ++i) {
                    var child = item.children[i]
                    if (child.objectName === "snackbarText" && child.visible)
                        found.push(child)
                    walk(child)
                }
            }
            walk(snackbar)
            return found
        }
        function messageTexts(snackbar) {
            return messageItems(snackbar).map(function (item) { return item.text })
        }

        function test_connectionProgress_data() {
            return [ { tag: "KEVRO", edition: "KEVRO", snack: true }, { tag: "MIRVO", edition: "MIRVO", snack: true },
                     { tag: "DALT", edition: "DALT", snack: false } ]
        }
        function test_connectionProgress(row) {
            var frame = makeFrame(row.edition)
            notificationHub.progressConnection("Unit 1a connected", 1)
            compare(frame.snackbar.opened, row.snack)
            if (row.snack)
                compare(frame.snackbar.text, "Unit 1a connected")
            // A failed connection is a failure: it stays until it is closed.
            frame.snackbar.duration = 100
            notificationHub.progressConnection("No Bluetooth adapter: unit 1a cannot be connected by Bluetooth", -1)
            compare(frame.snackbar.keptTexts(),
                    row.snack ? ["No Bluetooth adapter: unit 1a cannot be connected by Bluetooth"] : [])
            wait(300)
            compare(frame.snackbar.opened, row.snack)
        }

        // Warnings and errors stay in the snackbar, each with a "Close" button of its own, past the
        // time an ordinary message closes by itself; later news (passing or kept) takes no place
        // of theirs; each button closes its own message; the same warning again is shown once.
        function test_failuresStackInTheSnackbar_data() {
            return [ { tag: "warning", signal: "warning" }, { tag: "error", signal: "error" } ]
        }
        function test_failuresStackInTheSnackbar(row) {
            var frame = makeFrame("MIRVO")
            var snackbar = frame.snackbar
            snackbar.duration = 100
            notificationHub.progressConnection("Unit 1a connected", 1)
            verify(snackbar.opened)
            tryCompare(snackbar, "opened", false, 10000)

            notificationHub[row.signal]("Unit 1a did not stop recording")
            notificationHub[row.signal]("Unit 2b did not stop recording")
            notificationHub[row.signal]("Unit 1a did not stop recording")
            compare(snackbar.keptTexts(), ["Unit 2b did not stop recording", "Unit 1a did not stop recording"])
            // The unit that answers again has stopped: that news passes, both warnings stay.
            notificationHub.info("Unit 1a has stopped recording.")
            compare(snackbar.text, "Unit 1a has stopped recording.")
            compare(messageTexts(snackbar), ["Unit 2b did not stop recording", "Unit 1a did not stop recording",
                                             "Unit 1a has stopped recording."])
            tryVerify(function () { return messageTexts(snackbar).length === 2 }, 10000)
            compare(snackbar.keptTexts(), ["Unit 2b did not stop recording", "Unit 1a did not stop recording"])

            // Each "Close" closes its own warning only.
            var close = findChild(messageItems(snackbar)[0].parent, "snackbarButton")
            verify(close && close.visible)
            compare(close.text, "Close")
            mouseClick(close)
            tryVerify(function () { return snackbar.keptTexts().length === 1 })
            compare(snackbar.keptTexts(), ["Unit 1a did not stop recording"])
            verify(snackbar.opened)
            close = findChild(snackbar, "snackbarButton")
            mouseClick(close)
            tryCompare(snackbar, "opened", false, 10000)
        }

        function test_actions_data() {
            return [
                { tag: "KEVRO", edition: "KEVRO", profile: "Profile", theme: "#424756", accent: "#4d784e" },
                { tag: "MIRVO", edition: "MIRVO", profile: "Session", theme: "#008CA0", accent: "#3f535c" },
                { tag: "DALT", edition: "DALT", profile: "Profile", theme: "#FD0B17", accent: "#1e697c" },
            ]
        }
        function test_actions(row) {
            var frame = makeFrame(row.edition)
            var actions = frame.tabbedPage.actions
            compare(actions.length, 5)
            compare(actions[0].name, "Synchronization")
            verify(!actions[0].visible) // cloud off
            compare(actions[0].iconName, "file/cloud_off")
            compare(actions[1].name, row.profile)
            compare(actions[2].name, "Settings")
            compare(actions[3].name, "Version Info")
            compare(actions[4].name, "Updates")
            verify(Qt.colorEqual(Theme.primaryColor, row.theme))
            verify(Qt.colorEqual(Theme.accentColor, row.accent))
            compare(frame.tabbedPage.tabs.length, 2)
            compare(frame.tabbedPage.tabs[1].title, "Devices")
        }

        function test_cloudAction() {
            helper.setSetting("CloudSync/Enabled", "true")
            var frame = makeFrame("KEVRO")
            frame.cloud = { online: true }
            var sync = frame.tabbedPage.actions[0]
            verify(sync.visible)
            verify(sync.enabled)
            compare(sync.iconName, "file/cloud_queue")
            frame.cloud = { online: false }
            verify(!sync.enabled)
            compare(sync.iconName, "file/cloud_off")
        }

        function test_actionsOpenDialogs() {
            var frame = makeFrame("MIRVO")
            frame.tabbedPage.actions[2].triggered(null)
            tryCompare(frame.dialogSettings, "visible", true)
            frame.dialogSettings.close()
            tryCompare(frame.dialogSettings, "visible", false)
            frame.tabbedPage.actions[3].triggered(null)
            tryCompare(frame.versionInfo, "visible", true)
            frame.versionInfo.close()
            tryCompare(frame.versionInfo, "visible", false)
        }

        function test_splashOnlyWhenSet() {
            helper.setSetting("Gui/GuiShowSplashScreen", "true")
            var frame = makeFrame("MIRVO")
            verify(frame.splashScreen !== null)
            compare(frame.splashScreen.title, "Splash Window")
            frame.splashScreen.destroy()
        }
    }
}
