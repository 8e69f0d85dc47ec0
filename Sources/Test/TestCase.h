#pragma once
// Base of every built-in test. A test opens its log file, checks its preconditions, runs its
// numbered parts (each one a slot, chained on controller and message signals) and ends with an
// end block and testEnded(). The runner (TestController) creates the test, calls start() once
// and books the result when testEnded() arrives.
//
// The log file is TestLog/<Name>_yyyy_MM_dd_hh.mm.ss.log below the storage base path: a fixed
// header, the precondition block, the part lines and the test's own lines, the end block. Lines
// end in "\r\n"; everything written is flushed at once, so the log is complete on disk whenever
// testEnded() is emitted. Optional settings come from TestSettings/<Name>.json.

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "TestLogger.h"

class QFile;
class QTextStream;
class TestController;

class TestCase : public QObject
{
    Q_OBJECT
public:
    enum ResultCode {
        RESULT_INDETERMINATE = -3,
        RESULT_RUNNING = -2,
        RESULT_FAIL = -1,
        RESULT_PASS = 1,
    };
    Q_ENUM(ResultCode)

    // The test numbers of the command line, the test screen and testCaseSignal.
    enum TestType {
        TcNoTestCase = 0,
        TcTestMultipleRecords = 1,
        TcUploadFlashPages = 2,
        TcManySmallMessages = 3,
        TcCurrentValues = 4,
        TcSetupRecordUpload = 5,
        TcInvalidAddressRange = 6,
        TcLoadingTimes = 7,
        TcManyInvalidMessages = 8,
        TcManyProcessings = 9,
        TcKevro = 10,
        TcBigDataKevro = 11,
    };
    Q_ENUM(TestType)

    // QML creates the class only for its enumerations, hence the defaults.
    explicit TestCase(QObject* parent = nullptr, TestController* testController = nullptr);
    ~TestCase() override;

    // "TestCaseEnum" 1.0 (TestType) and "ResultCodeEnum" 1.0 (ResultCode) for the screens.
    static void registerQmlTypes();

    // Opens the log, checks the preconditions, then run() or, when they fail, testEnd().
    void start();
    ResultCode getResult() const { return overallResult; }
    // Why the test did not run: the preconditions it found missing (empty when it ran).
    QString notRunReason() const { return preconditionFailures.join(QStringLiteral("; ")); }
    // What made the test fail (its part, and the unit where one is known); empty while it has not.
    QString failureReason() const { return failureText; }

    virtual bool checkPreconditions();
    // The common start of a run: the runner's statistics reset, the run timer, the start line.
    virtual void run();
    // The class name of the run-time type; it names the log and settings files.
    virtual QString Name() const;
    virtual TestType Id() const;

    // Writing to the log: the text goes to the log file and the debug output.
    TestLogger& log() { return *logger; }
    void logAndDebug(const QString& text);
    // Flushes the log and returns the line end for the caller to write.
    QString endLine();
    // Milliseconds since the run began (0 before), followed by " ms ".
    QString TestTime() const;
    // The current part's name, or " Part " and its number when it has none.
    QString PartName() const;
    QString overallResultString() const;
    quint16 getCurrentTestStep() const { return currentTestStep; }

    void startLogPreconditions();
    void logPreconSuccess();
    void logPreconFailed(const QString& reason);
    void endLogPreconditions();
    void logExecutionStarted();
    void logPartStarted();
    void logPartSuccess();
    // Names the sender of the failure when called inside the delivery of another object's signal.
    void logPartFailed();
    void logTestEnd();
    void flushLog();

    // The test's settings file; ok false (and an empty object) when there is none, ok true and
    // an empty object when its content is not a JSON object.
    QJsonObject readTestSettings(bool* ok = nullptr) const;
    QString getSettingsFilePath() const;

    QString getLogDirectory() const;
    // The log file's name (without folder) chosen when the log opened; before that the name a
    // log opened now would get.
    QString getLogFileName() const;
    // Full path of the open log file; empty when no log file is open.
    QString getLogFilePath() const;

    // The runner that created this test (not owned).
    TestController* getTestController() const { return testController; }

public slots:
    // Fails the test in its current part and ends it; only the first failure counts.
    void PartFailed();
    void PartFailed(quint64 deviceSerial);
    // Writes the end block, flushes the log and emits testEnded(), once: a test that has ended
    // is not ended again.
    virtual void testEnd();
    virtual void testStart();
    // A watched unit went offline while the test waits for it: the part's failure line, the
    // disconnect block, and the test fails (once; a test that has failed or ended ignores it).
    void disconnectFail(quint64 deviceSerial);

signals:
    void testStarted();
    void testEnded();

protected:
    // Fails the test with the disconnect block when one of these units (any unit when the list
    // is empty) goes offline before the test ends.
    void failOnDisconnect(const QList<quint64>& serials = {});
    bool hasEnded() const { return ended; }
    // True once a failure has been logged (the test may still be ending).
    bool hasFailed() const { return failureLogged; }
    // Marks the test as failed; false when it had failed or ended already (the failure is then
    // not to be logged).
    bool markFailed();

    void InitLog();
    bool openTextStream();
    void closeTextStream();

    QTextStream* textLogStream = nullptr;
    QFile* logFile = nullptr;
    TestLogger* logger = nullptr;
    TestController* testController = nullptr;
    ResultCode overallResult = RESULT_INDETERMINATE;
    QStringList testParts;
    quint16 currentTestStep = 0;
    QElapsedTimer runTimer;

private:
    void writeHeader();
    // A free name for a log started now: "_2", "_3" ... before ".log" when the plain one exists.
    QString freeLogFileName() const;

    QString logFileName;
    QString pendingDebugLine;
    QStringList preconditionFailures;
    QList<quint64> watchedUnits;
    bool watchingDisconnects = false;
    bool ended = false;
    bool failureLogged = false;
    QString failureText;
};
