import QtQuick 2.15
import QtTest 1.15
import Material 0.3
import Material.ListItems 0.1 as ListItem

// A sample page of the unit editions on a real X server: the window is grabbed to
// "<build>/screenshots/material_sample_page.png".
Item {
    id: root

    ApplicationWindow {
        id: window
        width: 1024
        height: 700
        visible: true
        title: "Velkor"
        theme {
            primaryColor: "#424756"
            accentColor: "#4d784e"
            tabHighlightColor: "white"
        }

        initialPage: TabbedPage {
            id: page
            title: "Velkor"
            actionBar.maxActionCount: 5
            actions: [
                Action { name: "Synchronization"; iconName: "file/cloud_queue" },
                Action { name: "Profile"; iconName: "account/settings" },
                Action { name: "Settings"; iconName: "action/settings" },
                Action { name: "Version Info"; iconName: "action/info_outline" },
                Action { name: "Updates"; iconName: "notification/system_update" }
            ]

            Tab {
                title: "Devices"
                Card {
                    anchors { fill: parent; margins: Units.dp(16) }
                    Column {
                        anchors { fill: parent; margins: Units.dp(8) }
                        spacing: Units.dp(8)
                        ListItem.Subheader { text: "Connected devices" }
                        ListItem.Standard {
                            elevation: 1
                            text: "Rivedore 0x1A2B"
                            valueText: "STATE_RUNNING"
                            iconName: "image/velkor"
                            secondaryItem: Row {
                                spacing: Units.dp(8)
                                height: Units.dp(24)
                                Icon { name: "device/battery_charging_80"; color: "#8bc34a" }
                                Icon { name: "device/bluetooth" }
                                Icon { name: "device/signal_cellular_3_bar" }
                            }
                        }
                        ListItem.Subtitled {
                            elevation: 1
                            text: "Heart rate belt"
                            subText: "Last update: 3 seconds ago. Signal: -62"
                            iconName: "device/heart_pulse"
                        }
                        Row {
                            spacing: Units.dp(16)
                            Button { text: "Connect Bt"; elevation: 1 }
                            Switch { checked: true }
                            CheckBox { text: "Bluetooth power save"; checked: true }
                            ProgressCircle { indeterminate: false; value: 0.65; width: Units.dp(40); height: width }
                        }
                        TextField { width: Units.dp(300); placeholderText: "Please enter a Kit label"; helperText: "Kit label"; characterLimit: 30 }
                        Slider { width: Units.dp(300); from: 60; to: 140; stepSize: 10; value: 100; tickmarksEnabled: true; numericValueLabel: true; alwaysShowValueLabel: true; knobLabel: value + "%" }
                        ProgressBar { width: Units.dp(300); value: 0.4 }
                    }
                }
                ActionButton {
                    anchors { right: parent.right; bottom: parent.bottom; margins: Units.dp(32) }
                    action: Action { name: "&New"; iconName: "content/add"; shortcut: "Ctrl+N" }
                }
            }
            Tab { title: "Kits" }
            Tab { title: "Measurements" }
        }
    }

    TestCase {
        name: "SamplePage"
        when: windowShown

        function test_screenshot() {
            tryCompare(window, "active", true)
            waitForRendering(window.contentItem)
            var path = screenshots.grab(window, "material_sample_page")
            verify(path !== "", "screenshot written")
            // A real page has many colours; a failed render is one flat colour.
            verify(screenshots.colourCount(path) > 20, "colours: " + screenshots.colourCount(path))
        }
    }
}
