// The test runner: numbers without a test case, the queue and its order, verdict lists and
// summary, start reports, the end of the application after the run, message statistics and the
// message bursts against simulated units on pseudo-terminals.

#include "Controller/ProcessorController.h"
#include "Controller/TestController.h"
#include "Test/TestCaseFactory.h"
#include "Test/TestLoadingTimes.h"
#include "support/EventWait.h"
#include "support/LogCapture.h"
#include "VelkorHelper.h"
#include "upload/UploadRig.h"

#include <QtTest/QtTest>
#include <memory>

using UploadTest::ThreadedUnit;
using UploadTest::UploadRig;

namespace {

// A runner over the unit road of the upload tests, with the processor controller; its end of
// the application is recorded instead of carried out.
struct RunnerRig
{
    // Declared first because the controllers below take pointers to its members; members are built
    // in this order and destroyed in reverse, so the runner goes before what it uses.
    UploadRig road;
    ProcessorController processors { &road.measurements };
    TestController runner { &road.devices, &road.measurements, nullptr, road.record.get(), road.upload.get(),
                            &processors, nullptr };
    // Exit codes in the order they were requested. An empty list means the application would have
    // stayed open, and two entries would show a repeated exit.
    QList<int> exits;
    // (test number, result) as testCaseSignal reports them.
    QList<QPair<int, int>> reports;
    // (test number, reason) of the tests that did not run, as testCaseNotRun reports them.
    QList<QPair<int, QString>> notRun;

    // The handler and both connections capture this, so a rig has to stay where it was built; each
    // test keeps it as a local variable.
    RunnerRig()
    {
        runner.setExitHandler([this](int code) { exits.append(code); });
        QObject::connect(&runner, &TestController::testCaseSignal,
                         [this](int test, int result) { reports.append({ test, result }); });
        QObject::connect(&runner, &TestController::testCaseNotRun,
                         [this](int test, const QString& reason) { notRun.append({ test, reason }); });
    }
    // Numbers of the finished tests in order of their end. The reports (7, -2), (7, 1), (9, -3)
    // give 7, 9: the first is only the start report, while a test that failed its preconditions
    // counts as finished.
    QList<int> finalReports() const
    {
        QList<int> tests;
        for (const auto& report : reports) {
            if (report.second != TestCase::RESULT_RUNNING)
                tests.append(report.first);
        }
        return tests;
    }
};

// The captured log lines without their category.
QStringList plainLines(const VelkorTest::LogCapture& capture)
{
    QStringList lines;
    // Cuts everything up to the first space, so expected texts can be compared without knowing the
    // category; a line without a space becomes empty.
    for (const QString& line : capture.all())
        lines.append(line.section(' ', 1));
    return lines;
}

// Keeps order and duplicates, so "7,9,7" gives three entries. Text that is no number becomes 0,
// which has no test case.
QList<quint64> numbers(const QString& list)
{
    QList<quint64> out;
    for (const QString& part : list.split(','))
        out.append(part.toULongLong());
    return out;
}

// Whether every number has a test case in this build.
bool allBuilt(const QList<quint64>& tests)
{
    for (quint64 id : tests) {
        // The factory answers an unknown number with null. The object is built only to find that
        // out and is deleted at once, without being started.
        std::unique_ptr<TestCase> test(createTestCase(id, nullptr));
        if (!test)
            return false;
    }
    return true;
}

} // namespace

// Each function builds its own RunnerRig, schedules numbers, calls startTesting() and lets the
// event loop run until finalReports() has an entry for every scheduled test. Only then are the
// verdict lists, log lines and exits compared.
class TestTestController : public QObject
{
    Q_OBJECT

private slots:
    // A static setting, made once before the first function, so it applies to each loading-times
    // test that the runners create later.
    void initTestCase() { TestLoadingTimes::setSampleCount(1000); }
    void init()
    {
        UploadTest::freshSession(2);
        VelkorHelper::assureAllDirectoriesExist();
    }

    void numbersWithoutTestCase_data();
    void numbersWithoutTestCase();
    void queueRunsInOrder_data();
    void queueRunsInOrder();
    void summaryAndExit_data();
    void summaryAndExit();
    void startReportedBeforeEndAndStartTestingWhileRunning();
    void statisticsWithoutMessages();
    void reportsWithoutMeasurement();
    void manySmallMessagesOnTwoUnits();
    void messagesLeftByATestAreDropped();
};

