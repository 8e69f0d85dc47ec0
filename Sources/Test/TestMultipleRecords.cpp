/*
 * Sets up and starts a recording, then checks that a second start is refused and that the unit
 * still answers afterwards. The parts form a chain driven by signals: each connects the next one
 * as the handler of its success and PartFailed as that of its failure, then issues its request.
 * Parts 1 to 4 work through the set-up and record controllers, parts 5 and 6 send single messages
 * through the runner to the first connected unit. A part that reuses a controller first removes
 * the connections of the part before it.
 */
#include "TestMultipleRecords.h"

#include "Communication/Messages/GetFirmware.h"
#include "Communication/Messages/SetFeature.h"
#include "Controller/RecordController.h"
#include "Controller/SetupController.h"

TestMultipleRecords::TestMultipleRecords(QObject* parent, TestController* testController)
    : UnitTestCase(parent, testController)
{
    testParts << QStringLiteral("Part 1: Prepare for setup") << QStringLiteral("Part 2: Add tracks")
              << QStringLiteral("Part 3: Start recording") << QStringLiteral("Part 4: Get Device State")
              << QStringLiteral("Part 5: Start recording, must fail") << QStringLiteral("Part 6: Get Device State");
}

bool TestMultipleRecords::checkPreconditions()
{
    return checkConnectedUnits(true);
}

void TestMultipleRecords::run()
{
    beginPart1(true, false);
    SetupController* setup = setupController();
    connect(setup, &SetupController::setupDone, this, &TestMultipleRecords::Part2);
    connect(setup, &SetupController::setupFailed, this, qOverload<>(&TestCase::PartFailed));
    setup->prepareForSetup();
}

void TestMultipleRecords::Part2()
{
    logPartSuccess();
    currentTestStep = 2;
    logPartStarted();
    SetupController* setup = setupController();
    // Parts 1 and 2 both end in setupDone. If this connection stayed, finishSetup() would lead
    // back into Part2() as well as on to Part3().
    disconnect(setup, &SetupController::setupDone, this, &TestMultipleRecords::Part2);
    disconnect(setup, &SetupController::setupFailed, this, qOverload<>(&TestCase::PartFailed));
    connect(setup, &SetupController::setupDone, this, &TestMultipleRecords::Part3);
    connect(setup, &SetupController::setupFailed, this, qOverload<>(&TestCase::PartFailed));
    setup->setBaseFrequency(100);
    setup->addRawAccelTracks(0);
    setup->addRawGyroTracks(0);
    setup->finishSetup();
}

void TestMultipleRecords::Part3()
{
    logPartSuccess();
    currentTestStep = 3;
    logPartStarted();
    SetupController* setup = setupController();
    disconnect(setup, &SetupController::setupDone, this, &TestMultipleRecords::Part3);
    disconnect(setup, &SetupController::setupFailed, this, qOverload<>(&TestCase::PartFailed));
    RecordController* record = recordController();
    connect(record, &RecordController::recordingStarted, this, &TestMultipleRecords::Part4);
    connect(record, &RecordController::recordingActionFailed, this, qOverload<quint64>(&TestCase::PartFailed));
    record->startRecording();
}

void TestMultipleRecords::Part4(quint64 deviceSerial)
{
    logPartSuccess();
    currentTestStep = 4;
    logPartStarted();
    RecordController* record = recordController();
    // Disconnecting lets the first recordingStarted alone move the test on; a further one would
    // run this part again and request another state.
    disconnect(record, &RecordController::recordingStarted, this, &TestMultipleRecords::Part4);
    disconnect(record, &RecordController::recordingActionFailed, this, qOverload<quint64>(&TestCase::PartFailed));
    SetupController* setup = setupController();
    // Snapshots for CheckPart4(), taken before the request goes out. With 3 failures counted here,
    // 3 at the check passes and 4 fails.
    setupFailedBefore = setup->getMessagesFailed();
    setupAbortedBefore = setup->getMessagesAborted();
    connect(setup, &SetupController::setupFailed, this, qOverload<>(&TestCase::PartFailed));
    setup->requestDeviceState(deviceSerial);
    whenIdle(&TestMultipleRecords::CheckPart4);
}

void TestMultipleRecords::CheckPart4()
{
    SetupController* setup = setupController();
    // Only the state queries of this part count, not what the set-up controller lost before.
    if (setup->getMessagesAborted() != setupAbortedBefore || setup->getMessagesFailed() != setupFailedBefore) {
        PartFailed();
        return;
    }
    // From here on a failed set-up message no longer fails the test.
    disconnect(setup, &SetupController::setupFailed, this, qOverload<>(&TestCase::PartFailed));
    Part5();
}

void TestMultipleRecords::Part5()
{
    logPartSuccess();
    currentTestStep = 5;
    logPartStarted();
    const QList<quint64> serials = connectedSerials();
    // The unit is gone (its disconnection has normally failed the test already).
    if (serials.isEmpty()) {
        PartFailed();
        return;
    }
    auto* secondStart = new SetFeature(serials.first(), INDEX_FEATURE_RECORD, true);
    // Accepted: the unit started a second recording; refused: as required. The test goes on (or
    // ends) once the runner has counted the message: the next test must not count it.
    connect(secondStart, &Message::messageDone, this, &UnitTestCase::PartFailedAfterCount);
    connect(secondStart, &Message::messageFailed, this, &TestMultipleRecords::Part6, Qt::QueuedConnection);
    if (!scheduleOnRunner(secondStart))
        PartFailed();
}

void TestMultipleRecords::Part6()
{
    currentTestStep = 6;
    const QList<quint64> serials = connectedSerials();
    if (serials.isEmpty()) {
        PartFailed();
        return;
    }
    // A refused start alone could also come from a unit that has stopped answering; a firmware
    // reply shows that it still communicates.
    auto* firmware = new GetFirmware(serials.first());
    connect(firmware, &Message::messageDone, this, &TestMultipleRecords::FinalPart, Qt::QueuedConnection);
    connect(firmware, &Message::messageFailed, this, &UnitTestCase::PartFailedAfterCount);
    if (!scheduleOnRunner(firmware))
        PartFailed();
}

void TestMultipleRecords::FinalPart()
{
    // Reached only through the answered firmware query, so the earlier parts have succeeded by
    // now.
    overallResult = RESULT_PASS;
    testEnd();
}
