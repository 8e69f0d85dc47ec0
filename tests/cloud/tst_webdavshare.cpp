// The WebDAV client and listing parser against a real share (rclone serve webdav) on loopback
// over HTTPS, trusted through a throw-away CA added in-process: folder, upload, listing, streamed
// download, failed download, wrong password, and certificates refused unless pinned. Every log
// category is on for the whole file; neither the password nor an Authorization header may show.

#include "Communication/Network/webdav/QWebdav.h"
#include "Communication/Network/webdav/QWebdavDirParser.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/WebdavShare.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QtTest/QtTest>

#include <map>

using VelkorTest::WebdavShare;

namespace {
const QString kUser = QStringLiteral("cloudtester");
// cleanupTestCase searches the whole log for this text, so it must be something that cannot turn
// up there by chance.
const QString kPassword = QStringLiteral("Pw-9f3kZq!x");

// Records the size of every write the client makes into the save-file.
class RecordingSaveFile : public QSaveFile
{
public:
    using QSaveFile::QSaveFile;
    QList<qint64> writes;

protected:
    // Notes the length asked for before the base class writes it, so a short or failed write is
    // recorded as well. The data itself passes through unchanged.
    qint64 writeData(const char* data, qint64 len) override
    {
        writes << len;
        return QSaveFile::writeData(data, len);
    }
};

// A reply that is already done returns at once, since its finished() signal will not come again.
// The limit is 20 seconds because a real server and a TLS handshake are involved.
bool waitFinished(QNetworkReply* reply)
{
    if (!reply->isFinished())
        QSignalSpy(reply, &QNetworkReply::finished).wait(20000);
    return reply->isFinished();
}

// Gives 0 when no HTTP answer arrived, for example after a refused certificate, because the
// attribute is then unset.
int status(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Uses the first certificate in the file and returns the colon-separated form in which makeClient
// passes its pins on. An unreadable file gives an empty string.
QString digestText(const QString& pemFile, QCryptographicHash::Algorithm algorithm)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(pemFile, QSsl::Pem);
    return certs.isEmpty() ? QString() : QWebdav::digestToHex(certs.first().digest(algorithm));
}
} // namespace

// The shares live for the whole run because each is a server that has to be started. Clients are
// made in each test, so passwords, pins and last errors stay apart.
class TestWebdavShare : public QObject
{
    Q_OBJECT

    std::unique_ptr<VelkorTest::LogCapture> log;
    std::unique_ptr<WebdavShare> share;
    std::map<int, std::unique_ptr<WebdavShare>> otherShares;
    // Collects the error texts of the clients from makeClient. cleanupTestCase searches them
    // together with the log.
    QStringList errorTexts;

    // Tests should get their clients here, as this connects errorChanged to errorTexts; a client
    // made elsewhere would escape the final search for the password. Without pins the certificate
    // has to pass the normal checks.
    std::unique_ptr<QWebdav> makeClient(const WebdavShare& s, const QString& password = kPassword,
                                        const QString& md5 = QString(), const QString& sha1 = QString())
    {
        auto client = std::make_unique<QWebdav>();
        client->setConnectionSettings(QWebdav::HTTPS, s.host(), WebdavShare::RootPath, kUser, password, s.port(), md5, sha1);
        connect(client.get(), &QWebdav::errorChanged, this, [this](const QString& e) { errorTexts << e; });
        return client;
    }

    // Starts one share for each kind of certificate on first use and keeps it for later rows.
    // After a failed start the map entry is emptied again, so the next call makes a new attempt.
    // The map owns the share; callers must not delete the pointer.
    WebdavShare* shareWith(WebdavShare::Certificate certificate)
    {
        auto& s = otherShares[int(certificate)];
        if (!s) {
            s = std::make_unique<WebdavShare>(kUser, kPassword, certificate);
            if (!s->start()) {
                qWarning() << s->errorString();
                s.reset();
                return nullptr;
            }
        }
        return s.get();
    }

private slots:
    void initTestCase()
    {
        QString reason;
        // A skip here skips the tests, but QtTest still calls cleanupTestCase, which therefore has
        // to cope with members that were not set.
        if (!WebdavShare::available(&reason))
            QSKIP(qPrintable(reason));
        // Begins before the share starts and before the first client exists, so their messages are
        // part of the final search.
        log = std::make_unique<VelkorTest::LogCapture>(QStringLiteral("*.debug=true"));
        // The CA has to be trusted before the first connection, because the tests on the main
        // share pass no pins.
        QVERIFY(VelkorTest::TestCertificates::trustTestCa());
        share = std::make_unique<WebdavShare>(kUser, kPassword);
        QVERIFY2(share->start(), qPrintable(share->errorString()));
    }

