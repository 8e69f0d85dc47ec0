/*
 * Runs queued test cases one after another and holds the message bursts and memory measurements
 * that can be started on their own. Scheduling only appends to the list; starting takes the first
 * entry, and the end of a test removes it and starts the next from the same slot until the list is
 * empty. The running test stays in the list until it ends, and the current-test pointer tells
 * whether a run is going on. Bursts queue their messages and return; the result slots then add up
 * the counts, times and rates from which the averages are read.
 */
#include "TestController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include "Communication/Messages/GetFirmware.h"
#include "Communication/Messages/GetFlashPageTest.h"
#include "Communication/Messages/InvalidMessage.h"
#include "Communication/Messages/Message.h"
#include "Communication/Messages/SetFeature.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/FlashAddress.h"
#include "Datalayer/Measurement.h"
#include "FirmwareCommon/common.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "Test/TestCaseFactory.h"
#include "VelkorHelper.h"

// The default exit handler posts the exit instead of calling it, so testCaseDone() returns first.
// It also works for a run that ends before the event loop is up, since QCoreApplication::exit()
// does nothing without a running loop.
TestController::TestController(DeviceManager* devManager, MeasurementController* measurementController,
                               SetupController* setupController, RecordController* recordController,
                               UploadController* uploadController, ProcessorController* processorController,
                               KitModel* kitsModel, QObject* parent)
    : AppController(devManager, measurementController, parent),
      setupController(setupController),
      recordController(recordController),
      uploadController(uploadController),
      processorController(processorController),
      kitsModel(kitsModel),
      exitHandler([](int exitCode) {
          // Leaves the event loop once it runs; main() then shuts the program down in order.
          QMetaObject::invokeMethod(
                  QCoreApplication::instance(), [exitCode] { QCoreApplication::exit(exitCode); },
                  Qt::QueuedConnection);
      })
{
}

// This covers the running test too, as it stays in the list until testCaseDone() takes it out.
TestController::~TestController()
{
    // Queued tests are children and go with the runner; none may report into it meanwhile.
    for (TestCase* test : qAsConst(scheduledTestList))
        test->disconnect(this);
}

// An empty handler is allowed: testCaseDone() checks it and then leaves the program running.
void TestController::setExitHandler(ExitHandler handler) { exitHandler = std::move(handler); }

// The same id may be queued twice, each time as a test object of its own. An unknown id is logged
// and leaves the list as it was.
void TestController::scheduleNewTestCase(quint64 TestCaseID)
{
    TestCase* test = createTestCase(TestCaseID, this);
    if (!test) {
        qDebug().noquote() << "No such TestCaseID: " + QString::number(TestCaseID) + ".";
        return;
    }
    scheduledTestList.append(test);
}

void TestController::startTesting()
{
    // During a run nothing needs starting: testCaseDone() goes on to whatever has been appended
    // meanwhile.
    if (currentTest || scheduledTestList.isEmpty())
        return;
    executeTestCase(scheduledTestList.first());
}

void TestController::runTests()
{
    scheduleNewTestCase(TestCase::TcSetupRecordUpload);
    startTesting();
}

void TestController::setExitAfterTest(bool exitAfterTest) { this->exitAfterTest = exitAfterTest; }

void TestController::cancelTesting()
{
    // The loop walks a copy because it removes entries from the member list.
    const QList<TestCase*> queued = scheduledTestList;
    for (TestCase* test : queued) {
        // The running test is left to its own cancel(), so its end goes through testCaseDone()
        // like any other. By then the waiting tests are off the list, so that slot closes the run
        // instead of starting the next one.
        if (test == currentTest)
            continue;
        scheduledTestList.removeOne(test);
        emit testCaseNotRun(int(test->Id()), tr("cancelled"));
        emit testCaseSignal(int(test->Id()), int(TestCase::RESULT_INDETERMINATE));
        test->deleteLater();
    }
    if (currentTest)
        currentTest->cancel();
}

