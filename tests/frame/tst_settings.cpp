/*
 * Checks how the settings singletons Helper and VelkorHelper store, encrypt and reread values in
 * one INI file, and how the session settings in that file turn into a base path. Each test starts
 * from cleared settings and a reset settings key, writes through a helper, then reads back through
 * the same helper, the other one or a plain QSettings on the file. The base path tests write
 * "sessions" and "selectedSession" and follow the result into the session name and the log path.
 * Expected warnings are registered before the call that emits them, because a registered message
 * that does not arrive fails the test.
 */
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Security/SettingsKey.h"
#include "StorageSessions.h"
#include "VelkorHelper.h"

#include <QFile>
#include <QSettings>
#include <QUrl>

using VelkorTest::TestEnvironment;

// Qt Test finds its work by slot name: init() runs before each test function and before each data
// row, and a slot ending in _data feeds the function of the same name. Renaming one half of such a
// pair breaks it.
class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void roundTrip_data();
    void roundTrip();
    void absentKeys();
    void settingExistsIsExact();
    void defaultKeepsExistingEmptyValue();
    void revisionFollowsWrites();
    void encryptedIsByteArrayAndRandomised();
    void encryptedWithExplicitKey();
    void plainValueReadEncryptedIsEmpty();
    void missingKeyFile();
    void keyFileCreatedPrivate();

    void basePath_data();
    void basePath();
    void basePathKeptUntilSessionsWritten();
    void emptySessionList();
    void deleteSession();
    void basePathWritable();
    void interfacesThread();
};

// The variable is removed before the key is reset, so the next use of the key no longer sees a
// path left by missingKeyFile() or keyFileCreatedPrivate().
void TestSettings::init()
{
    TestEnvironment::clearSettings();
    qunsetenv(SettingsKey::environmentVariable());
    SettingsKey::reset();
}

void TestSettings::roundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << "Exporter/exportSeparator" << QVariant(QString(";"));
    QTest::newRow("int") << "selectedApp" << QVariant(5);
    QTest::newRow("bool") << "Logging/WriteApplicationLog" << QVariant(true);
    QTest::newRow("list") << "sessions" << QVariant(QStringList { "file:///a", "file:///b" });
    // The explicit length 3 matters: the array starts with a zero byte, and without the length it
    // would end there and be empty.
    QTest::newRow("bytes") << "Blob/x" << QVariant(QByteArray("\x00\x01\xff", 3));
    // An empty text must come back as a valid value, unlike a key that was never written.
    QTest::newRow("empty") << "Hospital/Empty" << QVariant(QString(""));
}

void TestSettings::roundTrip()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    Helper::getInstance()->setSetting(key, value);
    const QVariant back = Helper::getInstance()->getSetting(key);
    // Checked first because an invalid QVariant converts to 0, false or an empty text, which would
    // let the "empty" row pass for a lost key.
    QVERIFY(back.isValid());
    // A value read from an INI file can come back as text, so both sides are converted to the type
    // that was written instead of comparing the variants themselves.
    if (value.type() == QVariant::Int)
        QCOMPARE(back.toInt(), value.toInt());
    else if (value.type() == QVariant::Bool)
        QCOMPARE(back.toBool(), value.toBool());
    else if (value.type() == QVariant::StringList)
        QCOMPARE(back.toStringList(), value.toStringList());
    else if (value.type() == QVariant::ByteArray)
        QCOMPARE(back.toByteArray(), value.toByteArray());
    else
        QCOMPARE(back.toString(), value.toString());
    // The other singleton opens the same file.
    QCOMPARE(VelkorHelper::getInstance()->getSetting(key).toString(), back.toString());
}

