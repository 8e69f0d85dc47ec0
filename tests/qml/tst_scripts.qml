import QtQuick 2.15
import QtTest 1.15
import QtQuick.Window 2.15
import TrackEnum 1.0
import "../../qml"

// The script library of the screens: every function against its table of cases.
Item {
    id: page

    // The page items the date and time helpers act on by id.
    property var startDateTime: new Date(2020, 0, 1, 6, 0, 0)
    property var stopDateTime: new Date(2020, 0, 8, 23, 0, 0)
    property var activeDateField: null
    property var activeTimeField: null
    Item { id: measurementLabelField; property string text: "old label" }
    Item { id: startDateField }
    Item { id: stopDateField }
    Item { id: startTimeField }
    Item { id: stopTimeField }

    Scripts { id: commonScripts }

    TestCase {
        name: "Scripts"

        function cleanup() {
            helper.setSetting("timeFormat", "hh:mm:ss")
            helper.setSetting("dateFormat", "dd.MM.yy")
        }

        function test_batteryIcon_data() {
            return [
                { tag: "4.0 full", volts: 4.0, charging: false, icon: "device/battery_full" },
                { tag: "3.99 is 90", volts: 3.99, charging: false, icon: "device/battery_90" },
                { tag: "3.9", volts: 3.9, charging: false, icon: "device/battery_90" },
                { tag: "3.8", volts: 3.8, charging: false, icon: "device/battery_80" },
                { tag: "3.7", volts: 3.7, charging: false, icon: "device/battery_60" },
                { tag: "3.6", volts: 3.6, charging: false, icon: "device/battery_50" },
                { tag: "3.5", volts: 3.5, charging: false, icon: "device/battery_30" },
                { tag: "3.49", volts: 3.49, charging: false, icon: "device/battery_20" },
                { tag: "0", volts: 0, charging: false, icon: "device/battery_20" },
                { tag: "charging 3.95", volts: 3.95, charging: true, icon: "device/battery_charging_90" },
                { tag: "charging 4.2", volts: 4.2, charging: true, icon: "device/battery_charging_full" },
                { tag: "charging 3.1", volts: 3.1, charging: true, icon: "device/battery_charging_20" },
            ]
        }
        function test_batteryIcon(row) {
            compare(commonScripts.getBatteryLevelIcon(row.volts, row.charging), row.icon)
        }

        function test_batteryColor_data() {
            return [
                { tag: "4.0", volts: 4.0, color: "#8bc34a" },
                { tag: "3.99", volts: 3.99, color: "#ffeb3b" },
                { tag: "3.7", volts: 3.7, color: "#ffeb3b" },
                { tag: "3.69", volts: 3.69, color: "#ff5722" },
                { tag: "3.5", volts: 3.5, color: "#ff5722" },
                { tag: "3.49", volts: 3.49, color: "#f44336" },
            ]
        }
        function test_batteryColor(row) {
            compare(commonScripts.getBatteryLevelColor(row.volts), row.color)
        }

        function test_signalIcon_data() {
            return [
                { tag: "stale beats strong", age: 121, rssi: -50, icon: "device/signal_cellular_0_bar" },
                { tag: "120 s still fresh", age: 120, rssi: -50, icon: "device/signal_cellular_4_bar" },
                { tag: "-60", age: 0, rssi: -60, icon: "device/signal_cellular_4_bar" },
                { tag: "-61", age: 0, rssi: -61, icon: "device/signal_cellular_3_bar" },
                { tag: "-65", age: 0, rssi: -65, icon: "device/signal_cellular_3_bar" },
                { tag: "-70", age: 0, rssi: -70, icon: "device/signal_cellular_2_bar" },
                { tag: "-80", age: 0, rssi: -80, icon: "device/signal_cellular_1_bar" },
                { tag: "-81", age: 0, rssi: -81, icon: "device/signal_cellular_0_bar" },
            ]
        }
        function test_signalIcon(row) {
            compare(commonScripts.getSignalStrengthIcon(row.age, row.rssi), row.icon)
        }

        function test_btleStatusText() {
            compare(commonScripts.btleStatusText(5, new Date(2020, 4, 6, 7, 8, 9), -71),
                    "Last update: 5 seconds ago. Signal: -71")
            compare(commonScripts.btleStatusText(121, new Date(2020, 4, 6, 7, 8, 9), -71),
                    "Last update: 06.05.2020 07:08:09 Signal: ?")
        }

        function test_timeStrings_data() {
            var dhms = 86400 + 3600 + 60 + 1
            return [
                { tag: "ms 60000", f: "ms", s: 60000, p: 0, text: "01:00.00" },
                { tag: "ms 59990", f: "ms", s: 59990, p: 0, text: "00:59.99" },
                { tag: "ms 0", f: "ms", s: 0, p: 0, text: "00:00.00" },
                { tag: "ms 3723456", f: "ms", s: 3723456, p: 0, text: "62:03.45" },
                { tag: "words 0 p2", f: "words", s: 0, p: 2, text: "0 minutes " },
                { tag: "words 0 p0", f: "words", s: 0, p: 0, text: "0 days " },
                { tag: "words 0 p1", f: "words", s: 0, p: 1, text: "0 hours " },
                { tag: "words 0 p3", f: "words", s: 0, p: 3, text: "0 seconds " },
                { tag: "words singular", f: "words", s: dhms, p: 3, text: "1 day 1 hour 1 minute 1 second " },
                { tag: "words plural", f: "words", s: 2 * dhms, p: 3, text: "2 days 2 hours 2 minutes 2 seconds " },
                { tag: "words precision cuts", f: "words", s: dhms, p: 1, text: "1 day 1 hour " },
                { tag: "words only seconds, p2", f: "words", s: 59, p: 2, text: "0 minutes " },
                { tag: "dhm all", f: "dhm", s: dhms, p: 3, text: "1d 1h 1m 1s " },
                { tag: "dhm skips zero parts", f: "dhm", s: 86400 + 5, p: 3, text: "1d 5s " },
                { tag: "dhm empty p0", f: "dhm", s: 3600, p: 0, text: "0d " },
                { tag: "dhm empty p2", f: "dhm", s: 30, p: 2, text: "0m " },
                { tag: "dhm empty p3", f: "dhm", s: 0, p: 3, text: "0s " },
                { tag: "hm days in hours", f: "hm", s: dhms, p: 3, text: "25h 1m 1s " },
                { tag: "hm p2", f: "hm", s: dhms, p: 2, text: "25h 1m " },
                { tag: "hm empty p1", f: "hm", s: 59, p: 1, text: "0h " },
                { tag: "hm empty p2", f: "hm", s: 59, p: 2, text: "0m " },
                { tag: "hm empty p0", f: "hm", s: 3600, p: 0, text: "0s " },
            ]
        }
        function test_timeStrings(row) {
            var text
            if (row.f === "ms") text = commonScripts.msToTimeString(row.s)
            else if (row.f === "words") text = commonScripts.secsToTimeString(row.s, row.p)
            else if (row.f === "dhm") text = commonScripts.secsToDHMString(row.s, row.p)
            else text = commonScripts.secsToHMString(row.s, row.p)
            compare(text, row.text)
        }

        function test_secsToDHM() {
            compare(commonScripts.secsToDHM(2 * 86400 + 3 * 3600 + 4 * 60 + 5), [2, 3, 4, 5])
            compare(commonScripts.secsToDHM(0), [0, 0, 0, 0])
        }

        function test_padAndHex_data() {
            return [
                { tag: "pad", text: commonScripts.pad(7, 3), expected: "007" },
                { tag: "pad longer number", text: commonScripts.pad(1234, 2), expected: "1234" },
                { tag: "hex default width", text: commonScripts.decimalToHex(10), expected: "0a" },
                { tag: "hex width 4", text: commonScripts.decimalToHex(255, 4), expected: "00ff" },
                { tag: "hex wider than padding", text: commonScripts.decimalToHex(4096, 2), expected: "1000" },
            ]
        }
        function test_padAndHex(row) {
            compare(row.text, row.expected)
        }

        function test_filterTrackIDs_data() {
            return [
                { tag: "sensor groups", ids: [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_ACC_Y_RAW,
                                              TrackIDs.MPU9250_ACC_Z_RAW, TrackIDs.MPU9250_GYR_X_RAW,
                                              TrackIDs.MS5637_PRESS, TrackIDs.MS5637_TEMP],
                  kept: [TrackIDs.MPU9250_ACC_X_RAW, TrackIDs.MPU9250_GYR_X_RAW, TrackIDs.MS5637_PRESS] },
                { tag: "first of a group wins, order kept", ids: [0x0122, 0x0110, 0x0120, 0x0111],
                  kept: [0x0122, 0x0110] },
                { tag: "empty", ids: [], kept: [] },
            ]
        }
        function test_filterTrackIDs(row) {
            compare(commonScripts.filterTrackIDs(row.ids), row.kept)
        }

        function test_trackIdIcon_data() {
            return [
                { tag: "acc raw", id: TrackIDs.MPU9250_ACC_XYZ_RAW, icon: "sensor/accelerometer" },
                { tag: "acc earth", id: TrackIDs.ACC_Z_EARTH_REF, icon: "sensor/accelerometer" },
                { tag: "gyro raw", id: TrackIDs.MPU9250_GYR_Y_RAW, icon: "sensor/gyro" },
                { tag: "gyro earth", id: TrackIDs.GYR_X_EARTH_REF, icon: "sensor/gyro" },
                { tag: "mag raw", id: TrackIDs.MPU9250_MAG_X_RAW, icon: "sensor/compass" },
                { tag: "mag earth", id: TrackIDs.MAG_Y_EARTH_REF, icon: "sensor/compass" },
                { tag: "fusion", id: TrackIDs.MPU9250_FUS_Q_DMP, icon: "action/3d_rotation" },
                { tag: "altitude", id: TrackIDs.MS5637_ASL, icon: "sensor/barometer" },
                { tag: "pressure", id: TrackIDs.MS5637_PRESS, icon: "sensor/barometer" },
                { tag: "temperature", id: TrackIDs.MS5637_TEMP, icon: "sensor/temperature" },
                { tag: "mag compensated", id: TrackIDs.MAG_X_COMP, icon: "sensor/dsp" },
            ]
        }
        function test_trackIdIcon(row) {
            compare(commonScripts.getTrackIdIcon(row.id), row.icon)
        }

        function test_kilobytes_data() {
            return [
                { tag: "small", kb: 100.4, text: "100 kB/s" },
                { tag: "exactly 1 MB stays kB", kb: 1024, text: "1024 kB/s" },
                { tag: "above 1 MB", kb: 1536, text: "1.50 MB/s" },
                { tag: "zero", kb: 0, text: "0 kB/s" },
            ]
        }
        function test_kilobytes(row) {
            compare(commonScripts.toFormattedKilobytesString(row.kb), row.text)
        }

        function test_use24hClock_data() {
            return [
                { tag: "default", format: "hh:mm:ss", h24: true },
                { tag: "AP", format: "hh:mm:ss AP", h24: false },
                { tag: "ap", format: "hh:mm ap", h24: false },
            ]
        }
        function test_use24hClock(row) {
            helper.setSetting("timeFormat", row.format)
            compare(commonScripts.use24hClock(), row.h24)
        }

        function test_formattedDateAndTime() {
            var d = new Date(2019, 3, 4, 16, 2, 38)
            compare(commonScripts.getFormattedDate(d), "04.04.19")
            compare(commonScripts.getFormattedTime(d), "16:02:38")
            helper.setSetting("dateFormat", "yy/MM/dd")
            helper.setSetting("timeFormat", "hh:mm:ss AP")
            compare(commonScripts.getFormattedDate(d), "19/04/04")
            compare(commonScripts.getFormattedTime(d), "04:02:38 PM")
            compare(commonScripts.getFormattedDate(new Date(NaN)), "")
            compare(commonScripts.getFormattedTime(new Date(NaN)), "")
            compare(commonScripts.getFormattedDate(undefined), "")
            compare(commonScripts.getFormattedTime(null), "")
        }

        function test_kitRoleWithoutKitModel() {
            // No kit model in this program: nothing is assigned.
            verify(!commonScripts.isKitRoleAssigned("1a", 3))
            compare(commonScripts.getKitDeviceName("1a", 3), "(not assigned)")
        }

        function test_formFields() {
            commonScripts.loadFormFieldDefaults()
            compare(measurementLabelField.text, "")
            var today = new Date()
            compare(page.startDateTime.getDate(), today.getDate())
            compare(page.startDateTime.getHours(), 6)
            compare(page.startDateTime.getMinutes(), 0)
            var days = Math.round((page.stopDateTime.getTime() - page.startDateTime.getTime()) / 86400000)
            verify(days === 7 || days === 8, "stop is seven days after the start") // 06:00 to 23:00
            compare(page.stopDateTime.getHours(), 23)

            // A picked date keeps the time of day of the field's current value.
            commonScripts.updateDate(new Date(2021, 1, 3, 12, 34, 56), startDateField)
            compare(page.activeDateField, startDateField)
            compare(page.startDateTime.getFullYear(), 2021)
            compare(page.startDateTime.getDate(), 3)
            compare(page.startDateTime.getHours(), 6)
            compare(page.startDateTime.getMinutes(), 0)

            commonScripts.updateTime(new Date(2000, 0, 1, 17, 45, 30), stopTimeField)
            compare(page.activeTimeField, stopTimeField)
            compare(page.stopDateTime.getHours(), 17)
            compare(page.stopDateTime.getMinutes(), 45)
            compare(page.stopDateTime.getSeconds(), 30)
            // Without a field the active one stays.
            commonScripts.updateDate(new Date(2022, 5, 6), null)
            compare(page.activeDateField, startDateField)
            compare(page.startDateTime.getFullYear(), 2022)
        }

        function test_deviceDpiMul() {
            // A computer screen: its density against 3.705 per mm, form factor 1.0.
            verify(commonScripts.getDeviceDpiMul() > 0)
            fuzzyCompare(commonScripts.getDeviceDpiMul(), Screen.pixelDensity / 3.705, 0.0001)
        }
    }
}
