/*
 * Tests the storage tree below the selected session: the getters that build its paths, the
 * creation of its core folders, and the helpers that convert URLs, make folders and copy them. The
 * getters join text to the base path and follow the selection at once. The helpers that work on
 * given paths share one rule: a path must lie below a session root, which is a listed session or
 * the folder in "lastSessionPath". Refused calls return false or an empty path and log a warning,
 * and the tests also look on disk to see that nothing was created.
 */
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "SessionRoots.h"
#include "VelkorHelper.h"

#include <QUrl>

using VelkorTest::TestEnvironment;

namespace {

using VelkorTest::readFile;
using VelkorTest::writeFile;

QString url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Stores a single URL as text instead of a list, which the helper accepts as entry 0. The folder
// need not exist, and some tests rely on that.
void selectSession(const QString& folder)
{
    Helper::getInstance()->setSetting("sessions", url(folder));
    Helper::getInstance()->setSetting("selectedSession", 0);
}

// The URL, folder and copy helpers are all checked against this one pattern, so the wording of
// their refusals has to stay in step with it.
const QRegularExpression kRefused("^Refused .* outside the storage sessions");

// Paths relative to the base folder. A core folder that is added or dropped has to be changed here
// and in the sorted list in assureAllCreatesTheCoreFolders().
const char* const kCoreFolders[] = {
    "Data", "Devices", "Users", "TestLog", "Firmware", "HostSoftware", "JsObject",
    "CloudSync/Outgoing", "CloudSync/Incoming", "JsonStorage",
};

} // namespace

class TestStorageTree : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void getters_data();
    void getters();
    void gettersWithoutSession();
    void pathsOutsideTheSession();

    void assureAllCreatesTheCoreFolders();
    void assureAllTriesEveryFolder();
    void assureAllReadOnlyParent();
    void assureAllWithoutSession();

    void localFileFromUrl_data();
    void localFileFromUrl();
    void folderHelpersStayBelowSessionRoots();
    void copyRecursively();
    void copyRecursivelyRefusesLinksOut();
    void qmlCallable();
};

void TestStorageTree::init()
{
    TestEnvironment::clearSettings();
}

void TestStorageTree::getters_data()
{
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("path");
    const QString b = "/data/s1/";
    QTest::newRow("data") << "getDataPath" << b + "Data/";
    QTest::newRow("devices") << "getDevicePath" << b + "Devices/";
    QTest::newRow("users") << "getUserPath" << b + "Users/";
    QTest::newRow("test log") << "getTestLogPath" << b + "TestLog/";
    QTest::newRow("firmware") << "getFirmwarePath" << b + "Firmware/";
    QTest::newRow("host software") << "getHostSoftwarePath" << b + "HostSoftware/";
    QTest::newRow("js object") << "getJsObjectPath" << b + "JsObject/";
    QTest::newRow("cloud out") << "getCloudSyncOutDir" << b + "CloudSync/Outgoing/";
    QTest::newRow("cloud in") << "getCloudSyncInDir" << b + "CloudSync/Incoming/";
    // The double slash is expected: the base path already ends in a slash and this getter adds
    // another. The comparison is on the exact text, so tidying the path in the getter would fail
    // here and in the three file rows below.
    QTest::newRow("json storage") << "getJsonStoragePath" << "/data/s1//JsonStorage/";
    QTest::newRow("calibration") << "getCalibrationPath" << b + "Calibration/";
    QTest::newRow("exports") << "getExportPath" << b + "Exports/";
    QTest::newRow("interfaces") << "getInterfacesPath" << b + "Interfaces/";
    QTest::newRow("kits") << "getKitPath" << b + "Kits/";
    QTest::newRow("places") << "getDoriPlacePath" << b + "Places/";
    QTest::newRow("belts") << "getHrBeltPath" << b + "HeartRateBelts/";
    QTest::newRow("anchors") << "getDoriAnchorPath" << b + "DoriAnchors/";
    QTest::newRow("tags") << "getDoriTagPath" << b + "DoriTags/";
    QTest::newRow("test settings") << "getTestSettingsPath" << b + "TestSettings/";
    // The only folder row without a trailing slash; code that appends a file name to it has to add
    // one.
    QTest::newRow("temp") << "getTempPath" << b + "Temp";
    QTest::newRow("beacon white list") << "getBeaconWhiteListFile" << "/data/s1//JsonStorage/BeaconWhiteList.json";
    QTest::newRow("nurse mapping") << "getNurseMappingFile" << "/data/s1//JsonStorage/NurseMapping.json";
    QTest::newRow("room mapping") << "getRoomMappingFile" << "/data/s1//JsonStorage/RoomMapping.json";
}

