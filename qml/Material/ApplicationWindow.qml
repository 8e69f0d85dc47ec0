import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtQuick.Controls.Material 2.15 as QQM

// The top-level window of a screen set: a page stack whose first page is `initialPage`, the
// colours of its `theme` group, and the Quick Controls Material palette derived from them.
QQC2.ApplicationWindow {
    id: window

    property ThemePalette theme: ThemePalette {}
    property alias pageStack: stack
    property Item initialPage: null
    // Bands at the top and the bottom of the window that the dialogs keep clear of: bars that an
    // edition lays above its dialogs. The dialogs are centred in the band between them.
    property real dialogTopMargin: 0
    property real dialogBottomMargin: 0

    color: Theme.backgroundColor

    QQM.Material.theme: QQM.Material.Light
    QQM.Material.primary: Theme.primaryColor
    QQM.Material.accent: Theme.accentColor

    Binding { target: Theme; property: "primaryColor"; value: window.theme.primaryColor; when: window.theme.primaryColor !== undefined }
    Binding { target: Theme; property: "accentColor"; value: window.theme.accentColor; when: window.theme.accentColor !== undefined }
    Binding { target: Theme; property: "tabHighlightColor"; value: window.theme.tabHighlightColor; when: window.theme.tabHighlightColor !== undefined }
    Binding { target: Theme; property: "backgroundColor"; value: window.theme.backgroundColor; when: window.theme.backgroundColor !== undefined }

    QQC2.StackView {
        id: stack
        objectName: "pageStack"
        anchors.fill: parent
        initialItem: window.initialPage
    }
}
