// The listing parser against canned multistatus answers of an HTTP peer inside the test: names,
// extensions, folders, propstat status, the listed folder left out, names that cannot be local
// file names left out, dates, errors and refusals; the listing order and natural comparison.

#include "CapturePeer.h"
#include "Communication/Network/webdav/QNaturalSort.h"
#include "Communication/Network/webdav/QWebdav.h"
#include "Communication/Network/webdav/QWebdavDirParser.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <algorithm>

using CloudTest::CannedAnswer;
using CloudTest::CapturePeer;

namespace {
// Builds one entry with a single propstat. The href goes in as given, so callers have to
// percent-encode it themselves.
QByteArray response(const QByteArray& href, const QByteArray& props, const QByteArray& status = "HTTP/1.1 200 OK")
{
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props + "</d:prop><d:status>" + status
        + "</d:status></d:propstat></d:response>";
}
// Declares the d prefix that the fragments use, so they are well-formed XML only inside this
// element.
QByteArray multistatus(const QByteArray& responses)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:multistatus xmlns:d=\"DAV:\">" + responses + "</d:multistatus>";
}
// The collection element inside resourcetype is what marks an entry as a folder; file() sends an
// empty resourcetype instead.
const QByteArray kFolder = "<d:resourcetype><d:collection/></d:resourcetype>";
QByteArray file(qint64 size)
{
    return "<d:resourcetype/><d:getcontentlength>" + QByteArray::number(size) + "</d:getcontentlength>";
}

// The result points into the list passed in, so that list has to outlive it; folderListing keeps
// its copy in a local for this reason. An unknown name gives null, which is why that test compares
// the names before it dereferences anything.
const QWebdavItem* find(const QList<QWebdavItem>& items, const QString& name)
{
    for (const QWebdavItem& i : items) {
        if (i.name() == name)
            return &i;
    }
    return nullptr;
}
} // namespace

// The parser works through the client and the client talks to the peer. All three are made anew
// for each test and torn down in the opposite order.
class TestWebdavListing : public QObject
{
    Q_OBJECT

    std::unique_ptr<CapturePeer> peer;
    std::unique_ptr<QWebdav> client;
    std::unique_ptr<QWebdavDirParser> parser;

    // Lists `path` and waits for finished(); the order of the parser's signals is recorded.
    QStringList listAndWait(const QString& path)
    {
        QStringList events;
        QObject context; // the connections end with this call
        // Connected before the request starts, so no signal is missed. The handlers append to a
        // local list, and context, declared after it, is destroyed first.
        connect(parser.get(), &QWebdavDirParser::errorChanged, &context, [&](const QString& e) { events << "error:" + e; });
        connect(parser.get(), &QWebdavDirParser::finished, &context, [&]() { events << "finished"; });
        // A refusal gives its own word, so a test expecting "finished" fails at once and does not
        // wait for the deadline.
        if (!parser->listDirectory(client.get(), path))
            return { "refused" };
        QDeadlineTimer deadline(10000);
        // Runs the event loop in short steps until finished() is recorded or 10 seconds are over.
        // After a timeout the list lacks "finished" and the caller's comparison fails.
        while (!events.contains("finished") && !deadline.hasExpired())
            QTest::qWait(10);
        disconnect(parser.get(), nullptr, this, nullptr);
        return events;
    }

private slots:
    void init()
    {
        peer = std::make_unique<CapturePeer>();
        QVERIFY(peer->listen());
        client = std::make_unique<QWebdav>();
        // The root path comes without a trailing slash here. The hrefs of the canned answers have
        // to start with this root.
        client->setConnectionSettings(QWebdav::HTTP, "127.0.0.1", "/remote.php/webdav", "user", "secret", peer->port());
        parser = std::make_unique<QWebdavDirParser>();
    }
    void cleanup()
    {
        // The parser may still hold a reply of the client, so it goes first, and the peer goes
        // last.
        parser.reset();
        client.reset();
        peer.reset();
    }

