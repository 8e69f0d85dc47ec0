import QtQuick 2.15
import QtQuick.Window 2.15
import Material 0.3
import TrackEnum 1.0

// The script library that every screen instantiates as `commonScripts`: icons and colours of
// battery and signal states, time and size texts, track id helpers, the shared windows (splash,
// keyboard) and the start/stop date and time fields of the recording forms. The date helpers act
// on items of the calling page by their ids (measurementLabelField, startDateTime, stopDateTime,
// startDateField, stopDateField, startTimeField, stopTimeField, activeDateField,
// activeTimeField, datePicker, datePickerDialog, timePicker, timePickerDialog).
Item {
    id: scripts
    visible: false

    function getBatteryLevelIcon(volts, charging) {
        var name = "device/battery" + (charging ? "_charging" : "")
        if (volts >= 4.0) return name + "_full"
        if (volts >= 3.9) return name + "_90"
        if (volts >= 3.8) return name + "_80"
        if (volts >= 3.7) return name + "_60"
        if (volts >= 3.6) return name + "_50"
        if (volts >= 3.5) return name + "_30"
        return name + "_20"
    }

    function getBatteryLevelColor(volts) {
        if (volts >= 4.0) return "#8bc34a"
        if (volts >= 3.7) return "#ffeb3b"
        if (volts >= 3.5) return "#ff5722"
        return "#f44336"
    }

    // Size multiplier of the screen: its pixel density against the reference density of
    // 3.705 pixels per mm, weighted by the form factor.
    function getDeviceDpiMul() {
        var density = Screen.pixelDensity > 0 ? Screen.pixelDensity : 3.705
        var factor = 1.0
        switch (Device.type) {
        case Device.phone: factor = 0.3; break
        case Device.phablet: factor = 0.4; break
        case Device.tablet: factor = 0.7; break
        case Device.desktop: factor = 1.0; break
        case Device.tv: factor = 1.2; break
        }
        return density / 3.705 * factor
    }

    // Keeps the first id of each group of ids that differ only in their last hexadecimal digit.
    function filterTrackIDs(ids) {
        var seen = {}
        var result = []
        for (var i = 0; i < ids.length; ++i) {
            var group = Math.floor(ids[i] / 16)
            if (seen[group])
                continue
            seen[group] = true
            result.push(ids[i])
        }
        return result
    }

    // The channels a raw-data recording holds, as filterTrackIDs gives them, without the unit's
    // own state (battery and charging, a belt's heart rate) that a live view of the unit stores
    // in the measurement besides: no recording is set up for them.
    function recordedTrackIDs(ids) {
        var stateGroups = [Math.floor(TrackIDs.GPIO_BATT_VOLT / 16), Math.floor(TrackIDs.BLE_HEARTRATE / 16)]
        return filterTrackIDs(ids.filter(function (id) { return stateGroups.indexOf(Math.floor(Number(id) / 16)) < 0 }))
    }

    function getTrackIdIcon(id) {
        switch (id) {
        case TrackIDs.MPU9250_ACC_X_RAW: case TrackIDs.MPU9250_ACC_Y_RAW: case TrackIDs.MPU9250_ACC_Z_RAW:
        case TrackIDs.MPU9250_ACC_XYZ_RAW: case TrackIDs.ACC_X_EARTH_REF: case TrackIDs.ACC_Y_EARTH_REF:
        case TrackIDs.ACC_Z_EARTH_REF:
            return "sensor/accelerometer"
        case TrackIDs.MPU9250_GYR_X_RAW: case TrackIDs.MPU9250_GYR_Y_RAW: case TrackIDs.MPU9250_GYR_Z_RAW:
        case TrackIDs.MPU9250_GYR_XYZ_RAW: case TrackIDs.GYR_X_EARTH_REF: case TrackIDs.GYR_Y_EARTH_REF:
        case TrackIDs.GYR_Z_EARTH_REF:
            return "sensor/gyro"
        case TrackIDs.MPU9250_MAG_X_RAW: case TrackIDs.MPU9250_MAG_Y_RAW: case TrackIDs.MPU9250_MAG_Z_RAW:
        case TrackIDs.MPU9250_MAG_XYZ_RAW: case TrackIDs.MAG_X_EARTH_REF: case TrackIDs.MAG_Y_EARTH_REF:
        case TrackIDs.MAG_Z_EARTH_REF:
            return "sensor/compass"
        case TrackIDs.MPU9250_FUS_E_FUS: case TrackIDs.MPU9250_FUS_Q_DMP: case TrackIDs.MPU9250_FUS_Q_FUS:
            return "action/3d_rotation"
        case TrackIDs.MS5637_ASL: case TrackIDs.MS5637_PRESS:
            return "sensor/barometer"
        case TrackIDs.MS5637_TEMP:
            return "sensor/temperature"
        }
        return "sensor/dsp"
    }

    // Creates a window from a file of the shell when its setting is "true"; returns the object.
    function __createFromSetting(setting, file, window) {
        if (String(helper.getSetting(setting)) !== "true")
            return null
        var component = Qt.createComponent(Qt.resolvedUrl(file))
        if (component.status !== Component.Ready) {
            console.log("Error creating component " + file + ": " + component.errorString())
            return null
        }
        return component.createObject(window)
    }

    // An edition without a splash image gets the notice alone (Dialogs/SplashScreen.qml).
    function createSplashScreen(window) {
        return __createFromSetting("Gui/GuiShowSplashScreen", "Dialogs/SplashScreen.qml", window)
    }

    function createVirtualKeyboard(window) {
        if (String(helper.getSetting("Gui/GuiVirtualKeyboard")) !== "true")
            return null
        var component = Qt.createComponent(Qt.resolvedUrl("VirtualKeyboard.qml"))
        if (component.status !== Component.Ready) {
            console.log("Error creating keyboard component: " + component.errorString())
            return null
        }
        return component.createObject(window)
    }

    function secsToDHM(seconds) {
        var s = Math.floor(seconds)
        var days = Math.floor(s / 86400)
        s -= days * 86400
        var hours = Math.floor(s / 3600)
        s -= hours * 3600
        var minutes = Math.floor(s / 60)
        return [days, hours, minutes, s - minutes * 60]
    }

    // Joins the parts of a duration that are > 0 and within the precision (0 days, 1 hours,
    // 2 minutes, 3 seconds) with their unit texts; `empty` is the text when no part is left.
    function __joinParts(values, units, precision, empty) {
        var text = ""
        for (var level = 0; level < values.length; ++level) {
            if (values[level] > 0 && precision >= level)
                text += values[level] + units[level](values[level])
        }
        return text === "" ? empty : text
    }

    function secsToTimeString(seconds, precision) {
        var word = function (one, many) { return function (n) { return n === 1 ? one : many } }
        var units = [word(" day ", " days "), word(" hour ", " hours "), word(" minute ", " minutes "),
                     word(" second ", " seconds ")]
        var empties = ["0 days ", "0 hours ", "0 minutes "]
        return __joinParts(secsToDHM(seconds), units, precision,
                           precision >= 0 && precision <= 2 ? empties[precision] : "0 seconds ")
    }

    function secsToDHMString(seconds, precision) {
        var fixed = function (text) { return function () { return text } }
        var units = [fixed("d "), fixed("h "), fixed("m "), fixed("s ")]
        var empties = ["0d ", "0h ", "0m "]
        return __joinParts(secsToDHM(seconds), units, precision,
                           precision >= 0 && precision <= 2 ? empties[precision] : "0s ")
    }

    function secsToHMString(seconds, precision) {
        var parts = secsToDHM(seconds)
        var fixed = function (text) { return function () { return text } }
        // Level 0 stays empty: the days are counted in the hours.
        var values = [0, parts[0] * 24 + parts[1], parts[2], parts[3]]
        var units = [fixed(""), fixed("h "), fixed("m "), fixed("s ")]
        var empty = precision === 1 ? "0h " : (precision === 2 ? "0m " : "0s ")
        return __joinParts(values, units, precision, empty)
    }

    function msToTimeString(ms) {
        var wholeSeconds = Math.floor(ms / 1000)
        return pad(Math.floor(wholeSeconds / 60), 2) + ":" + pad(wholeSeconds % 60, 2) + "."
                + pad(Math.floor((ms % 1000) / 10), 2)
    }

    function pad(number, size) {
        var text = String(number)
        while (text.length < size)
            text = "0" + text
        return text
    }

    function getSignalStrengthIcon(secondsSinceUpdate, rssi) {
        if (secondsSinceUpdate > 120) return "device/signal_cellular_0_bar"
        if (rssi >= -60) return "device/signal_cellular_4_bar"
        if (rssi >= -65) return "device/signal_cellular_3_bar"
        if (rssi >= -70) return "device/signal_cellular_2_bar"
        if (rssi >= -80) return "device/signal_cellular_1_bar"
        return "device/signal_cellular_0_bar"
    }

    function btleStatusText(secondsSinceUpdate, lastUpdate, rssi) {
        if (secondsSinceUpdate <= 120)
            return "Last update: " + secondsSinceUpdate + " seconds ago. Signal: " + rssi
        return "Last update: " + Qt.formatDateTime(lastUpdate, "dd.MM.yyyy hh:mm:ss") + " Signal: ?"
    }

    function decimalToHex(number, padding) {
        return pad(Number(number).toString(16), padding === undefined ? 2 : padding)
    }

    function isKitRoleAssigned(kitID, role) {
        return typeof kitModel !== "undefined" && kitModel !== null && kitModel.getDataByID(kitID, role) !== ""
    }

    function getKitDeviceName(kitID, role) {
        return isKitRoleAssigned(kitID, role) ? kitModel.getDataByID(kitID, role) : qsTr("(not assigned)")
    }

    // ---- start and stop fields of the recording forms ----

    function __isStartField(field) {
        return field === startDateField || field === startTimeField
    }

    function loadFormFieldDefaults() {
        measurementLabelField.text = ""
        var start = new Date()
        start.setHours(6, 0, 0, 0)
        var stop = new Date(start.getTime())
        stop.setDate(stop.getDate() + 7)
        stop.setHours(23, 0, 0, 0)
        startDateTime = start
        stopDateTime = stop
    }

    function updateDate(date, field) {
        if (field !== undefined && field !== null)
            activeDateField = field
        var start = __isStartField(activeDateField)
        var current = start ? startDateTime : stopDateTime
        if (date === current)
            return
        var picked = new Date(date.getTime())
        picked.setHours(current.getHours(), current.getMinutes(), current.getSeconds(), current.getMilliseconds())
        if (start)
            startDateTime = picked
        else
            stopDateTime = picked
    }

    function updateTime(time, field) {
        if (field !== undefined && field !== null)
            activeTimeField = field
        var start = __isStartField(activeTimeField)
        var current = start ? startDateTime : stopDateTime
        if (time === current)
            return
        var changed = new Date(current.getTime())
        changed.setHours(time.getHours(), time.getMinutes(), time.getSeconds())
        if (start)
            startDateTime = changed
        else
            stopDateTime = changed
    }

    function dateSelection(field) {
        activeDateField = field
        datePicker.selectedDate = __isStartField(field) ? startDateTime : stopDateTime
        datePickerDialog.show()
    }

    function timeSelection(field) {
        activeTimeField = field
        timePicker.setDefaultTime(__isStartField(field) ? startDateTime : stopDateTime)
        timePicker.reset()
        timePickerDialog.show()
    }

    // ---- formats ----

    function use24hClock() {
        var format = String(helper.getTimeFormat())
        return !(format.indexOf("ap") >= 0 || format.indexOf("AP") >= 0)
    }

    function toFormattedKilobytesString(kBPerSecond) {
        var mb = kBPerSecond / 1024
        if (mb > 1.0)
            return mb.toFixed(2) + " MB/s"
        return Math.round(kBPerSecond) + " kB/s"
    }

    // One upload report shown in a progress dialog (DialogActiveTask). The ends stay until the
    // user closes them with "Close", under the title "Upload": -4 the round ended with some units
    // not uploaded, or was aborted (the report's first line says which, the others what was
    // uploaded and what not), -3 no unit held anything to upload (each named; "Nothing to
    // upload"), -2 nothing could be uploaded ("Failed.", each unit with why). 1 done (closed
    // after 2 s). -1 names units not reached while others still upload (the dialog runs on).
    // Otherwise the percentage and the speed; a report's first line is its title, further lines
    // (the units that do not answer) follow the speed.
    function showUploadProgress(dialog, text, progress, speed) {
        if (progress === -4) {
            var lines = String(text).split("\n")
            dialog.showKept(lines[0], lines.slice(1).join("\n"), qsTr("Upload"))
            dialog.negativeButtonText = qsTr("Close")
        } else if (progress === -3) {
            dialog.showKept(qsTr("Nothing to upload"), text, qsTr("Upload"))
            dialog.negativeButtonText = qsTr("Close")
        } else if (progress === -2) {
            dialog.showFailure(text, qsTr("Upload"))
            dialog.negativeButtonText = qsTr("Close")
        } else if (progress === -1) {
            dialog.finishedLabelText = qsTr("Upload incomplete from: ") + "\n" + text
            dialog.taskProgressLabel.text = dialog.finishedLabelText
        } else if (progress === 1) {
            dialog.timedClose(2000)
        } else if (dialog.showRunning(String(text).split("\n")[0])) {
            dialog.taskProgressContent.text = uploadProgressContent(text, speed)
            dialog.taskProgressValue.text = Math.floor(progress * 100) + "%"
            dialog.taskProgressCircle.indeterminate = false
            dialog.taskProgressCircle.value = progress
        }
    }

    // The content of an upload's progress report: its speed, then the report's further lines.
    function uploadProgressContent(text, speed) {
        var lines = String(text).split("\n")
        return [qsTr("Speed: ") + toFormattedKilobytesString(speed)].concat(lines.slice(1)).join("\n")
    }

    // The end of a step the user started: a success in the snackbar, which closes by itself, a
    // failure (`why` not empty) under its title in the explanation dialog, which stays until
    // the user closes it.
    function reportResult(snackbar, explanation, successText, failureTitle, why) {
        if (why === "" || why === undefined || why === null) {
            if (snackbar)
                snackbar.open(successText)
        } else if (explanation) {
            explanation.title = failureTitle
            explanation.explanationText = why
            explanation.show()
        } else if (snackbar) {
            snackbar.openKept(failureTitle + ": " + why)
        }
    }

    // The measurement's recording has not ended: its stop time is its start time (a recording
    // started without a planned end) or still ahead (a planned end). Only such a recording may
    // be stopped; a finished one keeps its stored end.
    function isRecordingOpen(measurement) {
        if (!measurement)
            return false
        var start = measurement.StartTime
        var stop = measurement.StopTime
        if (!__isValidDate(start) || !__isValidDate(stop))
            return false
        return stop.getTime() <= start.getTime() || stop.getTime() > Date.now()
    }

    function __isValidDate(dateTime) {
        return dateTime !== undefined && dateTime !== null && dateTime instanceof Date && !isNaN(dateTime.getTime())
    }

    function getFormattedDate(dateTime) {
        return __isValidDate(dateTime) ? Qt.formatDate(dateTime, helper.getDateFormat()) : ""
    }

    function getFormattedTime(dateTime) {
        return __isValidDate(dateTime) ? Qt.formatTime(dateTime, helper.getTimeFormat()) : ""
    }
}
