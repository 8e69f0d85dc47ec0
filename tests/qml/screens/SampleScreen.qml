import QtQuick 2.15

// A tab screen for the frame tests.
Rectangle {
    objectName: "sampleScreen"
    width: 200
    height: 1200
    color: "#eeeeee"
}
