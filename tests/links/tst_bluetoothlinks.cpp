// Classic Bluetooth links: discovery and pairing (Blueman), the RFCOMM link (BTinterface) and the
// interface manager's Bluetooth flows, over the fake Bluetooth stack of tests/support. The fake
// sockets carry bytes to and from the unit simulator of tests/peers, so a Bluetooth link
// identifies a unit exactly as a USB link does. Nothing here needs an adapter or D-Bus, except
// the check that the real adapter class starts quickly on a host without one.

#include "support/FakeBluetooth.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Communication/BTinterface.h"
#include "Communication/InterfaceManagerPC.h"
#include "Communication/Messages/GetFirmware.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/InterfaceItem.h"
#include "Datalayer/InterfaceModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "UnitSimulator.h"
#include "platforms/linux/Blueman.h"
#include "platforms/linux/QtBluetoothAdapter.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <memory>

using VelkorTest::FakeBluetoothStack;
using VelkorTest::FakeDiscoveryAgent;
using VelkorTest::LogCapture;
using Pairing = BluetoothAdapter::Pairing;

namespace {

// The device manager and the link layer, wired as the application wires them.
struct LinkRig
{
    // Declaration order matters: devices takes the address of model when it is built, and
    // destruction runs in reverse, so the manager goes first and the model last.
    DevicesModel model;
    DeviceManager devices { nullptr, &model, nullptr, nullptr };
    InterfaceManagerPC manager;

    LinkRig()
    {
        manager.setDeviceManager(&devices);
        devices.setInterfaceManager(&manager);
        // The hold used by the tests here; gateQueuesWithoutBlocking replaces it with 300 before
        // its first connect request.
        manager.setBtConnectionGateHold(50);
    }
    BluetoothDiscovery* blueman() { return manager.getBlueman(); }
};

// Counts the connection reports of the notification hub. The spy hears only what is emitted after
// it is made, so create a ProgressLog before the step whose reports are to be counted.
class ProgressLog
{
public:
    ProgressLog()
        : m_spy(NotificationHub::instance(), &NotificationHub::progressConnection)
    {
    }
    int count(const QString& text, double value) const
    {
        int n = 0;
        // qFuzzyCompare compares relative to the operands' size and is unreliable near zero, so
        // both values are shifted by 10 first: a report of -1.0 is compared as 9 with 9. The
        // conditional binds last, so a report counts only if text and value both match.
        for (const QList<QVariant>& args : m_spy)
            n += args.at(0).toString() == text && qFuzzyCompare(args.at(1).toDouble() + 10, value + 10) ? 1 : 0;
        return n;
    }

private:
    QSignalSpy m_spy;
};

// A unit simulator behind a fake Bluetooth socket.
class SimPeer : public VelkorTest::FakeBluetoothPeer
{
public:
    // The simulator is borrowed, not owned, and has to outlive this peer.
    explicit SimPeer(UnitSimulator* unit)
        : sim(unit)
    {
        // Unit to host: whatever the simulator sends is passed on as the peer's own signal.
        // receive() below is the opposite direction.
        connect(sim, &UnitSimulator::bytesToHost, this, &FakeBluetoothPeer::bytesToHost);
    }
    void receive(const QByteArray& bytes) override { sim->receive(bytes); }

private:
    UnitSimulator* sim;
};

// sim is declared before peer because peer connects to it while being built; on destruction peer
// goes first.
struct BtUnit
{
    UnitSimulator sim;
    SimPeer peer { &sim };
};

// A firmware query written for the unit goes over its link and reaches the simulator.
bool firmwareQueryReaches(LinkRig& rig, BtUnit& unit, quint64 serial)
{
    // Identification has already left requests in the simulator, so only growth beyond this count
    // shows that the new query arrived.
    const int before = unit.sim.requests().size();
    GetFirmware query(serial);
    rig.devices.writeToDevice(serial, query.Compose());
    // The wait has to come first: when it succeeds the list is not empty, so last() is valid. On a
    // timeout the second half is not evaluated.
    return QTest::qWaitFor([&] { return unit.sim.requests().size() > before; }, 10000)
        && unit.sim.requests().last().tag == "<GetFirmware>";
}

// The identifier a Bluetooth link goes by: lower-case hex without leading zeros, so 0x0a0b0c0d0e0f
// becomes "a0b0c0d0e0f".
QString id(quint64 address)
{
    return QString::number(address, 16);
}

// A live link outside the manager: made and driven on the test's thread.
struct LoneLink
{
    explicit LoneLink(quint64 address, BluetoothDiscovery* blueman)
        : link(address, blueman)
    {
        // The spies are members, so they are already listening when init() runs in the constructor
        // body, and a signal sent from init() would be recorded.
        link.init();
    }
    // Stays ahead of the spies, which take its address when they are built and are destroyed
    // before it.
    BTinterface link;
    QSignalSpy connected { &link, &RemoteInterface::didConnect };
    QSignalSpy failed { &link, &RemoteInterface::failedToConnect };
    QSignalSpy lost { &link, &RemoteInterface::didDisconnect };
};

} // namespace

