// The unit links: the interface registry, frame cutting and unit identification, the USB serial
// link and the port scan, with the unit simulator of tests/peers as the unit. Frame cutting is
// driven chunk by chunk (a serial port delivers whatever has arrived); everything else runs over
// pseudo-terminals, listed by a test port lister under stable symbolic-link names, so that a
// unit can be unplugged and plugged in again on the same name.

#include "support/FakeSerialPortLister.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Communication/InterfaceManagerPC.h"
#include "Communication/Messages/GetFirmware.h"
#include "Communication/USBinterface.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/Store.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "PtyUnit.h"
#include "UnitSimulator.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

using VelkorTest::FakeSerialPortLister;
using VelkorTest::LogCapture;

namespace {

using Chunks = QList<QByteArray>;
using FaultSwitch = std::function<void(UnitSimulator::Faults&)>;

const QByteArray kEnd = QByteArrayLiteral("</msg>\r\n");

// The device manager and the link layer over a unit list of their own, wired as the application
// wires them; what reaches the device manager is collected in order.
struct LinkRig
{
    DevicesModel model;
    DeviceManager devices { nullptr, &model, nullptr, nullptr };
    InterfaceManagerPC manager;
    QList<QPair<quint64, QByteArray>> frames;
    QList<QPair<quint64, QByteArray>> raw;

    LinkRig()
    {
        manager.setDeviceManager(&devices);
        devices.setInterfaceManager(&manager);
        QObject::connect(&devices, &DeviceManager::receivedMessageFromDevice, &devices,
                         [this](quint64 serial, QByteArray frame) { frames.append({ serial, frame }); });
        QObject::connect(&devices, &DeviceManager::receivedDataFromDevice, &devices,
                         [this](quint64 serial, QByteArray chunk) { raw.append({ serial, chunk }); });
    }
    QList<QByteArray> frameBytes() const
    {
        QList<QByteArray> out;
        for (const auto& f : frames)
            out.append(f.second);
        return out;
    }
    QList<QByteArray> rawBytes() const
    {
        QList<QByteArray> out;
        for (const auto& r : raw)
            out.append(r.second);
        return out;
    }
    int unitsWithSerial(quint64 serial) const
    {
        int n = 0;
        for (VereravuZuvoro* unit : devices.getAllDevices())
            n += unit->getSerial() == serial ? 1 : 0;
        return n;
    }
};

// A link that does nothing but report, built into storage the test owns: a second link can be
// placed where a deleted one was, as the allocator may do with a new link of a replugged port.
class StubLink : public RemoteInterface
{
    Q_OBJECT

public:
    explicit StubLink(QString name) : name(std::move(name)) { }
    // Deleting (the manager's deleteLater) only ends the object; the storage stays the test's. A
    // destruction counts here, once the base destructors are done with the storage too: counted
    // in ~StubLink, the test built the next link there while the link thread was still in them.
    static void operator delete(void*) { destroyedCount.fetch_add(1); }
    static void* operator new(std::size_t, void* where) { return where; }

    int Rank() override { return 0; }
    QString identifier() override { return name; }
    bool isConnected() override { return false; }
    interfaceType type() override { return USB; }
    quint32 bytesAvailable() override { return 0; }
    bool doConnect(bool) override { return false; }
    void doDisconnect() override { }
    void write(QByteArray) override { }
    void closePort() override { }
    void init() override { }

    static std::atomic<int> destroyedCount;

private:
    QString name;
};
std::atomic<int> StubLink::destroyedCount { 0 };

// The connection reports of the notification hub, as (text, value).
class ProgressLog
{
public:
    ProgressLog()
        : m_spy(NotificationHub::instance(), &NotificationHub::progressConnection)
    {
    }
    bool contains(const QString& text, double value) const
    {
        for (const QList<QVariant>& args : m_spy) {
            if (args.at(0).toString() == text && qFuzzyCompare(args.at(1).toDouble() + 10, value + 10))
                return true;
        }
        return false;
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const QList<QVariant>& args : m_spy)
            n += args.at(0).toString() == text ? 1 : 0;
        return n;
    }

private:
    QSignalSpy m_spy;
};

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

QStringList unitFiles()
{
    return QDir(VelkorHelper::getDevicePath()).entryList({ QStringLiteral("*.zdd") }, QDir::Files);
}

