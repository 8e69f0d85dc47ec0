import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15 as QQC2
import Material 0.3
import TestCaseEnum 1.0
import ResultCodeEnum 1.0
import "../.."

// The bench page: the feature bits of every online unit, commands to every connected unit
// (features, stored settings, erase, reboot, power off; each says below them what it sent and
// which units answered, until the next one), the built-in tests alone or as the
// combined sequence, and the unit list. A test's button blinks while it runs, with what the test
// is doing beside it, and then shows green (passed), red with what failed beside it (failed) or
// grey with the missing preconditions beside it (could not run) until the page is loaded again;
// its text stays readable on each. "Cancel" ends the running test and those queued behind it.
// The combined sequence says beside its button which of its tests runs, and then how it went.
Item {
    id: tests
    objectName: "peltoTests"
    width: parent ? parent.width : Units.dp(800)
    height: view.height + Units.dp(20)

    readonly property var frame: QQC2.ApplicationWindow.window
    readonly property real sideMargin: frame && frame.dynamicMargin !== undefined ? frame.dynamicMargin : 0

    // The combined sequence, in order.
    readonly property var sequence: [TestType.TcManyProcessings, TestType.TcManySmallMessages,
                                     TestType.TcUploadFlashPages, TestType.TcSetupRecordUpload,
                                     TestType.TcInvalidAddressRange]

    function featureName(index) {
        return String(helper.featureIndexToString(index)).replace("FEATURE_", "")
    }

    function runTests(ids) {
        for (var i = 0; i < ids.length; ++i)
            testController.scheduleNewTestCase(ids[i])
        testController.startTesting()
    }

    // The label of a test's row, without its trailing blanks.
    function labelOf(testCase) {
        var rows = individualTests.model
        for (var i = 0; i < rows.length; ++i) {
            if (rows[i].testCase === testCase)
                return rows[i].label.trim()
        }
        return String(testCase)
    }

    // The combined sequence while it runs: its tests, how many have ended, which did not pass.
    property var __sequenceRun: null
    property string sequenceText: ""

    function runSequence() {
        __sequenceRun = { ids: sequence.slice(), ended: 0, notPassed: [] }
        sequenceText = ""
        runTests(sequence)
    }

    function followSequence(testCase, result) {
        var run = __sequenceRun
        if (!run || run.ended >= run.ids.length || run.ids[run.ended] !== testCase)
            return
        if (result === ResultCode.RESULT_RUNNING) {
            sequenceText = qsTr("Running test %1 of %2: %3").arg(run.ended + 1).arg(run.ids.length).arg(labelOf(testCase))
            return
        }
        if (result !== ResultCode.RESULT_PASS)
            run.notPassed.push(labelOf(testCase))
        run.ended += 1
        if (run.ended < run.ids.length)
            return
        __sequenceRun = null
        var passed = run.ids.length - run.notPassed.length
        sequenceText = run.notPassed.length === 0
                ? qsTr("Passed: all %1 tests").arg(run.ids.length)
                : qsTr("Failed: %1 of %2 tests passed; not passed: %3").arg(passed).arg(run.ids.length)
                  .arg(run.notPassed.join(", "))
    }

    // The row of a test, or null for a test that has none here.
    function rowOf(testCase) {
        for (var i = 0; i < individualTests.count; ++i) {
            var row = individualTests.itemAt(i)
            if (row && row.testCase === testCase)
                return row
        }
        return null
    }

    function showTestResult(testCase, result) {
        var row = rowOf(testCase)
        if (!row)
            return
        var button = row.button
        if (result === ResultCode.RESULT_RUNNING) {
            row.note = ""
            button.blinking = true
            return
        }
        button.blinking = false
        if (row.notRun || result === ResultCode.RESULT_INDETERMINATE) {
            button.backgroundColor = "lightgrey"
            if (row.note === "")
                row.note = qsTr("Could not run")
            row.notRun = false
        } else {
            button.backgroundColor = result === ResultCode.RESULT_PASS ? "yellowgreen" : "red"
            row.note = result === ResultCode.RESULT_PASS ? "" : row.failure
        }
        row.failure = ""
        button.textColor = Theme.lightDark(button.backgroundColor, Theme.light.textColor, Theme.dark.textColor)
    }

    // Sent just before the test's own result, which then shows as not run whatever its code.
    function showNotRun(testCase, reason) {
        var row = rowOf(testCase)
        if (!row)
            return
        row.notRun = true
        row.note = reason === "" ? qsTr("Could not run") : qsTr("Could not run: %1").arg(reason)
    }

    // Sent just before the failed test's own result, which then shows it beside the red button.
    function showFailure(testCase, reason) {
        var row = rowOf(testCase)
        if (row)
            row.failure = reason === "" ? qsTr("Failed") : qsTr("Failed: %1").arg(reason)
    }

    // What the running test does now, beside its blinking button.
    function showProgress(testCase, text) {
        var row = rowOf(testCase)
        if (row && row.button.blinking)
            row.note = text
    }

    Connections {
        target: testController
        function onTestCaseSignal(testCase, result) {
            tests.showTestResult(testCase, result)
            tests.followSequence(testCase, result)
        }
        function onTestCaseNotRun(testCase, reason) { tests.showNotRun(testCase, reason) }
        function onTestCaseFailed(testCase, reason) { tests.showFailure(testCase, reason) }
        function onTestCaseProgress(testCase, text) { tests.showProgress(testCase, text) }
    }

    // What the last command to every unit did; it stays until the next command.
    property string commandReport: ""
    // The number of the round a command sent from this page awaits (0: none); reports of other
    // rounds (another page's, a set-up's) are not this page's.
    property int __awaitedRound: 0

    function sendToAllUnits(name, send) {
        commandReport = qsTr("%1: sent, waiting for the units' answers...").arg(name)
        __awaitedRound = send()
    }

    Connections {
        target: setupController
        function onCommandRoundEnded(round, command, report, allAnswered) {
            if (round !== tests.__awaitedRound)
                return
            tests.__awaitedRound = 0
            tests.commandReport = report
        }
    }

    View {
        id: view
        x: tests.sideMargin + Units.dp(10)
        y: Units.dp(10)
        width: tests.width - 2 * tests.sideMargin - Units.dp(20)
        height: column.implicitHeight + Units.dp(32)
        elevation: 1

        ColumnLayout {
            id: column
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: Units.dp(16) }
            spacing: Units.dp(12)

            // ---- feature tool ----
            CheckBox {
                id: featureToolBox
                objectName: "featureToolBox"
                text: qsTr("Show Feature Tool")
                checked: false
            }
            Flickable {
                objectName: "featureTool"
                visible: featureToolBox.checked
                Layout.fillWidth: true
                Layout.preferredHeight: featureRow.height
                contentWidth: featureRow.width
                contentHeight: featureRow.height
                flickableDirection: Flickable.HorizontalFlick
                clip: true
                Row {
                    id: featureRow
                    spacing: Units.dp(8)
                    Column {
                        objectName: "featureLabels"
                        Repeater {
                            model: 32
                            delegate: Label {
                                height: Units.dp(20)
                                verticalAlignment: Text.AlignVCenter
                                text: index + ": " + tests.featureName(index)
                            }
                        }
                    }
                    Repeater {
                        objectName: "featureColumns"
                        model: featureToolBox.checked ? devOnlineModel : 0
                        delegate: DeviceFeaturesView {
                            serial: model.Name
                            features: model.DeviceFeatures
                        }
                    }
                }
            }

            // ---- commands to every connected unit ----
            Label { text: qsTr("Functions"); style: "dialog"; color: Theme.accentColor }
            GridLayout {
                columns: 2
                columnSpacing: Units.dp(16)
                rowSpacing: Units.dp(8)

                Label { text: qsTr("Set Feature") }
                Flow {
                    Layout.fillWidth: true
                    spacing: Units.dp(8)
                    MenuField {
                        id: featureMenu
                        objectName: "featureMenu"
                        width: Units.dp(260)
                        maxVisibleItems: 20
                        model: {
                            var names = []
                            for (var i = 0; i < 32; ++i)
                                names.push(helper.featureIndexToString(i))
                            return names
                        }
                    }
                    MenuField {
                        id: featureValueMenu
                        objectName: "featureValueMenu"
                        width: Units.dp(200)
                        model: ["false", "true"]
                    }
                    Button {
                        objectName: "setFeatureButton"
                        text: qsTr("Set")
                        onClicked: tests.sendToAllUnits(qsTr("Set Feature"), function () {
                            return setupController.setFeatureOnAllUnits(featureMenu.selectedIndex,
                                                                        featureValueMenu.selectedIndex === 1)
                        })
                    }
                    Button {
                        objectName: "storeSettingsButton"
                        text: qsTr("Store Settings")
                        onClicked: tests.sendToAllUnits(qsTr("Store Settings"), function () { return setupController.storeSettings() })
                    }
                }

                Label { text: qsTr("Delete Measurement Data") }
                Button {
                    objectName: "deleteAllButton"
                    text: qsTr("Delete")
                    onClicked: confirm.ask(qsTr("Delete Measurement Data"), qsTr("Erase the recordings of"), qsTr("Delete"),
                                           function () {
                                               tests.sendToAllUnits(qsTr("Delete Measurement Data"),
                                                                    function () { return setupController.deleteAllMeasurements() })
                                           })
                }
                Label { text: qsTr("Reboot all devices") }
                Button {
                    objectName: "rebootButton"
                    text: qsTr("Reboot")
                    onClicked: confirm.ask(qsTr("Reboot all devices"), qsTr("Reboot"), qsTr("Reboot"),
                                           function () {
                                               tests.sendToAllUnits(qsTr("Reboot"),
                                                                    function () { return setupController.rebootAllDevicesToFirmware() })
                                           })
                }
                Label { text: qsTr("Poweroff all devices") }
                Button {
                    objectName: "powerOffButton"
                    text: qsTr("Poweroff")
                    onClicked: confirm.ask(qsTr("Poweroff all devices"), qsTr("Switch off"), qsTr("Poweroff"),
                                           function () {
                                               tests.sendToAllUnits(qsTr("Poweroff"),
                                                                    function () { return setupController.powerOffAllDevices() })
                                           })
                }
            }

            Label {
                objectName: "commandReport"
                Layout.fillWidth: true
                visible: text !== ""
                text: tests.commandReport
                wrapMode: Text.Wrap
            }

            // ---- tests ----
            Label { text: qsTr("Combined Tests"); style: "dialog"; color: Theme.accentColor }
            RowLayout {
                Layout.fillWidth: true
                Label { text: qsTr("Run Test Sequence"); Layout.preferredWidth: Units.dp(200) }
                Button {
                    objectName: "combinedTestButton"
                    text: qsTr("Test")
                    onClicked: tests.runSequence()
                }
                Label {
                    objectName: "sequenceNote"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: tests.sequenceText
                    wrapMode: Text.Wrap
                }
            }

            RowLayout {
                // As high with "Cancel" as without it: the rows below do not move when it shows.
                Layout.minimumHeight: cancelTests.implicitHeight
                Label { text: qsTr("Individual Test"); style: "dialog"; color: Theme.accentColor }
                Button {
                    id: cancelTests
                    objectName: "cancelTestsButton"
                    text: qsTr("Cancel")
                    visible: testController.testing
                    onClicked: testController.cancelTesting()
                }
            }
            Repeater {
                id: individualTests
                model: [
                    { label: qsTr("Kevro BigData"), button: qsTr("Test"), testCase: TestType.TcBigDataKevro },
                    { label: qsTr("Kevro "), button: qsTr("Test"), testCase: TestType.TcKevro },
                    { label: qsTr("Many Processings "), button: qsTr("Test"), testCase: TestType.TcManyProcessings },
                    { label: qsTr("Many small messages"), button: qsTr("Test Many Small"), testCase: TestType.TcManySmallMessages },
                    { label: qsTr("Many flash pages"), button: qsTr("Test"), testCase: TestType.TcUploadFlashPages },
                    { label: qsTr("Record and Upload"), button: qsTr("Test"), testCase: TestType.TcSetupRecordUpload },
                    { label: qsTr("Invalid address range"), button: qsTr("Test"), testCase: TestType.TcInvalidAddressRange },
                    { label: qsTr("Data loading"), button: qsTr("Test"), testCase: TestType.TcLoadingTimes }
                ]
                delegate: RowLayout {
                    readonly property int testCase: modelData.testCase
                    property alias button: testButton
                    // Why the test's last start did not run it, or what failed in it.
                    property string note: ""
                    property bool notRun: false
                    property string failure: ""
                    Layout.fillWidth: true
                    Label { text: modelData.label; Layout.preferredWidth: Units.dp(200) }
                    Button {
                        id: testButton
                        objectName: "testButton" + modelData.testCase
                        property bool blinking: false
                        text: modelData.button
                        onClicked: tests.runTests([modelData.testCase])
                        onBlinkingChanged: if (!blinking) textColor = Theme.accentColor
                        SequentialAnimation on textColor {
                            running: testButton.blinking
                            loops: Animation.Infinite
                            ColorAnimation { to: "gold"; duration: 0 }
                            PauseAnimation { duration: 500 }
                            ColorAnimation { to: "black"; duration: 0 }
                            PauseAnimation { duration: 500 }
                        }
                    }
                    Label {
                        objectName: "testNote" + modelData.testCase
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: parent.note
                        wrapMode: Text.Wrap
                    }
                }
            }

            // ---- units ----
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(Units.dp(200), unitList.implicitHeight)
                DevicesListModifyable {
                    id: unitList
                    objectName: "peltoDeviceList"
                    width: parent.width
                    height: parent.height
                    isEmbedded: true
                }
            }
        }
    }

    ConfirmAllUnits { id: confirm }
}