// Turns the getter name of a data row into a call through a function pointer, which works because
// the getters are static and take no arguments. A name missing from the map gives a null pointer,
// so each new row needs an entry here too.
static QString callGetter(const QString& getter)
{
    static const QMap<QString, QString (*)()> getters {
        { "getDataPath", &VelkorHelper::getDataPath },
        { "getDevicePath", &VelkorHelper::getDevicePath },
        { "getUserPath", &VelkorHelper::getUserPath },
        { "getTestLogPath", &VelkorHelper::getTestLogPath },
        { "getFirmwarePath", &VelkorHelper::getFirmwarePath },
        { "getHostSoftwarePath", &VelkorHelper::getHostSoftwarePath },
        { "getJsObjectPath", &VelkorHelper::getJsObjectPath },
        { "getCloudSyncOutDir", &VelkorHelper::getCloudSyncOutDir },
        { "getCloudSyncInDir", &VelkorHelper::getCloudSyncInDir },
        { "getJsonStoragePath", &VelkorHelper::getJsonStoragePath },
        { "getCalibrationPath", &VelkorHelper::getCalibrationPath },
        { "getExportPath", &VelkorHelper::getExportPath },
        { "getInterfacesPath", &VelkorHelper::getInterfacesPath },
        { "getKitPath", &VelkorHelper::getKitPath },
        { "getDoriPlacePath", &VelkorHelper::getDoriPlacePath },
        { "getHrBeltPath", &VelkorHelper::getHrBeltPath },
        { "getDoriAnchorPath", &VelkorHelper::getDoriAnchorPath },
        { "getDoriTagPath", &VelkorHelper::getDoriTagPath },
        { "getTestSettingsPath", &VelkorHelper::getTestSettingsPath },
        { "getTempPath", &VelkorHelper::getTempPath },
        { "getBeaconWhiteListFile", &VelkorHelper::getBeaconWhiteListFile },
        { "getNurseMappingFile", &VelkorHelper::getNurseMappingFile },
        { "getRoomMappingFile", &VelkorHelper::getRoomMappingFile },
    };
    return getters.value(getter)();
}

void TestStorageTree::getters()
{
    QFETCH(QString, getter);
    QFETCH(QString, path);
    Helper::getInstance()->setSetting("sessions", QStringList { "file:///data/s0", "file:///data/s1" });
    Helper::getInstance()->setSetting("selectedSession", 1);
    QCOMPARE(callGetter(getter), path);

    // The tree follows a session change at once.
    Helper::getInstance()->setSetting("selectedSession", 0);
    // Only the session part may change: "/data/s1/Data/" must become "/data/s0/Data/". The
    // expected text is derived from the row, so no second column is needed.
    QCOMPARE(callGetter(getter), QString(path).replace("/data/s1/", "/data/s0/"));
}

void TestStorageTree::gettersWithoutSession()
{
    // No storage session: no path at all, never one relative to the working folder or the root.
    for (const QVariant& sessions : { QVariant(), QVariant(QString("")), QVariant(QString("http://host/x")) }) {
        // init() runs once for the whole function, so the loop clears the settings itself.
        // Otherwise the first pass, which writes nothing, would be the only one with a known
        // start.
        TestEnvironment::clearSettings();
        if (sessions.isValid())
            Helper::getInstance()->setSetting("sessions", sessions);
        // The getters must test for an empty base before joining. Otherwise getTempPath() would
        // give the relative "Temp" and getJsonStoragePath() the root folder "/JsonStorage/".
        for (const char* getter : { "getDataPath", "getTempPath", "getJsonStoragePath", "getBeaconWhiteListFile", "getRoomMappingFile" })
            QCOMPARE(callGetter(getter), QString());
    }
}

