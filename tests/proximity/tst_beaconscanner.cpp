// The beacon scanner: advertising reports parsed from HCI event packets, known and unknown
// samples, read failures, the adapter reset through the command runner, and the shared worker
// thread with the report receiver. Packets come through a socket pair standing in for the
// adapter's HCI socket, so the scanner's readiness-driven reads run as they do on the device.
#include "support/FakeCommandRunner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "DefaultSettings.h"
#include "Proximity/BeaconAdvertisement.h"
#include "Proximity/BeaconPacketSource.h"
#include "Proximity/BeaconReceiver.h"
#include "Proximity/BeaconScanner.h"
#include "Proximity/HciBeaconSource.h"
#include "VelkorHelper.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

using VelkorTest::FakeCommandRunner;
using VelkorTest::LogCapture;
using VelkorTest::TestEnvironment;

namespace {

// One LE advertising report event as an adapter sends it (address least significant byte first).
QByteArray advertisingReport(const QByteArray& addressLsbFirst, const QByteArray& data, qint8 rssi,
                             quint8 subevent = 0x02)
{
    // Holds what the event's length byte counts, which is why it is built before the header. With
    // nine data bytes it is 4 + 6 + 1 + 9 + 1 = 21 bytes, so the length is 0x15 and the packet has
    // 24 bytes with its three header bytes.
    QByteArray body;
    body += char(subevent);
    body += char(1);    // reports
    body += char(0);    // connectable undirected
    body += char(0);    // public address
    body += addressLsbFirst;
    body += char(data.size());
    body += data;
    body += char(rssi);
    // 0x04 marks an HCI event packet and 0x3E the LE meta event; the subevent code is the first
    // byte of the body.
    return QByteArray("\x04\x3E", 2) + char(body.size()) + body;
}

// Builds one advertising data structure. Its length byte counts the type and the name but not
// itself: "Tag1" gives 5, the type and four characters. Type 0x09 is a complete name, 0x08 a
// shortened one.
QByteArray nameStructure(const QByteArray& name, char type = 0x09)
{
    return char(name.size() + 1) + QByteArray(1, type) + name;
}

// Written out by hand and compared with the result of advertisingReport() in parse_data(), so an
// error in the builder cannot hide behind an equal error in the parser.
const QByteArray kTag1Packet = QByteArray::fromHex("043E1502010000221100EEFFC009020106050954616731C4");
// In the order of transmission; the scanner reports it reversed, as C0:FF:EE:00:11:22.
const QByteArray kTag1Address = QByteArray::fromHex("221100EEFFC0");
const QByteArray kFlags = QByteArray::fromHex("020106");

// What the test and the source it handed to the scanner share.
struct SourceState
{
    // Guards the fields below, since the scanner may use its source from a worker thread while the
    // test looks at the state.
    std::mutex mutex;
    bool openSucceeds = true;
    // End 0 belongs to the source, end 1 to the test. Both are -1 while the source is closed,
    // which send() and isOpen() rely on.
    int fds[2] = { -1, -1 };
    std::deque<int> scriptedErrors; // errno values of the next reads
    // Counts attempts, failed ones included.
    int opens = 0;
    // Counts closings of an open source only; a repeated close() adds nothing.
    int closes = 0;

