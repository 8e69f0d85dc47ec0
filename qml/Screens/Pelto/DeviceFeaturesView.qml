import QtQuick 2.15
import Material 0.3

// The 32 feature bits of one online unit as check boxes. A click asks the unit to change the
// bit and store its settings, then shows the unit's own value again: the box follows the bit
// the unit reports in its next state answer, not the click.
Column {
    id: featuresView
    objectName: "deviceFeaturesView"

    property string serial: ""
    property var features: 0

    // Bit `index` of the feature word (exact for words below 2^53).
    function bitSet(word, index) {
        return Math.floor(Number(word) / Math.pow(2, index)) % 2 === 1
    }

    Repeater {
        model: 32
        delegate: Item {
            width: Units.dp(25)
            height: Units.dp(20)
            CheckBox {
                id: featureBox
                objectName: "featureBox" + index
                anchors.centerIn: parent
                scale: 0.6
                checked: featuresView.bitSet(featuresView.features, index)
                onClicked: {
                    setupController.setDeviceFeature(featuresView.serial, index, checked)
                    setupController.storeSettings(featuresView.serial)
                    checked = Qt.binding(function () { return featuresView.bitSet(featuresView.features, index) })
                    setupController.requestDeviceStateQml(featuresView.serial)
                }
            }
        }
    }
}