// A missing key reads differently in the two modes: the plain read gives an invalid QVariant, the
// encrypted read a valid but empty byte array. A caller of the encrypted read therefore cannot use
// isValid() to detect a missing key.
void TestSettings::absentKeys()
{
    QVERIFY(!Helper::getInstance()->getSetting("No/Such").isValid());
    const QVariant enc = Helper::getInstance()->getSetting("No/Such", true);
    QVERIFY(enc.isValid());
    QCOMPARE(enc.type(), QVariant::ByteArray);
    QVERIFY(enc.toByteArray().isEmpty());
}

void TestSettings::settingExistsIsExact()
{
    // The stored value is false on purpose: existence must depend on the key, not on the value.
    // The two lookups that fail differ only in the case of one letter and in the missing group.
    Helper::getInstance()->setSetting("Exporter/exportFixedWidth", false);
    QVERIFY(Helper::getInstance()->settingExists("Exporter/exportFixedWidth"));
    QVERIFY(!Helper::getInstance()->settingExists("exporter/exportFixedWidth"));
    QVERIFY(!Helper::getInstance()->settingExists("exportFixedWidth"));
}

// A default is written only when the key is absent. "CloudSync/User" exists with an empty text, so
// "admin" is dropped, while the absent "CloudSync/Other" takes "x".
void TestSettings::defaultKeepsExistingEmptyValue()
{
    Helper* h = Helper::getInstance();
    h->setSetting("CloudSync/User", QString(""));
    h->setDefaultSetting("CloudSync/User", QString("admin"));
    QCOMPARE(h->getSetting("CloudSync/User").toString(), QString(""));
    h->setDefaultSetting("CloudSync/Other", QString("x"));
    QCOMPARE(h->getSetting("CloudSync/Other").toString(), QString("x"));
}

// Readers that keep values reuse them while the revision stands: every write moves it, reads and
// a default that finds its key do not.
void TestSettings::revisionFollowsWrites()
{
    Helper* h = Helper::getInstance();
    // The counter is static and may already have moved in earlier tests, so only changes are
    // compared, not absolute values.
    quint64 last = Helper::settingsRevision();
    // Each call also advances last, so it reports just the writes since the previous call and the
    // steps below do not influence each other.
    auto moved = [&last]() {
        const quint64 now = Helper::settingsRevision();
        const bool changed = now != last;
        last = now;
        return changed;
    };
    h->setSetting("Hospital/MobilityAlarmTimeout", 2);
    QVERIFY(moved());
    h->getSetting("Hospital/MobilityAlarmTimeout");
    // The key holds 2 from the write above, so the default 4 is not stored and the revision must
    // stay where it is.
    h->setDefaultSetting("Hospital/MobilityAlarmTimeout", 4);
    QVERIFY(!moved());
    // This key is absent after init(), so the same call now does write and has to be noticed.
    h->setDefaultSetting("Hospital/BedIdleDetectionTimeout", 5000);
    QVERIFY(moved());
    h->setSetting("Hospital/DevicePassword", "secret", true);
    QVERIFY(moved());
    // Changing the company and product counts as a write, so readers drop the values they kept.
    h->setCompanyAndProduct("Velkor", "Velkor");
    QVERIFY(moved());
}

