// The Wi-Fi bridges: the receiver's data and heartbeat ports, the bridge links in the interface
// registry and the units behind them, against the unit simulator in bridge mode over loopback TCP.
// Ports are free ones written into the settings; "ping" is a stub script first on PATH.

#include "LoopbackPorts.h"
#include "StubPrograms.h"
#include "support/FakeSerialPortLister.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Communication/InterfaceManagerPC.h"
#include "Communication/Messages/GetFirmware.h"
#include "Communication/WiFiPingReporter.h"
#include "Communication/WifiReceiver.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/Store.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "BridgeUnit.h"
#include "PtyUnit.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using VelkorTest::FakeSerialPortLister;
using VelkorTest::LogCapture;

// Each test builds a rig of device manager and link layer, then lets simulated bridges connect to
// the receiver's data and heartbeat ports. A data connection becomes a link that identifies its
// unit, while the heartbeat connection supplies link quality and decides whether the address is
// still alive. Settings have to be written before the rig is built, since the receiver opens its
// ports during construction. Signals from other threads arrive through the event loop, so tests
// poll for the last expected effect and then check the earlier ones directly. Tests that need
// exact check counts set a very long heartbeat period and call the check themselves.
Q_DECLARE_METATYPE(QHostAddress)

using LoopbackPorts::freeTcpPort;

namespace {

const QHostAddress kLoopback(QHostAddress::LocalHost);
// The IPv4 address as a 32-bit number in host byte order, as toIPv4Address() gives it: 127 is
// 0x7f, followed by 0, 0 and 1. The receiver's heartbeat table is looked up by this value.
const quint32 kLoopbackKey = 0x7f000001;
// A heartbeat period that never comes during a test: the test runs the checks itself.
const int kNoCheck = 3600000;

int openFileDescriptors()
{
    // Linux shows each open descriptor of the process as an entry in this directory. The number is
    // useful only when compared with an earlier count from the same process.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

void setSetting(const char* key, const QVariant& value)
{
    Helper::getInstance()->setSetting(QLatin1String(key), value);
}

// The device manager and the link layer over a unit list of their own, wired as the application
// wires them. The bridge links are watched from this thread through queued connections.
struct BridgeRig
{
    DevicesModel model;
    // The member order matters: the manager takes the model's address, and the spies below need
    // the manager to exist. Destruction runs in reverse, so the spies go first and the model last.
    DeviceManager devices { nullptr, &model, nullptr, nullptr };
    InterfaceManagerPC manager;
    // Bytes received from units, appended in order of arrival without regard to which unit sent
    // them, so it is a clean stream only with a single unit.
    QByteArray raw;
    QSignalSpy connected { &devices, &DeviceManager::deviceConnected };
    QSignalSpy disconnected { &devices, &DeviceManager::deviceDisconnected };
    QSignalSpy progress { NotificationHub::instance(), &NotificationHub::progressConnection };
    // Counts signals for each link identifier instead of setting a flag, so a link that reports
    // its end twice is noticed.
    QMap<QString, int> didDisconnect;
    QMap<QString, qint8> linkQuality;
    QSet<QString> destroyed;

    BridgeRig()
    {
        // The two managers refer to each other, so both directions are set before a bridge can
        // connect.
        manager.setDeviceManager(&devices);
        devices.setInterfaceManager(&manager);
        QObject::connect(&devices, &DeviceManager::receivedDataFromDevice, &devices,
                         [this](quint64, QByteArray chunk) { raw.append(chunk); });
        // With the receiver switched off in the settings there is no object to watch, and the rig
        // is still usable without it.
        if (!receiver())
            return;
        QObject::connect(receiver(), &WifiReceiver::newWifiInterFace, &devices, [this](RemoteInterface* link) {
            // The identifier is copied now, because by the time destroyed() is emitted the link's
            // own class part is gone and identifier() can no longer be called.
            const QString id = link->identifier();
            // The three queued connections share one receiver object, so their events arrive in
            // the order they were posted. Once a test sees an identifier in destroyed, the
            // didDisconnect signals sent before it have been counted.
            QObject::connect(link, &RemoteInterface::didDisconnect, &devices, [this, id] { ++didDisconnect[id]; },
                             Qt::QueuedConnection);
            QObject::connect(link, &RemoteInterface::newLinkQuality, &devices,
                             [this, id](qint8 quality) { linkQuality[id] = quality; }, Qt::QueuedConnection);
            QObject::connect(link, &QObject::destroyed, &devices, [this, id] { destroyed.insert(id); },
                             Qt::QueuedConnection);
        });
    }
    WifiReceiver* receiver() const { return manager.getWifiReceiver(); }
    int progressCount(const QString& text) const
    {
        int n = 0;
        // Only the first argument is compared, and the whole text must match, so the messages of
        // other links are not counted.
        for (const QList<QVariant>& args : progress)
            n += args.at(0).toString() == text ? 1 : 0;
        return n;
    }
};

QString linkName(const BridgeUnit& bridge, const QString& address = QStringLiteral("127.0.0.1"))
{
    return address + QLatin1Char('_') + QString::number(bridge.dataLocalPort());
}

qint8 qualityOf(const QList<QVariant>& report)
{
    // The argument is read as the signed byte it was sent as, so a negative quality such as -60
    // keeps its sign.
    return qvariant_cast<qint8>(report.at(1));
}

} // namespace

class TestWifiBridges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void bridgeUnitOnlineAndBytesPassBothWays();
    void heartBeatReplies_data();
    void heartBeatReplies();
    void silentBridgeDroppedAtTwelfthMiss();
    void closedConnectionDisconnectsOnce_data();
    void closedConnectionDisconnectsOnce();
    void reconnectionsKeepResourcesFlat();
    void twoLinksOfOneAddress();
    void peersOutsideTheAllowedOnesAreRefused_data();
    void peersOutsideTheAllowedOnesAreRefused();
    void dataConnectionsPerAddressAreBounded();
    void unitOnUsbAndBridgeIsWrittenThroughUsb();
    void floodsStayBounded();
    void unusablePortIsLoggedAndTheRestWorks();
    void receiverOffOpensNothing();
    void shutDownEndsARunningPing();

private:
    std::unique_ptr<StubPrograms> m_stubs;
    std::unique_ptr<FakeSerialPortLister> m_lister;
    quint16 m_dataPort = 0;
    quint16 m_heartBeatPort = 0;
};