void TestController::executeTestCase(TestCase* test)
{
    const bool wasTesting = currentTest != nullptr;
    currentTest = test;
    // Direct connections run these slots inside the test's own emit, so the verdict is read and
    // the next test started before the emit returns.
    connect(test, &TestCase::testStarted, this, &TestController::testCaseStarted, Qt::DirectConnection);
    connect(test, &TestCase::testEnded, this, &TestController::testCaseDone, Qt::DirectConnection);
    connect(test, &TestCase::testProgress, this,
            [this, test](const QString& text) { emit testCaseProgress(int(test->Id()), text); });
    if (!wasTesting)
        emit testingChanged();
    // Starting comes last: a test that ends within start() is already finished and replaced when
    // the call returns, so nothing after it may rely on currentTest.
    test->start();
}

void TestController::testCaseStarted()
{
    if (currentTest)
        emit testCaseSignal(int(currentTest->Id()), int(currentTest->getResult()));
}

void TestController::testCaseDone()
{
    TestCase* test = currentTest;
    if (!test)
        return;
    const int result = int(test->getResult());
    // A test stopped by its preconditions did not run, whatever its verdict says.
    const QString notRun = test->notRunReason();
    // The not-run reason outranks the verdict. A test stopped by its preconditions with a failing
    // verdict emits testCaseNotRun and no testCaseFailed, yet testCaseSignal still carries the
    // failing verdict.
    if (!notRun.isEmpty() || result == TestCase::RESULT_INDETERMINATE)
        emit testCaseNotRun(int(test->Id()), notRun);
    else if (result < TestCase::RESULT_PASS)
        emit testCaseFailed(int(test->Id()), test->failureReason());
    emit testCaseSignal(int(test->Id()), result);

    const QString entry = test->Name() + QLatin1Char('_') + QString::number(int(test->Id())) + QStringLiteral("; ");
    if (result < TestCase::RESULT_PASS) {
        // One failure settles the run, as no later pass sets this back: a fail followed by a pass
        // still gives exit code 1.
        overallTestResult = TestCase::RESULT_FAIL;
        testsFailed.append(entry);
    } else {
        testsSucceeded.append(entry);
    }

    scheduledTestList.removeOne(test);
    // The test is still on the call stack here, inside its emit, so it is cut off from all
    // listeners now and deleted only later by the event loop.
    test->disconnect();
    test->deleteLater();
    currentTest = nullptr;
    // What the test left queued on the runner neither runs on nor counts for the next test.
    disposeOwnMessages();

    if (!scheduledTestList.isEmpty()) {
        executeTestCase(scheduledTestList.first());
        return;
    }
    emit testingChanged();
    writeSummary();
    if (exitAfterTest && exitHandler)
        exitHandler(overallTestResult == TestCase::RESULT_FAIL ? 1 : 0);
}

void TestController::writeSummary()
{
    qDebug() << "All scheduled tests completed.";
    qDebug() << "Tests Failed: " << testsFailed;
    qDebug() << "Tests Succeeded: " << testsSucceeded;
    qDebug() << "Overall Test Result " << int(overallTestResult);
}

void TestController::messageDone(quint64 DeviceSerial)
{
    auto* message = qobject_cast<Message*>(sender());
    quint64 answerTime = 0;
    double dataRate = 0.0;
    if (message) {
        answerTime = message->GetAnswerTime();
        dataRate = message->getDataRate();
    }
    AppController::messageDone(DeviceSerial);
    // A result that arrives after its test has ended (and dropped the message) counts for nobody.
    if (message && message->wantsToAbort())
        return;
    // A sender that is not a Message also counts as a success, with time 0 and rate 0.0.
    ++success;
    answerTimeTotal += answerTime;
    kBpsTotal += dataRate;
}

// A failure adds neither time nor rate, so the averages cover successful messages only.
void TestController::messageFailed(quint64 DeviceSerial)
{
    AppController::messageFailed(DeviceSerial);
    auto* message = qobject_cast<Message*>(sender());
    if (message && message->wantsToAbort())
        return;
    ++fail;
}

// Whole-number division drops the remainder: times 10 and 11 give 21 / 2 = 10. Without a success
// the result is 0 instead of a division by zero.
quint64 TestController::getTAverage() const { return success == 0 ? 0 : answerTimeTotal / success; }

quint64 TestController::getKbpsAverage() const
{
    // The sum stays fractional until the end: rates 100.5 and 101.0 give 100.75, returned as 100.
    return success == 0 ? 0 : quint64(kBpsTotal / double(success));
}

