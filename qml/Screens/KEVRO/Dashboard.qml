import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtCharts 2.15
import Material 0.3
import KEVROvectorColumnDailyStatEnum 1.0
import KevroKitAttributeEnum 1.0
import TrackEnum 1.0
import "../.."

// The dashboard of a processed kit: a summary row per day of the measurement and one in total,
// the trend over the days, and for the chosen row (the total at first) the hourly statistics,
// the time and energy per activity class and the heart-rate analysis. The page's plotter
// controller keeps the sample range of the chosen row; its side bar shows the wearer's values.
PlotterController {
    id: dashboard
    objectName: "kevroDashboard"

    readonly property string title: qsTr("Dashboard")
    // Colour of each activity class (index = class).
    readonly property var classColours: ["transparent", "lightsteelblue", "dodgerblue", "deepskyblue", "yellowgreen",
        "darkorange", "mediumslateblue", "crimson", "red"]
    readonly property var zoneColours: ["transparent", "cornflowerblue", "gold", "darkorange", "darkviolet", "firebrick"]
    readonly property string hipSerial: plotWindow ? plotWindow.deviceSerial : ""

    property var dailyStats: ({})
    property var summaryRows: []
    property int selectedRow: -1
    property string rangeName: qsTr("Total")
    property bool hasPressureTracks: false
    property var classRows: []
    property var zoneValues: [0, 0, 0, 0, 0, 0]
    property var soldier: ({})
    property int selectedClass: -1
    property int selectedZone: -1
    property alias trendAxis: trendAxis
    property alias zonePie: zonePie

    useSidebar: true
    showSidebarZoomControls: false
    showLegends: false
    bottomBar.hideBottomBar: true
    bottomBar.usePlayerControls: false

    Scripts { id: commonScripts }

    // ---- values of the table and the charts ----

    // The class of a daily-statistics time column (2 to 10) has its PAEE sum 18 columns later.
    function paeeColumn(timeColumn) {
        return timeColumn + 18
    }
    // The colour of a daily-statistics column: the class colour of (column - 2) mod 9.
    function columnColour(column) {
        return classColours[(((column - 2) % 9) + 9) % 9]
    }
    function kiloJoules(value) {
        return Math.round(Number(value)) + " kJ"
    }
    // Minutes as hours and minutes.
    function hoursMinutes(minutes) {
        var total = Math.round(Number(minutes))
        return Math.floor(total / 60) + "h " + (total % 60) + "m"
    }
    function metres(value) {
        return Math.round(Number(value)) + " m"
    }
    // A heart rate of 0 is no heart rate.
    function bpm(value) {
        var text = Math.round(Number(value)) + " bpm"
        return text === "0 bpm" ? " - " : text
    }
    // The trend's date range for day keys (milliseconds): a single day from the day before to the
    // day after with 3 ticks, several days from 3 h before the first to 3 h after the last with a
    // tick per day.
    function trendRange(days) {
        if (days.length === 0)
            return { min: new Date(0), max: new Date(86400000), ticks: 3 }
        var first = days[0]
        var last = days[days.length - 1]
        if (days.length === 1)
            return { min: new Date(first - 86400000), max: new Date(first + 86400000), ticks: 3 }
        return { min: new Date(first - 3 * 3600000), max: new Date(last + 3 * 3600000), ticks: days.length }
    }

    function columnValue(values, column) {
        var v = values ? values[String(column)] : undefined
        return v === undefined ? 0 : Number(v)
    }

    function rowFor(key, values, hr) {
        var day = key !== "totals"
        var date = day ? new Date(Number(key) * 1000) : null
        return {
            key: key,
            range: day ? Qt.formatDate(date, helper.getDateFormat()) : qsTr("Total"),
            energy: kiloJoules(columnValue(values, KEVROvectorColumnDailyStat.KEVROTotaleePerDayColumn)),
            paee: kiloJoules(columnValue(values, KEVROvectorColumnDailyStat.KEVROPaeePerDayColumn)),
            active: hoursMinutes(columnValue(values, KEVROvectorColumnDailyStat.KEVROValidCountsDayColumn)),
            hrTime: hoursMinutes(columnValue(values, KEVROvectorColumnDailyStat.KEVROValidHRPerDayColumn)),
            distance: metres(columnValue(values, KEVROvectorColumnDailyStat.KEVROdistancePerDayColumn)),
            altitude: hasPressureTracks
                      ? "↑" + metres(columnValue(values, KEVROvectorColumnDailyStat.KEVROTotalInclinationColumn)) + " / "
                        + "↓" + metres(Math.abs(columnValue(values, KEVROvectorColumnDailyStat.KEVROTotalDeclinationColumn)))
                      : "",
            hrMin: bpm(hr ? hr.min : 0),
            hrMax: bpm(hr ? hr.max : 0),
            values: values
        }
    }

    // A new measurement (or kit): the summary, the trend, the activity slices and the wearer.
    function loadStatistics() {
        if (!measurementObj || selectedKitID === "")
            return
        hasPressureTracks = kitInMeasurementModel.hasDataForTrack(selectedKitID, TrackIDs.MS5637_PRESS)
        var stats = kitInMeasurementModel.getActivitiesSummary(measurementObj, selectedKitID)
        stats.colours = classColours
        dailyStats = stats
        var data = stats.data || {}
        var hr = stats.hrMinMax || {}
        var days = Object.keys(data).filter(function (k) { return k !== "totals" })
                                     .sort(function (a, b) { return Number(a) - Number(b) })
        var rows = []
        energyLine.clear(); energyPoints.clear()
        distanceLine.clear(); distancePoints.clear()
        hrMinLine.clear(); hrMinPoints.clear()
        var dayTimes = []
        for (var i = 0; i < days.length; ++i) {
            var values = data[days[i]]
            rows.push(rowFor(days[i], values, hr[days[i]]))
            var t = Number(days[i]) * 1000
            dayTimes.push(t)
            var energy = columnValue(values, KEVROvectorColumnDailyStat.KEVROTotaleePerDayColumn)
            var distance = columnValue(values, KEVROvectorColumnDailyStat.KEVROdistancePerDayColumn)
            var minimum = hr[days[i]] ? Number(hr[days[i]].min) : 0
            energyLine.append(t, energy); energyPoints.append(t, energy)
            distanceLine.append(t, distance); distancePoints.append(t, distance)
            hrMinLine.append(t, minimum); hrMinPoints.append(t, minimum)
        }
        if (data.totals !== undefined)
            rows.push(rowFor("totals", data.totals, hr.totals))
        summaryRows = rows
        var range = trendRange(dayTimes)
        trendAxis.min = range.min
        trendAxis.max = range.max
        trendAxis.tickCount = range.ticks

        // One slice per class 1 to 8 in each pie, tagged with its column.
        timePie.clear()
        paeePie.clear()
        var labels = stats.labels || {}
        var classes = []
        for (var c = 0; c <= 8; ++c) {
            var column = KEVROvectorColumnDailyStat.KEVROActivityClass0PerDayColumn + c
            var label = String(labels[String(paeeColumn(column))] || "").replace("PAEE per Class ", "")
            classes.push({ column: column, label: label !== "" ? label : String(labels[String(column)] || c),
                           colour: columnColour(column) })
            if (c === 0)
                continue
            var timeSlice = timePie.append(classes[c].label, 0)
            timeSlice.color = classes[c].colour
            timeSlice.borderColor = "white"
            var paeeSlice = paeePie.append(classes[c].label, 0)
            paeeSlice.color = classes[c].colour
            paeeSlice.borderColor = "white"
        }
        classRows = classes
        soldier = {
            gender: kitInMeasurementModel.getKitAttributeQML(selectedKitID, KevroKitAttribute.ATTR_GENDER) === "female" ? qsTr("Female") : qsTr("Male"),
            age: kitInMeasurementModel.getAge(selectedKitID).value + " " + qsTr("years"),
            weight: kitInMeasurementModel.getWeight(selectedKitID).value + " " + qsTr("kg"),
            height: kitInMeasurementModel.getHeight(selectedKitID).value + " " + qsTr("cm"),
            resting: kitInMeasurementModel.getRestingHR(selectedKitID).value + " " + qsTr("bpm"),
            maximum: kitInMeasurementModel.getMaxHR(selectedKitID).value + " " + qsTr("bpm"),
            ree: Number(kitInMeasurementModel.getREE(selectedKitID)).toFixed(1) + " " + qsTr("kJ/min")
        }
        selectRow(rows.length - 1)
    }

    // The display range: the total (the last row) or one day.
    function selectRow(row) {
        if (row < 0 || row >= summaryRows.length)
            return
        selectedRow = row
        var entry = summaryRows[row]
        var total = entry.key === "totals"
        var from = 0
        var to = 0
        var dayNumber = 0
        if (total) {
            rangeName = qsTr("Total")
            from = measurementObj.MinSample
            to = measurementObj.MaxSample
            setDetailLength(defaultRangeLength)
            setCenterSampleNumber(measurementObj.MinSample, false)
        } else {
            rangeName = entry.range
            var samples = dailyStats.samples ? dailyStats.samples[entry.key] : null
            from = samples ? Number(samples.from) : 0
            to = samples ? Number(samples.to) : 0
            dayNumber = row + 1
            setDetailLength(Math.max(1, to - from))
            setCenterSampleNumber(from + Math.floor((to - from) / 2), false)
        }
        loadHourly(dayNumber)
        loadHistogram(from, to)
        loadZones(from, to)
        loadClasses(entry.values)
    }

    function loadHourly(dayNumber) {
        var hours = kitModel.getDistanceHours(measurementObj, hipSerial, dayNumber)
        showHours(hours.distances || [], hours.hrValidRatio || [], hours.activityRatio || [])
    }

    // The hourly chart's 24 points of each series, made anew: the chart may not have made its own
    // yet when the first range is loaded.
    function showHours(distances, valid, active) {
        var series = [[distanceHourLine, distanceHourPoints, distances], [validLine, validPoints, valid],
                      [activeLine, activePoints, active]]
        for (var i = 0; i < series.length; ++i) {
            series[i][0].clear()
            series[i][1].clear()
            for (var h = 0; h < 24; ++h) {
                var value = Number(series[i][2][h] || 0)
                // The log axis of the distances has no 0: they start at its lowest value.
                if (i === 0)
                    value = Math.max(1, Math.round(value))
                series[i][0].append(h, value)
                series[i][1].append(h, value)
            }
        }
    }

    function loadHistogram(from, to) {
        var histogram = kitModel.getHrHistogram(measurementObj, hipSerial, from, to)
        var keys = Object.keys(histogram).sort(function (a, b) { return Number(a) - Number(b) })
        histogramLine.clear()
        var largest = 0
        for (var i = 0; i < keys.length; ++i) {
            var share = Number(histogram[keys[i]])
            largest = Math.max(largest, share)
            histogramLine.append(Number(keys[i]), share)
        }
        if (largest > 0)
            histogramY.max = Math.ceil(largest / 0.2 - 1e-9) * 0.2
    }

    function loadZones(from, to) {
        var zones = kitModel.getHrZonesHistogram(measurementObj, selectedKitID, from, to)
        var values = []
        var any = false
        for (var z = 0; z <= 5; ++z) {
            var value = Number(zones[String(z)] || 0)
            values.push(value)
            if (z > 0) {
                zonePie.at(z - 1).value = value
                if (value !== 0)
                    any = true
            }
        }
        zoneValues = values
        zonePie.size = any ? 0.8 : 0
    }

    function loadClasses(values) {
        var anyTime = false
        var anyPaee = false
        var rows = classRows.slice()
        for (var c = 0; c < rows.length; ++c) {
            var time = columnValue(values, rows[c].column)
            var paee = columnValue(values, paeeColumn(rows[c].column))
            rows[c] = { column: rows[c].column, label: rows[c].label, colour: rows[c].colour, time: time, paee: paee }
            if (c === 0)
                continue
            timePie.at(c - 1).value = time
            paeePie.at(c - 1).value = paee
            anyTime = anyTime || time !== 0
            anyPaee = anyPaee || paee !== 0
        }
        classRows = rows
        timePie.size = anyTime ? 0.8 : 0
        paeePie.size = anyPaee ? 0.8 : 0
    }

    function chooseClass(c) {
        if (c <= 0)
            return
        selectedClass = c
        for (var i = 0; i < timePie.count; ++i) {
            timePie.at(i).exploded = i === c - 1
            paeePie.at(i).exploded = i === c - 1
        }
    }

    function chooseZone(z) {
        if (z <= 0)
            return
        selectedZone = z
        for (var i = 0; i < zonePie.count; ++i)
            zonePie.at(i).exploded = i === z - 1
    }

    function start() {
        if (plotWindow)
            plotWindow.registerPlotterController(dashboard)
        loadStatistics()
    }

    // ---- side bar ----

    sidebarItems: [
        Label { text: qsTr("Soldier Information"); style: "subheading" },
        GridLayout {
            objectName: "soldierInformation"
            columns: 2
            Label { text: qsTr("Gender") }
            Label { objectName: "soldierGender"; text: dashboard.soldier.gender || "" }
            Label { text: qsTr("Age") }
            Label { objectName: "soldierAge"; text: dashboard.soldier.age || "" }
            Label { text: qsTr("Weight") }
            Label { objectName: "soldierWeight"; text: dashboard.soldier.weight || "" }
            Label { text: qsTr("Height") }
            Label { objectName: "soldierHeight"; text: dashboard.soldier.height || "" }
            Label { text: qsTr("Resting HR") }
            Label { objectName: "soldierResting"; text: dashboard.soldier.resting || "" }
            Label { text: qsTr("Maximum HR") }
            Label { objectName: "soldierMaximum"; text: dashboard.soldier.maximum || "" }
            Label { text: qsTr("Resting Energy") }
            Label { objectName: "soldierRee"; text: dashboard.soldier.ree || "" }
        }
    ]

    // ---- cards ----

    Flow {
        id: cards
        objectName: "dashboardCards"
        Layout.fillWidth: true
        Layout.preferredHeight: childrenRect.height
        spacing: Units.dp(8)
        readonly property int perRow: Math.max(1, Math.floor(width / Units.dp(600)))
        readonly property real cardWidth: Math.max(Units.dp(600) > width ? width : Units.dp(600),
                                                   Math.min(Units.dp(800), (width - (perRow - 1) * spacing) / perRow))

        Card {
            objectName: "weeklySummaryCard"
            width: cards.cardWidth
            height: Units.dp(330)
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: Units.dp(8)
                Label { text: qsTr("Weekly Summary"); style: "title" }
                RowLayout {
                    objectName: "summaryHeader"
                    Layout.fillWidth: true
                    Repeater {
                        model: dashboard.hasPressureTracks
                               ? [qsTr("Range"), qsTr("Energy"), qsTr("PAEE"), qsTr("Active"), qsTr("HR Time"), qsTr("Distance"),
                                  qsTr("Altitude Diff"), qsTr("HR Min"), qsTr("HR Max")]
                               : [qsTr("Range"), qsTr("Energy"), qsTr("PAEE"), qsTr("Active"), qsTr("HR Time"), qsTr("Distance"),
                                  qsTr("HR Min"), qsTr("HR Max")]
                        delegate: Label {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            text: modelData
                            style: "body2"
                            elide: Text.ElideRight
                        }
                    }
                }
                ListView {
                    id: summaryView
                    objectName: "summaryView"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    model: dashboard.summaryRows
                    delegate: Rectangle {
                        objectName: "summaryRow_" + index
                        width: summaryView.width
                        height: Units.dp(28)
                        color: dashboard.selectedRow === index ? Theme.backgroundColor : "white"
                        MouseArea { anchors.fill: parent; onClicked: dashboard.selectRow(index) }
                        RowLayout {
                            anchors.fill: parent
                            Repeater {
                                model: dashboard.hasPressureTracks
                                       ? [modelData.range, modelData.energy, modelData.paee, modelData.active, modelData.hrTime,
                                          modelData.distance, modelData.altitude, modelData.hrMin, modelData.hrMax]
                                       : [modelData.range, modelData.energy, modelData.paee, modelData.active, modelData.hrTime,
                                          modelData.distance, modelData.hrMin, modelData.hrMax]
                                delegate: Label {
                                    objectName: "summaryCell_" + index
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    text: modelData
                                    elide: Text.ElideRight
                                }
                            }
                        }
                    }
                }
            }
        }

        Card {
            objectName: "weeklyTrendCard"
            width: cards.cardWidth
            height: Units.dp(330)
            Label { x: Units.dp(8); y: Units.dp(8); text: qsTr("Weekly Trend"); style: "title" }
            ChartView {
                id: trendChart
                objectName: "trendChart"
                anchors.fill: parent
                anchors.topMargin: Units.dp(32)
                antialiasing: true
                legend.alignment: Qt.AlignBottom
                DateTimeAxis { id: trendAxis; objectName: "trendAxis"; format: helper.getDateFormat(); gridVisible: false; tickCount: 3 }
                ValueAxis {
                    id: trendLeft; min: 0; max: 50000; labelFormat: "%i"; tickCount: 6
                    titleText: qsTr("Energy [kJ], Distance [m]")
                }
                ValueAxis { id: trendRight; min: 30; max: 80; labelFormat: "%i"; tickCount: 6; titleText: qsTr("Heart Rate [bpm]") }
                SplineSeries { id: energyLine; name: qsTr("Energy [kJ]"); axisX: trendAxis; axisY: trendLeft }
                ScatterSeries { id: energyPoints; color: energyLine.color; markerSize: Units.dp(8); axisX: trendAxis; axisY: trendLeft }
                SplineSeries { id: distanceLine; name: qsTr("Distance [m]"); axisX: trendAxis; axisY: trendLeft }
                ScatterSeries { id: distancePoints; color: distanceLine.color; markerSize: Units.dp(8); axisX: trendAxis; axisY: trendLeft }
                SplineSeries { id: hrMinLine; name: qsTr("HR Min [bpm]"); axisX: trendAxis; axisYRight: trendRight }
                ScatterSeries { id: hrMinPoints; color: hrMinLine.color; markerSize: Units.dp(8); axisX: trendAxis; axisYRight: trendRight }
            }
        }

        Card {
            objectName: "hourlyCard"
            width: cards.cardWidth
            height: Units.dp(330)
            Label {
                x: Units.dp(8); y: Units.dp(8)
                text: qsTr("Hourly Statistics") + " " + dashboard.rangeName
                style: "title"
            }
            ChartView {
                id: hourlyChart
                objectName: "hourlyChart"
                anchors.fill: parent
                anchors.topMargin: Units.dp(32)
                antialiasing: true
                legend.alignment: Qt.AlignBottom
                // Hours 0 to 23 each at their start, up to the end of the day.
                ValueAxis { id: hourAxis; objectName: "hourAxis"; min: 0; max: 24; labelFormat: "%2d:00"; tickCount: 13; gridVisible: false }
                LogValueAxis { id: distanceAxis; min: 1; max: 10000; labelFormat: "%i"; titleText: qsTr("Distance [m]") }
                ValueAxis { id: ratioAxis; min: 0; max: 1; titleText: qsTr("Ratio") }
                ScatterSeries { id: distanceHourPoints; name: qsTr("Distance [m]"); color: distanceLine.color; axisX: hourAxis; axisY: distanceAxis }
                LineSeries { id: distanceHourLine; color: distanceLine.color; width: Units.dp(2); axisX: hourAxis; axisY: distanceAxis }
                ScatterSeries { id: validPoints; name: qsTr("HR Valid Ratio"); color: "DeepSkyBlue"; axisX: hourAxis; axisYRight: ratioAxis }
                LineSeries { id: validLine; color: "DeepSkyBlue"; width: Units.dp(2); axisX: hourAxis; axisYRight: ratioAxis }
                ScatterSeries { id: activePoints; name: qsTr("Active Ratio"); color: "OrangeRed"; axisX: hourAxis; axisYRight: ratioAxis }
                LineSeries { id: activeLine; color: "OrangeRed"; width: Units.dp(2); axisX: hourAxis; axisYRight: ratioAxis }
                // Empty hours until a range is loaded (one may have been before the chart was complete).
                Component.onCompleted: {
                    if (distanceHourLine.count === 0)
                        dashboard.showHours([], [], [])
                }
            }
        }

        Card {
            objectName: "activitiesCard"
            width: cards.cardWidth
            height: Units.dp(330)
            Label {
                x: Units.dp(8); y: Units.dp(8)
                text: qsTr("Activities") + " " + dashboard.rangeName
                style: "title"
            }
            RowLayout {
                anchors.fill: parent
                anchors.topMargin: Units.dp(32)
                anchors.margins: Units.dp(4)
                ChartView {
                    objectName: "timePieChart"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    title: qsTr("By Time")
                    legend.visible: false
                    antialiasing: true
                    PieSeries {
                        id: timePie
                        objectName: "timePie"
                        size: 0.8
                        Behavior on size { NumberAnimation { duration: 200 } }
                    }
                }
                ChartView {
                    objectName: "paeePieChart"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    title: qsTr("By PAEE")
                    legend.visible: false
                    antialiasing: true
                    PieSeries {
                        id: paeePie
                        objectName: "paeePie"
                        size: 0.8
                        Behavior on size { NumberAnimation { duration: 200 } }
                    }
                }
                ListView {
                    id: classLegend
                    objectName: "classLegend"
                    Layout.preferredWidth: Units.dp(280)
                    Layout.fillHeight: true
                    clip: true
                    model: dashboard.classRows
                    delegate: Rectangle {
                        objectName: "classRow_" + index
                        width: classLegend.width
                        height: Units.dp(28)
                        color: dashboard.selectedClass === index ? Theme.backgroundColor : "white"
                        MouseArea { anchors.fill: parent; enabled: index > 0; onClicked: dashboard.chooseClass(index) }
                        RowLayout {
                            anchors.fill: parent
                            Rectangle { width: Units.dp(16); height: Units.dp(16); color: modelData.colour; border.color: "lightgray" }
                            Label { Layout.fillWidth: true; text: modelData.label; elide: Text.ElideRight }
                            Label { text: commonScripts.secsToHMString((modelData.time || 0) * 60, 2) }
                            Label { text: dashboard.kiloJoules(modelData.paee || 0) }
                        }
                    }
                }
            }
        }

        Card {
            objectName: "hrAnalysisCard"
            width: cards.cardWidth
            height: Units.dp(330)
            RowLayout {
                x: Units.dp(8); y: Units.dp(4)
                Label { text: qsTr("HR Analysis") + " " + dashboard.rangeName; style: "title" }
                IconButton {
                    objectName: "hrAnalysisInfo"
                    iconName: "action/info"
                    onClicked: {
                        var dialog = dashboard.plotWindow ? dashboard.plotWindow.explanationDialog : dialogExplanation
                        dialog.title = qsTr("Heart Rate Analysis")
                        dialog.explanationText = qsTr("Training Zones are calculated individually with the resting and maximum heart rate. If the system can't determine the resting heart rate, it assumes 50bpm. The default maximum heart rate of (220 - age) is overrided if any higher is found in the data")
                            + "\n\n" + qsTr("Zone Ranges are:") + "\n" + qsTr("Resting:") + "\t0-50%\n" + qsTr("Very Light:")
                            + "\t50-60%\n" + qsTr("Light:") + "\t60-70%\n" + qsTr("Moderate:") + "\t70-80%\n" + qsTr("Hard:")
                            + "\t80-90%\n" + qsTr("Maximum:") + "\t90-100%"
                        dialog.show()
                    }
                }
            }
            RowLayout {
                anchors.fill: parent
                anchors.topMargin: Units.dp(40)
                anchors.margins: Units.dp(4)
                ChartView {
                    objectName: "histogramChart"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    title: qsTr("Histogram")
                    legend.visible: false
                    antialiasing: true
                    ValueAxis {
                        id: histogramX; min: 40; max: 200; labelFormat: "%d"; tickCount: 9; minorTickCount: 1
                        titleText: qsTr("Heart Rate [bpm]")
                    }
                    ValueAxis { id: histogramY; objectName: "histogramY"; min: 0; max: 1; labelFormat: "%.2f"; titleText: qsTr("Distribution") }
                    AreaSeries {
                        objectName: "histogramArea"
                        color: "#708090BB"
                        borderColor: "darkslategray"
                        borderWidth: Units.dp(2)
                        axisX: histogramX
                        axisY: histogramY
                        upperSeries: LineSeries { id: histogramLine }
                    }
                    Component.onCompleted: {
                        var categories = kitModel.getHrHistogramCategories()
                        for (var i = 0; i < categories.length; ++i)
                            histogramLine.append(Number(categories[i]), 0)
                    }
                }
                ChartView {
                    objectName: "zonesChart"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    title: qsTr("Training Zones")
                    legend.visible: false
                    antialiasing: true
                    PieSeries {
                        id: zonePie
                        objectName: "zonePie"
                        size: 0.8
                        Behavior on size { NumberAnimation { duration: 200 } }
                        PieSlice { value: 0; color: "cornflowerblue"; labelFont.pixelSize: Units.dp(12) }
                        PieSlice { value: 0; color: "gold"; labelFont.pixelSize: Units.dp(12) }
                        PieSlice { value: 0; color: "darkorange"; labelFont.pixelSize: Units.dp(12) }
                        PieSlice { value: 0; color: "darkviolet"; labelFont.pixelSize: Units.dp(12) }
                        PieSlice { value: 0; color: "firebrick"; labelFont.pixelSize: Units.dp(12) }
                    }
                }
                ListView {
                    id: zoneLegend
                    objectName: "zoneLegend"
                    Layout.preferredWidth: Units.dp(200)
                    Layout.fillHeight: true
                    clip: true
                    model: 6
                    delegate: Rectangle {
                        objectName: "zoneRow_" + index
                        width: zoneLegend.width
                        height: Units.dp(28)
                        color: dashboard.selectedZone === index ? Theme.backgroundColor : "white"
                        MouseArea { anchors.fill: parent; enabled: index > 0; onClicked: dashboard.chooseZone(index) }
                        RowLayout {
                            anchors.fill: parent
                            Rectangle { width: Units.dp(16); height: Units.dp(16); color: dashboard.zoneColours[index]; border.color: "lightgray" }
                            Label { Layout.fillWidth: true; text: helper.hrZoneString(index); elide: Text.ElideRight }
                            Label {
                                objectName: "zoneTime"
                                text: commonScripts.secsToHMString(2 * dashboard.zoneValues[index], 2)
                            }
                        }
                    }
                }
            }
        }
    }
}
