// The host announcer, on loopback only: its targets are set to 127.0.0.1 (or given by a test's
// target provider) and its port to a free one. A bridge of the unit simulator that waits for the
// announcement connects to the address it came from.

#include "LoopbackPorts.h"
#include "StubPrograms.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "BridgeUnit.h"
#include "Communication/HostAnnouncer.h"
#include "Communication/InterfaceManagerPC.h"
#include "Communication/WifiReceiver.h"
#include "Helper.h"

#include <QNetworkInterface>
#include <QSignalSpy>
#include <QUdpSocket>

#include <memory>

// Each test first writes the target, interval and port settings, then builds a HostAnnouncer,
// whose constructor already runs one cycle, and lets the event loop turn until the datagrams reach
// a Listener. Changes made while an announcer lives, to the port setting or to a provider's list,
// have to show in its later cycles. Two tests need no datagrams and check only how the target list
// is worked out. The last one joins announcer, bridge and InterfaceManagerPC, so the ports in the
// settings must be the ones the bridge was given.
Q_DECLARE_METATYPE(QHostAddress)

namespace {

// Spelled out apart from HostAnnouncer::kAnnouncement, so that a change to the bytes sent fails
// the comparison of the two.
const QByteArray kAnnouncement = QByteArray::fromHex("416E6E6F756E63696E6720486F7374");

// A UDP listener on 127.0.0.1 at a free port, collecting datagrams.
struct Listener
{
    QUdpSocket socket;
    QList<QByteArray> datagrams;
    Listener()
    {
        // Port 0 lets the system choose; the socket is bound once the constructor returns, so
        // port() can go straight into the settings.
        socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
            // Reads until nothing is pending, because one readyRead may stand for several
            // datagrams and is not emitted again while one is left unread.
            while (socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), Qt::Uninitialized);
                socket.readDatagram(datagram.data(), datagram.size());
                datagrams.append(datagram);
            }
        });
    }
    quint16 port() const { return socket.localPort(); }
};

void setSetting(const char* key, const QVariant& value)
{
    Helper::getInstance()->setSetting(QLatin1String(key), value);
}

} // namespace

class TestHostAnnouncer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void announcesAtOnceAndPeriodically();
    void changedPortUsedFromNextCycle();
    void targetsFromTheSetting_data();
    void targetsFromTheSetting();
    void broadcastTargetsAreUpIPv4Only();
    void providerAskedEveryCycle();
    void bridgeConnectsToTheAnnouncingHost();

private:
    std::unique_ptr<StubPrograms> m_stubs;
};

void TestHostAnnouncer::initTestCase()
{
    // Puts the stub folder first on PATH before any test runs, so programs looked up by name from
    // then on are the stubs.
    m_stubs.reset(new StubPrograms);
    qRegisterMetaType<QHostAddress>("QHostAddress");
}

// Runs before every test and data row, so an hour-long interval or an emptied target list set by
// one test does not reach the next. The port is not set here: a test that builds an announcer sets
// it first.
void TestHostAnnouncer::init()
{
    TrackFixtures::freshSessionForCurrentTest();
    setSetting("Network/HostAnnouncerTargets", "127.0.0.1");
    setSetting("Network/HostAnnouncerInterval", 50);
}

void TestHostAnnouncer::announcesAtOnceAndPeriodically()
{
    Listener listener;
    setSetting("Network/WifiBridgeUdpPort", listener.port());
    // With an interval far longer than the wait, the single datagram can only come from the cycle
    // run at construction.
    setSetting("Network/HostAnnouncerInterval", 3600000);
    HostAnnouncer announcer;
    // The first cycle is part of the construction.
    QTRY_COMPARE(listener.datagrams.size(), 1);
    QCOMPARE(listener.datagrams.first(), kAnnouncement);
    QCOMPARE(HostAnnouncer::kAnnouncement, kAnnouncement);

    setSetting("Network/HostAnnouncerInterval", 50);
    HostAnnouncer periodic;
    // One datagram is already there and the new announcer's construction adds a second, so
    // reaching four takes at least two repeated cycles.
    QTRY_VERIFY(listener.datagrams.size() >= 4);
    for (const QByteArray& datagram : qAsConst(listener.datagrams))
        QCOMPARE(datagram, kAnnouncement);
}

void TestHostAnnouncer::changedPortUsedFromNextCycle()
{
    Listener first;
    Listener second;
    setSetting("Network/WifiBridgeUdpPort", first.port());
    HostAnnouncer announcer;
    QTRY_VERIFY(!first.datagrams.isEmpty());
    setSetting("Network/WifiBridgeUdpPort", second.port());
    QTRY_VERIFY(!second.datagrams.isEmpty());
    // Counted once the second port has been reached; the announcer then keeps cycling until that
    // port has three, and the first must gain none.
    const int onFirst = first.datagrams.size();
    QTRY_VERIFY(second.datagrams.size() >= 3);
    QCOMPARE(first.datagrams.size(), onFirst);
}

