import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtDataVisualization 1.15
import Material 0.3
import TrackEnum 1.0

// "Magnetometer Calibration": the unit's magnetometer values as a 3-D scatter, raw (blue), as the
// ideal sphere (red) and calibrated (green); each cloud is switched on and off by its check box.
ResizablePlotterItem {
    id: item
    plotter: scatter
    contentHeight: Units.dp(300)
    // In the page's row of scenes: as tall as the row.
    Layout.fillHeight: true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Scatter3D {
            id: scatter
            objectName: "magnetoScatter"
            Layout.fillWidth: true
            Layout.fillHeight: true
            aspectRatio: 1
            shadowQuality: AbstractGraph3D.ShadowQualityNone
            scene.activeCamera.cameraPreset: Camera3D.CameraPresetIsometricRightHigh
            scene.activeCamera.zoomLevel: 150
            theme: Theme3D { type: Theme3D.ThemeQt; labelBorderEnabled: false }

            Scatter3DSeries {
                id: raw
                objectName: "rawSeries"
                name: "Raw"
                baseColor: "blue"
                itemSize: 0.05
            }
            Scatter3DSeries {
                id: ideal
                objectName: "idealSeries"
                name: "Ideal"
                baseColor: "red"
                itemSize: 0.05
            }
            Scatter3DSeries {
                id: calibrated
                objectName: "calibratedSeries"
                name: "Calibrated"
                baseColor: "green"
                itemSize: 0.05
            }

            function initAxis() {}
        }

        Row {
            Layout.leftMargin: Units.dp(8)
            spacing: Units.dp(8)
            Repeater {
                model: [ { text: "Raw", series: raw }, { text: "Ideal", series: ideal },
                         { text: "Calibrated", series: calibrated } ]
                delegate: CheckBox {
                    objectName: "show" + modelData.text
                    text: modelData.text
                    checked: true
                    onToggled: {
                        if (checked)
                            scatter.addSeries(modelData.series)
                        else
                            scatter.removeSeries(modelData.series)
                    }
                }
            }
        }
    }

    Component.onCompleted: {
        if (!plotterController)
            return
        plotterController.registerXYZseries(item, raw, TrackIDs.MPU9250_MAG_X_RAW, TrackIDs.MPU9250_MAG_Y_RAW,
                                            TrackIDs.MPU9250_MAG_Z_RAW)
        plotterController.registerXYZseries(item, ideal, TrackIDs.MAG_X_IDEAL, TrackIDs.MAG_Y_IDEAL, TrackIDs.MAG_Z_IDEAL)
        plotterController.registerXYZseries(item, calibrated, TrackIDs.MAG_X_COMP, TrackIDs.MAG_Y_COMP, TrackIDs.MAG_Z_COMP)
    }
}
