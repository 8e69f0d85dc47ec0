pragma Singleton
import QtQuick 2.15

// Form factor of the machine the program runs on. Desktop systems (the bedside computer
// included) are computers; on mobile systems the screen diagonal decides.
QtObject {
    readonly property int phone: 0
    readonly property int phablet: 1
    readonly property int tablet: 2
    readonly property int desktop: 3
    readonly property int tv: 4
    readonly property int unknown: 5

    readonly property bool __mobileOs: Qt.platform.os === "android" || Qt.platform.os === "ios"
    readonly property var __screen: Qt.application.screens.length > 0 ? Qt.application.screens[0] : null

    // Screen diagonal in inches (0 when no screen is known).
    readonly property real diagonal: {
        if (!__screen || !(__screen.pixelDensity > 0))
            return 0
        var w = __screen.width / __screen.pixelDensity
        var h = __screen.height / __screen.pixelDensity
        return Math.sqrt(w * w + h * h) / 25.4
    }

    readonly property int type: {
        if (!__mobileOs)
            return desktop
        if (diagonal <= 0)
            return unknown
        if (diagonal < 5.2)
            return phone
        if (diagonal < 6.5)
            return phablet
        if (diagonal < 10.5)
            return tablet
        return tv
    }

    readonly property string name: ["phone", "phablet", "tablet", "computer", "TV", "device"][type]
    readonly property bool isMobile: type === phone || type === phablet || type === tablet
    readonly property bool hoverEnabled: !isMobile
}
