// The FTP client against a real server (Debian's pyftpdlib on loopback), passive and active,
// over IPv4 and IPv6: folders, uploads from bytes and from a sequential device, listing,
// downloads into a device and without one, rename, remove and close.

#include "Communication/Network/ftp/QFtp.h"
#include "support/FtpServer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest/QtTest>

using VelkorTest::FtpServer;

namespace {
const QString kFtpUser = QStringLiteral("ftptester");
// cleanupTestCase() searches the captured log for this exact text, so it should stay distinctive
// enough not to turn up there by chance.
const QString kFtpPassword = QStringLiteral("Ftp-4k!9zQ");

// A stream without a size: hands out `total` bytes of a pattern, then reports its end.
class PatternStream : public QIODevice
{
public:
    explicit PatternStream(qint64 total)
        : m_total(total)
    {
    }
    // For a sequential device QIODevice::size() reports only the bytes available now, so the
    // client cannot learn the total beforehand and has to read until the end.
    bool isSequential() const override { return true; }
    // Must use the same formula as readData(). The pattern repeats every 251 bytes, which does not
    // divide 16384, so a lost, doubled or swapped block changes the result.
    QByteArray expected() const
    {
        QByteArray all(int(m_total), 0);
        for (int i = 0; i < all.size(); ++i)
            all[i] = char((i * 7) % 251);
        return all;
    }
    // The size asked for in each readData() call, including the call that is answered with the end
    // of the stream.
    QList<qint64> requests;

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        requests << maxlen;
        // -1 tells QIODevice that a sequential stream has ended; 0 would only mean that no data is
        // there at the moment.
        if (m_pos >= m_total)
            return -1;
        // The last piece is shorter: after five blocks of 16384 bytes out of 82043, 123 remain.
        // The pattern index counts from m_pos, so it runs on across calls.
        const qint64 n = qMin(maxlen, m_total - m_pos);
        for (qint64 i = 0; i < n; ++i)
            data[i] = char(((m_pos + i) * 7) % 251);
        m_pos += n;
        return n;
    }
    // QIODevice declares this as pure virtual, so it has to exist; -1 refuses any write.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 m_total;
    qint64 m_pos = 0;
};

bool ipv6Loopback()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port, so the probe fails only when the address itself
    // cannot be used. The listener closes when the function returns.
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}
} // namespace

// Runs QFtp against one server per address, started on first use and kept until cleanupTestCase().
// The log capture spans the whole run so that the final check covers every login. Tests on the
// same server share its folder, so each has to use names of its own.
class TestFtpServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<VelkorTest::LogCapture> log;
    std::map<QString, std::unique_ptr<FtpServer>> servers;

    FtpServer* server(const QString& address)
    {
        // Looking up a new address inserts an empty pointer, which is then filled. If the start
        // fails it is emptied again, so the caller gets null and the next call tries afresh.
        auto& s = servers[address];
        if (!s) {
            s = std::make_unique<FtpServer>(address, kFtpUser, kFtpPassword);
            if (!s->start()) {
                qWarning().noquote() << s->errorString();
                s.reset();
            }
        }
        // The map keeps ownership; the pointer is good until cleanupTestCase() clears the map.
        return s.get();
    }