// The answer frames of the simulator to a set of requests, each as the unit sends it.
QList<QPair<QString, QByteArray>> simulatorAnswers()
{
    UnitSimulator unit;
    QByteArray sent;
    QObject::connect(&unit, &UnitSimulator::bytesToHost, [&sent](const QByteArray& bytes) { sent.append(bytes); });
    const QList<QPair<QByteArray, QByteArray>> requests {
        { "<GetSerial>", {} },          { "<GetFirmware>", {} }, { "<GetBatVoltage>", {} },
        { "<GetState>", {} },           { "<GetFeatures>", {} }, { "<GetCurVal>", QByteArray("\x00\x02", 2) },
        { "<SetTime>", "abcd" },        { "<NoSuchTag>", {} },   { "<GetIsCharging>", {} },
    };
    QList<QPair<QString, QByteArray>> answers;
    quint8 number = 3;
    for (const auto& request : requests) {
        sent.clear();
        unit.receive(UnitSimulator::frame(number++, request.first, request.second));
        answers.append({ QString::fromLatin1(request.first), sent });
    }
    return answers;
}

} // namespace

Q_DECLARE_METATYPE(FaultSwitch)

class TestUnitLinks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Frame cutting, chunk by chunk.
    void everySplitGivesTheFrameOnce_data();
    void everySplitGivesTheFrameOnce();
    void cuttingCases_data();
    void cuttingCases();
    void receiveBufferIsBounded();
    void liveStreamBetweenFramesFillsNoBuffer();

    // Registry and write path.
    void registryAndWritePath();
    void scanWithoutPortsLogsNothing();
    void lateReportOfAnEarlierLinkAtTheSameAddressIsIgnored();

    // USB links on pseudo-terminals.
    void usbUnitIsFoundIdentifiedAndSaved();
    void autoConnectOffWaitsForConnectByPortName();
    void unplugAndReplug();
    void badPortsAreDroppedAndHoldNothingUp();
    void failedIdentificationIsAskedAgain_data();
    void failedIdentificationIsAskedAgain();
    void unopenablePortIsReportedOnceAndRetried();
    void unidentifiedUnitIsReportedOnceAndRetried();
    void extraSerialPortsListExistingPathsOnly();
    void unpluggedUnitsPortLeadsToNoOtherUnit();
    void plugCyclesKeepFileDescriptorsFlat();

private:
    QString portPath(const QString& name) const { return m_ports + "/" + name; }

    std::unique_ptr<FakeSerialPortLister> m_lister;
    QString m_ports;
};

void TestUnitLinks::init()
{
    TrackFixtures::freshSessionForCurrentTest();
    m_lister.reset(new FakeSerialPortLister);
    static int folder = 0;
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("ports") + QString::number(++folder));
}

void TestUnitLinks::cleanup()
{
    m_lister.reset();
}

void TestUnitLinks::everySplitGivesTheFrameOnce_data()
{
    QTest::addColumn<QByteArray>("frame");
    for (const auto& answer : simulatorAnswers())
        QTest::newRow(qPrintable(answer.first)) << answer.second;
}

void TestUnitLinks::everySplitGivesTheFrameOnce()
{
    QFETCH(QByteArray, frame);
    QVERIFY(frame.startsWith("<msg>") && frame.endsWith(kEnd));
    LinkRig rig;
    // Two chunks, split at every byte position.
    for (int at = 1; at < frame.size(); ++at) {
        rig.frames.clear();
        rig.raw.clear();
        const Chunks chunks { frame.left(at), frame.mid(at) };
        QCOMPARE(rig.manager.transferDataFromInterface(QStringLiteral("split"), chunks.at(0)), true);
        QVERIFY2(rig.frames.isEmpty(), qPrintable(QString("frame early at split %1").arg(at)));
        rig.manager.transferDataFromInterface(QStringLiteral("split"), chunks.at(1));
        QCOMPARE(rig.frameBytes(), QList<QByteArray> { frame });
        QCOMPARE(rig.rawBytes(), chunks);
        QVERIFY(rig.manager.interfaceDataBuffer(QStringLiteral("split"))->isEmpty());
    }
    // Three chunks: the first ends inside the start token, the third holds the last three bytes
    // of the end token.
    rig.frames.clear();
    rig.raw.clear();
    const Chunks three { frame.left(3), frame.mid(3, frame.size() - 6), frame.right(3) };
    for (int i = 0; i < three.size(); ++i) {
        rig.manager.transferDataFromInterface(QStringLiteral("three"), three.at(i));
        QCOMPARE(rig.frames.size(), i == 2 ? 1 : 0);
    }
    QCOMPARE(rig.frameBytes(), QList<QByteArray> { frame });
    QCOMPARE(rig.rawBytes(), three);
    QCOMPARE(rig.frames.first().first, quint64(0));
}