void TestTestController::numbersWithoutTestCase_data()
{
    QTest::addColumn<quint64>("number");
    QTest::newRow("0") << quint64(0);
    QTest::newRow("8, the invalid-message burst") << quint64(8);
    QTest::newRow("12") << quint64(12);
    // Wraps to 18446744073709551615, the largest unsigned 64-bit value, and has to be refused and
    // logged in that form.
    QTest::newRow("negative read as unsigned") << quint64(-1);
}

void TestTestController::numbersWithoutTestCase()
{
    QFETCH(quint64, number);
    RunnerRig rig;
    VelkorTest::LogCapture capture;
    // Switched on to show that starting an empty queue is not the end of a run: no exit may be
    // requested.
    rig.runner.setExitAfterTest(true);
    rig.runner.scheduleNewTestCase(number);
    QVERIFY(plainLines(capture).contains("No such TestCaseID: " + QString::number(number) + "."));
    QVERIFY(rig.runner.getScheduledTests().isEmpty());
    rig.runner.startTesting();
    // Gives calls queued by startTesting() their turn; without it the two checks below could pass
    // simply because nothing had been delivered yet.
    QCoreApplication::processEvents();
    QVERIFY(rig.reports.isEmpty());
    QVERIFY(rig.exits.isEmpty());
}

void TestTestController::queueRunsInOrder_data()
{
    QTest::addColumn<QString>("tests");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QStringList>("succeeded");
    QTest::addColumn<QList<int>>("notRun");
    // Without a unit and without a measurement, tests 1, 3, 5 and 9 fail their preconditions
    // (3 with a failed verdict, the others without one): none of them ran.
    QTest::newRow("1,3,5,9") << "1,3,5,9"
                             << QStringList { "TestMultipleRecords_1; ", "TestManySmallMessages_3; ",
                                              "TestSetupRecordUpload_5; ", "TestProcess_9; " }
                             << QStringList {} << QList<int> { 1, 3, 5, 9 };
    // The same number may be queued twice. Both runs take place and each adds its own entry, and
    // the failure of 9 between them does not stop the queue.
    QTest::newRow("7,9,7") << "7,9,7" << QStringList { "TestProcess_9; " }
                           << QStringList { "TestLoadingTimes_7; ", "TestLoadingTimes_7; " } << QList<int> { 9 };
}

void TestTestController::queueRunsInOrder()
{
    QFETCH(QString, tests);
    QFETCH(QStringList, failed);
    QFETCH(QStringList, succeeded);
    QFETCH(QList<int>, notRun);
    // A number without a test case never enters the queue, so this names the cause early instead
    // of leaving a mismatch in the counts below.
    QVERIFY2(allBuilt(numbers(tests)), "a test case of the row is not built");
    RunnerRig rig;
    for (quint64 id : numbers(tests))
        rig.runner.scheduleNewTestCase(id);
    QCOMPARE(rig.runner.getScheduledTests().size(), numbers(tests).size());
    QVERIFY(rig.reports.isEmpty()); // scheduling starts nothing
    rig.runner.startTesting();
    // Waits for the count alone, so a wrong order or verdict fails in the precise comparisons that
    // follow and not as a timeout.
    QVERIFY(QTest::qWaitFor([&] { return rig.finalReports().size() == numbers(tests).size(); }, 20000));
    QList<int> expected;
    for (quint64 id : numbers(tests))
        expected.append(int(id));
    QCOMPARE(rig.finalReports(), expected);
    QCOMPARE(rig.runner.getTestsFailed(), failed);
    QCOMPARE(rig.runner.getTestsSucceeded(), succeeded);
    QList<int> reportedNotRun;
    for (const auto& report : rig.notRun) {
        reportedNotRun.append(report.first);
        // Checks only the start of the reason, as the wording differs from test to test; one full
        // text is compared in startReportedBeforeEndAndStartTestingWhileRunning().
        QVERIFY2(report.second.startsWith("needs "), qPrintable(report.second));
    }
    QCOMPARE(reportedNotRun, notRun);
    QVERIFY(rig.runner.getScheduledTests().isEmpty());
    QCOMPARE(rig.runner.getCurrentTest(), nullptr);
}