void TestSettings::encryptedIsByteArrayAndRandomised()
{
    Helper* h = Helper::getInstance();
    h->setSetting("CloudSync/Password", QString("abc"), true);
    // A separate QSettings on the same file shows the stored form, without the decryption that
    // getSetting() applies.
    QSettings raw(TestEnvironment::instance()->settingsFile(), QSettings::IniFormat);
    const QByteArray first = raw.value("CloudSync/Password").toByteArray();
    QCOMPARE(raw.value("CloudSync/Password").type(), QVariant::ByteArray);
    // Pins the first byte of the stored form to 3. A change in how encrypted values begin shows up
    // here, before existing settings files become unreadable.
    QCOMPARE(int(quint8(first.at(0))), 3);
    QVERIFY(!first.contains("abc"));
    QCOMPARE(QString::fromUtf8(h->getSetting("CloudSync/Password", true).toByteArray()), QString("abc"));

    QFile ini(TestEnvironment::instance()->settingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // QSettings may quote the value when the cipher bytes need it.
    const QByteArray iniText = ini.readAll();
    QVERIFY(iniText.contains("Password=@ByteArray(") || iniText.contains("Password=\"@ByteArray("));
    ini.close();

    // Writing the same text again must give other cipher bytes. Two writes may match by chance, so
    // up to eight are tried and one difference is enough.
    QByteArray second;
    for (int i = 0; i < 8; ++i) {
        h->setSetting("CloudSync/Password", QString("abc"), true);
        // Makes raw take up what the helper has just written; otherwise it could keep answering
        // with the earlier value.
        raw.sync();
        second = raw.value("CloudSync/Password").toByteArray();
        if (second != first)
            break;
    }
    QVERIFY(second != first);
    // The latest cipher text differs from the first, yet it must still decrypt to the same text.
    QCOMPARE(QString::fromUtf8(h->getSetting("CloudSync/Password", true).toByteArray()), QString("abc"));
}

// The last argument replaces the default key for one call. The reader has to pass the same number
// as the writer: 0x1234 gives "net" back, while 0x4321 gives an empty array and not garbled bytes.
void TestSettings::encryptedWithExplicitKey()
{
    Helper* h = Helper::getInstance();
    h->setSetting("Network/WiFiConfigs", QString("net"), true, 0x1234);
    QCOMPARE(QString::fromUtf8(h->getSetting("Network/WiFiConfigs", true, 0x1234).toByteArray()), QString("net"));
    QVERIFY(h->getSetting("Network/WiFiConfigs", true, 0x4321).toByteArray().isEmpty());
}

// Nothing converts a plain value when it is read as encrypted: the read warns and returns empty,
// and the stored text stays as it was for a plain read.
void TestSettings::plainValueReadEncryptedIsEmpty()
{
    Helper* h = Helper::getInstance();
    h->setSetting("CloudSync/Password", QString("clear"));
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    QVERIFY(h->getSetting("CloudSync/Password", true).toByteArray().isEmpty());
    QCOMPARE(h->getSetting("CloudSync/Password").toString(), QString("clear"));
}

void TestSettings::missingKeyFile()
{
    // A key file that cannot be created: one warning, empty reads, nothing stored in clear.
    qputenv(SettingsKey::environmentVariable(), "/proc/velkor-no-such-dir/settings.key");
    // The key has to be reset after the variable changes, so that the next use looks at the new
    // path.
    SettingsKey::reset();
    Helper* h = Helper::getInstance();
    // The first warning concerns the key file, the second the value that was dropped for want of a
    // key. Both come from the single write below.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be read or created"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not written: no settings key"));
    h->setSetting("CloudSync/Password", QString("abc"), true);
    QVERIFY(!h->settingExists("CloudSync/Password"));
    QVERIFY(h->getSetting("CloudSync/Password", true).toByteArray().isEmpty());
}

void TestSettings::keyFileCreatedPrivate()
{
    const QString path = TestEnvironment::instance()->makeTempDir("key") + "/k.key";
    qputenv(SettingsKey::environmentVariable(), path.toLocal8Bit());
    SettingsKey::reset();
    // The first request for the key creates the file, so the checks on the file must come after
    // this line.
    const quint64 key = SettingsKey::defaultKey();
    QVERIFY(key != 0);
    QVERIFY(QFile::exists(path));
    // Masks out the owner bits: whatever the owner may do, no read or write right may remain for
    // group or others.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    // Makes the next request go back to the file. A newly drawn key would leave values encrypted
    // earlier unreadable.
    SettingsKey::reset();
    QCOMPARE(SettingsKey::defaultKey(), key); // read back, not drawn again
}

void TestSettings::basePath_data()
{
    QTest::addColumn<QVariant>("sessions");
    QTest::addColumn<QVariant>("selected");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");

    const QStringList two { "file:///data/a", "file:///data/b" };
    QTest::newRow("index 1") << QVariant(two) << QVariant(1) << "/data/b/" << "b";
    QTest::newRow("index 0") << QVariant(two) << QVariant(0) << "/data/a/" << "a";
    // The invalid QVariant makes basePath() skip writing "selectedSession"; a missing index then
    // counts as 0.
    QTest::newRow("index absent") << QVariant(two) << QVariant() << "/data/a/" << "a";
    // The list has the indexes 0 and 1, so 2 and -1 lie outside it. They give no base path instead
    // of falling back to the first session.
    QTest::newRow("index 2") << QVariant(two) << QVariant(2) << "" << "";
    QTest::newRow("index -1") << QVariant(two) << QVariant(-1) << "" << "";
    // One session may be stored as plain text instead of a list; it is then entry 0.
    QTest::newRow("single text") << QVariant(QString("file:///data/c")) << QVariant(0) << "/data/c/" << "c";
    QTest::newRow("trailing slash") << QVariant(QString("file:///data/c/")) << QVariant(0) << "/data/c/" << "c";
    QTest::newRow("not a file url") << QVariant(QString("http://host/x")) << QVariant(0) << "" << "";
    QTest::newRow("bare path") << QVariant(QString("data/x")) << QVariant(0) << "" << "";
    QTest::newRow("empty entry") << QVariant(QStringList { "" , "file:///d" }) << QVariant(0) << "" << "";
    // The root of the file system is a local folder, but it is not accepted as a session.
    QTest::newRow("root") << QVariant(QString("file:///")) << QVariant(0) << "" << "";
}

void TestSettings::basePath()
{
    QFETCH(QVariant, sessions);
    QFETCH(QVariant, selected);
    QFETCH(QString, base);
    QFETCH(QString, name);
    Helper* h = Helper::getInstance();
    h->setSetting("sessions", sessions);
    if (selected.isValid())
        h->setSetting("selectedSession", selected);
    QCOMPARE(h->getBasePath(), base);
    QCOMPARE(VelkorHelper::getInstance()->getBasePath(), base);
    QCOMPARE(h->getSessionName(), name);
    // The log folder is appended to whatever the base is, so without a session the result is the
    // bare "ApplicationLog/".
    QCOMPARE(h->getAppLogPath(), base + "ApplicationLog/");
}

// Stored objects ask for the base path at every load: it is resolved once and kept until one of
// the two session settings is written (through the helper, as the screens and the profile
// dialog do) or a writer that goes past the helper says so.
void TestSettings::basePathKeptUntilSessionsWritten()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    h->setSetting("sessions", QStringList { "file:///data/a", "file:///data/b" });
    h->setSetting("selectedSession", 0);
    QCOMPARE(h->getBasePath(), QString("/data/a/"));
    {
        // The inner block ends the life of raw, and its destructor writes the new index to the
        // file before the helper is used again.
        QSettings raw(TestEnvironment::instance()->settingsFile(), QSettings::IniFormat);
        raw.setValue("selectedSession", 1);
    }
    // A write to an unrelated key must leave the kept path alone. If it caused a new lookup, the
    // index 1 written above would already give "/data/b/".
    h->setSetting("Gui/GuiLanguage", "de");
    QCOMPARE(h->getBasePath(), QString("/data/a/"));
    Helper::basePathChanged();
    QCOMPARE(h->getBasePath(), QString("/data/b/"));

    h->setSetting("selectedSession", 0);
    QCOMPARE(h->getBasePath(), QString("/data/a/"));
    // The new list has one entry and the index is still 0, so the path changes through the list
    // alone.
    h->setSessionSetting({ "file:///data/c" });
    QCOMPARE(h->getBasePath(), QString("/data/c/"));
    h->setSessionSetting({});
    QCOMPARE(h->getBasePath(), QString());
}