void TestWifiBridges::initTestCase()
{
    m_stubs.reset(new StubPrograms);
    qRegisterMetaType<QHostAddress>("QHostAddress");
}

void TestWifiBridges::init()
{
    // The fresh session comes first, so that the settings written below belong to this test.
    TrackFixtures::freshSessionForCurrentTest();
    m_lister.reset(new FakeSerialPortLister);
    m_stubs->reset();
    m_stubs->setOutput("ping", StubPrograms::pingOutput({ "0.25 ms", "0.5 ms", "0.75 ms", "0.5 ms", "0.5 ms" }));
    // The ports are chosen anew for each test, so a listener left closing by the previous test
    // cannot get in the way.
    m_dataPort = freeTcpPort();
    m_heartBeatPort = freeTcpPort();
    setSetting("Network/WifiReceiverActive", true);
    setSetting("Interfaces/AutoConnectWifi", true);
    setSetting("Interfaces/AutoConnectUsb", true);
    setSetting("Network/WifiBridgeTcpPortData", m_dataPort);
    setSetting("Network/WifiBridgeTcpPortHeartBeat", m_heartBeatPort);
    // In milliseconds. The short period lets twelve misses pass in about 12 × 20 = 240 ms.
    setSetting("Network/WifiHeartBeatInterval", 20);
    // The program's default rules, which every new bridge link applies again: the per-byte debug
    // lines of hundreds of connections would only slow the test down.
    setSetting("Logging/LoggingFilter", "*.debug=false\n*.info=false");
}

void TestWifiBridges::cleanup()
{
    // Destroyed here rather than by the next init(): reset(new ...) constructs the new lister
    // before it deletes the old one, and the two would exist together.
    m_lister.reset();
}

