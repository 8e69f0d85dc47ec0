// The message tests of the runner with a unit that hangs in their middle (its thread stopped as a
// process on SIGSTOP, its link still there): each test fails once the unit is shown as not
// answering (the answer time made short), in the part it was in, naming the unit, instead of
// waiting out its messages' retries; the runner has nothing of it left queued. The unit is let go
// at the end and is asked nothing more of the test.
#include "CaseRig.h"

#include <QtTest/QtTest>

#include <memory>

using namespace CaseTest;

namespace {

constexpr quint64 kFirst = 0x51;
constexpr quint64 kFrozen = 0xA2;
constexpr int kAnswerOverdueMs = 1500;

} // namespace

class TestFrozenUnitCases : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { Message::messageNumberPerDevice.clear(); }

    void frozenUnitFailsTheTestNamingIt_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("logName");
        QTest::newRow("many flash pages") << int(TestCase::TcUploadFlashPages) << QByteArray("<GetFlashPages>") << 5
                                          << "Part 2: Disable ComTest, Upload Data Pages" << "TestUploadFlashPages";
        // An unanswered request is no refusal.
        QTest::newRow("invalid address range")
                << int(TestCase::TcInvalidAddressRange) << QByteArray("<GetFlashPage>") << 5
                << "Part 1: Too big address" << "TestinvalidAddressRange";
        QTest::newRow("many small messages") << int(TestCase::TcManySmallMessages) << QByteArray("<GetFirmware>")
                                             << 100 << "Part 1: Send many simple messages" << "TestManySmallMessages";
    }
    void frozenUnitFailsTheTestNamingIt()
    {
        QFETCH(int, number);
        QFETCH(QByteArray, tag);
        QFETCH(int, after);
        QFETCH(QString, part);
        QFETCH(QString, logName);

        freshSession();
        CaseRig rig;
        rig.addUnit(kFirst);
        ThreadedUnit* frozen = rig.addUnit(kFrozen);
        QVERIFY(rig.connectUnits());
        // Let go however the function ends: the rig's end asks every unit for its state.
        const std::unique_ptr<ThreadedUnit, void (*)(ThreadedUnit*)> letGo(frozen, [](ThreadedUnit* u) { u->thaw(); });
        rig.setupRig.devices.setAnswerOverdueMs(kAnswerOverdueMs);
        QSignalSpy reports(rig.runner.get(), &TestController::testCaseSignal);
        QSignalSpy failures(rig.runner.get(), &TestController::testCaseFailed);
        const int before = frozen->requestsOf(tag);

        rig.runner->scheduleNewTestCase(quint64(number));
        rig.runner->startTesting();
        QVERIFY(QTest::qWaitFor([&] { return frozen->requestsOf(tag) >= before + after; }, 60000));
        frozen->freeze();
        // Ends well before the frozen unit's messages would have used up their retries.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.runner->getCurrentTest(), 45000);
        frozen->thaw();
        QCOMPARE(reports.last().at(1).toInt(), int(TestCase::RESULT_FAIL));
        QCOMPARE(failures.size(), 1);
        const QString reason = failures.at(0).at(1).toString();
        QCOMPARE(reason, part + " failed: unit a2 does not answer");
        const QString log = logOf(logName);
        QVERIFY2(log.contains("Fail!" + part + " failed at "), qPrintable(log.right(800)));
        QVERIFY2(log.contains("Device: << a2 does not answer\r\n"), qPrintable(log.right(800)));
        QCOMPARE(log.count("====Test ended :==========="), 1);
        // Nothing of the test is left for the units.
        QCOMPARE(rig.runner->numberOfScheduledMessages(), 0);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestFrozenUnitCases)
#include "tst_frozenunitcases.moc"
