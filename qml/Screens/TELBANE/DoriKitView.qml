import QtQuick 2.15
import QtQuick.Layouts 1.15
import Material 0.3
import DoriAnchorPositionEnum 1.0
import "../../Components"

// The drawing of a place: the pitch at the place's aspect ratio, its seven anchor slots with the
// anchors assigned to them, the players' markers and the place set-up dialog. A place without a
// size (every new location) is drawn square, without markers, with a hint to set the size.
Item {
    id: view
    objectName: "doriKitView"

    property real imageAspect: placeSizeValid ? place.PlaceSize.width / place.PlaceSize.height : 1
    property string placeID: ""
    property bool kitEditable: true
    property var place: null
    property var assignedAnchorsModel: null
    property alias dialogPlaceSetup: setupDialog
    property bool showPlaceSize: false
    // The measurement whose players are shown (their heat maps follow its processing).
    property var measurement: null

    readonly property bool placeSizeValid: place !== null && place.PlaceSize.width > 0 && place.PlaceSize.height > 0
    readonly property alias overlay: overlay

    readonly property var __slotPositions: [
        DoriAnchorPosition.DORI_ANCHOR_POS_TOP_LEFT, DoriAnchorPosition.DORI_ANCHOR_POS_TOP_CENTER,
        DoriAnchorPosition.DORI_ANCHOR_POS_TOP_RIGHT, DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_LEFT,
        DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER, DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_RIGHT,
        DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER
    ]

    function __slot(position) {
        return emptySlots.itemAt(__slotPositions.indexOf(position))
    }

    // The top left corner for an item of w x h on the W x H overlay where no empty anchor slot
    // covers it: centred in the centre column between the top centre slot and the time master's
    // slot, else in the left half between the top and bottom left slots, else (a pitch too small
    // for both) centred on the pitch.
    function __freeSpot(W, H, w, h, slotsReady) {
        var centre = Qt.point((W - w) / 2, (H - h) / 2)
        if (!slotsReady)
            return centre
        var topCentre = __slot(DoriAnchorPosition.DORI_ANCHOR_POS_TOP_CENTER)
        var master = __slot(DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER)
        var topLeft = __slot(DoriAnchorPosition.DORI_ANCHOR_POS_TOP_LEFT)
        var bottomLeft = __slot(DoriAnchorPosition.DORI_ANCHOR_POS_BOTTOM_LEFT)
        var from = topCentre.y + topCentre.height
        var to = master.y
        if (to - from >= h)
            return Qt.point((W - w) / 2, from + (to - from - h) / 2)
        from = topLeft.y + topLeft.height
        to = bottomLeft.y
        if (topCentre.x >= w && to - from >= h)
            return Qt.point((topCentre.x - w) / 2, from + (to - from - h) / 2)
        return centre
    }

    function loadPlace(newPlaceID, inMeasurement) {
        if (newPlaceID === undefined || newPlaceID === "")
            return
        var model = inMeasurement ? kitInMeasurementModel : kitModel
        console.log("************************ place id changed to " + newPlaceID)
        placeID = newPlaceID
        devDoriUnassignedAnchorsModel.setDoriPlaceID(placeID)
        place = model.Places.selectPlace(placeID)
        if (place) {
            model.updatePlaceDevices(place)
            assignedAnchorsModel = place.getAnchorsModel()
            console.log("we have " + assignedAnchorsModel.rowCount() + " anchors in kit")
            console.log("we have " + model.rowCount() + " players in kit")
        } else {
            assignedAnchorsModel = null
        }
    }

    function unloadPlace() {
        place = null
        assignedAnchorsModel = null
        kitInMeasurementModel.clearKitsInMeasurementList()
        kitModel.Places.deselectPlace()
        kitInMeasurementModel.Places.deselectPlace()
    }

    // The anchor leaves the place (its row and item go with it) and is a candidate again.
    function removeAnchor(serial) {
        kitModel.Places.removeAnchorFromPlace(placeID, serial)
        __refreshCandidates()
    }

    function __refreshCandidates() {
        devDoriUnassignedAnchorsModel.setDoriPlaceID(placeID)
    }

    Image {
        id: field
        objectName: "fieldImage"
        anchors.centerIn: parent
        source: "qrc:/qml/Screens/TELBANE/images/field.svg"
        opacity: 0.2
        height: Math.min(view.width / view.imageAspect, view.height)
        width: Math.min(height * view.imageAspect, view.width)
        sourceSize.width: 1050
        fillMode: Image.Stretch
    }

    Item {
        id: overlay
        objectName: "pitchOverlay"
        anchors.centerIn: field
        width: field.width
        height: field.height

        // The place's size (and the hint of a place without one), where no anchor slot covers it.
        Column {
            id: placeSize
            objectName: "placeSize"
            readonly property point __at: view.__freeSpot(overlay.width, overlay.height, width, height,
                                                         emptySlots.count === view.__slotPositions.length)
            x: __at.x
            y: __at.y
            spacing: Units.dp(6)

            Rectangle {
                objectName: "placeSizeBox"
                visible: view.showPlaceSize && view.place !== null
                anchors.horizontalCenter: parent.horizontalCenter
                width: Units.dp(150)
                height: Units.dp(60)
                radius: Units.dp(10)
                color: Theme.backgroundColor
                Column {
                    anchors.centerIn: parent
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Place dimensions")
                        color: Theme.accentColor
                    }
                    Label {
                        objectName: "placeSizeText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: view.place ? view.place.PlaceSize.width + " x " + view.place.PlaceSize.height + "m" : ""
                    }
                }
            }

            Label {
                objectName: "placeSizeHint"
                visible: view.place !== null && !view.placeSizeValid
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Set the place size")
                style: "subheading"
                color: Theme.accentColor
            }
        }

        Repeater {
            id: emptySlots
            objectName: "emptySlots"
            model: view.__slotPositions
            delegate: DoriAnchor {
                anchorPosition: modelData
                anchorEditable: view.kitEditable
                onAddClicked: {
                    anchorSelection.anchorPosition = anchorPosition
                    anchorSelection.show()
                }
            }
        }

        Repeater {
            objectName: "assignedAnchors"
            model: view.assignedAnchorsModel
            delegate: DoriAnchor {
                anchorSet: true
                anchorEditable: view.kitEditable
                anchorPosition: DevicePosition
                unitName: Name
                unitOnline: Online
                unitAnswering: Answering
                wifiConnected: WifiConnected
                usbConnected: UsbConnected
                unitState: DevState
                batteryVoltage: BatteryVoltage
                charging: IsCharging
                wifiQuality: WifiQuality
                pingTime: PingTime
                // Later: the removal deletes this item, whose dialog is still in its handler.
                onRemoveAnchorPosition: Qt.callLater(view.removeAnchor, Name)
            }
        }

        Repeater {
            objectName: "playerMarkers"
            model: view.placeSizeValid ? kitInMeasurementModel : null
            delegate: DoriTag {
                ballPossession: BallPossession
                position: Location
                positionKnown: LocationKnown
                playFieldSize: view.place ? view.place.PlaceSize : Qt.size(1, 1)
                playFieldImageSize: Qt.size(overlay.width, overlay.height)
                playerName: KitName
                team: KitTeam
                playerNumber: KitNumber
                heatmap: Heatmap
                measurement: view.measurement
            }
        }
    }

    UnitChooserDialog {
        id: anchorSelection
        objectName: "anchorSelectionDialog"
        property int anchorPosition: 0
        minimumWidth: Units.dp(600)
        minimumHeight: view.height / 2
        unitModel: devDoriUnassignedAnchorsModel
        emptyExplanation: qsTr("There are no available devices for assigning to a kit. Either release a device from an existing kit or connect more devices.")
        onUnitTapped: {
            setupController.setDeviceColor(serial, 0x000000FF)
            setupController.setTimedIdentifyDevice(serial)
        }
        onIdentifyAll: setupController.identifyAllUnassignedDevices(kitModel)
        onUnitChosen: {
            kitModel.Places.addAnchorToPlace(view.placeID, serial, anchorPosition)
            view.__refreshCandidates()
        }
    }

    Dialog {
        id: setupDialog
        objectName: "placeSetupDialog"
        title: qsTr("Set up place")
        minimumWidth: Units.dp(400)

        readonly property real currentWidth: view.place ? view.place.PlaceSize.width : 0
        readonly property real currentHeight: view.place ? view.place.PlaceSize.height : 0
        readonly property real newWidth: widthField.text === "" ? currentWidth : Number(widthField.text)
        readonly property real newHeight: heightField.text === "" ? currentHeight : Number(heightField.text)
        property alias widthField: widthField
        property alias heightField: heightField
        property alias payloadMenu: payloadMenu
        property alias roundTimeMenu: roundTimeMenu
        property alias configMenu: configMenu
        property alias statsCheckBox: statsCheckBox
        property alias setupResult: setupResult

        // Only a real size: a place of 0 x 0 has no aspect and no positions.
        positiveButtonEnabled: view.place !== null && newWidth > 0 && newHeight > 0
                               && !widthField.outOfRange && !heightField.outOfRange

        function __indexSetting(key) {
            var value = parseInt(helper.getSetting(key), 10)
            return isNaN(value) ? 0 : value
        }
        // The menu entry of a stored text (its leading number names the entry), else the one
        // last chosen in that menu.
        function __entryOf(menu, stored, key) {
            var index = -1
            for (var i = 0; i < menu.model.length && index < 0; ++i) {
                if (menu.model[i] === stored)
                    index = i
            }
            if (index < 0 && stored !== "") {
                var number = parseInt(String(stored).split(":")[0], 10)
                if (!isNaN(number) && number >= 0 && number < menu.model.length)
                    index = number
            }
            return index >= 0 ? index : __indexSetting(key)
        }

        // A stored place opens on its own settings, so that "Ok" after another change keeps
        // them; a place never set up opens on the last choices.
        onOpened: widthField.forceActiveFocus()
        onAboutToShow: {
            widthField.text = ""
            heightField.text = ""
            setupResult.text = ""
            setupFailure.text = ""
            var place = view.place
            configMenu.selectedIndex = __entryOf(configMenu, place ? place.PlaceConfig : "", "Network/lastDoriMode")
            roundTimeMenu.selectedIndex = __entryOf(roundTimeMenu, place ? place.PlaceRoundTime : "",
                                                    "Network/lastDoriRoundTimeIndex")
            payloadMenu.selectedIndex = __entryOf(payloadMenu, place ? place.PlacePayload : "", "Network/lastPayloadSelect")
            if (place && place.PlaceConfig !== "")
                statsCheckBox.checked = place.PlaceRecordUWBStats
        }
        onAccepted: {
            if (!view.place)
                return
            view.place.PlaceSize = Qt.size(newWidth, newHeight)
            view.place.PlaceConfig = configMenu.selectedText
            view.place.PlaceRoundTime = roundTimeMenu.selectedText
            view.place.PlaceRecordUWBStats = statsCheckBox.checked
            view.place.PlacePayload = payloadMenu.selectedText
        }

        GridLayout {
            columns: 2
            columnSpacing: Units.dp(16)
            rowSpacing: Units.dp(8)

            Button {
                objectName: "setupAnchorsButton"
                text: qsTr("Setup Anchors")
                onClicked: {
                    var ok = view.place ? setupController.setupPlace(view.place, kitModel) : false
                    setupResult.text = ok ? qsTr("OK") : qsTr("Fail")
                    setupResult.color = ok ? "green" : "red"
                    setupFailure.text = ok || !view.place ? "" : setupController.placeSetupFailure()
                }
            }
            Label { id: setupResult; objectName: "setupResult" }
            // Why the set-up was refused (no anchors, a unit not connected).
            Label {
                id: setupFailure
                objectName: "setupFailure"
                Layout.columnSpan: 2
                visible: text !== ""
                color: "red"
            }

            Label { text: qsTr("Place width: ") }
            SizeField {
                id: widthField
                objectName: "placeWidthField"
                placeholderText: String(setupDialog.currentWidth)
                hint: qsTr("Width in meters")
            }
            Label { text: qsTr("Place height: ") }
            SizeField {
                id: heightField
                objectName: "placeHeightField"
                placeholderText: String(setupDialog.currentHeight)
                hint: qsTr("Height in meters")
            }
            Label { text: qsTr("Payload: ") }
            MenuField {
                id: payloadMenu
                objectName: "payloadMenu"
                Layout.preferredWidth: Units.dp(220)
                model: ["0: No Payload", "1: Test Payload", "2: 9 Axis Raw Data", "3: 6 Axis DMP / Mag", "4: Mag 100 Hz"]
                onItemSelected: helper.setSetting("Network/lastPayloadSelect", index)
            }
            Label { text: qsTr("Round Time"); color: Theme.accentColor }
            MenuField {
                id: roundTimeMenu
                objectName: "roundTimeMenu"
                Layout.preferredWidth: Units.dp(220)
                model: ["0: 20Hz", "1: 25Hz", "2: 30Hz", "3: 40Hz"]
                onItemSelected: helper.setSetting("Network/lastDoriRoundTimeIndex", index)
            }
            Item { width: 1; height: 1 }
            CheckBox {
                id: statsCheckBox
                objectName: "recordStatsCheckBox"
                text: qsTr("Record Anchor UWB Stats")
                checked: true
            }
            Label { text: qsTr("Dori Config"); color: Theme.accentColor }
            MenuField {
                id: configMenu
                objectName: "configMenu"
                Layout.preferredWidth: Units.dp(220)
                model: [" 0: 110_64_2k_CH1", " 1: 110_64_2k_CH2", " 2: 110_64_2k_CH5", " 3: 110_64_4k_CH1",
                        " 4: 110_64_4k_CH2", " 5: 110_64_4k_CH5", " 6: 850_64_512_CH1", " 7: 850_64_512_CH2",
                        " 8: 850_64_512_CH5", " 9: 850_64_1k_CH1", "10: 850_64_1k_CH2", "11: 850_64_1k_CH5",
                        "12: 6M8_64_64_CH1", "13: 6M8_64_64_CH2", "14: 6M8_64_64_CH5", "15: 6M8_64_256_CH1",
                        "16: 6M8_64_256_CH2", "17: 6M8_64_256_CH5"]
                onItemSelected: helper.setSetting("Network/lastDoriMode", index)
            }
        }
    }

    // A size in meters of the set-up: more than 0, at most 200. A text outside says the range
    // where it is typed (as the player dialog's numbers do), and "Ok" waits.
    component SizeField: TextField {
        property string hint
        readonly property bool outOfRange: text !== "" && (!acceptableInput || Number(text) <= 0)
        Layout.preferredWidth: Units.dp(160)
        maximumLength: 5
        validator: DoubleValidator { bottom: 0; top: 200; notation: DoubleValidator.StandardNotation }
        hasError: outOfRange
        helperText: outOfRange ? qsTr("Range: above 0 to 200") : hint
    }
}
