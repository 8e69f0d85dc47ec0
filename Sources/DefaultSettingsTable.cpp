// The tables of forced and default settings, kept as data.

#include "DefaultSettingsTable.h"

#ifndef VELKOR_FIRMWARE_URL
// Default of "Updater/FirmwareUrl". A build can define the macro itself, and must then give a
// quoted string literal, because it is placed in a const char* field of kDefaults. The row is
// Plain, so a changed address reaches only installations where the key is still missing.
#define VELKOR_FIRMWARE_URL "https://update.velkor.example/firmware/"
#endif
#ifndef VELKOR_HOST_SOFTWARE_URL
// Default of "Updater/HostSoftwareUrl". The text is stored exactly as written, trailing slash
// included; nothing in the table or in typedValue checks that it forms a URL.
#define VELKOR_HOST_SOFTWARE_URL "https://update.velkor.example/hostsoftware/"
#endif
#ifndef VELKOR_HOSPITAL_REST_URL
// Default of "Hospital/RestBaseAdress", written in every edition because kDefaults is not filtered
// by edition. The key's spelling is part of the stored settings: with another spelling the key
// would count as missing and get this default, while the value stored under the old one stayed
// behind.
#define VELKOR_HOSPITAL_REST_URL "https://hospital.velkor.example/wsDev/"
#endif
#ifndef VELKOR_CLOUD_HOST
// A bare host name, without the scheme and path that the three addresses above carry. The port is
// a setting of its own, "CloudSync/AddressFTPport".
#define VELKOR_CLOUD_HOST "cloud.velkor.example"
#endif