void TestStorageTree::pathsOutsideTheSession()
{
    const QString bin = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
    QCOMPARE(VelkorHelper::getBinary(), QCoreApplication::applicationFilePath());
    QCOMPARE(VelkorHelper::getBinPath(), bin);
    // The path is compared as plain text and still contains the "..", so the getter does not tidy
    // it.
    QCOMPARE(VelkorHelper::getContentPath(), bin + "/../bin/");
    QCOMPARE(VelkorHelper::getLastManualFirmwarePath(), QString());
    // The stored path is returned as it is, although it lies outside any session; no session is
    // even set in this test.
    Helper::getInstance()->setSetting("LastManualFirmwarePath", "/media/usb/fw");
    QCOMPARE(VelkorHelper::getLastManualFirmwarePath(), QString("/media/usb/fw"));
}

void TestStorageTree::assureAllCreatesTheCoreFolders()
{
    // The session folder itself does not exist yet, so the call has to create it as well as the
    // folders in it.
    const QString base = TestEnvironment::instance()->makeTempDir("tree") + "/session";
    selectSession(base);
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    QStringList expected;
    for (const char* folder : kCoreFolders)
        QVERIFY2(QFileInfo(base + "/" + folder).isDir(), folder);
    // Only these: the other folders appear with their first file.
    QCOMPARE(QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({ "CloudSync", "Data", "Devices", "Firmware", "HostSoftware", "JsObject", "JsonStorage", "TestLog", "Users" }));

    // An existing tree: true again, content untouched.
    QVERIFY(writeFile(base + "/Data/m.zdm", "keep"));
    // Folders that already exist count as success, so the call can be repeated on a tree in use.
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    QCOMPARE(readFile(base + "/Data/m.zdm"), QByteArray("keep"));
}

void TestStorageTree::assureAllTriesEveryFolder()
{
    // A file where the first and a middle folder belong: both fail, the rest is still made.
    const QString base = TestEnvironment::instance()->makeTempDir("blocked");
    selectSession(base);
    // A plain file with the name of a folder blocks its creation on any account, root included, so
    // this test needs no permission check.
    QVERIFY(writeFile(base + "/Data", "not a folder"));
    QVERIFY(writeFile(base + "/Firmware", "not a folder"));
    QVERIFY(!VelkorHelper::assureAllDirectoriesExist());
    for (const char* folder : kCoreFolders) {
        const bool blocked = QString(folder) == "Data" || QString(folder) == "Firmware";
        // The result is false because of two failures, yet the other eight folders must be there.
        // Stopping at the first failure would leave them all missing, as "Data" is the first.
        QCOMPARE(QFileInfo(base + "/" + folder).isDir(), !blocked);
    }
}

void TestStorageTree::assureAllReadOnlyParent()
{
    const QString parent = TestEnvironment::instance()->makeTempDir("readonly");
    selectSession(parent + "/session");
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Read after the rights were taken away: a folder that still counts as writable shows that the
    // account is not bound by them.
    const bool root = QFileInfo(parent).isWritable(); // root ignores permissions
    if (!root) {
        QVERIFY(!VelkorHelper::assureAllDirectoriesExist());
        QVERIFY(!QFileInfo::exists(parent + "/session"));
    }
    // The rights are restored before QSKIP, which leaves the function at once.
    QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (root)
        QSKIP("running as root: a read-only folder stays writable");
}

void TestStorageTree::assureAllWithoutSession()
{
    QTest::ignoreMessage(QtWarningMsg, "No storage session selected: storage folders not created.");
    QVERIFY(!VelkorHelper::assureAllDirectoriesExist());
    // With an empty base the folder names would be relative, and "Data" would appear in the
    // working folder.
    QVERIFY(QDir(TestEnvironment::instance()->workDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The third column separates two kinds of empty result. A text that is no local file URL gives an
// empty path silently, while a local path outside the roots also logs a refusal.
void TestStorageTree::localFileFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("refused");
    const QString home = QDir::homePath();
    QTest::newRow("session folder") << "file://" + home + "/Documents/x" << home + "/Documents/x" << false;
    QTest::newRow("below it") << "file://" + home + "/Documents/x/Data/a b" << home + "/Documents/x/Data/a b" << false;
    QTest::newRow("encoded") << "file://" + home + "/Documents/x/a%20b" << home + "/Documents/x/a b" << false;
    QTest::newRow("plain path") << home + "/Documents/x" << "" << false;
    QTest::newRow("other scheme") << "http://host/Documents/x" << "" << false;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("outside") << "file:///etc/passwd" << "" << true;
    // "xy" starts with the text of the session folder "x" but is a different folder, so a check on
    // the bare text prefix would wrongly let it in.
    QTest::newRow("sibling") << "file://" + home + "/Documents/xy" << "" << true;
    // The first ".." leads from x to Documents and the second to the home folder, so the target is
    // ".config" there. The path has to be resolved before it is compared.
    QTest::newRow("dot dot") << "file://" + home + "/Documents/x/../../.config" << "" << true;
}

void TestStorageTree::localFileFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, local);
    QFETCH(bool, refused);
    // "x" below Documents is the only root here, and the rows are built around it.
    selectSession(QDir::homePath() + "/Documents/x");
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, kRefused);
    QCOMPARE(VelkorHelper::localFileFromUrl(url), local);
}

