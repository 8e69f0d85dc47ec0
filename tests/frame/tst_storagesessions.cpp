/*
 * Runs the session operations of VelkorHelper on real temporary folders: create, select, remove
 * and delete, plus the storage of the cloud password. init() gives each case the same start, with
 * a default session at index 0 and an empty parent folder in which sessions may be created. The
 * tests then compare three things that have to agree: the stored list, the index in
 * "selectedSession" and the folders on disk. The marker file links them, since creating or
 * selecting a session may write it and deleting depends on it.
 */
#include "support/TestEnvironment.h"

#include "Security/SettingsKey.h"
#include "StorageSessions.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest/QtTest>

using VelkorTest::TestEnvironment;

// The profile dialog's session operations: new sessions are new empty folders with a marker,
// only marked folders are deleted, and removing an entry corrects "selectedSession" at once.
class TestStorageSessions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void createAcceptsOnlyValidNames_data();
    void createAcceptsOnlyValidNames();
    void createRefusesExistingSessionOrFolder();
    void removeFixesSelection_data();
    void removeFixesSelection();
    void deleteOnlyMarkedFoldersWithoutOtherSessions();
    void selectMarksOnlyAPlainStorageTree();
    void cloudPasswordStaysEncrypted();

private:
    // The parent folder is kept both as a path, for checks on disk, and as a URL, the form the
    // session list uses. init() sets all three members again before each test and data row.
    QString m_parent;
    QString m_parentUrl;
    QString m_defaultUrl;
};

// Creation is allowed only below a session root, and "lastSessionPath" makes the parent folder
// one. Without that line createSession() would refuse, as it does for the "elsewhere" folder
// further down.
void TestStorageSessions::init()
{
    TestEnvironment::clearSettings();
    m_parent = TestEnvironment::instance()->makeTempDir("sessions");
    m_parentUrl = QUrl::fromLocalFile(m_parent).toString();
    const QString defaultFolder = TestEnvironment::instance()->makeTempDir("Documents");
    m_defaultUrl = QUrl::fromLocalFile(defaultFolder).toString();
    VelkorHelper* h = VelkorHelper::getInstance();
    h->setSessionSetting({ m_defaultUrl });
    h->setSetting("selectedSession", 0);
    h->setSetting("lastSessionPath", m_parentUrl);
}

void TestStorageSessions::createAcceptsOnlyValidNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("one char") << "a" << true;
    // "Ab9_-" has 5 characters and 15 times x makes 20, the longest name accepted. The next row
    // adds one more and fails.
    QTest::newRow("20 chars, all classes") << "Ab9_-xxxxxxxxxxxxxxx" << true;
    QTest::newRow("21 chars") << "Ab9_-xxxxxxxxxxxxxxxx" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "a b" << false;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    // The two bytes are one letter in UTF-8. It is refused although it is a letter, so only the
    // plain Latin ones pass.
    QTest::newRow("umlaut") << QString::fromUtf8("\xc3\xa4") << false;
}

void TestStorageSessions::createAcceptsOnlyValidNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    VelkorHelper* h = VelkorHelper::getInstance();
    const QString url = h->createSession(m_parentUrl, name);
    QCOMPARE(!url.isEmpty(), accepted);
    if (accepted) {
        // The entry is the parent URL, one slash and the name. It is appended, so the default
        // session keeps index 0.
        QCOMPARE(url, m_parentUrl + "/" + name);
        QCOMPARE(h->getSessionSetting(), QStringList({ m_defaultUrl, url }));
        QVERIFY(QFile::exists(m_parent + "/" + name + "/" + StorageSessions::markerFileName()));
        // Created, not selected.
        QCOMPARE(h->getSetting("selectedSession").toInt(), 0);
    } else {
        // A refused name must leave no trace in the list.
        QCOMPARE(h->getSessionSetting(), QStringList({ m_defaultUrl }));
    }
}

