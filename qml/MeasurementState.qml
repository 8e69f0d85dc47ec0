import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import StateStatusEnum 1.0

// One step of a measurement's workflow, as a button in a row of steps. Each step points to the
// one before it (`prevState`): a step opens once its predecessor has been reached by at least
// one kit, and a completed step closes unless it is a repeatable action (`actionEnable`). A step
// with progress shows it as a bar and takes no clicks until it is done.
Rectangle {
    id: step

    property string iconName: ""
    property int stateStatus: StateStatus.STATUS_NONE
    property var prevState: null
    property bool actionEnable: false
    property bool actionDisable: false
    property string hoverText: "none"
    property real progress: 0.0

    // Clickable: not disabled, no progress running, the predecessor reached by some kit, and not
    // complete unless the step may be repeated.
    readonly property bool active: !actionDisable
                                   && progress === 0
                                   && (prevState === null || prevState === undefined
                                       || prevState.stateStatus !== StateStatus.STATUS_NONE)
                                   && (stateStatus !== StateStatus.STATUS_COMPLETELY || actionEnable)
    readonly property bool hovered: mouse.containsMouse

    signal selected()

    // Clicks arrive here; only an active step passes them on.
    function click() {
        if (active)
            selected()
    }

    Layout.fillWidth: true
    Layout.fillHeight: true
    implicitWidth: Units.dp(80)
    implicitHeight: Units.dp(48)
    radius: Units.dp(3)
    border.width: Units.dp(2)
    border.color: !active ? "transparent" : (hovered ? "gray" : "dimgray")
    color: {
        if (hovered && active)
            return "#ceed8b"
        if (progress > 0)
            return Theme.backgroundColor
        if (stateStatus === StateStatus.STATUS_COMPLETELY)
            return "yellowgreen"
        if (stateStatus === StateStatus.STATUS_PARTLY)
            return "yellow"
        return Theme.backgroundColor
    }

    Behavior on color { ColorAnimation { duration: 200 } }

    Rectangle {
        objectName: "stepProgress"
        x: step.border.width
        y: step.border.width
        height: step.height - 2 * step.border.width
        width: Math.max(0, Math.min(1, step.progress)) * (step.width - 2 * step.border.width)
        radius: step.radius
        color: "yellowgreen"
        opacity: 0.4
        visible: step.progress > 0
    }

    Icon {
        objectName: "stepIcon"
        anchors.centerIn: parent
        name: step.iconName
        visible: step.iconName !== ""
        color: step.active ? Theme.light.iconColor : Theme.light.hintColor
    }

    MouseArea {
        id: mouse
        objectName: "stepMouseArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: step.active ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: step.click()
    }

    // The tooltip box above the step while the pointer rests on it.
    Rectangle {
        objectName: "stepTooltip"
        visible: step.hovered
        z: 10
        anchors.horizontalCenter: parent.horizontalCenter
        y: -Units.dp(30)
        width: tooltipLabel.implicitWidth + Units.dp(12)
        height: tooltipLabel.implicitHeight + Units.dp(6)
        radius: Units.dp(2)
        color: "white"
        border.width: 1
        border.color: step.active ? "gray" : "lightgray"

        Label {
            id: tooltipLabel
            anchors.centerIn: parent
            text: step.hoverText
            style: "caption"
        }
    }
}
