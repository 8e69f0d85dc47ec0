// The FTP client's control connection against a scripted peer (a QTcpServer in this test that
// answers each line as the protocol allows, with the odd replies real servers send): the lines
// the client sends, reply assembly, passive and active data connections, held replies, failures.

#include "Communication/Network/ftp/QFtp.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QtTest>

#include <functional>

namespace {
// Plays an FTP server's control side: greets, records every line, answers through `onLine`.
class ScriptedFtpPeer : public QObject
{
public:
    QTcpServer server;
    // Null until the client has connected, so send() may be called only after that.
    QTcpSocket* control = nullptr;
    // Kept as received, with the line end, so the tests also check that each command ends in CR
    // LF.
    QStringList lines;
    // Called from within the readyRead handler; an answer may run the event loop while it waits,
    // as sendData() does.
    std::function<void(const QString&)> onLine;
    // Data side: a listener for passive mode, the connection that reached it or that we made.
    QTcpServer dataServer;
    // Null means no data connection yet, which is what sendData() waits on. The newConnection
    // handler sets it in passive mode; in active mode the test sets it itself.
    QTcpSocket* data = nullptr;
    // The greeting, one packet per entry (each after a short pause).
    QList<QByteArray> greeting { "220 scripted peer\r\n" };

    // Port 0 lets the system pick a free port, which the tests read from server.serverPort(). The
    // result is false when the address cannot be listened on, for instance ::1 on a machine
    // without IPv6.
    bool start(const QHostAddress& address)
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            control = server.nextPendingConnection();
            connect(control, &QTcpSocket::readyRead, this, [this] {
                // One readyRead can stand for several lines, hence the loop; an unfinished line
                // stays buffered until the rest arrives.
                while (control->canReadLine()) {
                    const QString line = QString::fromLatin1(control->readLine());
                    lines << line;
                    if (onLine)
                        onLine(line);
                }
            });
            for (const QByteArray& packet : qAsConst(greeting)) {
                send(packet);
                // The pause runs the event loop, so the client can read one packet before the next
                // is written. A single greeting needs no pause.
                if (greeting.size() > 1)
                    QTest::qWait(30);
            }
        });
        connect(&dataServer, &QTcpServer::newConnection, this, [this] { data = dataServer.nextPendingConnection(); });
        return server.listen(address, 0);
    }
    void send(const QByteArray& bytes)
    {
        control->write(bytes);
        // Hands the bytes to the system now instead of on return to the event loop, so that
        // separate sends are not collected in the socket's buffer.
        control->flush();
    }
    // The passive listener, on a free port.
    quint16 listenData(const QHostAddress& address)
    {
        // An active listener is kept, so a second call returns the same port.
        if (!dataServer.isListening())
            dataServer.listen(address, 0);
        return dataServer.serverPort();
    }
    // Sends `bytes` on the data connection once it is there, then closes it.
    void sendData(const QByteArray& bytes)
    {
        // Client and peer share one thread, so the wait has to run the event loop or the
        // connection could never be reported. After five seconds it gives up with a warning and
        // sends nothing.
        if (!QTest::qWaitFor([this] { return data != nullptr; }, 5000)) {
            qWarning("no data connection came");
            return;
        }
        data->write(bytes);
        // Closes only once the written bytes have gone out. In a download or listing this close
        // marks the end of the data.
        data->disconnectFromHost();
    }
};

// A client with recorders attached. The order of members matters: ftp must be constructed before
// done, whose initialiser connects to it.
struct FtpRun
{
    QFtp ftp;
    // Command id to failed flag. A command that was dropped from the queue has no entry, which
    // failures() relies on.
    QMap<int, bool> finished;
    QStringList rawReplies;
    QSignalSpy done { &ftp, &QFtp::done };
    FtpRun()
    {
        QObject::connect(&ftp, &QFtp::commandFinished, [this](int id, bool failed) { finished.insert(id, failed); });
        QObject::connect(&ftp, &QFtp::rawCommandReply,
                         [this](int code, const QString& text) { rawReplies << QString::number(code) + "|" + text; });
    }
    // Waits for an emission that is still to come. Commands can be queued first and waited for
    // afterwards because the client starts nothing until the event loop runs.
    bool wait() { return done.wait(10000); }
};
} // namespace

// Each test queues commands on a client, lets the event loop play them against a peer in the same
// thread, then compares the lines the peer received with the signals the client gave. The peer is
// declared before the client so that it outlives it, and its onLine captures locals by reference,
// so the exchange has to end within the test function.
class TestFtpControl : public QObject
{
    Q_OBJECT