void TestWifiBridges::bridgeUnitOnlineAndBytesPassBothWays()
{
    const quint64 serial = 0xb1d6e001;
    BridgeRig rig;
    QVERIFY(rig.receiver());
    QCOMPARE(rig.receiver()->dataPort(), m_dataPort);
    QCOMPARE(rig.receiver()->pingThread()->objectName(), QStringLiteral("PingReporterWorkerThread"));
    BridgeUnit bridge;
    bridge.sim.state().serial = serial;
    bridge.setQuality(0x4B);
    QByteArray sent;
    QObject context; // the connections end with this test
    // Collects what the unit sends from its first byte on, including the answer to the
    // identification, for comparison with the bytes the host received.
    connect(&bridge.sim, &UnitSimulator::bytesToHost, &context, [&sent](const QByteArray& bytes) { sent.append(bytes); });
    bridge.connectTo(kLoopback, m_dataPort, m_heartBeatPort);

    QTRY_COMPARE(rig.connected.size(), 1);
    const QString id = linkName(bridge);
    QCOMPARE(rig.manager.connectedInterfaceIdentifiers(), QStringList { id });
    QCOMPARE(rig.manager.serialOfInterface(id), serial);
    // The link layer speaks first: the unit counts as connected only after it has answered this
    // serial request.
    QCOMPARE(bridge.sim.requests().first().tag, QByteArray("<GetSerial>"));
    VereravuZuvoro* unit = rig.devices.getDeviceBySerial(serial);
    QVERIFY(unit);
    QVERIFY(unit->isOnline());
    QVERIFY(unit->isWifiConnected());

    // A command goes to the bridge as it was composed; the answer comes back as the unit sent it.
    const QByteArray request = GetFirmware(serial).Compose();
    rig.devices.writeToDevice(serial, request);
    // The identification request is already in the bridge's buffer, so only the end of it can
    // equal this command.
    QTRY_VERIFY(bridge.dataBytes().endsWith(request));
    QTRY_COMPARE(bridge.sim.requests().size(), 2);
    // Compares the whole stream since the connection, so a byte lost, added or changed during
    // identification fails here too.
    QTRY_COMPARE(rig.raw, sent);

    // The bridge's link quality and ping time reach the link and the unit.
    QTRY_COMPARE(unit->getWifiLinkQuality(), qint8(75));
    QCOMPARE(rig.linkQuality.value(id), qint8(75));
    bridge.setQuality(qint8(-60));
    QTRY_COMPARE(unit->getWifiLinkQuality(), qint8(-60));
    QTRY_COMPARE(rig.linkQuality.value(id), qint8(-60));
    // The mean of the stub's five replies set in init(): 2.5 / 5 = 0.5.
    QTRY_COMPARE(unit->getPingTime(), 0.5);
    QVERIFY(m_stubs->calls("ping").contains("127.0.0.1 -c 5 -i .2 -W 1 LC_ALL=C"));
}

void TestWifiBridges::heartBeatReplies_data()
{
    using R = BridgeUnit::Reply;
    QTest::addColumn<int>("reply");
    QTest::addColumn<int>("quality");
    // Per check: the quality reported, the misses counted, and the bytes of the bridge's answer to
    // that check's request (read by the next check).
    QTest::addColumn<QList<int>>("reported");
    QTest::addColumn<QList<int>>("misses");
    QTest::addColumn<QList<int>>("answerBytes");
    // The first check's request is answered after it: the first check always misses.
    QTest::newRow("quality 0x4B") << int(R::Quality) << 0x4B << QList<int> { 0, 75, 75 } << QList<int> { 1, 0, 0 }
                                  << QList<int> { 10, 10, 10 };
    // 0xC4 is 196 as an unsigned byte and 196 - 256 = -60 as a signed one, so the sign has to
    // survive the way from the socket to the signal.
    QTest::newRow("quality 0xC4") << int(R::Quality) << -60 << QList<int> { 0, -60, -60 } << QList<int> { 1, 0, 0 }
                                  << QList<int> { 10, 10, 10 };
    // The marker alone is nine bytes; the quality would be the tenth. It resets the miss count
    // although the reported quality is 0, so a quality of 0 does not by itself mean a miss.
    QTest::newRow("marker only") << int(R::MarkerOnly) << 75 << QList<int> { 0, 0, 0 } << QList<int> { 1, 0, 0 }
                                 << QList<int> { 9, 9, 9 };
    QTest::newRow("two replies: the first counts")
            << int(R::Twice) << 75 << QList<int> { 0, 75, 75 } << QList<int> { 1, 0, 0 } << QList<int> { 20, 20, 20 };
    QTest::newRow("garbage") << int(R::Garbage) << 75 << QList<int> { 0, 0, 0 } << QList<int> { 1, 2, 3 }
                             << QList<int> { 16, 16, 16 };
    // One ten-byte reply arrives as 6 and then 4 bytes. The second check sees only the first part
    // and the third only the rest, so both count as misses: bytes are not carried over from one
    // check to the next.
    QTest::newRow("marker split over two checks")
            << int(R::Split) << 75 << QList<int> { 0, 0, 0 } << QList<int> { 1, 2, 3 } << QList<int> { 6, 4, 6 };
    QTest::newRow("more than the buffer holds")
            << int(R::Flood) << 75 << QList<int> { 0, 0, 0 } << QList<int> { 1, 2, 3 } << QList<int> { 400, 400, 400 };
    QTest::newRow("silent") << int(R::Silent) << 75 << QList<int> { 0, 0, 0 } << QList<int> { 1, 2, 3 }
                            << QList<int> { 0, 0, 0 };
}

