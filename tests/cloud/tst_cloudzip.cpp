// The zip staging functions, their archives checked with Python's zipfile and Debian's unzip
// (not with QuaZip), and the checked unpacking of an item's archive against hostile archives
// made with Python's zipfile.

#include "ArchiveTools.h"
#include "Communication/Network/CloudZip.h"
#include "support/TestEnvironment.h"

#include <QtTest/QtTest>

using namespace CloudTest;

// Packs small folder trees with CloudZip and reads the archives back with other zip tools, so that
// a mistake shared by writer and reader cannot hide. The unpacking tests go the other way:
// pythonMake builds an archive, extractItemArchive unpacks it, and a snapshot of the folders is
// compared with the expected one. A snapshot maps each path to a content hash, or to "dir" for a
// folder. The tests share only dir, which init() points at a new folder each time, so no test sees
// another's files.
class TestCloudZip : public QObject
{
    Q_OBJECT

    QString dir;

    // base/ with sub-folders (one empty, one hidden), plain files in mixed case and a hidden file.
    QString makeTree()
    {
        const QString base = dir + "/base";
        writeFile(base + "/z.txt", "zz");
        writeFile(base + "/A.txt", "aa");
        writeFile(base + "/b/x.txt", "xx");
        writeFile(base + "/a/b.x", "bx");
        writeFile(base + "/a/Deep/d.txt", "dd");
        QDir().mkpath(base + "/empty");
        writeFile(base + "/.hidden", "h");
        writeFile(base + "/.hiddendir/h.txt", "h");
        return base;
    }

private slots:
    void init()
    {
        // The counter outlives the test object's calls, and Qt Test runs init() before each test
        // function and each data row, so the folders are zip1, zip2 and so on.
        static int n = 0;
        dir = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("zip%1").arg(++n));
    }

    void treeWithPrefix()
    {
        const QString base = makeTree();
        // Neither out nor out/sub exists yet, so compressDirRelative has to create the archive's
        // parent folders itself.
        const QString archive = dir + "/out/sub/tree.zip";
        QVERIFY(CloudZip::compressDirRelative(archive, base, true, "P"));
        QVERIFY(unzipTest(archive));
        QList<ListedEntry> entries;
        QVERIFY(pythonList(archive, &entries));
        // Order counts here: within a folder the sub-folders come first, each followed by its
        // contents, then the files. The empty folder gets an entry, the hidden names get none, and
        // there is no entry for "P/" itself.
        QCOMPARE(names(entries), (QStringList { "P/a/", "P/a/Deep/", "P/a/Deep/d.txt", "P/a/b.x", "P/b/", "P/b/x.txt",
                                                "P/empty/", "P/A.txt", "P/z.txt" }));
        // The fixed positions rely on the order just checked: 3 is P/a/b.x and 0 is the folder
        // P/a/.
        QCOMPARE(entries.at(3).sha256, sha256("bx"));
        QCOMPARE(entries.at(0).size, qint64(0));
        // Written with zip64 enabled: every entry carries its zip64 field.
        for (const ListedEntry& e : entries)
            QVERIFY2(e.zip64, qPrintable(e.name));
    }

    void topFilesOnlyWithoutRecursion()
    {
        const QString base = makeTree();
        const QString archive = dir + "/flat.zip";
        QVERIFY(CloudZip::compressDirRelative(archive, base, false, "P"));
        QList<ListedEntry> entries;
        QVERIFY(pythonList(archive, &entries));
        // Without recursion the sub-folders are left out altogether, not listed as empty entries.
        QCOMPARE(names(entries), (QStringList { "P/A.txt", "P/z.txt" }));
    }

    void emptyAndMissingBase()
    {
        QDir().mkpath(dir + "/empty");
        // An empty folder is a success and gives a readable archive without entries; a missing
        // one, below, is a failure that leaves no file.
        QVERIFY(CloudZip::compressDirRelative(dir + "/empty.zip", dir + "/empty", true, "P"));
        QList<ListedEntry> entries;
        QVERIFY(pythonList(dir + "/empty.zip", &entries));
        QVERIFY(entries.isEmpty());

        QVERIFY(!CloudZip::compressDirRelative(dir + "/missing.zip", dir + "/nothere", true, "P"));
        QVERIFY(!QFile::exists(dir + "/missing.zip"));
    }

    void archiveInsideTheTreeNeverPacksItself()
    {
        const QString base = makeTree();
        // The archive is created in a folder that is itself being packed, so the walk can come
        // across it half written. The check for b.x shows that only the archive was skipped, not
        // its whole folder.
        const QString archive = base + "/a/self.zip";
        QVERIFY(CloudZip::compressDirRelative(archive, base, true, "P"));
        QList<ListedEntry> entries;
        QVERIFY(pythonList(archive, &entries));
        QVERIFY(!names(entries).contains("P/a/self.zip"));
        QVERIFY(names(entries).contains("P/a/b.x"));
    }

    void addFile()
    {
        const QString base = makeTree();
        const QString archive = dir + "/add.zip";
        writeFile(dir + "/record/1a2b.zdm", "record");
        QVERIFY(CloudZip::compressDirRelative(archive, base, false, "P"));
        QVERIFY(CloudZip::addFile(archive, dir + "/record/1a2b.zdm"));
        QVERIFY(unzipTest(archive));
        QList<ListedEntry> entries;
        QVERIFY(pythonList(archive, &entries));
        // The added file goes last and is named by its file name alone, without the record folder
        // or the prefix P.
        QCOMPARE(names(entries), (QStringList { "P/A.txt", "P/z.txt", "1a2b.zdm" }));
        QCOMPARE(entries.last().sha256, sha256("record"));

        // No archive yet: one is created holding the file alone.
        const QString fresh = dir + "/new/fresh.zip";
        QVERIFY(CloudZip::addFile(fresh, dir + "/record/1a2b.zdm"));
        // The list still holds three entries from above; the comparison passes only because
        // pythonList replaces them.
        QVERIFY(pythonList(fresh, &entries));
        QCOMPARE(names(entries), QStringList { "1a2b.zdm" });

        // A missing file: false, and no archive is left, not even the one that was there.
        QVERIFY(!CloudZip::addFile(archive, dir + "/record/none.zdm"));
        QVERIFY(!QFile::exists(archive));
        QVERIFY(!CloudZip::addFile(dir + "/other.zip", dir + "/record/none.zdm"));
        QVERIFY(!QFile::exists(dir + "/other.zip"));
    }

    void hostileArchivesChangeNothing_data()
    {
        QTest::addColumn<QJsonArray>("layout");
        QTest::addColumn<bool>("truncate");
        QTest::addColumn<qint64>("cap");
        const auto entry = [](const QString& name, const QString& data = "x") {
            return QJsonObject { { "name", name }, { "data", data } };
        };
        // The bomb row alone sets a smaller cap; the others use the normal limit.
        const qint64 big = CloudZip::kMaxUnpackedBytes;
        QTest::newRow("climbs out") << QJsonArray { entry("1a2b.zdm"), entry("../x") } << false << big;
        QTest::newRow("absolute") << QJsonArray { entry("/abs") } << false << big;
        // This name starts with the right id, yet from the category folder it resolves to ../b, so
        // checking the start of the name is not enough.
        QTest::newRow("climbs out below") << QJsonArray { entry("1a2b/../../b") } << false << big;
        QTest::newRow("backslashes") << QJsonArray { entry("1a2b\\..\\b") } << false << big;
        QTest::newRow("link, then an entry below it")
            << QJsonArray { QJsonObject { { "name", "1a2b/link" }, { "data", "../../outside" }, { "symlink", true } },
                            entry("1a2b/link/evil") }
            << false << big;
        QTest::newRow("another id") << QJsonArray { entry("1a2b.zdm"), entry("9999.zdm") } << false << big;
        // 1a2bc begins with the text 1a2b, so the id must match a whole path component.
        QTest::newRow("another id's folder") << QJsonArray { entry("1a2bc/x.zdt") } << false << big;
        // A zip keeps its directory at the end, which halving the file cuts off.
        QTest::newRow("truncated") << QJsonArray { entry("1a2b.zdm", QString(4000, 'r')), entry("1a2b/t.zdt", QString(4000, 't')) }
                                   << true << big;
        // 8 MiB of zeros against a cap of 1 MiB.
        QTest::newRow("bomb") << QJsonArray { entry("1a2b.zdm"), QJsonObject { { "name", "1a2b/bomb.zdtc" }, { "zeros", 8 * 1024 * 1024 } } }
                              << false << qint64(1024 * 1024);
    }
    void hostileArchivesChangeNothing()
    {
        QFETCH(QJsonArray, layout);
        QFETCH(bool, truncate);
        QFETCH(qint64, cap);
        const QString storage = dir + "/storage";
        const QString category = storage + "/Data";
        // These files show any damage: the item's own, another item's, and one in each of the two
        // folders above. Seen from inside 1a2b, the link row's ../../outside is storage/outside.
        writeFile(category + "/1a2b.zdm", "old record");
        writeFile(category + "/1a2b/old.zdt", "old track");
        writeFile(category + "/9999.zdm", "other");
        writeFile(storage + "/outside", "outside");
        writeFile(dir + "/x", "beside");

        const QString archive = dir + "/in.zip";
        QVERIFY(pythonMake(archive, layout));
        // This holds for the bomb as well, so the size of the archive on disk gives no hint of
        // what it unpacks to.
        QVERIFY(QFileInfo(archive).size() < 64 * 1024);
        if (truncate) {
            QFile f(archive);
            QVERIFY(f.resize(f.size() / 2));
        }
        // Taken over the whole of dir and after the archive is final, so a leftover staging file
        // anywhere below it would also show as a difference.
        const QMap<QString, QByteArray> before = snapshot(dir);
        QString why;
        QVERIFY(!CloudZip::extractItemArchive(archive, category, "1a2b", cap, &why));
        QVERIFY(!why.isEmpty());
        QCOMPARE(snapshot(dir), before);
    }

    void goodArchiveReplacesTheItemsFilesOnly()
    {
        const QString storage = dir + "/storage";
        const QString category = storage + "/Data";
        writeFile(category + "/1a2b.zdm", "old record");
        writeFile(category + "/1a2b/old.zdt", "old track");
        writeFile(category + "/9999.zdm", "other");
        writeFile(category + "/9999/t.zdt", "other track");
        const QString archive = dir + "/good.zip";
        QVERIFY(pythonMake(archive, QJsonArray {
            QJsonObject { { "name", "1a2b.zdm" }, { "data", "new record" } },
            QJsonObject { { "name", "1a2b/" }, { "data", "" } },
            QJsonObject { { "name", "1a2b/1a2b_a1/t.zdt" }, { "data", "new track" } } }));
        QMap<QString, QByteArray> expected = snapshot(category);
        // The item's folder is replaced, not merged: old.zdt has no counterpart in the archive and
        // must go, while both 9999 paths stay as they were.
        expected.remove("1a2b/old.zdt");
        expected.insert("1a2b.zdm", sha256("new record"));
        expected.insert("1a2b/1a2b_a1", "dir");
        expected.insert("1a2b/1a2b_a1/t.zdt", sha256("new track"));
        QString why;
        QVERIFY2(CloudZip::extractItemArchive(archive, category, "1a2b", CloudZip::kMaxUnpackedBytes, &why), qPrintable(why));
        QCOMPARE(snapshot(category), expected);
        // Nothing left beside the category folder.
        QCOMPARE(QDir(storage).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { "Data" });
    }
};

VELKOR_TEST_GUILESS_MAIN(TestCloudZip)
#include "tst_cloudzip.moc"
