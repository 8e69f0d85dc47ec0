import QtQuick 2.15
import Material 0.3

// The hidden entry of an access code (`codeKey`: "Hospital/UnlockPin" or
// "Hospital/SettingsAccessCode"). check() asks the helper whether the entry is the stored code; a
// refusal shows under the field: "Wrong code", or, while every code is refused after too many
// wrong ones, the seconds until codes are taken again, counted down.
TextField {
    id: field

    property string codeKey
    // A refusal is shown.
    property bool refused: false
    // Seconds until codes are taken again; 0 when they are taken now.
    property int lockoutSeconds: 0

    echoMode: TextInput.Password
    hasError: refused
    // A blank line while nothing is refused keeps the message's place, so that the keys below
    // the field do not move under the finger when a message shows.
    helperText: !refused ? " " : lockoutSeconds > 0 ? qsTr("Too many wrong codes. Wait %1 s").arg(lockoutSeconds)
                                                    : qsTr("Wrong code")

    // True when the entry is the stored code. A refusal is shown unless `quiet` (an entry still
    // being typed); the lock-out is shown in any case, since it refuses the right code too.
    function check(quiet) {
        if (helper.checkSecret(codeKey, text)) {
            clearRefusal()
            return true
        }
        lockoutSeconds = helper.accessCodeLockoutSeconds()
        refused = !quiet || lockoutSeconds > 0
        return false
    }

    // Shows a running lock-out (at an opening), else nothing.
    function showLockout() {
        lockoutSeconds = helper.accessCodeLockoutSeconds()
        refused = lockoutSeconds > 0
    }

    function clearRefusal() {
        refused = false
        lockoutSeconds = 0
    }

    Timer {
        objectName: "lockoutCountdown"
        interval: 1000
        repeat: true
        running: field.lockoutSeconds > 0
        onTriggered: {
            field.lockoutSeconds = helper.accessCodeLockoutSeconds()
            // Codes are taken again: the next entry is checked afresh.
            if (field.lockoutSeconds === 0)
                field.refused = false
        }
    }
}
