pragma Singleton
import QtQuick 2.15

// Density-independent sizes. Every size of the screens is dp(n): n pixels times the global
// size multiplier, which the windows set from the scaling setting and the screen density.
QtObject {
    readonly property real multiplier: __multiplier
    property real __multiplier: 1.0

    // A missing or broken scaling setting reaches us as NaN, 0 or a negative number; such a
    // value would collapse every size, so it is refused and the previous multiplier stays.
    function setMultiplier(value) {
        var m = Number(value)
        if (isFinite(m) && m > 0)
            __multiplier = m
    }

    function dp(number) {
        return number * __multiplier
    }
}
