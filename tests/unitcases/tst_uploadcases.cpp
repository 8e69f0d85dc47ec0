// The upload tests run by the runner against simulated units: the upload-flash-pages test with
// one and two units (the windows the units were asked for), a refused window and no unit (the
// state refresh on again either way); the invalid-address-range test with units that refuse the
// invalid requests and with a unit that serves them, while the state refresh keeps running.
#include "CaseRig.h"

#include "Test/TestinvalidAddressRange.h"
#include "UnitFlashImage.h"

#include <QElapsedTimer>
#include <QtTest/QtTest>

using namespace CaseTest;

namespace {

constexpr quint64 kFirst = 0x51;
constexpr quint64 kSecond = 0xA2;
constexpr int kRefreshMs = 400;

// The payload of the upload window that starts `k` pages after logical unit 0, block 3, page 0
// and reaches 10 pages further.
QByteArray window(int k)
{
    quint32 start = UnitFlash::address(0, 3, 0);
    for (int i = 0; i < k; ++i)
        start = UnitFlash::nextPage(start);
    quint32 stop = start;
    for (int i = 0; i < 10; ++i)
        stop = UnitFlash::nextPage(stop);
    return UnitFlash::bigEndian(start, 4) + UnitFlash::bigEndian(stop, 4);
}

} // namespace