    void folderListing()
    {
        const QByteArray root = "/remote.php/webdav";
        const QByteArray base = "http://127.0.0.1:" + QByteArray::number(peer->port());
        // Hrefs come percent-encoded, and one of them is a full URL. The four names at the end
        // decode to "..", "a\b", a name with a control character, and ".".
        peer->enqueue(CannedAnswer::multistatus(multistatus(
            response(root + "/Data/", kFolder)                                  // the listed folder itself
            + response(root + "/Data/Sub/", kFolder)
            + response(root + "/Data/my%20file.zip", file(12))
            + response(root + "/Data/archive.tar.gz", file(3))
            + response(root + "/Data/.profile", file(1))
            + response(root + "/Data/plain", file(2))
            + response(base + root + "/Data/abs%20url.txt", file(5))            // an absolute URL
            // one propstat with the size, one of missing properties
            + "<d:response><d:href>" + root + "/Data/two.bin</d:href>"
              "<d:propstat><d:prop>" + file(77) + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
              "<d:propstat><d:prop><d:getetag/></d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat></d:response>"
            // a propstat without status drops the whole response
            + "<d:response><d:href>" + root + "/Data/nostatus.bin</d:href><d:propstat><d:prop>" + file(9)
              + "</d:prop></d:propstat></d:response>"
            // names that cannot be local file names
            + response(root + "/Data/%2e%2e", file(1)) + response(root + "/Data/a%5Cb", file(1))
            + response(root + "/Data/ctl%01x", file(1)) + response(root + "/Data/%2E", file(1)))));
        const QStringList events = listAndWait("/Data/");
        // Entries that are dropped are not errors: the listing ends with "finished" alone.
        QCOMPARE(events, QStringList { "finished" });
        QCOMPARE(peer->requests().size(), 1);
        QCOMPARE(peer->requests().first().target, QByteArray("/remote.php/webdav/Data/"));
        const QList<QWebdavItem> items = parser->getList();
        QStringList names;
        for (const QWebdavItem& i : items)
            names << i.name();
        // Where ".profile" sorts depends on the locale's collation of the dot.
        QVERIFY(names.removeOne(".profile"));
        // Left out are the listed folder, the entry without a status and the four unusable names.
        // The folder Sub comes first, then the files by name.
        QCOMPARE(names, (QStringList { "Sub", "abs url.txt", "archive.tar.gz", "my file.zip", "plain", "two.bin" }));

        QVERIFY(find(items, "Sub")->isDir());
        // Paths are relative to the client's root: "/remote.php/webdav" is cut off and the
        // percent-encoding is undone. A folder keeps its trailing slash, a file has none.
        QCOMPARE(find(items, "Sub")->path(), QString("/Data/Sub/"));
        QCOMPARE(find(items, "Sub")->ext(), QString());
        QCOMPARE(find(items, "my file.zip")->ext(), QString("ZIP"));
        QCOMPARE(find(items, "my file.zip")->path(), QString("/Data/my file.zip"));
        QCOMPARE(find(items, "my file.zip")->size(), quint64(12));
        QVERIFY(!find(items, "my file.zip")->isDir());
        // The extension is the part after the last dot, in upper case, so "archive.tar.gz" gives
        // "GZ" and not "TAR.GZ". A leading dot counts too, which makes ".profile" a "PROFILE".
        QCOMPARE(find(items, "archive.tar.gz")->ext(), QString("GZ"));
        QCOMPARE(find(items, ".profile")->ext(), QString("PROFILE"));
        QCOMPARE(find(items, "plain")->ext(), QString());
        // Scheme, host and port of the absolute URL are dropped, so the entry looks like its
        // neighbours.
        QCOMPARE(find(items, "abs url.txt")->path(), QString("/Data/abs url.txt"));
        // The size comes from the propstat with status 200. The second one, with 404, must neither
        // clear it nor drop the entry.
        QCOMPARE(find(items, "two.bin")->size(), quint64(77));
        QVERIFY(!parser->isBusy());
    }

    // The request asks for "/Data/" but the server names the folder "/Data". The comparison has to
    // ignore the closing slash, or the folder would show up as its own child.
    void listedFolderWithoutTrailingSlashIsLeftOut()
    {
        peer->enqueue(CannedAnswer::multistatus(multistatus(
            response("/remote.php/webdav/Data", kFolder) + response("/remote.php/webdav/Data/x.zip", file(1)))));
        QCOMPARE(listAndWait("/Data/"), QStringList { "finished" });
        QCOMPARE(parser->getList().size(), 1);
        QCOMPARE(parser->getList().first().name(), QString("x.zip"));
    }