void TestWifiBridges::heartBeatReplies()
{
    QFETCH(int, reply);
    QFETCH(int, quality);
    QFETCH(QList<int>, reported);
    QFETCH(QList<int>, misses);
    QFETCH(QList<int>, answerBytes);
    // The timer stays out of the way, so the checks below are the only ones and their numbers are
    // exact.
    setSetting("Network/WifiHeartBeatInterval", kNoCheck);
    BridgeRig rig;
    BridgeUnit bridge;
    bridge.setReply(BridgeUnit::Reply(reply));
    bridge.setQuality(qint8(quality));
    bridge.connectHeartBeat(kLoopback, m_heartBeatPort);
    WifiReceiver* receiver = rig.receiver();
    // A check covers only the addresses with a registered heartbeat connection, so the test waits
    // for the registration first.
    QTRY_COMPARE(receiver->heartBeatAddresses(), QList<quint32> { kLoopbackKey });
    QSignalSpy reports(receiver, &WifiReceiver::newLinkQuality);
    for (int check = 0; check < reported.size(); ++check) {
        // Called on the test thread: the report and the miss count can be compared at once. The
        // check judges the bytes that came since the previous one and sends the next request.
        receiver->checkHeartBeat();
        QCOMPARE(reports.size(), check + 1);
        QCOMPARE(reports.last().at(0).value<QHostAddress>(), kLoopback);
        QCOMPARE(int(qualityOf(reports.last())), reported.at(check));
        QCOMPARE(int(receiver->missedHeartBeats(kLoopbackKey)), misses.at(check));
        // The answer is all there before the next check.
        QTRY_COMPARE(bridge.heartBeatRequests(), check + 1);
        // Without this wait the next check could run on a partial answer, and the expected misses
        // would depend on timing.
        QTRY_COMPARE(receiver->heartBeatBytesSinceCheck(kLoopbackKey), answerBytes.at(check));
    }
}

void TestWifiBridges::silentBridgeDroppedAtTwelfthMiss()
{
    const quint64 serial = 0xb1d6e002;
    BridgeRig rig;
    WifiReceiver* receiver = rig.receiver();
    QStringList events;
    QObject context; // the connections end with this test
    // Misses and drops go into one list, so their order can be checked as well as their number.
    // Quality 0 can stand for a miss here because this bridge either stays silent or answers with
    // a quality other than 0.
    connect(receiver, &WifiReceiver::newLinkQuality, &context,
            [&events](QHostAddress, qint8 quality) { events.append(quality == 0 ? "miss" : "reply"); });
    connect(receiver, &WifiReceiver::hostDisconnected, &context,
            [&events](quint32 address) { events.append("drop " + QHostAddress(address).toString()); });
    BridgeUnit bridge;
    bridge.sim.state().serial = serial;
    bridge.setReply(BridgeUnit::Reply::Silent);
    // Identified first: the drop comes a quarter of a second after the heartbeat connects.
    bridge.connectData(kLoopback, m_dataPort);
    QTRY_COMPARE(rig.connected.size(), 1);
    const QString id = linkName(bridge);
    bridge.connectHeartBeat(kLoopback, m_heartBeatPort);

    // Not dropped at the eleventh consecutive miss, dropped at the twelfth.
    QTRY_VERIFY(events.contains("drop 127.0.0.1"));
    // Indices start at 0, so index 12 means that exactly twelve entries came before the drop; the
    // next line shows that they were all misses.
    QCOMPARE(events.indexOf("drop 127.0.0.1"), 12);
    QCOMPARE(events.mid(0, 12), QStringList(QVector<QString>(12, "miss").toList()));
    QTRY_VERIFY(rig.destroyed.contains(id));
    // The drop closes both the data and the heartbeat connection, yet the link may announce its
    // end only once.
    QCOMPARE(rig.didDisconnect.value(id), 1);
    QCOMPARE(rig.progressCount("Interface disconnected: " + id), 1);
    QVERIFY(!rig.manager.interfaceKnown(id));
    VereravuZuvoro* unit = rig.devices.getDeviceBySerial(serial);
    QVERIFY(!unit->isOnline());
    QVERIFY(!unit->isWifiConnected());
    QCOMPARE(rig.disconnected.size(), 1);
    // The ping reporter works apart from the receiver, so the removal of the address can take
    // effect a little later.
    QTRY_COMPARE(receiver->pingReporter()->targetCount(), 0);
    // The host closed both of the bridge's connections.
    QTRY_COMPARE(bridge.closedByHost(), 2);
    // Twelve misses and one drop: after the drop the address is no longer checked, so no further
    // misses were added meanwhile.
    QCOMPARE(events.size(), 13);

    // A new heartbeat connection counts afresh and is pinged again.
    bridge.setReply(BridgeUnit::Reply::Quality);
    bridge.connectHeartBeat(kLoopback, m_heartBeatPort);
    // The first check after connecting may still be a miss, since its request has not been
    // answered yet, so the test waits for a reply instead of comparing the next event.
    QTRY_VERIFY(events.count("reply") >= 1);
    QVERIFY(receiver->missedHeartBeats(kLoopbackKey) < WifiReceiver::kMaxTimeouts);
    QCOMPARE(events.count("drop 127.0.0.1"), 1);
    QTRY_COMPARE(receiver->pingReporter()->targetCount(), 1);
}