    void cleanupTestCase()
    {
        // The shares end before the log is read, so what is logged while they shut down is
        // searched too.
        otherShares.clear();
        share.reset();
        // Without a log the set-up was skipped or failed early, and there is nothing to search.
        if (!log)
            return;
        const QString all = log->joined() + "\n" + errorTexts.join('\n');
        // Basic authentication sends user and password joined by a colon in Base64, which anyone
        // can decode. This form must stay out of the log just like the plain password.
        const QByteArray basic = (kUser + ":" + kPassword).toUtf8().toBase64();
        QVERIFY(!all.contains(kPassword));
        QVERIFY(!all.contains(QString::fromLatin1(basic)));
        // Header names are not case-sensitive, so the search is not either. The error text about
        // "authentication" does not match this word.
        QVERIFY(!all.contains("Authorization", Qt::CaseInsensitive));
        log.reset();
    }

    void uploadListAndDownload()
    {
        auto client = makeClient(*share);
        QNetworkReply* mk = client->mkdir("/S");
        QVERIFY(waitFinished(mk));
        QCOMPARE(status(mk), 201);
        // Needs /S to exist, so it waits for the first request: MKCOL does not create missing
        // parent folders.
        QNetworkReply* sub = client->mkdir("/S/Sub");
        QVERIFY(waitFinished(sub));
        QCOMPARE(status(sub), 201);

        // 1 MB from an open file.
        QByteArray payload(1024 * 1024, Qt::Uninitialized);
        // Random bytes cover all values, so a conversion of line ends or a block written twice or
        // in the wrong place would show in the comparison at the end.
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(QRandomGenerator::global()->bounded(256));
        const QString source = VelkorTest::TestEnvironment::instance()->makeTempDir("upload") + "/big.bin";
        {
            // The inner scope closes the file and so flushes it before it is opened again for the
            // upload.
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(payload);
        }
        QFile upload(source);
        QVERIFY(upload.open(QIODevice::ReadOnly));
        QList<double> progress;
        QObject context; // the connections end with this test
        // Samples the progress at each change, to check below that it does not step back. The list
        // is declared before context, so the connection ends before the list does.
        connect(client.get(), &QWebdav::currentBytesTransferredChanged, &context, [&]() { progress << client->getProgress(); });
        QNetworkReply* put = client->put("/S/big.bin", &upload);
        QVERIFY(waitFinished(put));
        // 201 means that the file was created, 204 that an existing one was replaced.
        QVERIFY2(status(put) == 201 || status(put) == 204, qPrintable(put->errorString()));
        QCOMPARE(client->getProgress(), 1.0);
        QVERIFY(!progress.isEmpty());
        QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
        // The byte count is back at 0 after the upload while the progress stays at 1.0, so the two
        // cannot be worked out from each other afterwards.
        QCOMPARE(client->getCurrentBytesTransferred(), 0.0);
        // Looks into the folder behind the share, so the upload is proved without the client's own
        // listing.
        QCOMPARE(QFileInfo(share->folder() + "/S/big.bin").size(), qint64(payload.size()));

        QWebdavDirParser parser;
        QSignalSpy listed(&parser, &QWebdavDirParser::finished);
        QVERIFY(parser.listDirectory(client.get(), "/S/"));
        QVERIFY(listed.wait(20000));
        const QList<QWebdavItem> items = parser.getList();
        QCOMPARE(items.size(), 2);
        // The folder stands before the file, so the fixed indexes 0 and 1 hold.
        QCOMPARE(items.at(0).name(), QString("Sub"));
        QVERIFY(items.at(0).isDir());
        QCOMPARE(items.at(0).path(), QString("/S/Sub/"));
        QCOMPARE(items.at(1).name(), QString("big.bin"));
        QVERIFY(!items.at(1).isDir());
        QCOMPARE(items.at(1).size(), quint64(payload.size()));
        QCOMPARE(items.at(1).ext(), QString("BIN"));
        QVERIFY(items.at(1).lastModified().isValid());

        const QString target = VelkorTest::TestEnvironment::instance()->makeTempDir("download") + "/big.bin";
        RecordingSaveFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QNetworkReply* get = client->get("/S/big.bin", &file);
        QVERIFY(waitFinished(get));
        QCOMPARE(get->error(), QNetworkReply::NoError);
        // Opened right after the reply has finished: the target exists just if the save-file was
        // committed by then.
        QFile downloaded(target);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        QVERIFY(downloaded.readAll() == payload);
        QVERIFY(!file.writes.isEmpty());
        // Leaves out the last write, which may be any size. For 1048576 bytes at least 256000 at a
        // time, that means at most four large writes and a shorter rest. A write for each network
        // packet would fail here.
        for (int i = 0; i + 1 < file.writes.size(); ++i)
            QVERIFY2(file.writes.at(i) >= 256000, qPrintable(QString::number(file.writes.at(i))));
        get->deleteLater();
        put->deleteLater();
    }