// Each test builds its own LinkRig or lone link on top of a new fake stack. Tests with a _data
// slot run once for each of its rows, with init() and cleanup() around each run.
class TestBluetoothLinks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Runs first: the no-adapter warning is logged once per process.
    void noAdapterRunsWithBluetoothOff();
    void realAdapterClassStartsQuicklyWithoutAdapter();

    void discoveryReportsUnits_data();
    void discoveryReportsUnits();
    void sameDeviceTwiceGivesOneItemAndLink();
    void everyDiscoveryEndEndsTheScan_data();
    void everyDiscoveryEndEndsTheScan();
    void pairing_data();
    void pairing();

    void unitThatIsOffFailsAfterFourTries();
    void connectsOnThirdTryAndSurvivesLoss_data();
    void connectsOnThirdTryAndSurvivesLoss();
    void gateQueuesWithoutBlocking();
    void removeAllInterfacesKeepsUnitReachable();
    void autoConnectOnlyPairedOrStored_data();
    void autoConnectOnlyPairedOrStored();

private:
    std::unique_ptr<FakeBluetoothStack> m_stack;
};

void TestBluetoothLinks::init()
{
    TrackFixtures::freshSessionForCurrentTest();
    // cleanup() has left the pointer null, so the earlier stack is gone before this one is built
    // and no pairing, unit or connect count carries over.
    m_stack.reset(new FakeBluetoothStack);
}

void TestBluetoothLinks::cleanup()
{
    m_stack.reset();
}

void TestBluetoothLinks::noAdapterRunsWithBluetoothOff()
{
    // Set before the rig exists, so that the manager finds no adapter from its construction on.
    // The log capture also starts before the rig, to catch a warning given while it is being
    // built.
    m_stack->present = false;
    const QString warning = QStringLiteral("No Bluetooth adapter: Bluetooth discovery and connections are off");
    LogCapture log;
    LinkRig rig;
    QSignalSpy status(&rig.manager, &InterfaceManager::btScanStatusChanged);
    QSignalSpy finished(rig.blueman(), &BluetoothDiscovery::btScanFinished);
    rig.manager.scanBluetoothInterfaces();
    // A scan that really starts reports two status changes, on and off (see
    // everyDiscoveryEndEndsTheScan). Without an adapter there is one, together with the finished
    // signal, and both have arrived when the call returns.
    QCOMPARE(status.size(), 1);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!rig.manager.btScanStatus());
    QCOMPARE(rig.manager.btScanStatusString(), QStringLiteral("Scan"));
    QVERIFY(m_stack->agents().isEmpty());
    QVERIFY(!rig.blueman()->isPaired(0x1234));
    rig.manager.startPairing(QStringLiteral("1234"));
    QVERIFY(m_stack->pairingRequests().isEmpty());

    // A Bluetooth connect request ends in one failure that names the missing adapter, untried.
    ProgressLog progress;
    const quint64 address = 0xa1b2c3d4e5f6;
    rig.manager.registerBluetoothDevice(address, 0x77);
    rig.manager.tryConnectToDevice(quint64(0x77));
    const QString noAdapter = QStringLiteral("No Bluetooth adapter: unit 77 cannot be connected by Bluetooth");
    QTRY_COMPARE(progress.count(noAdapter, -1.0), 1);
    // Time for a repeated or retried failure to show up; the count has to be 1 still.
    QTest::qWait(100);
    QCOMPARE(progress.count(noAdapter, -1.0), 1);
    // The ordinary failure text must not appear as well, or the user would get two reports for one
    // request.
    QCOMPARE(progress.count("Interface failed to connect: " + id(address), -1.0), 0);
    QCOMPARE(m_stack->connectTries(address), 0);

    // A second manager (and Blueman) says nothing more.
    LinkRig second;
    // The capture began before the first rig, so this count covers both managers.
    QCOMPARE(log.joined().count(warning), 1);
}

