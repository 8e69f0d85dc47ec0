import QtQuick 2.15
import Material 0.3

// The athletes tab: the athlete list in a card and a new athlete.
Item {
    id: athletesTab
    objectName: "athletesTab"

    readonly property real sideMargin: typeof dynamicMargin !== "undefined" ? dynamicMargin : 0

    width: parent ? parent.width : implicitWidth
    height: card.height + Units.dp(96)

    function configure(kitID) {
        if (typeof athleteConfiguration !== "undefined" && athleteConfiguration)
            athleteConfiguration.openFor(kitID)
    }

    Card {
        id: card
        x: athletesTab.sideMargin + Units.dp(8)
        y: Units.dp(8)
        width: athletesTab.width - 2 * x
        height: list.height + Units.dp(16)
        AthletesList {
            id: list
            x: Units.dp(8)
            y: Units.dp(8)
            width: parent.width - Units.dp(16)
            model: kitModel
            kitEditable: true
            onEditAthlete: athletesTab.configure(kitID)
        }
    }

    ActionButton {
        objectName: "newAthleteButton"
        anchors { right: parent.right; rightMargin: athletesTab.sideMargin + Units.dp(16); bottom: parent.bottom; bottomMargin: Units.dp(16) }
        iconName: "content/add"
        action: Action {
            name: qsTr("&New")
            iconName: "content/add"
            shortcut: "Ctrl+N"
            onTriggered: athletesTab.configure("")
        }
    }
}