void TestWifiBridges::closedConnectionDisconnectsOnce_data()
{
    QTest::addColumn<bool>("closeData");
    QTest::newRow("data connection closed") << true;
    QTest::newRow("heartbeat connection closed") << false;
}

void TestWifiBridges::closedConnectionDisconnectsOnce()
{
    QFETCH(bool, closeData);
    const quint64 serial = 0xb1d6e003;
    // With no periodic check, a drop cannot come from missed replies, only from the closed
    // connection.
    setSetting("Network/WifiHeartBeatInterval", kNoCheck);
    BridgeRig rig;
    QSignalSpy drops(rig.receiver(), &WifiReceiver::hostDisconnected);
    BridgeUnit bridge;
    bridge.sim.state().serial = serial;
    bridge.connectTo(kLoopback, m_dataPort, m_heartBeatPort);
    QTRY_COMPARE(rig.connected.size(), 1);
    // The heartbeat must be registered before it is closed, otherwise there would be no bridge to
    // drop under that address.
    QTRY_COMPARE(rig.receiver()->heartBeatAddresses().size(), 1);
    const QString id = linkName(bridge);

    if (closeData)
        bridge.closeData();
    else
        bridge.closeHeartBeat();
    QTRY_VERIFY(rig.destroyed.contains(id));
    QCOMPARE(rig.didDisconnect.value(id), 1);
    QCOMPARE(rig.progressCount("Interface disconnected: " + id), 1);
    QVERIFY(!rig.manager.interfaceKnown(id));
    QVERIFY(!rig.devices.getDeviceBySerial(serial)->isOnline());
    QCOMPARE(rig.disconnected.size(), 1);
    // A closed heartbeat drops its bridge at once, under its own address.
    QCOMPARE(drops.size(), closeData ? 0 : 1);
    if (!closeData) {
        QCOMPARE(drops.first().first().toUInt(), kLoopbackKey);
        QVERIFY(rig.receiver()->heartBeatAddresses().isEmpty());
    }
}

void TestWifiBridges::reconnectionsKeepResourcesFlat()
{
    setSetting("Network/WifiHeartBeatInterval", kNoCheck);
    BridgeRig rig;
    WifiReceiver* receiver = rig.receiver();
    BridgeUnit bridge;
    bridge.sim.state().serial = 0xb1d6e004;
    // One full connection and disconnection. The spies count from the start of the test, so cycle
    // n waits for n connections and n disconnections in total. A failed check in here returns only
    // from the lambda, not from the test.
    const auto cycle = [&](int n) {
        bridge.connectTo(kLoopback, m_dataPort, m_heartBeatPort);
        QTRY_COMPARE(rig.connected.size(), n);
        QTRY_COMPARE(receiver->heartBeatAddresses().size(), 1);
        bridge.closeData();
        bridge.closeHeartBeat();
        QTRY_COMPARE(rig.disconnected.size(), n);
        QTRY_VERIFY(receiver->heartBeatAddresses().isEmpty());
        // The next cycle must not start before the receiver has let go of this connection, or slow
        // closing would look like a leak and could reach the limit per address.
        QTRY_COMPARE(receiver->openDataConnections(), 0);
        QVERIFY(rig.manager.connectedInterfaceIdentifiers().isEmpty());
    };
    // Three cycles first, so that things created once on first use are already included in the
    // counts taken below.
    for (int i = 1; i <= 3; ++i)
        cycle(i);
    QTRY_COMPARE(receiver->pingReporter()->targetCount(), 0);
    QTest::qWait(100);
    const int descriptors = openFileDescriptors();
    const int buffers = rig.manager.receiveBufferCount();
    const int logs = Store::instance()->openCommLogCount();
    QCOMPARE(buffers, 0);
    // Cycles 4 to 203 add 200 connections to the first three. With at least three log files for
    // each connection, 3 × 203 = 609 files are expected at the end.
    for (int i = 4; i <= 203; ++i) {
        cycle(i);
        // Stops at the first failing cycle; otherwise each remaining one would run into its own
        // timeouts.
        if (QTest::currentTestFailed())
            return;
    }
    // Sockets may close a little after the last signal, so the count is polled. It may end lower
    // than the baseline but not higher.
    QTRY_VERIFY(openFileDescriptors() <= descriptors);
    QCOMPARE(rig.manager.receiveBufferCount(), buffers);
    QCOMPARE(Store::instance()->openCommLogCount(), logs);
    QTRY_COMPARE(receiver->pingReporter()->targetCount(), 0);
    // The logs of every connection were written and kept.
    QVERIFY(QDir(Helper::getInstance()->getBasePath() + "/commlogs").entryList(QDir::Files).size() >= 3 * 203);
}

