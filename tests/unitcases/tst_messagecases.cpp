// The message tests run by the runner against simulated units: the many-small-messages test with
// every query answered or one refused (the state refresh on again either way, and nothing of it
// left for the next test), and the current-values test with every request answered or one
// refused, while the set-up controller's state refresh keeps running.
#include "CaseRig.h"

#include <QtTest/QtTest>

using namespace CaseTest;

namespace {

constexpr quint64 kFirst = 0x51;
constexpr int kRefreshMs = 400;

} // namespace

class TestMessageCases : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { Message::messageNumberPerDevice.clear(); }

    void manySmallMessages_data()
    {
        QTest::addColumn<int>("refuseAfter");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<QStringList>("present");
        QTest::newRow("all answered") << -1 << QList<int> { int(TestCase::RESULT_PASS) }
                                      << QStringList { "results part 1: ==============================",
                                                       "success  = 10000", "fail     = 0",
                                                       "Overall result: Succeeded  result code: 1" };
        // The next test of the batch counts none of the queries the failed one left queued.
        QTest::newRow("one refused, then test 6")
            << 50 << QList<int> { int(TestCase::RESULT_FAIL), int(TestCase::RESULT_PASS) }
            << QStringList { "Fail!Part 1: Send many simple messages failed at ", "Sender of failure:  GetFirmware",
                             "Overall result: Failed  result code: -1" };
    }
    void manySmallMessages()
    {
        QFETCH(int, refuseAfter);
        QFETCH(QList<int>, results);
        QFETCH(QStringList, present);

        freshSession(kRefreshMs);
        CaseRig rig;
        ThreadedUnit* unit = rig.addUnit(kFirst);
        QVERIFY(rig.connectUnits());
        refuseOneOf(unit, "<GetFirmware>", refuseAfter, -9);
        const int from = unit->requests().size();
        QList<int> numbers { 3 };
        if (results.size() > 1)
            numbers << 6;

        QCOMPARE(rig.run(numbers, 180000), results);
        const QStringList lines = logLines(QStringLiteral("TestManySmallMessages"));
        for (const QString& line : present)
            QVERIFY2(linesStartingWith(lines, line) >= 1, qPrintable(line));
        // No state query mixed into the queries.
        const QList<UnitSimulator::Request> sent = unit->requests().mid(from);
        int firstQuery = -1;
        int lastQuery = -1;
        for (int i = 0; i < sent.size(); ++i) {
            if (sent.at(i).tag == "<GetFirmware>") {
                lastQuery = i;
                if (firstQuery < 0)
                    firstQuery = i;
            }
        }
        for (int i = firstQuery; i <= lastQuery; ++i)
            QCOMPARE(sent.at(i).tag, QByteArray("<GetFirmware>"));
        if (refuseAfter < 0)
            QCOMPARE(lastQuery - firstQuery + 1, 10000);
        else
            QVERIFY2(logOf(QStringLiteral("TestinvalidAddressRange")).contains(QStringLiteral("success  = 0fail     = 250")),
                     qPrintable(logOf(QStringLiteral("TestinvalidAddressRange")).right(400)));
        QVERIFY(stateRefreshReaches(unit, kRefreshMs));
    }

    void currentValues_data()
    {
        QTest::addColumn<int>("refuseAfter");
        QTest::addColumn<int>("result");
        QTest::newRow("all answered") << -1 << int(TestCase::RESULT_PASS);
        QTest::newRow("one refused") << 10 << int(TestCase::RESULT_FAIL);
    }
    void currentValues()
    {
        QFETCH(int, refuseAfter);
        QFETCH(int, result);

        freshSession(kRefreshMs);
        CaseRig rig;
        ThreadedUnit* unit = rig.addUnit(kFirst);
        QVERIFY(rig.connectUnits());
        refuseOneOf(unit, "<GetCurVal>", refuseAfter, -4);
        const int from = unit->requests().size();
        QSignalSpy reports(rig.runner.get(), &TestController::testCaseSignal);
        QSignalSpy failures(rig.runner.get(), &TestController::testCaseFailed);

        QCOMPARE(rig.run(4, 120000), result);
        // The test does not announce itself as running.
        QCOMPARE(reports.size(), 1);
        // A failure says what failed, for the test's row on the bench page.
        QCOMPARE(failures.size(), result == TestCase::RESULT_FAIL ? 1 : 0);
        if (result == TestCase::RESULT_FAIL)
            QVERIFY2(failures.at(0).at(1).toString().contains(" failed"), qPrintable(failures.at(0).at(1).toString()));
        const QList<UnitSimulator::Request> queries = requestsOfSince(unit, "<GetCurVal>", from);
        const QList<UnitSimulator::Request> switches = requestsOfSince(unit, "<SetFeature>", from);
        const QString log = logOf(QStringLiteral("TestGetCurrentValues"));
        if (result == TestCase::RESULT_PASS) {
            QCOMPARE(queries.size(), 1000);
            QCOMPARE(queries.first().payload, QByteArray("\x00\x02", 2));
            QCOMPARE(switches.at(switches.size() - 2).payload, QByteArray("\x18\x01", 2));
            QCOMPARE(switches.last().payload, QByteArray("\x18\x00", 2));
            QVERIFY(log.contains(QStringLiteral("\r\n==============================success  = 1002fail     = 0tAverage = ")));
        } else {
            // Ended at the refusal: the queries still queued were dropped, not sent.
            QTest::qWait(300);
            QVERIFY2(requestsOfSince(unit, "<GetCurVal>", from).size() < 1000,
                     qPrintable(QString::number(requestsOfSince(unit, "<GetCurVal>", from).size())));
            QVERIFY(log.contains(QStringLiteral("Overall result: Failed  result code: -1")));
        }
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMessageCases)
#include "tst_messagecases.moc"
