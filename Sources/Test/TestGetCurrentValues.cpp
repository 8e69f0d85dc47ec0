/*
 * Loads the connected units with small read requests and passes only if the runner counts no
 * failure. run() hands a short set-up to the runner's set-up controller and returns; the setupDone
 * signal starts Part2(), which queues the whole load in one go, and once the runner is idle
 * checkResult() books the result. A failed set-up or request ends the test earlier.
 */
#include "TestGetCurrentValues.h"

#include "Communication/Messages/GetCurrentValues.h"
#include "Communication/Messages/SetFeature.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"

TestGetCurrentValues::TestGetCurrentValues(QObject* parent, TestController* testController)
    : UnitTestCase(parent, testController)
{
    testParts << QStringLiteral("Part 1: Enable Recording, Upload 1000 Current Values");
}

bool TestGetCurrentValues::checkPreconditions()
{
    return checkConnectedUnits(false);
}

void TestGetCurrentValues::run()
{
    // This test does not announce itself as running.
    beginPart1(false, false);
    SetupController* setup = setupController();
    connect(setup, &SetupController::setupFailed, this, &TestCase::setupFailed);
    setup->prepareForSetup();
    setup->setBaseFrequency(kBaseFrequency);
    setup->setPowerManager(kPowerManager);
    setup->setFeature(INDEX_FEATURE_POWER_MANAGER, true);
    setup->addFrequencyTracks(1);
    setup->addRawGyroTrack(1, 2);
    connect(setup, &SetupController::setupDone, this, &TestGetCurrentValues::Part2);
    setup->finishSetup();
}

void TestGetCurrentValues::scheduleWatched(Message* message)
{
    connect(message, &Message::messageFailed, this, &UnitTestCase::PartFailedAfterCount);
    connect(message, &Message::messageAborted, this, &TestGetCurrentValues::requestAborted);
    scheduleOnRunner(message);
}

void TestGetCurrentValues::requestAborted()
{
    // The runner drops what an ended test left queued: those are no failures of this test.
    if (!hasEnded())
        PartFailed();
}

void TestGetCurrentValues::Part2()
{
    SetupController* setup = setupController();
    // The set-up controller is not this test's own, so another setupDone while the test runs would
    // queue the whole load again.
    disconnect(setup, &SetupController::setupDone, this, &TestGetCurrentValues::Part2);
    const QList<quint64> serials = connectedSerials();
    for (quint64 serial : serials)
        scheduleWatched(new SetFeature(serial, INDEX_FEATURE_SAMPLE, true));
    // The units take turns within a pass. With 3 units the queue gets 3 + 3000 + 3 = 3006
    // messages, sampling being switched on before the first query and off after the last.
    for (int pass = 0; pass < kPasses; ++pass) {
        for (quint64 serial : serials)
            scheduleWatched(new GetCurrentValues(serial, kTracksPerQuery));
    }
    for (quint64 serial : serials)
        scheduleWatched(new SetFeature(serial, INDEX_FEATURE_SAMPLE, false));
    whenIdle(&TestGetCurrentValues::checkResult);
}

void TestGetCurrentValues::checkResult()
{
    log() << endLine();
    log() << "==============================";
    logStatistics(false);
    overallResult = getTestController()->getFail() == 0 ? RESULT_PASS : RESULT_FAIL;
    testEnd();
}