void TestWifiBridges::twoLinksOfOneAddress()
{
    setSetting("Network/WifiHeartBeatInterval", kNoCheck);
    // A ping time unlike the default 0.5, and the same for each reply, so the mean is 3.5
    // whichever pass is seen.
    m_stubs->setOutput("ping", StubPrograms::pingOutput({ "3.5 ms", "3.5 ms", "3.5 ms", "3.5 ms", "3.5 ms" }));
    BridgeRig rig;
    WifiReceiver* receiver = rig.receiver();
    BridgeUnit first;
    first.sim.state().serial = 0xa1;
    BridgeUnit second;
    second.sim.state().serial = 0xa2;
    first.connectTo(kLoopback, m_dataPort, m_heartBeatPort);
    // The second bridge opens no heartbeat of its own and depends on the first one's, because both
    // have the same address.
    second.connectData(kLoopback, m_dataPort);
    QTRY_COMPARE(rig.connected.size(), 2);
    const QString firstId = linkName(first);
    const QString secondId = linkName(second);
    QVERIFY(firstId != secondId);
    QCOMPARE(rig.manager.connectedInterfaceIdentifiers().size(), 2);
    VereravuZuvoro* a = rig.devices.getDeviceBySerial(0xa1);
    VereravuZuvoro* b = rig.devices.getDeviceBySerial(0xa2);

    // One heartbeat for the address: its quality and ping time reach both links.
    QTRY_COMPARE(receiver->heartBeatAddresses().size(), 1);
    // The first check sends the request, the wait lets the ten bytes arrive, and the second check
    // reads them and reports 75.
    receiver->checkHeartBeat();
    QTRY_COMPARE(receiver->heartBeatBytesSinceCheck(kLoopbackKey), 10);
    receiver->checkHeartBeat();
    QTRY_COMPARE(a->getWifiLinkQuality(), qint8(75));
    QTRY_COMPARE(b->getWifiLinkQuality(), qint8(75));
    QTRY_COMPARE(a->getPingTime(), 3.5);
    QTRY_COMPARE(b->getPingTime(), 3.5);

    // Reports and a drop for another address change nothing; a later report for this address,
    // sent after them, shows they were handled.
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    emit receiver->newLinkQuality(other, 9);
    emit receiver->pingReporter()->newPingTime(other, 99);
    emit receiver->hostDisconnected(other.toIPv4Address());
    // The same IPv4 address in its IPv6-mapped form, as a dual-stack socket may give it. The links
    // have to be matched by the IPv4 value, not by comparing the text.
    emit receiver->newLinkQuality(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), 33);
    QTRY_COMPARE(a->getWifiLinkQuality(), qint8(33));
    QTRY_COMPARE(b->getWifiLinkQuality(), qint8(33));
    // Still 3.5 and not 99, so the ping time sent for the other address was ignored by both links.
    QCOMPARE(a->getPingTime(), 3.5);
    QCOMPARE(b->getPingTime(), 3.5);
    QCOMPARE(rig.manager.connectedInterfaceIdentifiers().size(), 2);
    QVERIFY(a->isOnline() && b->isOnline());
    QVERIFY(rig.didDisconnect.isEmpty());
}

void TestWifiBridges::peersOutsideTheAllowedOnesAreRefused_data()
{
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("listed address") << "127.0.0.1" << "127.0.0.1" << true;
    QTest::newRow("unlisted address") << "127.0.0.1" << "127.0.0.2" << false;
    QTest::newRow("listed subnet") << "10.0.0.0/8, 127.0.0.0/30" << "127.0.0.2" << true;
    QTest::newRow("outside the subnet") << "127.0.0.0/31" << "127.0.0.2" << false;
    QTest::newRow("empty: loopback") << "" << "127.0.0.2" << true;
    // Entries that cannot be read are not the same as an empty setting: the list then matches
    // nobody and does not fall back to loopback.
    QTest::newRow("nothing valid: nobody") << "nonsense, 300.1.2.3" << "127.0.0.1" << false;
}

