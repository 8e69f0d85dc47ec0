import QtQuick 2.15
import QtQuick.Controls 1.4 as QQC1
import Material 0.3

// Filters the measurement list by start date (today or this week) and by name. The caller sets
// the title. With "Filter by Date" ticked but no period chosen the date filter stays as it was;
// unticked, it is cleared.
Dialog {
    id: dialog
    objectName: "dialogFilterMeasurements"

    // The current time; tests put a fixed time here.
    property var now: function () { return new Date() }

    property alias dateBox: filterByDate
    property alias todayRadio: today
    property alias weekRadio: thisWeek
    property alias nameBox: filterByName
    property alias nameMenu: nameMenu

    positiveButtonText: qsTr("Apply")
    minimumWidth: Units.dp(400)

    // Midnight at the start of the given day.
    function startOfDay(date) {
        return new Date(date.getFullYear(), date.getMonth(), date.getDate(), 0, 0, 0, 0)
    }

    // Midnight on the Monday of the date's week; a Sunday ends the week that began six days before.
    function startOfWeek(date) {
        var back = (date.getDay() + 6) % 7
        return new Date(date.getFullYear(), date.getMonth(), date.getDate() - back, 0, 0, 0, 0)
    }

    function apply() {
        if (filterByDate.checked) {
            if (today.checked)
                filteredMeasurementsModel.showFromDate(startOfDay(now()))
            else if (thisWeek.checked)
                filteredMeasurementsModel.showFromDate(startOfWeek(now()))
        } else {
            filteredMeasurementsModel.showFromDate(new Date(NaN)) // no date limit
        }
        filteredMeasurementsModel.showFromMeasurementName(filterByName.checked ? nameMenu.selectedText : "")
    }

    onAboutToShow: nameMenu.model = measurementsModel.getMeasurementNames()
    onAccepted: apply()

    QQC1.ExclusiveGroup { id: periodGroup }

    Column {
        width: parent.width
        spacing: Units.dp(4)

        CheckBox { id: filterByDate; objectName: "filterByDate"; text: qsTr("Filter by Date") }
        Row {
            leftPadding: Units.dp(24)
            spacing: Units.dp(16)
            RadioButton {
                id: today
                objectName: "todayRadio"
                text: qsTr("Today")
                enabled: filterByDate.checked
                exclusiveGroup: periodGroup
            }
            RadioButton {
                id: thisWeek
                objectName: "weekRadio"
                text: qsTr("This Week")
                enabled: filterByDate.checked
                exclusiveGroup: periodGroup
            }
        }
        CheckBox { id: filterByName; objectName: "filterByName"; text: qsTr("Filter by Athlete") }
        MenuField {
            id: nameMenu
            objectName: "nameMenu"
            x: Units.dp(24)
            width: parent.width - Units.dp(24)
            enabled: filterByName.checked
            model: []
        }
    }
}
