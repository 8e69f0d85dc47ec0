// The blocking downloader against the loopback HTTPS update server.

#include "Communication/Network/FileDownloader.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/UpdateServer.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <QtTest/QtTest>

#include <memory>

using namespace VelkorTest;

// Runs the blocking download() against real transfers and judges it by the returned bool, the
// signals given and what is left at the target path. One update server is started for the whole
// class and shared by the tests, so its request log carries over from test to test, while init()
// sets up the target folder and the transfer timeout afresh. A failed download must leave an older
// file as it was, and no file where there was none.
class TestFileDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void statusDecides_data();
    void statusDecides();
    void nothingIsRequestedFromPlainHttp();
    void stalledServerEndsAfterTransferTimeout();
    void foreignCertificateIsRefused();
    void readOnlyFolderFails();
    // Last: a real quit leaves every later local event loop of this process ended at once.
    void applicationQuitEndsTheWait();

private:
    QString target(const QString& name) const { return m_dir + "/" + name; }
    // A file that cannot be opened reads as "<missing>", so it never passes for an empty one. The
    // last check of statusDecides() depends on this.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    std::unique_ptr<UpdateServer> m_server;
    QString m_dir;
};

void TestFileDownloader::initTestCase()
{
    QVERIFY2(TestCertificates::trustTestCa(), qPrintable(TestCertificates::instance().error()));
    m_server.reset(new UpdateServer);
    // The explicit length is needed: the body has a zero byte after 8 characters, where a plain
    // string conversion would stop.
    QVERIFY(m_server->put("files/body.bin", QByteArray("new body\x00\x01", 10)));
    QVERIFY(m_server->put("files/empty.txt", QByteArray()));
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestFileDownloader::init()
{
    // init() also runs before each data row, where the function name stays the same, so the random
    // id is what keeps the folders apart.
    m_dir = TestEnvironment::instance()->makeTempDir(QString("dl-") + QTest::currentTestFunction()
                                                     + QUuid::createUuid().toString(QUuid::Id128));
    // The timeout is static and outlives a test; without this reset the 700 ms of the stall test
    // would apply to the tests after it.
    FileDownloader::setTransferTimeoutMs(60000);
}

void TestFileDownloader::cleanupTestCase()
{
    m_server.reset();
}

void TestFileDownloader::statusDecides_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");   // the target afterwards
    QTest::addColumn<int>("errorSignals");

    // 30 bytes against the 10 of the new body: a target overwritten without being truncated would
    // still end in 20 old bytes. Must equal the text that statusDecides() writes.
    const QByteArray before("an older and longer local file");
    QTest::newRow("200 replaces a longer file") << "files/body.bin" << true << QByteArray("new body\x00\x01", 10) << 0;
    QTest::newRow("empty body") << "files/empty.txt" << true << QByteArray() << 0;
    QTest::newRow("404 keeps the file") << "files/none.bin" << false << before << 1;
    // Qt does not treat an unfollowed redirect as a network error, so the download fails on the
    // status alone and no error signal is expected.
    QTest::newRow("302 is not followed") << "moved/files/body.bin" << false << before << 0;
}

void TestFileDownloader::statusDecides()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);
    QFETCH(int, errorSignals);

    const QString file = target("out.bin");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("an older and longer local file");
    f.close();

    FileDownloader downloader(QUrl(m_server->baseAddress() + path), QUrl::fromLocalFile(file));
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    QSignalSpy errors(&downloader, &FileDownloader::error);
    bool finishedBeforeReturn = false;
    QObject context; // the connections end with this test
    // Reads the file while download() is still running, which shows that the content is complete
    // when finished is emitted. The flag stays false if the signal never comes.
    connect(&downloader, &FileDownloader::finished, &context, [&] { finishedBeforeReturn = readAll(file) == expected; });
    QCOMPARE(downloader.download(), ok);
    QCOMPARE(readAll(file), expected);
    // Counted before the second transfer below, which uses the same downloader and could add to
    // the spies.
    QCOMPARE(finished.count(), ok ? 1 : 0);
    QCOMPARE(finishedBeforeReturn, ok);
    QCOMPARE(errors.count(), errorSignals);
    if (errorSignals)
        QCOMPARE(errors.first().first().value<QNetworkReply::NetworkError>(), QNetworkReply::ContentNotFoundError);

    // The same downloader serves a second transfer.
    downloader.downloadFile(QUrl(m_server->baseAddress() + "files/empty.txt"), QUrl::fromLocalFile(target("2")));
    QCOMPARE(readAll(target("2")), QByteArray());
}

