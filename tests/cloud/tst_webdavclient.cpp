// The WebDAV client's requests as they reach an HTTP peer inside the test (exact bytes and
// canned answers), its connection settings, digest texts, authentication give-up and the
// download into a save-file whose commit fails.

#include "CapturePeer.h"
#include "Communication/Network/webdav/QWebdav.h"
#include "support/TestEnvironment.h"

#include <QSaveFile>
#include <QSignalSpy>
#include <QtTest/QtTest>

using CloudTest::CannedAnswer;
using CloudTest::CapturePeer;
using CloudTest::CapturedRequest;

namespace {
// Kept as exact text because listingRequestBytes compares the body byte for byte. Changing one
// blank here also changes the length of 155 that the same test expects in Content-Length.
const QByteArray kListingBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\" ><D:prop><D:getlastmodified/>"
    "<D:getcontentlength/><D:resourcetype/></D:prop></D:propfind>";

// Checks isFinished() first: a spy made after finished() was emitted would sit out the whole 10
// seconds. On a timeout the result is false, so the caller decides whether that is a failure.
bool waitFinished(QNetworkReply* reply)
{
    if (!reply->isFinished())
        QSignalSpy(reply, &QNetworkReply::finished).wait(10000);
    return reply->isFinished();
}
} // namespace

// Each test function and each data row gets its own peer and client from init(), so canned
// answers, recorded requests and the client's last error do not carry over from one to the next.
class TestWebdavClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<CapturePeer> peer;
    std::unique_ptr<QWebdav> client;

    // Counts the recorded requests before sending, so an earlier request is not taken for the new
    // one. If nothing new arrived, the result is an empty CapturedRequest and the caller's
    // comparison of the method fails. The reply's own outcome is ignored here; what matters is
    // what reached the peer. When one call leads to several requests, the last one is returned.
    CapturedRequest sendAndCapture(const std::function<QNetworkReply*()>& send)
    {
        const int before = peer->requests().size();
        QNetworkReply* reply = send();
        waitFinished(reply);
        reply->deleteLater();
        if (peer->requests().size() <= before)
            return CapturedRequest();
        return peer->requests().last();
    }