void TestUnitLinks::cuttingCases_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QByteArray>("rest");

    const QByteArray a = UnitSimulator::frame(1, "<OK>");
    const QByteArray b = UnitSimulator::frame(2, "<SndState>", QByteArray(1, '\x04'));
    QTest::newRow("two frames in one chunk") << Chunks { a + b } << QList<QByteArray> { a, b } << QByteArray();
    QTest::newRow("bytes in front travel with the frame")
        << Chunks { "xyz" + a } << QList<QByteArray> { "xyz" + a } << QByteArray();
    QTest::newRow("lone end token and the bytes before it are dropped")
        << Chunks { "noise" + kEnd, "more" } << QList<QByteArray> {} << QByteArray("more");
    QTest::newRow("end token without CR LF waits")
        << Chunks { a.left(a.size() - 2) } << QList<QByteArray> {} << a.left(a.size() - 2);
    QTest::newRow("end token without CR LF, then the rest")
        << Chunks { a.left(a.size() - 2), "\r\n" } << QList<QByteArray> { a } << QByteArray();
    QTest::newRow("end token before a start token goes as a frame")
        << Chunks { "noise" + kEnd + b.left(7), b.mid(7) } << QList<QByteArray> { "noise" + kEnd, b }
        << QByteArray();
    QTest::newRow("a frame and the start of the next")
        << Chunks { a + b.left(4) } << QList<QByteArray> { a } << b.left(4);
}

void TestUnitLinks::cuttingCases()
{
    QFETCH(Chunks, chunks);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QByteArray, rest);
    LinkRig rig;
    for (const QByteArray& chunk : chunks)
        rig.manager.transferDataFromInterface(QStringLiteral("case"), chunk);
    QCOMPARE(rig.frameBytes(), frames);
    QCOMPARE(rig.rawBytes(), chunks);
    QCOMPARE(*rig.manager.interfaceDataBuffer(QStringLiteral("case")), rest);
    QCOMPARE(rig.manager.transferDataFromInterface(QStringLiteral("case"), QByteArray()), false);
    QCOMPARE(rig.raw.size(), chunks.size());
}

void TestUnitLinks::receiveBufferIsBounded()
{
    LogCapture log;
    LinkRig rig;
    const QString id = QStringLiteral("junk");
    const QByteArray page = UnitSimulator::frame(9, "<SndFlashPage>", QByteArray(2048, '\x5a'));
    QCOMPARE(page.size(), 2076);
    // Junk without any token, then junk with a start token that never ends.
    for (int i = 0; i < 120; ++i) {
        rig.manager.transferDataFromInterface(id, QByteArray(1000, char('a' + i % 26)));
        QVERIFY(rig.manager.interfaceDataBuffer(id)->size() <= InterfaceManager::maxReceiveBufferSize);
    }
    for (int i = 0; i < 120; ++i) {
        rig.manager.transferDataFromInterface(id, "<msg>" + QByteArray(995, 'q'));
        QVERIFY(rig.manager.interfaceDataBuffer(id)->size() <= InterfaceManager::maxReceiveBufferSize);
    }
    QCOMPARE(log.joined().count(QStringLiteral("Receive buffer of junk exceeded")), 1);
    QVERIFY(rig.frames.isEmpty());
    // A flash page in 512-byte pieces still passes whole, right behind the junk.
    for (int at = 0; at < page.size(); at += 512)
        rig.manager.transferDataFromInterface(id, page.mid(at, 512));
    QCOMPARE(rig.frames.size(), 1);
    QVERIFY(rig.frames.first().second.endsWith(page));
    QVERIFY(rig.manager.interfaceDataBuffer(id)->isEmpty());
}

