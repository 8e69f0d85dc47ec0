// Beacon reports from anchors over loopback UDP: the datagram of the anchors' format decoded,
// damaged and out-of-range reports dropped, and only the listed anchors heard.
#include "support/BeaconReports.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "DefaultSettings.h"
#include "Helper.h"
#include "Proximity/BeaconReceiver.h"

#include <QSignalSpy>
#include <QUdpSocket>
#include <QtEndian>

using VelkorTest::beaconReport;
using VelkorTest::LogCapture;
using VelkorTest::TestEnvironment;

// Most tests send real datagrams to a receiver living in the test's own thread: startReceiver()
// binds it, send() writes to its port, and the waiting macros run the event loop in which it
// reads. The decoder and the anchor list parser are also called directly, with a table of cases
// each.
class TestBeaconReceiver : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row, so no setting
    // leaks from one case into the next.
    void init();

    void exampleDatagram();
    void decode_data();
    void decode();
    void truncatedDatagramsDroppedOverUdp();
    void anchorList_data();
    void anchorList();
    void unlistedSenderRejectedAndLoggedOnce();
    void listedAnchorHeard_data();
    void listedAnchorHeard();

private:
    // A receiver on a free port, served by this thread's event loop.
    std::unique_ptr<BeaconReceiver> startReceiver();
    // Sends from a new socket on each call. A failed check in here returns from this helper only;
    // the calling test is marked as failed but runs on.
    void send(quint16 port, const QByteArray& datagram);
};

void TestBeaconReceiver::init()
{
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    // Set after the defaults, which would otherwise replace it. Port 0 lets the system choose a
    // free port, so parallel runs do not collide; boundPort() tells which one it was.
    Helper::getInstance()->setSetting("Network/BeaconScannerUdpPort", "0");
    // With an empty list the receiver hears any sender, which the tests without a list of their
    // own depend on.
    Helper::getInstance()->setSetting("Network/BeaconAnchorAddresses", "");
}

std::unique_ptr<BeaconReceiver> TestBeaconReceiver::startReceiver()
{
    auto receiver = std::make_unique<BeaconReceiver>();
    // The direct connection runs init() before this call returns, so the port is bound when the
    // caller asks for it.
    QMetaObject::invokeMethod(receiver.get(), "init", Qt::DirectConnection);
    return receiver;
}

void TestBeaconReceiver::send(quint16 port, const QByteArray& datagram)
{
    QUdpSocket socket;
    QCOMPARE(socket.writeDatagram(datagram, QHostAddress::LocalHost, port), qint64(datagram.size()));
}

void TestBeaconReceiver::exampleDatagram()
{
    // As an anchor sends it: anchor text, time stamp, tag text, RSSI.
    const QByteArray datagram = QByteArray::fromHex(
        "00 00 00 22 00 42 00 38 00 3A 00 32 00 37 00 3A 00 45 00 42 00 3A 00 37 00 46 00 3A 00 45 00 37 00 3A 00 33 00 42"
        "00 00 01 8B CF E5 68 00"
        "00 00 00 22 00 43 00 30 00 3A 00 46 00 46 00 3A 00 45 00 45 00 3A 00 30 00 30 00 3A 00 31 00 31 00 3A 00 32 00 32 C4");
    // Length 4 + text 34 + time stamp 8 + length 4 + text 34 + RSSI 1 = 85 bytes. Each address has
    // 17 characters of two bytes, hence the length 34, or 0x22.
    QCOMPARE(datagram.size(), 85);
    // Ties beaconReport() to the bytes written out by hand, so the other tests can build their
    // datagrams with it.
    QCOMPARE(datagram, beaconReport("B8:27:EB:7F:E7:3B", 1700000000000, "C0:FF:EE:00:11:22", -60));

    auto receiver = startReceiver();
    QVERIFY(receiver->boundPort() != 0);
    // Attached before sending. The datagram is read only once the waiting macro below runs the
    // event loop, so the signal cannot be missed.
    QSignalSpy spy(receiver.get(), &BeaconReceiver::newRSSI);
    send(receiver->boundPort(), datagram);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    // The anchor is the sender's address in its IPv4 form, not the datagram's anchor text.
    QCOMPARE(spy.at(0).at(0).toString(), QString("127.0.0.1"));
    QCOMPARE(spy.at(0).at(1).toString(), QString("C0:FF:EE:00:11:22"));
    QCOMPARE(spy.at(0).at(2).value<qulonglong>(), qulonglong(1700000000000));
    // The last byte, 0xC4, is 196 unsigned and 196 - 256 = -60 as a signed byte.
    QCOMPARE(spy.at(0).at(3).value<signed char>(), (signed char)(-60));
}

