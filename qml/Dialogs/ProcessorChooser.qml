import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem
import AppEnum 1.0
import ProcessorEnum 1.0

// Lists the processors of the running edition; a tap queues them for the page's measurement
// (all units) and shows the progress dialog. Editions without processors get an empty list.
Dialog {
    id: dialog
    objectName: "processorChooser"

    readonly property var entries: processorEntries(typeof selectedApp !== "undefined" ? selectedApp : -1)
    property alias list: list

    title: qsTr("Available Processors")
    minimumWidth: Units.dp(600)
    height: parent ? Math.min(__maxHeight, parent.height / 2) : Units.dp(300)
    positiveButtonText: ""
    negativeButtonText: qsTr("Close")

    function processorEntries(app) {
        if (app === VelkorApp.MIRVO) {
            return [
                { name: qsTr("StrideLength"), processors: [Processors.KStrideLength] },
                { name: qsTr("Goniometry"), processors: [Processors.KGonioMetry] },
                { name: qsTr("Madgwick Quaternions"), processors: [Processors.KQuaternionProcessorMadgwick] },
                { name: qsTr("Mahony Quaternions"), processors: [Processors.KQuaternionProcessorMahony] },
                { name: qsTr("Accelerometer EarthReferenced"), processors: [Processors.KAccelerometerEarthReferenced] },
                { name: qsTr("Magnetometer Compensation"), processors: [Processors.KMagnetoCompensationProcessor] }
            ]
        }
        if (app === VelkorApp.TELBANE) {
            return [
                { name: qsTr("Dori Position"), processors: [Processors.KDoriProcessor] },
                { name: qsTr("Dori Speed"), processors: [Processors.KDoriSpeed] },
                { name: qsTr("Detect Sprints"), processors: [Processors.KSprintsDetection] },
                { name: qsTr("Ball detection"), processors: [Processors.KFootball] }
            ]
        }
        return []
    }

    // Queues every processor of the entry for the page's measurement, all units ("0"). The task
    // dialog starts first: a processing may report its end at once.
    function choose(index) {
        var entry = entries[index]
        var measurement = typeof activeMeasurement !== "undefined" ? activeMeasurement : null
        if (!entry || !measurement)
            return
        close()
        dialogIO.startTask(qsTr("Processing..."), false)
        for (var i = 0; i < entry.processors.length; ++i) {
            processorController.addProcessingToQueueQml(measurement.MeasurementIdString, "0",
                                                        String(entry.processors[i]), false)
        }
    }

    ListView {
        id: list
        objectName: "processorList"
        width: parent.width
        height: Math.max(Units.dp(48), dialog.height - Units.dp(160))
        clip: true
        model: dialog.entries
        delegate: ListItem.Standard {
            objectName: "processorEntry_" + index
            width: ListView.view.width
            text: modelData.name
            onClicked: dialog.choose(index)
        }
    }
    Scrollbar { flickableItem: list }
}
