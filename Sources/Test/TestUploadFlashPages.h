#pragma once
// Test 2: the flash-page upload path. The runner switches the communication-test feature on and
// off again and sends every connected unit 100 upload windows of 11 pages sliding by one page;
// passes when none of its messages failed, and logs its statistics. The set-up controller's state
// refresh is off while the test runs.

#include "Test/UnitTestCase.h"

class TestUploadFlashPages : public UnitTestCase
{
    Q_OBJECT

public:
    static constexpr int kPasses = 100;
    static constexpr int kWindowPages = 10;
    static constexpr quint64 kMeasurementId = 0x7B;

    TestUploadFlashPages(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcUploadFlashPages; }

public slots:
    void Part2();
    void checkResultPart2();
    // Switches the state refresh back on (also after failed preconditions), then the common end.
    void testEnd() override;

private:
    ResultCode resultPart2 = RESULT_FAIL;
};