// The rows start from a valid report and mostly change one thing, so a wrong verdict points at one
// rule of the decoder.
void TestBeaconReceiver::decode_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("accepted");

    const QString tag = "C0:FF:EE:00:11:22";
    QTest::newRow("lower-case tag") << beaconReport("a", 1, "c0:ff:ee:00:11:2a", -60) << true;
    // This row and the next are the ends of the accepted range, -127 to -1; the rows with 0, 20
    // and -128 lie just or well outside it.
    QTest::newRow("weakest -127") << beaconReport("a", 1, tag, -127) << true;
    QTest::newRow("strongest -1") << beaconReport("a", 1, tag, -1) << true;
    // FFFFFFFF is the length QDataStream writes for a null string, with no text after it. It takes
    // the place of the six bytes that "a" needs: a length of four bytes and one character of two.
    QTest::newRow("null anchor") << (QByteArray::fromHex("FFFFFFFF") + beaconReport("a", 1, tag, -60).mid(6)) << true;
    // The plus binds tighter than the stream operator, so the three bytes are appended to the
    // datagram.
    QTest::newRow("bytes after the rssi") << beaconReport("a", 1, tag, -60) + "xyz" << true;
    QTest::newRow("rssi 0") << beaconReport("a", 1, tag, 0) << false;
    QTest::newRow("rssi positive") << beaconReport("a", 1, tag, 20) << false;
    QTest::newRow("rssi -128") << beaconReport("a", 1, tag, -128) << false;
    QTest::newRow("tag without separators") << beaconReport("a", 1, "C0FFEE001122", -60) << false;
    QTest::newRow("tag five pairs") << beaconReport("a", 1, "C0:FF:EE:00:11", -60) << false;
    QTest::newRow("tag not hex") << beaconReport("a", 1, "G0:FF:EE:00:11:22", -60) << false;
    // The tag has to match as a whole; it is not trimmed first.
    QTest::newRow("tag trailing blank") << beaconReport("a", 1, tag + " ", -60) << false;
    QTest::newRow("empty tag") << beaconReport("a", 1, "", -60) << false;
    QByteArray odd = beaconReport("a", 1, tag, -60);
    // Byte 3 is the lowest byte of the big-endian anchor length, so the length goes from 2 to 3.
    odd[3] = 3; // an odd byte count is no UTF-16 text
    QTest::newRow("odd text length") << odd << false;
    QByteArray huge = beaconReport("a", 1, tag, -60);
    // Byte 0 is the highest byte of that length: 0x7F000002 is over two thousand million bytes and
    // still positive as a signed number. The decoder has to refuse it by comparing it with what
    // the datagram holds.
    huge[0] = char(0x7F); // a text far longer than the datagram
    QTest::newRow("text longer than datagram") << huge << false;
}

void TestBeaconReceiver::decode()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, accepted);
    BeaconReceiver::Report r;
    QCOMPARE(BeaconReceiver::decodeReport(datagram, &r), accepted);
}

void TestBeaconReceiver::truncatedDatagramsDroppedOverUdp()
{
    const QByteArray full = beaconReport("B8:27:EB:7F:E7:3B", 1700000000000, "C0:FF:EE:00:11:22", -60);
    auto receiver = startReceiver();
    QSignalSpy spy(receiver.get(), &BeaconReceiver::newRSSI);
    // Sends the 85 cuts of 0 to 84 bytes; the whole report is left out on purpose. Even the
    // longest cut lacks the RSSI byte and has to be dropped.
    for (int length = 0; length < full.size(); ++length)
        send(receiver->boundPort(), full.left(length));
    // Datagrams on loopback arrive in order: once the whole one is heard, every cut one was read.
    send(receiver->boundPort(), beaconReport("x", 5, "AA:BB:CC:DD:EE:FF", -70));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    // The closing report has a tag of its own, which proves that the one signal came from it and
    // not from a cut datagram.
    QCOMPARE(spy.at(0).at(1).toString(), QString("AA:BB:CC:DD:EE:FF"));
    // Gives a wrongly accepted report time to show up before the count is checked again.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
}