void TestTestController::summaryAndExit_data()
{
    QTest::addColumn<QString>("tests");
    QTest::addColumn<bool>("exitAfterTest");
    QTest::addColumn<QStringList>("summary");
    QTest::addColumn<QList<int>>("exits");
    // The parentheses and quotes come from the debug output of a string list. The number in the
    // last line is not the exit code: -3 goes with exit 0 here, and -1 with exit 1 below.
    const QStringList passed { "All scheduled tests completed.", "Tests Failed:  ()",
                               "Tests Succeeded:  (\"TestLoadingTimes_7; \")", "Overall Test Result  -3" };
    const QStringList failed { "All scheduled tests completed.",
                               "Tests Failed:  (\"TestProcess_9; \")",
                               "Tests Succeeded:  (\"TestLoadingTimes_7; \")", "Overall Test Result  -1" };
    QTest::newRow("all passed, exit 0") << "7" << true << passed << QList<int> { 0 };
    // Test 9 never ran, yet its unmet precondition puts it among the failed tests and is enough to
    // turn the exit code to 1.
    QTest::newRow("one failed, exit 1") << "7,9" << true << failed << QList<int> { 1 };
    QTest::newRow("without exit-after-test the program stays") << "7,9" << false << failed << QList<int> {};
}

void TestTestController::summaryAndExit()
{
    QFETCH(QString, tests);
    QFETCH(bool, exitAfterTest);
    QFETCH(QStringList, summary);
    QFETCH(QList<int>, exits);
    RunnerRig rig;
    rig.runner.setExitAfterTest(exitAfterTest);
    // Installed before anything is scheduled, so it sees the summary, which is logged during the
    // wait below.
    VelkorTest::LogCapture capture;
    for (quint64 id : numbers(tests))
        rig.runner.scheduleNewTestCase(id);
    rig.runner.startTesting();
    QVERIFY(QTest::qWaitFor([&] { return rig.finalReports().size() == numbers(tests).size(); }, 20000));
    const QStringList lines = plainLines(capture);
    const int first = lines.indexOf(summary.first());
    QVERIFY(first >= 0);
    // Takes four lines in a row, so another message logged between the summary lines would fail
    // the test.
    QCOMPARE(lines.mid(first, 4), summary);
    QCOMPARE(rig.exits, exits);
}

void TestTestController::startReportedBeforeEndAndStartTestingWhileRunning()
{
    RunnerRig rig;
    // Two entries for each start, taken before and after the extra start request. The pointers are
    // only compared with each other and never followed, as a finished test may be gone by then.
    QList<TestCase*> runningAtStart;
    QObject context; // the connection ends with this test
    // A start request while a test runs changes nothing: the queue goes on in order.
    connect(&rig.runner, &TestController::testCaseSignal, &context, [&rig, &runningAtStart](int, int result) {
        if (result == TestCase::RESULT_RUNNING) {
            runningAtStart.append(rig.runner.getCurrentTest());
            // Called from inside the report of a start, when a test is current and others still
            // wait: a runner that took the next one now would change getCurrentTest() or the order
            // of the reports.
            rig.runner.startTesting();
            runningAtStart.append(rig.runner.getCurrentTest());
        }
    });
    rig.runner.scheduleNewTestCase(TestCase::TcLoadingTimes);
    rig.runner.scheduleNewTestCase(TestCase::TcManyProcessings);
    rig.runner.scheduleNewTestCase(TestCase::TcLoadingTimes);
    rig.runner.startTesting();
    QVERIFY(QTest::qWaitFor([&] { return rig.finalReports().size() == 3; }, 20000));
    // A test whose preconditions fail is never reported as running.
    const QList<QPair<int, int>> expected { { 7, -2 }, { 7, 1 }, { 9, -3 }, { 7, -2 }, { 7, 1 } };
    // The codes are -2 for running, 1 for passed and -3 for indeterminate. Each 7 has a start and
    // an end, the 9 between them only its end.
    QCOMPARE(rig.reports, expected);
    // The one that did not run says why.
    const QList<QPair<int, QString>> notRun { { 9, "needs at least one measurement on the host with a KEVRO kit" } };
    QCOMPARE(rig.notRun, notRun);
    // Two tests reported a start, each adding two pointers; test 9 adds none because it was never
    // reported as running.
    QCOMPARE(runningAtStart.size(), 4);
    QCOMPARE(runningAtStart.at(0), runningAtStart.at(1));
    QCOMPARE(runningAtStart.at(2), runningAtStart.at(3));
}

