// The FTP listing parser (Unix and DOS rows, with an injected "now" for rows without a year)
// and the entry information's validity, copies and comparisons.

#include "Communication/Network/ftp/QFtpDTP.h"
#include "Communication/Network/ftp/QUrlInfo.h"
#include "support/TestEnvironment.h"

#include <QUrl>
#include <QtTest/QtTest>

// Feeds single listing rows to QFtpDTP::parseDir and checks the QUrlInfo it fills, then tests
// QUrlInfo without the parser. Qt Test runs parse() once per row of parse_data() and comparisons()
// once per row of comparisons_data(), handing the values over by column name. The other two slots
// build their own input. No state is shared between slots, so each can run alone.
class TestFtpListing : public QObject
{
    Q_OBJECT

private slots:
    // Each newRow must stream its values in the order of the addColumn calls and with exactly
    // those types, which is why sizes are wrapped in qint64. A new column needs a value in every
    // row and a QFETCH in parse().
    void parse_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dir");
        QTest::addColumn<bool>("symLink");
        QTest::addColumn<int>("permissions");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<bool>("writable");

        // Both reference times are fixed, so the year expected for a row without one does not
        // depend on the day the test runs.
        const QDateTime now(QDate(2019, 6, 15), QTime(12, 0));
        const QDateTime newYear(QDate(2020, 1, 1), QTime(8, 0));
        QTest::newRow("unix folder with a year")
            << QByteArray("drwxr-xr-x    2 0        0            4096 Jan 02  2019 Data\r\n") << now << true << "Data"
            << true << false << 0755 << qint64(4096) << QDateTime(QDate(2019, 1, 2), QTime(0, 0)) << false;
        // 14 June 09:30 lies before the reference time of 15 June 2019 12:00, so the current year
        // fits. Others may write (0666), which makes the entry writable even though parse() passes
        // no user name.
        QTest::newRow("unix file, time this year")
            << QByteArray("-rw-rw-rw-    1 ftp      ftp         12345 Jun 14 09:30 a.zip") << now << true << "a.zip"
            << false << false << 0666 << qint64(12345) << QDateTime(QDate(2019, 6, 14), QTime(9, 30)) << true;
        // Read as 2020, 31 December would be almost a year after the reference time of 1 January
        // 2020 08:00, so the expected year is 2019.
        QTest::newRow("unix file, time more than a day ahead is last year")
            << QByteArray("-rw-r--r--    1 ftp      ftp             1 Dec 31 23:00 old.txt") << newYear << true << "old.txt"
            << false << false << 0644 << qint64(1) << QDateTime(QDate(2019, 12, 31), QTime(23, 0)) << false;
        // 2 January 07:00 is 23 hours after the reference time, just inside the one-day margin, so
        // the year stays 2020. Together with the row above it pins both sides of that margin.
        QTest::newRow("unix file, time within a day ahead stays this year")
            << QByteArray("-rw-r--r--    1 ftp      ftp             1 Jan  2 07:00 new.txt") << newYear << true << "new.txt"
            << false << false << 0644 << qint64(1) << QDateTime(QDate(2020, 1, 2), QTime(7, 0)) << false;
        // 29 February exists only in leap years, so the date is valid only if it is built with the
        // right year, here 2020, and not first with some other default year.
        QTest::newRow("unix 29 February without a year")
            << QByteArray("-rw-r--r--    1 ftp      ftp             1 Feb 29 10:00 leap.txt")
            << QDateTime(QDate(2020, 3, 1), QTime(0, 0)) << true << "leap.txt"
            << false << false << 0644 << qint64(1) << QDateTime(QDate(2020, 2, 29), QTime(10, 0)) << false;
        // A Unix link is expected to report both isDir() and isSymLink(), and the name stops
        // before " -> ", leaving "latest" without its target.
        QTest::newRow("unix link cut at the arrow")
            << QByteArray("lrwxrwxrwx    1 0        0               7 Mar  3  2018 latest -> Data/x") << now << true
            << "latest" << true << true << 0777 << qint64(7) << QDateTime(QDate(2018, 3, 3), QTime(0, 0)) << true;
        // The letters s and t stand where x would, and the test expects them to add nothing: rws
        // gives 6, r-s gives 4 and r-t gives 4, so 0644.
        QTest::newRow("unix set-id and sticky letters set no execute bit")
            << QByteArray("drwsr-sr-t    2 0        0            4096 Jan 02  2019 odd") << now << true << "odd" << true
            << false << 0644 << qint64(4096) << QDateTime(QDate(2019, 1, 2), QTime(0, 0)) << false;
        // DOS dates are month-day-year with a 12-hour clock, so 04:02PM becomes 16:02. A folder
        // has no size column and reports 0, and it is not writable although its permissions are
        // 0666.
        QTest::newRow("dos folder")
            << QByteArray("04-04-19  04:02PM       <DIR>          Data\r\n") << now << true << "Data" << true << false
            << 0666 << qint64(0) << QDateTime(QDate(2019, 4, 4), QTime(16, 2)) << false;
        // The .exe ending alone raises the permissions from 0666 to 0777, as DOS rows carry no
        // mode letters.
        QTest::newRow("dos program")
            << QByteArray("12-31-99  11:59AM              1024 setup.exe") << now << true << "setup.exe" << false << false
            << 0777 << qint64(1024) << QDateTime(QDate(1999, 12, 31), QTime(11, 59)) << true;
        // The program check is case-sensitive: the same row with .EXE keeps 0666.
        QTest::newRow("dos capital extension")
            << QByteArray("12-31-99  11:59AM              1024 SETUP.EXE") << now << true << "SETUP.EXE" << false << false
            << 0666 << qint64(1024) << QDateTime(QDate(1999, 12, 31), QTime(11, 59)) << true;
        // This row and the next fix the pivot for two-digit years: 70 still counts as 20xx, while
        // 71 is the first to count as 19xx.
        QTest::newRow("dos year 70 is 2070")
            << QByteArray("01-01-70  01:00AM                 5 a.txt") << now << true << "a.txt" << false << false << 0666
            << qint64(5) << QDateTime(QDate(2070, 1, 1), QTime(1, 0)) << true;
        QTest::newRow("dos year 71 is 1971")
            << QByteArray("01-01-71  01:00AM                 5 b.txt") << now << true << "b.txt" << false << false << 0666
            << qint64(5) << QDateTime(QDate(1971, 1, 1), QTime(1, 0)) << true;
        // In DOS rows the link is recognised by its ending, here in capitals. Unlike a Unix link
        // it keeps its full name, is no folder and still counts as a file.
        QTest::newRow("dos link")
            << QByteArray("01-01-71  01:00AM                 5 Home.LNK") << now << true << "Home.LNK" << false << true
            << 0666 << qint64(5) << QDateTime(QDate(1971, 1, 1), QTime(1, 0)) << true;
        // A year of four digits does not reject the row. Name, size and permissions are still
        // read, and only the modification time stays invalid.
        QTest::newRow("dos four-digit year: no valid time")
            << QByteArray("01-01-2019  01:00AM                 5 c.txt") << now << true << "c.txt" << false << false
            << 0666 << qint64(5) << QDateTime() << true;
        // In this and the other rejected rows the values after the parsed flag are only
        // placeholders, because parse() returns before fetching them.
        QTest::newRow("empty") << QByteArray() << now << false << "" << false << false << 0 << qint64(0) << QDateTime()
                               << false;
        QTest::newRow("neither form") << QByteArray("total 12\r\n") << now << false << "" << false << false << 0
                                      << qint64(0) << QDateTime() << false;
        QTest::newRow("missing file message")
            << QByteArray("ls: x: No such file or directory\r\n") << now << false << "" << false << false << 0
            << qint64(0) << QDateTime() << false;
    }

    void parse()
    {
        QFETCH(QByteArray, row);
        QFETCH(QDateTime, now);
        QFETCH(bool, parsed);
        // A fresh entry starts invalid, so the check after a rejected row also shows that the
        // parser left it without a name.
        QUrlInfo info;
        // The empty user name matches no owner in these rows, so owner bits give no rights: 0644
        // is expected to be readable but not writable.
        QCOMPARE(QFtpDTP::parseDir(row, QString(), &info, now), parsed);
        if (!parsed) {
            QVERIFY(!info.isValid());
            return;
        }
        QFETCH(QString, name);
        QFETCH(bool, dir);
        QFETCH(bool, symLink);
        QFETCH(int, permissions);
        QFETCH(qint64, size);
        QFETCH(QDateTime, modified);
        QFETCH(bool, writable);
        QCOMPARE(info.name(), name);
        QCOMPARE(info.isDir(), dir);
        // Only a Unix link, whose row starts with 'l', is barred from being a file. A DOS link
        // such as Home.LNK passes as both link and file.
        QCOMPARE(info.isFile(), !dir && !(symLink && row.startsWith('l')));
        QCOMPARE(info.isSymLink(), symLink);
        // Comparing octal text makes a failure readable: it shows 644 instead of 420.
        QCOMPARE(QString::number(info.permissions(), 8), QString::number(permissions, 8));
        QCOMPARE(info.size(), size);
        QCOMPARE(info.lastModified(), modified);
        QCOMPARE(info.isWritable(), writable);
        QVERIFY(info.isReadable());
        // Holds for every accepted row, even those with 0755 or 0777: execute bits show up in
        // permissions() but not in isExecutable().
        QVERIFY(!info.isExecutable());
    }

    // Owner bits count only for the user who owns the row.
    void ownerRights()
    {
        // Mode 0600 gives rights to the owner alone, so the user name passed to parseDir decides
        // the result. The row carries its year, so no reference time is needed.
        const QByteArray row("-rw-------    1 alice    staff          10 Jan 02  2019 secret");
        QUrlInfo mine, theirs;
        QVERIFY(QFtpDTP::parseDir(row, QStringLiteral("alice"), &mine));
        QVERIFY(QFtpDTP::parseDir(row, QStringLiteral("bob"), &theirs));
        QVERIFY(mine.isReadable() && mine.isWritable());
        QVERIFY(!theirs.isReadable() && !theirs.isWritable());
        QCOMPARE(mine.owner(), QString("alice"));
        QCOMPARE(mine.group(), QString("staff"));
    }

    void entryValidityAndCopies()
    {
        QUrlInfo invalid;
        QVERIFY(!invalid.isValid());
        QCOMPARE(invalid.size(), qint64(0));
        QVERIFY(!invalid.isFile());
        QUrlInfo named;
        // Setting a name is enough to turn an invalid entry into a valid one, with the defaults of
        // a readable and writable file of size 0.
        named.setName(QStringLiteral("x"));
        QVERIFY(named.isValid());
        QVERIFY(named.isFile() && named.isReadable() && named.isWritable() && !named.isDir());
        QVERIFY(named != invalid);
        // Two invalid entries compare as equal, while an invalid and a valid one differ in either
        // order of creation.
        QVERIFY(QUrlInfo() == invalid);

        QUrlInfo copy(named);
        // Changing the copy must leave the source untouched, so named still has size 0 afterwards.
        copy.setSize(9);
        QCOMPARE(named.size(), qint64(0));
        QVERIFY(copy != named);
        copy = named;
        QVERIFY(copy == named);
        // Assigning an invalid entry must clear what the target held, not keep its old name.
        copy = QUrlInfo();
        QVERIFY(!copy.isValid());

        // The name is the last part of the URL's path with percent codes decoded, so c%20d.txt
        // becomes "c d.txt".
        const QUrlInfo fromUrl(QUrl(QStringLiteral("ftp://h/a%20b/c%20d.txt")), 0644, "o", "g", 3, QDateTime(),
                               QDateTime(), false, true, false, true, true, false);
        QCOMPARE(fromUrl.name(), QString("c d.txt"));
        // With a trailing slash nothing follows the last separator, so the name is empty even for
        // a folder.
        const QUrlInfo folderUrl(QUrl(QStringLiteral("ftp://h/a/")), 0, "", "", 0, QDateTime(), QDateTime(), true,
                                 false, false, true, true, false);
        QCOMPARE(folderUrl.name(), QString());
    }

    void comparisons_data()
    {
        QTest::addColumn<QString>("nameA");
        QTest::addColumn<QString>("nameB");
        QTest::addColumn<qint64>("sizeA");
        QTest::addColumn<qint64>("sizeB");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("greater");
        QTest::addColumn<bool>("less");
        QTest::addColumn<bool>("equal");
        // Key 0 looks at the names only: sizes 1 and 2 differ, yet the entries are equal. lessThan
        // is also true for equal names, so it does not act as a strict order.
        QTest::newRow("same name, key 0") << "a" << "a" << qint64(1) << qint64(2) << 0 << false << true << true;
        QTest::newRow("names ordered") << "b" << "a" << qint64(1) << qint64(2) << 0 << true << false << false;
        // Key 2 compares sizes: 5 is greater than 2 although name "a" sorts before "b".
        QTest::newRow("sizes") << "a" << "b" << qint64(5) << qint64(2) << 2 << true << false << false;
        // A key that matches no field gives neither greater nor equal, but lessThan still answers
        // true.
        QTest::newRow("unknown key") << "b" << "a" << qint64(5) << qint64(2) << 5 << false << true << false;
    }

    void comparisons()
    {
        QFETCH(QString, nameA);
        QFETCH(QString, nameB);
        QFETCH(qint64, sizeA);
        QFETCH(qint64, sizeB);
        QFETCH(int, key);
        QUrlInfo a, b;
        a.setName(nameA);
        a.setSize(sizeA);
        b.setName(nameB);
        b.setSize(sizeB);
        // QTEST fetches the expected value from the named column itself, so these three columns
        // need no QFETCH.
        QTEST(QUrlInfo::greaterThan(a, b, key), "greater");
        QTEST(QUrlInfo::lessThan(a, b, key), "less");
        QTEST(QUrlInfo::equal(a, b, key), "equal");
    }
};

VELKOR_TEST_GUILESS_MAIN(TestFtpListing)
#include "tst_ftplisting.moc"