namespace {

using T = DefaultSettings::Type;
using S = DefaultSettings::Source;
// No bit set: the default is written in clear, and only when the key was absent as
// setupDefaultSettings began. For "dateFormat" the Overwrite test gives 0, so a stored format
// makes the loop skip the row and the user's choice survives each start.
constexpr int Plain = DefaultSettings::Plain;
// Bit 1: the row is held back and written through the helper's cipher once the plain rows are
// done. "Network/WiFiConfigs" is therefore stored later than the Hospital rows below it, and a
// plain row must not count on an encrypted one being there already. Without this bit the default
// would be stored in clear.
constexpr int Encrypted = DefaultSettings::Encrypted;
// Bit 2: the test for an existing key is bypassed, so the value is written again at every start
// and a change made meanwhile lasts only until the next one. The flags are tested bit by bit, so a
// row could carry Encrypted | Overwrite, which is 3. Forced rows have no flags, since they
// overwrite in any case.
constexpr int Overwrite = DefaultSettings::Overwrite;

// Forced values per edition, written in this order over whatever is stored.
const DefaultSettings::ForcedRow kForced[] = {
    { "MIRVO", "selectedApp", T::Int, "0" },
    { "MIRVO", "Network/HostAnnouncerActive", T::Bool, "false" },

    { "DALT", "selectedApp", T::Int, "3" },
    { "DALT", "Exporter/exportSampleNr", T::Bool, "true" },
    { "DALT", "Exporter/exportSecond", T::Bool, "false" },
    { "DALT", "Exporter/exportDate", T::Bool, "false" },
    { "DALT", "Exporter/exportSampleTime", T::Bool, "true" },
    { "DALT", "Exporter/offsetSampleNr", T::Bool, "true" },
    { "DALT", "Network/HostAnnouncerActive", T::Bool, "false" },

    { "TELBANE", "selectedApp", T::Int, "2" },
    { "TELBANE", "Network/WifiReceiverActive", T::Bool, "true" },
    { "TELBANE", "Interfaces/AutoConnectWifi", T::Bool, "true" },
    { "TELBANE", "Network/HostAnnouncerActive", T::Bool, "true" },

    { "Pelto", "selectedApp", T::Int, "4" },

    { "KEVRO", "Network/HostAnnouncerActive", T::Bool, "false" },
    { "KEVRO", "Network/WifiReceiverActive", T::Bool, "false" },
    { "KEVRO", "Interfaces/AutoConnectWifi", T::Bool, "false" },
    { "KEVRO", "Interfaces/AutoConnectBluetooth", T::Bool, "false" },
    { "KEVRO", "selectedApp", T::Int, "1" },
    { "KEVRO", "Exporter/exportDate", T::Bool, "true" },

    { "BRIXO", "Updater/UpdaterActive", T::Bool, "true" },
    { "BRIXO", "Network/WifiReceiverActive", T::Bool, "true" },
    { "BRIXO", "Interfaces/AutoConnectWifi", T::Bool, "true" },
    { "BRIXO", "Interfaces/AutoConnectBluetooth", T::Bool, "false" },
    { "BRIXO", "Hospital/BedSensorEnabled", T::Bool, "true" },
    { "BRIXO", "Network/HostAnnouncerActive", T::Bool, "false" },
    { "BRIXO", "Hospital/LastVisitedNurseId", T::Int, "0" },
    { "BRIXO", "selectedApp", T::Int, "5" },

    { "QUENTOR", "Interfaces/AutoConnectBluetooth", T::Bool, "false" },
    { "QUENTOR", "selectedApp", T::Int, "6" },
    { "QUENTOR", "Network/HostAnnouncerActive", T::Bool, "false" },
};

// Debug message logged before an edition's forced values are written.
const struct { const char* edition; const char* message; } kForcedMessages[] = {
    { "KEVRO", " KEVRO app chosen " },
    { "BRIXO", " Lintra app chosen " },
    { "QUENTOR", " QUENTOR app chosen " },
};

// Every default, in the order it is written.
const DefaultSettings::Row kDefaults[] = {
    // Export
    { "Exporter/exportEmptyLines", T::Bool, "true", S::Fixed, Plain },
    { "Exporter/exportSingleCSVFile", T::Bool, "true", S::Fixed, Plain },
    { "Exporter/exportSeparateCSVFiles", T::Bool, "false", S::Fixed, Plain },
    { "Exporter/exportSeparationChar", T::Text, "\t", S::Fixed, Plain },
    { "Exporter/exportFixedWidth", T::Bool, "false", S::Fixed, Plain },
    { "Exporter/exportSampleNr", T::Bool, "true", S::Fixed, Plain },
    { "Exporter/offsetSampleNr", T::Bool, "false", S::Fixed, Plain },
    { "Exporter/exportSampleTime", T::Bool, "false", S::Fixed, Plain },
    { "Exporter/compensateSampleNumbers", T::Bool, "false", S::Fixed, Plain },
    { "Exporter/exportSecond", T::Bool, "true", S::Fixed, Plain },
    { "Exporter/exportDate", T::Bool, "true", S::Fixed, Plain },
    { "Exporter/exportStringValues", T::Bool, "true", S::Fixed, Plain },
    { "Exporter/sampleLookupTolerance", T::Int, "10", S::Fixed, Plain },

    // Activity edition
    { "KEVRO/export64HzRawData", T::Bool, "false", S::Fixed, Plain },
    { "KEVRO/export2sRawData", T::Bool, "true", S::Fixed, Plain },
    { "KEVRO/export60sData", T::Bool, "true", S::Fixed, Plain },
    { "KEVRO/exportDailyReport", T::Bool, "true", S::Fixed, Plain },
    { "KEVRO/exportStats", T::Bool, "false", S::Fixed, Plain },
    { "KEVRO/export2sClass", T::Bool, "false", S::Fixed, Plain },
    { "KEVRO/AutomaticMode", T::Bool, "true", S::Fixed, Plain },
    { "KEVRO/PreferTargetValues", T::Bool, "true", S::Fixed, Plain },
    { "KEVRO/BtleWaitInBurst", T::Int, "60", S::Fixed, Plain },
    { "KEVRO/BtleBurstTries", T::Int, "2", S::Fixed, Plain },
    { "KEVRO/BtleWaitBetweenBursts", T::Int, "120", S::Fixed, Plain },
    { "KEVRO/BtleTimeoutAfter", T::Int, "20", S::Fixed, Plain },

    // Network, links, updates and logging
    { "Network/HostAnnouncerActive", T::Bool, "false", S::Fixed, Plain },
    { "Network/WifiReceiverActive", T::Bool, "false", S::Fixed, Plain },
    { "Interfaces/AutoConnectWifi", T::Bool, "false", S::Fixed, Plain },
    { "Interfaces/AutoConnectBluetooth", T::Bool, "false", S::Fixed, Plain },
    { "Interfaces/AutoConnectUsb", T::Bool, "true", S::Fixed, Plain },
    { "Updater/RemoteBranch", T::Text, "release_", S::RemoteBranch, Plain },
    { "Updater/FirmwareUrl", T::Text, VELKOR_FIRMWARE_URL, S::Fixed, Plain },
    { "Updater/HostSoftwareUrl", T::Text, VELKOR_HOST_SOFTWARE_URL, S::Fixed, Plain },
    { "Updater/AutoUpdateToLatestVersion", T::Bool, "false", S::Fixed, Plain },
    { "Updater/UpdaterActive", T::Bool, "false", S::Fixed, Plain },
    { "ExpertMode", T::Bool, "false", S::Fixed, Plain },
    { "dateFormat", T::Text, "dd.MM.yy", S::Fixed, Plain },
    { "timeFormat", T::Text, "hh:mm:ss", S::Fixed, Plain },
    { "Logging/LoggingFilter", T::Text, "*.debug=false\n*.info=false", S::Fixed, Plain },
    { "Logging/WriteCommLog", T::Bool, "true", S::Fixed, Plain },
    { "Logging/WriteInCommLog", T::Bool, "true", S::Fixed, Plain },
    { "Logging/WriteOutCommLog", T::Bool, "true", S::Fixed, Plain },
    { "Logging/LogRamUsage", T::Bool, "false", S::Fixed, Plain },
    { "Logging/WriteApplicationLog", T::Bool, "false", S::Fixed, Plain },
    { "Logging/WriteLogToStdOut", T::Bool, "false", S::Fixed, Plain },
    { "Network/WifiBridgeTcpPortData", T::Int, "23456", S::Fixed, Plain },
    { "Network/WifiBridgeTcpPortHeartBeat", T::Int, "23457", S::Fixed, Plain },
    { "Network/WifiBridgeUdpPort", T::Int, "45678", S::Fixed, Plain },
    { "Network/WifiHeartBeatInterval", T::Int, "2000", S::Fixed, Plain },
    { "Interfaces/DeviceStateRefreshInterval", T::Int, "10000", S::Fixed, Plain },
    { "Network/HostAnnouncerInterval", T::Int, "10000", S::Fixed, Plain },
    // Announcement destinations (comma-separated IPv4 addresses); empty: the broadcast
    // addresses of the host's interfaces.
    { "Network/HostAnnouncerTargets", T::Text, "", S::Fixed, Plain },
    // Who may open the Wi-Fi bridge ports (IPv4 addresses and a.b.c.d/n subnets,
    // comma-separated); empty: loopback and the subnets of the host's own interfaces.
    { "Network/WifiBridgeAllowedPeers", T::Text, "", S::Fixed, Plain },

    // Screens, proximity and storage sessions
    { "Gui/GuiScalingFactor", T::Real, "1.0", S::Fixed, Plain },
    { "Gui/GuiShowSplashScreen", T::Bool, "true", S::Fixed, Plain },
    { "Gui/GuiShowWelcomeScreen", T::Bool, "true", S::Fixed, Plain },
    { "Gui/GuiLanguage", T::Text, "en", S::Fixed, Plain },
    { "Gui/GuiVirtualKeyboard", T::Bool, "false", S::Fixed, Plain },
    { "Network/BeaconScannerUdpPort", T::Int, "23458", S::Fixed, Plain },
    // Anchors whose beacon reports are accepted: comma-separated IPv4 addresses; empty hears
    // this computer only.
    { "Network/BeaconAnchorAddresses", T::Text, "", S::Fixed, Plain },
    { "Proximity/BeaconReceiverEnabled", T::Bool, "true", S::Fixed, Plain },
    { "Proximity/thresholdNextProximity", T::Int, "-70", S::Fixed, Plain },
    { "Proximity/thresholdRoomLevelProximity", T::Int, "-80", S::Fixed, Plain },
    { "Proximity/mSecsToAverage", T::Int, "2000", S::Fixed, Plain },
    { "Proximity/ThisAnchorMAC", T::Text, "B8:27:EB:7F:E7:3B", S::Fixed, Plain },
    { "selectedSession", T::Int, "0", S::Fixed, Plain },
    { "sessions", T::Text, "", S::SessionUrl, Plain },
    { "lastSessionPath", T::Text, "", S::SessionUrl, Plain },
    { "Network/lastDoriMode", T::Int, "0", S::Fixed, Plain },
    { "Network/lastDoriRoundTimeIndex", T::Int, "0", S::Fixed, Plain },
    { "Network/lastPayloadSelect", T::Int, "0", S::Fixed, Plain },
    { "Network/lastDoriPlace", T::Int, "0", S::Fixed, Plain },
    { "Network/WiFiConfigs", T::Text, "", S::Fixed, Encrypted },

    // Hospital edition
    { "Hospital/BedSensorDevice", T::Text, "/dev/ttyS0", S::Fixed, Plain },
    { "Hospital/SensorInitPollTimeOut", T::Int, "1000", S::Fixed, Plain },
    { "Hospital/RestBaseAdress", T::Text, VELKOR_HOSPITAL_REST_URL, S::Fixed, Plain },
    { "Hospital/DepartmentID", T::Text, "", S::Fixed, Plain },
    { "Hospital/DepartmentName", T::Text, "", S::Fixed, Plain },
    { "Hospital/RoomId", T::Int, "0", S::Fixed, Plain },
    { "Hospital/RoomNumber", T::Text, "TestRoom01", S::Fixed, Plain },
    { "Hospital/BedId", T::Text, "0", S::Fixed, Plain },
    { "Hospital/DeviceId", T::Text, "-", S::Fixed, Plain },
    { "Hospital/DeviceName", T::Text, "-", S::Fixed, Plain },
    { "Hospital/DevicePassword", T::Text, "-", S::Fixed, Encrypted },
    { "Hospital/nurseFilter", T::Text, "nurse", S::Fixed, Plain },
    { "Hospital/AutoSaveTimeoutMs", T::Int, "600000", S::Fixed, Plain },
    { "Hospital/DisplayTimeoutSeconds", T::Int, "10", S::Fixed, Plain },
    { "Hospital/LastVisitedNurseId", T::Int, "0", S::Fixed, Plain },
    { "Hospital/BedIdleDetectionTimeout", T::Int, "5000", S::Fixed, Plain },
    { "Hospital/LogNurses", T::Bool, "true", S::Fixed, Plain },
    { "Hospital/AbsenceUntil", T::Int, "0", S::Fixed, Plain },
    { "Hospital/BedExitAlarmEnabled", T::Int, "0", S::Fixed, Plain },
    { "Hospital/BedEdgeAlarmEnabled", T::Int, "0", S::Fixed, Plain },
    { "Hospital/MobilityAlarmTimeout", T::Int, "0", S::Fixed, Plain },
    { "Hospital/MobilityAlarmTestmode", T::Bool, "false", S::Fixed, Plain },
    { "Hospital/AlarmOutPulseLength", T::Int, "1000", S::Fixed, Plain },
    { "Hospital/RestPingInterval", T::Int, "30000", S::Fixed, Plain },
    { "Hospital/BedOccupiedForceThreshold", T::Int, "3500", S::Fixed, Plain },
    { "Hospital/CalibMaxAttempts", T::Int, "3", S::Fixed, Plain },
    { "Hospital/CalibRefreshSecs", T::Int, "300", S::Fixed, Plain },
    // Longest wait for the service's time before the bed is monitored on a plausible local clock.
    { "Hospital/ServiceTimeWaitMs", T::Int, "60000", S::Fixed, Plain },
    // Largest answer of the hospital web service read; a larger one is aborted and fails.
    { "Hospital/MaxAnswerBytes", T::Int, "4194304", S::Fixed, Plain },

    // The remaining groups
    { "dalt/lastAthleteID", T::Text, "", S::Fixed, Plain },
    { "ShowAllDeviceTypes", T::Text, "false", S::Fixed, Plain },
    { "CloudSync/AddressFTP", T::Text, VELKOR_CLOUD_HOST, S::Fixed, Plain },
    { "CloudSync/AddressFTPport", T::Int, "21", S::Fixed, Plain },
    { "CloudSync/User", T::Text, "", S::Fixed, Plain },
    { "CloudSync/Password", T::Text, "", S::Fixed, Encrypted },
    { "CloudSync/FtpPollInterval", T::Int, "60000", S::Fixed, Plain },
    { "CloudSync/Enabled", T::Bool, "true", S::Fixed, Plain },
    { "CloudSync/UseHTTPS", T::Bool, "true", S::Fixed, Plain },
    { "Hospital/Portname", T::Text, "/dev/ttyUSB0", S::Fixed, Plain },
    { "SignalProcessing/LiveProcessIntervalMs", T::Int, "500", S::Fixed, Plain },
    { "SignalProcessing/LiveProcessEnabled", T::Bool, "true", S::Fixed, Plain },
    { "TELBANE/UploadTags", T::Bool, "true", S::Fixed, Plain },
    { "TELBANE/UploadAnchors", T::Bool, "false", S::Fixed, Plain },
    { "TELBANE/NamedPlayerLegLabels", T::Text, "", S::Fixed, Plain },
    { "Screen/NightTimeBegins", T::Int, "22", S::Fixed, Plain },
    { "Screen/NightTimeEnds", T::Int, "7", S::Fixed, Plain },
    { "Screen/BRIGHT_DAYTIME", T::Int, "255", S::Fixed, Plain },
    { "Screen/DARK_DAYTIME", T::Int, "200", S::Fixed, Plain },
    { "Screen/BRIGHT_NIGHTTIME", T::Int, "255", S::Fixed, Plain },
    { "Screen/DARK_NIGHTTIME", T::Int, "200", S::Fixed, Plain },
    { "LocalSensors/HrMac", T::Text, "00:00:00:00:00:00", S::Fixed, Plain },
    { "LocalSensors/HrEnabled", T::Bool, "true", S::Fixed, Plain },
    { "LocalSensors/ConnectionCheckInterval", T::Int, "5000", S::Fixed, Plain },
    { "Cardio/deviceAddress", T::Text, "00:80:25:4b:4b:cf", S::Fixed, Overwrite },
    { "Network/MQTTrate", T::Int, "100", S::Fixed, Plain },
};

// Secrets that older versions stored in clear.
const char* const kMigratedSecrets[] = {
    "Hospital/DevicePassword",
    "Hospital/AccessToken",
};

// Takes the array by reference, so the compiler deduces its length N and the count follows the
// table when rows are added or removed. A plain pointer does not compile here, which rules out
// counting a table that has already decayed. Inside the template, T is the element type and hides
// the alias T for DefaultSettings::Type.
template <typename T, size_t N>
constexpr int countOf(const T (&)[N])
{
    // N is a size_t; the cast matches the int that the callers use as loop bound and index.
    return int(N);
}

} // namespace

