/*
 * Gives the unit tests a common start, access to the controllers through testController and a
 * one-shot wait for quiet message engines. waitForIdle stores one action; the shared idle signal,
 * or a queued call when there is no traffic, leads to enginesReportIdle, which runs the action if
 * the test is still going and idleness still holds. An action may register the next wait, and so a
 * test chains its parts.
 */
#include "UnitTestCase.h"

#include "Communication/Messages/Message.h"
#include "Controller/DeviceManager.h"
#include "Controller/MessageEnginesIdle.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"

UnitTestCase::UnitTestCase(QObject* parent, TestController* testController)
    : TestCase(parent, testController)
{
}

// Meant to run as a slot of the message's signal: on a direct call sender() is null and no unit is
// named. When markFailed returns false, nothing is logged and no second end is queued.
void UnitTestCase::PartFailedAfterCount()
{
    const auto* message = qobject_cast<const Message*>(sender());
    if (!markFailed())
        return;
    logPartFailed();
    if (message)
        nameFailedUnit(message->getDeviceSerial());
    overallResult = RESULT_FAIL;
    QMetaObject::invokeMethod(this, &TestCase::testEnd, Qt::QueuedConnection);
}

DeviceManager* UnitTestCase::deviceManager() const
{
    return testController->getDeviceManager();
}

MeasurementController* UnitTestCase::measurementController() const
{
    return testController->getMeasurementController();
}

SetupController* UnitTestCase::setupController() const
{
    return testController->getSetupController();
}

RecordController* UnitTestCase::recordController() const
{
    return testController->getRecordController();
}

UploadController* UnitTestCase::uploadController() const
{
    return testController->getUploadController();
}

// Without a device manager the list is empty, so the precondition on it fails and loops over it
// queue nothing.
QList<quint64> UnitTestCase::connectedSerials() const
{
    DeviceManager* devices = deviceManager();
    return devices ? devices->getConnectedDeviceSerials() : QList<quint64>();
}

// Two connected units pass with exactlyOne false and fail with it true; no unit at all fails
// either way.
bool UnitTestCase::checkConnectedUnits(bool exactlyOne)
{
    startLogPreconditions();
    const int units = connectedSerials().size();
    const bool met = exactlyOne ? units == 1 : units >= 1;
    if (met)
        logPreconSuccess();
    else
        logPreconFailed(exactlyOne ? QStringLiteral(" needs exactly one connected device")
                                   : QStringLiteral(" needs at least one connected device"));
    endLogPreconditions();
    return met;
}

void UnitTestCase::beginPart1(bool announce, bool startLine)
{
    TestCase::run();
    currentTestStep = 1;
    overallResult = RESULT_RUNNING;
    if (announce)
        testStart();
    if (startLine)
        logPartStarted();
    failOnDisconnect(connectedSerials());
    failOnSilence(connectedSerials());
}

bool UnitTestCase::scheduleOnRunner(Message* message)
{
    return testController->scheduleMessage(message, false);
}

void UnitTestCase::logStatistics(bool lineEnds)
{
    const QList<QPair<QString, quint64>> figures {
        { QStringLiteral("success  = "), testController->getSuccess() },
        { QStringLiteral("fail     = "), testController->getFail() },
        { QStringLiteral("tAverage = "), testController->getTAverage() },
        { QStringLiteral("kB/s Average = "), testController->getKbpsAverage() },
    };
    for (const auto& figure : figures) {
        log() << figure.first << figure.second;
        if (lineEnds)
            log() << endLine();
    }
}

bool UnitTestCase::enginesIdle() const
{
    return testController->numberOfScheduledMessages() == 0 && testController->numberOfActiveMessages() == 0;
}

void UnitTestCase::waitForIdle(std::function<void()> action)
{
    idleAction = std::move(action);
    // UniqueConnection keeps a later wait from adding a second connection, which would deliver the
    // same idle report twice.
    connect(MessageEnginesIdle::instance(), &MessageEnginesIdle::allIdle, this, &UnitTestCase::enginesReportIdle,
            Qt::UniqueConnection);
    // Nothing was queued (a unit went offline meanwhile): no engine would report.
    if (enginesIdle())
        QMetaObject::invokeMethod(this, &UnitTestCase::enginesReportIdle, Qt::QueuedConnection);
}

void UnitTestCase::enginesReportIdle()
{
    // Reports also arrive when no wait is pending, and the queued call may come after new messages
    // were queued; in the latter case the action stays stored for the next report.
    if (!idleAction || hasEnded() || !enginesIdle())
        return;
    // Taken out of the member before the call, because the action may itself register the next
    // wait; clearing idleAction afterwards would erase that wait.
    const std::function<void()> action = std::move(idleAction);
    idleAction = nullptr;
    action();
}