void TestHostAnnouncer::targetsFromTheSetting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("one address") << QVariant("127.0.0.1") << QStringList { "127.0.0.1" };
    QTest::newRow("two, with blanks") << QVariant(" 127.0.0.1 , 127.0.0.2") << QStringList { "127.0.0.1", "127.0.0.2" };
    QTest::newRow("list of texts") << QVariant(QStringList { "127.0.0.1", "127.0.0.3" })
                                   << QStringList { "127.0.0.1", "127.0.0.3" };
    // Of the three entries only the last is an IPv4 address, so one target remains.
    QTest::newRow("invalid and IPv6 entries skipped") << QVariant("nonsense, ::1, 127.0.0.1")
                                                      << QStringList { "127.0.0.1" };
    // A setting with text but no valid address gives an empty list; it does not fall back to the
    // broadcast addresses as an empty setting does.
    QTest::newRow("only invalid entries: none") << QVariant("nonsense") << QStringList {};
}

void TestHostAnnouncer::targetsFromTheSetting()
{
    QFETCH(QVariant, setting);
    QFETCH(QStringList, targets);
    setSetting("Network/HostAnnouncerTargets", setting);
    QStringList got;
    for (const QHostAddress& address : HostAnnouncer::configuredTargets())
        got.append(address.toString());
    QCOMPARE(got, targets);
}

void TestHostAnnouncer::broadcastTargetsAreUpIPv4Only()
{
    // Without the setting: the broadcast addresses of the host's interfaces that are up, IPv4 only.
    setSetting("Network/HostAnnouncerTargets", "");
    const QList<QHostAddress> targets = HostAnnouncer::configuredTargets();
    QCOMPARE(targets, HostAnnouncer::broadcastTargets());
    // Worked out again from Qt's interface list. The order counts in the comparison, and a
    // broadcast address shared by two interfaces is kept once, at its first place.
    QList<QHostAddress> expected;
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        if (!(networkInterface.flags() & QNetworkInterface::IsUp)
            || !(networkInterface.flags() & QNetworkInterface::CanBroadcast))
            continue;
        for (const QNetworkAddressEntry& entry : networkInterface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull()
                && !expected.contains(entry.broadcast()))
                expected.append(entry.broadcast());
        }
    }
    QCOMPARE(targets, expected);
    for (const QHostAddress& address : targets) {
        QVERIFY(!address.isNull());
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
    }
}

void TestHostAnnouncer::providerAskedEveryCycle()
{
    Listener listener;
    setSetting("Network/WifiBridgeUdpPort", listener.port());
    // The target list of each cycle comes from the provider: a destination that appears later
    // (an interface that came up) is announced on from then on.
    QList<QHostAddress> destinations;
    int asked = 0;
    QUdpSocket* made = nullptr;
    // The lambdas hold references to the locals above, which are declared first and so outlive the
    // announcer.
    HostAnnouncer announcer(
            nullptr,
            [&made](QObject* parent) {
                made = new QUdpSocket(parent);
                return made;
            },
            [&asked, &destinations] {
                ++asked;
                return destinations;
            });
    QVERIFY(made);
    // The socket is the announcer's child and is deleted with it, so the test must not delete it.
    QCOMPARE(made->parent(), &announcer);
    // Checked before the event loop has turned, so the first cycle asks the provider within the
    // constructor itself.
    QCOMPARE(asked, 1);
    QTRY_VERIFY(asked >= 3);
    QVERIFY(listener.datagrams.isEmpty());
    destinations.append(QHostAddress::LocalHost);
    QTRY_VERIFY(listener.datagrams.size() >= 2);
}

void TestHostAnnouncer::bridgeConnectsToTheAnnouncingHost()
{
    const quint16 udpPort = LoopbackPorts::freeUdpPort();
    const quint16 dataPort = LoopbackPorts::freeTcpPort();
    const quint16 heartBeatPort = LoopbackPorts::freeTcpPort();
    setSetting("Network/WifiReceiverActive", true);
    setSetting("Network/WifiBridgeTcpPortData", dataPort);
    setSetting("Network/WifiBridgeTcpPortHeartBeat", heartBeatPort);
    setSetting("Network/WifiHeartBeatInterval", 3600000);
    setSetting("Network/WifiBridgeUdpPort", udpPort);

    // Built after the settings, so that the ports and the active flag are in place when it starts,
    // and before the bridge is told to connect.
    InterfaceManagerPC manager;
    BridgeUnit bridge;
    QVERIFY(bridge.waitForAnnouncement(udpPort, dataPort, heartBeatPort));
    // The spy must exist before the announcer, whose first cycle already sends.
    QSignalSpy announced(&bridge, &BridgeUnit::announced);
    QVERIFY(!bridge.dataConnected());
    HostAnnouncer announcer;
    QTRY_COMPARE(announced.size(), 1);
    QCOMPARE(bridge.announcedBy(), QHostAddress(QHostAddress::LocalHost));
    // The two lists are added up because the test does not mind whether the new interface already
    // counts as connected.
    QTRY_COMPARE(manager.unconnectedInterfaceIdentifiers().size() + manager.connectedInterfaceIdentifiers().size(), 1);
    QTRY_COMPARE(manager.getWifiReceiver()->heartBeatAddresses(), QList<quint32> { 0x7f000001 });
}

VELKOR_TEST_GUILESS_MAIN(TestHostAnnouncer)
#include "tst_hostannouncer.moc"