void TestWifiBridges::peersOutsideTheAllowedOnesAreRefused()
{
    QFETCH(QString, allowed);
    QFETCH(QString, source);
    QFETCH(bool, admitted);
    setSetting("Network/WifiBridgeAllowedPeers", allowed);
    LogCapture log;
    BridgeRig rig;
    BridgeUnit bridge;
    bridge.sim.state().serial = 0xb1d6e005;
    bridge.setSourceAddress(QHostAddress(source));
    bridge.connectTo(kLoopback, m_dataPort, m_heartBeatPort);
    if (admitted) {
        QTRY_COMPARE(rig.connected.size(), 1);
        QCOMPARE(rig.manager.connectedInterfaceIdentifiers(), QStringList { linkName(bridge, source) });
        QTRY_COMPARE(rig.receiver()->heartBeatAddresses(), QList<quint32> { QHostAddress(source).toIPv4Address() });
        return;
    }
    // Closed at once, without a link or a write; logged once per address.
    QTRY_COMPARE(bridge.closedByHost(), 2);
    bridge.connectTo(kLoopback, m_dataPort, m_heartBeatPort);
    // Two connections per attempt, data and heartbeat, make four refusals after the second
    // attempt, while the log still holds a single line.
    QTRY_COMPARE(bridge.closedByHost(), 4);
    QVERIFY(rig.manager.connectedInterfaceIdentifiers().isEmpty());
    QVERIFY(rig.manager.unconnectedInterfaceIdentifiers().isEmpty());
    QVERIFY(rig.receiver()->heartBeatAddresses().isEmpty());
    QCOMPARE(rig.receiver()->openDataConnections(), 0);
    // The host did not even send its serial request, so a refused peer learns nothing from the
    // connection.
    QVERIFY(bridge.dataBytes().isEmpty());
    QCOMPARE(bridge.heartBeatRequests(), 0);
    QCOMPARE(log.all().filter("Wifi bridge connection from " + source + " refused").size(), 1);
}

void TestWifiBridges::dataConnectionsPerAddressAreBounded()
{
    // Without auto-connect the links remain merely registered, which shows that the limit counts
    // connections and not identified units.
    setSetting("Interfaces/AutoConnectWifi", false);
    BridgeRig rig;
    std::vector<std::unique_ptr<BridgeUnit>> bridges;
    // Runs one past the limit. Waiting after each connection fixes the order, so the last bridge
    // is the refused one.
    for (int i = 0; i <= WifiReceiver::kMaxDataLinksPerAddress; ++i) {
        bridges.emplace_back(new BridgeUnit);
        bridges.back()->connectData(kLoopback, m_dataPort);
        QTRY_COMPARE(rig.receiver()->openDataConnections(), qMin(i + 1, WifiReceiver::kMaxDataLinksPerAddress));
    }
    // The fifth is closed; the four links stay registered and unconnected (no auto-connect).
    QTRY_COMPARE(bridges.back()->closedByHost(), 1);
    QCOMPARE(rig.manager.unconnectedInterfaceIdentifiers().size(), WifiReceiver::kMaxDataLinksPerAddress);
    QVERIFY(rig.connected.isEmpty());
    // A link that goes makes room for the next connection.
    bridges.front()->closeData();
    QTRY_COMPARE(rig.receiver()->openDataConnections(), WifiReceiver::kMaxDataLinksPerAddress - 1);
    // The bridge refused before is used again; its new connection has a new local port, and
    // linkName() below therefore gives a new identifier.
    bridges.back()->connectData(kLoopback, m_dataPort);
    QTRY_COMPARE(rig.receiver()->openDataConnections(), WifiReceiver::kMaxDataLinksPerAddress);
    QTRY_COMPARE(rig.manager.unconnectedInterfaceIdentifiers().size(), WifiReceiver::kMaxDataLinksPerAddress);
    QVERIFY(rig.manager.unconnectedInterfaceIdentifiers().contains(linkName(*bridges.back())));
}