void TestBluetoothLinks::realAdapterClassStartsQuicklyWithoutAdapter()
{
    const QByteArray before = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The first pass keeps the bus address of the host, the second points to a socket path that
    // does not exist. The class has to start quickly in both cases.
    for (const QByteArray& bus : { QByteArray(), QByteArray("unix:path=/nonexistent/velkor-system-bus") }) {
        if (!bus.isEmpty())
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus);
        QElapsedTimer clock;
        clock.start();
        QtBluetoothAdapter adapter;
        // The clock runs over the constructor alone; a start that waited for an answer from the
        // bus would show here.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // The checks below hold only on a host without an adapter.
        if (adapter.isPresent())
            QSKIP("this host has a Bluetooth adapter");
        QVERIFY(!adapter.createDiscoveryAgent());
        QCOMPARE(adapter.pairingStatus(0x1234), Pairing::Unpaired);
    }
    // A variable that was unset reads as empty, so it is removed again rather than left set to an
    // empty value.
    if (before.isEmpty())
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    else
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", before);
}

void TestBluetoothLinks::discoveryReportsUnits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("address");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("reported");
    // The identifier drops the leading zeros of the address: 0x00B1C2D3E4F5 gives "b1c2d3e4f5".
    QTest::newRow("unit name and digits") << "Rivedore 1A2B" << quint64(0x00B1C2D3E4F5) << "b1c2d3e4f5" << true;
    // Names are matched with regard to case. Rows that are not reported leave the identifier
    // empty, because the test returns before using it.
    QTest::newRow("lower case") << "rivedore 1a2b" << quint64(0x00B1C2D3E4F6) << "" << false;
    QTest::newRow("legacy name") << "Zendrova 7" << quint64(0xA0B1C2D3E4F7) << "a0b1c2d3e4f7" << true;
    // The unit name may stand anywhere in the device name. Address 1 also gives the shortest
    // identifier, "1".
    QTest::newRow("inside a name") << "my Rivedore" << quint64(0x000000000001) << "1" << true;
    QTest::newRow("empty name") << "" << quint64(0x00B1C2D3E4F8) << "" << false;
    QTest::newRow("other device") << "Headset" << quint64(0x00B1C2D3E4F9) << "" << false;
}

