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
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "TestLogger.h"

class QFile;
class QTimer;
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
    // A watched unit is shown as not answering (it has sent nothing for a whole answer time): it
    // is gone for the test, which fails in its current part naming the unit, whatever retries
    // its messages would still allow.
    void unitSilent(quint64 deviceSerial);
    // The set-up controller's set-up failed: the part fails naming the unit, the command and
    // why, as the set-up controller has them.
    void setupFailed();
    // The user ends the running test: it fails in its current part as cancelled, and its end
    // leaves behind what a failed end leaves (units stopped, what it recorded removed).
    void cancel();

signals:
    void testStarted();
    void testEnded();
    // What the test is doing now, for the screen (each part's start reports its name).
    void testProgress(const QString& text);

protected:
    // Fails the test with the disconnect block when one of these units (any unit when the list
    // is empty) goes offline before the test ends.
    void failOnDisconnect(const QList<quint64>& serials = {});
    // Fails the test (unitSilent) when one of these units is gone silent before the test ends:
    // shown as not answering (at once for one that is so already), or, while a message waits
    // for it, nothing heard from it for the answer time that marks a unit as not answering
    // (a unit that stops in the middle of a long answer has no new request to be overdue).
    void failOnSilence(const QList<quint64>& serials);
    // Fails the current part and ends the test (once): the failure line, `logLine` when given,
    // and the failure text "<part> failed: <reason>". False when the test had failed or ended.
    bool failPart(const QString& reason, const QString& logLine = QString());
    // Names the unit in the failure: the log line "Device: << <serial> failed" and the failure
    // text "<part> failed on unit <serial>".
    void nameFailedUnit(quint64 deviceSerial);
    // Takes the host measurement off the host list and removes its files, its samples unloaded
    // first so that no chunk is written back into its folder afterwards: no row is left from
    // which the recording could be uploaded again. False (with a log line) when files are left.
    bool removeHostMeasurement(quint64 measurementId);
    // Reports what the test does now (testProgress).
    void reportProgress(const QString& text) { emit testProgress(text); }
    // What a part's start reports: the part's name.
    virtual QString progressText() const;
    static QString hex(quint64 serial) { return QString::number(serial, 16); }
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
    void unitHeard(quint64 deviceSerial);
    void checkSilence();
    // A free name for a log started now: "_2", "_3" ... before ".log" when the plain one exists.
    QString freeLogFileName() const;

    QString logFileName;
    QString pendingDebugLine;
    QStringList preconditionFailures;
    QList<quint64> watchedUnits;
    QSet<quint64> silenceWatched;
    // Per watched unit: when it was last heard, and since when a message waits for it (ms of
    // silenceClock).
    QHash<quint64, qint64> lastHeard;
    QHash<quint64, qint64> waitingSince;
    QElapsedTimer silenceClock;
    QTimer* silenceCheck = nullptr;
    bool watchingDisconnects = false;
    bool ended = false;
    bool failureLogged = false;
    QString failureText;
};
