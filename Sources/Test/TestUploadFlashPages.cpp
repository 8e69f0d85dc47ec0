/*
 * Queues the whole upload session at once and judges it when the message engines fall idle. run()
 * queues the enabling of the feature, registers checkResultPart2 as the idle action and goes
 * straight on to Part2, which queues the disabling and the uploads. The verdict comes from the
 * runner's fail counter, and testEnd undoes what checkPreconditions switched off.
 */
#include "TestUploadFlashPages.h"

#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/UploadDataPages.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"
#include "Datalayer/FlashAddress.h"

TestUploadFlashPages::TestUploadFlashPages(QObject* parent, TestController* testController)
    : UnitTestCase(parent, testController)
{
    testParts << QStringLiteral("Part 1: Enable ComTest, Upload Flash Pages")
              << QStringLiteral("Part 2: Disable ComTest, Upload Data Pages");
}

bool TestUploadFlashPages::checkPreconditions()
{
    setupController()->setStateRefreshEnabled(false);
    return checkConnectedUnits(false);
}

void TestUploadFlashPages::run()
{
    beginPart1(true, false);
    for (quint64 serial : connectedSerials())
        scheduleOnRunner(new SetFeature(serial, INDEX_FEATURE_COM_TEST, true));
    // The wait may be registered before Part2 has queued its messages: idleness is tested again
    // when it is reported, and by then Part2 has returned.
    whenIdle(&TestUploadFlashPages::checkResultPart2);
    Part2();
}

void TestUploadFlashPages::Part2()
{
    currentTestStep = 2;
    overallResult = RESULT_RUNNING;
    const QList<quint64> serials = connectedSerials();
    for (quint64 serial : serials)
        scheduleOnRunner(new SetFeature(serial, INDEX_FEATURE_COM_TEST, false));
    FlashAddress start(0, 3, 0);
    FlashAddress stop = start;
    stop.incrementAddressByPage(kWindowPages);
    for (int pass = 0; pass < kPasses; ++pass) {
        for (quint64 serial : serials) {
            scheduleOnRunner(new UploadDataPages(serial, kMeasurementId, start, stop));
            // The window moves with each message, not with each pass: with two units the first
            // gets page offsets 0, 2, 4 and the second 1, 3, 5.
            start.incrementAddressByOnePage();
            stop.incrementAddressByOnePage();
        }
    }
}

void TestUploadFlashPages::checkResultPart2()
{
    log() << endLine();
    log() << "results part 2: "
          << "==============================" << endLine();
    logStatistics(true);
    resultPart2 = getTestController()->getFail() > 0 ? RESULT_FAIL : RESULT_PASS;
    overallResult = resultPart2;
    testEnd();
}

void TestUploadFlashPages::testEnd()
{
    if (SetupController* setup = setupController())
        setup->setStateRefreshEnabled(true);
    TestCase::testEnd();
}
