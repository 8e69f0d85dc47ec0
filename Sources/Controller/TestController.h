#pragma once
// The built-in test runner. It creates test cases by number, queues them, runs one at a time
// and books each verdict; after the last one it writes the summary and, with exit-after-test,
// ends the application (exit status 0 when every test passed, 1 otherwise) through its
// replaceable exit handler. It is itself a message engine: messages scheduled on it count in
// its statistics (successes, failures, answer times, data rates), which the test cases read.
// It also offers the test screen bursts of small, invalid and big messages and repeated loads
// or exports of a stored measurement with a memory report. GUI thread only.

#include <QList>
#include <QStringList>
#include <functional>

#include "Controller/AppController.h"
#include "Test/TestCase.h"

class KitModel;
class ProcessorController;
class RecordController;
class SetupController;
class UploadController;

class TestController : public AppController
{
    Q_OBJECT
    // True while a test runs (the screen offers "Cancel" then).
    Q_PROPERTY(bool testing READ isTesting NOTIFY testingChanged)
public:
    // How the application ends after the last test with exit-after-test. The default leaves the
    // event loop with the status, so the program shuts down in its normal order.
    using ExitHandler = std::function<void(int exitCode)>;

    TestController(DeviceManager* devManager, MeasurementController* measurementController,
                   SetupController* setupController, RecordController* recordController,
                   UploadController* uploadController, ProcessorController* processorController,
                   KitModel* kitsModel, QObject* parent = nullptr);
    ~TestController() override;

    void executeTestCase(TestCase* test);

    quint64 getSuccess() const { return success; }
    quint64 getFail() const { return fail; }
    quint64 getTAverage() const;
    quint64 getKbpsAverage() const;
    void resetStatistics();

    DeviceManager* getDeviceManager() const { return devManager; }
    MeasurementController* getMeasurementController() const { return measurementController; }
    SetupController* getSetupController() const { return setupController; }
    RecordController* getRecordController() const { return recordController; }
    UploadController* getUploadController() const { return uploadController; }
    ProcessorController* getProcessorController() const { return processorController; }
    KitModel* getKitsModel() const { return kitsModel; }

    TestCase* getCurrentTest() const { return currentTest; }
    const QList<TestCase*>& getScheduledTests() const { return scheduledTestList; }
    const QStringList& getTestsSucceeded() const { return testsSucceeded; }
    const QStringList& getTestsFailed() const { return testsFailed; }
    TestCase::ResultCode getOverallTestResult() const { return overallTestResult; }
    bool getExitAfterTest() const { return exitAfterTest; }
    bool isTesting() const { return currentTest != nullptr; }

    void setExitHandler(ExitHandler handler);

signals:
    void testCaseSignal(int testCase, int result);
    // A test that ended without running (stopped by its preconditions, or without a verdict),
    // with the preconditions it found missing; sent just before its testCaseSignal.
    void testCaseNotRun(int testCase, const QString& reason);
    // A test that ran and failed, with what failed; sent just before its testCaseSignal.
    void testCaseFailed(int testCase, const QString& reason);
    // What the running test is doing now (its part, for example).
    void testCaseProgress(int testCase, const QString& text);
    void testingChanged();

public slots:
    void scheduleNewTestCase(quint64 TestCaseID);
    void startTesting();
    // The user's Cancel: the tests queued behind the running one are dropped (each reported as
    // not run, "cancelled"), and the running test ends as cancelled.
    void cancelTesting();
    void runTests();
    void setExitAfterTest(bool exitAfterTest);
    void testCaseStarted();
    void testCaseDone();
    void messageDone(quint64 DeviceSerial) override;
    void messageFailed(quint64 DeviceSerial) override;

    void testManySmallMessages();
    void testInvalidMessages();
    void testManyBigMessages();
    void testManyMeasurementLoads();
    void testManyExports();

private:
    // The connected units' serials, each announced with "Start comTest on sensor: ".
    QList<quint64> startBurst();
    // Loads (true) or exports the last host measurement `repeats` times and reports memory.
    void measurementMemoryReport(bool load, int repeats);
    // Drops this runner's messages still queued or in flight, so they neither run on nor count
    // in the next test's statistics.
    void dropOwnMessages();
    void writeSummary();

    SetupController* setupController = nullptr;
    RecordController* recordController = nullptr;
    UploadController* uploadController = nullptr;
    ProcessorController* processorController = nullptr;
    KitModel* kitsModel = nullptr;

    QList<TestCase*> scheduledTestList;
    TestCase* currentTest = nullptr;
    TestCase::ResultCode overallTestResult = TestCase::RESULT_INDETERMINATE;
    QStringList testsSucceeded;
    QStringList testsFailed;
    bool exitAfterTest = false;

    quint64 success = 0;
    quint64 fail = 0;
    quint64 answerTimeTotal = 0;
    double kBpsTotal = 0.0;

    ExitHandler exitHandler;
};
