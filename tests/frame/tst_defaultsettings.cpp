/*
 * Checks what application start-up leaves in the settings file, comparing the raw text on disk as
 * well as the values read back through the helper. Start-up has two layers that must run in order:
 * the forced layer writes the edition's fixed keys, including "selectedApp", and the default layer
 * then fills in what is absent, using that key to choose edition-specific values. The tests cover
 * a first start on an empty file, a later start over user changes, the forced layer of each listed
 * edition, and secrets found as plain text. They share one settings file, which is emptied before
 * each test and data row.
 */
#include "support/TestEnvironment.h"

#include "DefaultSettings.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QUrl>

using VelkorTest::TestEnvironment;

namespace {

// key, type written, and the value as the settings file holds it afterwards.
struct Golden
{
    // Full key as readIni() returns it, with the group in front, or bare for keys of the "General"
    // section.
    const char* key;
    // Type expected from the running process. The file alone could not show it, since an INI file
    // holds "true" or "5" as plain text.
    QVariant::Type type;
    // Text exactly as QSettings escapes it: a tab appears as \t, and a value containing '=' is put
    // in quotes. Entries beginning with '@' are patterns that hospitalFirstStart() resolves.
    const char* stored;
};

// The whole file after the first start of the hospital build. "@session" stands for the URL
// of the default session folder; "@encrypted:" values are cipher text of the given value.
const Golden kHospitalFirstStart[] = {
    // forced
    { "selectedApp", QVariant::Int, "5" },
    { "Hospital/BedSensorEnabled", QVariant::Bool, "true" },
    // defaults
    { "Exporter/exportEmptyLines", QVariant::Bool, "true" },
    { "Exporter/exportSingleCSVFile", QVariant::Bool, "true" },
    { "Exporter/exportSeparateCSVFiles", QVariant::Bool, "false" },
    { "Exporter/exportSeparationChar", QVariant::String, "\\t" },
    { "Exporter/exportFixedWidth", QVariant::Bool, "false" },
    { "Exporter/exportSampleNr", QVariant::Bool, "true" },
    { "Exporter/offsetSampleNr", QVariant::Bool, "false" },
    { "Exporter/exportSampleTime", QVariant::Bool, "false" },
    { "Exporter/compensateSampleNumbers", QVariant::Bool, "false" },
    { "Exporter/exportSecond", QVariant::Bool, "true" },
    { "Exporter/exportDate", QVariant::Bool, "true" },
    { "Exporter/exportStringValues", QVariant::Bool, "true" },
    { "Exporter/sampleLookupTolerance", QVariant::Int, "10" },
    { "KEVRO/export64HzRawData", QVariant::Bool, "false" },
    { "KEVRO/export2sRawData", QVariant::Bool, "true" },
    { "KEVRO/export60sData", QVariant::Bool, "true" },
    { "KEVRO/exportDailyReport", QVariant::Bool, "true" },
    { "KEVRO/exportStats", QVariant::Bool, "false" },
    { "KEVRO/export2sClass", QVariant::Bool, "false" },
    { "KEVRO/AutomaticMode", QVariant::Bool, "true" },
    { "KEVRO/PreferTargetValues", QVariant::Bool, "true" },
    { "KEVRO/BtleWaitInBurst", QVariant::Int, "60" },
    { "KEVRO/BtleBurstTries", QVariant::Int, "2" },
    { "KEVRO/BtleWaitBetweenBursts", QVariant::Int, "120" },
    { "KEVRO/BtleTimeoutAfter", QVariant::Int, "20" },
    { "Network/HostAnnouncerActive", QVariant::Bool, "false" },
    { "Network/WifiReceiverActive", QVariant::Bool, "true" },
    { "Interfaces/AutoConnectWifi", QVariant::Bool, "true" },
    { "Interfaces/AutoConnectBluetooth", QVariant::Bool, "false" },
    { "Interfaces/AutoConnectUsb", QVariant::Bool, "true" },
    { "Updater/RemoteBranch", QVariant::String, "release_BRIXO" },
    { "Updater/FirmwareUrl", QVariant::String, "@url/" },
    { "Updater/HostSoftwareUrl", QVariant::String, "@url/" },
    { "Updater/AutoUpdateToLatestVersion", QVariant::Bool, "false" },
    { "Updater/UpdaterActive", QVariant::Bool, "true" },
    { "ExpertMode", QVariant::Bool, "false" },
    { "dateFormat", QVariant::String, "dd.MM.yy" },
    { "timeFormat", QVariant::String, "hh:mm:ss" },
    { "Logging/LoggingFilter", QVariant::String, "\"*.debug=false\\n*.info=false\"" },
    { "Logging/WriteCommLog", QVariant::Bool, "true" },
    { "Logging/WriteInCommLog", QVariant::Bool, "true" },
    { "Logging/WriteOutCommLog", QVariant::Bool, "true" },
    { "Logging/LogRamUsage", QVariant::Bool, "false" },
    { "Logging/WriteApplicationLog", QVariant::Bool, "false" },
    { "Logging/WriteLogToStdOut", QVariant::Bool, "false" },
    { "Network/WifiBridgeTcpPortData", QVariant::Int, "23456" },
    { "Network/WifiBridgeTcpPortHeartBeat", QVariant::Int, "23457" },
    { "Network/WifiBridgeUdpPort", QVariant::Int, "45678" },
    { "Network/WifiHeartBeatInterval", QVariant::Int, "2000" },
    { "Interfaces/DeviceStateRefreshInterval", QVariant::Int, "10000" },
    { "Network/HostAnnouncerInterval", QVariant::Int, "10000" },
    { "Network/HostAnnouncerTargets", QVariant::String, "" },
    { "Network/WifiBridgeAllowedPeers", QVariant::String, "" },
    { "Gui/GuiScalingFactor", QVariant::Double, "1" },
    { "Gui/GuiShowSplashScreen", QVariant::Bool, "true" },
    { "Gui/GuiShowWelcomeScreen", QVariant::Bool, "true" },
    { "Gui/GuiLanguage", QVariant::String, "en" },
    { "Gui/GuiVirtualKeyboard", QVariant::Bool, "false" },
    { "Network/BeaconScannerUdpPort", QVariant::Int, "23458" },
    { "Network/BeaconAnchorAddresses", QVariant::String, "" },
    { "Proximity/BeaconReceiverEnabled", QVariant::Bool, "true" },
    { "Proximity/thresholdNextProximity", QVariant::Int, "-70" },
    { "Proximity/thresholdRoomLevelProximity", QVariant::Int, "-80" },
    { "Proximity/mSecsToAverage", QVariant::Int, "2000" },
    { "Proximity/ThisAnchorMAC", QVariant::String, "B8:27:EB:7F:E7:3B" },
    { "selectedSession", QVariant::Int, "0" },
    { "sessions", QVariant::String, "@session" },
    { "lastSessionPath", QVariant::String, "@session" },
    { "Network/lastDoriMode", QVariant::Int, "0" },
    { "Network/lastDoriRoundTimeIndex", QVariant::Int, "0" },
    { "Network/lastPayloadSelect", QVariant::Int, "0" },
    { "Network/lastDoriPlace", QVariant::Int, "0" },
    { "Network/WiFiConfigs", QVariant::ByteArray, "@encrypted:" },
    { "Hospital/BedSensorDevice", QVariant::String, "/dev/ttyS0" },
    { "Hospital/SensorInitPollTimeOut", QVariant::Int, "1000" },
    { "Hospital/RestBaseAdress", QVariant::String, "@url/wsDev/" },
    { "Hospital/DepartmentID", QVariant::String, "" },
    { "Hospital/DepartmentName", QVariant::String, "" },
    { "Hospital/RoomId", QVariant::Int, "0" },
    { "Hospital/RoomNumber", QVariant::String, "TestRoom01" },
    { "Hospital/BedId", QVariant::String, "0" },
    { "Hospital/DeviceId", QVariant::String, "-" },
    { "Hospital/DeviceName", QVariant::String, "-" },
    { "Hospital/DevicePassword", QVariant::ByteArray, "@encrypted:-" },
    { "Hospital/nurseFilter", QVariant::String, "nurse" },
    { "Hospital/AutoSaveTimeoutMs", QVariant::Int, "600000" },
    { "Hospital/DisplayTimeoutSeconds", QVariant::Int, "10" },
    { "Hospital/LastVisitedNurseId", QVariant::Int, "0" },
    { "Hospital/BedIdleDetectionTimeout", QVariant::Int, "5000" },
    { "Hospital/LogNurses", QVariant::Bool, "true" },
    { "Hospital/AbsenceUntil", QVariant::Int, "0" },
    { "Hospital/BedExitAlarmEnabled", QVariant::Int, "0" },
    { "Hospital/BedEdgeAlarmEnabled", QVariant::Int, "0" },
    { "Hospital/MobilityAlarmTimeout", QVariant::Int, "0" },
    { "Hospital/MobilityAlarmTestmode", QVariant::Bool, "false" },
    { "Hospital/AlarmOutPulseLength", QVariant::Int, "1000" },
    { "Hospital/RestPingInterval", QVariant::Int, "30000" },
    { "Hospital/BedOccupiedForceThreshold", QVariant::Int, "3500" },
    { "Hospital/CalibMaxAttempts", QVariant::Int, "3" },
    { "Hospital/CalibRefreshSecs", QVariant::Int, "300" },
    { "Hospital/ServiceTimeWaitMs", QVariant::Int, "60000" },
    { "Hospital/MaxAnswerBytes", QVariant::Int, "4194304" },
    { "dalt/lastAthleteID", QVariant::String, "" },
    { "ShowAllDeviceTypes", QVariant::String, "false" },
    { "CloudSync/AddressFTP", QVariant::String, "@host" },
    { "CloudSync/AddressFTPport", QVariant::Int, "21" },
    { "CloudSync/User", QVariant::String, "" },
    { "CloudSync/Password", QVariant::ByteArray, "@encrypted:" },
    { "CloudSync/FtpPollInterval", QVariant::Int, "60000" },
    { "CloudSync/Enabled", QVariant::Bool, "true" },
    { "CloudSync/UseHTTPS", QVariant::Bool, "true" },
    { "Hospital/Portname", QVariant::String, "/dev/ttyUSB0" },
    { "SignalProcessing/LiveProcessIntervalMs", QVariant::Int, "500" },
    { "SignalProcessing/LiveProcessEnabled", QVariant::Bool, "true" },
    { "TELBANE/UploadTags", QVariant::Bool, "true" },
    { "TELBANE/UploadAnchors", QVariant::Bool, "false" },
    { "TELBANE/NamedPlayerLegLabels", QVariant::String, "" },
    { "Screen/NightTimeBegins", QVariant::Int, "22" },
    { "Screen/NightTimeEnds", QVariant::Int, "7" },
    { "Screen/BRIGHT_DAYTIME", QVariant::Int, "255" },
    { "Screen/DARK_DAYTIME", QVariant::Int, "200" },
    { "Screen/BRIGHT_NIGHTTIME", QVariant::Int, "255" },
    { "Screen/DARK_NIGHTTIME", QVariant::Int, "200" },
    { "LocalSensors/HrMac", QVariant::String, "00:00:00:00:00:00" },
    { "LocalSensors/HrEnabled", QVariant::Bool, "true" },
    { "LocalSensors/ConnectionCheckInterval", QVariant::Int, "5000" },
    { "Cardio/deviceAddress", QVariant::String, "00:80:25:4b:4b:cf" },
    { "Network/MQTTrate", QVariant::Int, "100" },
};

// The settings file as text: "group/key" -> value text as written ("General" keys bare).
QMap<QString, QString> readIni()
{
    // A QMap keeps its keys sorted, so iterating over the result gives a stable order whatever the
    // order in the file.
    QMap<QString, QString> values;
    QFile f(TestEnvironment::instance()->settingsFile());
    // A file that cannot be opened counts as having no settings. The forcedLayer() rows that
    // expect nothing to be written can thus compare against an empty text.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QString group;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // A section line sets the prefix for the keys after it, until the next section line.
        if (line.startsWith('[') && line.endsWith(']')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Only the first '=' separates key and value, so a value such as "*.debug=false..." stays
        // whole. Line breaks inside values are escaped by QSettings and do not split a line.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // QSettings puts keys without a group under [General]. Dropping that name gives back the
        // key the program uses, for example "selectedApp" and not "General/selectedApp".
        values.insert(group == "General" ? key : group + '/' + key, line.mid(eq + 1).trimmed());
    }
    return values;
}

// A byte-array value as the settings file writes it (quoted when it holds ',', ';' or '=').
bool isByteArrayText(const QString& stored)
{
    // QSettings marks a stored QByteArray with this prefix. Encrypted values are byte arrays, so
    // the prefix tells cipher text from a plain string; both forms are needed because cipher bytes
    // may or may not force quoting.
    return stored.startsWith("@ByteArray(") || stored.startsWith("\"@ByteArray(");
}

// One start of the program. The forced layer comes first because the defaults depend on the
// "selectedApp" it writes, such as the release branch name.
void startUp(const QString& edition = "BRIXO")
{
    DefaultSettings::forceDefaultAppSettings(edition);
    DefaultSettings::setupDefaultSettings();
}

// Reads a key with the decrypt flag set. This is more than a read: if the file still holds plain
// text, the call also replaces it there with cipher text, as clearSecretsAreEncryptedOnFirstRead()
// shows.
QString decrypted(const QString& key)
{
    return QString::fromUtf8(Helper::getInstance()->getSetting(key, true).toByteArray());
}

} // namespace

