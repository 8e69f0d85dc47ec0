import QtQuick 2.15

// A raised content panel: a white View with slightly rounded corners.
View {
    // A flat card has neither shadow nor border.
    property bool flat: false

    elevation: flat ? 0 : 1
    radius: Units.dp(2)
    backgroundColor: "white"
}