void TestStorageTree::folderHelpersStayBelowSessionRoots()
{
    const QString top = TestEnvironment::instance()->makeTempDir("roots");
    const QString session = top + "/sessions/s1";
    const QString chosen = top + "/usb";
    // Both folders must exist first: the session to hold the link, the outside folder to be its
    // target.
    QDir().mkpath(session);
    QDir().mkpath(top + "/outside");
    QVERIFY(QFile::link(top + "/outside", session + "/link"));
    selectSession(session);

    // Three levels are missing here and all of them are made, unlike in copyRecursively(), which
    // makes only the last one.
    QVERIFY(VelkorHelper::assureDirectoryExists(session + "/Exports/2026/a"));
    QVERIFY(QFileInfo(session + "/Exports/2026/a").isDir());
    // Only below a root: not beside it, not through "..", not through a link.
    const QStringList refused { top + "/sessions/s2", session + "/../s2", session + "/link/new", "relative/folder", "", chosen + "/s3" };
    for (const QString& path : refused) {
        QTest::ignoreMessage(QtWarningMsg, kRefused);
        // The refusals go through the capitalised name and the accepted calls through the other
        // one, so both are held to the same rule.
        QVERIFY2(!Helper::AssureDirectoryExists(path), qPrintable(path));
    }
    QVERIFY(!QFileInfo::exists(top + "/sessions/s2"));
    QVERIFY(!QFileInfo::exists(top + "/outside/new"));
    QVERIFY(!QFileInfo::exists(TestEnvironment::instance()->workDir() + "/relative"));

    // The folder chosen for new sessions is a root too: a new session may be made there.
    Helper::getInstance()->setSetting("lastSessionPath", url(chosen));
    // The chosen folder does not exist either, so it is created together with the new session in
    // it.
    QVERIFY(VelkorHelper::assureDirectoryExists(chosen + "/s3"));
    QCOMPARE(VelkorHelper::localFileFromUrl(url(chosen + "/s3")), chosen + "/s3");

    // A file in the way.
    QVERIFY(writeFile(session + "/file", "x"));
    // The path lies below a root, so no refusal is expected, but a file can never serve as the
    // folder.
    QVERIFY(!VelkorHelper::assureDirectoryExists(session + "/file"));
}