class TestDefaultSettings : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row. An empty file is a precondition of the tests that
    // compare its complete contents.
    void init();

    void hospitalFirstStart();
    void laterStartKeepsUserValues();
    void forcedLayer_data();
    void forcedLayer();
    void clearSecretsAreEncryptedOnFirstRead_data();
    void clearSecretsAreEncryptedOnFirstRead();
};

void TestDefaultSettings::init()
{
    TestEnvironment::clearSettings();
}

void TestDefaultSettings::hospitalFirstStart()
{
    // The message is matched as a whole, so the blanks at both ends belong to it.
    QTest::ignoreMessage(QtDebugMsg, " Lintra app chosen ");
    // Called without an argument, the function takes the edition of the build and returns its
    // code. The table above therefore holds for a build of this edition only.
    QCOMPARE(DefaultSettings::forceDefaultAppSettings(), QString("BRIXO")); // the build's edition
    DefaultSettings::setupDefaultSettings();

    const QString session = "file://" + TestEnvironment::instance()->documents() + "/VelkorBRIXO/Storage";
    // Read once, before the loop asks the helper for anything, so all comparisons use the file as
    // start-up left it.
    const QMap<QString, QString> file = readIni();
    QStringList expectedKeys;
    for (const Golden& g : kHospitalFirstStart) {
        const QString key = QLatin1String(g.key);
        expectedKeys.append(key);
        // Checked apart from the value, because value() returns an empty string for a missing key
        // and several expected values are empty.
        QVERIFY2(file.contains(key), g.key);
        const QString stored = file.value(key);
        const QString want = QLatin1String(g.stored);
        if (want == "@session") {
            QCOMPARE(stored, session);
        } else if (want.startsWith("@encrypted:")) {
            // Cipher text is not compared literally. It must be stored as a byte array and decrypt
            // to the text after the 11 characters of "@encrypted:", so "@encrypted:-" expects "-"
            // and "@encrypted:" an empty value.
            QVERIFY2(isByteArrayText(stored), qPrintable(key + "=" + stored));
            QCOMPARE(decrypted(key), want.mid(11));
        } else if (want.startsWith("@url")) {
            QVERIFY2(stored.startsWith("https://") && stored.endsWith(want.mid(4)), qPrintable(key + "=" + stored));
        } else if (want == "@host") {
            // A bare host name is required, with no scheme, path or port in it; the port has its
            // own key.
            QVERIFY2(!stored.isEmpty() && !stored.contains('/') && !stored.contains(':'), qPrintable(stored));
        } else {
            QVERIFY2(stored == want, qPrintable(key + "=" + stored));
        }
        // The store of this process still holds the values with the types they were written with.
        QCOMPARE(Helper::getInstance()->getSetting(key).type(), g.type);
    }
    QStringList fileKeys = file.keys();
    fileKeys.sort();
    expectedKeys.sort();
    // The loop finds keys that are missing or wrong; this comparison of the sorted lists also
    // finds keys that start-up wrote but the table does not name. A new default therefore needs a
    // new table row.
    QCOMPARE(fileKeys, expectedKeys);

    // The default session is the base path.
    QCOMPARE(Helper::getInstance()->getBasePath(), TestEnvironment::instance()->documents() + "/VelkorBRIXO/Storage/");
}