    std::unique_ptr<VelkorTest::LogCapture> log;

private slots:
    // One capture spans all tests, with the debug category switched on so that detailed messages
    // are recorded too; cleanupTestCase() searches it at the end.
    void initTestCase() { log = std::make_unique<VelkorTest::LogCapture>(QStringLiteral("vk.Cloud.debug=true")); }

    void cleanupTestCase()
    {
        // Neither the password that an anonymous login sends by default nor the one the tests pass
        // in may appear in the log.
        QVERIFY(!log->contains("guestuser@"));
        QVERIFY(!log->contains("s3cret"));
    }

    void queuedCommandsAndLines()
    {
        ScriptedFtpPeer peer;
        QVERIFY(peer.start(QHostAddress::LocalHost));
        peer.onLine = [&](const QString& line) {
            if (line.startsWith("USER"))
                peer.send("331 password please\r\n");
            else if (line.startsWith("PASV")) {
                // The port travels as two bytes: 50000 is sent as 195,80, since 195 * 256 + 80 =
                // 50000.
                const quint16 p = peer.listenData(QHostAddress::LocalHost);
                // The address in the reply is not the server's: only the port may count.
                peer.send(QStringLiteral("227 Entering Passive Mode (10,9,8,7,%1,%2)\r\n").arg(p >> 8).arg(p & 0xff).toLatin1());
            } else if (line.startsWith("LIST")) {
                peer.send("150 here it comes\r\n");
                peer.sendData("drwxr-xr-x    2 0        0            4096 Jan 02  2019 Data\r\n");
                peer.send("226 done\r\n");
            } else {
                // PASS and TYPE A both end up here, so the client has to accept a plain 200 for
                // each.
                peer.send("200 ok\r\n");
            }
        };
        FtpRun run;
        // Never connected; it only draws an id between those of the first client.
        QFtp other;
        QSignalSpy started(&run.ftp, &QFtp::commandStarted);
        QList<QUrlInfo> listed;
        QObject context; // the connections end with this test
        connect(&run.ftp, &QFtp::listInfo, &context, [&](const QUrlInfo& i) { listed << i; });
        const int c = run.ftp.connectToHost(QStringLiteral("127.0.0.1"), peer.server.serverPort());
        const int elsewhere = other.setTransferMode(QFtp::Passive);
        const int l = run.ftp.login();
        const int ls = run.ftp.list();
        // Ids from one counter shared by every client; nothing starts inside the caller's call.
        QCOMPARE(elsewhere, c + 1);
        QCOMPARE(l, c + 2);
        QCOMPARE(ls, c + 3);
        QCOMPARE(started.size(), 0);
        // The first queued command already counts as current although it has not started; once
        // everything is done the id is back to 0.
        QCOMPARE(run.ftp.currentId(), c);
        QVERIFY(run.ftp.hasPendingCommands());
        QVERIFY(run.wait());
        QCOMPARE(run.done.first().first().toBool(), false);
        // The password goes out because USER was answered with 331, and the listing switches to
        // TYPE A before it asks for a data connection.
        QCOMPARE(peer.lines, (QStringList { "USER anonymous\r\n", "PASS guestuser@\r\n", "TYPE A\r\n", "PASV\r\n", "LIST\r\n" }));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().name(), QString("Data"));
        QCOMPARE(run.ftp.currentId(), 0);
        QVERIFY(!run.ftp.hasPendingCommands());
    }

    void replies_data()
    {
        // Each packet is sent on its own, and expected is "code|text" as FtpRun records it. In a
        // multi-line reply the code with a hyphen opens, the same code with a space closes, and
        // both are cut from the text while the line breaks between stay.
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one line") << QList<QByteArray> { "200 fine\r\n" } << "200|fine";
        QTest::newRow("multi-line") << QList<QByteArray> { "211-first\r\nmiddle\r\n211 last\r\n" }
                                    << "211|first\r\nmiddle\r\nlast";
        QTest::newRow("multi-line resumed with a line without code")
            << QList<QByteArray> { "211-first\r\n", "middle\r\n211 last\r\n" } << "211|first\r\nmiddle\r\nlast";
        // The cuts fall inside the code, inside a word and between the closing code and its space,
        // so a reply can be judged only by whole lines.
        QTest::newRow("multi-line split over packets")
            << QList<QByteArray> { "21", "1-first\r\nmid", "dle\r\n211", " last\r\n" } << "211|first\r\nmiddle\r\nlast";
        // A line without a code, and codes with a first digit of 0 or 6 or a second digit of 6,
        // are skipped; 200 is the first that counts.
        QTest::newRow("junk first lines dropped")
            << QList<QByteArray> { "x\r\n", "099 zero\r\n600 six\r\n260 six\r\n200 fine\r\n" } << "200|fine";
    }

    void replies()
    {
        QFETCH(QList<QByteArray>, packets);
        QFETCH(QString, expected);
        ScriptedFtpPeer peer;
        QVERIFY(peer.start(QHostAddress::LocalHost));
        peer.onLine = [&](const QString& line) {
            // Everything but NOOP gets 230, so USER alone completes the login.
            if (!line.startsWith("NOOP")) {
                peer.send("230 in\r\n");
                return;
            }
            for (const QByteArray& p : packets) {
                peer.send(p);
                QTest::qWait(30);
            }
        };
        FtpRun run;
        run.ftp.connectToHost(QStringLiteral("127.0.0.1"), peer.server.serverPort());
        run.ftp.login(QStringLiteral("u"), QStringLiteral("s3cret"));
        // The blanks and the line end around the command are trimmed and a single CR LF is added,
        // as the recorded NOOP line shows.
        const int raw = run.ftp.rawCommand(QStringLiteral("  NOOP \r\n"));
        QVERIFY(run.wait());
        // The default of true makes a command that never finished count as failed.
        QCOMPARE(run.finished.value(raw, true), false);
        QCOMPARE(run.rawReplies, QStringList { expected });
        // 230 to USER: the password line was never sent.
        QCOMPARE(peer.lines, (QStringList { "USER u\r\n", "NOOP\r\n" }));
    }

    // A greeting of several lines in two packets, the second resuming with a line without code:
    // the greeting ends at its last line, and the login behind it runs.
    void loginBannerInTwoPackets()
    {
        ScriptedFtpPeer peer;
        peer.greeting = { "220-Welcome\r\n", "to the share\r\n220 ready\r\n" };
        QVERIFY(peer.start(QHostAddress::LocalHost));
        peer.onLine = [&](const QString& line) {
            // Only the 220 line with a space ends the greeting. Were it taken as finished early,
            // the later line could be mistaken for the answer to USER.
            peer.send(line.startsWith("USER") ? "331 password please\r\n" : "230 logged in\r\n");
        };
        FtpRun run;
        const int connect = run.ftp.connectToHost(QStringLiteral("127.0.0.1"), peer.server.serverPort());
        const int login = run.ftp.login(QStringLiteral("u"), QStringLiteral("s3cret"));
        QVERIFY(run.wait());
        QCOMPARE(run.finished.value(connect, true), false);
        QCOMPARE(run.finished.value(login, true), false);
        QCOMPARE(peer.lines, (QStringList { "USER u\r\n", "PASS s3cret\r\n" }));
        QCOMPARE(run.ftp.state(), QFtp::LoggedIn);
    }

    void extendedAndActiveLines_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("refuseExtended");
        QTest::newRow("EPSV") << "::1" << int(QFtp::Passive) << false;
        QTest::newRow("EPSV refused, PASV") << "::1" << int(QFtp::Passive) << true;
        QTest::newRow("PORT") << "127.0.0.1" << int(QFtp::Active) << false;
        QTest::newRow("EPRT") << "::1" << int(QFtp::Active) << false;
    }

    void extendedAndActiveLines()
    {
        QFETCH(QString, address);
        QFETCH(int, mode);
        QFETCH(bool, refuseExtended);
        ScriptedFtpPeer peer;
        // Listening on ::1 fails where IPv6 is absent; the row is then skipped rather than failed.
        if (!peer.start(QHostAddress(address)))
            QSKIP("no such loopback address here");
        QString dataLine;
        QTcpSocket* intruder = nullptr;
        quint16 activePort = 0;
        peer.onLine = [&](const QString& line) {
            if (line.startsWith("EPSV") && refuseExtended) {
                peer.send("500 not understood\r\n");
            } else if (line.startsWith("EPSV")) {
                // Holds the data command that was accepted; a refused EPSV appears only in
                // peer.lines.
                dataLine = line;
                const quint16 p = peer.listenData(QHostAddress(address));
                peer.send(QStringLiteral("229 Entering Extended Passive Mode (|||%1|)\r\n").arg(p).toLatin1());
            } else if (line.startsWith("PASV")) {
                dataLine = line;
                const quint16 p = peer.listenData(QHostAddress(address));
                peer.send(QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n").arg(p >> 8).arg(p & 0xff).toLatin1());
            } else if (line.startsWith("PORT") || line.startsWith("EPRT")) {
                dataLine = line;
                quint16 p = 0;
                if (line.startsWith("PORT")) {
                    // Skips "PORT " and splits the six numbers; the last two are the port, so
                    // 127,0,0,1,195,80 gives 195 * 256 + 80 = 50000.
                    const QStringList n = line.mid(5).trimmed().split(',');
                    p = quint16(n.value(4).toUInt() * 256 + n.value(5).toUInt());
                    // Somebody else reaches the listening port first: turned away.
                    intruder = new QTcpSocket(&peer);
                    // A different loopback address as the source lets the client tell this
                    // connection from the server's, which comes from 127.0.0.1.
                    intruder->bind(QHostAddress(QStringLiteral("127.0.0.2")));
                    intruder->connectToHost(QHostAddress::LocalHost, p);
                    // Succeeds without the client's event loop, since the system completes
                    // connections to a listening socket by itself.
                    intruder->waitForConnected(2000);
                    // Lets the client's event loop see and refuse the intruder before the real
                    // connection is made.
                    QTest::qWait(100);
                } else {
                    // Splitting "EPRT |2|::1|50000|" at the bars gives "EPRT ", "2", "::1",
                    // "50000" and an empty part, so the port is at index 3.
                    p = quint16(line.split('|').value(3).toUInt());
                }
                activePort = p;
                // In active mode the server makes the connection. It stands before the 200 is
                // sent, and sendData() finds it already set.
                peer.data = new QTcpSocket(&peer);
                peer.data->connectToHost(QHostAddress(address), p);
                peer.data->waitForConnected(2000);
                peer.send("200 ok\r\n");
            } else if (line.startsWith("RETR")) {
                peer.send("150 here\r\n");
                peer.sendData("payload");
                peer.send("226 done\r\n");
            } else if (line.startsWith("SIZE")) {
                // Seven is the length of "payload", the data that RETR delivers.
                peer.send("213 7\r\n");
            } else {
                peer.send("230 ok\r\n");
            }
        };
        FtpRun run;
        QBuffer sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        // Queued ahead of the connection and the download, so the mode is set before a data
        // connection is needed.
        run.ftp.setTransferMode(QFtp::TransferMode(mode));
        run.ftp.connectToHost(address, peer.server.serverPort());
        run.ftp.login(QStringLiteral("u"), QStringLiteral("s3cret"));
        const int get = run.ftp.get(QStringLiteral("f"), &sink);
        QVERIFY(run.wait());
        QVERIFY2(!run.finished.value(get, true), qPrintable(run.ftp.errorString()));
        QCOMPARE(sink.data(), QByteArray("payload"));
        const quint16 dataPort = activePort;
        if (address == "::1" && mode == QFtp::Passive && !refuseExtended) {
            QCOMPARE(dataLine, QString("EPSV\r\n"));
        } else if (mode == QFtp::Passive) {
            QCOMPARE(dataLine, QString("PASV\r\n"));
            // The fallback must come after a real attempt, so the refused EPSV has to be among the
            // lines received.
            QVERIFY(peer.lines.contains("EPSV\r\n"));
        } else if (address == "::1") {
            // The 2 is the protocol number EPRT uses for IPv6.
            QCOMPARE(dataLine, QStringLiteral("EPRT |2|::1|%1|\r\n").arg(dataPort));
        } else {
            QCOMPARE(dataLine, QStringLiteral("PORT 127,0,0,1,%1,%2\r\n").arg(dataPort >> 8).arg(dataPort & 0xff));
            QVERIFY(intruder);
            // The close reaches this socket through the event loop, so the state is polled instead
            // of read once.
            QTRY_COMPARE(intruder->state(), QAbstractSocket::UnconnectedState);
        }
    }

    // 226 before the data connection has closed waits for the close: nothing of the data is lost.
    void transferCompleteHeldUntilDataCloses()
    {
        ScriptedFtpPeer peer;
        QVERIFY(peer.start(QHostAddress::LocalHost));
        const QByteArray payload(200000, 'q');
        peer.onLine = [&](const QString& line) {
            if (line.startsWith("PASV")) {
                const quint16 p = peer.listenData(QHostAddress::LocalHost);
                // This reply has no brackets around the numbers, so the client must find them
                // without relying on any.
                peer.send(QStringLiteral("227 =127,0,0,1,%1,%2\r\n").arg(p >> 8).arg(p & 0xff).toLatin1());
            } else if (line.startsWith("RETR")) {
                // Both replies leave in one packet, while the data is not sent until 300 ms later.
                // A client that finished on 226 would end with an empty sink.
                peer.send("150 here\r\n226 all sent\r\n");
                QTimer::singleShot(300, &peer, [&] { peer.sendData(payload); });
            } else if (line.startsWith("SIZE")) {
                peer.send("550 no size\r\n");  // does not fail the download
            } else {
                peer.send("230 ok\r\n");
            }
        };
        FtpRun run;
        QBuffer sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        QByteArray atFinish;
        QObject context; // the connections end with this test
        // Overwritten at each finished command, so after the last one, the download, it holds what
        // the sink had at that very moment. Reading the sink after the wait could hide data that
        // came in late.
        connect(&run.ftp, &QFtp::commandFinished, &context, [&] { atFinish = sink.data(); });
        run.ftp.connectToHost(QStringLiteral("127.0.0.1"), peer.server.serverPort());
        run.ftp.login();
        const int get = run.ftp.get(QStringLiteral("f"), &sink);
        QVERIFY(run.wait());
        QCOMPARE(run.finished.value(get, true), false);
        QCOMPARE(atFinish.size(), payload.size());
    }

    void failures_data()
    {
        // The operation selects the client call, and answer is the reply to MKD, ALLO or RETR. It
        // is empty where no such line reaches the peer.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("errorText");
        QTest::newRow("202 to MKD fails") << "mkdir" << QByteArray("202 superfluous\r\n") << true
                                          << "Creating directory failed:\nsuperfluous";
        // The same 202 that fails MKD is accepted for ALLO, and the upload goes on to STOR.
        // "Unknown error" is the text errorString() gives when nothing has failed.
        QTest::newRow("202 to ALLO of a Put") << "put" << QByteArray("202 superfluous\r\n") << false << "Unknown error";
        QTest::newRow("550 to RETR") << "get" << QByteArray("550 No such file\r\n") << true
                                     << "Downloading file failed:\nNo such file";
        QTest::newRow("line break in an argument") << "inject" << QByteArray() << true
                                                   << "Creating directory failed:\nAn argument holds a line break; nothing was sent";
        QTest::newRow("server closes mid-command") << "hangup" << QByteArray() << true
                                                   << "Removing file failed:\nConnection closed by the server";
    }

    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, answer);
        QFETCH(bool, failed);
        QFETCH(QString, errorText);
        ScriptedFtpPeer peer;
        QVERIFY(peer.start(QHostAddress::LocalHost));
        peer.onLine = [&](const QString& line) {
            if (line.startsWith("PASV")) {
                const quint16 p = peer.listenData(QHostAddress::LocalHost);
                peer.send(QStringLiteral("227 (127,0,0,1,%1,%2)\r\n").arg(p >> 8).arg(p & 0xff).toLatin1());
            } else if (line.startsWith("MKD") || line.startsWith("ALLO") || line.startsWith("RETR")) {
                peer.send(answer);
            } else if (line.startsWith("STOR")) {
                peer.send("150 go\r\n");
                // The client ends an upload by closing the data connection, so 226 is held back
                // until that close has arrived.
                if (!QTest::qWaitFor([&] { return peer.data && peer.data->state() == QAbstractSocket::UnconnectedState; }, 5000))
                    qWarning("the upload did not end");
                peer.send("226 stored\r\n");
            } else if (line.startsWith("DELE")) {
                // Closes the control connection without any reply, while the client is still
                // waiting for one.
                peer.control->disconnectFromHost();
            } else {
                peer.send("230 ok\r\n");
            }
        };
        FtpRun run;
        run.ftp.connectToHost(QStringLiteral("127.0.0.1"), peer.server.serverPort());
        run.ftp.login();
        QBuffer sink;
        QVERIFY(sink.open(QIODevice::WriteOnly));
        int id = 0;
        if (operation == "mkdir")
            id = run.ftp.mkdir(QStringLiteral("x"));
        else if (operation == "put")
            id = run.ftp.put(QByteArray("abc"), QStringLiteral("x"));
        else if (operation == "get")
            id = run.ftp.get(QStringLiteral("x"), &sink);
        else if (operation == "inject")
            id = run.ftp.mkdir(QStringLiteral("x\r\nDELE y"));
        else
            id = run.ftp.remove(QStringLiteral("x"));
        // Queued behind the command under test to show whether the queue goes on.
        const int behind = run.ftp.cd(QStringLiteral("z"));
        QVERIFY(run.wait());
        QCOMPARE(run.finished.value(id), failed);
        QCOMPARE(run.ftp.errorString(), errorText);
        // A failure drops what was queued behind it.
        QCOMPARE(run.finished.contains(behind), !failed);
        // Sent as it stands, the argument "x\r\nDELE y" would reach the peer as two lines, MKD x
        // and DELE y.
        for (const QString& l : peer.lines)
            QVERIFY2(!l.contains("DELE y"), qPrintable(l));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestFtpControl)
#include "tst_ftpcontrol.moc"