    // Sends one packet as the adapter would; false when the source is closed.
    bool send(const QByteArray& packet)
    {
        // The lock is held across the check and the sending, so the source cannot close the
        // descriptor in between.
        std::lock_guard<std::mutex> l(mutex);
        return fds[1] >= 0 && ::send(fds[1], packet.constData(), size_t(packet.size()), 0) == packet.size();
    }
    // Each scripted error is used up by one read, in the order given, and comes before any packet
    // that is waiting.
    void scriptError(int error)
    {
        std::lock_guard<std::mutex> l(mutex);
        scriptedErrors.push_back(error);
    }
    bool isOpen()
    {
        std::lock_guard<std::mutex> l(mutex);
        return fds[0] >= 0;
    }
    int closeCount()
    {
        std::lock_guard<std::mutex> l(mutex);
        return closes;
    }
};

// The scanner takes ownership of the source, while the test keeps the shared state. The test can
// thus send packets and count closings without touching the source, even after the scanner has
// destroyed it.
class PairSource : public BeaconPacketSource
{
public:
    explicit PairSource(std::shared_ptr<SourceState> state)
        : s(std::move(state))
    {
    }
    // close() does nothing on a closed source, so a source the scanner has already closed is not
    // counted twice.
    ~PairSource() override { close(); }
    bool open() override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        ++s->opens;
        // A sequenced-packet socket keeps packet boundaries, so one read returns one packet, as on
        // an HCI socket. Being non-blocking, a read without a packet fails with EAGAIN. When
        // openSucceeds is false no pair is made and the descriptors stay -1.
        return s->openSucceeds && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s->fds) == 0;
    }
    int descriptor() const override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        return s->fds[0];
    }
    qint64 read(char* buffer, qint64 size) override
    {
        int fd = -1;
        {
            std::lock_guard<std::mutex> l(s->mutex);
            // A scripted error returns without reading, so the waiting packet stays in the socket
            // and keeps it readable.
            if (!s->scriptedErrors.empty()) {
                errno = s->scriptedErrors.front();
                s->scriptedErrors.pop_front();
                return -1;
            }
            fd = s->fds[0];
        }
        // Read after the lock is released, so the system call does not hold up the test's access
        // to the state. On a closed source the descriptor is -1 and the read fails.
        return ::read(fd, buffer, size_t(size));
    }
    void close() override
    {
        std::lock_guard<std::mutex> l(s->mutex);
        // Makes the call repeatable: without this check a second close() would pass -1 to the
        // system and raise the count.
        if (s->fds[0] < 0)
            return;
        ::close(s->fds[0]);
        ::close(s->fds[1]);
        s->fds[0] = s->fds[1] = -1;
        ++s->closes;
    }

private:
    std::shared_ptr<SourceState> s;
};

// A runner whose commands wait until the test lets them end (standard primitives, so the
// thread sanitizer sees the hand-over).
class BlockingRunner : public FakeCommandRunner
{
public:
    // Waits before the base class is called, so a command that is held back does not yet show up
    // in calls().
    Result run(const QString& program, const QStringList& arguments, int timeoutMs) override
    {
        {
            std::unique_lock<std::mutex> l(m_mutex);
            // The predicate covers spurious wake-ups and the case that release() came first; the
            // wait then returns at once. The lock ends with the block, so the base class runs
            // without it.
            m_releasedChanged.wait(l, [this] { return m_released; });
        }
        return FakeCommandRunner::run(program, arguments, timeoutMs);
    }
    // Lasting: the flag is not reset, so later commands pass without waiting, and a second call
    // changes nothing.
    void release()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_released = true;
        m_releasedChanged.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_releasedChanged;
    bool m_released = false;
};

// Samples of both kinds as they reach the GUI thread (queued from the scanner's thread).
struct Sample
{
    // True for newRSSI, false for unknownRSSI. Only unknown samples carry a name.
    bool known = false;
    QString tag;
    QString name;
    quint64 timeStamp = 0;
    qint8 rssi = 0;
};

// Takes the samples the way the proximity detector does: slots of the same signatures,
// connected by signature text.
class SampleSink : public QObject
{
    Q_OBJECT
public:
    explicit SampleSink(BeaconScanner* scanner)
    {
        // Connections by signature text are checked at run time, not by the compiler, so their
        // result is verified. The type names have to match the signal's declaration.
        QVERIFY(connect(scanner, SIGNAL(newRSSI(QString, quint64, qint8)), this, SLOT(newRSSI(QString, quint64, qint8))));
        QVERIFY(connect(scanner, SIGNAL(unknownRSSI(QString, QString, quint64, qint8)), this,
                        SLOT(unknownRSSI(QString, QString, quint64, qint8))));
    }
    // Uses the overload with the anchor in front; the four arguments in the text select it among
    // the slots named newRSSI.
    explicit SampleSink(BeaconReceiver* receiver)
    {
        QVERIFY(connect(receiver, SIGNAL(newRSSI(QString, QString, quint64, qint8)), this,
                        SLOT(newRSSI(QString, QString, quint64, qint8))));
    }
    // Changed by the slots, which run in the thread the sink lives in. Signals from a scanner in
    // another thread are queued to it, so the list needs no lock.
    QList<Sample> samples;
    QStringList anchors;

public slots:
    void newRSSI(QString tag, quint64 t, qint8 rssi) { samples.append({ true, tag, QString(), t, rssi }); }
    void unknownRSSI(QString tag, QString name, quint64 t, qint8 rssi) { samples.append({ false, tag, name, t, rssi }); }
    // Appends to both lists, so an anchor and its sample have the same index.
    void newRSSI(QString anchor, QString tag, quint64 t, qint8 rssi)
    {
        anchors.append(anchor);
        samples.append({ true, tag, QString(), t, rssi });
    }
};

} // namespace