private slots:
    void initTestCase()
    {
        QString reason;
        if (!FtpServer::available(&reason))
            QSKIP(qPrintable(reason));
        // Has to exist before the first connection, with debug output switched on for this
        // category, or the PASS line looked for at the end would not be captured.
        log = std::make_unique<VelkorTest::LogCapture>(QStringLiteral("vk.Cloud.debug=true"));
    }

    void cleanupTestCase()
    {
        servers.clear();
        // The log is still null when initTestCase() skipped before creating it.
        if (log) {
            QVERIFY(!log->contains(kFtpPassword));
            // Shows that a login really was captured; without it, an empty log would pass the
            // password check above.
            QVERIFY(log->contains("FTP -> PASS (hidden)"));
        }
    }

    void transfers_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("mode");
        QTest::newRow("IPv4 passive") << "127.0.0.1" << int(QFtp::Passive);
        QTest::newRow("IPv4 active") << "127.0.0.1" << int(QFtp::Active);
        QTest::newRow("IPv6 passive") << "::1" << int(QFtp::Passive);
        QTest::newRow("IPv6 active") << "::1" << int(QFtp::Active);
    }

    void transfers()
    {
        QFETCH(QString, address);
        QFETCH(int, mode);
        // Without IPv6 loopback the server could not listen on ::1, so the row is skipped instead
        // of failing.
        if (address == "::1" && !ipv6Loopback())
            QSKIP("no IPv6 loopback on this machine");
        FtpServer* s = server(address);
        QVERIFY(s);
        // The rows for one address share a server and differ only in mode, so the mode in the name
        // keeps the second mkdir from hitting an existing folder.
        const QString folder = QStringLiteral("d%1").arg(mode);
        const QString root = s->folder() + "/" + folder;

        // Random bytes can include zeros and line ends, so a transfer that altered them as text
        // would show up in the comparison.
        QByteArray payload(100 * 1024, Qt::Uninitialized);
        for (int i = 0; i < payload.size(); ++i)
            payload[i] = char(QRandomGenerator::global()->bounded(256));
        // 82043 bytes: five full blocks of 16384 plus a rest of 123, so the upload also has to
        // handle a short last block.
        PatternStream stream(5 * 16384 + 123);
        QVERIFY(stream.open(QIODevice::ReadOnly));
        QBuffer back;
        QVERIFY(back.open(QIODevice::WriteOnly));

        // The stream and the buffer are declared before the client because it is given pointers to
        // them; this way they outlive it.
        QFtp ftp;
        QMap<int, bool> finished;
        QList<QUrlInfo> listed;
        QByteArray pulled;
        QList<int> states;
        // Declared after the containers the lambdas write to, so it is destroyed before them. If a
        // check returns early, the client's own destruction can then no longer call into dead
        // locals.
        QObject context; // the connections end with this test
        connect(&ftp, &QFtp::commandFinished, &context, [&](int id, bool failed) { finished.insert(id, failed); });
        connect(&ftp, &QFtp::listInfo, &context, [&](const QUrlInfo& i) { listed << i; });
        // Collects only b.bin, the download started without a device; a.bin goes straight into its
        // buffer.
        connect(&ftp, &QFtp::readyRead, &context, [&] { pulled += ftp.readAll(); });
        connect(&ftp, &QFtp::stateChanged, &context, [&](int st) { states << st; });
        QSignalSpy done(&ftp, &QFtp::done);

        ftp.setTransferMode(QFtp::TransferMode(mode));
        // Each call only queues a command and returns its id. The outcome arrives by signal while
        // done.wait() runs the event loop, and the ids tie results to commands.
        const int connectId = ftp.connectToHost(address, s->port());
        const int loginId = ftp.login(kFtpUser, kFtpPassword);
        const int mkdirId = ftp.mkdir(folder);
        const int cdId = ftp.cd(folder);
        const int putBytesId = ftp.put(payload, QStringLiteral("a.bin"));
        const int putStreamId = ftp.put(&stream, QStringLiteral("b.bin"));
        const int listId = ftp.list();
        const int getDeviceId = ftp.get(QStringLiteral("a.bin"), &back);
        const int getBareId = ftp.get(QStringLiteral("b.bin"));
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toBool(), false);
        // The default of true makes a command that never reported its end count as failed. The
        // tail of the server's log goes into the message.
        for (int id : { connectId, loginId, mkdirId, cdId, putBytesId, putStreamId, listId, getDeviceId, getBareId })
            QVERIFY2(finished.value(id, true) == false, qPrintable(ftp.errorString() + "\n" + s->log().right(1500)));

        QFile a(root + "/a.bin");
        QVERIFY(a.open(QIODevice::ReadOnly));
        QVERIFY(a.readAll() == payload);
        QFile b(root + "/b.bin");
        QVERIFY(b.open(QIODevice::ReadOnly));
        QVERIFY(b.readAll() == stream.expected());
        // Every read asks for a full block, even the one that yields 123 bytes and the one that
        // meets the end.
        for (qint64 r : stream.requests)
            QCOMPARE(r, qint64(16384));
        QVERIFY(back.data() == payload);
        QVERIFY(pulled == stream.expected());

        QCOMPARE(listed.size(), 2);
        // The order of a listing is up to the server, so sort by name before checking by position.
        std::sort(listed.begin(), listed.end(), [](const QUrlInfo& x, const QUrlInfo& y) { return x.name() < y.name(); });
        QCOMPARE(listed.at(0).name(), QString("a.bin"));
        QCOMPARE(listed.at(0).size(), qint64(payload.size()));
        QVERIFY(listed.at(0).isFile() && !listed.at(0).isDir());
        QCOMPARE(listed.at(1).name(), QString("b.bin"));
        QCOMPARE(listed.at(1).size(), stream.expected().size());

        // A folder in the listing; rename, remove and close.
        listed.clear();
        // Drops the first batch's signal, so that the spy holds only what the second batch emits.
        done.clear();
        const int subId = ftp.mkdir(QStringLiteral("sub"));
        // Commands run in the order queued, so this listing sees "sub" after its creation and
        // before rmdir removes it.
        const int list2Id = ftp.list();
        const int renameId = ftp.rename(QStringLiteral("a.bin"), QStringLiteral("c.bin"));
        const int removeId = ftp.remove(QStringLiteral("b.bin"));
        const int rmdirId = ftp.rmdir(QStringLiteral("sub"));
        QVERIFY(done.wait(30000));
        for (int id : { subId, list2Id, renameId, removeId, rmdirId })
            QVERIFY2(finished.value(id, true) == false, qPrintable(ftp.errorString()));
        QVERIFY(std::any_of(listed.cbegin(), listed.cend(), [](const QUrlInfo& i) { return i.name() == "sub" && i.isDir(); }));
        // a.bin became c.bin, while b.bin and "sub" are gone, so exactly one entry is left on
        // disk.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "c.bin" });

        // Forgets the states of connecting and login, so that the first one recorded from here on
        // belongs to the close.
        states.clear();
        done.clear();
        const int closeId = ftp.close();
        // Holds the last state seen when the close command finishes. It stays -1 if no state
        // change came before that, and the comparison with Unconnected then fails.
        int closeFinishedAfterState = -1;
        connect(&ftp, &QFtp::commandFinished, &context, [&](int id, bool) {
            if (id == closeId)
                closeFinishedAfterState = states.isEmpty() ? -1 : states.last();
        });
        QVERIFY(done.wait(20000));
        QCOMPARE(finished.value(closeId, true), false);
        QCOMPARE(states.first(), int(QFtp::Closing));
        // Pins the order of signals: the client reports Unconnected first and only then the end of
        // the close command, so a caller reacting to that end finds the connection gone.
        QCOMPARE(closeFinishedAfterState, int(QFtp::Unconnected));
        QCOMPARE(ftp.state(), QFtp::Unconnected);
    }

    // Failures of the server reach the caller wrapped by command, and the queue behind is dropped.
    void refusedCommands()
    {
        FtpServer* s = server(QStringLiteral("127.0.0.1"));
        QVERIFY(s);
        QFtp ftp;
        QMap<int, bool> finished;
        QObject context; // the connections end with this test
        connect(&ftp, &QFtp::commandFinished, &context, [&](int id, bool failed) { finished.insert(id, failed); });
        QSignalSpy done(&ftp, &QFtp::done);
        ftp.connectToHost(QStringLiteral("127.0.0.1"), s->port());
        ftp.login(kFtpUser, kFtpPassword);
        QBuffer sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        const int getId = ftp.get(QStringLiteral("none.bin"), &sink);
        // Queued behind the download that fails. It must neither report an end nor create its
        // folder on the server, and both are checked below.
        const int behindId = ftp.mkdir(QStringLiteral("never"));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.first().first().toBool(), true);
        // Here the default is false, so a download that never reported its end fails the check as
        // well.
        QCOMPARE(finished.value(getId), true);
        QVERIFY(!finished.contains(behindId));
        // Only the prefix naming the failed command is fixed; the text after the line break is not
        // compared.
        QVERIFY2(ftp.errorString().startsWith("Downloading file failed:\n"), qPrintable(ftp.errorString()));
        QCOMPARE(ftp.error(), QFtp::UnknownError);
        QVERIFY(!QFile::exists(s->folder() + "/never"));

        // Wrong password.
        QFtp other;
        QSignalSpy otherDone(&other, &QFtp::done);
        other.connectToHost(QStringLiteral("127.0.0.1"), s->port());
        // The refused login is tried on a client of its own, so the failure above cannot affect
        // it. It must end with done(true) and the prefix for login.
        other.login(kFtpUser, QStringLiteral("wrong"));
        QVERIFY(otherDone.wait(20000));
        QCOMPARE(otherDone.first().first().toBool(), true);
        QVERIFY2(other.errorString().startsWith("Login failed:\n"), qPrintable(other.errorString()));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestFtpServer)
#include "tst_ftpserver.moc"