    // At the root the listed folder is the root path itself. The child's path starts again at "/",
    // and its name is taken without the trailing slash.
    void rootListing()
    {
        peer->enqueue(CannedAnswer::multistatus(multistatus(
            response("/remote.php/webdav/", kFolder) + response("/remote.php/webdav/Data/", kFolder))));
        QCOMPARE(listAndWait("/"), QStringList { "finished" });
        QCOMPARE(parser->getList().size(), 1);
        QCOMPARE(parser->getList().first().path(), QString("/Data/"));
        QCOMPARE(parser->getList().first().name(), QString("Data"));
    }

    void answersWithoutListing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QStringList>("events");
        // A 200 answer of another content type counts as an empty listing: "finished" comes
        // without an error. An HTTP error gives the error first and "finished" after it.
        QTest::newRow("text/html") << 200 << QByteArray("text/html") << QStringList { "finished" };
        QTest::newRow("server error") << 500 << QByteArray("text/plain")
                                      << QStringList { "error: server replied: Internal Server Error", "finished" };
        QTest::newRow("not found") << 404 << QByteArray("text/plain")
                                   << QStringList { "error: server replied: Not Found", "finished" };
    }
    void answersWithoutListing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QStringList, events);
        // The body is a valid listing with one entry in every row. An empty result therefore shows
        // that status or content type kept it from being used.
        CannedAnswer a = CannedAnswer::plain(status, status == 500 ? "Internal Server Error" : status == 404 ? "Not Found" : "OK",
                                              multistatus(response("/remote.php/webdav/Data/x", file(1))));
        a.contentType = contentType;
        peer->enqueue(a);
        const QStringList seen = listAndWait("/Data/");
        // Checked first, because the loop below indexes both lists with the same number.
        QCOMPARE(seen.size(), events.size());
        // Compares the tail after the first colon, because the text from Qt also holds the URL
        // with the peer's port. "error: server replied: Not Found" is cut to " server replied: Not
        // Found". "finished" has no colon, so indexOf gives -1, mid starts at 0 and the whole word
        // is compared.
        for (int i = 0; i < events.size(); ++i)
            QVERIFY2(seen.at(i).endsWith(events.at(i).mid(events.at(i).indexOf(':') + 1)), qPrintable(seen.join(" | ")));
        QVERIFY(parser->getList().isEmpty());
    }

    void refusalsSendNothing()
    {
        // A folder path must end in a slash and a file path must not. A null client and an empty
        // path are refused as well. The refusal is the return value, given before anything is
        // sent.
        QVERIFY(!parser->listDirectory(client.get(), "/Data"));
        QVERIFY(!parser->listDirectory(nullptr, "/Data/"));
        QVERIFY(!parser->listDirectory(client.get(), ""));
        QVERIFY(!parser->getFileInfo(client.get(), "/Data/"));
        QVERIFY(!parser->getDirectoryInfo(client.get(), "/Data"));
        // Runs the event loop for a moment, so a request sent in spite of the refusal would have
        // time to reach the peer.
        QTest::qWait(50);
        QCOMPARE(peer->requests().size(), 0);

        // Busy from the request until the queued retirement of its reply.
        peer->enqueue(CannedAnswer::multistatus(multistatus(response("/remote.php/webdav/Data/x", file(1)))));
        QSignalSpy finished(parser.get(), &QWebdavDirParser::finished);
        QVERIFY(parser->listDirectory(client.get(), "/Data/"));
        QVERIFY(parser->isBusy());
        // The path is well formed, so the refusal can come just from the request still running. It
        // must not disturb that request, which finishes normally below.
        QVERIFY(!parser->listDirectory(client.get(), "/Other/"));
        QVERIFY(finished.wait(10000));
        QVERIFY(!parser->isBusy());
        QCOMPARE(peer->requests().size(), 1);
    }

    void abortEndsWithoutFinished()
    {
        CannedAnswer slow = CannedAnswer::multistatus(multistatus(response("/remote.php/webdav/Data/x", file(1))));
        // The held body keeps the reply open, so abort() meets a request that the server has
        // already begun to answer.
        slow.holdBody = true;
        peer->enqueue(slow);
        QSignalSpy finished(parser.get(), &QWebdavDirParser::finished);
        QVERIFY(parser->listDirectory(client.get(), "/Data/"));
        QVERIFY(peer->waitForRequests(1));
        parser->abort();
        // The state changes inside abort() itself, with no event loop in between. isFinished() is
        // then true although the finished() signal is not emitted.
        QVERIFY(!parser->isBusy());
        QVERIFY(parser->isFinished());
        // Leaves time for a late signal of the aborted reply. If one came, a caller would take it
        // for the end of the next listing.
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
        // The next request is accepted again.
        peer->enqueue(CannedAnswer::multistatus(multistatus(response("/remote.php/webdav/Data/y", file(1)))));
        QVERIFY(parser->listDirectory(client.get(), "/Data/"));
        QVERIFY(finished.wait(10000));
        // Holds just the entry of the second answer; nothing of the aborted one is left.
        QCOMPARE(parser->getList().size(), 1);
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("HTTP date in GMT") << "Tue, 15 Nov 1994 12:45:26 GMT" << QString()
                                          << QDateTime(QDate(1994, 11, 15), QTime(12, 45, 26), Qt::UTC);
        QTest::newRow("ISO in Z") << "2019-04-04T16:02:38Z" << QString()
                                  << QDateTime(QDate(2019, 4, 4), QTime(16, 2, 38), Qt::UTC);
        // An offset is taken into account: 16:02:38 at +02:00 is 14:02:38 in UTC. A text without a
        // zone is read as local time, as the next row shows.
        QTest::newRow("ISO dateTime.tz") << "2019-04-04T16:02:38+02:00" << "dateTime.tz"
                                         << QDateTime(QDate(2019, 4, 4), QTime(14, 2, 38), Qt::UTC);
        QTest::newRow("ISO without zone") << "2019-04-04T16:02:38" << QString()
                                          << QDateTime(QDate(2019, 4, 4), QTime(16, 2, 38), Qt::LocalTime);
        QTest::newRow("unreadable") << "yesterday" << QString() << QDateTime();
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QDateTime, expected);
        const QDateTime parsed = QWebdavDirParser::parseDateTime(text, type);
        // Validity is compared first, since an invalid date has no useful time value. Valid dates
        // are compared as points in time, so it does not matter in which zone the parser returns
        // them.
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(parsed.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    void listingOrder()
    {
        QList<QWebdavItem> items;
        for (const char* name : { "b", "file10", "file2", "a" })
            items << QWebdavItem(QString("/") + name, name, QString(), false, QDateTime(), 0);
        // Added last on purpose: it can reach the front just by being a folder.
        items << QWebdavItem("/Folder/", "Folder", QString(), true, QDateTime(), 0);
        std::sort(items.begin(), items.end());
        QStringList names;
        for (const QWebdavItem& i : items)
            names << i.name();
        // Digits are compared as numbers, so file2 comes before file10. Compared character by
        // character, "1" would sort before "2" and turn the two round.
        QCOMPARE(names, (QStringList { "Folder", "a", "b", "file2", "file10" }));

        const QWebdavItem upper("/File", "File", QString(), false, QDateTime(), 0);
        const QWebdavItem lower("/file", "file", QString(), false, QDateTime(), 0);
        // Neither is less than the other, so names that differ just in case are equal for the
        // sort, which may leave them in either order.
        QVERIFY(!(upper < lower) && !(lower < upper));
        // With equal numbers the one with more leading zeros comes first. The swapped call has to
        // give the opposite sign, because sorting needs a consistent order.
        QVERIFY(QNaturalSort::naturalCompare("item007", "item7", Qt::CaseInsensitive) < 0);
        QVERIFY(QNaturalSort::naturalCompare("item7", "item007", Qt::CaseInsensitive) > 0);
        QVERIFY(QNaturalSort::naturalCompare("file2", "file10", Qt::CaseInsensitive) < 0);
        // A blank counts as a character and is not skipped: "x 1" sorts before "x1", as in a plain
        // comparison.
        QCOMPARE(QNaturalSort::naturalCompare("x 1", "x1", Qt::CaseSensitive) < 0, QString::compare("x 1", "x1") < 0);
        // The text goes down to minutes; the 26 seconds are cut off and not rounded.
        QCOMPARE(QWebdavItem("/d", "d", QString(), false, QDateTime(QDate(1994, 11, 15), QTime(12, 45, 26)), 0).lastModifiedStr(),
                 QString("1994-11-15 12:45"));
    }
};

// The moc output for the Q_OBJECT class above is included after this line, since no header
// declares that class.
VELKOR_TEST_GUILESS_MAIN(TestWebdavListing)
#include "tst_webdavlisting.moc"