void TestController::resetStatistics()
{
    success = 0;
    fail = 0;
    answerTimeTotal = 0;
    kBpsTotal = 0.0;
}

// Without a device manager the list is empty, so a burst sends nothing but has still cleared the
// statistics.
QList<quint64> TestController::startBurst()
{
    resetStatistics();
    const QList<quint64> serials = devManager ? devManager->getConnectedDeviceSerials() : QList<quint64>();
    return serials;
}

void TestController::testManySmallMessages()
{
    // The range expression is evaluated once, so the statistics are reset before the first unit
    // and not between units. Three connected units get 3000 messages, counted together.
    for (quint64 serial : startBurst()) {
        qDebug().noquote() << "Start comTest on sensor: " + QString::number(serial, 16);
        for (int i = 0; i < 1000; ++i)
            scheduleMessage(new GetFirmware(serial), false);
    }
}

void TestController::testInvalidMessages()
{
    for (quint64 serial : startBurst()) {
        qDebug().noquote() << "Start comTest on sensor: " + QString::number(serial, 16);
        for (int i = 0; i < 5; ++i)
            scheduleMessage(new InvalidMessage(serial), false);
    }
}

void TestController::testManyBigMessages()
{
    const FlashAddress page(0, 3, 0);
    for (quint64 serial : startBurst()) {
        qDebug().noquote() << "Start comTest on sensor: " + QString::number(serial, 16);
        // The feature is queued ahead of the page requests, which makes 1001 messages for each
        // unit.
        scheduleMessage(new SetFeature(serial, INDEX_FEATURE_COM_TEST, true), false);
        for (int i = 0; i < 1000; ++i)
            scheduleMessage(new GetFlashPageTest(serial, page, page), false);
    }
}

void TestController::testManyMeasurementLoads() { measurementMemoryReport(true, 100); }

void TestController::testManyExports() { measurementMemoryReport(false, 50); }

void TestController::measurementMemoryReport(bool load, int repeats)
{
    success = 0;
    fail = 0;
    const QList<Measurement*> measurements =
            measurementController ? measurementController->getMeasurementsOnHost() : QList<Measurement*>();
    // This return also covers a null controller, which yields an empty list; last() and the export
    // below depend on it.
    if (measurements.isEmpty()) {
        qCDebug(vkTesting) << "No measurement on the host to test";
        return;
    }
    VelkorHelper* helper = VelkorHelper::getInstance();
    const int memoryBefore = helper->getRamUsageMB();
    Measurement* measurement = measurements.last();
    int memoryDuring = memoryBefore;
    for (int i = 0; i < repeats; ++i) {
        if (load)
            measurement->parallelLoadMeasurementDataFromDisk();
        else
            measurementController->exportMeasurement(measurement);
        // Overwritten on each pass, so the report shows the reading after the last repeat, not the
        // peak.
        memoryDuring = helper->getRamUsageMB();
    }
    qCDebug(vkTesting) << "test done, cleanup memory";
    // Events are processed before the final reading, so memory given back by queued work can show
    // in it.
    Helper::delayProcessEvents(5);
    qCDebug(vkTesting) << "test done, memory cleanup done";
    const int memoryAfter = helper->getRamUsageMB();

    const QVector<quint64> counters = helper->objectCounters();
    const QString rule(40, QLatin1Char('='));
    qCDebug(vkTesting).noquote() << rule;
    if (load)
        qCDebug(vkTesting) << "Loads done:    \t" << repeats;
    else
        qCDebug(vkTesting) << "Exports done:    \t" << repeats;
    qCDebug(vkTesting) << "Memory before: \t" << memoryBefore;
    qCDebug(vkTesting) << "Memory during: \t" << memoryDuring;
    qCDebug(vkTesting) << "Memory after: \t" << memoryAfter;
    // The counters are read in pairs, 0 and 1, 2 and 3, 4 and 5; value() yields 0 for an index
    // beyond the end of the vector.
    qCDebug(vkTesting) << "Tracks \t" << counters.value(0) << "\t/\t" << counters.value(1);
    qCDebug(vkTesting) << "TrackLists \t" << counters.value(2) << "\t/\t" << counters.value(3);
    qCDebug(vkTesting) << "Measurements \t" << counters.value(4) << "\t/\t" << counters.value(5);
    qCDebug(vkTesting).noquote() << rule;
}
