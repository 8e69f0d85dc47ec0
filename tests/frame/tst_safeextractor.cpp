// The archive extractor against archives crafted here with QuaZip: names that climb out, absolute
// names, links, a linked folder inside the destination, too many bytes or entries; each is
// refused with a message and leaves the destination as it was. A good archive lands with its
// folders and replaces files of the same name.

#include "SafeExtractor.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <sys/stat.h>

namespace {

// The default for "link" lets rows give just a name and data. For a link, the data is the path it
// points to.
struct ZipEntry
{
    QString name;
    QByteArray data;
    bool link = false;
};

// Writes the entries in the given order without checking their names, so archives with unusual
// paths can be built. The result is false as soon as one step fails.
bool makeZip(const QString& path, const QList<ZipEntry>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipEntry& e : entries) {
        QuaZipNewInfo info(e.name);
        // The upper 16 bits of the external attributes hold the Unix file mode. The cast comes
        // before the shift because the mode moved up by 16 bits does not fit into a signed int.
        if (e.link)
            info.externalAttr = quint32(S_IFLNK | 0777) << 16;
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info))
            return false;
        file.write(e.data);
        file.close();
    }
    zip.close();
    // Closing writes the archive's directory, so errors from that step are known only now.
    return zip.getZipError() == 0;
}

// Lists everything below a folder as sorted relative paths, so that two snapshots can be compared.
// Hidden and system entries are included to reveal leftovers; links are listed but not entered, so
// "away" appears without the contents of its target.
QStringList contentsOf(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, while the comparisons need one.
    names.sort();
    return names;
}

} // namespace

// QFETCH and addColumn need the type to be known to the meta-type system.
Q_DECLARE_METATYPE(QList<ZipEntry>)

class TestSafeExtractor : public QObject
{
    Q_OBJECT

    QString destination;
    QString outside;

private slots:
    void init()
    {
        // Counts up because this runs before each data row as well, and each run needs a folder
        // name of its own.
        static int n = 0;
        const QString root = VelkorTest::TestEnvironment::instance()->makeTempDir(QString("extract%1").arg(++n));
        destination = root + "/dest";
        outside = root + "/outside";
        QVERIFY(QDir().mkpath(destination + "/sub"));
        QVERIFY(QDir().mkpath(outside));
        VelkorTest::writeFile(destination + "/old.txt", "old");
        // A folder of the destination that links out of it.
        QVERIFY(QFile::link(outside, destination + "/away"));
    }

    void refused_data()
    {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QString>("named");
        // Stands first in several archives. As the destination must not change, the extractor may
        // not leave this valid entry behind when a later one is refused.
        const ZipEntry good { "good.txt", "fine" };
        QTest::newRow("parent") << QList<ZipEntry> { good, { "../x.txt", "bad" } } << "../x.txt";
        // "sub" exists in the destination; the first ".." returns to the destination and the
        // second leaves it.
        QTest::newRow("parent inside") << QList<ZipEntry> { good, { "sub/../../x.txt", "bad" } } << "sub/../../x.txt";
        QTest::newRow("backslash parent") << QList<ZipEntry> { { "..\\x.txt", "bad" } } << "..\\x.txt";
        QTest::newRow("absolute") << QList<ZipEntry> { { "/tmp/x.txt", "bad" } } << "/tmp/x.txt";
        QTest::newRow("drive letter") << QList<ZipEntry> { { "C:/x.txt", "bad" } } << "C:/x.txt";
        QTest::newRow("link") << QList<ZipEntry> { good, { "link", "/etc/passwd", true } } << "link";
        QTest::newRow("through a linked folder") << QList<ZipEntry> { good, { "away/x.txt", "bad" } } << "away/x.txt";
        // 4 + 3000 bytes exceed the limit of 2048, while two entries stay below the limit of 8.
        QTest::newRow("too many bytes") << QList<ZipEntry> { good, { "big.bin", QByteArray(3000, 'z') } }
                                        << "more than 2048 bytes";
        // Nine entries of one byte each: only the entry limit can be what stops this archive.
        QList<ZipEntry> many;
        for (int i = 0; i < 9; ++i)
            many << ZipEntry { QString("f%1.txt").arg(i), "x" };
        QTest::newRow("too many entries") << many << "more than 8 entries";
    }
    void refused()
    {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QString, named);
        // The path resolves to the folder above "outside", so the archive itself does not show up
        // in either listing.
        const QString archive = outside + "/../crafted.zip";
        QVERIFY(makeZip(archive, entries));
        // Both snapshots have to be taken before the extraction, as they are what the state
        // afterwards is measured against.
        const QStringList before = contentsOf(destination);
        const QStringList outsideBefore = contentsOf(outside);

        SafeExtractor extractor(2048, 8);
        QVERIFY(!extractor.extract(archive, destination));
        QVERIFY2(extractor.message().contains(named), qPrintable(extractor.message()));
        QVERIFY(extractor.files().isEmpty());
        QCOMPARE(contentsOf(destination), before);
        QCOMPARE(contentsOf(outside), outsideBefore);
        // /tmp is shared with other programs, so a file of this name is accepted unless it has the
        // content of the crafted entry.
        QVERIFY(!QFile::exists("/tmp/x.txt") || VelkorTest::readFile("/tmp/x.txt") != "bad");
    }

    void unreadableArchive()
    {
        VelkorTest::writeFile(outside + "/broken.zip", "PK not really");
        SafeExtractor extractor(2048, 8);
        QVERIFY(!extractor.extract(outside + "/broken.zip", destination));
        QVERIFY(!extractor.message().isEmpty());
        // The same extractor is used again after a failure; an archive that does not exist is
        // reported the same way, by returning false.
        QVERIFY(!extractor.extract(outside + "/missing.zip", destination));
        QCOMPARE(contentsOf(destination), QStringList({ "away", "old.txt", "sub" }));
    }

    void goodArchive()
    {
        const QString archive = outside + "/good.zip";
        // Four entries cover the cases: a file that replaces an existing one, a folder, a file
        // inside it, and a name with "./" in front that lands as plain c.txt.
        QVERIFY(makeZip(archive, { { "old.txt", "new" }, { "dir/", "" }, { "dir/b.txt", "bee" }, { "./c.txt", "sea" } }));
        SafeExtractor extractor(2048, 8);
        QVERIFY2(extractor.extract(archive, destination), qPrintable(extractor.message()));
        QCOMPARE(VelkorTest::readFile(destination + "/old.txt"), QByteArray("new"));
        QCOMPARE(VelkorTest::readFile(destination + "/dir/b.txt"), QByteArray("bee"));
        QCOMPARE(VelkorTest::readFile(destination + "/c.txt"), QByteArray("sea"));
        // The entry "dir/" creates a folder and is not counted, which leaves three files.
        QCOMPARE(extractor.files().size(), 3);
        // No staging folder is left behind.
        QCOMPARE(contentsOf(destination), QStringList({ "away", "c.txt", "dir", "dir/b.txt", "old.txt", "sub" }));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestSafeExtractor)
#include "tst_safeextractor.moc"
