// Cloud staging of stored objects: the summary and the archive written into the outgoing
// folder for a unit record, a kit and a measurement with a data folder; archives checked with
// Python's zipfile and Debian's unzip.

#include "ArchiveTools.h"
#include "Communication/Network/CloudZip.h"
#include "Datalayer/Kit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtTest/QtTest>

using namespace CloudTest;

// Qt Test calls init() before each test function, so every test works on cleared settings and a
// storage folder of its own. The tests save an object to disk, stage it, and then judge the files
// in the outgoing folder from outside the staging code.
class TestCloudStaging : public QObject
{
    Q_OBJECT

    QString base;

    // A file that cannot be opened reads as empty, so the content checks of the caller fail rather
    // than this helper.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        // Clearing has to come first, or it would wipe the two settings made below.
        VelkorTest::TestEnvironment::clearSettings();
        static int n = 0;
        base = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("storage%1").arg(++n));
        // The session list holds URLs rather than plain paths, and this one has a single entry,
        // which index 0 selects.
        Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(base).toString() });
        Helper::getInstance()->setSetting("selectedSession", 0);
    }

    void unitRecord()
    {
        VereravuZuvoro unit(0x1A2B, "00:11:22:33:44:55");
        // Staging packs the record file from disk, so the object has to be saved before it.
        QVERIFY(unit.saveToDiskImmediate());
        const QPair<QString, QString> out = unit.getOutSyncFileNames();
        // The first name of the pair is the JSON summary and the second the archive. The number
        // 0x1A2B becomes the lower-case file name 1a2b.
        QCOMPARE(out.first, VelkorHelper::getCloudSyncOutDir() + "Devices/1a2b.json");
        QCOMPARE(out.second, VelkorHelper::getCloudSyncOutDir() + "Devices/1a2b.zip");
        QCOMPARE(unit.getInSyncFileNames().first, VelkorHelper::getCloudSyncInDir() + "Devices/1a2b.json");
        QCOMPARE(unit.getInSyncFileNames().second, VelkorHelper::getCloudSyncInDir() + "Devices/1a2b.zip");

        QVERIFY(unit.stageForCloudSync());
        const QByteArray json = readAll(out.first);
        // Checked on the raw bytes, because parsing drops the white space.
        QVERIFY(json.contains("\n    \"Id\": \"1a2b\""));  // indented
        const QJsonObject summary = QJsonDocument::fromJson(json).object();
        // QJsonObject returns its keys sorted, so this list is alphabetical whatever the order in
        // the file. Comparing the whole list also catches an added key.
        QCOMPARE(summary.keys(), (QStringList { "Id", "Label", "LocalChangeTime", "State" }));
        // Numbers are written as strings too. A real JSON number would make the toString() calls
        // below return an empty string.
        for (const QString& key : summary.keys())
            QVERIFY2(summary.value(key).isString(), qPrintable(key));
        QCOMPARE(summary.value("Id").toString(), QString("1a2b"));
        QCOMPARE(summary.value("LocalChangeTime").toString(), QString::number(unit.getLastModification().toSecsSinceEpoch()));
        QCOMPARE(summary.value("Label").toString(), unit.displayName());
        QCOMPARE(summary.value("State").toString(), QString("0"));

        QVERIFY(unzipTest(out.second));
        QList<ListedEntry> entries;
        QVERIFY(pythonList(out.second, &entries));
        const QString recordFile = QFileInfo(unit.getAbsoluteFileName()).fileName();
        // The record lies at the top of the archive under its bare file name, with no folder
        // before it.
        QCOMPARE(names(entries), QStringList { recordFile });
        QCOMPARE(entries.first().sha256, fileSha256(unit.getAbsoluteFileName()));
        // Nothing but the two files in the outgoing folder.
        QCOMPARE(QDir(QFileInfo(out.first).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList { "1a2b.json", "1a2b.zip" }));
    }

    void kit()
    {
        Kit kit(0xBEEF);
        QVERIFY(kit.saveToDiskImmediate());
        QVERIFY(kit.stageForCloudSync());
        const QPair<QString, QString> out = kit.getOutSyncFileNames();
        QCOMPARE(out.second, VelkorHelper::getCloudSyncOutDir() + "Kits/beef.zip");
        QList<ListedEntry> entries;
        QVERIFY(pythonList(out.second, &entries));
        // As with a unit, the archive holds the record file alone, without a folder.
        QCOMPARE(names(entries), QStringList { QFileInfo(kit.getAbsoluteFileName()).fileName() });
    }

    void measurementWithItsFolder()
    {
        Measurement m(nullptr, 0x44aa);
        QVERIFY(m.saveToDiskImmediate());
        // The data folder lies beside the record file and is named after the measurement's number
        // in hex.
        const QString folder = QFileInfo(m.getAbsoluteFileName()).absolutePath() + "/44aa";
        QMap<QString, QByteArray> chunks;
        for (const QString& name : { "44aa_a1/t1/c0.zdtc", "44aa_a1/t1/c1.zdtc", "44aa_a1/t1.zdst", "44aa_a1.zdt" }) {
            // Each file gets its own length and letter: 5000 times 'a', 5001 times 'b', 5002 times
            // 'c', 5003 times 'd'. Contents swapped between two entries would therefore show in
            // the hashes.
            QByteArray data(5000 + chunks.size(), char('a' + chunks.size()));
            QVERIFY(writeFile(folder + "/" + name, data));
            // The key is the name expected in the archive, which starts with the data folder, so
            // entries can be looked up by it directly.
            chunks.insert("44aa/" + name, sha256(data));
        }
        QVERIFY(m.stageForCloudSync());
        const QString archive = m.getOutSyncFileNames().second;
        QCOMPARE(archive, VelkorHelper::getCloudSyncOutDir() + m.StorageShortName() + "44aa.zip");
        QVERIFY(unzipTest(archive));
        QList<ListedEntry> entries;
        QVERIFY(pythonList(archive, &entries));
        // The order counts here. Subfolders have entries of their own ending in a slash, the data
        // folder itself has none, and the record comes last, which the entries.last() checks rely
        // on.
        QCOMPARE(names(entries), (QStringList { "44aa/44aa_a1/", "44aa/44aa_a1/t1/", "44aa/44aa_a1/t1/c0.zdtc",
                                                "44aa/44aa_a1/t1/c1.zdtc", "44aa/44aa_a1/t1.zdst", "44aa/44aa_a1.zdt",
                                                "44aa.zdm" }));
        // Folders and the record are not in the map and are passed over; the comparison of names
        // above already proves that no data file is missing.
        for (const ListedEntry& e : entries) {
            if (chunks.contains(e.name))
                QCOMPARE(e.sha256, chunks.value(e.name));
        }
        QCOMPARE(entries.last().sha256, fileSha256(m.getAbsoluteFileName()));

        // Staging again replaces both files: a chunk that went is gone from the new archive.
        QVERIFY(QFile::remove(folder + "/44aa_a1/t1/c1.zdtc"));
        // Changes the record as well, so the hash check below compares the archive with the newly
        // saved file.
        m.setAttribute("Note", "changed");
        QVERIFY(m.saveToDiskImmediate());
        QVERIFY(m.stageForCloudSync());
        // pythonList() empties the list before filling it, so no entry of the first archive can
        // linger.
        QVERIFY(pythonList(archive, &entries));
        QVERIFY(!names(entries).contains("44aa/44aa_a1/t1/c1.zdtc"));
        QCOMPARE(entries.last().sha256, fileSha256(m.getAbsoluteFileName()));
        const QJsonObject summary = QJsonDocument::fromJson(readAll(m.getOutSyncFileNames().first)).object();
        QCOMPARE(summary.value("LocalChangeTime").toString(), QString::number(m.getLastModification().toSecsSinceEpoch()));
        // The expected state comes from the object itself, so this test does not depend on a fixed
        // number as the unit's does.
        QCOMPARE(summary.value("State").toString(), QString::number(m.getStorableState()));
    }

    // What one host stages, another unpacks into its category folder: the same files.
    void stagedArchivesUnpackToTheSameFiles()
    {
        VereravuZuvoro unit(0x1A2B, "00:11:22:33:44:55");
        QVERIFY(unit.saveToDiskImmediate());
        QVERIFY(unit.stageForCloudSync());
        Measurement m(nullptr, 0x44aa);
        QVERIFY(m.saveToDiskImmediate());
        const QString dataFolder = QFileInfo(m.getAbsoluteFileName()).absolutePath();
        QVERIFY(writeFile(dataFolder + "/44aa/44aa_a1/t1/c0.zdtc", QByteArray(70000, 'c')));
        QVERIFY(writeFile(dataFolder + "/44aa/44aa_a1.zdt", "track list"));
        QVERIFY(m.stageForCloudSync());

        // A second folder stands in for the other host. Its Devices and Data folders are not made
        // here before the archives are unpacked into them.
        const QString other = VelkorTest::TestEnvironment::instance()->makeTempDir("otherhost");
        QString why;
        QVERIFY2(CloudZip::extractItemArchive(unit.getOutSyncFileNames().second, other + "/Devices", "1a2b",
                                              CloudZip::kMaxUnpackedBytes, &why), qPrintable(why));
        // Compares whole folders, so a missing, added or altered file fails alike. This works
        // because the storage is new for this test and its category folder holds just the one
        // unit.
        QCOMPARE(snapshot(other + "/Devices"), snapshot(QFileInfo(unit.getAbsoluteFileName()).absolutePath()));
        QVERIFY2(CloudZip::extractItemArchive(m.getOutSyncFileNames().second, other + "/Data", "44aa",
                                              CloudZip::kMaxUnpackedBytes, &why), qPrintable(why));
        // The measurement's record and its data folder share one parent, so this one comparison
        // covers both.
        QCOMPARE(snapshot(other + "/Data"), snapshot(dataFolder));
    }

    void failedPackingLeavesNoArchive()
    {
        // A unit staged before, whose record file has gone: the old archive must not stay behind.
        VereravuZuvoro unit(0x77, QString());
        QVERIFY(unit.saveToDiskImmediate());
        QVERIFY(unit.stageForCloudSync());
        const QPair<QString, QString> out = unit.getOutSyncFileNames();
        // Proves that there is an archive to lose; without it the check for its absence below
        // would mean nothing.
        QVERIFY(QFile::exists(out.second));
        QVERIFY(QFile::remove(unit.getAbsoluteFileName()));
        // With the record file gone staging has to report failure, although the object in memory
        // is still complete.
        QVERIFY(!unit.stageForCloudSync());
        QVERIFY(!QFile::exists(out.second));
        // The name with this suffix is checked too, so that a failed attempt leaves no second file
        // beside the archive's place.
        QVERIFY(!QFile::exists(out.second + ".staging"));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestCloudStaging)
#include "tst_cloudstaging.moc"
