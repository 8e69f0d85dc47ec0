import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import KevroKitAttributeEnum 1.0
import SoldierValueSourceEnum 1.0

// The personal values of the wearer of one kit of a measurement. Each field shows the current
// value and where it comes from; only the fields filled in are written on "Ok", and a written
// value (or a cleared user heart rate) sends a processed kit back to be processed again. A
// cleared user value shows the value that takes its place; "Cancel" gives it back. The resting
// heart rate must lie below the maximum, which follows a typed age unless it is the user's own.
Dialog {
    id: form
    objectName: "soldierDetailsForm"

    property string selectedKitID
    property var activeMeasurement: null
    property bool resetKitState: false
    property string initialGender: ""
    // The user values cleared since the form opened, by attribute, as they were.
    property var clearedValues: ({})
    // The maximum heart rate as it will be: typed, else the kit's with the age as it will be (a
    // maximum that is not the user's own follows the age). Read again when the maximum's row is
    // loaded anew (a cleared user value changes its source).
    readonly property real effectiveMaximum: maximumWith(ageRow.field.text, maximumRow.effective,
                                                         maximumRow.field.text !== "", maximumRow.source)

    function maximumWith(ageText, maximum, typed, source) {
        var age = parseInt(ageText, 10)
        if (typed || source === SoldierValueSource.VALUE_USER || ageText === "" || !ageRow.field.acceptableInput
                || selectedKitID === "")
            return maximum
        var value = kitInMeasurementModel.getMaxHRForAge(selectedKitID, age).value
        return value === undefined || value === null || isNaN(Number(value)) ? maximum : Number(value)
    }

    // The maximum's row shows the maximum that follows the typed age.
    onEffectiveMaximumChanged: if (maximumRow.field.text === "" && effectiveMaximum >= 0)
                                   maximumRow.field.placeholderText = String(effectiveMaximum)

    // The resting heart rate (typed, else current) does not lie below the maximum.
    readonly property bool heartRatesConflict: restingRow.effective >= 0 && effectiveMaximum >= 0
                                               && restingRow.effective >= effectiveMaximum

    title: qsTr("Soldier Details")
    positiveButtonText: qsTr("Ok")
    negativeButtonText: qsTr("Cancel")
    // A value out of its range is refused where it is typed: "Ok" waits until it is mended or
    // cleared, so nothing typed is dropped without a word.
    positiveButtonEnabled: !ageRow.outOfRange && !weightRow.outOfRange && !sizeRow.outOfRange
                           && !restingRow.outOfRange && !maximumRow.outOfRange && !heartRatesConflict
    minimumWidth: Units.dp(400)
    dismissOnTap: false

    function sourceText(source) {
        switch (source) {
        case SoldierValueSource.VALUE_USER: return qsTr("user value")
        case SoldierValueSource.VALUE_SYSTEM: return qsTr("system value")
        case SoldierValueSource.VALUE_DEFAULT: return qsTr("default value")
        }
        return qsTr("unknown source")
    }

    function currentValue(getter) {
        return kitInMeasurementModel[getter](selectedKitID)
    }

    function loadRow(row) {
        var value = currentValue(row.getter)
        row.edited = false
        row.field.text = ""
        row.field.placeholderText = String(value.value)
        row.current = value.value === undefined || value.value === null || isNaN(Number(value.value))
                ? -1 : Number(value.value)
        row.source = value.source
        row.field.helperText = sourceText(value.source)
    }

    function loadAll() {
        resetKitState = false
        clearedValues = ({})
        initialGender = kitInMeasurementModel.getKitAttributeQML(selectedKitID, KevroKitAttribute.ATTR_GENDER)
        maleButton.checked = initialGender === "male"
        femaleButton.checked = initialGender === "female"
        var rows = [ageRow, weightRow, sizeRow, restingRow, maximumRow]
        for (var i = 0; i < rows.length; ++i)
            loadRow(rows[i])
    }

    // Cleared at once, so that the row shows the value that takes its place; kept to be given
    // back by "Cancel".
    function clearUserValue(row) {
        if (!(row.attribute in clearedValues))
            clearedValues[row.attribute] = kitInMeasurementModel.getKitAttributeQML(selectedKitID, row.attribute)
        kitInMeasurementModel.setKitAttributeQML(selectedKitID, row.attribute, "")
        loadRow(row)
        resetKitState = true
    }

    function restoreClearedValues() {
        for (var attribute in clearedValues)
            kitInMeasurementModel.setKitAttributeQML(selectedKitID, parseInt(attribute, 10), clearedValues[attribute])
        clearedValues = ({})
        resetKitState = false
    }

    function store() {
        var gender = maleButton.checked ? "male" : (femaleButton.checked ? "female" : "")
        if (gender !== "" && gender !== initialGender) {
            kitInMeasurementModel.setKitAttributeQML(selectedKitID, KevroKitAttribute.ATTR_GENDER, gender)
            resetKitState = true
        }
        var rows = [ageRow, weightRow, sizeRow, restingRow, maximumRow]
        for (var i = 0; i < rows.length; ++i) {
            var field = rows[i].field
            if (field.text !== "" && !rows[i].outOfRange) {
                kitInMeasurementModel.setKitAttributeQML(selectedKitID, rows[i].attribute, field.text)
                resetKitState = true
            }
        }
        if (resetKitState)
            kitInMeasurementModel.resetKitProcessed(selectedKitID)
    }

    onAboutToShow: loadAll()
    onAccepted: store()
    onRejected: restoreClearedValues()

    Column {
        width: form.minimumWidth - form.leftPadding - form.rightPadding
        spacing: Units.dp(4)

        RowLayout {
            width: parent.width
            Label { text: qsTr("Gender"); Layout.preferredWidth: Units.dp(150) }
            RadioButton { id: maleButton; objectName: "maleButton"; text: qsTr("Male") }
            RadioButton { id: femaleButton; objectName: "femaleButton"; text: qsTr("Female") }
            Item { Layout.fillWidth: true }
        }
        ValueRow {
            id: ageRow; objectName: "ageRow"; label: qsTr("Age"); unit: qsTr("years"); getter: "getAge"
            attribute: KevroKitAttribute.ATTR_AGE; lowest: 10; highest: 120
        }
        ValueRow {
            id: weightRow; objectName: "weightRow"; label: qsTr("Weight"); unit: qsTr("kg"); getter: "getWeight"
            attribute: KevroKitAttribute.ATTR_WEIGHT; lowest: 10; highest: 200
        }
        ValueRow {
            id: sizeRow; objectName: "sizeRow"; label: qsTr("Size"); unit: qsTr("cm"); getter: "getHeight"
            attribute: KevroKitAttribute.ATTR_HEIGHT; lowest: 100; highest: 250
        }
        ValueRow {
            id: restingRow; objectName: "restingRow"; label: qsTr("Resting Heart Rate"); unit: qsTr("bpm")
            getter: "getRestingHR"; attribute: KevroKitAttribute.ATTR_RESTING_HR_USER; lowest: 0; highest: 250
            clearable: true
            onClearClicked: form.clearUserValue(restingRow)
        }
        ValueRow {
            id: maximumRow; objectName: "maximumRow"; label: qsTr("Maximum Heart Rate"); unit: qsTr("bpm")
            getter: "getMaxHR"; attribute: KevroKitAttribute.ATTR_MAX_HEART_RATE_USER; lowest: 0; highest: 250
            clearable: true
            onClearClicked: form.clearUserValue(maximumRow)
        }
        Label {
            objectName: "heartRateConflict"
            visible: form.heartRatesConflict
            width: parent.width
            wrapMode: Text.Wrap
            color: "#F44336"
            text: qsTr("The resting heart rate must lie below the maximum heart rate (%1 bpm).")
                  .arg(form.effectiveMaximum)
        }
    }

    // One value: label, number field (its current value as placeholder, its source as helper
    // text), the clear icon of a user value where the row has one, and the unit.
    component ValueRow: RowLayout {
        id: valueRow
        property string label
        property string unit
        property string getter
        property int attribute
        property int lowest
        property int highest
        property bool clearable: false
        property int source: -1
        // The value now (-1: none); the typed value takes its place.
        property real current: -1
        readonly property real effective: numberField.text !== ""
                                          ? (numberField.acceptableInput ? parseInt(numberField.text, 10) : -1)
                                          : current
        property alias field: numberField
        property bool edited: false
        readonly property bool outOfRange: numberField.text !== "" && !numberField.acceptableInput
        signal clearClicked()

        // While the user types: the range when the value lies outside it, else "user value".
        function showTyped() {
            numberField.helperText = numberField.text !== "" && !numberField.acceptableInput
                                     ? qsTr("Range: %1 to %2").arg(lowest).arg(highest)
                                     : qsTr("user value")
        }

        width: parent ? parent.width : 0
        Label { text: valueRow.label; Layout.preferredWidth: Units.dp(150) }
        TextField {
            id: numberField
            objectName: "valueField"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhDigitsOnly
            validator: IntValidator { bottom: valueRow.lowest; top: valueRow.highest }
            hasError: valueRow.outOfRange
            onTextEdited: {
                valueRow.edited = true
                valueRow.showTyped()
            }
            onAcceptableInputChanged: if (valueRow.edited) valueRow.showTyped()
        }
        IconButton {
            objectName: "clearValueIcon"
            visible: valueRow.clearable && valueRow.source === SoldierValueSource.VALUE_USER
            iconName: "navigation/close"
            onClicked: valueRow.clearClicked()
        }
        Label { text: valueRow.unit; Layout.preferredWidth: Units.dp(40) }
    }
}
