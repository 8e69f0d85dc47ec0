import QtQuick 2.15
import QtWebView 1.1
import Material 0.3

// Expert page "Webgui": the hospital web service's front-end in a web view. Its address is the
// setting "Hospital/WebGuiAddress"; only https addresses are opened, so the page never shows the
// ward's front-end over an unencrypted connection.
Item {
    id: page
    objectName: "webGuiPage"

    readonly property string address: String(helper.getSetting("Hospital/WebGuiAddress") || "")
    readonly property bool addressAccepted: /^https:\/\/[^\s]+$/i.test(address)
    property alias webView: web
    // Why the last load failed (an untrusted certificate, an unreachable server); empty after a success.
    property string loadError: ""

    WebView {
        id: web
        objectName: "webGuiView"
        anchors.fill: parent
        visible: page.addressAccepted
        url: page.addressAccepted ? page.address : "about:blank"
        onLoadingChanged: {
            if (loadRequest.status === WebView.LoadFailedStatus)
                page.loadError = loadRequest.errorString !== "" ? loadRequest.errorString : qsTr("unknown error")
            else if (loadRequest.status === WebView.LoadSucceededStatus)
                page.loadError = ""
        }
    }

    Label {
        objectName: "webGuiRefused"
        anchors.centerIn: parent
        width: parent.width - Units.dp(32)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: !page.addressAccepted || page.loadError !== ""
        text: page.address === "" ? qsTr("No web front-end address is configured.")
              : !page.addressAccepted ? qsTr("The web front-end address must start with https://")
              : qsTr("The web front-end could not be loaded: ") + page.loadError
    }
}
