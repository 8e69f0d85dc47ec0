import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtPositioning 5.2
import QtLocation 5.3
import QtQuick.Extras 1.4
import Material 0.3
import "../.."

// The expert page "Current State": a map that follows the host's position and a gauge.
Item {
    id: currentState
    objectName: "quentorCurrentState"
    implicitWidth: Units.dp(800)
    implicitHeight: Units.dp(500)

    property string title: qsTr("Current State")
    readonly property var shirt: typeof cardioShirt !== "undefined" ? cardioShirt : null
    property string mobileDeviceSerial: shirt && shirt.Measurement ? helper.getMobileDeviceSerialString() : "unset"

    Scripts { id: commonScripts }

    PositionSource {
        id: positionSource
        active: currentState.visible
        onPositionChanged: if (positionSource.position.coordinate.isValid && mapLoader.item) mapLoader.item.center = positionSource.position.coordinate
    }

    GridLayout {
        anchors.fill: parent
        columns: 2
        columnSpacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            border.color: "green"
            border.width: Units.dp(12)
            // The map (and its tile traffic) exists only while the page is shown.
            Loader {
                id: mapLoader
                anchors.fill: parent
                anchors.margins: Units.dp(12)
                active: currentState.visible
                sourceComponent: Map {
                    objectName: "currentStateMap"
                    zoomLevel: 14
                    plugin: Plugin {
                        name: "osm"
                        // The provider list is not fetched from the web at every start.
                        PluginParameter { name: "osm.mapping.providersrepository.disabled"; value: true }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            border.color: "blue"
            border.width: Units.dp(2)
            // Like the map, the gauge exists only while the page is shown.
            Loader {
                anchors.centerIn: parent
                width: Math.min(parent.width, parent.height) - Units.dp(20)
                height: width
                active: currentState.visible
                sourceComponent: CircularGauge { objectName: "currentStateGauge" }
            }
        }
    }
}