void TestStorageSessions::createRefusesExistingSessionOrFolder()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    // The parent is given with a trailing slash here and without one in the next call. Both must
    // mean the same session, so the second call is refused.
    QVERIFY(!h->createSession(m_parentUrl + "/", "first").isEmpty());

    // The same URL again.
    QVERIFY(h->createSession(m_parentUrl, "first").isEmpty());

    // An existing folder with content (for example the user's documents) never becomes a session.
    QDir(m_parent).mkpath("Documents");
    QFile file(m_parent + "/Documents/letter.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(h->createSession(m_parentUrl, "Documents").isEmpty());
    // A marker left behind by the refused call would later allow this folder, with the letter in
    // it, to be deleted as a session.
    QVERIFY(!QFile::exists(m_parent + "/Documents/" + StorageSessions::markerFileName()));

    // An existing empty folder is taken.
    QDir(m_parent).mkpath("empty");
    QVERIFY(!h->createSession(m_parentUrl, "empty").isEmpty());

    // Outside the session roots nothing is created.
    const QString elsewhere = QUrl::fromLocalFile(TestEnvironment::instance()->makeTempDir("elsewhere")).toString();
    // The refusal is reported twice: once for the folder outside the roots and once by the
    // creation that failed because of it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Refused creating a folder"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Could not create folder"));
    QVERIFY(h->createSession(elsewhere, "x").isEmpty());
    // The default session, "first" and "empty"; the refused calls added nothing.
    QCOMPARE(h->getSessionSetting().size(), 3);
}

// The list is default, s1, s2, s3 with the indexes 0 to 3. With 3 selected and 1 removed, s3 moves
// from place 3 to 2, so the index must become 2. Removing an entry behind the selection changes
// nothing, and removing the selected one leads back to 0.
void TestStorageSessions::removeFixesSelection_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("expected");
    QTest::newRow("the selected one falls back to default") << 2 << 2 << 0;
    QTest::newRow("a later selection moves down") << 3 << 1 << 2;
    QTest::newRow("an earlier selection stays") << 1 << 3 << 1;
    QTest::newRow("default stays") << 0 << 2 << 0;
}

void TestStorageSessions::removeFixesSelection()
{
    QFETCH(int, selected);
    QFETCH(int, removed);
    QFETCH(int, expected);
    VelkorHelper* h = VelkorHelper::getInstance();
    QStringList urls { m_defaultUrl };
    for (const char* name : { "s1", "s2", "s3" })
        urls << h->createSession(m_parentUrl, name);
    // Taken while index 0 is still selected, so it is the path of the default session.
    const QString defaultBase = h->getBasePath();
    h->selectSession(selected);
    const QString basePathBefore = h->getBasePath();

    // The second argument decides whether the data are deleted too; false only takes the entry out
    // of the list.
    QVERIFY(h->removeSession(urls.at(removed), false));
    QCOMPARE(h->getSetting("selectedSession").toInt(), expected);
    urls.removeAt(removed);
    QCOMPARE(h->getSessionSetting(), urls);
    // The running program keeps saving into the session it had, or the default one.
    if (selected != removed)
        QCOMPARE(h->getBasePath(), basePathBefore);
    else
        QCOMPARE(h->getBasePath(), defaultBase);
    // Without the check box the data stay.
    QVERIFY(QDir(Helper::sessionEntryToLocalPath(h->getSessionSetting().value(0))).exists());
}