void TestSettings::emptySessionList()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    h->setSessionSetting({ "file:///data/a" });
    QCOMPARE(h->getSessionSetting(), QStringList { "file:///data/a" });
    // Clearing the list also clears the index, so no old selection is applied to a list that is
    // filled later.
    h->setSessionSetting({});
    QCOMPARE(h->getSetting("sessions").toString(), QString(""));
    QCOMPARE(h->getSetting("selectedSession").toString(), QString(""));
    QVERIFY(h->getSessionSetting().isEmpty());
    QCOMPARE(h->getBasePath(), QString());
}

void TestSettings::deleteSession()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    const QString a = TestEnvironment::instance()->makeTempDir("sessA");
    const QString b = TestEnvironment::instance()->makeTempDir("sessB");
    const QString other = TestEnvironment::instance()->makeTempDir("notASession");
    // Leaves a file in the folder, so the successful removal further down has to work on a folder
    // with content.
    QFile(b + "/x.zdm").open(QIODevice::WriteOnly);
    const QString urlA = QUrl::fromLocalFile(a).toString();
    const QString urlB = QUrl::fromLocalFile(b).toString();
    h->setSessionSetting({ urlA, urlB });
    h->setSetting("selectedSession", 0);

    // One registration covers one message, so each refused call needs its own. The refusals are
    // for an empty entry, the root, the home folder, the selected session and a folder that is not
    // in the list.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing"));
    QVERIFY(!h->deleteSession(""));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing"));
    QVERIFY(!h->deleteSession("file:///"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing"));
    QVERIFY(!h->deleteSession(QUrl::fromLocalFile(QDir::homePath()).toString()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing"));
    QVERIFY(!h->deleteSession(urlA)); // the selected one
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refusing"));
    QVERIFY(!h->deleteSession(QUrl::fromLocalFile(other).toString())); // not listed
    QVERIFY(QDir(a).exists());
    QVERIFY(QDir(other).exists());

    // Only a folder the program created as a session (it carries the marker) is removed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not create it"));
    QVERIFY(!h->deleteSession(urlB));
    QVERIFY(QDir(b).exists());
    // Opening for writing is enough to create the marker. It stays empty, so its presence decides
    // and not its content.
    QFile(b + "/" + StorageSessions::markerFileName()).open(QIODevice::WriteOnly);
    QVERIFY(h->deleteSession(urlB));
    QVERIFY(!QDir(b).exists());
    QVERIFY(h->deleteSession(urlB)); // already gone counts as removed
}

void TestSettings::basePathWritable()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    const QString dir = TestEnvironment::instance()->makeTempDir("writable");
    // The folder already holds a file of the user. The check for write access must neither
    // overwrite nor remove it, nor leave a file of its own behind, which the folder listing below
    // confirms.
    QFile existing(dir + "/test.txt");
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    h->setSessionSetting({ QUrl::fromLocalFile(dir).toString() });
    h->setSetting("selectedSession", 0);
    QVERIFY(h->isBasePathWritable());
    QVERIFY(QFile::exists(dir + "/test.txt"));
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList { "test.txt" });

    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool root = QFileInfo(dir).isWritable(); // root ignores permissions
    if (!root)
        QVERIFY(!h->isBasePathWritable());
    // Gives the write right back, because files in a folder without it cannot be deleted by a
    // normal user.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A folder that does not exist counts as not writable.
    h->setSessionSetting({ QUrl::fromLocalFile(dir + "/missing").toString() });
    QVERIFY(!h->isBasePathWritable());
}

void TestSettings::interfacesThread()
{
    QThread* t = VelkorHelper::getInstance()->getInterfacesThread();
    QVERIFY(t);
    QCOMPARE(t->objectName(), QString("InterfacesThread"));
    QVERIFY(t->isRunning());
    // The two singletons are separate objects. That is why other tests compare what both of them
    // read after only one has written.
    QVERIFY(VelkorHelper::getInstance() != static_cast<Helper*>(Helper::getInstance()));
}

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code is included at the end,
// after the class definition it needs.
VELKOR_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