// Apart from the parser and HciBeaconSource, which are called directly, the tests follow one path:
// makeScanner() hands the scanner a PairSource, init() starts scanning after the adapter reset,
// packets go in through the shared SourceState and samples come out in a SampleSink. Except in the
// shared thread test, the scanner lives in the test's thread, so it reads while a waiting macro
// runs the event loop.
class TestBeaconScanner : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void parse_data();
    void parse();
    void knownAndUnknownSamples();
    void otherSubeventSkipped();
    void readErrors_data();
    void readErrors();
    void adapterMissingOrRefused();
    void hciSourceWithoutAdapter();
    void adapterResetOffTheCallingThread();
    void adapterResetWithoutSudo();
    void sharedThreadEndsOnShutdown_data();
    void sharedThreadEndsOnShutdown();

private:
    // Constructing the scanner already starts the adapter reset through the command runner, so a
    // test with a runner of its own has to create that runner first.
    std::unique_ptr<BeaconScanner> makeScanner(const std::shared_ptr<SourceState>& state)
    {
        return std::make_unique<BeaconScanner>(nullptr, std::make_unique<PairSource>(state));
    }
    FakeCommandRunner m_runner;
};

void TestBeaconScanner::init()
{
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    // Keeps the adapter reset from running real commands on the machine under test.
    SystemCommandRunner::setInstance(&m_runner);
    VelkorHelper::assureAllDirectoriesExist();
}