void TestBluetoothLinks::discoveryReportsUnits()
{
    QFETCH(QString, name);
    QFETCH(quint64, address);
    QFETCH(QString, identifier);
    QFETCH(bool, reported);
    LinkRig rig;
    // Another unit found before: the new one goes first in the model.
    rig.manager.btInterfaceFound(QStringLiteral("Rivedore 0000"), 0x42);
    QSignalSpy found(rig.blueman(), &BluetoothDiscovery::btInterfaceFound);
    rig.manager.scanBluetoothInterfaces();
    QVERIFY(rig.manager.btScanStatus());
    QCOMPARE(rig.manager.btScanStatusString(), QStringLiteral("Scanning"));
    FakeDiscoveryAgent* agent = m_stack->agents().last();
    QVERIFY(agent && agent->isActive());
    agent->report(name, address);
    // The fake agent reports within the call, so the result can be read at once without waiting.
    QCOMPARE(found.size(), reported ? 1 : 0);
    InterfaceModel* model = rig.manager.getInterfaceModel();
    QCOMPARE(model->getInterfaceItem(address) != nullptr, reported);
    if (!reported) {
        // A rejected device leaves no trace: only the unit 0x42 from before the scan is listed.
        QCOMPARE(rig.manager.unconnectedInterfaceIdentifiers(), QStringList { "42" });
        return;
    }
    QCOMPARE(found.first().at(1).toULongLong(), address);
    QCOMPARE(model->rowCount(), 2);
    auto* first = qobject_cast<InterfaceItem*>(model->getDataList()->first());
    QVERIFY(first);
    QCOMPARE(first->getBtAddress(), address);
    QCOMPARE(first->getName(), name);
    QVERIFY(rig.manager.interfaceKnown(identifier));
    QCOMPARE(rig.manager.unconnectedInterfaceIdentifiers().size(), 2);
}

void TestBluetoothLinks::sameDeviceTwiceGivesOneItemAndLink()
{
    LinkRig rig;
    rig.manager.scanBluetoothInterfaces();
    FakeDiscoveryAgent* agent = m_stack->agents().last();
    agent->report(QStringLiteral("Rivedore 1A2B"), 0xB1C2D3E4F5);
    agent->report(QStringLiteral("Rivedore 1A2B"), 0xB1C2D3E4F5);
    // Items are kept by address, so the second report finds the first item instead of adding a
    // row.
    QCOMPARE(rig.manager.getInterfaceModel()->rowCount(), 1);
    QCOMPARE(rig.manager.unconnectedInterfaceIdentifiers(), QStringList { "b1c2d3e4f5" });
    // One unit record for the address.
    int records = 0;
    // Discovery also makes a unit record in the device manager, apart from the interface item, so
    // duplicates have to be ruled out there too.
    for (VereravuZuvoro* unit : rig.devices.getAllDevices())
        records += unit->getBtAddressQuint64() == 0xB1C2D3E4F5 ? 1 : 0;
    QCOMPARE(records, 1);
}

void TestBluetoothLinks::everyDiscoveryEndEndsTheScan_data()
{
    QTest::addColumn<int>("end");
    QTest::newRow("finished") << 0;
    QTest::newRow("canceled") << 1;
    QTest::newRow("agent error") << 2;
}

void TestBluetoothLinks::everyDiscoveryEndEndsTheScan()
{
    QFETCH(int, end);
    LinkRig rig;
    QList<QString> order;
    QObject context; // the connections end with this test
    // The lambdas write to order, which is destroyed before rig. The context is declared after
    // order and so goes first, cutting the connections before a late signal could reach a dead
    // list.
    connect(&rig.manager, &InterfaceManager::btScanStatusChanged, &context, [&] { order << "status"; });
    connect(rig.blueman(), &BluetoothDiscovery::btScanFinished, &context, [&] { order << "finished"; });
    int agentsBefore = m_stack->agents().size();
    // The second pass shows that a new scan can start after each kind of ending.
    for (int scan = 0; scan < 2; ++scan) {
        order.clear();
        rig.manager.scanBluetoothInterfaces();
        // Every discovery has an agent of its own.
        QCOMPARE(m_stack->agents().size(), agentsBefore + 1);
        agentsBefore = m_stack->agents().size();
        // A QPointer turns null when its object is deleted, which is what the last check of the
        // loop waits for.
        QPointer<FakeDiscoveryAgent> agent = m_stack->agents().last();
        QCOMPARE(agent->starts, 1);
        // A running discovery is not restarted.
        rig.manager.scanBluetoothInterfaces();
        QCOMPARE(m_stack->agents().last(), agent);
        if (end == 0)
            agent->finish();
        else if (end == 1)
            agent->cancel();
        else
            agent->fail();
        // The first "status" is the start of the scan, the second its end. The repeated scan call
        // added none, and the status is already off when "finished" arrives, so a listener of that
        // signal can read it.
        QCOMPARE(order, (QList<QString> { "status", "status", "finished" }));
        QVERIFY(!rig.manager.btScanStatus());
        QCOMPARE(rig.manager.btScanStatusString(), QStringLiteral("Scan"));
        // The ended agent is released once control has left its signal.
        QTRY_VERIFY(agent.isNull());
    }
}

