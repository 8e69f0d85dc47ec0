pragma Singleton
import QtQuick 2.15

// Colours shared by every component. An ApplicationWindow sets primary, accent, tab highlight
// and background colour through its `theme` group; the text and icon colours follow the
// Material guidelines for light and dark surfaces.
QtObject {
    id: theme

    property color primaryColor: "#455A64"
    property color primaryDarkColor: Qt.darker(primaryColor, 1.25)
    property color accentColor: "#2196F3"
    property color tabHighlightColor: accentColor
    property color backgroundColor: "#F5F5F5"

    // Colours on light surfaces.
    readonly property QtObject light: QtObject {
        readonly property color textColor: Qt.rgba(0, 0, 0, 0.87)
        readonly property color subTextColor: Qt.rgba(0, 0, 0, 0.54)
        readonly property color iconColor: Qt.rgba(0, 0, 0, 0.54)
        readonly property color hintColor: Qt.rgba(0, 0, 0, 0.38)
        readonly property color dividerColor: Qt.rgba(0, 0, 0, 0.12)
    }
    // Colours on dark surfaces (the primary-coloured action bar, the snackbar).
    readonly property QtObject dark: QtObject {
        readonly property color textColor: Qt.rgba(1, 1, 1, 1)
        readonly property color subTextColor: Qt.rgba(1, 1, 1, 0.7)
        readonly property color iconColor: Qt.rgba(1, 1, 1, 1)
        readonly property color hintColor: Qt.rgba(1, 1, 1, 0.5)
        readonly property color dividerColor: Qt.rgba(1, 1, 1, 0.12)
    }

    // True when white text reads better than black text on `background`.
    function isDarkColor(background) {
        var c = Qt.darker(background, 1.0)
        var luminance = 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b
        return c.a > 0.3 && luminance < 0.6
    }

    function lightDark(background, lightColor, darkColor) {
        return isDarkColor(background) ? darkColor : lightColor
    }

    function alpha(color, opacity) {
        var c = Qt.darker(color, 1.0)
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }
}