void TestBeaconScanner::parse_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rssi");

    const QString tag1 = "C0:FF:EE:00:11:22";
    QTest::newRow("Tag1 report") << kTag1Packet << true << tag1 << "Tag1" << -60;
    // Three header bytes and a body of 21. This check and the next make sure the rows below are
    // built from correct packets.
    QCOMPARE(kTag1Packet.size(), 24);
    QCOMPARE(advertisingReport(kTag1Address, kFlags + nameStructure("Tag1"), -60), kTag1Packet);

    const QByteArray name29(29, 'N');
    // The structure is 29 + 2 = 31 bytes long, exactly the most a legacy advertising report may
    // carry.
    QTest::newRow("name of 29 bytes") << advertisingReport(kTag1Address, nameStructure(name29), -40) << true << tag1
                                      << QString(name29) << -40;
    // One byte more makes 32 bytes of data, over that limit. The name is dropped, but address and
    // RSSI are still reported.
    QTest::newRow("name of 30 bytes") << advertisingReport(kTag1Address, nameStructure(QByteArray(30, 'N')), -40)
                                      << true << tag1 << "" << -40;
    QTest::newRow("shortened name") << advertisingReport(kTag1Address, kFlags + nameStructure("Tg", 0x08), -90)
                                    << true << tag1 << "Tg" << -90;
    // The literal is split because a hex escape takes every hex digit that follows: in one piece,
    // the d would be read as part of the escape.
    QTest::newRow("utf-8 name") << advertisingReport(kTag1Address, nameStructure("B\xc3\xa4" "d"), -50) << true << tag1
                                << QString::fromUtf8("B\xc3\xa4" "d") << -50;
    QTest::newRow("no name") << advertisingReport(kTag1Address, kFlags, -70) << true << tag1 << "" << -70;
    // The data length is 0, so the RSSI follows it directly.
    QTest::newRow("no data") << advertisingReport(kTag1Address, QByteArray(), -70) << true << tag1 << "" << -70;
    // The name's structure claims one byte more than the data holds: no name, and never the RSSI.
    QTest::newRow("name running to the rssi")
        << advertisingReport(kTag1Address, kFlags + QByteArray::fromHex("0509546167"), -60) << true << tag1 << "" << -60;
    // A structure of length 0 ends the data, so the name behind it is not found. The report itself
    // stays valid.
    QTest::newRow("zero-length structure") << advertisingReport(kTag1Address, QByteArray(1, '\0') + nameStructure("X"), -60)
                                           << true << tag1 << "" << -60;
    QTest::newRow("address bytes reversed")
        << advertisingReport(QByteArray::fromHex("0102030405A6"), kFlags, -1) << true << "A6:05:04:03:02:01" << "" << -1;
    // Only the first report of a packet counts.
    QByteArray two = advertisingReport(kTag1Address, nameStructure("One"), -61);
    // Byte 4 is the number of reports, after packet type, event code, length and subevent. The
    // line below appends the second one: event and address type, address, no data and an RSSI of
    // -20, which must not replace the -61 of the first.
    two[4] = 2;
    two += QByteArray::fromHex("0000") + QByteArray::fromHex("AABBCCDDEEFF") + char(0) + char(-20);
    QTest::newRow("two reports") << two << true << tag1 << "One" << -61;

    QTest::newRow("other subevent") << advertisingReport(kTag1Address, kFlags, -60, 0x01) << false << "" << "" << 0;
    // The packet has 24 bytes and the RSSI is the last, so 23 bytes hold all the rest.
    QTest::newRow("rssi missing") << kTag1Packet.left(23) << false << "" << "" << 0;
    // The address starts at byte 7, so three of its six bytes are left.
    QTest::newRow("cut in the address") << kTag1Packet.left(10) << false << "" << "" << 0;
    QTest::newRow("empty") << QByteArray() << false << "" << "" << 0;
    QByteArray command = kTag1Packet;
    // 0x01 is the packet type of an HCI command; the rest of the packet is unchanged.
    command[0] = 0x01;
    QTest::newRow("not an event packet") << command << false << "" << "" << 0;
}

void TestBeaconScanner::parse()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, valid);
    BeaconAdvertisement a;
    QCOMPARE(BeaconAdvertisement::parse(packet, &a), valid);
    // For a refused packet only the return value counts, and the other columns of its row are
    // placeholders.
    if (!valid)
        return;
    QTEST(a.address, "address");
    QTEST(a.name, "name");
    QTEST(int(a.rssi), "rssi");
}

void TestBeaconScanner::knownAndUnknownSamples()
{
    auto state = std::make_shared<SourceState>();
    auto scanner = makeScanner(state);
    SampleSink sink(scanner.get());
    scanner->init();
    // The reset runs outside the calling thread, so scanning begins some time after init() has
    // returned. A packet sent earlier would be refused, as the socket pair would not exist yet.
    QTRY_VERIFY_WITH_TIMEOUT(scanner->getIsScanning(), 10000);

    // Taken on both sides of the packet's journey, to check that the time stamp is the moment of
    // reception in milliseconds. The bounds are inclusive, since all of it can happen within one
    // millisecond.
    const quint64 before = quint64(QDateTime::currentMSecsSinceEpoch());
    QVERIFY(state->send(kTag1Packet));
    QTRY_COMPARE_WITH_TIMEOUT(sink.samples.size(), 1, 10000);
    const quint64 after = quint64(QDateTime::currentMSecsSinceEpoch());
    Sample s = sink.samples.at(0);
    QVERIFY(!s.known);
    QCOMPARE(s.tag, QString("C0:FF:EE:00:11:22"));
    QCOMPARE(s.name, QString("Tag1"));
    QCOMPARE(int(s.rssi), -60);
    QVERIFY(s.timeStamp >= before && s.timeStamp <= after);

    // Known only when listed exactly as the scanner writes it.
    scanner->setKnownTags({ "c0:ff:ee:00:11:22", "" });
    QVERIFY(state->send(kTag1Packet));
    QTRY_COMPARE_WITH_TIMEOUT(sink.samples.size(), 2, 10000);
    // The lower-case entry differs from the scanner's upper-case form, and the empty entry matches
    // no tag.
    QVERIFY(!sink.samples.at(1).known);

    scanner->setKnownTags({ "", "AA:BB:CC:DD:EE:FF", "C0:FF:EE:00:11:22" });
    QVERIFY(state->send(kTag1Packet));
    // Sent as FF EE DD CC BB AA, which the scanner turns into the listed AA:BB:CC:DD:EE:FF. The
    // packet has no name, which a known tag does not need.
    QVERIFY(state->send(advertisingReport(QByteArray::fromHex("FFEEDDCCBBAA"), kFlags, -75)));
    // The socket keeps the order of the packets, so the samples at index 2 and 3 belong to the
    // first and second packet sent.
    QTRY_COMPARE_WITH_TIMEOUT(sink.samples.size(), 4, 10000);
    QVERIFY(sink.samples.at(2).known);
    QCOMPARE(sink.samples.at(2).tag, QString("C0:FF:EE:00:11:22"));
    QCOMPARE(int(sink.samples.at(2).rssi), -60);
    QVERIFY(sink.samples.at(3).known);
    QCOMPARE(sink.samples.at(3).tag, QString("AA:BB:CC:DD:EE:FF"));
    QVERIFY(scanner->getIsScanning());
}