void TestTestController::statisticsWithoutMessages()
{
    RunnerRig rig;
    QCOMPARE(rig.runner.getSuccess(), quint64(0));
    QCOMPARE(rig.runner.getFail(), quint64(0));
    // With no message sent there is nothing to divide by, so both averages have to come out as 0.
    QCOMPARE(rig.runner.getTAverage(), quint64(0));
    QCOMPARE(rig.runner.getKbpsAverage(), quint64(0));
}

void TestTestController::reportsWithoutMeasurement()
{
    RunnerRig rig;
    VelkorTest::LogCapture capture;
    rig.runner.testManyMeasurementLoads();
    rig.runner.testManyExports();
    // One line for each of the two calls: both give up before doing any work, so neither "done"
    // line may appear.
    QCOMPARE(plainLines(capture).count("No measurement on the host to test"), 2);
    QVERIFY(!capture.contains("Loads done:"));
    QVERIFY(!capture.contains("Exports done:"));
}

void TestTestController::manySmallMessagesOnTwoUnits()
{
    RunnerRig rig;
    // The serial is logged in hexadecimal without a prefix, so 0x1111 is looked for as "1111"
    // below.
    ThreadedUnit* first = rig.road.addUnit(0x1111);
    ThreadedUnit* second = rig.road.addUnit(0x2222);
    QVERIFY(rig.road.connectUnits());
    VelkorTest::LogCapture capture;
    rig.runner.testManySmallMessages();
    QVERIFY(capture.contains("Start comTest on sensor: 1111"));
    QVERIFY(capture.contains("Start comTest on sensor: 2222"));
    // Each unit gets 1000 messages. Failed ones count towards the 2000 as well, so a lost message
    // ends the wait and shows up in the next comparison instead of running into the two-minute
    // limit.
    QVERIFY(VelkorTest::waitWithoutPause([&] { return rig.runner.getSuccess() + rig.runner.getFail() == 2000; },
                                         120000));
    QCOMPARE(rig.runner.getSuccess(), quint64(2000));
    QVERIFY(rig.runner.getTAverage() >= 1);
    // A lower bound, because a unit may be asked for its firmware outside the burst or more than
    // once for a message.
    QVERIFY(first->requestsOf("<GetFirmware>") >= 1000);
    QVERIFY(second->requestsOf("<GetFirmware>") >= 1000);
}

void TestTestController::messagesLeftByATestAreDropped()
{
    RunnerRig rig;
    rig.road.addUnit(0x1111);
    QVERIFY(rig.road.connectUnits());
    rig.runner.testManySmallMessages();
    // Five answers prove that the burst is under way while most of its messages are still queued,
    // which is the state the test's end has to clear.
    QVERIFY(QTest::qWaitFor([&] { return rig.runner.getSuccess() >= 5; }, 20000));
    rig.runner.scheduleNewTestCase(TestCase::TcLoadingTimes);
    rig.runner.startTesting();
    QTRY_COMPARE_WITH_TIMEOUT(rig.finalReports(), QList<int> { 7 }, 20000);
    // The test's end dropped what the burst still had queued: nothing runs on or counts.
    QCOMPARE(rig.runner.numberOfScheduledMessages(), 0);
    // Taken after the test's end. The pause below keeps the event loop running, so an answer or a
    // failure that still arrived would be counted and change the sum.
    const quint64 counted = rig.runner.getSuccess() + rig.runner.getFail();
    QTest::qWait(300);
    QCOMPARE(rig.runner.getSuccess() + rig.runner.getFail(), counted);
}

VELKOR_TEST_GUILESS_MAIN(TestTestController)
#include "tst_testcontroller.moc"