void TestWifiBridges::unitOnUsbAndBridgeIsWrittenThroughUsb()
{
    const quint64 serial = 0xb1d6e006;
    PtyUnit usb(VelkorTest::TestEnvironment::instance()->makeTempDir("ports") + "/Unit", serial);
    QVERIFY(usb.plug());
    // The port is listed before the rig is built, so the link layer finds the unit by its own
    // search.
    m_lister->add(usb.port());
    BridgeRig rig;
    BridgeUnit bridge;
    bridge.sim.state().serial = serial;
    bridge.connectData(kLoopback, m_dataPort);
    const QString id = linkName(bridge);
    QTRY_COMPARE(rig.manager.connectedInterfaceIdentifiers().size(), 2);
    // Both links must have been identified before the write. If only the bridge were known by
    // then, the command would rightly go through it.
    QTRY_COMPARE(rig.manager.serialOfInterface(usb.port()), serial);
    QTRY_COMPARE(rig.manager.serialOfInterface(id), serial);
    VereravuZuvoro* unit = rig.devices.getDeviceBySerial(serial);
    QVERIFY(unit->isUsbConnected() && unit->isWifiConnected());

    rig.devices.writeToDevice(serial, GetFirmware(serial).Compose());
    QTRY_COMPARE(usb.requestsOf("<GetFirmware>"), 1);
    // The command went out once, over USB: a unit with two links must not receive it twice.
    QCOMPARE(bridge.sim.requests().size(), 1); // its identification only

    // The unit stays online through its other link.
    bridge.closeData();
    QTRY_VERIFY(rig.destroyed.contains(id));
    QVERIFY(unit->isOnline());
    QVERIFY(unit->isUsbConnected());
    QVERIFY(!unit->isWifiConnected());
    // The unit's disconnection is signalled only when its last link goes, and the USB link is
    // still there.
    QVERIFY(rig.disconnected.isEmpty());
}

void TestWifiBridges::floodsStayBounded()
{
    BridgeRig rig;
    BridgeUnit bridge;
    bridge.connectData(kLoopback, m_dataPort);
    const QString id = linkName(bridge);
    // Identification is over at this point, so its bytes are already in raw and do not disturb the
    // count below.
    QTRY_COMPARE(rig.manager.serialOfInterface(id), bridge.sim.state().serial);
    // A megabyte without a frame end.
    const QByteArray flood(1 << 20, 'x');
    const int before = rig.raw.size();
    bridge.sendData(flood);
    // The raw bytes are passed on in full, all 1,048,576 of them, although no frame is ever
    // completed; only the buffer that collects frames is limited.
    QTRY_COMPARE(rig.raw.size(), before + flood.size());
    QVERIFY(rig.manager.interfaceDataBuffer(id)->size() <= InterfaceManager::maxReceiveBufferSize);
}

void TestWifiBridges::unusablePortIsLoggedAndTheRestWorks()
{
    QTcpServer occupant;
    // Takes the data port on all addresses before the receiver is built, so the receiver's own
    // attempt to listen has to fail.
    QVERIFY(occupant.listen(QHostAddress::Any, m_dataPort));
    LogCapture log;
    BridgeRig rig;
    QCOMPARE(log.all().filter("WiFi Receiver could not start tcp listening server for data connections.").size(), 1);
    // Port 0 means that the data server is not listening. The receiver still exists, and its
    // heartbeat server works on its own.
    QCOMPARE(rig.receiver()->dataPort(), quint16(0));
    BridgeUnit bridge;
    bridge.connectHeartBeat(kLoopback, m_heartBeatPort);
    QTRY_COMPARE(rig.receiver()->heartBeatAddresses(), QList<quint32> { kLoopbackKey });
    // More than one reply shows that the periodic checks keep running, not just that the
    // connection was accepted.
    QTRY_VERIFY(bridge.repliesSent() > 1);
}

void TestWifiBridges::receiverOffOpensNothing()
{
    setSetting("Network/WifiReceiverActive", false);
    BridgeRig rig;
    QVERIFY(!rig.receiver());
    for (quint16 port : { m_dataPort, m_heartBeatPort }) {
        QTcpSocket probe;
        probe.connectToHost(kLoopback, port);
        QVERIFY(!probe.waitForConnected(5000));
        // A refusal proves that nobody listens on the port; a timeout would end the wait as well
        // but prove nothing.
        QCOMPARE(probe.error(), QAbstractSocket::ConnectionRefusedError);
    }
}

void TestWifiBridges::shutDownEndsARunningPing()
{
    m_stubs->setSleep("ping", 60);
    // Held by pointer so that the test can destroy the rig at a chosen moment and look at the log
    // afterwards.
    auto rig = std::make_unique<BridgeRig>();
    BridgeUnit bridge;
    bridge.connectHeartBeat(kLoopback, m_heartBeatPort);
    // The ping must already be running when the rig goes, or the shutdown would have nothing to
    // interrupt.
    QTRY_COMPARE(m_stubs->calls("ping").size(), 1);
    LogCapture log;
    // The receiver joins its ping thread within its bound, or says so.
    rig.reset();
    // The message would appear if the join ran out of time, so its absence shows that the sleeping
    // stub was ended and the thread finished.
    QVERIFY(!log.contains("Ping reporter thread did not stop in time."));
}

VELKOR_TEST_GUILESS_MAIN(TestWifiBridges)
#include "tst_wifibridges.moc"
