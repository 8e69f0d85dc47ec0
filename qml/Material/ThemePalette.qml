import QtQuick 2.15

// The `theme` group of an ApplicationWindow. Only the colours a window sets are passed on to
// Theme, so a second window that sets none keeps the colours of the first one.
QtObject {
    property var primaryColor
    property var accentColor
    property var tabHighlightColor
    property var backgroundColor
}