// Start-up must tell a key that exists from one that is absent: user values survive the second
// start, except for the forced keys and the one address that is written each time.
void TestDefaultSettings::laterStartKeepsUserValues()
{
    startUp();
    VelkorHelper* h = VelkorHelper::getInstance();
    h->setSetting("Gui/GuiLanguage", "ge");
    // An empty text is a value the user chose, so the default "TestRoom01" must not come back.
    h->setSetting("Hospital/RoomNumber", "");
    h->setSetting("Network/HostAnnouncerActive", true);
    h->setSetting("Updater/UpdaterActive", false);
    h->setSetting("Hospital/LastVisitedNurseId", 17);
    h->setSetting("Cardio/deviceAddress", "11:22:33:44:55:66");
    // Another edition's number, to show that the edition passed to the start wins over the one
    // stored.
    h->setSetting("selectedApp", 2);
    h->setSetting("sessions", QStringList { "file:///data/a", "file:///data/b" });
    // The third argument asks for encryption, so the second start meets cipher text and must
    // neither replace it nor encrypt it again.
    h->setSetting("CloudSync/Password", "pw", true);

    startUp();
    const QMap<QString, QString> file = readIni();
    QCOMPARE(file.value("Gui/GuiLanguage"), QString("ge"));
    QCOMPARE(file.value("Hospital/RoomNumber"), QString(""));
    // A string list is written as one line joined by a comma and a blank; both entries must
    // survive, in order.
    QCOMPARE(file.value("sessions"), QString("file:///data/a, file:///data/b"));
    QCOMPARE(decrypted("CloudSync/Password"), QString("pw"));
    // Forced keys are reset, and the cardio address is rewritten at every start.
    QCOMPARE(file.value("Network/HostAnnouncerActive"), QString("false"));
    QCOMPARE(file.value("Updater/UpdaterActive"), QString("true"));
    QCOMPARE(file.value("Hospital/LastVisitedNurseId"), QString("0"));
    QCOMPARE(file.value("Cardio/deviceAddress"), QString("00:80:25:4b:4b:cf"));
    QCOMPARE(file.value("selectedApp"), QString("5"));
}

