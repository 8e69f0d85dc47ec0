/*
 * Turns a test number into a new test object through a single switch. Each test gets the runner
 * twice: as QObject parent, which deletes it with the runner at the latest, and as the controller
 * it works with. Creating a test does not start it; that takes a separate call of start().
 */
#include "TestCaseFactory.h"

#include "Controller/TestController.h"
#include "Test/TestCase.h"

// Unit tests (1 to 6).
#include "Test/TestGetCurrentValues.h"
#include "Test/TestManySmallMessages.h"
#include "Test/TestMultipleRecords.h"
#include "Test/TestSetupRecordUpload.h"
#include "Test/TestUploadFlashPages.h"
#include "Test/TestinvalidAddressRange.h"

// Host tests (7, 9).
#include "Test/TestLoadingTimes.h"
#include "Test/TestProcess.h"

// Kit tests (10, 11).
#include "Test/TestBigDataProcessing.h"
#include "Test/TestKevro.h"

TestCase* createTestCase(quint64 id, TestController* runner)
{
    // One line per test case; a number without a line has no test case.
    switch (id) {
    case TestCase::TcTestMultipleRecords:
        return new TestMultipleRecords(runner, runner);

    case TestCase::TcUploadFlashPages:
        return new TestUploadFlashPages(runner, runner);

    case TestCase::TcManySmallMessages:
        return new TestManySmallMessages(runner, runner);

    case TestCase::TcCurrentValues:
        return new TestGetCurrentValues(runner, runner);

    case TestCase::TcSetupRecordUpload:
        return new TestSetupRecordUpload(runner, runner);

    case TestCase::TcInvalidAddressRange:
        return new TestinvalidAddressRange(runner, runner);

    case TestCase::TcLoadingTimes:
        return new TestLoadingTimes(runner, runner);

    case TestCase::TcManyProcessings:
        return new TestProcess(runner, runner);

    case TestCase::TcKevro:
        return new TestKevro(runner, runner);

    case TestCase::TcBigDataKevro:
        return new TestBigDataProcessing(runner, runner);

    // TcManyInvalidMessages (8) is in the enumeration but has no case, so it ends here like an
    // unknown number, and the caller has to check for null.
    default:
        break;
    }
    Q_UNUSED(runner)
    return nullptr;
}