void TestFileDownloader::nothingIsRequestedFromPlainHttp()
{
    // Earlier tests have left requests in the shared server's log, so only the difference counts.
    const int before = m_server->requests().size();
    QString address = m_server->baseAddress();
    address.replace("https://", "http://");
    FileDownloader downloader(QUrl(address + "files/body.bin"), QUrl::fromLocalFile(target("x")));
    QVERIFY(!downloader.download());
    QVERIFY(!QFile::exists(target("x")));
    // A stray request would arrive with some delay, and an immediate check could miss it.
    QTest::qWait(200);
    QCOMPARE(m_server->requests().size(), before);
}

void TestFileDownloader::stalledServerEndsAfterTransferTimeout()
{
    FileDownloader::setTransferTimeoutMs(700);
    FileDownloader downloader(QUrl(m_server->baseAddress() + "stall/body.bin"), QUrl::fromLocalFile(target("x")));
    QVERIFY(!downloader.download());
    QVERIFY(!QFile::exists(target("x")));
    // The 700 ms must be reported as 1 s; whole-number division would give 0.
    QCOMPARE(downloader.errorString(), QString("no answer within 1 s"));
}

void TestFileDownloader::foreignCertificateIsRefused()
{
    UpdateServer rogue(UpdateServer::Kind::UntrustedCa);
    QVERIFY(rogue.put("files/body.bin", "body"));
    QVERIFY2(rogue.start(), qPrintable(rogue.errorString()));
    FileDownloader downloader(QUrl(rogue.baseAddress() + "files/body.bin"), QUrl::fromLocalFile(target("x")));
    QSignalSpy errors(&downloader, &FileDownloader::error);
    QVERIFY(!downloader.download());
    QVERIFY(!QFile::exists(target("x")));
    QVERIFY(!errors.isEmpty());
    // The certificate is refused during the TLS handshake, before an HTTP request is sent, so the
    // server has logged none.
    QVERIFY(rogue.requests().isEmpty());
}

void TestFileDownloader::readOnlyFolderFails()
{
    // A folder nobody can create files in, not even root (the tests may run as root).
    const QString folder = QStringLiteral("/proc");
    // The server does offer this file, so the failure comes from the target side.
    FileDownloader downloader(QUrl(m_server->baseAddress() + "files/body.bin"),
                              QUrl::fromLocalFile(folder + "/velkor-download"));
    QSignalSpy finished(&downloader, &FileDownloader::finished);
    QVERIFY(!downloader.download());
    QVERIFY(finished.isEmpty());
    QVERIFY(!QFile::exists(folder + "/velkor-download"));
}

void TestFileDownloader::applicationQuitEndsTheWait()
{
    FileDownloader downloader(QUrl(m_server->baseAddress() + "stall/quit.bin"), QUrl::fromLocalFile(target("x")));
    // Set before download() because that call blocks; the timer fires inside its wait. init() has
    // put the timeout at 60 s, so it is the quit after 300 ms that ends the stalled transfer.
    QTimer::singleShot(300, QCoreApplication::instance(), &QCoreApplication::quit);
    QVERIFY(!downloader.download());
    QVERIFY(!QFile::exists(target("x")));
}

VELKOR_TEST_GUILESS_MAIN(TestFileDownloader)
#include "tst_filedownloader.moc"