// Each row gives the edition code, the debug message it logs (empty for none) and the complete
// file afterwards. The pairs in "written" must be in sorted order, in which capitals precede small
// letters, so "selectedApp" comes last.
void TestDefaultSettings::forcedLayer_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("written");
    QTest::newRow("MIRVO") << "MIRVO" << "" << "Network/HostAnnouncerActive=false;selectedApp=0";
    QTest::newRow("DALT") << "DALT" << ""
                          << "Exporter/exportDate=false;Exporter/exportSampleNr=true;Exporter/exportSampleTime=true;"
                             "Exporter/exportSecond=false;Exporter/offsetSampleNr=true;Network/HostAnnouncerActive=false;selectedApp=3";
    // The only edition here that forces the host announcer on; the others force it off or, like
    // the next row, leave the key alone.
    QTest::newRow("TELBANE") << "TELBANE" << ""
                             << "Interfaces/AutoConnectWifi=true;Network/HostAnnouncerActive=true;Network/WifiReceiverActive=true;selectedApp=2";
    QTest::newRow("Pelto") << "Pelto" << "" << "selectedApp=4";
    QTest::newRow("KEVRO") << "KEVRO" << " KEVRO app chosen "
                           << "Exporter/exportDate=true;Interfaces/AutoConnectBluetooth=false;Interfaces/AutoConnectWifi=false;"
                              "Network/HostAnnouncerActive=false;Network/WifiReceiverActive=false;selectedApp=1";
    QTest::newRow("BRIXO") << "BRIXO" << " Lintra app chosen "
                           << "Hospital/BedSensorEnabled=true;Hospital/LastVisitedNurseId=0;Interfaces/AutoConnectBluetooth=false;"
                              "Interfaces/AutoConnectWifi=true;Network/HostAnnouncerActive=false;Network/WifiReceiverActive=true;"
                              "Updater/UpdaterActive=true;selectedApp=5";
    QTest::newRow("QUENTOR") << "QUENTOR" << " QUENTOR app chosen "
                             << "Interfaces/AutoConnectBluetooth=false;Network/HostAnnouncerActive=false;selectedApp=6";
    // Codes that match no edition write nothing at all, not even "selectedApp". The match is
    // exact, so "brixo" is as unknown as "XYZ".
    QTest::newRow("unknown") << "XYZ" << "" << "";
    QTest::newRow("case matters") << "brixo" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestDefaultSettings::forcedLayer()
{
    QFETCH(QString, edition);
    QFETCH(QString, message);
    QFETCH(QString, written);
    if (!message.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    // The code is handed back unchanged, also when it is unknown or empty.
    QCOMPARE(DefaultSettings::forceDefaultAppSettings(edition), edition);
    QStringList pairs;
    const QMap<QString, QString> file = readIni();
    for (auto it = file.begin(); it != file.end(); ++it)
        pairs.append(it.key() + '=' + it.value());
    pairs.sort();
    // Comparing the whole file as one text also catches keys that an edition should not force. An
    // empty file gives an empty text, which is what the unknown codes expect.
    QCOMPARE(pairs.join(';'), written);

    // Without "selectedApp" every reader takes the raw-data edition; with it, the edition's own.
    DefaultSettings::setupDefaultSettings();
    // An empty "written" marks a code that was not recognised. "KEVRO" then leads to
    // "release_KEVRO", while "XYZ" falls back to "release_MIRVO".
    const QString code = written.isEmpty() ? QString() : edition;
    QCOMPARE(readIni().value("Updater/RemoteBranch"), "release_" + (code.isEmpty() ? QString("MIRVO") : code));
    // The default layer must not add "selectedApp" itself, so after an unknown code the key is
    // still absent.
    QCOMPARE(readIni().contains("selectedApp"), !written.isEmpty());
}

void TestDefaultSettings::clearSecretsAreEncryptedOnFirstRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The comma and '=' are characters that QSettings has to quote in plain text, so this row also
    // shows that such a secret comes through whole.
    QTest::newRow("device password") << "Hospital/DevicePassword" << "s3cret,with=odd chars";
    QTest::newRow("access token") << "Hospital/AccessToken" << "eyJhbGciOi.token";
    // An empty secret is the special case: there is nothing to hide, and it stays as it is.
    QTest::newRow("empty") << "Hospital/AccessToken" << "";
}