void TestStorageSessions::deleteOnlyMarkedFoldersWithoutOtherSessions()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    const QString made = h->createSession(m_parentUrl, "made");
    QFile data(m_parent + "/made/x.zdm");
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.close();

    // Listed by an older settings file: no marker, not deleted, but removed from the list.
    QDir(m_parent).mkpath("legacy/Data");
    QFile own(m_parent + "/legacy/notes.txt");
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.close();
    const QString legacy = m_parentUrl + "/legacy";
    // A marked folder that holds another listed session.
    const QString outer = h->createSession(m_parentUrl, "outer");
    QVERIFY(QDir(m_parent).mkpath("outer/inner"));
    const QString inner = m_parentUrl + "/outer/inner";
    // The list is now default, made, outer, legacy, inner. The last two are entered directly,
    // without createSession(), so their folders have no marker.
    h->setSessionSetting(h->getSessionSetting() << legacy << inner);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not create it"));
    // The result false says that the folder was not deleted. The entry is gone from the list all
    // the same.
    QVERIFY(!h->removeSession(legacy, true));
    QVERIFY(QFile::exists(m_parent + "/legacy/notes.txt"));
    QVERIFY(!h->getSessionSetting().contains(legacy));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("holds the session"));
    // Deleting the outer folder would take the data of the inner session with it, so the marker
    // alone is not enough.
    QVERIFY(!h->removeSession(outer, true));
    QVERIFY(QDir(m_parent + "/outer/inner").exists());

    // The default session is never removed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("default session"));
    // Here the entry stays in the list as well, unlike in the two refusals above.
    QVERIFY(!h->removeSession(m_defaultUrl, true));
    QCOMPARE(h->getSessionSetting().value(0), m_defaultUrl);

    QVERIFY(h->removeSession(made, true));
    QVERIFY(!QDir(m_parent + "/made").exists());
    // Of the five entries legacy, outer and made are gone, two of them although their folders
    // stayed on disk.
    QCOMPARE(h->getSessionSetting(), QStringList({ m_defaultUrl, inner }));
}

void TestStorageSessions::selectMarksOnlyAPlainStorageTree()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    QDir(m_parent).mkpath("plain/Data");
    QDir(m_parent).mkpath("mixed/Data");
    // The foreign file is the only difference between the two folders. A folder holding more than
    // the storage tree must not get a marker, since the marker permits deletion.
    QFile own(m_parent + "/mixed/thesis.pdf");
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.close();
    h->setSessionSetting({ m_defaultUrl, m_parentUrl + "/plain", m_parentUrl + "/mixed" });

    QVERIFY(h->selectSession(1));
    QCOMPARE(h->getSetting("selectedSession").toInt(), 1);
    QVERIFY(QDir(m_parent + "/plain/Devices").exists()); // the storage tree was created
    QVERIFY(QFile::exists(m_parent + "/plain/" + StorageSessions::markerFileName()));

    // The selection succeeds without a marker; the missing marker only means that the folder will
    // not be deleted later.
    QVERIFY(h->selectSession(2));
    QVERIFY(!QFile::exists(m_parent + "/mixed/" + StorageSessions::markerFileName()));

    // The list has three entries, so 3 is one past the end. The call fails and the earlier
    // selection 2 stays.
    QVERIFY(!h->selectSession(3));
    QCOMPARE(h->getSetting("selectedSession").toInt(), 2);
}

void TestStorageSessions::cloudPasswordStaysEncrypted()
{
    const QString keyFile = TestEnvironment::instance()->makeTempDir("key") + "/settings.key";
    qputenv(SettingsKey::environmentVariable(), keyFile.toLocal8Bit());
    // Makes the next use of the key take the new path, so the password is encrypted with a key
    // from the temporary folder.
    SettingsKey::reset();
    VelkorHelper* h = VelkorHelper::getInstance();
    h->setCloudPassword("s3cret pass");
    QCOMPARE(h->getCloudPassword(), QString("s3cret pass"));
    // The plain read returns the stored bytes undecrypted, so the password must not show up in
    // them.
    QVERIFY(!h->getSetting("CloudSync/Password").toString().contains("s3cret"));

    // The screens reach only the plain getter and setter.
    const QMetaObject* meta = h->metaObject();
    // methodCount() includes inherited methods, so an overload in a base class is checked too. A
    // bool parameter would let the screens ask for decrypted values by name.
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == "getSetting" || method.name() == "setSetting")
            QVERIFY2(!method.parameterTypes().contains("bool"), method.methodSignature().constData());
    }
    // init() does not touch this variable here, so the test restores it itself and later tests do
    // not use its key file.
    qunsetenv(SettingsKey::environmentVariable());
    SettingsKey::reset();
}

VELKOR_TEST_GUILESS_MAIN(TestStorageSessions)
#include "tst_storagesessions.moc"
