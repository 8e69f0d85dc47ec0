import QtQuick 2.15
import QtQuick.Dialogs 1.3 as QD
import QtQuick.Layouts 1.15
import Material 0.3
import "Utilities"

// Updates of the program itself (host software, only with "Updater/UpdaterActive") and of the
// sensor units' firmware (only with `showRivedoreUpdate`). The firmware updater is enabled only
// while the dialog is open. The updaters are reached only when the program has them.
Dialog {
    id: updater
    objectName: "softwareUpdater"

    // Off in editions without sensor units: then no firmware call is made.
    property bool showRivedoreUpdate: true
    property bool expertMode: false
    property int updatableCount: 0
    // How the last firmware run ended ("Successfully updated.", or why it failed). The polls
    // that follow the run update the count and the button but keep this shown until the user
    // opens the dialog again or starts another run.
    property string fwRunEnd: ""

    property var fw: typeof fwUpdater !== "undefined" ? fwUpdater : null
    property var host: typeof hostUpdater !== "undefined" ? hostUpdater : null
    // Read at every opening.
    property bool hostSectionShown: false
    readonly property int hostState: host ? host.updaterState : 0

    // The host updater's states (UpdaterStates), in order.
    readonly property var stateTexts: [qsTr("Idle"), qsTr("Checking for updates..."), qsTr("Ready to download"),
                                       qsTr("Downloading update..."), qsTr("Extracting update..."),
                                       qsTr("Ready to install"), qsTr("Starting updater..."),
                                       qsTr("Waiting for updater..."), qsTr("Updating and restarting..."),
                                       qsTr("Update failed")]
    readonly property int stateCheckingForUpdate: 1
    readonly property int stateWaitingToDownload: 2
    readonly property int stateWaitingStartUpdate: 5
    readonly property int stateUpdaterConnected: 8
    readonly property int stateUpdateFailed: 9
    readonly property bool hostFailed: hostState === stateUpdateFailed
    // The status is shown for a known newer build, while a check runs and for a failure (also a
    // failed check): then nothing is known to be up to date.
    readonly property bool hostStatusShown: host !== null
                                            && (host.isOutdated === true || hostFailed || hostState === stateCheckingForUpdate)

    title: qsTr("Software Updater")
    minimumWidth: Units.dp(350)
    positiveButtonText: ""
    negativeButtonText: qsTr("Close")
    dismissOnTap: false

    onHostStateChanged: console.log("QML updater is in state: " + hostState)

    function enterUpdateMode() {
        fwRunEnd = ""
        fwStatus.text = qsTr("Entering update mode...")
        updateButton.enabled = false
        manualButton.enabled = false
        negativeButtonEnabled = false
        fwCircle.visible = true
    }

    function onUpdatableDevices(count, revision) {
        updatableCount = count
        fwCount.text = String(count)
        fwCircle.visible = false
        if (count === 0) {
            // No image known: the server has none for these units, or it failed (said so).
            var failure = fw && fw.downloadFailureText ? fw.downloadFailureText : ""
            if (revision === "0")
                fwStatus.text = failure !== "" ? failure : qsTr("No update found")
            else if (revision === "NONE")
                fwStatus.text = qsTr("Unsupported device type")
            else
                fwStatus.text = qsTr("Up-to-date")
            updateButton.enabled = false
        } else {
            fwStatus.text = qsTr("Update available") + " (" + revision + ")"
            updateButton.enabled = true
        }
        // Outdated units that record are left out; the user reads why.
        var recording = fw && fw.recordingUnitsText ? fw.recordingUnitsText : ""
        if (recording !== "")
            fwStatus.text = count === 0 ? recording : fwStatus.text + "\n" + recording
        if (fwRunEnd !== "")
            fwStatus.text = fwRunEnd
    }

    function onProgressFwUpdate(text, progress, units) {
        if (progress < 0) {
            // The run ended without the units updated.
            fwRunEnd = text
            fwStatus.text = text
            negativeButtonEnabled = true
            fwCircle.visible = false
            manualButton.enabled = true
            return
        }
        var rounded = Math.round(progress * 100) / 100
        if (rounded === 1.0) {
            fwRunEnd = qsTr("Successfully updated.")
            fwStatus.text = fwRunEnd
            negativeButtonText = qsTr("Done")
            negativeButtonEnabled = true
            fwCircle.visible = false
            manualButton.enabled = true
        } else if (rounded === 0.99) {
            fwCircle.visible = true
            fwCircle.indeterminate = true
            fwCircle.value = 1
            fwPercent.text = ""
            fwStatus.text = qsTr("Starting up. Please wait...")
        } else {
            fwCircle.visible = true
            fwCircle.indeterminate = false
            fwCircle.value = progress
            fwPercent.text = Math.round(progress * 100) + "%"
            fwStatus.text = qsTr("Updating. Please wait...")
        }
    }

    function reloadVersions(text) {
        versions.json = text === undefined || text === null ? "" : String(text)
    }

    onAboutToShow: {
        negativeButtonText = qsTr("Close")
        negativeButtonEnabled = true
        if (showRivedoreUpdate) {
            fwRunEnd = ""
            fwCircle.visible = true
            fwCircle.indeterminate = true
            fwCircle.value = 0
            fwPercent.text = ""
            fwStatus.text = qsTr("Checking for updates...")
            fwCount.text = "0"
            updateButton.enabled = false
            manualButton.enabled = true
            // The fetch runs while the dialog shows "Checking for updates..." and can be closed;
            // its end reports the outdated units.
            if (fw) {
                fw.setEnabled(true)
                fw.checkForUpdate()
            }
        }
        hostSectionShown = host !== null && String(helper.getSetting("Updater/UpdaterActive")) === "true"
        if (hostSectionShown) {
            host.checkForUpdate()
            reloadVersions(host.remoteVersionsString)
        }
    }

    onClosed: {
        if (showRivedoreUpdate && fw)
            fw.setEnabled(false)
    }

    Connections {
        target: typeof notificationHub !== "undefined" ? notificationHub : null
        ignoreUnknownSignals: true
        function onProgressFwUpdate(InfoString, Progress, devices) {
            if (updater.showRivedoreUpdate)
                updater.onProgressFwUpdate(InfoString, Progress, devices)
        }
        function onUpdatableDevices(numberOfDevices, newFirmware) {
            if (updater.showRivedoreUpdate)
                updater.onUpdatableDevices(numberOfDevices, newFirmware)
        }
    }

    Connections {
        target: updater.host
        ignoreUnknownSignals: true
        function onSoftwareVersionsChanged() { updater.reloadVersions(updater.host.getSoftwareVersionsString()) }
    }

    JSONListModel { id: versions }

    ColumnLayout {
        width: updater.minimumWidth - updater.leftPadding - updater.rightPadding
        spacing: Units.dp(8)

        // ---- host software ----
        ColumnLayout {
            objectName: "hostSection"
            visible: updater.hostSectionShown
            Layout.fillWidth: true
            Label { text: helper.nameHostSoftware(); color: Theme.accentColor; style: "subheading" }
            GridLayout {
                columns: 2
                visible: updater.hostStatusShown
                Label { text: qsTr("Update:"); visible: newestBuildLabel.text !== "" }
                Label {
                    id: newestBuildLabel
                    objectName: "newestBuild"
                    visible: text !== ""
                    text: updater.host && updater.host.isOutdated === true && updater.host.newestBuild ? updater.host.newestBuild : ""
                }
                Label { text: qsTr("Status:") }
                // Its column takes the dialog's width, so the reason below wraps across it.
                Label {
                    objectName: "hostStatus"
                    Layout.fillWidth: true
                    text: updater.stateTexts[updater.hostState] !== undefined ? updater.stateTexts[updater.hostState] : ""
                    color: updater.hostFailed ? "red" : Theme.light.textColor
                }
                // Why it failed, as the updater says (also in the update log).
                Label {
                    objectName: "hostFailureReason"
                    Layout.columnSpan: 2
                    Layout.fillWidth: true
                    // Wrapped to the width the dialog has: its one-line width widens nothing.
                    Layout.preferredWidth: 0
                    visible: updater.hostFailed && text !== ""
                    text: updater.host && updater.host.failureReason ? String(updater.host.failureReason) : ""
                    color: "red"
                    wrapMode: Text.Wrap
                }
                // A failed update (or check) is tried again from a new check.
                Button {
                    objectName: "hostButton"
                    Layout.columnSpan: 2
                    enabled: updater.hostState === updater.stateWaitingToDownload
                             || updater.hostState === updater.stateWaitingStartUpdate || updater.hostFailed
                    text: updater.hostState === updater.stateWaitingToDownload ? qsTr("Download")
                          : (updater.hostState === updater.stateWaitingStartUpdate ? qsTr("Start Update")
                             : (updater.hostFailed ? qsTr("Try again") : qsTr("Please Wait...")))
                    onClicked: {
                        if (updater.hostState === updater.stateWaitingToDownload)
                            updater.host.startDownloadUpdate()
                        else if (updater.hostState === updater.stateWaitingStartUpdate
                                 || updater.hostState === updater.stateUpdaterConnected)
                            updater.host.launchUpdate()
                        else if (updater.hostFailed)
                            updater.host.checkForUpdate()
                    }
                }
            }
            Label {
                objectName: "hostUpToDate"
                visible: !updater.hostStatusShown
                text: qsTr("Version is up-to-date")
            }
            ListView {
                objectName: "versionList"
                visible: false
                model: versions.model
                // An entry of the update list may leave out either key.
                delegate: Column {
                    Label { text: model.BuildDate !== undefined ? String(model.BuildDate) : "" }
                    Label { text: model.ReleaseNotes !== undefined ? String(model.ReleaseNotes) : ""; style: "caption" }
                }
            }
        }

        // ---- unit firmware ----
        GridLayout {
            objectName: "firmwareSection"
            visible: updater.showRivedoreUpdate
            Layout.fillWidth: true
            columns: 2

            Label {
                Layout.columnSpan: 2
                text: qsTr("Velkor Sensor Firmware")
                color: Theme.accentColor
                style: "subheading"
            }
            // The circle's cell stays while the circle is hidden: a grid lays out shown items
            // only, and the status would share a row with "Updatable Sensors: ".
            Item {
                implicitWidth: Units.dp(40)
                implicitHeight: Units.dp(40)
                ProgressCircle {
                    id: fwCircle
                    objectName: "fwCircle"
                    anchors.fill: parent
                    Label {
                        id: fwPercent
                        objectName: "fwPercent"
                        anchors.centerIn: parent
                        style: "caption"
                    }
                }
            }
            Label { id: fwStatus; objectName: "fwStatus"; Layout.fillWidth: true; wrapMode: Text.Wrap }
            // One line, across both columns: the status beside the circle keeps the width.
            Row {
                Layout.columnSpan: 2
                Label { text: qsTr("Updatable Sensors: ") }
                Label { id: fwCount; objectName: "fwCount"; text: "0" }
            }
            Button {
                id: updateButton
                objectName: "fwUpdateButton"
                Layout.columnSpan: updater.expertMode ? 1 : 2
                enabled: false
                text: qsTr("Update")
                onClicked: {
                    if (!updater.fw)
                        return
                    updater.fw.setAutomatic(true)
                    updater.fw.start()
                    updater.enterUpdateMode()
                }
            }
            Button {
                id: manualButton
                objectName: "fwManualButton"
                visible: updater.expertMode
                text: qsTr("Manual update")
                onClicked: firmwareChooser.open()
            }
        }
    }

    QD.FileDialog {
        id: firmwareChooser
        title: qsTr("Choose Firmware update file")
        selectMultiple: false
        nameFilters: [qsTr("Velkor firmware files (*.bin)"), qsTr("All files (*)")]
        folder: {
            var path = String(helper.getLastManualFirmwarePath())
            return path === "" || path.indexOf("file:") === 0 ? path : "file://" + path
        }
        onAccepted: {
            if (!updater.fw || !updater.fw.setManualUpdateFile(fileUrl))
                return
            updater.fw.setAutomatic(false)
            updater.fw.start()
            updater.enterUpdateMode()
        }
    }
}
