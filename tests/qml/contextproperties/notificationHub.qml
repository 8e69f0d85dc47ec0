import QtQuick 2.15

// Stand-in for the notification hub: the progress signals the screens connect to, and the
// senders a test calls to drive them.
QtObject {
    signal progressConnection(string InfoString, real Progress)
    signal progressIO(string InfoString, real Progress)
    signal progressUpload(string InfoString, real Progress, real speed)
    signal progressProcess(string InfoString, real Progress)
    signal progressFwUpdate(string InfoString, real Progress, real devices)
    signal updatableDevices(int numberOfDevices, string newFirmware)
    signal info(string InfoString)
    signal warning(string InfoString)
    signal error(string InfoString)

    function sendProgressConnection(text, progress) { progressConnection(text, Math.max(0, Math.min(1, progress))) }
    function sendProgressIO(text, progress) { progressIO(text, Math.max(0, Math.min(1, progress))) }
    function sendProgressUpload(text, progress, speed) { progressUpload(text, progress, speed) }
    function sendProgressProcess(text, progress) { progressProcess(text, progress) }
}
