// The bridge ping reporter and the host's Wi-Fi signal reporter, with stub "ping", "ip" and
// "iwconfig" scripts first on PATH: the arguments and environment they are run with, how their
// output is read, and the target set.

#include "StubPrograms.h"
#include "support/TestEnvironment.h"

#include "Communication/WiFiPingReporter.h"
#include "Communication/WiFiRssiReporter.h"

#include <QSignalSpy>
#include <QThread>

#include <memory>

// Most tests here call the reporters' run() directly on the test thread, so one call is one pass
// and its signals are recorded by the time it returns. The stubs supply the programs' output and
// record each call, and a test compares that record and the emitted values with what it expects.
// Only the stop test gives the ping reporter a thread of its own, because there a pass has to be
// interrupted from outside. The stubs are shared by the tests and reset before each one, which
// lets the tests compare exact call counts.
Q_DECLARE_METATYPE(QHostAddress)

namespace {

const QHostAddress kBridge(QStringLiteral("127.0.0.1"));
// One recorded call: the address, five echo requests 0.2 s apart with a one second wait, then the
// locale from the environment. The C locale keeps the output in the untranslated form that the
// parser reads. The comparison is exact, so reordering the reporter's arguments fails these tests.
const QString kPingCall = QStringLiteral("127.0.0.1 -c 5 -i .2 -W 1 LC_ALL=C");

} // namespace

class TestPingReporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void replyTimes_data();
    void replyTimes();
    void onePassPingsEachTargetOnce();
    void targetChangesApplyInOrder_data();
    void targetChangesApplyInOrder();
    void stopEndsARunningPing();
    void rssiFromIpAndIwconfig();
    void signalLevels_data();
    void signalLevels();

private:
    std::unique_ptr<StubPrograms> m_stubs;
};

void TestPingReporter::initTestCase()
{
    m_stubs.reset(new StubPrograms);
    // QSignalSpy stores signal arguments as QVariant, so the address type has to be known to the
    // meta-type system before a spy records it.
    qRegisterMetaType<QHostAddress>("QHostAddress");
}

void TestPingReporter::init()
{
    m_stubs->reset();
}

void TestPingReporter::replyTimes_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<double>("mean");
    // The reported value is the mean of the replies: (0.25 + 0.5 + 0.75 + 0.5 + 0.5) / 5 = 0.5.
    QTest::newRow("five replies") << StubPrograms::pingOutput({ "0.25 ms", "0.5 ms", "0.75 ms", "0.5 ms", "0.5 ms" })
                                  << 0.5;
    QTest::newRow("two digits before the point") << StubPrograms::pingOutput({ "12.5 ms" }) << 12.5;
    QTest::newRow("no decimals") << StubPrograms::pingOutput({ "250 ms" }) << 250.0;
    // The divisor is the number of replies read, not the five requested: (10 + 20.5 + 0.5) / 3.
    QTest::newRow("mixed") << StubPrograms::pingOutput({ "10 ms", "20.5 ms", "0.5 ms" }) << 31.0 / 3;
    // A pass without a reply still reports, with -1, so a lost target can be told from a very fast
    // one.
    QTest::newRow("no reply: summary lines only") << StubPrograms::pingOutput({}) << -1.0;
    QTest::newRow("nothing at all") << QByteArray() << -1.0;
    QTest::newRow("unreachable") << QByteArray("From 127.0.0.1 icmp_seq=1 Destination Host Unreachable\n") << -1.0;
}

void TestPingReporter::replyTimes()
{
    QFETCH(QByteArray, output);
    QFETCH(double, mean);
    m_stubs->setOutput("ping", output);
    WiFiPingReporter reporter;
    QSignalSpy reports(&reporter, &WiFiPingReporter::newPingTime);
    reporter.addTargetAddress(kBridge);
    reporter.run();
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().at(0).value<QHostAddress>(), kBridge);
    // QCOMPARE compares doubles with a relative tolerance, so a mean such as 31.0 / 3 need not
    // match to the last bit.
    QCOMPARE(reports.first().at(1).toDouble(), mean);
    QCOMPARE(m_stubs->calls("ping"), QStringList { kPingCall });
}