void TestBeaconScanner::otherSubeventSkipped()
{
    auto state = std::make_shared<SourceState>();
    auto scanner = makeScanner(state);
    SampleSink sink(scanner.get());
    scanner->init();
    QTRY_VERIFY_WITH_TIMEOUT(scanner->getIsScanning(), 10000);
    // A connection-complete subevent, then an advertisement: scanning goes on past the first.
    QVERIFY(state->send(advertisingReport(kTag1Address, kFlags, -60, 0x01)));
    QVERIFY(state->send(kTag1Packet));
    // The packets are read in order, so by the time this sample arrives the other event has been
    // read and skipped.
    QTRY_COMPARE_WITH_TIMEOUT(sink.samples.size(), 1, 10000);
    QCOMPARE(sink.samples.at(0).name, QString("Tag1"));
    QVERIFY(scanner->getIsScanning());
    // Shows that scanning went on with the same adapter, rather than after closing and opening it
    // again.
    QCOMPARE(state->closeCount(), 0);
}

void TestBeaconScanner::readErrors_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("keepsScanning");
    // EINTR and EAGAIN are passing conditions, after which the next read can succeed. The two
    // errors below them end the scan.
    QTest::newRow("interrupted") << EINTR << true;
    QTest::newRow("nothing waiting") << EAGAIN << true;
    QTest::newRow("adapter gone") << ENODEV << false;
    QTest::newRow("i/o error") << EIO << false;
}

