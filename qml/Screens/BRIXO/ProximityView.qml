import QtQuick 2.15
import Material 0.3
import Material.ListItems 0.1 as ListItem
import "../../Components"

// Expert screen of the bedside monitor for the beacon tags: the averaged tags on a distance map
// with the two proximity thresholds, and the advertisers the scanner does not know, which the
// operator can add to the white list or assign to a room or a nurse at the web service.
Item {
    id: proximityView

    // The threshold lines keep the settings read when the screen is built.
    readonly property int thresholdNext: Number(helper.getSetting("Proximity/thresholdNextProximity"))
    readonly property int thresholdRoomLevel: Number(helper.getSetting("Proximity/thresholdRoomLevelProximity"))
    // The averaged tags, strongest first, and the unknown advertisers taken once at build time.
    property var tagModel: []
    property var unknownTagModel: []

    // Position on the distance map in plain pixels: -60 dBm and stronger at 0, -90 dBm and
    // weaker at 250.
    function xOfRssi(rssi) {
        return Math.max(0, Math.min(250, rssi * rssi / 18 - 200))
    }

    function updateTagList() {
        tagModel = proximityDetector.getTagListSortedByProximity()
        console.log("tag model: " + tagModel)
    }

    Component.onCompleted: {
        proximityDetector.updateTagList.connect(updateTagList)
        updateTagList()
        unknownTagModel = proximityDetector.getUnknownTags()
    }
    Component.onDestruction: proximityDetector.updateTagList.disconnect(updateTagList)

    Flickable {
        id: flickable
        anchors.fill: parent
        anchors.topMargin: Units.dp(10)
        anchors.leftMargin: Units.dp(20)
        anchors.rightMargin: Units.dp(20)
        contentHeight: card.height
        clip: true

        Card {
            id: card
            width: flickable.width
            height: Math.max(flickable.height, column.implicitHeight + Units.dp(20))

            Column {
                id: column
                anchors.fill: parent
                anchors.margins: Units.dp(10)
                spacing: Units.dp(5)

                MenuCollapser {
                    id: distanceMapPanel
                    objectName: "distanceMapPanel"
                    width: column.width
                    height: implicitHeight
                    title: qsTr("DistanceMap")
                    expanded: false

                    Rectangle {
                        id: distanceMap
                        objectName: "distanceMap"
                        width: column.width
                        height: Units.dp(200)
                        color: Theme.accentColor

                        Repeater {
                            model: [
                                { text: qsTr("At Bed"), rssi: -70 },
                                { text: qsTr("In Room"), rssi: -80 },
                                { text: qsTr("Outside"), rssi: -127 }
                            ]
                            delegate: Label {
                                objectName: "zoneCaption"
                                text: modelData.text
                                style: "subheading"
                                y: Units.dp(5)
                                x: proximityView.xOfRssi(modelData.rssi) - Units.dp(5) - width
                            }
                        }

                        Rectangle {
                            objectName: "thresholdNextLine"
                            x: proximityView.xOfRssi(proximityView.thresholdNext)
                            width: Units.dp(3)
                            height: distanceMap.height
                            color: Theme.primaryColor
                        }
                        Rectangle {
                            objectName: "thresholdRoomLevelLine"
                            x: proximityView.xOfRssi(proximityView.thresholdRoomLevel)
                            width: Units.dp(3)
                            height: distanceMap.height
                            color: Theme.primaryColor
                        }

                        Repeater {
                            objectName: "tagMarkers"
                            model: proximityView.tagModel
                            delegate: Item {
                                objectName: "tagMarker"
                                readonly property var tag: modelData
                                x: proximityView.xOfRssi(tag.RSSI)
                                y: 60 + 30 * index

                                Rectangle {
                                    objectName: "tagDot"
                                    width: Units.dp(15)
                                    height: width
                                    radius: width / 2
                                    color: Theme.tabHighlightColor
                                    border.width: Units.dp(1)
                                    border.color: Theme.primaryDarkColor
                                }
                                Label {
                                    objectName: "tagLabel"
                                    x: Units.dp(15)
                                    text: proximityMapper.getTagName(tag.Address) + " : " + tag.RSSI
                                }
                            }
                        }
                    }
                }

                MenuCollapser {
                    id: unknownTagsPanel
                    objectName: "unknownTagsPanel"
                    width: column.width
                    height: implicitHeight
                    title: qsTr("Bluetooth Tags in Proximity")

                    Column {
                        width: column.width
                        height: Units.dp(500) - Units.dp(30)

                        Row {
                            id: captionRow
                            width: parent.width
                            Label { width: Units.dp(200); text: qsTr("Mac address"); style: "subheading" }
                            Label { width: Units.dp(200); text: qsTr("Name"); style: "subheading" }
                            Label { width: Units.dp(40); text: qsTr("RSSI"); style: "subheading" }
                            Label {
                                width: captionRow.width - Units.dp(440)
                                text: qsTr("Action")
                                style: "subheading"
                                horizontalAlignment: Text.AlignRight
                            }
                        }

                        ListView {
                            id: unknownTagList
                            objectName: "unknownTagList"
                            width: parent.width
                            height: parent.height - captionRow.height
                            clip: true
                            spacing: Units.dp(5)
                            model: proximityView.unknownTagModel
                            delegate: ListItem.Standard {
                                objectName: "unknownTagRow"
                                readonly property var tag: modelData
                                width: unknownTagList.width
                                elevation: 1

                                Row {
                                    anchors.fill: parent
                                    anchors.margins: Units.dp(10)

                                    Label {
                                        objectName: "unknownTagAddress"
                                        width: Units.dp(200)
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: tag.Address
                                    }
                                    Label {
                                        objectName: "unknownTagName"
                                        width: Units.dp(200)
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: tag.Name
                                    }
                                    Label {
                                        objectName: "unknownTagRssi"
                                        width: Units.dp(40)
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: tag.RSSIString
                                    }
                                    Button {
                                        objectName: "addButton"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: qsTr("Add")
                                        onClicked: {
                                            beaconScanner.addTagAddress(tag.Address)
                                            proximityDetector.removeUnknown(tag.Address)
                                        }
                                    }
                                    Button {
                                        objectName: "mapToRoomButton"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: qsTr("Map to Room")
                                        onClicked: {
                                            roomDialog.tagAddress = tag.Address
                                            roomDialog.show()
                                        }
                                    }
                                    Button {
                                        objectName: "mapToNurseButton"
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: qsTr("Map to Nurse")
                                        onClicked: {
                                            nurseDialog.tagAddress = tag.Address
                                            nurseDialog.show()
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: roomDialog
        objectName: "roomDialog"
        property string tagAddress
        title: qsTr("Select room to map tag to:")

        Item {
            width: Units.dp(300)
            height: Units.dp(300)
            ListView {
                id: roomList
                objectName: "roomList"
                anchors.fill: parent
                clip: true
                spacing: Units.dp(5)
                model: hospitalController.roomData
                delegate: ListItem.Standard {
                    objectName: "roomRow"
                    width: roomList.width
                    height: Units.dp(40)
                    elevation: 1
                    text: modelData.RoomNumber
                    onClicked: {
                        console.log("Map tag " + roomDialog.tagAddress + " to room: " + modelData.Id)
                        hospitalController.assignTagToRoom(roomDialog.tagAddress, modelData.Id)
                    }
                }
            }
            Scrollbar { flickableItem: roomList }
        }
    }

    Dialog {
        id: nurseDialog
        objectName: "nurseDialog"
        property string tagAddress
        title: qsTr("Select nurse to map tag to:")

        Item {
            width: Units.dp(300)
            height: Units.dp(300)
            ListView {
                id: nurseList
                objectName: "nurseList"
                anchors.fill: parent
                clip: true
                spacing: Units.dp(5)
                model: hospitalController.nurseData
                delegate: ListItem.Standard {
                    objectName: "nurseRow"
                    width: nurseList.width
                    height: Units.dp(40)
                    elevation: 1
                    text: modelData.FirstName + " " + modelData.LastName
                    onClicked: {
                        console.log("Map tag " + nurseDialog.tagAddress + " to nurse: " + modelData.Id)
                        hospitalController.assignTagToNurse(nurseDialog.tagAddress, modelData.Id)
                    }
                }
            }
            Scrollbar { flickableItem: nurseList }
        }
    }
}