void TestStorageTree::copyRecursively()
{
    const QString session = TestEnvironment::instance()->makeTempDir("copySession");
    selectSession(session);
    const QString src = session + "/Kits/k1";
    QVERIFY(writeFile(src + "/1.txt", "one"));
    QVERIFY(writeFile(src + "/2.txt", "two"));
    QVERIFY(writeFile(src + "/sub/3.txt", "three"));
    QVERIFY(writeFile(src + "/sub/deeper/4.txt", "four"));

    // The target folder does not exist and is made by the copy. The file two levels down shows
    // that subfolders are followed all the way.
    QVERIFY(VelkorHelper::copyRecursively(src, session + "/Kits/k2"));
    QCOMPARE(readFile(session + "/Kits/k2/1.txt"), QByteArray("one"));
    QCOMPARE(readFile(session + "/Kits/k2/sub/deeper/4.txt"), QByteArray("four"));

    // A target file of the same name fails the copy and stops it there.
    QVERIFY(writeFile(session + "/Kits/k3/1.txt", "old"));
    // The copy reaches 1.txt first and finds the old file, which must keep its content. 2.txt and
    // the folder sub come later and must not be copied, so a failed copy can leave part of the
    // tree behind.
    QVERIFY(!VelkorHelper::copyRecursively(src, session + "/Kits/k3"));
    QCOMPARE(readFile(session + "/Kits/k3/1.txt"), QByteArray("old"));
    QVERIFY(!QFileInfo::exists(session + "/Kits/k3/2.txt"));
    QVERIFY(!QFileInfo::exists(session + "/Kits/k3/sub"));

    // Missing source; a destination whose parent is missing (only the last level is made).
    QVERIFY(!VelkorHelper::copyRecursively(session + "/Kits/none", session + "/Kits/k4"));
    QVERIFY(!VelkorHelper::copyRecursively(src, session + "/Kits/a/b"));
    QVERIFY(!QFileInfo::exists(session + "/Kits/a"));

    // Out of the roots, either way.
    const QString outside = TestEnvironment::instance()->makeTempDir("copyOutside");
    QVERIFY(writeFile(outside + "/secret.txt", "s"));
    // Source and target are checked separately: the first call would bring foreign files into the
    // session, the second would write session data out of it. The third hides the same way out
    // behind a "..".
    QTest::ignoreMessage(QtWarningMsg, kRefused);
    QVERIFY(!VelkorHelper::copyRecursively(outside, session + "/Kits/k5"));
    QTest::ignoreMessage(QtWarningMsg, kRefused);
    QVERIFY(!VelkorHelper::copyRecursively(src, outside + "/k"));
    QTest::ignoreMessage(QtWarningMsg, kRefused);
    QVERIFY(!VelkorHelper::copyRecursively(src, session + "/../copyOutside/k"));
    QVERIFY(!QFileInfo::exists(session + "/Kits/k5"));
    QVERIFY(!QFileInfo::exists(outside + "/k"));
}

void TestStorageTree::copyRecursivelyRefusesLinksOut()
{
    const QString session = TestEnvironment::instance()->makeTempDir("linkSession");
    const QString outside = TestEnvironment::instance()->makeTempDir("linkOutside");
    selectSession(session);
    QVERIFY(writeFile(outside + "/secret.txt", "s"));
    QVERIFY(writeFile(session + "/Kits/k1/a.txt", "a"));
    // The path of the link lies inside the session and only its target is outside. The check
    // therefore has to look at each file with links resolved, not only at the two folders passed
    // in.
    QVERIFY(QFile::link(outside + "/secret.txt", session + "/Kits/k1/b.txt"));
    QTest::ignoreMessage(QtWarningMsg, kRefused);
    QVERIFY(!VelkorHelper::copyRecursively(session + "/Kits/k1", session + "/Kits/k2"));
    QVERIFY(!QFileInfo::exists(session + "/Kits/k2/b.txt"));
}

void TestStorageTree::qmlCallable()
{
    // The screens reach these through the context property "helper".
    const QMetaObject* mo = &VelkorHelper::staticMetaObject;
    // indexOfMethod() compares exact signatures in Qt's normalised form: no blank after the comma,
    // and QString even where the parameter is a const reference. It also finds methods of the base
    // class.
    const char* const methods[] = {
        "AssureDirectoryExists(QString)", "assureDirectoryExists(QString)", "getIpAddresses()",
        "getMACAddresses()", "getInterfacesAndAddresses()", "copyRecursively(QString,QString)",
        "getFirmwarePath()", "getLastManualFirmwarePath()", "getCloudSyncOutDir()", "getCloudSyncInDir()",
        "getBinPath()", "assureAllDirectoriesExist()", "localFileFromUrl(QString)",
    };
    for (const char* m : methods)
        QVERIFY2(mo->indexOfMethod(m) >= 0, m);

    const QString session = TestEnvironment::instance()->makeTempDir("invoke");
    selectSession(session);
    bool made = false;
    // The return value of invokeMethod() only says that the method was found and called; the
    // answer of the method arrives in made. The type named in Q_RETURN_ARG has to match the
    // declared return type, or the call fails.
    QVERIFY(QMetaObject::invokeMethod(VelkorHelper::getInstance(), "assureDirectoryExists", Q_RETURN_ARG(bool, made),
                                      Q_ARG(QString, session + "/n")));
    QVERIFY(made);
    QString firmware;
    QVERIFY(QMetaObject::invokeMethod(VelkorHelper::getInstance(), "getFirmwarePath", Q_RETURN_ARG(QString, firmware)));
    QCOMPARE(firmware, session + "/Firmware/");
}

VELKOR_TEST_GUILESS_MAIN(TestStorageTree)
#include "tst_storagetree.moc"