private slots:
    // The peer has to listen before the client is configured, because the settings take the peer's
    // port. A failed QVERIFY leaves init() early, with no client made.
    void init()
    {
        peer = std::make_unique<CapturePeer>();
        QVERIFY(peer->listen());
        client = std::make_unique<QWebdav>();
        client->setConnectionSettings(QWebdav::HTTP, "127.0.0.1", "/remote.php/webdav/", "user", "secret", peer->port());
    }
    // The client goes before the peer, so connections it still holds are closed while their other
    // end exists.
    void cleanup()
    {
        client.reset();
        peer.reset();
    }

    // list() is called without a depth, so this also fixes the default, which goes out as Depth 1.
    void listingRequestBytes()
    {
        const CapturedRequest r = sendAndCapture([this] { return client->list("/"); });
        QCOMPARE(r.method, QByteArray("PROPFIND"));
        QCOMPARE(r.target, QByteArray("/remote.php/webdav/"));
        QCOMPARE(r.header("Depth"), QByteArray("1"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
        QCOMPARE(r.header("Content-Length"), QByteArray("155"));
        // Ties the literal 155 to the expected body, so a mismatch shows whether the constant or
        // the client's header is off.
        QCOMPARE(kListingBody.size(), 155);
        QCOMPARE(r.body, kListingBody);
    }

    void depthHeader_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("0") << 0 << QByteArray("0");
        QTest::newRow("1") << 1 << QByteArray("1");
        // WebDAV knows the depths 0, 1 and infinity. The number 2 stands for the last of these and
        // must not go out as "2".
        QTest::newRow("2 is infinity") << 2 << QByteArray("infinity");
    }
    void depthHeader()
    {
        QFETCH(int, depth);
        QFETCH(QByteArray, header);
        const CapturedRequest r = sendAndCapture([this, depth] { return client->list("/Data/", depth); });
        QCOMPARE(r.target, QByteArray("/remote.php/webdav/Data/"));
        QCOMPARE(r.header("Depth"), header);
    }

    void rangeOfADownload_data()
    {
        QTest::addColumn<quint64>("from");
        QTest::addColumn<QByteArray>("range");
        // An empty expected value means that the header is absent, not that it is sent empty; the
        // test checks this with hasHeader().
        QTest::newRow("from the start: no range") << quint64(0) << QByteArray();
        QTest::newRow("from 512") << quint64(512) << QByteArray("bytes=512-");
    }
    void rangeOfADownload()
    {
        QFETCH(quint64, from);
        QFETCH(QByteArray, range);
        const QString target = VelkorTest::TestEnvironment::instance()->makeTempDir("range") + "/file";
        // The save-file lives on the stack, and sendAndCapture waits for the reply before the test
        // function returns, so the file outlasts a normal download into it.
        QSaveFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A start of 512 becomes "bytes=512-", an open range from that offset to the end of the
        // file. A start of 0 asks for the whole file with a plain GET.
        const CapturedRequest r = sendAndCapture([&] { return client->get("/f.zip", &file, from); });
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.hasHeader("Range"), !range.isEmpty());
        QCOMPARE(r.header("Range"), range);
    }

    void requestsWithoutBodyCarryNoTypeOrLength_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("MKCOL") << QByteArray("MKCOL");
        QTest::newRow("DELETE") << QByteArray("DELETE");
        QTest::newRow("PROPFIND with an empty query") << QByteArray("PROPFIND");
    }
    void requestsWithoutBodyCarryNoTypeOrLength()
    {
        QFETCH(QByteArray, method);
        const CapturedRequest r = sendAndCapture([&]() -> QNetworkReply* {
            if (method == "MKCOL")
                return client->mkdir("/S");
            if (method == "DELETE")
                return client->remove("/S/x");
            // An empty query stands for a PROPFIND without a body, unlike list(), which sends the
            // property query.
            return client->propfind("/S", QByteArray(), 0);
        });
        QCOMPARE(r.method, method);
        // A prefix is compared because the rows use different paths: DELETE goes to /S/x, the
        // others to /S.
        QVERIFY(r.target.startsWith("/remote.php/webdav/S"));
        QVERIFY(r.body.isEmpty());
        QVERIFY(!r.hasHeader("Content-Type"));
        // Even "Content-Length: 0" would fail here. The raw request is printed on failure, to show
        // which header came along.
        QVERIFY2(!r.hasHeader("Content-Length"), r.raw.constData());
    }

    void copyAndMoveHeaders()
    {
        // The two escaped bytes are one character in UTF-8 and must come out as %C3%A9, while each
        // blank becomes %20. The slashes between folders stay as they are.
        CapturedRequest r = sendAndCapture([this] { return client->copy("/a b", "/c d/\xc3\xa9.zip", false); });
        QCOMPARE(r.method, QByteArray("COPY"));
        QCOMPARE(r.target, QByteArray("/remote.php/webdav/a%20b"));
        QCOMPARE(r.header("Overwrite"), QByteArray("F"));
        QCOMPARE(r.header("Depth"), QByteArray("infinity"));
        // The request target is a bare path, but Destination is a full URL with scheme, host and
        // port. It needs the same root path and the same percent-encoding as the target.
        QCOMPARE(r.header("Destination"),
            "http://127.0.0.1:" + QByteArray::number(peer->port()) + "/remote.php/webdav/c%20d/%C3%A9.zip");
        QVERIFY(!r.hasHeader("Content-Type"));

        // The second call turns the flag round: true gives "T" where the copy above gave "F". The
        // variable r is reused, so the checks below concern the MOVE.
        r = sendAndCapture([this] { return client->move("/a", "/b", true); });
        QCOMPARE(r.method, QByteArray("MOVE"));
        QCOMPARE(r.header("Overwrite"), QByteArray("T"));
        QCOMPARE(r.header("Depth"), QByteArray("infinity"));
    }

    void proppatchEscapesNamesAndValues()
    {
        // The outer key is the XML namespace, the inner key the property name. Names in "DAV:" use
        // the D prefix declared on the root element; a name from another namespace declares its
        // own with xmlns.
        QWebdav::PropValues values;
        values["DAV:"]["displayname"] = "a<b>&\"c\"";
        // Without escaping, this value would close its element early and add another one to the
        // request. It has to arrive as plain text inside note.
        values["urn:x"]["note"] = "</note><evil/>";
        const CapturedRequest r = sendAndCapture([&] { return client->proppatch("/f", values); });
        QCOMPARE(r.method, QByteArray("PROPPATCH"));
        QCOMPARE(r.body,
            QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:proppatch xmlns:D=\"DAV:\" ><D:prop>"
                       "<D:displayname>a&lt;b&gt;&amp;&quot;c&quot;</D:displayname>"
                       "<note xmlns=\"urn:x\">&lt;/note&gt;&lt;evil/&gt;</note>"
                       "</D:prop></D:proppatch>"));
        QCOMPARE(r.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    }

    void searchBody()
    {
        // The query is XML already, so it is placed in the searchrequest element unescaped. The
        // expected body has line ends after the declaration, the opening tag and the closing tag,
        // but none between query and closing tag.
        const CapturedRequest r = sendAndCapture([&] { return client->search("/", "<D:basicsearch/>"); });
        QCOMPARE(r.method, QByteArray("SEARCH"));
        QCOMPARE(r.body, QByteArray("<?xml version=\"1.0\"?>\r\n<D:searchrequest xmlns:D=\"DAV:\">\r\n<D:basicsearch/>"
                                    "</D:searchrequest>\r\n"));
    }

    void rootPathAndPorts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("expected");
        // An expected -1 means that no explicit port is kept and the scheme's default applies.
        // That holds for 0 and for the scheme's own port, 80 for HTTP and 443 for HTTPS. The same
        // numbers under the other scheme are kept, so 80 over HTTPS stays 80.
        QTest::newRow("0 http") << int(QWebdav::HTTP) << 0 << -1;
        QTest::newRow("0 https") << int(QWebdav::HTTPS) << 0 << -1;
        QTest::newRow("80 http") << int(QWebdav::HTTP) << 80 << -1;
        QTest::newRow("443 https") << int(QWebdav::HTTPS) << 443 << -1;
        QTest::newRow("80 https") << int(QWebdav::HTTPS) << 80 << 80;
        QTest::newRow("443 http") << int(QWebdav::HTTP) << 443 << 443;
        QTest::newRow("8443 https") << int(QWebdav::HTTPS) << 8443 << 8443;
    }
    void rootPathAndPorts()
    {
        QFETCH(int, type);
        QFETCH(int, port);
        QFETCH(int, expected);
        QWebdav w;
        // Nothing is sent in this test, so the host name is not looked up.
        w.setConnectionSettings(QWebdav::QWebdavConnectionType(type), "dav.example", "/remote.php/webdav/", "u", "p", port);
        QCOMPARE(w.port(), expected);
        QCOMPARE(w.rootPath(), QString("/remote.php/webdav"));
        QCOMPARE(w.absolutePath("/Data/"), QString("/remote.php/webdav/Data/"));
        QCOMPARE(w.isSSL(), type == QWebdav::HTTPS);
        // A root of "/" is stored as an empty string. As the root is put in front of a path that
        // starts with a slash, keeping "/" would give "//Data/".
        w.setConnectionSettings(QWebdav::QWebdavConnectionType(type), "dav.example", "/", "u", "p", port);
        QCOMPARE(w.rootPath(), QString());
        QCOMPARE(w.absolutePath("/Data/"), QString("/Data/"));
    }

    void digestTexts()
    {
        QCOMPARE(QWebdav::digestToHex(QByteArray("\xab\x01", 2)), QString("AB:01"));
        QCOMPARE(QWebdav::digestToHex(QByteArray()), QString());
        // Sixteen bytes give 32 hex digits and 15 colons between them, 47 characters in all.
        QCOMPARE(QWebdav::digestToHex(QByteArray(16, '\x5a')).size(), 47);
        QCOMPARE(QWebdav::hexToDigest("ab:01"), QByteArray("\xab\x01", 2));
        QCOMPARE(QWebdav::hexToDigest("AB:01"), QByteArray("\xab\x01", 2));
        // The colons matter when reading back: "AB01" yields just the byte AB. Letter case does
        // not matter, as the two lines above show.
        QCOMPARE(QWebdav::hexToDigest("AB01"), QByteArray("\xab", 1));
        QCOMPARE(QWebdav::hexToDigest(QString()), QByteArray());
        const QByteArray sha1 = QCryptographicHash::hash("x", QCryptographicHash::Sha1);
        QCOMPARE(QWebdav::hexToDigest(QWebdav::digestToHex(sha1)), sha1);
    }

    void secondChallengeAbortsWithTheAuthenticationText()
    {
        CannedAnswer challenge = CannedAnswer::plain(401, "Unauthorized");
        challenge.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"share\""));
        // Set as the default answer, not queued once, so the repeated request with credentials
        // meets the same 401 as the first.
        peer->setDefault(challenge);
        QSignalSpy errors(client.get(), &QWebdav::errorChanged);
        QNetworkReply::NetworkError seen = QNetworkReply::NoError;
        QObject context; // the connections end with this test
        // The handler writes to a local by reference. context is declared after that local and so
        // is destroyed first, which cuts the connection before the variable goes.
        connect(client.get(), &QNetworkAccessManager::finished, &context, [&](QNetworkReply* r) { seen = r->error(); });
        QNetworkReply* reply = client->list("/");
        // The error text and the end of the reply are awaited separately. After this the test
        // reads the copied error and does not touch the reply, so it does not depend on how long
        // the reply lives.
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QNetworkReply::OperationCanceledError, 10000);
        Q_UNUSED(reply);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QString("WebDAV server requires authentication. Check WebDAV share settings!"));
        QCOMPARE(client->getLastError(), QNetworkReply::OperationCanceledError);
        // The credentials went out once, as Basic, and never show in the error.
        QVERIFY(peer->requests().size() >= 2);
        // Request 0 is the first try. Request 1 is the one that answers the challenge with
        // credentials.
        QVERIFY(peer->requests().at(1).header("Authorization").startsWith("Basic "));
        QVERIFY(!errors.first().first().toString().contains("secret"));
    }

    void uploadProgressWithoutTotal()
    {
        QSignalSpy changed(client.get(), &QWebdav::currentBytesTransferredChanged);
        // Called directly, without a transfer: 50 of 100 gives 0.5. The second call has a total of
        // 0, which allows no division, so the progress stays at 0.5 while the byte count moves on
        // to 70 and the signal is still emitted.
        client->progressChanged(50, 100);
        QCOMPARE(client->getProgress(), 0.5);
        QCOMPARE(client->getCurrentBytesTransferred(), 50.0);
        client->progressChanged(70, 0);
        QCOMPARE(client->getProgress(), 0.5);
        QCOMPARE(client->getCurrentBytesTransferred(), 70.0);
        QCOMPARE(changed.size(), 2);
    }

    void failedCommitIsAFailedDownload()
    {
        peer->setDefault(CannedAnswer::plain(200, "OK", QByteArray(1000, 'x')));
        const QString folder = VelkorTest::TestEnvironment::instance()->makeTempDir("commit") + "/gone";
        QVERIFY(QDir().mkpath(folder));
        QSaveFile file(folder + "/target.zip");
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The folder vanishes under the open save-file: the commit cannot rename into place.
        QVERIFY(QDir(folder).removeRecursively());
        QSignalSpy errors(client.get(), &QWebdav::errorChanged);
        QNetworkReply::NetworkError errorSeenByUser = QNetworkReply::NoError;
        QObject context; // the connections end with this test
        // Reads the client's last error at the moment finished() is seen. The failed commit must
        // be recorded by then, or a handler of that signal would take the download for complete.
        connect(client.get(), &QNetworkAccessManager::finished, &context,
            [&](QNetworkReply*) { errorSeenByUser = client->getLastError(); });
        QNetworkReply* reply = client->get("/f.zip", &file);
        QVERIFY(waitFinished(reply));
        // The HTTP exchange itself went well, so the reply reports no error. The failure shows in
        // getLastError() and errorChanged, and callers have to look there.
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(errorSeenByUser != QNetworkReply::NoError);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().first().toString().contains("target.zip"), qPrintable(errors.first().first().toString()));
        QVERIFY(!QFile::exists(folder + "/target.zip"));
        reply->deleteLater();
    }

    // The file of a download goes while the download runs: the download is aborted, and what the
    // server sends after reaches no file.
    void downloadWhoseFileGoesWritesNowhere()
    {
        // Half of 600000 bytes is 300000, which is above the 256000 the test waits for below. A
        // smaller body might stay in the client's buffer, and the file would go before anything
        // was written.
        CannedAnswer held = CannedAnswer::plain(200, "OK", QByteArray(600000, 'x'));
        held.holdBody = true;
        peer->setDefault(held);
        const QString target = VelkorTest::TestEnvironment::instance()->makeTempDir("gone") + "/target.zip";
        // Made on the heap because the test has to destroy it in the middle of the transfer.
        auto* file = new QSaveFile(target);
        QVERIFY(file->open(QIODevice::WriteOnly));
        QNetworkReply::NetworkError seen = QNetworkReply::NoError;
        int finished = 0;
        QObject context; // the connections end with this test
        connect(client.get(), &QNetworkAccessManager::finished, &context, [&](QNetworkReply* r) {
            seen = r->error();
            ++finished;
        });
        QNetworkReply* reply = client->get("/f.zip", file);
        // The first half (over the client's write size) has reached the file.
        QTRY_VERIFY_WITH_TIMEOUT(file->pos() >= 256000, 10000);
        delete file;
        // Sent after the file is gone, so the client has to cope with data for a target that no
        // longer exists. finished() must still come, and once.
        peer->sendHeldRest();
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 10000);
        QCOMPARE(seen, QNetworkReply::OperationCanceledError);
        // QSaveFile writes to a temporary file and puts the target in place on commit. Without a
        // commit the target must not appear.
        QVERIFY(!QFile::exists(target));
        reply->deleteLater();
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this .cpp file and
// not in a header.
VELKOR_TEST_GUILESS_MAIN(TestWebdavClient)
#include "tst_webdavclient.moc"