// Gives out the rows of all editions together; forceDefaultAppSettings picks those whose edition
// equals its code. For "TELBANE" that is four rows, among them "Network/WifiReceiverActive" as
// true. These must be stored before the defaults are: the default false for that key then finds it
// present and is skipped. The count pointer is written without a test, so it must not be null.
const DefaultSettings::ForcedRow* DefaultSettingsTable::forced(int* count)
{
    *count = countOf(kForced);
    // The array has static storage: the pointer stays valid for the whole run, and the caller must
    // not free it. Values are kept as text and converted by typedValue, where a Bool is true only
    // for exactly "true"; "True" or "1" would become false.
    return kForced;
}

// Finds the log line of an edition by a linear search. Null means only that there is no message,
// not that the code is unknown: "DALT" has forced rows but gets null. The caller has to test the
// pointer before logging it.
const char* DefaultSettingsTable::forcedMessage(const QString& edition)
{
    // The table's struct has no name, so the element type can only be taken with auto; the
    // reference avoids copying the row.
    for (const auto& m : kForcedMessages) {
        // The whole code must match, including case: "KEVRO" finds its row, "kevro" does not. The
        // mixed-case "Pelto" in kForced has to be matched just as exactly.
        if (edition == QLatin1String(m.edition))
            return m.message;
    }
    return nullptr;
}

// Gives out the defaults for all editions in writing order. The caller notes the existing keys
// once, before its loop, so a key listed twice would be written twice on a first start and the
// later row would win. Keep each key to one row. As with forced(), the count pointer must not be
// null.
const DefaultSettings::Row* DefaultSettingsTable::defaults(int* count)
{
    *count = countOf(kDefaults);
    // A row's text is the final value only for S::Fixed. For S::RemoteBranch it is a prefix:
    // "release_" becomes "release_DALT" when the app code name is "DALT". For S::SessionUrl it is
    // ignored and the storage folder's URL is worked out at the moment of writing, which is why
    // those rows hold an empty text.
    return kDefaults;
}

// Independent of the Encrypted flag in kDefaults. "Hospital/AccessToken" is listed although it has
// no default row, and "CloudSync/Password" gives false although its row is encrypted. A key that
// needs both behaviours has to be entered in both tables.
bool DefaultSettingsTable::isMigratedSecret(const QString& key)
{
    for (const char* secret : kMigratedSecrets) {
        // Compares the full key with its group, so "Hospital/DevicePassword" matches and
        // "DevicePassword" alone does not.
        if (key == QLatin1String(secret))
            return true;
    }
    // Any other key, the empty one included, ends here.
    return false;
}