void TestBeaconScanner::readErrors()
{
    QFETCH(int, error);
    QFETCH(bool, keepsScanning);
    LogCapture log;
    auto state = std::make_shared<SourceState>();
    auto scanner = makeScanner(state);
    SampleSink sink(scanner.get());
    // Attached before init(), so it also counts the change to scanning.
    QSignalSpy changes(scanner.get(), &BeaconScanner::scanningChanged);
    scanner->init();
    QTRY_VERIFY_WITH_TIMEOUT(scanner->getIsScanning(), 10000);

    // An error in the list wakes nobody. It is the packet that makes the descriptor readable; the
    // read it triggers then takes the error and leaves the packet waiting.
    state->scriptError(error);
    QVERIFY(state->send(kTag1Packet));
    if (keepsScanning) {
        // The notifier calls again for the packet still waiting.
        QTRY_COMPARE_WITH_TIMEOUT(sink.samples.size(), 1, 10000);
        QVERIFY(scanner->getIsScanning());
        QVERIFY(!log.contains("Could not receive advertising events"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!scanner->getIsScanning(), 10000);
    // One change when the scan began and one when it ended.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(state->closeCount(), 1);
    QCOMPARE(log.joined().count("Could not receive advertising events"), 1);
    QVERIFY(sink.samples.isEmpty());
    // The adapter stays closed: nothing more is read, nothing more is logged.
    QVERIFY(!state->send(kTag1Packet));
    QTest::qWait(50);
    QCOMPARE(log.joined().count("Could not receive advertising events"), 1);
    QCOMPARE(changes.count(), 2);
}

void TestBeaconScanner::adapterMissingOrRefused()
{
    auto state = std::make_shared<SourceState>();
    // Has to be set before init(), which leads to the one attempt to open the source.
    state->openSucceeds = false;
    auto scanner = makeScanner(state);
    QSignalSpy changes(scanner.get(), &BeaconScanner::scanningChanged);
    scanner->init();
    // The signal comes although scanning stayed false throughout, so a listener learns that the
    // attempt is over.
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 10000);
    QVERIFY(!scanner->getIsScanning());
    // No retry: one attempt for the whole run.
    QTest::qWait(50);
    // The number of attempts has no accessor of its own, so the lock is taken here.
    std::lock_guard<std::mutex> l(state->mutex);
    QCOMPARE(state->opens, 1);
}

void TestBeaconScanner::hciSourceWithoutAdapter()
{
    LogCapture log;
    HciBeaconSource source;
    // Uses the real HCI source, so the result depends on the machine: where an adapter can be
    // opened, there is no failure to test.
    if (source.open())
        QSKIP("This machine has a Bluetooth adapter the test may use.");
    QCOMPARE(source.descriptor(), -1);
    QCOMPARE(log.joined().count("Could not open device"), 1);
    char buffer[8];
    // After a failed open a read has to report an error, and the closing that follows has to cope
    // with a source that was not opened.
    QCOMPARE(source.read(buffer, sizeof(buffer)), qint64(-1));
    source.close();
}

void TestBeaconScanner::adapterResetOffTheCallingThread()
{
    // Declared before the scanner, so it is destroyed after it. The guard below is declared last
    // and thus goes first, which frees the blocked command before the scanner's destructor waits
    // for it.
    BlockingRunner runner;
    auto state = std::make_shared<SourceState>();
    auto scanner = makeScanner(state);
    // Releases the runner before the scanner waits for its reset, should a check below fail.
    struct Release
    {
        BlockingRunner& r;
        ~Release() { r.release(); }
    } release { runner };

    // The constructor came back while the reset's first command is still running.
    QVERIFY(runner.calls().isEmpty());
    // Called while the reset is still blocked: scanning must not begin, and the source must not be
    // opened on an adapter about to go down.
    scanner->init();
    QTest::qWait(20);
    QVERIFY(!scanner->getIsScanning());
    {
        std::lock_guard<std::mutex> l(state->mutex);
        QCOMPARE(state->opens, 0);
    }

    runner.release();
    QTRY_VERIFY_WITH_TIMEOUT(scanner->getIsScanning(), 10000);
    const auto calls = runner.calls();
    // The whole reset is two commands, down and then up; the reverse order would leave the adapter
    // switched off.
    QCOMPARE(calls.size(), 2);
    // With -n sudo fails instead of asking for a password, which nobody could enter here.
    QCOMPARE(calls.at(0).argv(), QStringList({ "sudo", "-n", "hciconfig", "hci0", "down" }));
    QCOMPARE(calls.at(1).argv(), QStringList({ "sudo", "-n", "hciconfig", "hci0", "up" }));
    // In milliseconds, so each command has 30 seconds of its own.
    QCOMPARE(calls.at(0).timeoutMs, 30000);
    QCOMPARE(calls.at(1).timeoutMs, 30000);
}

void TestBeaconScanner::adapterResetWithoutSudo()
{
    FakeCommandRunner runner;
    // Scripts the failure to start for the first command, before the scanner's constructor begins
    // the reset.
    runner.scriptFailure(QProcess::FailedToStart);
    LogCapture log;
    auto state = std::make_shared<SourceState>();
    auto scanner = makeScanner(state);
    scanner->init();
    // The scan still tries the adapter as it is.
    QTRY_VERIFY_WITH_TIMEOUT(scanner->getIsScanning(), 10000);
    // The failed "down" ends the reset: "up" is not tried, and one message covers the whole of it.
    QCOMPARE(runner.calls().size(), 1);
    QCOMPARE(log.joined().count("Bluetooth adapter reset failed"), 1);
}

void TestBeaconScanner::sharedThreadEndsOnShutdown_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::newRow("adapter present") << true;
    QTest::newRow("no adapter") << false;
}

