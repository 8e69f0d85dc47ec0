/*
 * Floods the runner with firmware queries and judges the batch by the runner's failure count.
 * Part1() turns the state refresh off and queues everything before it registers checkResultPart1()
 * for the idle moment; both that method and testEnd() turn the refresh on again.
 */
#include "TestManySmallMessages.h"

#include "Communication/Messages/GetFirmware.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"

TestManySmallMessages::TestManySmallMessages(QObject* parent, TestController* testController)
    : UnitTestCase(parent, testController)
{
    testParts << QStringLiteral("Part 1: Send many simple messages");
}

bool TestManySmallMessages::checkPreconditions()
{
    const bool met = checkConnectedUnits(false);
    if (!met)
        overallResult = RESULT_FAIL;
    return met;
}

void TestManySmallMessages::run()
{
    beginPart1(true, false);
    Part1();
}

void TestManySmallMessages::Part1()
{
    overallResult = RESULT_RUNNING;
    currentTestStep = 1;
    // No state query may mix into the queues.
    setupController()->setStateRefreshEnabled(false);
    for (quint64 serial : connectedSerials()) {
        // Two connected units give 20000 queries, queued unit by unit.
        for (int i = 0; i < kQueriesPerUnit; ++i) {
            auto* query = new GetFirmware(serial);
            connect(query, &Message::messageFailed, this, &UnitTestCase::PartFailedAfterCount);
            scheduleOnRunner(query);
        }
    }
    whenIdle(&TestManySmallMessages::checkResultPart1);
}

void TestManySmallMessages::checkResultPart1()
{
    log() << endLine();
    log() << "results part 1: "
          << "==============================" << endLine();
    logStatistics(true);
    resultPart1 = getTestController()->getFail() != 0 ? RESULT_FAIL : RESULT_PASS;
    setupController()->setStateRefreshEnabled(true);
    overallResult = resultPart1;
    testEnd();
}

void TestManySmallMessages::testEnd()
{
    // After a normal end this repeats what checkResultPart1() did; an end that bypasses that
    // method relies on it. The controller may be null here.
    if (SetupController* setup = setupController())
        setup->setStateRefreshEnabled(true);
    TestCase::testEnd();
}