void TestBeaconReceiver::anchorList_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("anchors");
    QTest::addColumn<QStringList>("rejected");

    QTest::newRow("empty") << "" << QStringList() << QStringList();
    // Blanks around an address are trimmed, and the empty entry after the last comma counts
    // neither as an anchor nor as rejected.
    QTest::newRow("two with blanks") << " 10.0.0.5 , 10.0.0.6," << QStringList({ "10.0.0.5", "10.0.0.6" }) << QStringList();
    // "::1" is a valid address but not IPv4, and 300 exceeds the 255 an IPv4 part can hold.
    // Rejected entries are reported in the order of the setting.
    QTest::newRow("names and IPv6 skipped") << "anchor.ward, ::1, 10.0.0.7, 10.0.0.300"
                                            << QStringList({ "10.0.0.7" })
                                            << QStringList({ "anchor.ward", "::1", "10.0.0.300" });
}

void TestBeaconReceiver::anchorList()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, anchors);
    QFETCH(QStringList, rejected);
    QStringList skipped;
    QStringList parsed;
    // Filled as the second result of the parser. Comparing texts in a list checks the order of the
    // addresses along with their values.
    for (const QHostAddress& a : BeaconReceiver::parseAnchorList(setting, &skipped))
        parsed.append(a.toString());
    QCOMPARE(parsed, anchors);
    QCOMPARE(skipped, rejected);
}

void TestBeaconReceiver::unlistedSenderRejectedAndLoggedOnce()
{
    Helper::getInstance()->setSetting("Network/BeaconAnchorAddresses", "10.20.30.40");
    // Created before the receiver, so messages from its start are captured as well.
    LogCapture log;
    auto receiver = startReceiver();
    QSignalSpy spy(receiver.get(), &BeaconReceiver::newRSSI);
    const QByteArray datagram = beaconReport("a", 1, "C0:FF:EE:00:11:22", -60);
    send(receiver->boundPort(), datagram);
    send(receiver->boundPort(), datagram);
    // Waits for the message about the first datagram; the pause after it leaves time for the
    // second, which must add neither a message nor a signal.
    QTRY_COMPARE_WITH_TIMEOUT(log.joined().count("Beacon reports from 127.0.0.1 ignored"), 1, 10000);
    QTest::qWait(100);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(log.joined().count("Beacon reports from 127.0.0.1 ignored"), 1);
}

void TestBeaconReceiver::listedAnchorHeard_data()
{
    // A QVariant column hands the setting on with its type unchanged, so text and list reach the
    // receiver as different types.
    QTest::addColumn<QVariant>("setting");
    QTest::newRow("text") << QVariant("10.20.30.40,127.0.0.1");
    // An INI file edited by hand without quotes reads back as a list of texts.
    QTest::newRow("list of texts") << QVariant(QStringList({ "10.20.30.40", "127.0.0.1" }));
}

void TestBeaconReceiver::listedAnchorHeard()
{
    QFETCH(QVariant, setting);
    // Replaces the empty list from init() and has to come before startReceiver(), so the receiver
    // starts with it.
    Helper::getInstance()->setSetting("Network/BeaconAnchorAddresses", setting);
    auto receiver = startReceiver();
    QSignalSpy spy(receiver.get(), &BeaconReceiver::newRSSI);
    send(receiver->boundPort(), beaconReport("a", 1, "C0:FF:EE:00:11:22", -60));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), QString("127.0.0.1"));
}

// The moc file is included after it because a class with Q_OBJECT declared in a source file needs
// its generated code in the same translation unit.
VELKOR_TEST_GUILESS_MAIN(TestBeaconReceiver)
#include "tst_beaconreceiver.moc"