// A unit streaming live at 1000 Hz pushes some 30 kB a second outside frames, and a frame may
// come only every ten seconds (the stream's keep-alive): the stream never fills the receive
// buffer up to its bound, and every frame between its packets, whole or in pieces, is handed on.
void TestUnitLinks::liveStreamBetweenFramesFillsNoBuffer()
{
    LogCapture log;
    LinkRig rig;
    const QString id = QStringLiteral("live");
    QByteArray stream;
    QList<QByteArray> sent;
    for (int packet = 0; packet < 12000; ++packet) {
        QByteArray data(30, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((packet + i) % 50);
        stream += QByteArray("\xAA\x55", 2) + char(data.size()) + data + QByteArray("\xBB\x66", 2);
        // A frame after every 4000 packets (some 140 kB), and a flash page once.
        if (packet % 4000 == 3999) {
            const QByteArray frame = packet == 7999
                ? UnitSimulator::frame(quint8(packet), "<SndFlashPage>", QByteArray(2048, '\x5a'))
                : UnitSimulator::frame(quint8(packet), "<OK>");
            sent << frame;
            stream += frame;
        }
    }
    // Chunks of the size a serial port hands on, which cut frames and packets anywhere.
    for (int at = 0; at < stream.size(); at += 4093) {
        rig.manager.transferDataFromInterface(id, stream.mid(at, 4093));
        QVERIFY(rig.manager.interfaceDataBuffer(id)->size() < 8192);
    }
    QVERIFY(!log.contains(QStringLiteral("Receive buffer of live exceeded")));
    QCOMPARE(rig.frames.size(), sent.size());
    for (int i = 0; i < sent.size(); ++i)
        QVERIFY2(rig.frames.at(i).second.endsWith(sent.at(i)), qPrintable(QString::number(i)));
}

void TestUnitLinks::registryAndWritePath()
{
    LogCapture log;
    LinkRig rig;
    // No link: the critical line, nothing sent.
    rig.manager.writeToDevice(0xabcdef, UnitSimulator::frame(0, "<GetState>"));
    QVERIFY(log.contains(QStringLiteral(" No interface to write to for device : abcdef")));

    PtyUnit unit(portPath("Unit0"));
    QVERIFY(unit.plug());
    m_lister->add(unit.port());
    rig.manager.scanUSB();
    QTRY_VERIFY(rig.devices.getDeviceOnline(unit.sim.state().serial));
    const quint64 serial = unit.sim.state().serial;

    // A second link of the same port name is refused.
    auto* second = new USBinterface(unit.port());
    QCOMPARE(rig.manager.registerNewInterface(second), false);
    delete second;
    QCOMPARE(rig.manager.numberOfConnectedInterfaces(), 1);

    // A 3-byte write lands in the combined and outgoing logs with the separator; a received
    // chunk in the combined and incoming logs.
    rig.manager.writeToInterface(unit.port(), "abc");
    rig.manager.transferDataFromInterface(unit.port(), "xyz");
    Store::drop(); // closes the logs, so that everything written is in the files
    const auto logOf = [&](const char* prefix) {
        QFile f(Store::commLogFileName(QString::fromLatin1(prefix), unit.port()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QVERIFY(logOf("CommLog ").endsWith("abc||||xyz||||"));
    QVERIFY(logOf("CommLogOut ").endsWith("abc||||"));
    QVERIFY(logOf("CommLogIn ").endsWith("xyz||||"));
    QVERIFY(!logOf("CommLogIn ").contains("abc"));

    // Writes for the unit take its link: the firmware query is answered with the unit's serial.
    rig.frames.clear();
    GetFirmware query(serial);
    rig.devices.writeToDevice(serial, query.Compose());
    QTRY_COMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first().first, serial);
    QVERIFY(rig.frames.first().second.contains("<SndFirmware>"));
}

// A port's link is dropped while a report of it still waits in the queue, and the port's next
// link is allocated where the first one was. The waiting report belongs to the first link: it
// must not drop the second (a reload's scan lost its unit this way).
void TestUnitLinks::lateReportOfAnEarlierLinkAtTheSameAddressIsIgnored()
{
    LinkRig rig;
    const QString port = QStringLiteral("/dev/stub-port");
    alignas(StubLink) static unsigned char storage[sizeof(StubLink)];
    const auto waitForDestruction = [](int count) {
        // Without running this thread's events, which would deliver the waiting report early.
        for (int i = 0; i < 5000 && StubLink::destroyedCount.load() < count; ++i)
            QThread::msleep(1);
        return StubLink::destroyedCount.load() >= count;
    };
    StubLink::destroyedCount = 0;

    auto* first = new (storage) StubLink(port);
    QVERIFY(rig.manager.registerNewInterface(first));
    emit first->didDisconnect(port); // queued for the manager
    rig.manager.InterfaceFailedToConnect(port); // drops the link; deleted in the link thread
    QVERIFY(waitForDestruction(1));

    auto* second = new (storage) StubLink(port);
    QCOMPARE(static_cast<void*>(second), static_cast<void*>(storage));
    QVERIFY(rig.manager.registerNewInterface(second));
    QCoreApplication::processEvents(); // the first link's report arrives
    QVERIFY(rig.manager.interfaceKnown(port));

    rig.manager.InterfaceFailedToConnect(port);
    QVERIFY(waitForDestruction(2));
    QVERIFY(!rig.manager.interfaceKnown(port));
}

// No adapter, no D-Bus, no port: the manager runs, and its scans say nothing.
void TestUnitLinks::scanWithoutPortsLogsNothing()
{
    LinkRig rig;
    QTest::qWait(50); // the first scan has run
    QVERIFY(!rig.manager.btScanStatus());
    LogCapture log;
    rig.manager.startScan();
    rig.manager.scanUSB();
    QCOMPARE(log.all(), QStringList());
    QCOMPARE(rig.manager.btScanStatusString(), QString("Scan"));
    QCOMPARE(rig.manager.numberOfConnectedInterfaces(), 0);
}

void TestUnitLinks::usbUnitIsFoundIdentifiedAndSaved()
{
    ProgressLog progress;
    PtyUnit unit(portPath("Unit0"), 0x5a5a0001);
    unit.sim.faults().chunkSize = 3;
    QVERIFY(unit.plug());
    m_lister->add(unit.port());
    m_lister->add(portPath("OtherVendor"), 0x0403, SerialPortLister::kUnitProduct);
    m_lister->add(portPath("OtherProduct"), SerialPortLister::kUnitVendor, 0x6001);
    Helper::getInstance()->setSetting(QStringLiteral("Interfaces/AutoConnectUsb"), true);

    LinkRig rig; // its first scan runs once the event loop does
    QSignalSpy connected(&rig.devices, &DeviceManager::deviceConnected);
    QSignalSpy added(&rig.devices, qOverload<quint64>(&DeviceManager::deviceAdded));
    QTRY_COMPARE(connected.size(), 1);
    QCOMPARE(connected.first().first().toULongLong(), quint64(0x5a5a0001));
    QCOMPARE(added.size(), 1);

    QCOMPARE(rig.manager.connectedInterfaceIdentifiers(), QStringList { unit.port() });
    QVERIFY(rig.manager.unconnectedInterfaceIdentifiers().isEmpty());
    QVERIFY(progress.contains("Interface connected: " + unit.port(), 1.0));
    QCOMPARE(unit.sim.requests().first().tag, QByteArray("<GetSerial>"));
    QCOMPARE(int(unit.sim.requests().first().number), 0);
    QCOMPARE(rig.manager.serialOfInterface(unit.port()), quint64(0x5a5a0001));

    // The identification answer went on with serial 0; the record is online over USB and saved.
    QCOMPARE(rig.frames.size(), 1);
    QCOMPARE(rig.frames.first().first, quint64(0));
    QVERIFY(rig.frames.first().second.contains("<SndSerial>"));
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(0x5a5a0001);
    QVERIFY(record);
    QVERIFY(record->isOnline());
    QVERIFY(record->isUsbConnected());
    QCOMPARE(rig.model.rowCount(), 1);
    QCOMPARE(unitFiles().size(), 1);
    QVERIFY(unitFiles().first().startsWith("5a5a0001"));

    // The next chunks' frames carry the serial.
    GetFirmware query(0x5a5a0001);
    rig.devices.writeToDevice(0x5a5a0001, query.Compose());
    QTRY_COMPARE(rig.frames.size(), 2);
    QCOMPARE(rig.frames.last().first, quint64(0x5a5a0001));
    QCOMPARE(connected.size(), 1);
    QCOMPARE(rig.manager.numberOfConnectedInterfaces(), 1);
    QVERIFY(!rig.manager.interfaceKnown(portPath("OtherVendor")));
    QVERIFY(!rig.manager.interfaceKnown(portPath("OtherProduct")));
}

void TestUnitLinks::autoConnectOffWaitsForConnectByPortName()
{
    Helper::getInstance()->setSetting(QStringLiteral("Interfaces/AutoConnectUsb"), false);
    PtyUnit unit(portPath("UnitPort"));
    QVERIFY(unit.plug());
    m_lister->add(unit.port());
    LinkRig rig;
    QTRY_COMPARE(rig.manager.unconnectedInterfaceIdentifiers(), QStringList { unit.port() });
    // Registered and waiting: a while later nothing has been opened or asked.
    QTest::qWait(300);
    QCOMPARE(rig.manager.numberOfConnectedInterfaces(), 0);
    QCOMPARE(unit.getSerialRequests(), 0);
    // Port names compare in upper case.
    rig.devices.tryConnectToDevice(QStringLiteral("0"), QString(), unit.port().toLower());
    QTRY_VERIFY(rig.devices.getDeviceOnline(unit.sim.state().serial));
    QCOMPARE(unit.getSerialRequests(), 1);
}

void TestUnitLinks::unplugAndReplug()
{
    ProgressLog progress;
    PtyUnit unit(portPath("Unit0"), 0x77);
    QVERIFY(unit.plug());
    m_lister->add(unit.port());
    LinkRig rig;
    QSignalSpy connected(&rig.devices, &DeviceManager::deviceConnected);
    QSignalSpy disconnected(&rig.devices, &DeviceManager::deviceDisconnected);
    QTRY_COMPARE(connected.size(), 1);
    VereravuZuvoro* record = rig.devices.getDeviceBySerial(0x77);
    QVERIFY(record && record->isUsbConnected());

    // Half a frame in the buffer when the cable goes: the replugged unit starts afresh.
    rig.manager.transferDataFromInterface(unit.port(), "<msg>\x05<SndSt");
    unit.sim.unplug();
    QTRY_COMPARE(disconnected.size(), 1);
    QCOMPARE(disconnected.first().first().toULongLong(), quint64(0x77));
    QVERIFY(progress.contains("Interface disconnected: " + unit.port(), -1.0));
    QVERIFY(!rig.manager.interfaceKnown(unit.port()));
    QVERIFY(!record->isOnline());
    QVERIFY(!record->isUsbConnected());
    QCOMPARE(rig.manager.numberOfConnectedInterfaces(), 0);

    QVERIFY(unit.plug());
    rig.frames.clear();
    rig.manager.scanUSB();
    QTRY_COMPARE(connected.size(), 2);
    QVERIFY(record->isOnline());
    QVERIFY(record->isUsbConnected());
    QCOMPARE(rig.model.rowCount(), 1);
    QCOMPARE(unitFiles().size(), 1);
    QCOMPARE(disconnected.size(), 1);
    // The identification answer came through whole and alone.
    QCOMPARE(rig.frames.size(), 1);
    QVERIFY(rig.frames.first().second.startsWith("<msg>"));
}

void TestUnitLinks::badPortsAreDroppedAndHoldNothingUp()
{
    LogCapture log;
    PtyUnit silent(portPath("Silent"), 0x51);
    silent.sim.faults().ignoreGetSerial = true;
    PtyUnit junk(portPath("Junk"), 0x52);
    junk.sim.faults().junkInsteadOfAnswers = 30000;
    junk.sim.faults().chunkSize = 4096;
    PtyUnit zero(portPath("Zero"), 0x53);
    zero.sim.faults().serialZero = true;
    PtyUnit late(portPath("Late"), 0x54); // misses the first request
    late.sim.faults().dropAnswers = 1;
    PtyUnit good(portPath("Good"), 0x55);
    for (PtyUnit* unit : { &silent, &junk, &zero, &late, &good }) {
        QVERIFY(unit->plug());
        m_lister->add(unit->port());
    }
    QElapsedTimer sinceStart;
    sinceStart.start();
    LinkRig rig;
    QTRY_VERIFY(rig.devices.getDeviceOnline(0x55));
    QVERIFY(sinceStart.elapsed() < InterfaceManager::scanPeriodMs);
    QTRY_VERIFY(rig.devices.getDeviceOnline(0x54));
    QCOMPARE(late.getSerialRequests(), 2);
    // No periodic scan from here on: a scan after a port was dropped would open it again and ask
    // once more before the counts below are read (the explicit scan at the end does that).
    rig.manager.stopScan();

    const QString dropped = QStringLiteral("Identification failed on %1: no serial after 5 requests, link dropped");
    for (PtyUnit* unit : { &silent, &junk, &zero })
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(dropped.arg(unit->port())), 15000);
    for (PtyUnit* unit : { &silent, &junk, &zero }) {
        QCOMPARE(unit->getSerialRequests(), InterfaceManager::identificationAttempts);
        QCOMPARE(log.joined().count(dropped.arg(unit->port())), 1);
        QVERIFY(!rig.manager.isConnected(unit->port()));
    }
    QCOMPARE(rig.manager.pendingIdentifications(), 0);
    QCOMPARE(rig.manager.connectedInterfaceIdentifiers(), (QStringList { good.port(), late.port() }));
    // Serial 0 identified nothing.
    QCOMPARE(rig.unitsWithSerial(0), 0);
    QCOMPARE(rig.model.rowCount(), 2);
    QVERIFY(log.contains("Identification answer on " + zero.port() + " carried serial 0: ignored"));
    // The junk, in no frame, never filled a buffer.
    QCOMPARE(log.joined().count("Receive buffer of " + junk.port() + " exceeded"), 0);
    // A later scan tries the dropped ports again.
    rig.manager.scanUSB();
    QTRY_VERIFY(rig.manager.isConnected(silent.port()));
    QTRY_COMPARE(silent.getSerialRequests(), InterfaceManager::identificationAttempts + 1);
}

// A refused identification request, or an answer of the wrong length, counts as no answer: the
// request goes again at the end of its interval, and after the last one the link is dropped, as
// for a unit that stays silent.
void TestUnitLinks::failedIdentificationIsAskedAgain_data()
{
    QTest::addColumn<FaultSwitch>("fault");
    QTest::addColumn<bool>("identified");
    QTest::newRow("refused once") << FaultSwitch([](UnitSimulator::Faults& f) {
        f.refuseOne = UnitSimulator::Faults::OneRefusal { "<GetSerial>", 0, UnitSimulator::kNotUnderstood };
    }) << true;
    QTest::newRow("wrong length once") << FaultSwitch([](UnitSimulator::Faults& f) { f.serialAnswersTooLong = 1; })
                                       << true;
    QTest::newRow("refused always") << FaultSwitch([](UnitSimulator::Faults& f) {
        f.refuseCommands.insert("<GetSerial>", UnitSimulator::kNotUnderstood);
    }) << false;
    QTest::newRow("wrong length always")
        << FaultSwitch([](UnitSimulator::Faults& f) { f.serialAnswersTooLong = 1000; }) << false;
    QTest::newRow("silent") << FaultSwitch([](UnitSimulator::Faults& f) { f.ignoreGetSerial = true; }) << false;
}

void TestUnitLinks::failedIdentificationIsAskedAgain()
{
    QFETCH(FaultSwitch, fault);
    QFETCH(bool, identified);
    LogCapture log;
    PtyUnit unit(portPath("Unit"), 0x3c);
    fault(unit.sim.faults());
    QVERIFY(unit.plug());
    m_lister->add(unit.port());
    LinkRig rig;
    // One scan only: a dropped port is not opened again.
    rig.manager.stopScan();
    rig.manager.scanUSB();
    if (identified) {
        // Asked a second time one interval later, and identified by that answer.
        QTRY_VERIFY(rig.devices.getDeviceOnline(0x3c));
        QCOMPARE(unit.getSerialRequests(), 2);
        QCOMPARE(rig.manager.serialOfInterface(unit.port()), quint64(0x3c));
    } else {
        const QString dropped = "Identification failed on " + unit.port() + ": no serial after 5 requests, link dropped";
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(dropped), 30000);
        QCOMPARE(unit.getSerialRequests(), InterfaceManager::identificationAttempts);
        QTRY_VERIFY(!rig.manager.interfaceKnown(unit.port()));
        QCOMPARE(rig.model.rowCount(), 0);
    }
    QCOMPARE(rig.manager.pendingIdentifications(), 0);
}

// A port that cannot be opened is tried again at every scan but reported once; after it went
// away and came back it is reported again.
void TestUnitLinks::unopenablePortIsReportedOnceAndRetried()
{
    LogCapture log;
    ProgressLog progress;
    // A port that cannot be opened: a file without permissions (opened by root, it is still no
    // terminal, which fails the open too). It is listed before a good unit.
    const QString locked = portPath("Locked");
    {
        QFile f(locked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFile::setPermissions(locked, QFileDevice::Permissions());
    m_lister->add(locked);
    PtyUnit good(portPath("Good"), 0x66);
    QVERIFY(good.plug());
    m_lister->add(good.port());
    LinkRig rig;
    // Only the scans below: each one tries the port once.
    rig.manager.stopScan();
    const QString failure = "Interface failed to connect: " + locked;
    const auto tries = [&] { return log.joined().count(" error happened connecting USB interface " + locked + ": "); };
    const auto scan = [&](int triesAfter) {
        rig.manager.scanUSB();
        QTRY_COMPARE(tries(), triesAfter);
        // Dropped again, so that the next scan makes a new link for it.
        QTRY_VERIFY(!rig.manager.interfaceKnown(locked));
    };
    for (int i = 1; i <= 3; ++i) {
        scan(i);
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_VERIFY(rig.devices.getDeviceOnline(0x66));
    QCOMPARE(progress.count(failure), 1);
    QVERIFY(progress.contains(failure, -1.0));

    // Gone for a scan, then back and still closed: reported once more.
    m_lister->remove(locked);
    rig.manager.scanUSB();
    m_lister->add(locked);
    scan(4);
    scan(5);
    QCOMPARE(progress.count(failure), 2);
    QVERIFY(rig.manager.isConnected(good.port()));
}

// A unit that never identifies is asked again at every scan but announced once (connected, then
// disconnected); after its port went away and came back it is announced again.
void TestUnitLinks::unidentifiedUnitIsReportedOnceAndRetried()
{
    LogCapture log;
    ProgressLog progress;
    PtyUnit silent(portPath("Silent"), 0x71);
    silent.sim.faults().ignoreGetSerial = true;
    QVERIFY(silent.plug());
    m_lister->add(silent.port());
    LinkRig rig;
    // Only the scans below: each one opens the port and asks it for its serial five times.
    rig.manager.stopScan();
    const QString connected = "Interface connected: " + silent.port();
    const QString disconnected = "Interface disconnected: " + silent.port();
    const auto cycle = [&](int cycles) {
        rig.manager.scanUSB();
        QTRY_COMPARE_WITH_TIMEOUT(silent.getSerialRequests(), cycles * InterfaceManager::identificationAttempts,
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.manager.interfaceKnown(silent.port()), 30000);
    };
    cycle(1);
    cycle(2);
    cycle(3);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(progress.count(connected), 1);
    QCOMPARE(progress.count(disconnected), 1);
    QCOMPARE(log.joined().count("Identification failed on " + silent.port()), 1);

    // Gone for a scan, then back and still silent: announced once more.
    m_lister->remove(silent.port());
    rig.manager.scanUSB();
    m_lister->add(silent.port());
    cycle(4);
    QCOMPARE(progress.count(connected), 2);
    QCOMPARE(progress.count(disconnected), 2);
    QCOMPARE(rig.model.rowCount(), 0);
}

void TestUnitLinks::extraSerialPortsListExistingPathsOnly()
{
    m_lister.reset(); // the system's lister
    PtyUnit unit(portPath("Extra"), 0x88);
    QVERIFY(unit.plug());
    const QString missing = portPath("Missing");
    Helper::getInstance()->setSetting(QStringLiteral("Interfaces/ExtraSerialPorts"), QStringList { missing, unit.port() });
    LinkRig rig;
    QTRY_VERIFY(rig.devices.getDeviceOnline(0x88));
    QVERIFY(!rig.manager.interfaceKnown(missing));
    QCOMPARE(rig.manager.connectedInterfaceIdentifiers(), QStringList { unit.port() });
    // The port check asks the lister: the listed path is present, so the link stays.
    QTest::qWait(1500);
    QVERIFY(rig.manager.isConnected(unit.port()));
    // Once the path is gone, the port check takes the link down.
    unit.sim.unplug();
    QFile::remove(unit.port());
    QTRY_VERIFY(!rig.devices.getDeviceOnline(0x88));
    QVERIFY(!rig.manager.interfaceKnown(unit.port()));
}

void TestUnitLinks::unpluggedUnitsPortLeadsToNoOtherUnit()
{
    // Pseudo-terminal numbers are reused at once: the next unit plugged (here, or in a test
    // running beside this one) usually gets the number the unplugged one had. The host keeps
    // trying the unplugged unit's port, and must not reach the next unit through it.
    m_lister.reset();
    PtyUnit first(portPath("First"), 0xa1);
    QVERIFY(first.plug());
    Helper::getInstance()->setSetting(QStringLiteral("Interfaces/ExtraSerialPorts"), QStringList { first.port() });
    LinkRig rig;
    QSignalSpy connected(&rig.devices, &DeviceManager::deviceConnected);
    QTRY_VERIFY(rig.devices.getDeviceOnline(0xa1));
    const QString firstPlug = first.sim.slavePath();
    first.sim.unplug();
    QTRY_VERIFY(!rig.devices.getDeviceOnline(0xa1));
    QVERIFY(!QFileInfo::exists(firstPlug));

    UnitSimulator next;
    next.state().serial = 0xb2;
    QVERIFY(next.openPty());
    QVERIFY(next.slavePath() != firstPlug);
    for (int i = 0; i < 3; ++i) {
        rig.manager.scanUSB();
        QTest::qWait(300);
    }
    QVERIFY(next.requests().isEmpty());
    QVERIFY(!rig.devices.getDeviceOnline(0xb2));
    QCOMPARE(connected.size(), 1);
}

void TestUnitLinks::plugCyclesKeepFileDescriptorsFlat()
{
    PtyUnit unit(portPath("Cycle"), 0x99);
    m_lister->add(unit.port());
    LinkRig rig;
    QSignalSpy connected(&rig.devices, &DeviceManager::deviceConnected);
    QSignalSpy disconnected(&rig.devices, &DeviceManager::deviceDisconnected);
    const auto cycle = [&](int n) {
        QVERIFY(unit.plug());
        rig.manager.scanUSB();
        QTRY_COMPARE(connected.size(), n);
        unit.sim.unplug();
        QTRY_COMPARE(disconnected.size(), n);
        QTRY_VERIFY(!rig.manager.interfaceKnown(unit.port()));
    };
    // A few cycles first, so that everything made once per process exists.
    for (int i = 1; i <= 3; ++i)
        cycle(i);
    QTest::qWait(200);
    const int baseline = openFileDescriptors();
    for (int i = 4; i <= 203; ++i) {
        cycle(i);
        if (QTest::currentTestFailed())
            return;
    }
    QTRY_VERIFY(openFileDescriptors() <= baseline);
    QCOMPARE(rig.model.rowCount(), 1);
}

VELKOR_TEST_GUILESS_MAIN(TestUnitLinks)
#include "tst_unitlinks.moc"