void TestBluetoothLinks::pairing_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("paired");
    QTest::newRow("unpaired") << int(Pairing::Unpaired) << false;
    QTest::newRow("paired") << int(Pairing::Paired) << true;
    QTest::newRow("authorized paired") << int(Pairing::AuthorizedPaired) << true;
}

void TestBluetoothLinks::pairing()
{
    QFETCH(int, state);
    QFETCH(bool, paired);
    const quint64 address = 0x00a0b0c0d0e0;
    m_stack->setPairing(address, Pairing(state));
    LinkRig rig;
    // Paired and AuthorizedPaired both count as paired.
    QCOMPARE(rig.blueman()->isPaired(address), paired);
    rig.manager.btInterfaceFound(QStringLiteral("Rivedore 0E0"), address);
    // The item takes its pairing state when the device is found, without a pairing request.
    QCOMPARE(rig.manager.getInterfaceModel()->getInterfaceItem(address)->isPaired(), paired);
    if (paired)
        return;
    // The manager takes the identifier text and has to turn it back into the same address, which
    // the next check confirms.
    rig.manager.startPairing(id(address));
    QCOMPARE(m_stack->pairingRequests(), QList<quint64> { address });
    // Asking for pairing changes nothing yet; only its completion does, and the existing item then
    // follows without another scan.
    QVERIFY(!rig.blueman()->isPaired(address));
    m_stack->completePairing(address);
    QVERIFY(rig.blueman()->isPaired(address));
    QVERIFY(rig.manager.getInterfaceModel()->getInterfaceItem(address)->isPaired());
}

void TestBluetoothLinks::unitThatIsOffFailsAfterFourTries()
{
    const quint64 address = 0x0a0b0c0d0e0f;
    // The link holds a pointer to blueman, so blueman is declared first and outlives it.
    Blueman blueman;
    LoneLink lone(address, &blueman);
    // The retry lines are debug output, which this rule switches on for the Bluetooth category.
    LogCapture log(QStringLiteral("vk.Bluetooth.debug=true"));
    lone.link.doConnect(true);
    QTRY_COMPARE(lone.failed.size(), 1);
    // Leaves time for a second failure report, which must not come.
    QTest::qWait(50);
    QCOMPARE(lone.failed.size(), 1);
    QCOMPARE(m_stack->connectTries(address), 4);
    const QString text = log.joined();
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(text.count("retrying connect " + QString::number(n)), 1);
    QVERIFY(!text.contains("retrying connect 4"));
    QCOMPARE(lone.failed.first().first().toString(), QStringLiteral("a0b0c0d0e0f"));

    // doConnect(false) continues the count: one more try, then the failure.
    lone.link.doConnect(false);
    QTRY_COMPARE(lone.failed.size(), 2);
    QCOMPARE(m_stack->connectTries(address), 5);
    // doConnect(true) starts a new burst at try 1.
    log.clear();
    lone.link.doConnect(true);
    QTRY_COMPARE(lone.failed.size(), 3);
    // The single try made 4 into 5, and the new burst adds four more: 5 + 4 = 9.
    QCOMPARE(m_stack->connectTries(address), 9);
    QVERIFY(log.contains("do connect attempt 1,"));
    QVERIFY(lone.connected.isEmpty());
    // Failed tries are not losses: a link that was never up must not report a disconnect.
    QVERIFY(lone.lost.isEmpty());
}

