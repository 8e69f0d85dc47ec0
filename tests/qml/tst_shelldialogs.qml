import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import "../../qml"
import "../../qml/Dialogs"

// The shell dialogs: updater (firmware and host software), settings, progress, welcome,
// explanation, splash window and keyboard.
Item {
    id: root
    width: 1000
    height: 800

    // Recording stand-ins for the updaters of the program.
    QtObject {
        id: fakeFw
        property var calls: []
        property bool acceptFile: true
        function setEnabled(on) { calls.push("setEnabled " + on) }
        function checkForUpdate() { calls.push("check") }
        function setAutomatic(on) { calls.push("setAutomatic " + on) }
        function start() { calls.push("start") }
        function setManualUpdateFile(url) { calls.push("file " + url); return acceptFile }
    }
    QtObject {
        id: fakeHost
        property int updaterState: 0
        property bool isOutdated: true
        property string newestBuild: "2020.01.02.03.04.05"
        property string failureReason: ""
        property string remoteVersionsString: '[{"BuildDate": "2020.01.02.03.04.05", "ReleaseNotes": "Fixes"}]'
        property var calls: []
        signal softwareVersionsChanged()
        function checkForUpdate() { calls.push("check") }
        function startDownloadUpdate() { calls.push("download") }
        function launchUpdate() { calls.push("launch") }
        function getSoftwareVersionsString() { return "[]" }
    }

    SoftwareUpdater { id: updater; fw: fakeFw; host: fakeHost }
    DialogSettings { id: settings; frame: frameStandIn; scripts: scripts }
    DialogActiveTask { id: task }
    FirstStart { id: welcome }
    DialogFunctionExplanation { id: explanation }
    Scripts { id: scripts }
    QtObject {
        id: frameStandIn
        property bool useCloud: false
        property bool useHTTPS: true
        property string language: "en"
    }

    TestCase {
        name: "ShellDialogs"
        when: windowShown

        function cleanup() {
            var dialogs = [updater, settings, task, welcome, explanation]
            for (var i = 0; i < dialogs.length; ++i) {
                dialogs[i].close()
                tryCompare(dialogs[i], "visible", false)
            }
            fakeFw.calls = []
            fakeHost.calls = []
            fakeHost.isOutdated = true
            fakeHost.updaterState = 0
            helper.setSetting("Updater/UpdaterActive", "false")
        }

        function child(dialog, name) {
            var item = findChild(dialog.contentItem, name)
            verify(item !== null, name)
            return item
        }

        function openDialog(dialog) {
            dialog.show()
            tryCompare(dialog, "opened", true)
        }

        // ---- updater ----

        function test_updaterOpenAndCloseDriveFirmwareUpdater() {
            openDialog(updater)
            compare(fakeFw.calls, ["setEnabled true", "check"])
            compare(child(updater, "fwStatus").text, "Checking for updates...")
            compare(child(updater, "fwCount").text, "0")
            verify(child(updater, "fwCircle").indeterminate)
            verify(!child(updater, "hostSection").visible)
            compare(fakeHost.calls, [])
            updater.close()
            tryCompare(updater, "visible", false)
            compare(fakeFw.calls, ["setEnabled true", "check", "setEnabled false"])
        }

        function test_updaterWithoutUnitsMakesNoFirmwareCall() {
            updater.showRivedoreUpdate = false
            openDialog(updater)
            notificationHub.updatableDevices(2, "1.2")
            updater.close()
            tryCompare(updater, "visible", false)
            updater.showRivedoreUpdate = true
            compare(fakeFw.calls, [])
            verify(!child(updater, "firmwareSection").visible)
        }

        function test_updatableDevices_data() {
            return [
                { tag: "no firmware", count: 0, revision: "0", status: "No update found", enabled: false },
                { tag: "unsupported", count: 0, revision: "NONE", status: "Unsupported device type", enabled: false },
                { tag: "up to date", count: 0, revision: "1.2.3", status: "Up-to-date", enabled: false },
                { tag: "available", count: 3, revision: "1.2.3", status: "Update available (1.2.3)", enabled: true },
            ]
        }
        function test_updatableDevices(row) {
            openDialog(updater)
            notificationHub.updatableDevices(row.count, row.revision)
            compare(child(updater, "fwStatus").text, row.status)
            compare(child(updater, "fwCount").text, String(row.count))
            compare(child(updater, "fwUpdateButton").enabled, row.enabled)
            verify(!child(updater, "fwCircle").visible)
        }

        function test_firmwareProgress_data() {
            return [
                { tag: "0.996 is done", progress: 0.996, status: "Successfully updated.", percent: "", circle: false },
                { tag: "1.0", progress: 1.0, status: "Successfully updated.", percent: "", circle: false },
                { tag: "0.99 restarts", progress: 0.99, status: "Starting up. Please wait...", percent: "", circle: true },
                { tag: "0.985 restarts", progress: 0.985, status: "Starting up. Please wait...", percent: "", circle: true },
                { tag: "0.5 updating", progress: 0.5, status: "Updating. Please wait...", percent: "50%", circle: true },
            ]
        }
        function test_firmwareProgress(row) {
            openDialog(updater)
            notificationHub.updatableDevices(1, "2.0")
            mouseClick(child(updater, "fwUpdateButton"))
            compare(fakeFw.calls.slice(2), ["setAutomatic true", "start"])
            compare(child(updater, "fwStatus").text, "Entering update mode...")
            verify(!updater.negativeButtonEnabled)
            notificationHub.progressFwUpdate("unit 1a", row.progress, 1)
            compare(child(updater, "fwStatus").text, row.status)
            compare(child(updater, "fwCircle").visible, row.circle)
            if (row.percent !== "")
                compare(child(updater, "fwPercent").text, row.percent)
            var done = row.status === "Successfully updated."
            compare(updater.negativeButtonEnabled, done)
            if (done)
                compare(updater.negativeButtonText, "Done")
        }

        function test_hostUpdate_data() {
            return [
                { tag: "idle", state: 0, text: "Idle", button: "Please Wait...", enabled: false, call: "" },
                { tag: "checking", state: 1, text: "Checking for updates...", button: "Please Wait...", enabled: false, call: "" },
                // Nothing known newer yet: a check under way is no up-to-date version either.
                { tag: "first check", state: 1, outdated: false, text: "Checking for updates...", button: "Please Wait...", enabled: false, call: "" },
                { tag: "download", state: 2, text: "Ready to download", button: "Download", enabled: true, call: "download" },
                { tag: "downloading", state: 3, text: "Downloading update...", button: "Please Wait...", enabled: false, call: "" },
                { tag: "extracting", state: 4, text: "Extracting update...", button: "Please Wait...", enabled: false, call: "" },
                { tag: "install", state: 5, text: "Ready to install", button: "Start Update", enabled: true, call: "launch" },
                { tag: "starting", state: 6, text: "Starting updater...", button: "Please Wait...", enabled: false, call: "" },
                { tag: "waiting", state: 7, text: "Waiting for updater...", button: "Please Wait...", enabled: false, call: "" },
                { tag: "connected", state: 8, text: "Updating and restarting...", button: "Please Wait...", enabled: false, call: "" },
                // A failed update is told as such and tried again from a new check; a failed
                // check (nothing known newer) is not taken for an up-to-date version.
                { tag: "failed", state: 9, text: "Update failed", button: "Try again", enabled: true, call: "check" },
                { tag: "check failed", state: 9, outdated: false, text: "Update failed", button: "Try again", enabled: true, call: "check" },
            ]
        }
        function test_hostUpdate(row) {
            helper.setSetting("Updater/UpdaterActive", "true")
            fakeHost.updaterState = row.state
            fakeHost.isOutdated = row.outdated !== false
            // Kept from the last failure: shown only while the state says failed.
            fakeHost.failureReason = "The update could not be downloaded: HTTP status 404"
            openDialog(updater)
            compare(fakeHost.calls, ["check"])
            compare(child(updater, "hostFailureReason").visible, row.state === 9)
            compare(child(updater, "hostFailureReason").text, fakeHost.failureReason)
            verify(child(updater, "hostSection").visible)
            compare(child(updater, "newestBuild").text, row.outdated !== false ? "2020.01.02.03.04.05" : "")
            verify(!child(updater, "hostUpToDate").visible)
            verify(child(updater, "hostStatus").visible)
            compare(child(updater, "hostStatus").text, row.text)
            var button = child(updater, "hostButton")
            compare(button.text, row.button)
            compare(button.enabled, row.enabled)
            if (row.enabled) {
                mouseClick(button)
                compare(fakeHost.calls, ["check", row.call])
            }
            compare(child(updater, "versionList").count, 1)
        }

        function test_hostUpToDate() {
            helper.setSetting("Updater/UpdaterActive", "true")
            fakeHost.isOutdated = false
            openDialog(updater)
            verify(child(updater, "hostUpToDate").visible)
            fakeHost.isOutdated = true
        }

        // ---- settings ----

        function test_settingsLoadAndClose() {
            helper.setSetting("Gui/GuiScalingFactor", "1.2")
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            helper.setSetting("Gui/GuiShowWelcomeScreen", "true")
            helper.setSetting("dateFormat", "yy/MM/dd")
            frameStandIn.useCloud = true
            openDialog(settings)
            compare(child(settings, "scalingSlider").value, 120)
            verify(!child(settings, "splashSwitch").checked)
            verify(child(settings, "welcomeSwitch").checked)
            verify(child(settings, "cloudSwitch").checked)
            verify(child(settings, "httpsSwitch").enabled)
            compare(child(settings, "formatMenu").selectedIndex, 1)
            compare(child(settings, "languageMenu").selectedIndex, 0)
            // The test runs as the raw-data edition, whose own settings block shows below.
            compare(helper.getAppCodeName(), "MIRVO")
            verify(child(settings, "editionSettings").visible)

            // Language and format are written at selection; English is the only language the
            // program has texts for, also over a German choice stored before.
            helper.setSetting("Gui/GuiLanguage", "ge")
            frameStandIn.language = "ge"
            compare(child(settings, "languageMenu").model, ["English"])
            child(settings, "languageMenu").itemSelected(0)
            compare(String(helper.getSetting("Gui/GuiLanguage")), "en")
            compare(frameStandIn.language, "en")
            child(settings, "formatMenu").itemSelected(0)
            compare(String(helper.getSetting("dateFormat")), "dd.MM.yy")
            compare(String(helper.getSetting("timeFormat")), "hh:mm:ss")
            child(settings, "formatMenu").itemSelected(1)
            compare(String(helper.getSetting("timeFormat")), "hh:mm:ss AP")

            child(settings, "scalingSlider").value = 80
            child(settings, "welcomeSwitch").checked = false
            mouseClick(child(settings, "cloudSwitch"))
            verify(!frameStandIn.useCloud)
            verify(!child(settings, "httpsSwitch").enabled)
            mouseClick(findChild(settings.contentItem, "negativeButton"))
            tryCompare(settings, "visible", false)
            compare(String(helper.getSetting("Gui/GuiScalingFactor")), "0.8")
            compare(String(helper.getSetting("Gui/GuiShowSplashScreen")), "false")
            compare(String(helper.getSetting("Gui/GuiShowWelcomeScreen")), "false")
            compare(String(helper.getSetting("CloudSync/Enabled")), "false")
            compare(String(helper.getSetting("CloudSync/UseHTTPS")), "true")
            verify(!cloudSync.enabled)
            fuzzyCompare(Units.multiplier, 0.8 * scripts.getDeviceDpiMul(), 0.0001)
            Units.setMultiplier(scripts.getDeviceDpiMul())
            helper.setSetting("Gui/GuiLanguage", "en")
            helper.setSetting("dateFormat", "dd.MM.yy")
            helper.setSetting("timeFormat", "hh:mm:ss")
        }

        // ---- progress dialog ----

        function test_progressDialog() {
            task.activeLabelText = "Exporting..."
            task.finishedLabelText = "Exported"
            openDialog(task)
            compare(task.finishedLabelText, "Finished") // back to its default at every opening
            compare(task.taskProgressLabel.text, "Exporting...")
            compare(task.negativeButtonText, "Abort")
            verify(task.negativeButtonEnabled)
            verify(task.taskProgressCircle.indeterminate)
            compare(task.taskProgressValue.text, "")
            task.timedClose(300)
            compare(task.negativeButtonText, "Done")
            verify(!task.negativeButtonEnabled)
            compare(task.taskProgressValue.text, "100%")
            compare(task.taskProgressLabel.text, "Finished")
            verify(!task.taskProgressCircle.indeterminate)
            tryCompare(task, "visible", false, 10000)
        }

        // ---- welcome ----

        function test_welcomeStoresShowAgain() {
            openDialog(welcome)
            compare(welcome.title, "Welcome to Velkor KEVRO")
            verify(child(welcome, "importSampleData").checked)
            child(welcome, "showOnNextStart").checked = false
            mouseClick(findChild(welcome.contentItem, "positiveButton"))
            tryCompare(welcome, "visible", false)
            compare(String(helper.getSetting("Gui/GuiShowWelcomeScreen")), "false")
        }

        // ---- explanation ----

        function test_explanation() {
            explanation.title = "Filter"
            explanation.explanationText = "Shows only the measurements of the chosen kit."
            openDialog(explanation)
            compare(child(explanation, "explanationText").text, "Shows only the measurements of the chosen kit.")
            verify(child(explanation, "explanationText").visible)
            explanation.customContent = true
            verify(!child(explanation, "explanationText").visible)
            explanation.customContent = false
        }

        // ---- splash and keyboard ----

        function test_splashOnlyWithSettingAndHiddenAfterTimeout() {
            helper.setSetting("Gui/GuiShowSplashScreen", "false")
            compare(scripts.createSplashScreen(root), null)
            helper.setSetting("Gui/GuiShowSplashScreen", "")
            compare(scripts.createSplashScreen(root), null)
            helper.setSetting("Gui/GuiShowSplashScreen", "true")
            var splash = scripts.createSplashScreen(root)
            verify(splash !== null)
            compare(splash.title, "Splash Window")
            compare(splash.timeoutInterval, 2000)
            verify(splash.visible)
            var image = findChild(splash.contentItem, "splashImage")
            compare(image.status, Image.Ready)
            compare(splash.width, image.implicitWidth)
            var timeouts = 0
            splash.timeout.connect(function () { timeouts += 1 })
            tryCompare(splash, "visible", false, 10000)
            compare(timeouts, 1)
            splash.destroy()
        }

        function test_keyboardOnlyWithSetting() {
            helper.setSetting("Gui/GuiVirtualKeyboard", "false")
            compare(scripts.createVirtualKeyboard(root), null)
            helper.setSetting("Gui/GuiVirtualKeyboard", "true")
            var component = Qt.createComponent(Qt.resolvedUrl("../../qml/VirtualKeyboard.qml"))
            if (component.status === Component.Error
                    && component.errorString().indexOf("QtQuick.VirtualKeyboard.Plugins\" is not installed") >= 0)
                skip("The on-screen keyboard needs its input method (QT_IM_MODULE=qtvirtualkeyboard)")
            var keyboard = scripts.createVirtualKeyboard(root)
            verify(keyboard !== null)
            compare(keyboard.width, root.width)
            verify(keyboard.visible)
            // Out of sight above the window while no input is active.
            compare(keyboard.y, -keyboard.height)
            keyboard.destroy()
            helper.setSetting("Gui/GuiVirtualKeyboard", "false")
        }
    }
}