void TestDefaultSettings::clearSecretsAreEncryptedOnFirstRead()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // As an older version left it: plain text in the file.
    {
        // The inner scope matters: destroying this object writes its changes to the file, so the
        // plain text is on disk before the helper reads the key.
        QSettings raw(TestEnvironment::instance()->settingsFile(), QSettings::IniFormat);
        raw.setValue(key, value);
    }
    // The first read returns the plain value and, as a side effect, writes the encrypted form. The
    // file is read only after it for that reason.
    QCOMPARE(decrypted(key), value);
    const QString stored = readIni().value(key);
    if (value.isEmpty()) {
        QCOMPARE(stored, QString(""));
    } else {
        QVERIFY2(isByteArrayText(stored), qPrintable(stored));
        // Being a byte array does not prove encryption, so the first six characters of the secret,
        // such as "s3cret", must not show up in the stored text.
        QVERIFY(!stored.contains(value.left(6)));
    }
    // The second read takes the other path, from cipher text, and must give the same value as the
    // first.
    QCOMPARE(decrypted(key), value);

    // A first start over such a file keeps the value (encrypted once read).
    startUp();
    // The default layer must treat the stored secret as present; otherwise the device password
    // would be reset to its default "-".
    QCOMPARE(decrypted(key), value);
}

VELKOR_TEST_GUILESS_MAIN(TestDefaultSettings)
#include "tst_defaultsettings.moc"