void TestBluetoothLinks::connectsOnThirdTryAndSurvivesLoss_data()
{
    QTest::addColumn<bool>("throughClosing");
    // Whether the socket passes through its closing state or goes straight to unconnected when the
    // link drops. The loss has to be reported once in either case.
    QTest::newRow("loss through closing") << true;
    QTest::newRow("loss straight to unconnected") << false;
}

void TestBluetoothLinks::connectsOnThirdTryAndSurvivesLoss()
{
    QFETCH(bool, throughClosing);
    const quint64 address = 0x00B1C2D3E4F5;
    const QString link = id(address);
    BtUnit unit;
    const quint64 serial = unit.sim.state().serial;
    // The first two tries fail and the third succeeds, still within the four tries of one burst.
    m_stack->addUnit(address, &unit.peer, 2);
    ProgressLog progress;
    LinkRig rig;
    QSignalSpy online(&rig.devices, &DeviceManager::deviceConnected);
    QSignalSpy offline(&rig.devices, &DeviceManager::deviceDisconnected);
    // A stored unit's link is mapped before it ever connects.
    rig.manager.registerBluetoothDevice(address, serial);
    QCOMPARE(rig.manager.serialOfInterface(link), serial);
    rig.manager.tryConnectToDevice(serial);
    QTRY_COMPARE(online.size(), 1);
    QCOMPARE(m_stack->connectTries(address), 3);
    QCOMPARE(progress.count("Connecting device", 2.0), 1);
    QCOMPARE(progress.count("Interface connected: " + link, 1.0), 1);
    // The link asks for the serial before anything else; the unit counts as online only once that
    // answer has been matched to a record.
    QCOMPARE(unit.sim.requests().first().tag, QByteArray("<GetSerial>"));
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(serial);
    QVERIFY(record && record->isOnline() && record->isBtConnected());
    QCOMPARE(rig.manager.connectedInterfaceIdentifiers(), QStringList { link });

    m_stack->dropLink(address, throughClosing);
    QTRY_COMPARE(offline.size(), 1);
    // A drop through the closing state could be reported a second time; the wait lets such a
    // repeat arrive before the count is read.
    QTest::qWait(50);
    QCOMPARE(progress.count("Interface disconnected: " + link, -1.0), 1);
    QVERIFY(!record->isOnline());
    QVERIFY(!record->isBtConnected());
    // Unlike a USB link, which is removed when unplugged, the Bluetooth link stays registered as
    // unconnected and keeps its serial. That is what lets the connect by serial below find it.
    QCOMPARE(rig.manager.unconnectedInterfaceIdentifiers(), QStringList { link });
    QCOMPARE(rig.manager.serialOfInterface(link), serial);

    // Connecting the unit by serial reaches it again; writes go over the link.
    rig.manager.tryConnectToDevice(serial);
    // The spy keeps its earlier entries, so the second connection makes 2.
    QTRY_COMPARE(online.size(), 2);
    QVERIFY(firmwareQueryReaches(rig, unit, serial));
}

void TestBluetoothLinks::gateQueuesWithoutBlocking()
{
    const quint64 a = 0xA1, b = 0xB2;
    BtUnit unitA, unitB;
    // Different serials, so that each request by serial leads to its own link.
    unitA.sim.state().serial = 0x1001;
    unitB.sim.state().serial = 0x1002;
    m_stack->addUnit(a, &unitA.peer);
    m_stack->addUnit(b, &unitB.peer);
    LinkRig rig;
    // Replaces the shorter hold of the rig and has to be set before the first request takes the
    // permit.
    rig.manager.setBtConnectionGateHold(300);
    rig.manager.registerBluetoothDevice(a, 0x1001);
    rig.manager.registerBluetoothDevice(b, 0x1002);
    QSignalSpy online(&rig.devices, &DeviceManager::deviceConnected);
    LogCapture log(QStringLiteral("vk.Bluetooth.debug=true"));
    rig.manager.tryConnectToDevice(quint64(0x1001));
    rig.manager.tryConnectToDevice(quint64(0x1002));
    // Both requests returned at once: the second waits in the queue for the permit, which only
    // this thread's event loop, not yet run, gives back.
    QVERIFY(!log.contains("releasing BT connection attempt semaphore"));
    QTRY_COMPARE(online.size(), 2);
    const QStringList lines = log.all();
    // Gives the position of the first log line containing the text, or -1 if there is none.
    const auto firstIndex = [&lines](const QString& text) {
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains(text))
                return i;
        }
        return -1;
    };
    const int connectA = firstIndex("Connecting BT: a1");
    const int released = firstIndex("releasing BT connection attempt semaphore");
    const int connectB = firstIndex("Connecting BT: b2");
    // The second connect may start only after the first has given back the permit. As connectA is
    // at least 0, the chain also rules out -1 for the other two.
    QVERIFY(connectA >= 0 && released > connectA && connectB > released);
}