    void missingFileLeavesTheTargetAlone()
    {
        auto client = makeClient(*share);
        const QString target = VelkorTest::TestEnvironment::instance()->makeTempDir("missing") + "/kept.zip";
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The old text must survive. QSaveFile writes beside the target and replaces it on
            // commit, so a failed download must not commit.
            f.write("old contents");
        }
        QSaveFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QSignalSpy errors(client.get(), &QWebdav::errorChanged);
        QNetworkReply* get = client->get("/nowhere/none.zip", &file);
        QVERIFY(waitFinished(get));
        QVERIFY(get->error() != QNetworkReply::NoError);
        QCOMPARE(errors.size(), 1);
        // For a failed request the client passes on the reply's own text and error code, and
        // reports them once.
        QCOMPARE(errors.first().first().toString(), get->errorString());
        QCOMPARE(client->getLastError(), get->error());
        // Read afresh from disk, since the save-file would not show what the target holds.
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old contents"));
        get->deleteLater();
    }

    void wrongPasswordGivesUpOnce()
    {
        auto client = makeClient(*share, QStringLiteral("not-the-password"));
        QSignalSpy errors(client.get(), &QWebdav::errorChanged);
        QNetworkReply::NetworkError seen = QNetworkReply::NoError;
        bool finished = false;
        QObject context; // the connections end with this test
        connect(client.get(), &QNetworkAccessManager::finished, &context, [&](QNetworkReply* r) {
            seen = r->error();
            finished = true;
        });
        // The reply is not kept. The handler above catches its end through the manager's
        // finished() signal and copies the error there.
        client->list("/");
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        // Giving up shows as a cancelled operation, with one error text for the user and no
        // endless repeat of the rejected password.
        QCOMPARE(seen, QNetworkReply::OperationCanceledError);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), QString("WebDAV server requires authentication. Check WebDAV share settings!"));
    }

    void certificateChecks_data()
    {
        QTest::addColumn<int>("certificate");
        QTest::addColumn<QString>("pins");  // "", "own", "wrong", "chain"
        QTest::addColumn<bool>("accepted");
        using C = WebdavShare::Certificate;
        QTest::newRow("untrusted CA, no pin") << int(C::UntrustedCa) << "" << false;
        // Matching pins stand in for a trusted CA, and two rows below also for a matching host
        // name. Pins that do not match leave the refusal in place.
        QTest::newRow("untrusted CA, its pins") << int(C::UntrustedCa) << "own" << true;
        QTest::newRow("untrusted CA, wrong pins") << int(C::UntrustedCa) << "wrong" << false;
        QTest::newRow("other host, no pin") << int(C::WrongHost) << "" << false;
        QTest::newRow("other host, its pins") << int(C::WrongHost) << "own" << true;
        // The pins have to belong to the server's own certificate. Those of another certificate in
        // the chain it sends are not enough, although that one is genuine too.
        QTest::newRow("chain, pins of the other certificate") << int(C::UntrustedChain) << "chain" << false;
        QTest::newRow("chain, pins of the peer's own") << int(C::UntrustedChain) << "own" << true;
    }
    void certificateChecks()
    {
        QFETCH(int, certificate);
        QFETCH(QString, pins);
        QFETCH(bool, accepted);
        WebdavShare* s = shareWith(WebdavShare::Certificate(certificate));
        QVERIFY(s);
        QString md5, sha1;
        // "own" and "chain" differ just in the file the digests come from. With "" both strings
        // stay empty and the client runs without pins.
        if (pins == "own" || pins == "chain") {
            const QString pem = pins == "own" ? s->certificateFile() : s->chainCertificateFile();
            md5 = digestText(pem, QCryptographicHash::Md5);
            sha1 = digestText(pem, QCryptographicHash::Sha1);
        } else if (pins == "wrong") {
            // Sixteen and twenty bytes are the lengths of MD5 and SHA-1, so these pins are well
            // formed and fail by value, not by shape.
            md5 = QWebdav::digestToHex(QByteArray(16, '\x11'));
            sha1 = QWebdav::digestToHex(QByteArray(20, '\x22'));
        }
        auto client = makeClient(*s, kPassword, md5, sha1);
        QSignalSpy refused(client.get(), &QWebdav::checkSslCertifcate);
        QNetworkReply* reply = client->list("/");
        QVERIFY(waitFinished(reply));
        if (accepted) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            // 207 is the Multi-Status answer to PROPFIND, so the request went through to the share
            // and not just through the handshake.
            QCOMPARE(status(reply), 207);
            QCOMPARE(refused.size(), 0);
        } else {
            QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
            // The signal has to come once for a refused connection, since a caller may answer it
            // by asking the user about the certificate.
            QCOMPARE(refused.size(), 1);
        }
        reply->deleteLater();
    }
};

// As the test class is defined in this .cpp file, its moc output has to be included after it.
VELKOR_TEST_GUILESS_MAIN(TestWebdavShare)
#include "tst_webdavshare.moc"
