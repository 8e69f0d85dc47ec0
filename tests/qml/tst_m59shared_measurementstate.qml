import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.15
import Material 0.3
import StateStatusEnum 1.0
import MeasurementStateEnum 1.0 as MeasurementStates
import "../../qml"

// The workflow step button: when a step takes clicks (its predecessor, its own state, a
// repeatable action, a disabled step, a running progress), what a click does, and how each state
// looks.
Item {
    id: root
    width: 600
    height: 200

    Component {
        id: rowComponent
        RowLayout {
            property alias previous: previous
            property alias step: step
            width: 400
            height: 60
            y: 60
            MeasurementState { id: previous; iconName: "av/play_circle_outline"; hoverText: "Start" }
            MeasurementState { id: step; iconName: "av/stop_circle_outline"; hoverText: "Stop"; prevState: previous }
        }
    }

    SignalSpy { id: selectedSpy; signalName: "selected" }

    TestCase {
        name: "MeasurementState"
        when: windowShown

        function makeRow() {
            var row = createTemporaryObject(rowComponent, root)
            verify(row !== null)
            selectedSpy.clear()
            selectedSpy.target = row.step
            return row
        }

        function test_clickable_data() {
            var NONE = StateStatus.STATUS_NONE, PARTLY = StateStatus.STATUS_PARTLY, ALL = StateStatus.STATUS_COMPLETELY
            return [
                { tag: "predecessor not reached", prev: NONE, own: NONE, enable: false, disable: false, progress: 0, active: false },
                { tag: "predecessor reached by some kits", prev: PARTLY, own: NONE, enable: false, disable: false, progress: 0, active: true },
                { tag: "predecessor complete", prev: ALL, own: NONE, enable: false, disable: false, progress: 0, active: true },
                { tag: "own step partly reached", prev: ALL, own: PARTLY, enable: false, disable: false, progress: 0, active: true },
                { tag: "own step complete", prev: ALL, own: ALL, enable: false, disable: false, progress: 0, active: false },
                { tag: "complete but repeatable", prev: ALL, own: ALL, enable: true, disable: false, progress: 0, active: true },
                { tag: "disabled", prev: ALL, own: NONE, enable: true, disable: true, progress: 0, active: false },
                { tag: "progress running", prev: ALL, own: NONE, enable: true, disable: false, progress: 0.3, active: false },
            ]
        }
        function test_clickable(row) {
            var r = makeRow()
            r.previous.stateStatus = row.prev
            r.step.stateStatus = row.own
            r.step.actionEnable = row.enable
            r.step.actionDisable = row.disable
            r.step.progress = row.progress
            compare(r.step.active, row.active)
            // An inactive step shows no border; an active one a dim grey one.
            verify(Qt.colorEqual(r.step.border.color, row.active ? "dimgray" : "transparent"))
            mouseClick(r.step)
            compare(selectedSpy.count, row.active ? 1 : 0)
        }

        function test_firstStepHasNoPredecessor() {
            var r = makeRow()
            selectedSpy.target = r.previous
            verify(r.previous.active)
            mouseClick(r.previous)
            compare(selectedSpy.count, 1)
        }

        function test_colours_data() {
            return [
                { tag: "complete", own: StateStatus.STATUS_COMPLETELY, progress: 0, colour: "yellowgreen" },
                { tag: "partly", own: StateStatus.STATUS_PARTLY, progress: 0, colour: "yellow" },
                { tag: "none", own: StateStatus.STATUS_NONE, progress: 0, colour: String(Theme.backgroundColor) },
                { tag: "progress hides the state", own: StateStatus.STATUS_COMPLETELY, progress: 0.5, colour: String(Theme.backgroundColor) },
            ]
        }
        function test_colours(row) {
            var r = makeRow()
            r.previous.stateStatus = StateStatus.STATUS_NONE
            r.step.stateStatus = row.own
            r.step.progress = row.progress
            tryVerify(function () { return Qt.colorEqual(r.step.color, row.colour) }, 2000)
            var bar = findChild(r.step, "stepProgress")
            compare(bar.visible, row.progress > 0)
            fuzzyCompare(bar.width, row.progress * (r.step.width - 2 * r.step.border.width), 0.5)
        }

        function test_hoverShowsTooltipAndHighlight() {
            var r = makeRow()
            r.previous.stateStatus = StateStatus.STATUS_PARTLY
            var tooltip = findChild(r.step, "stepTooltip")
            verify(!tooltip.visible)
            mouseMove(r.step, r.step.width / 2, r.step.height / 2)
            tryCompare(tooltip, "visible", true)
            compare(tooltip.children[0].text, "Stop")
            tryVerify(function () { return Qt.colorEqual(r.step.color, "#ceed8b") }, 2000)
            verify(Qt.colorEqual(r.step.border.color, "gray"))
            mouseMove(root, 5, 5)
            tryCompare(tooltip, "visible", false)
        }

        function test_enumerationImportWithQualifier() {
            // The step file and the registered enumeration of the same name live side by side.
            compare(MeasurementStates.MeasurementState.STATE_UPLOADED, 3)
            var r = makeRow()
            compare(r.step.hoverText, "Stop")
        }
    }
}
