import QtQuick 2.15
import Material 0.3

// The live sensor page of expert mode: occupancy, force, centre of mass and the last relevant
// movement as text, the centre of mass as a marker over the bed's width and the eight calibrated
// channels as bars that move with every sample.
Item {
    id: patientData
    objectName: "patientData"

    property string displacementText: ""
    property var channelValues: [0, 0, 0, 0, 0, 0, 0, 0]
    // Half the bed's width in mm: the marker's centre reaches the bar's end at this distance.
    readonly property real halfWidthMm: 162.5

    function updateBars(v1, v2, v3, v4, v5, v6, v7, v8) {
        channelValues = [v1, v2, v3, v4, v5, v6, v7, v8]
    }

    function updateDisplacement() {
        var movement = hospitalController.getLastRelevantMovement()
        if (movement)
            displacementText = Math.round(movement.displacement) + " mm"
    }

    // x of the marker over the bar: a positive centre of mass moves it to the left.
    function markerX(centerOfMass, barWidth, markerWidth) {
        return barWidth / (2 * halfWidthMm) * (-centerOfMass) + barWidth / 2 - markerWidth / 2
    }

    Component.onCompleted: {
        hospitalController.liveSensorData.connect(updateBars)
        hospitalController.newRelevantMovement.connect(updateDisplacement)
    }
    Component.onDestruction: {
        hospitalController.liveSensorData.disconnect(updateBars)
        hospitalController.newRelevantMovement.disconnect(updateDisplacement)
    }

    // Asks first while the bed reads occupied.
    DialogForcedCalibration { id: forcedCalibration }

    Column {
        anchors.fill: parent
        anchors.margins: Units.dp(20)
        spacing: Units.dp(20)

        Grid {
            columns: 2
            columnSpacing: Units.dp(20)
            rowSpacing: Units.dp(10)

            Button {
                objectName: "calibrateButton"
                text: qsTr("Calibrate Now")
                onClicked: forcedCalibration.request()
            }
            Item { width: 1; height: 1 }

            Label { text: qsTr("Bed occupied: ") }
            Label { objectName: "bedOccupiedText"; text: String(hospitalBedParams.bedOccupied) }

            Label { text: qsTr("Total Force: ") }
            Label {
                objectName: "totalForceText"
                text: Math.round(hospitalBedParams.totalForce * hospitalController.weightFactor) + " g"
            }

            Label { text: qsTr("Current position: ") }
            Label { objectName: "positionText"; text: Math.round(hospitalBedParams.centerOfMass) + " mm" }

            Label { text: qsTr("Last relevant movement displacement: ") }
            Label { objectName: "displacementText"; text: patientData.displacementText }

            Label { text: qsTr("Movement Status: ") }
            Label { objectName: "movementStatusText"; text: hospitalBedParams.movementStatus }
        }

        Item {
            width: bar.width
            height: marker.height + bar.height

            Rectangle {
                id: marker
                objectName: "centerMarker"
                width: Units.dp(20)
                height: Units.dp(20)
                color: "black"
                x: patientData.markerX(hospitalBedParams.centerOfMass, bar.width, width)
            }
            Rectangle {
                id: bar
                objectName: "centerBar"
                y: marker.height
                width: Units.dp(200)
                height: Units.dp(10)
                color: "red"
            }
        }

        Row {
            spacing: Units.dp(5)

            Repeater {
                model: 8
                delegate: Item {
                    width: Units.dp(20)
                    height: Units.dp(100)

                    Rectangle {
                        objectName: "channelBar"
                        width: Units.dp(20)
                        height: Units.dp(10)
                        color: "blue"
                        y: Units.dp(patientData.channelValues[index] / 1000)
                    }
                }
            }
        }
    }
}