void TestBluetoothLinks::removeAllInterfacesKeepsUnitReachable()
{
    const quint64 address = 0xC0FFEE;
    BtUnit unit;
    const quint64 serial = unit.sim.state().serial;
    m_stack->addUnit(address, &unit.peer);
    LinkRig rig;
    QSignalSpy online(&rig.devices, &DeviceManager::deviceConnected);
    QSignalSpy offline(&rig.devices, &DeviceManager::deviceDisconnected);
    rig.manager.registerBluetoothDevice(address, serial);
    rig.manager.tryConnectToDevice(serial);
    QTRY_COMPARE(online.size(), 1);

    rig.manager.removeAllInterfaces();
    // Checked without waiting: the units go offline within removeAllInterfaces() itself.
    QCOMPARE(offline.size(), 1);
    QTest::qWait(100); // the link's own report of its closed socket changes nothing
    // The link is not registered again; the serial alone has to be enough to reach the unit.
    rig.manager.tryConnectToDevice(serial);
    QTRY_COMPARE(online.size(), 2);
    QVERIFY(rig.devices.getDeviceOnline(serial));
    QVERIFY(firmwareQueryReaches(rig, unit, serial));
}

void TestBluetoothLinks::autoConnectOnlyPairedOrStored_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("connects");
    QTest::newRow("new device") << "new" << false;
    QTest::newRow("paired device") << "paired" << true;
    QTest::newRow("stored unit") << "stored" << true;
}

void TestBluetoothLinks::autoConnectOnlyPairedOrStored()
{
    QFETCH(QString, how);
    QFETCH(bool, connects);
    Helper::getInstance()->setSetting(QStringLiteral("Interfaces/AutoConnectBluetooth"), true);
    const quint64 address = 0xD00D;
    BtUnit unit;
    // The unit can be reached in each row, so when no try is made it is the auto-connect rule that
    // held it back, not a failing link.
    m_stack->addUnit(address, &unit.peer);
    if (how == "paired")
        m_stack->setPairing(address, Pairing::Paired);
    LinkRig rig;
    QSignalSpy online(&rig.devices, &DeviceManager::deviceConnected);
    if (how == "stored") {
        // A unit record with the address, as loaded from its file, then its link.
        rig.devices.addDeviceBySerial(unit.sim.state().serial, id(address));
        rig.manager.registerBluetoothDevice(address, unit.sim.state().serial);
    }
    else
        rig.manager.btInterfaceFound(QStringLiteral("Rivedore D00D"), address);
    QVERIFY(rig.manager.interfaceKnown(id(address)));
    if (connects) {
        QTRY_COMPARE(online.size(), 1);
        return;
    }
    // Time for an unwanted connect to start before the count of tries is read.
    QTest::qWait(200);
    QCOMPARE(m_stack->connectTries(address), 0);
    // It connects when the user asks.
    rig.manager.tryConnectToDevice(QStringLiteral("0"), id(address).toUpper());
    QTRY_COMPARE(online.size(), 1);
}

VELKOR_TEST_GUILESS_MAIN(TestBluetoothLinks)
#include "tst_bluetoothlinks.moc"