void TestBeaconScanner::sharedThreadEndsOnShutdown()
{
    QFETCH(bool, adapter);
    // Port 0 again stands for any free port, read back through boundPort() once the thread has
    // bound it.
    Helper::getInstance()->setSetting("Network/BeaconScannerUdpPort", "0");
    // Removed first, so finding the file later proves that this run has written it.
    QFile::remove(VelkorHelper::getBeaconWhiteListFile());

    auto state = std::make_shared<SourceState>();
    state->openSucceeds = adapter;
    auto receiver = std::make_unique<BeaconReceiver>();
    auto scanner = makeScanner(state);
    QThread thread;
    // Ends the thread before the objects go, should a check below fail.
    struct Join
    {
        QThread& t;
        ~Join()
        {
            t.quit();
            t.wait();
        }
    } join { thread };
    // Both sinks are created here and stay in the test's thread, so the samples are queued to them
    // from the worker thread.
    SampleSink sink(scanner.get());
    SampleSink anchorSink(receiver.get());
    // Both objects are registered before the thread starts, so each is in place when the thread
    // begins to run.
    receiver->registerWorkerThread(&thread, "beaconReceiverWorkerThread");
    scanner->registerWorkerThread(&thread, "beaconReceiverWorkerThread");
    QCOMPARE(thread.objectName(), QString("beaconReceiverWorkerThread"));
    thread.start();
    // The binding takes place in the worker thread, so the port is 0 for a moment after start().
    QTRY_VERIFY_WITH_TIMEOUT(receiver->boundPort() != 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(scanner->getIsScanning(), adapter, 10000);

    // The receiver is served by the same thread, scanning or not.
    // An anchor report with an empty anchor text, written byte by byte.
    QByteArray datagram = QByteArray::fromHex("00000000" "0000018BCFE56800" "00000022");
    // Writes each character as UTF-16 with the high byte first: a zero and then the Latin-1 code.
    // 17 characters make the 34 bytes announced by the length 0x22.
    for (QChar c : QString("C0:FF:EE:00:11:22"))
        datagram += QByteArray(1, '\0') + char(c.toLatin1());
    datagram += char(-60);
    QUdpSocket socket;
    socket.writeDatagram(datagram, QHostAddress::LocalHost, receiver->boundPort());
    QTRY_COMPARE_WITH_TIMEOUT(anchorSink.samples.size(), 1, 10000);
    QCOMPARE(anchorSink.samples.at(0).tag, QString("C0:FF:EE:00:11:22"));
    // The anchor text was empty, so the name can only come from the sender's address.
    QCOMPARE(anchorSink.anchors, QStringList({ "127.0.0.1" }));

    if (adapter) {
        QVERIFY(state->send(kTag1Packet));
        QTRY_COMPARE_WITH_TIMEOUT(sink.samples.size(), 1, 10000);
        // The screen adds an address from the GUI thread; the list is written in the scanner's.
        scanner->addTagAddress("C0:FF:EE:00:11:22");
        // Polls for the file, because the call above returns before the worker thread has written
        // the list.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(VelkorHelper::getBeaconWhiteListFile()), 10000);
    }

    // Called from another thread, the automatic connection queues the call, so the scanner closes
    // its source in the thread that uses it. This has to come before quit(), as a stopped event
    // loop would no longer deliver it.
    QMetaObject::invokeMethod(scanner.get(), "shutdown", Qt::AutoConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!scanner->getIsScanning() && !state->isOpen(), 10000);
    thread.quit();
    // Fails after ten seconds instead of hanging when something keeps the thread from ending.
    QVERIFY(thread.wait(10000));
    // Only the scanner was told to shut down; the receiver has to give up its port when the shared
    // thread ends. Reading it here is free of races, as the thread has finished.
    QCOMPARE(receiver->boundPort(), quint16(0));
}

VELKOR_TEST_GUILESS_MAIN(TestBeaconScanner)
#include "tst_beaconscanner.moc"
