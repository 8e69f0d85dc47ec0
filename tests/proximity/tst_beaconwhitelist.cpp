// The beacon white list file: what it writes (compared byte for byte with Qt's indented JSON
// writer), what it reads back from hand-written files, and what a failed save keeps.
#include "support/FileFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "DefaultSettings.h"
#include "Proximity/BeaconWhiteList.h"
#include "SafeSaveFile.h"
#include "VelkorHelper.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using VelkorTest::LogCapture;
using VelkorTest::readFile;
using VelkorTest::writeFile;
using VelkorTest::TestEnvironment;

namespace {

// The file as Qt's own writer puts the addresses.
QByteArray expectedFile(const QStringList& addresses)
{
    // One object with a single member per address, in list order, so the comparison covers the
    // order of the entries as well as the indentation and the closing newline.
    QJsonArray array;
    for (const QString& a : addresses)
        array.append(QJsonObject { { "MacAddress", a } });
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so a test can
// count on there being no list file and no failure injector when it begins.
class TestBeaconWhiteList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fileInJsonStorage();
    void addAndRemoveRoundTrip();
    void emptyListIsEmptyArray();
    void readsHandWrittenFiles_data();
    void readsHandWrittenFiles();
    void failedSaveKeepsFileAndList();
};

void TestBeaconWhiteList::init()
{
    // The defaults go in only after the old settings are cleared, and the directories are made
    // before a test writes its file straight into the storage. Removing the file last leaves
    // nothing of an earlier test's list.
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    VelkorHelper::assureAllDirectoriesExist();
    QFile::remove(VelkorHelper::getBeaconWhiteListFile());
}

void TestBeaconWhiteList::cleanup()
{
    // The injector is static and would outlive the test that set it. Resetting it here also covers
    // a test that returned early at a failed check.
    SafeSaveFile::setFailureInjector(nullptr);
}

void TestBeaconWhiteList::fileInJsonStorage()
{
    // The capture stands before the list is built, so it also hears what is logged during
    // construction.
    LogCapture log;
    BeaconWhiteList list;
    QCOMPARE(list.fileName(), VelkorHelper::getJsonStoragePath() + "BeaconWhiteList.json");
    QVERIFY(list.fileName().contains("/JsonStorage/"));
    // No file yet: an empty list, and the next save makes the file.
    QVERIFY(list.getMacWhiteList().isEmpty());
    QVERIFY(log.contains("Failed to open " + list.fileName() + " for reading."));
}

void TestBeaconWhiteList::addAndRemoveRoundTrip()
{
    const QString file = VelkorHelper::getBeaconWhiteListFile();
    {
        // The block ends this list's life before the next one is built, so what the second list
        // shows can have come only from the file.
        BeaconWhiteList list;
        QVERIFY(list.getMacWhiteList().isEmpty());
        list.addEntry("C0:FF:EE:00:11:22");
        list.addEntry("AA:BB:CC:DD:EE:FF");
        // Twice: one entry, the file written again all the same.
        QFile::remove(file);
        list.addEntry("C0:FF:EE:00:11:22");
        QCOMPARE(readFile(file), expectedFile({ "C0:FF:EE:00:11:22", "AA:BB:CC:DD:EE:FF" }));
        // Another letter case is another address.
        list.addEntry("c0:ff:ee:00:11:22");
        QCOMPARE(list.getMacWhiteList(), QStringList({ "C0:FF:EE:00:11:22", "AA:BB:CC:DD:EE:FF", "c0:ff:ee:00:11:22" }));
    }
    BeaconWhiteList reloaded;
    QCOMPARE(reloaded.getMacWhiteList(), QStringList({ "C0:FF:EE:00:11:22", "AA:BB:CC:DD:EE:FF", "c0:ff:ee:00:11:22" }));
    // The second address is not in the list: removing it must leave the two remaining entries and
    // their order as they are.
    reloaded.removeEntry("AA:BB:CC:DD:EE:FF");
    reloaded.removeEntry("00:00:00:00:00:00");
    QCOMPARE(readFile(file), expectedFile({ "C0:FF:EE:00:11:22", "c0:ff:ee:00:11:22" }));
}

void TestBeaconWhiteList::emptyListIsEmptyArray()
{
    BeaconWhiteList list;
    QVERIFY(list.save());
    QCOMPARE(readFile(list.fileName()), expectedFile({}));
    // The literal bytes hold the format on their own, as expectedFile() would follow a change in
    // Qt's writer.
    QCOMPARE(readFile(list.fileName()), QByteArray("[\n]\n"));
}

void TestBeaconWhiteList::readsHandWrittenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("compact") << QByteArray(R"([{"MacAddress":"C0:FF:EE:00:11:22"},{"MacAddress":"AA:BB:CC:DD:EE:FF"}])")
                             << QStringList({ "C0:FF:EE:00:11:22", "AA:BB:CC:DD:EE:FF" });
    // Each array element gives one entry, even without an address: the object with another member
    // and the bare 5 both become empty strings, so three elements stay three entries.
    QTest::newRow("member missing, other members, not an object")
        << QByteArray(R"([{"MacAddress":"C0:FF:EE:00:11:22","Name":"Tag1"},{"Other":1},5])")
        << QStringList({ "C0:FF:EE:00:11:22", "", "" });
    QTest::newRow("not json") << QByteArray("MacAddress=C0:FF:EE:00:11:22") << QStringList();
    QTest::newRow("object at top") << QByteArray(R"({"MacAddress":"C0:FF:EE:00:11:22"})") << QStringList();
}

void TestBeaconWhiteList::readsHandWrittenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    // The file is in place before the list exists, since no call here tells the list to load it.
    QVERIFY(writeFile(VelkorHelper::getBeaconWhiteListFile(), content));
    BeaconWhiteList list;
    QCOMPARE(list.getMacWhiteList(), expected);
    // The next change writes a proper file over it.
    list.addEntry("11:22:33:44:55:66");
    // Empty entries are written back too: the row with three expected entries ends as four
    // objects, two of them with an empty address.
    QCOMPARE(readFile(list.fileName()), expectedFile(expected + QStringList { "11:22:33:44:55:66" }));
}

void TestBeaconWhiteList::failedSaveKeepsFileAndList()
{
    BeaconWhiteList list;
    list.addEntry("C0:FF:EE:00:11:22");
    const QByteArray before = readFile(list.fileName());

    // Answering true for whatever path it is given makes each save fail until cleanup().
    SafeSaveFile::setFailureInjector([](const QString&) { return true; });
    list.addEntry("AA:BB:CC:DD:EE:FF");
    QVERIFY(!list.save());
    QCOMPARE(readFile(list.fileName()), before);
    // The list in memory runs ahead of the file after a failed save: two addresses here, one on
    // disk.
    QCOMPARE(list.getMacWhiteList(), QStringList({ "C0:FF:EE:00:11:22", "AA:BB:CC:DD:EE:FF" }));
}

VELKOR_TEST_GUILESS_MAIN(TestBeaconWhiteList)
#include "tst_beaconwhitelist.moc"