class TestUploadCases : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { Message::messageNumberPerDevice.clear(); }

    void uploadFlashPages_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("refuseWindow");
        QTest::addColumn<int>("result");
        QTest::newRow("one unit") << 1 << -1 << int(TestCase::RESULT_PASS);
        QTest::newRow("two units") << 2 << -1 << int(TestCase::RESULT_PASS);
        // Refused: fails at once, not after the window's retries (minutes each).
        QTest::newRow("one window refused") << 1 << 30 << int(TestCase::RESULT_FAIL);
        QTest::newRow("no unit") << 0 << -1 << int(TestCase::RESULT_INDETERMINATE);
    }
    void uploadFlashPages()
    {
        QFETCH(int, units);
        QFETCH(int, refuseWindow);
        QFETCH(int, result);

        freshSession(kRefreshMs);
        CaseRig rig;
        for (int i = 0; i < units; ++i)
            rig.addUnit(i == 0 ? kFirst : kSecond);
        QVERIFY(rig.connectUnits());
        QList<int> from;
        for (ThreadedUnit* unit : qAsConst(rig.setupRig.units)) {
            from << unit->requests().size();
            refuseOneOf(unit, "<GetFlashPages>", refuseWindow, -8);
        }

        QCOMPARE(rig.run(2, 60000), result);
        const QStringList lines = logLines(QStringLiteral("TestUploadFlashPages"));
        if (result == TestCase::RESULT_PASS) {
            QVERIFY(lines.contains(QStringLiteral("results part 2: ==============================")));
            QVERIFY(lines.contains(QStringLiteral("success  = ") + QString::number(102 * units)));
            QVERIFY(lines.contains(QStringLiteral("fail     = 0")));
        }
        // The windows go to the units in the order of the connected-unit list.
        const QList<quint64> order = rig.setupRig.devices.getConnectedDeviceSerials();
        for (int u = 0; u < units; ++u) {
            ThreadedUnit* unit = rig.setupRig.units.at(u);
            const int position = order.indexOf(unit->serial());
            const QList<UnitSimulator::Request> sent = unit->requests().mid(from.at(u));
            QCOMPARE(sent.size(), 102);
            QCOMPARE(sent.at(0).tag + sent.at(0).payload, QByteArray("<SetFeature>\x16\x01", 14));
            QCOMPARE(sent.at(1).tag + sent.at(1).payload, QByteArray("<SetFeature>\x16\x00", 14));
            // The window slides by one page per request, across the units.
            for (int pass = 0; pass < 100; ++pass) {
                QCOMPARE(sent.at(2 + pass).tag, QByteArray("<GetFlashPages>"));
                QCOMPARE(sent.at(2 + pass).payload.toHex(), window(pass * units + position).toHex());
            }
        }
        if (result == TestCase::RESULT_FAIL)
            QVERIFY(lines.contains(QStringLiteral("fail     = 1")));
        if (units == 0) {
            // The state refresh reaches a unit that comes later.
            ThreadedUnit* later = rig.addUnit(kFirst);
            QVERIFY(rig.connectUnits());
            QVERIFY(stateRefreshReaches(later, kRefreshMs));
        } else {
            QVERIFY(stateRefreshReaches(rig.setupRig.units.first(), kRefreshMs));
        }
    }

    void invalidAddressRange_data()
    {
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("serveInvalid");
        QTest::addColumn<bool>("otherEngineLast");
        QTest::addColumn<int>("result");
        QTest::newRow("refusing unit") << 1 << false << false << int(TestCase::RESULT_PASS);
        QTest::newRow("two refusing units") << 2 << false << false << int(TestCase::RESULT_PASS);
        QTest::newRow("serving unit") << 1 << true << false << int(TestCase::RESULT_FAIL);
        // The upload controller's state queries (as after an earlier test's upload) queue behind
        // part 1's requests: its answer, not the runner's, ends the traffic of part 1.
        QTest::newRow("another engine's queries last") << 1 << false << true << int(TestCase::RESULT_PASS);
    }
    void invalidAddressRange()
    {
        QFETCH(int, units);
        QFETCH(bool, serveInvalid);
        QFETCH(bool, otherEngineLast);
        QFETCH(int, result);

        // No set-up state refresh may come last by chance where another engine's queries must.
        freshSession(otherEngineLast ? 600000 : kRefreshMs);
        CaseRig rig;
        for (int i = 0; i < units; ++i) {
            ThreadedUnit* unit = rig.addUnit(i == 0 ? kFirst : kSecond);
            unit->call([unit, serveInvalid] { unit->unit->sim.faults().serveInvalidAddresses = serveInvalid; });
        }
        QVERIFY(rig.connectUnits());
        UploadController* upload = rig.setupRig.road.upload.get();
        int otherQueries = 0;
        int queuedAhead = 0;
        QObject context; // the connection ends with this test
        if (otherEngineLast) {
            // Once the test has queued part 1 (it reports running before it does so).
            QObject::connect(
                    rig.runner.get(), &TestController::testCaseSignal, &context,
                    [&](int, int code) {
                        if (code != TestCase::RESULT_RUNNING || otherQueries++ > 0)
                            return;
                        queuedAhead = upload->numberOfScheduledMessages() + int(upload->numberOfActiveMessages());
                        upload->requestDeviceState(kFirst);
                    },
                    Qt::QueuedConnection);
        }

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.run(6, 60000), result);
        QCOMPARE(otherQueries, otherEngineLast ? 1 : 0);
        QVERIFY(rig.setupRig.idle());
        if (otherEngineLast)
            QVERIFY2(queuedAhead >= TestinvalidAddressRange::kPasses, qPrintable(QString::number(queuedAhead)));
        // Refusals end each request on the unit's first answer.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        int served = 0;
        for (ThreadedUnit* unit : qAsConst(rig.setupRig.units))
            unit->call([&] { served += unit->unit->sim.invalidPageReadsServed(); });
        QCOMPARE(served, serveInvalid ? 100 : 0);
        const QString log = logOf(QStringLiteral("TestinvalidAddressRange"));
        const QString counts = QStringLiteral("==============================Accepted invalid addresses: %1Rejected invalid "
                                              "addresses: %2\r\n=Messages:====================success  = %1fail     = %2")
                                   .arg(served)
                                   .arg(250 * units - served);
        QVERIFY2(log.contains(counts), qPrintable(log.right(600)));
        for (int part = 1; part <= 4; ++part)
            QVERIFY(log.contains(QStringLiteral("Success! Part ") + QString::number(part)));
        QVERIFY(!log.contains(QStringLiteral("Success! Part 5")));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUploadCases)
#include "tst_uploadcases.moc"
