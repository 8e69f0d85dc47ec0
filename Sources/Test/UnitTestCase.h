#pragma once
// What the unit tests (1 to 6) share: the controllers the runner holds, the connected units, the
// precondition on their number, the runner's message statistics in the log, and the wait for the
// message engines to be idle.

#include "Controller/AppController.h"
#include "Test/TestCase.h"

#include <QList>

#include <functional>

class Message;
class RecordController;
class SetupController;
class UploadController;

class UnitTestCase : public TestCase
{
    Q_OBJECT

public:
    UnitTestCase(QObject* parent, TestController* testController);

public slots:
    // PartFailed for a message of the runner: the failure lines at once (naming the message and
    // its unit), the end once control is back in the event loop, so that the runner has counted
    // the message for this test and not for the next one, which starts inside this one's end.
    void PartFailedAfterCount();

protected:
    DeviceManager* deviceManager() const;
    MeasurementController* measurementController() const;
    SetupController* setupController() const;
    RecordController* recordController() const;
    UploadController* uploadController() const;
    QList<quint64> connectedSerials() const;

    // The precondition block on the connected units: at least one, or exactly one with
    // `exactlyOne`; the reason of a failure is " needs at least one connected device" or
    // " needs exactly one connected device".
    bool checkConnectedUnits(bool exactlyOne);
    // The common start of part 1: the base run, part 1, RESULT_RUNNING, the running report
    // (`announce`), part 1's start line (`startLine`), and the watch on the connected units'
    // disconnection and silence.
    void beginPart1(bool announce, bool startLine);
    // Queues the message on the runner (end of its unit's queue), so that it counts in the
    // runner's statistics.
    bool scheduleOnRunner(Message* message);
    // "success  = ", "fail     = ", "tAverage = ", "kB/s Average = " with the runner's figures,
    // each followed by a line end when `lineEnds`, else one directly after the other.
    void logStatistics(bool lineEnds);

    // True when no unit has a message queued or in flight (for any engine).
    bool enginesIdle() const;
    // Calls `slot` once, when no unit has a message queued or in flight (in a queued call when
    // that already holds). Idleness is taken from MessageEnginesIdle: an engine reports its own
    // isIdle only when its own message ended the traffic, and the last message of a unit's queue may
    // belong to any engine (the set-up controller's state refresh, the upload controller's
    // queries after an upload). A later wait replaces an earlier one; an ended test waits no more.
    template <typename Test>
    void whenIdle(void (Test::*slot)())
    {
        Test* test = static_cast<Test*>(this);
        waitForIdle([test, slot] { (test->*slot)(); });
    }

private slots:
    void enginesReportIdle();

private:
    void waitForIdle(std::function<void()> action);

    std::function<void()> idleAction;
};