void TestPingReporter::onePassPingsEachTargetOnce()
{
    WiFiPingReporter reporter;
    QSignalSpy reports(&reporter, &WiFiPingReporter::newPingTime);
    // Nothing to ping: no process runs.
    reporter.run();
    QVERIFY(m_stubs->calls("ping").isEmpty());
    QVERIFY(reports.isEmpty());

    // Twice the same bridge, once as an IPv4 address mapped into IPv6: one target.
    reporter.addTargetAddress(kBridge);
    reporter.addTargetAddress(QHostAddress(QStringLiteral("::ffff:127.0.0.1")));
    reporter.addTargetAddress(QHostAddress(QStringLiteral("127.0.0.2")));
    reporter.run();
    QCOMPARE(m_stubs->calls("ping"),
             (QStringList { kPingCall, QStringLiteral("127.0.0.2 -c 5 -i .2 -W 1 LC_ALL=C") }));
    QCOMPARE(reporter.targetCount(), 2);
    // Targets stay in the set after a pass: two more calls and two more reports make four of each.
    reporter.run();
    QCOMPARE(m_stubs->calls("ping").size(), 4);
    QCOMPARE(reports.size(), 4);
}

void TestPingReporter::targetChangesApplyInOrder_data()
{
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<int>("pinged");
    QTest::newRow("added and removed before the pass") << QStringList { "+", "-" } << 0;
    QTest::newRow("removed and added again (a reconnection)") << QStringList { "+", "-", "+" } << 1;
    QTest::newRow("removal of an unknown address") << QStringList { "-" } << 0;
    // Additions are not counted: a single removal undoes both, which a reference count would not
    // do.
    QTest::newRow("one removal after two additions") << QStringList { "+", "+", "-" } << 0;
}

void TestPingReporter::targetChangesApplyInOrder()
{
    QFETCH(QStringList, changes);
    QFETCH(int, pinged);
    WiFiPingReporter reporter;
    for (const QString& change : changes) {
        if (change == "+")
            reporter.addTargetAddress(kBridge);
        else
            reporter.removeTargetAddress(kBridge);
    }
    reporter.run();
    QCOMPARE(m_stubs->calls("ping").size(), pinged);
    // The count is read after the pass and equals the number of calls, since a pass runs one ping
    // for each target.
    QCOMPARE(reporter.targetCount(), pinged);
}

void TestPingReporter::stopEndsARunningPing()
{
    m_stubs->setSleep("ping", 60);
    QThread thread;
    auto* reporter = new WiFiPingReporter;
    reporter->registerWorkerThread(&thread, QStringLiteral("PingReporterWorkerThread"));
    QCOMPARE(thread.objectName(), QStringLiteral("PingReporterWorkerThread"));
    thread.start();
    reporter->addTargetAddress(kBridge);
    // The stop must meet a running process, so the test first waits until the stub has recorded
    // its call.
    QTRY_COMPARE(m_stubs->calls("ping").size(), 1);
    reporter->stop();
    thread.quit();
    // The sleeping stub would outlast these two seconds by far, so the thread can end in time only
    // if stop() cuts the ping short.
    QVERIFY(thread.wait(2000));
    // Deleted only after the thread has ended, when run() can no longer be using the object.
    delete reporter;
}

void TestPingReporter::rssiFromIpAndIwconfig()
{
    m_stubs->setOutput("ip", "1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN\n"
                             "2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP\n"
                             "3: wlan0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc noqueue state UP\n");
    m_stubs->setOutput("iwconfig", "wlan0     IEEE 802.11  ESSID:\"ward\"\n"
                                   "          Link Quality=45/70  Signal level=45/70\n");
    WiFiRssiReporter reporter;
    QSignalSpy levels(&reporter, &WiFiRssiReporter::newLinkQuality);
    reporter.init();
    // init() picks the wireless interface, passing over the loopback and the wired one listed
    // before it; run() then gives that name to iwconfig.
    QCOMPARE(reporter.interfaceName(), QStringLiteral("wlan0"));
    QCOMPARE(m_stubs->calls("ip"), QStringList { "link show LC_ALL=C" });
    reporter.run();
    QCOMPARE(m_stubs->calls("iwconfig"), QStringList { "wlan0 LC_ALL=C" });
    QCOMPARE(levels.size(), 1);
    QCOMPARE(levels.first().first().toDouble(), 45.0 / 70);
}

void TestPingReporter::signalLevels_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<double>("level");
    QTest::newRow("level over maximum") << "Signal level=45/70" << 45.0 / 70;
    // A maximum of 0 cannot be divided by, so the level comes back undivided as 45.
    QTest::newRow("maximum 0") << "Signal level=45/0" << 45.0;
    // Without a "number/maximum" pair the result is 0, the same as for no output, so callers
    // cannot tell the two apart.
    QTest::newRow("in dBm: no level") << "Signal level=-60 dBm" << 0.0;
    QTest::newRow("nothing") << "" << 0.0;
}

void TestPingReporter::signalLevels()
{
    QFETCH(QString, output);
    QFETCH(double, level);
    QCOMPARE(WiFiRssiReporter::signalLevel(output), level);
}

VELKOR_TEST_GUILESS_MAIN(TestPingReporter)
#include "tst_pingreporter.moc"
